/*
 * Measures the angle between two legs and the length of a way along a surface cut. For the way,
 * surfaceLinePath takes loose segments stored as point pairs, ties both end points to the nearest
 * cut points, and keeps the segments connected to the start. keepShortestWay then reduces these to
 * a single route, whose segment lengths are summed. Lengths and angles are computed in double from
 * float points.
 */
#include "measuregeometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

#include <glm/gtc/matrix_transform.hpp>

#include "core/geometry/unionfindcls.h"

namespace {

// The shortest way from the first point of `L` (segments as pairs) to `p1` along the
// segments, points within `joinDistance` taken as one. When no point of `L` is `p1` or `p1`
// cannot be reached (it lies on another part of the cut, such as the inner side of closed
// lips), the way ends at the reachable point nearest `p1` and a straight step joins that
// point to `p1`.
void keepShortestWay(std::vector<glm::vec3>& L, const glm::vec3& p1, float joinDistance) {
    // L must hold whole pairs with the start point first, since node[0] is the source of the
    // search.
    const size_t n = L.size();
    if (n < 2) return;
    // Node of each point: the first earlier point within joinDistance.
    std::vector<size_t> node(n);
    // Only points that are their own node can take in others, which stops chains: with
    // joinDistance 1, points at 0, 0.8 and 1.6 give two nodes, as the third is compared with 0 and
    // not with 0.8.
    for (size_t i = 0; i < n; ++i) {
        node[i] = i;
        for (size_t j = 0; j < i; ++j)
            if (node[j] == j && glm::length(L[i] - L[j]) < joinDistance) {
                node[i] = j;
                break;
            }
    }
    std::vector<std::vector<std::pair<size_t, size_t>>> edges(n);  // (other node, segment)
    for (size_t s = 0; s + 1 < n; s += 2) {
        edges[node[s]].emplace_back(node[s + 1], s);
        edges[node[s + 1]].emplace_back(node[s], s);
    }
    const size_t from = node[0];
    size_t to = n;
    // Exact comparison works because surfaceLinePath puts p1 into the list unchanged. If to stays
    // n, p1 is not in the list.
    for (size_t i = 0; i < n && to == n; ++i)
        if (L[i] == p1) to = node[i];
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<size_t> via(n, n);
    using Entry = std::pair<double, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    dist[from] = 0.0;
    open.emplace(0.0, from);
    while (!open.empty()) {
        const auto [d, u] = open.top();
        open.pop();
        // An outdated entry: a shorter way to u was found after this one was queued.
        if (d > dist[u]) continue;
        for (const auto& [v, s] : edges[u]) {
            const double nd = d + glm::length(glm::dvec3(L[s + 1]) - glm::dvec3(L[s]));
            if (nd < dist[v]) {
                dist[v] = nd;
                via[v] = s;
                open.emplace(nd, v);
            }
        }
    }
    bool bridged = false;
    if (to == n || !std::isfinite(dist[to])) {
        // The start is at distance 0 and so is reachable, which gives the search for the nearest
        // point a valid first candidate.
        to = from;
        for (size_t u = 0; u < n; ++u)
            if (node[u] == u && std::isfinite(dist[u]) && glm::length(L[u] - p1) < glm::length(L[to] - p1)) to = u;
        bridged = true;
    }
    std::vector<glm::vec3> way;
    // Walks back from the target, pushing each segment end first so that the reversal puts both
    // segments and points in order: C, B, B, A becomes A, B, B, C.
    for (size_t u = to; u != from;) {
        const size_t s = via[u];
        const bool forward = node[s + 1] == u;
        way.push_back(forward ? L[s + 1] : L[s]);
        way.push_back(forward ? L[s] : L[s + 1]);
        u = forward ? node[s] : node[s + 1];
    }
    // Segments from P0 to P1, each written start then end.
    std::reverse(way.begin(), way.end());
    // Skipped when the way already ends on p1, which would add a step of no length.
    if (bridged && L[to] != p1) {
        way.push_back(L[to]);
        way.push_back(p1);
    }
    L.swap(way);
}
constexpr double kPi = 3.141592653589793;
}

