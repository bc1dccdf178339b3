/*
 * Finds the border of a triangle mesh by sorting all face edges, keeping those that occur once,
 * and walking them end to end into loops. The second overload runs the first and picks its longest
 * loop. For faces (0, 1, 2) and (2, 1, 3) the edge 1-2 occurs twice and drops out, and the walk
 * from 0 gives 0, 1, 3, 2.
 */
#include "boundary_loop.h"

#include <algorithm>
#include <array>

namespace iglite {

void boundary_loop(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& loops) {
    loops.clear();
    // every edge of every usable face, undirected key (lo, hi) plus its direction
    struct Edge {
        int lo, hi;
        int from, to;
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<size_t>(F.rows()) * 3);
    int n = 0;
    for (int f = 0; f < F.rows(); ++f) {
        const int a = F(f, 0), b = F(f, 1), c = F(f, 2);
        if (a < 0 || b < 0 || c < 0 || a == b || b == c || c == a) continue;
        // One more than the largest index in a usable face, which is enough to size the per-vertex
        // lists below.
        n = std::max({n, a + 1, b + 1, c + 1});
        const std::array<int, 3> v = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const int from = v[k], to = v[(k + 1) % 3];
            edges.push_back({std::min(from, to), std::max(from, to), from, to});
        }
    }
    // Sorting by the undirected key puts all uses of an edge side by side, whichever way each face
    // runs through it.
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    });
    // keep the edges that one face alone uses
    std::vector<Edge> border;
    for (size_t i = 0; i < edges.size();) {
        size_t j = i + 1;
        while (j < edges.size() && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi) ++j;
        // A run of two is an interior edge; longer runs, where three or more faces meet, are
        // dropped too.
        if (j - i == 1) border.push_back(edges[i]);
        i = j;
    }
    if (border.empty()) return;

    std::vector<std::vector<int>> incident(n);
    for (int e = 0; e < static_cast<int>(border.size()); ++e) {
        incident[border[e].from].push_back(e);
        incident[border[e].to].push_back(e);
    }
    std::vector<char> used(border.size(), 0);
    // next unused border edge at v: one leaving v if there is one, else any
    auto nextEdge = [&](int v) {
        // The fallback is needed where neighbouring faces are wound in opposite ways and no unused
        // edge leaves v.
        int any = -1;
        for (int e : incident[v]) {
            if (used[e]) continue;
            if (border[e].from == v) return e;
            if (any < 0) any = e;
        }
        return any;
    };
    for (int start = 0; start < n; ++start) {
        // Repeats at the same start because several loops may touch there. Each pass marks at
        // least one edge as used, so the loop ends.
        for (int e = nextEdge(start); e >= 0; e = nextEdge(start)) {
            std::vector<int> loop{start};
            int cur = start;
            while (e >= 0) {
                used[e] = 1;
                // Takes the end that is not cur, since a fallback edge is walked against its
                // direction.
                const int next = border[e].from == cur ? border[e].to : border[e].from;
                if (next == start) break;
                loop.push_back(next);
                cur = next;
                e = nextEdge(cur);
            }
            loops.push_back(std::move(loop));
        }
    }
}

void boundary_loop(const Eigen::MatrixXi& F, Eigen::VectorXi& loop) {
    std::vector<std::vector<int>> loops;
    boundary_loop(F, loops);
    size_t best = 0;
    for (size_t i = 1; i < loops.size(); ++i)
        if (loops[i].size() > loops[best].size()) best = i;
    if (loops.empty()) {
        loop.resize(0);
        return;
    }
    // The assignment copies the mapped data, so the result outlives the local loops.
    loop = Eigen::Map<const Eigen::VectorXi>(loops[best].data(), static_cast<Eigen::Index>(loops[best].size()));
}

}  // namespace iglite
