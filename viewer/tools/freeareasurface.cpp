/*
 * Turns two open triangle surfaces into one closed one and measures its signed volume.
 * findBoundaryLoops yields a rim, a triangle list and a winding flag for one surface; alignLoops
 * takes both rims with their flags and fixes start and direction; stitchLoopsCalculateVolume then
 * builds the band, sums the volume and can write the result to a file. The order matters, because
 * the band closes both surfaces only when the rims have been aligned first. Data passes between
 * the steps as plain lists, with no shared state.
 */
#include "tools/freeareasurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <QSaveFile>
#include <QString>
#include <easylogging++.h>
#include <glm/geometric.hpp>

#include "viewer/common/regiontopology.h"

namespace freearea {

namespace {

// The first vertex fills the high 32 bits, the second the low ones, so (1, 2) gives 4294967298 and
// (2, 1) gives 8589934593. Going through uint32_t keeps the sign of b from spreading into the high
// half.
inline uint64_t directedKey(int a, int b) {
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

struct AdjacencyEntry {
    int vertex;
    int neighbour;
};

}  // namespace

std::string makeEdgeKey(int a, int b) {
    return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
}

std::string makeDirectedEdgeKey(int a, int b) {
    return std::to_string(a) + "-" + std::to_string(b);
}

BoundaryLoopResult findBoundaryLoops(const std::vector<glm::dvec3>& vertices,
                                     const std::vector<Face>& faces) {
    BoundaryLoopResult out;
    const int nv = int(vertices.size());
    std::vector<Face> valid;
    valid.reserve(faces.size());
    for (const Face& f : faces)
        if (f[0] >= 0 && f[0] < nv && f[1] >= 0 && f[1] < nv && f[2] >= 0 && f[2] < nv)
            valid.push_back(f);
    if (valid.size() != faces.size())
        LOG(WARNING) << "Free area: " << faces.size() - valid.size()
                     << " faces with a corner out of range skipped";

    // Edges of face (a, b, c) are taken as (a, b), (a, c), (c, b).
    auto faceEdges = [](const Face& f) {
        // Counting ignores the direction of an edge, but this order decides the order of the
        // adjacency entries and with it which neighbour a walk tries first.
        return std::array<std::pair<int, int>, 3>{
            std::make_pair(f[0], f[1]), std::make_pair(f[0], f[2]), std::make_pair(f[2], f[1])};
    };
    std::unordered_map<uint64_t, int> edgeCount;
    edgeCount.reserve(valid.size() * 2);
    for (const Face& f : valid)
        for (const auto& e : faceEdges(f)) ++edgeCount[undirectedEdgeKey(e.first, e.second)];

    // Boundary edges: adjacency in both directions (the edge's first vertex first), and
    // +1 for the face's own direction of the edge, -1 for the opposite one.
    std::vector<AdjacencyEntry> adjacency;
    std::unordered_map<uint64_t, int> direction;
    int e = 0;
    for (const Face& f : valid) {
        const int a = f[0], b = f[1], c = f[2];
        const auto edges = faceEdges(f);
        for (int k = 0; k < 3; ++k) {
            const int p = edges[size_t(k)].first, q = edges[size_t(k)].second;
            // An edge used by two or more faces lies inside the surface. In a square made of (0,
            // 1, 2) and (0, 2, 3) the edge 0-2 is counted twice, which leaves four boundary edges.
            if (edgeCount[undirectedEdgeKey(p, q)] >= 2) continue;
            adjacency.push_back({p, q});
            adjacency.push_back({q, p});
            // Face direction: a->b, c->a, b->c.
            const int from = (k == 0) ? a : (k == 1) ? c : b;
            const int to = (k == 0) ? b : (k == 1) ? a : c;
            direction[directedKey(from, to)] += 1;
            direction[directedKey(to, from)] -= 1;
            ++e;
        }
    }
    out.boundaryEdges = e;
    // Ordered by vertex; equal vertices keep insertion order.
    std::stable_sort(adjacency.begin(), adjacency.end(),
                     [](const AdjacencyEntry& x, const AdjacencyEntry& y) { return x.vertex < y.vertex; });
    // Relies on the sort above, which puts equal vertices side by side. The ranges are positions
    // in adjacency, so the list must not change from here on.
    std::unordered_map<int, std::pair<size_t, size_t>> range;  // vertex -> [begin, end)
    for (size_t i = 0; i < adjacency.size();) {
        size_t j = i;
        while (j < adjacency.size() && adjacency[j].vertex == adjacency[i].vertex) ++j;
        range[adjacency[i].vertex] = {i, j};
        i = j;
    }

    // Trace loops until one has more than a third of the boundary edges. A walk stops at
    // a vertex with no unvisited continuation, and after e steps at most.
    std::vector<int> sequence;
    std::unordered_set<int> rejected;  // vertices of loops already passed over
    std::unordered_set<uint64_t> visited;
    for (const AdjacencyEntry& start : adjacency) {
        const int s = start.vertex;
        // Skips an edge from a vertex to itself, as a face with a repeated corner gives, and any
        // start on a loop that was already found too short.
        if (start.neighbour == s || rejected.count(s)) continue;
        sequence.assign(1, s);
        visited.clear();
        visited.insert(undirectedEdgeKey(s, start.neighbour));
        int current = start.neighbour, previous = s;
        for (int steps = 0; steps <= e; ++steps) {
            sequence.push_back(current);
            const auto r = range.find(current);
            int next = -1;
            if (r != range.end()) {
                for (size_t i = r->second.first; i < r->second.second; ++i) {
                    const int nb = adjacency[i].neighbour;
                    // An edge is used once per walk. The test for the previous vertex keeps the
                    // walk from turning straight back.
                    if (nb == previous || visited.count(undirectedEdgeKey(current, nb))) continue;
                    next = nb;
                    break;
                }
            }
            if (next < 0) break;  // open rim or a rim that touches itself
            visited.insert(undirectedEdgeKey(current, next));
            previous = current;
            current = next;
            if (current == s) break;
        }
        // A closed walk does not repeat its start, so k is one less than its edges. With 15
        // boundary edges the limit is 5: a hole of three edges gives 2 and is passed over, a rim
        // of twelve gives 11 and is accepted.
        const int k = int(sequence.size()) - 1;
        if (k > e / 3) {
            out.accepted = true;
            break;
        }
        rejected.insert(sequence.begin(), sequence.end());
    }
    // With no boundary edges at all nothing was walked, so the loop stays empty and no warning is
    // logged.
    if (!out.accepted && e > 0)
        LOG(WARNING) << "Free area: no rim loop with more than a third of the " << e
                     << " boundary edges; the last traced loop is used";

    out.triangles.reserve(valid.size());
    for (const Face& f : valid)
        out.triangles.push_back({vertices[size_t(f[0])], vertices[size_t(f[1])], vertices[size_t(f[2])]});

    // The walked edges vote on the direction, +1 with the face and -1 against it. The square above
    // is walked 0, 1, 2, 3 and scores 3; the closing edge from 3 to 0 is not scored.
    int sum = 0;
    out.loop.reserve(sequence.size());
    for (size_t i = 0; i < sequence.size(); ++i) {
        out.loop.push_back(vertices[size_t(sequence[i])]);
        if (i + 1 < sequence.size()) {
            const auto d = direction.find(directedKey(sequence[i], sequence[i + 1]));
            if (d != direction.end()) sum += d->second;
        }
    }
    out.followsWinding = sum > 0;
    return out;
}

void rotateLoop(std::vector<glm::dvec3>& list, int k) {
    const int n = int(list.size());
    if (n == 0) return;
    // Brings any k, negative ones too, into 0 .. n - 1: for five elements -1 becomes 4.
    k = ((k % n) + n) % n;
    // Three reversals make the rotation without a second list. For 0 1 2 3 4 and k = 2 they give 2
    // 1 0 3 4, then 2 1 0 4 3, then 3 4 0 1 2.
    std::reverse(list.begin(), list.begin() + (n - k));
    std::reverse(list.begin() + (n - k), list.end());
    std::reverse(list.begin(), list.end());
}

void reverseRange(std::vector<glm::dvec3>& list, int i, int j) {
    // A loop of one or two points arrives from alignLoops as (1, 0) or (1, 1) and is left as it
    // is.
    if (i < 0 || j >= int(list.size()) || i >= j) return;
    std::reverse(list.begin() + i, list.begin() + j + 1);
}

void alignLoops(std::vector<glm::dvec3>& loopA, std::vector<glm::dvec3>& loopB, bool flagA,
                bool flagB) {
    if (loopA.empty() || loopB.empty()) return;
    const int nB = int(loopB.size());
    int c = 0;
    double best = 0.0;
    for (int i = 0; i < nB; ++i) {
        const glm::dvec3 d = loopB[size_t(i)] - loopA[0];
        const double d2 = glm::dot(d, d);
        if (i == 0 || d2 < best) {
            best = d2;
            c = i;
        }
    }
    // Rotating right by nB - c puts element c first: with five points and c = 2 the shift is 3.
    // The remainder turns the shift of nB, for c = 0, into none.
    rotateLoop(loopB, (nB - c) % nB);
    // The stitch takes loop A as the long loop when both have the same count, so the
    // equal case is aligned as A being the longer one; otherwise the band would be wound
    // against both surfaces.
    const int nA = int(loopA.size());
    // Index 0 is left out of the reversals, so the matched starting points stay paired: 0 1 2 3
    // becomes 0 3 2 1. Afterwards the flags no longer describe a loop that was reversed.
    if (nA >= nB) {
        if (flagA) reverseRange(loopA, 1, nA - 1);
        if (!flagB) reverseRange(loopB, 1, nB - 1);
    } else {
        if (!flagA) reverseRange(loopA, 1, nA - 1);
        if (flagB) reverseRange(loopB, 1, nB - 1);
    }
}

double sumTriangleDeterminants(const std::vector<TriangleRecord>& triangles, const glm::dvec3& o) {
    double sum = 0.0;
    for (const TriangleRecord& t : triangles)
        sum += glm::dot(t[0] - o, glm::cross(t[1] - o, t[2] - o));
    return sum;
}

void calTrianglesCentroidNormal(const std::vector<TriangleRecord>& triangles, glm::dvec3& centroid,
                                glm::dvec3& normal) {
    centroid = glm::dvec3(0.0);
    normal = glm::dvec3(0.0);
    if (triangles.empty()) return;
    for (const TriangleRecord& t : triangles) {
        centroid += t[0] + t[1] + t[2];
        const glm::dvec3 n = glm::cross(t[0] - t[1], t[1] - t[2]);
        const double len = glm::length(n);
        // Each triangle counts the same whatever its area, since its normal is scaled to length 1
        // before it is added.
        if (len > 0.0 && std::isfinite(len)) normal += n / len;
    }
    centroid /= double(3 * triangles.size());
    const double len = glm::length(normal);
    // Normals that cancel out leave a zero vector, and closedSurfaceNeedsFlip then answers false
    // because its comparisons are strict.
    if (len > 0.0) normal /= len;
}

bool closedSurfaceNeedsFlip(const std::vector<TriangleRecord>& trianglesA,
                            const std::vector<TriangleRecord>& trianglesB) {
    glm::dvec3 cA, nA, cB, nB;
    calTrianglesCentroidNormal(trianglesA, cA, nA);
    calTrianglesCentroidNormal(trianglesB, cB, nB);
    // Both surfaces have to agree before anything is flipped. With cA = (0, 0, 10), nA = (0, 0,
    // 1), cB = (0, 0, 12) and nB = (0, 0, -1) the products are 10 and -12, so the answer is true.
    // Equal distances use the rule below.
    if (glm::length(cB) > glm::length(cA)) return glm::dot(nA, cA) > 0.0 && glm::dot(nB, cB) < 0.0;
    return glm::dot(nA, cA) < 0.0 && glm::dot(nB, cB) > 0.0;
}

void flipTriangles(std::vector<TriangleRecord>& triangles) {
    for (TriangleRecord& t : triangles) std::swap(t[1], t[2]);
}

std::vector<TriangleRecord> stitchLoops(const std::vector<glm::dvec3>& loopB,
                                        const std::vector<glm::dvec3>& loopA) {
    const bool aLong = loopA.size() >= loopB.size();
    const std::vector<glm::dvec3>& L = aLong ? loopA : loopB;
    const std::vector<glm::dvec3>& S = aLong ? loopB : loopA;
    const size_t nL = L.size(), nS = S.size();
    if (nS == 0) return {};

    // The first f short vertices get q + 1 consecutive long vertices, the others q.
    const size_t q = nL / nS, f = nL % nS;
    // Long vertex to short vertex. For 7 long and 3 short vertices q = 2 and f = 1, so long
    // vertices 0 to 2 go to short 0, 3 and 4 to short 1, 5 and 6 to short 2.
    auto partner = [&](size_t p) { return p < f * (q + 1) ? p / (q + 1) : (p - f) / q; };
    // The inverse: the first long vertex of short vertex j, here 0, 3, 5, and 7 for j = 3, which
    // the caller wraps back to 0.
    auto firstLong = [&](size_t j) { return j <= f ? j * (q + 1) : q * j + f; };

    size_t bestOffset = 0;
    double bestCost = 0.0;
    for (size_t o = 0; o < nS; ++o) {
        double cost = 0.0;
        for (size_t p = 0; p < nL; ++p) {
            const glm::dvec3& s = S[(partner(p) + o) % nS];
            const glm::dvec3 d0 = L[p] - s, d1 = L[(p + 1) % nL] - s;
            // Adds the two sides that join long edge p to its short vertex. The triangles on short
            // edges are not part of the cost.
            cost += glm::dot(d0, d0) + glm::dot(d1, d1);
        }
        if (o == 0 || cost < bestCost) {
            bestCost = cost;
            bestOffset = o;
        }
    }
    auto So = [&](size_t i) -> const glm::dvec3& { return S[(i + bestOffset) % nS]; };
    std::vector<TriangleRecord> band;
    band.reserve(nL + nS);
    // One triangle per long edge, then one per short edge to fill the gap between two groups, 7 +
    // 3 = 10 in the example. Long edges are taken forwards and short edges backwards, which is why
    // alignLoops treats the two loops differently.
    for (size_t p = 0; p < nL; ++p) band.push_back({L[p], L[(p + 1) % nL], So(partner(p))});
    for (size_t i = 0; i < nS; ++i) band.push_back({So((i + 1) % nS), So(i), L[firstLong(i + 1) % nL]});
    return band;
}

std::optional<double> stitchLoopsCalculateVolume(const std::vector<glm::dvec3>& loopB,
                                                 const std::vector<glm::dvec3>& loopA,
                                                 std::vector<TriangleRecord> trianglesA,
                                                 std::vector<TriangleRecord> trianglesB,
                                                 const std::string& objPath) {
    std::vector<TriangleRecord> band = stitchLoops(loopB, loopA);
    // About a point near the surfaces, so that large coordinates cost no precision.
    glm::dvec3 origin(0.0), normal(0.0);
    // Surface B supplies the point when A has no triangles. The normal is only there because the
    // call returns it.
    calTrianglesCentroidNormal(trianglesA.empty() ? trianglesB : trianglesA, origin, normal);
    const double volume = (sumTriangleDeterminants(trianglesA, origin) +
                           sumTriangleDeterminants(trianglesB, origin) +
                           sumTriangleDeterminants(band, origin)) / 6.0;
    if (objPath.empty()) return volume;
    // The volume is already computed, so its sign does not depend on this flip. The lists are the
    // function's own copies, and the caller's triangles stay as they were.
    if (closedSurfaceNeedsFlip(trianglesA, trianglesB)) {
        flipTriangles(trianglesA);
        flipTriangles(trianglesB);
        flipTriangles(band);
    }
    if (!writeClosedSurfaceObj(objPath, trianglesA, trianglesB, band)) return std::nullopt;
    return volume;
}

bool writeClosedSurfaceObj(const std::string& objPath, const std::vector<TriangleRecord>& trianglesA,
                           const std::vector<TriangleRecord>& trianglesB,
                           const std::vector<TriangleRecord>& band) {
    std::ostringstream text;
    // Every digit of a double, so that the file holds the very surface whose volume is reported.
    text << std::setprecision(17);
    text << "#\tclosed surface of a free area: first surface, second surface, joining band\n";
    text << "#\tone vertex triple per triangle, no shared vertices\n";
    // OBJ numbers vertices from 1, and the count runs on through all three lists: the second
    // triangle is written as f 4 5 6.
    size_t next = 1;
    auto put = [&](const std::vector<TriangleRecord>& list) {
        for (const TriangleRecord& t : list) {
            for (const glm::dvec3& p : t) text << "v " << p.x << " " << p.y << " " << p.z << "\n";
            text << "f " << next << " " << next + 1 << " " << next + 2 << "\n";
            next += 3;
        }
    };
    put(trianglesA);
    put(trianglesB);
    text << "#\tband between the two rims\n";
    put(band);

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(QString::fromStdString(objPath));
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "Error opening obj file " << objPath << ": " << file.errorString().toStdString();
        return false;
    }
    const std::string bytes = text.str();
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        LOG(ERROR) << "Error writing obj file " << objPath << ": " << file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace freearea