AngleMeasure measureAngle(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, float arcRadius) {
    AngleMeasure m;
    const glm::dvec3 a = glm::dvec3(p0) - glm::dvec3(p1);
    const glm::dvec3 b = glm::dvec3(p2) - glm::dvec3(p1);
    const double la = glm::length(a), lb = glm::length(b);
    // The negated comparisons also catch NaN. A leg without length has no direction, so the result
    // goes back before ok is set.
    if (!(la > 0.0) || !(lb > 0.0) || !std::isfinite(la) || !std::isfinite(lb)) return m;
    const glm::dvec3 u1 = a / la, u2 = b / lb;
    // Rounding can take the dot product of unit vectors slightly past 1, where acos gives NaN.
    const double c = std::max(-1.0, std::min(1.0, glm::dot(u1, u2)));
    const double radians = std::acos(c);
    m.ok = true;
    m.degrees = radians * 180.0 / kPi;
    glm::dvec3 axis = glm::cross(u1, u2);
    // For unit vectors this length is the sine of the angle, near 0 at both 0 and 180 degrees, and
    // normalising such an axis would fail.
    if (glm::length(axis) < 1e-12) {
        // Collinear legs: any axis perpendicular to the first leg.
        const glm::dvec3 helper = std::abs(u1.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
        axis = glm::cross(u1, helper);
    }
    axis = glm::normalize(axis);
    m.arc.reserve(101);
    const glm::dvec3 start = u1 * double(arcRadius);
    // Both ends are included, making 101 points; 90 degrees is walked in steps of 0.9. Turning
    // about u1 x u2 leads from the first leg to the second.
    for (int i = 0; i <= 100; ++i) {
        const double t = radians * i / 100.0;
        const glm::dmat4 r = glm::rotate(glm::dmat4(1.0), t, axis);
        m.arc.push_back(glm::vec3(glm::dvec3(p1) + glm::dvec3(r * glm::dvec4(start, 0.0))));
    }
    return m;
}

SurfacePath surfaceLinePath(std::vector<glm::vec3> L, const glm::vec3& p0, const glm::vec3& p1, float joinDistance) {
    SurfacePath path;
    if (L.size() % 2) L.pop_back();  // a lone point is no segment
    if (L.empty()) {
        // Without a cut the path is the straight line between the end points, stored from p1 to
        // p0.
        L = {p1, p0};
    } else {
        auto nearest = [&L](const glm::vec3& p) {
            size_t best = 0;
            // If no point lies closer than 10000 units, index 0 is returned.
            float bestDistance = 10000.0f;
            for (size_t i = 0; i < L.size(); ++i) {
                const float d = glm::length(L[i] - p);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            return best;
        };
        const size_t i0 = nearest(p0), i1 = nearest(p1);
        // Copied before the list grows, because the insertions at the front shift the positions i0
        // and i1 refer to.
        const glm::vec3 a0 = L[i0], a1 = L[i1];
        L.push_back(a1);
        L.push_back(p1);
        // Together with the next insertion this makes p0 to a0 segment 0, which the choice of
        // group and keepShortestWay both count on.
        L.insert(L.begin(), a0);
        L.insert(L.begin(), p0);
        const int segments = int(L.size() / 2);
        UnionFindCls sets;
        for (int s = 0; s < segments; ++s) sets.makeSet(s);
        auto touches = [&](int s, int t) {
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    if (glm::length(L[size_t(2 * s + i)] - L[size_t(2 * t + j)]) < joinDistance) return true;
            return false;
        };
        for (int s = 0; s < segments; ++s)
            for (int t = s + 1; t < segments; ++t)
                if (touches(s, t)) sets.unite(s, t);
        // Keeps the group of segment 0, the one holding p0. If p1's segment is in another group it
        // goes too, and keepShortestWay bridges to p1 with a straight step.
        if (sets.count > 1) {
            const int root = sets.find(0);
            std::vector<glm::vec3> kept;
            for (int s = 0; s < segments; ++s)
                if (sets.find(s) == root) {
                    kept.push_back(L[size_t(2 * s)]);
                    kept.push_back(L[size_t(2 * s + 1)]);
                }
            L.swap(kept);
        }
        keepShortestWay(L, p1, joinDistance);
    }
    // Moves on by pairs, so a gap below joinDistance between one segment's end and the next one's
    // start is not counted.
    for (size_t i = 0; i + 1 < L.size(); i += 2) path.length += glm::length(glm::dvec3(L[i + 1]) - glm::dvec3(L[i]));
    path.points = std::move(L);
    return path;
}
