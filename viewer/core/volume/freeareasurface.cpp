#include "freeareasurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <QSaveFile>
#include <QString>
#include <easylogging++.h>
#include <glm/geometric.hpp>

#include "core/geometry/regiontopology.h"

namespace freearea {

namespace {

inline uint64_t directedKey(int a, int b) {
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

}  // namespace

std::string makeEdgeKey(int a, int b) {
    return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
}

std::string makeDirectedEdgeKey(int a, int b) {
    return std::to_string(a) + "-" + std::to_string(b);
}

namespace {

// Faces whose three corners index `vertices`; the others are left out (logged).
std::vector<Face> validFaces(const std::vector<glm::dvec3>& vertices, const std::vector<Face>& faces) {
    const int nv = int(vertices.size());
    std::vector<Face> valid;
    valid.reserve(faces.size());
    for (const Face& f : faces)
        if (f[0] >= 0 && f[0] < nv && f[1] >= 0 && f[1] < nv && f[2] >= 0 && f[2] < nv)
            valid.push_back(f);
    if (valid.size() != faces.size())
        LOG(WARNING) << "Free area: " << faces.size() - valid.size()
                     << " faces with a corner out of range skipped";
    return valid;
}

// The corner of face f that is neither a nor b.
int thirdCorner(const Face& f, int a, int b) {
    for (int c : f)
        if (c != a && c != b) return c;
    return -1;
}

}  // namespace

BoundaryLoopResult findBoundaryLoops(const std::vector<glm::dvec3>& vertices,
                                     const std::vector<Face>& faces) {
    BoundaryLoopResult out;
    const std::vector<Face> valid = validFaces(vertices, faces);
    out.triangles.reserve(valid.size());
    for (const Face& f : valid)
        out.triangles.push_back({vertices[size_t(f[0])], vertices[size_t(f[1])], vertices[size_t(f[2])]});

    // The faces of every edge (undirected), and +1 for a face's own direction of an edge,
    // -1 for the opposite one.
    std::unordered_map<uint64_t, std::vector<int>> edgeFaces;
    edgeFaces.reserve(valid.size() * 2);
    std::unordered_map<uint64_t, int> direction;
    int degenerate = 0;
    for (size_t i = 0; i < valid.size(); ++i) {
        const Face& f = valid[i];
        if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) {
            ++degenerate;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int p = f[size_t(k)], q = f[size_t((k + 1) % 3)];
            edgeFaces[undirectedEdgeKey(p, q)].push_back(int(i));
            direction[directedKey(p, q)] += 1;
            direction[directedKey(q, p)] -= 1;
        }
    }
    int overShared = 0;
    std::vector<std::pair<int, int>> boundary;  // (from, to) in the winding of its face
    std::unordered_map<uint64_t, int> boundaryIndex;
    for (size_t i = 0; i < valid.size(); ++i) {
        const Face& f = valid[i];
        if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;
        for (int k = 0; k < 3; ++k) {
            const int p = f[size_t(k)], q = f[size_t((k + 1) % 3)];
            const size_t n = edgeFaces[undirectedEdgeKey(p, q)].size();
            if (n > 2 && edgeFaces[undirectedEdgeKey(p, q)].front() == int(i)) ++overShared;
            if (n != 1) continue;
            boundaryIndex[undirectedEdgeKey(p, q)] = int(boundary.size());
            boundary.emplace_back(p, q);
        }
    }
    out.boundaryEdges = int(boundary.size());
    if (degenerate > 0)
        LOG(WARNING) << "Free area: " << degenerate << " faces with a repeated corner left out of the rim walk";

    // Walks from every unused boundary edge along the rim. At the end vertex v of an edge
    // (u, v) of face F the walk turns about v through the faces of the region, crossing
    // edges that two faces share, until it meets the next boundary edge: the faces around
    // v in their order. Where the rim touches itself at v (v has several fans of faces)
    // the walk so stays on the fan it came from, and every boundary edge has exactly one
    // successor.
    auto nextBoundary = [&](int edge, int& problemKind) -> int {
        const int u = boundary[size_t(edge)].first, v = boundary[size_t(edge)].second;
        int face = edgeFaces[undirectedEdgeKey(u, v)].front();
        int from = u;  // the corner of `face` across the edge just crossed
        for (size_t guard = 0; guard <= valid.size(); ++guard) {
            const int w = thirdCorner(valid[size_t(face)], from, v);
            if (w < 0) {
                problemKind = 2;
                return -1;
            }
            const std::vector<int>& shared = edgeFaces[undirectedEdgeKey(v, w)];
            if (shared.size() == 1) {
                const auto b = boundaryIndex.find(undirectedEdgeKey(v, w));
                return b == boundaryIndex.end() ? -1 : b->second;
            }
            if (shared.size() != 2) {
                problemKind = 1;  // an edge of more than two faces
                return -1;
            }
            face = shared[0] == face ? shared[1] : shared[0];
            from = w;
        }
        problemKind = 2;
        return -1;
    };

    std::vector<char> used(boundary.size(), 0);
    std::vector<std::vector<int>> sequences;
    std::vector<int> sums;
    int problemKind = 0;
    for (size_t start = 0; start < boundary.size() && problemKind == 0; ++start) {
        if (used[start]) continue;
        std::vector<int> sequence;
        int sum = 0;
        int edge = int(start);
        bool closed = false;
        while (true) {
            used[size_t(edge)] = 1;
            sequence.push_back(boundary[size_t(edge)].first);
            sum += direction[directedKey(boundary[size_t(edge)].first, boundary[size_t(edge)].second)];
            int kind = 0;
            const int next = nextBoundary(edge, kind);
            if (next < 0) {
                problemKind = kind != 0 ? kind : 2;
                break;
            }
            // The next edge leaves the vertex this one ends at; walked from there.
            if (boundary[size_t(next)].first != boundary[size_t(edge)].second)
                std::swap(boundary[size_t(next)].first, boundary[size_t(next)].second);
            if (next == int(start)) {
                closed = true;
                break;
            }
            if (used[size_t(next)]) {
                problemKind = 2;  // two rim edges lead to the same one
                break;
            }
            edge = next;
        }
        if (!closed) break;
        out.edgesWalked += int(sequence.size());
        sequences.push_back(std::move(sequence));
        sums.push_back(sum);
    }
    if (problemKind == 1 || overShared > 0) {
        out.problem = "an edge of the region is shared by more than two faces";
    } else if (problemKind != 0 || out.edgesWalked != out.boundaryEdges) {
        out.problem = "the rim does not close into loops (" + std::to_string(out.edgesWalked) + " of " +
                      std::to_string(out.boundaryEdges) + " rim edges walked)";
    } else if (out.boundaryEdges == 0) {
        out.problem = "the region has no rim";
    }
    out.accepted = out.problem.empty();
    if (!out.accepted) LOG(WARNING) << "Free area: " << out.problem;

    // Longest loop first (the outer rim of an ordinary region).
    std::vector<size_t> order(sequences.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sequences[a].size() > sequences[b].size(); });
    for (size_t i : order) {
        std::vector<glm::dvec3> loop;
        loop.reserve(sequences[i].size());
        for (int v : sequences[i]) loop.push_back(vertices[size_t(v)]);
        out.loops.push_back(std::move(loop));
        out.loopFollowsWinding.push_back(sums[i] > 0);
    }
    if (!out.loops.empty()) {
        out.loop = out.loops.front();
        out.followsWinding = out.loopFollowsWinding.front();
    }
    return out;
}

void rotateLoop(std::vector<glm::dvec3>& list, int k) {
    const int n = int(list.size());
    if (n == 0) return;
    k = ((k % n) + n) % n;
    std::reverse(list.begin(), list.begin() + (n - k));
    std::reverse(list.begin() + (n - k), list.end());
    std::reverse(list.begin(), list.end());
}

void reverseRange(std::vector<glm::dvec3>& list, int i, int j) {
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
    rotateLoop(loopB, (nB - c) % nB);
    // The stitch takes loop A as the long loop when both have the same count, so the
    // equal case is aligned as A being the longer one; otherwise the band would be wound
    // against both surfaces.
    const int nA = int(loopA.size());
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
        if (len > 0.0 && std::isfinite(len)) normal += n / len;
    }
    centroid /= double(3 * triangles.size());
    const double len = glm::length(normal);
    if (len > 0.0) normal /= len;
}

bool closedSurfaceNeedsFlip(const std::vector<TriangleRecord>& trianglesA,
                            const std::vector<TriangleRecord>& trianglesB) {
    glm::dvec3 cA, nA, cB, nB;
    calTrianglesCentroidNormal(trianglesA, cA, nA);
    calTrianglesCentroidNormal(trianglesB, cB, nB);
    if (glm::length(cB) > glm::length(cA)) return glm::dot(nA, cA) > 0.0 && glm::dot(nB, cB) < 0.0;
    return glm::dot(nA, cA) < 0.0 && glm::dot(nB, cB) > 0.0;
}

void flipTriangles(std::vector<TriangleRecord>& triangles) {
    for (TriangleRecord& t : triangles) std::swap(t[1], t[2]);
}

namespace {
// The long loop L of a band (loop A when both have as many vertices), the short one S and
// their vertex counts.
struct LoopPair {
    const std::vector<glm::dvec3>& L;
    const std::vector<glm::dvec3>& S;
    size_t nL, nS;
};
LoopPair longAndShort(const std::vector<glm::dvec3>& loopA, const std::vector<glm::dvec3>& loopB) {
    const bool aLong = loopA.size() >= loopB.size();
    const std::vector<glm::dvec3>& L = aLong ? loopA : loopB;
    const std::vector<glm::dvec3>& S = aLong ? loopB : loopA;
    return {L, S, L.size(), S.size()};
}
}  // namespace

std::vector<TriangleRecord> stitchLoops(const std::vector<glm::dvec3>& loopB,
                                        const std::vector<glm::dvec3>& loopA) {
    // Named references (not a structured binding): lambdas below capture them.
    const LoopPair loops = longAndShort(loopA, loopB);
    if (loops.nS == 0) return {};
    const std::vector<glm::dvec3>&L = loops.L, &S = loops.S;
    const size_t nL = loops.nL, nS = loops.nS;

    // The first f short vertices get q + 1 consecutive long vertices, the others q.
    const size_t q = nL / nS, f = nL % nS;
    auto partner = [&](size_t p) { return p < f * (q + 1) ? p / (q + 1) : (p - f) / q; };
    auto firstLong = [&](size_t j) { return j <= f ? j * (q + 1) : q * j + f; };

    size_t bestOffset = 0;
    double bestCost = 0.0;
    for (size_t o = 0; o < nS; ++o) {
        double cost = 0.0;
        for (size_t p = 0; p < nL; ++p) {
            const glm::dvec3& s = S[(partner(p) + o) % nS];
            const glm::dvec3 d0 = L[p] - s, d1 = L[(p + 1) % nL] - s;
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
    calTrianglesCentroidNormal(trianglesA.empty() ? trianglesB : trianglesA, origin, normal);
    const double volume = (sumTriangleDeterminants(trianglesA, origin) +
                           sumTriangleDeterminants(trianglesB, origin) +
                           sumTriangleDeterminants(band, origin)) / 6.0;
    if (objPath.empty()) return volume;
    if (closedSurfaceNeedsFlip(trianglesA, trianglesB)) {
        flipTriangles(trianglesA);
        flipTriangles(trianglesB);
        flipTriangles(band);
    }
    if (!writeClosedSurfaceObj(objPath, trianglesA, trianglesB, band)) return std::nullopt;
    return volume;
}

namespace {

// Mean distance from the points of `from` to their nearest point of `to`.
double meanNearest(const std::vector<glm::dvec3>& from, const std::vector<glm::dvec3>& to) {
    if (from.empty() || to.empty()) return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (const glm::dvec3& p : from) {
        double best = std::numeric_limits<double>::infinity();
        for (const glm::dvec3& q : to) {
            const glm::dvec3 d = p - q;
            best = std::min(best, glm::dot(d, d));
        }
        sum += std::sqrt(best);
    }
    return sum / double(from.size());
}

// The band between two loops that run the same way round (after alignLoops), each vertex
// of one joined to nearby vertices of the other: from a start pair the band advances on the
// loop whose next cross edge is shorter (the long loop on ties), every start of the short
// loop is tried and the band of least summed squared cross edges kept (the first on ties).
// Triangles as stitchLoops winds them: (L[p], L[p + 1], S[.]) and (S[i + 1], S[i], L[.]).
std::vector<TriangleRecord> stitchLoopsNearest(const std::vector<glm::dvec3>& loopB,
                                               const std::vector<glm::dvec3>& loopA) {
    // Named references (not a structured binding): lambdas below capture them.
    const LoopPair loops = longAndShort(loopA, loopB);
    if (loops.nS == 0) return {};
    const std::vector<glm::dvec3>&L = loops.L, &S = loops.S;
    const size_t nL = loops.nL, nS = loops.nS;
    auto d2 = [](const glm::dvec3& p, const glm::dvec3& q) { return glm::dot(p - q, p - q); };
    auto walk = [&](size_t o, std::vector<TriangleRecord>* band) {
        auto s = [&](size_t j) -> const glm::dvec3& { return S[(j + o) % nS]; };
        auto l = [&](size_t i) -> const glm::dvec3& { return L[i % nL]; };
        double cost = d2(l(0), s(0));
        size_t i = 0, j = 0;
        while (i < nL || j < nS) {
            const bool onLong = j == nS || (i < nL && d2(l(i + 1), s(j)) <= d2(s(j + 1), l(i)));
            if (onLong) {
                cost += d2(l(i + 1), s(j));
                if (band) band->push_back({l(i), l(i + 1), s(j)});
                ++i;
            } else {
                cost += d2(s(j + 1), l(i));
                if (band) band->push_back({s(j + 1), s(j), l(i)});
                ++j;
            }
        }
        return cost;
    };
    size_t best = 0;
    double bestCost = 0.0;
    for (size_t o = 0; o < nS; ++o) {
        const double cost = walk(o, nullptr);
        if (o == 0 || cost < bestCost) {
            bestCost = cost;
            best = o;
        }
    }
    std::vector<TriangleRecord> band;
    band.reserve(nL + nS);
    walk(best, &band);
    return band;
}

// A fan about the loop's centre that closes it against the faces it bounds.
void appendCap(const std::vector<glm::dvec3>& loop, bool followsWinding, std::vector<TriangleRecord>& out) {
    if (loop.size() < 3) return;
    glm::dvec3 centre(0.0);
    for (const glm::dvec3& p : loop) centre += p;
    centre /= double(loop.size());
    for (size_t i = 0; i < loop.size(); ++i) {
        const glm::dvec3& p = loop[i];
        const glm::dvec3& q = loop[(i + 1) % loop.size()];
        if (followsWinding)
            out.push_back({centre, q, p});
        else
            out.push_back({centre, p, q});
    }
}

}  // namespace

ClosedSurfaceResult closeBetweenRims(const BoundaryLoopResult& a, const BoundaryLoopResult& b,
                                     const std::string& objPath) {
    ClosedSurfaceResult out;
    if (!a.accepted || !b.accepted) {
        out.refused = true;
        out.problem = !a.accepted ? "first surface: " + a.problem : "second surface: " + b.problem;
        return out;
    }
    const size_t nA = a.loops.size(), nB = b.loops.size();
    struct Candidate {
        double cost;
        size_t i, j;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < nA; ++i)
        for (size_t j = 0; j < nB; ++j)
            candidates.push_back({meanNearest(a.loops[i], b.loops[j]) + meanNearest(b.loops[j], a.loops[i]), i, j});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.cost < y.cost; });
    std::vector<int> partnerOfA(nA, -1), partnerOfB(nB, -1);
    for (const Candidate& c : candidates) {
        if (partnerOfA[c.i] >= 0 || partnerOfB[c.j] >= 0) continue;
        partnerOfA[c.i] = int(c.j);
        partnerOfB[c.j] = int(c.i);
    }

    std::vector<TriangleRecord> joins;
    auto unpaired = [&](const BoundaryLoopResult& s, size_t k, const char* which) {
        // The rim of a hole of one surface only: closed as that surface would be there.
        if (3 * s.loops[k].size() > size_t(s.boundaryEdges)) {
            out.refused = true;
            out.problem = std::string("the rims of the two surfaces do not correspond (") + std::to_string(nA) +
                          " rim loops on the first surface, " + std::to_string(nB) + " on the second; a " +
                          std::to_string(s.loops[k].size()) + "-edge loop of the " + which +
                          " surface has no partner)";
            return;
        }
        appendCap(s.loops[k], s.loopFollowsWinding[k], joins);
        ++out.cappedLoops;
    };
    for (size_t i = 0; i < nA && !out.refused; ++i) {
        if (partnerOfA[i] < 0) {
            unpaired(a, i, "first");
            continue;
        }
        const size_t j = size_t(partnerOfA[i]);
        std::vector<glm::dvec3> loopA = a.loops[i], loopB = b.loops[j];
        alignLoops(loopA, loopB, a.loopFollowsWinding[i], b.loopFollowsWinding[j]);
        const std::vector<TriangleRecord> band = stitchLoopsNearest(loopB, loopA);
        joins.insert(joins.end(), band.begin(), band.end());
        ++out.pairedLoops;
    }
    for (size_t j = 0; j < nB && !out.refused; ++j)
        if (partnerOfB[j] < 0) unpaired(b, j, "second");
    if (out.refused) return out;

    glm::dvec3 origin(0.0), normal(0.0);
    calTrianglesCentroidNormal(a.triangles.empty() ? b.triangles : a.triangles, origin, normal);
    const double volume = (sumTriangleDeterminants(a.triangles, origin) + sumTriangleDeterminants(b.triangles, origin) +
                           sumTriangleDeterminants(joins, origin)) / 6.0;
    if (!objPath.empty()) {
        std::vector<TriangleRecord> trianglesA = a.triangles, trianglesB = b.triangles;
        if (closedSurfaceNeedsFlip(trianglesA, trianglesB)) {
            flipTriangles(trianglesA);
            flipTriangles(trianglesB);
            flipTriangles(joins);
        }
        if (!writeClosedSurfaceObj(objPath, trianglesA, trianglesB, joins)) return out;
    }
    out.volume = volume;
    return out;
}

bool writeClosedSurfaceObj(const std::string& objPath, const std::vector<TriangleRecord>& trianglesA,
                           const std::vector<TriangleRecord>& trianglesB,
                           const std::vector<TriangleRecord>& band) {
    // Corners at the same position become one vertex (the band's corners are the rims'
    // own positions, and where the two surfaces coincide so are theirs).
    struct PositionHash {
        size_t operator()(const glm::dvec3& p) const {
            const std::hash<double> h;
            return h(p.x) ^ (h(p.y) * 31) ^ (h(p.z) * 1009);
        }
    };
    std::unordered_map<glm::dvec3, int, PositionHash> ids;
    std::vector<glm::dvec3> positions;
    auto id = [&](const glm::dvec3& p) {
        const auto it = ids.emplace(p, int(positions.size()));
        if (it.second) positions.push_back(p);
        return it.first->second;
    };
    std::vector<Face> faces;
    size_t degenerate = 0;
    for (const std::vector<TriangleRecord>* list : {&trianglesA, &trianglesB, &band})
        for (const TriangleRecord& t : *list) {
            const Face f{id(t[0]), id(t[1]), id(t[2])};
            if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) {
                ++degenerate;  // a band triangle where the rims coincide: no area, no volume
                continue;
            }
            faces.push_back(f);
        }
    // A face met again in the opposite direction is where the two surfaces coincide: the
    // pair encloses nothing, and both are left out.
    auto sortedKey = [](const Face& f) {
        std::array<int, 3> k = f;
        std::sort(k.begin(), k.end());
        return (uint64_t(uint32_t(k[0])) << 42) ^ (uint64_t(uint32_t(k[1])) << 21) ^ uint64_t(uint32_t(k[2]));
    };
    auto sameCorners = [](Face a, Face b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    };
    auto sameWay = [](const Face& a, const Face& b) {
        for (int r = 0; r < 3; ++r)
            if (a[0] == b[size_t(r)] && a[1] == b[size_t((r + 1) % 3)] && a[2] == b[size_t((r + 2) % 3)]) return true;
        return false;
    };
    std::unordered_map<uint64_t, std::vector<size_t>> byCorners;
    for (size_t i = 0; i < faces.size(); ++i) byCorners[sortedKey(faces[i])].push_back(i);
    std::vector<char> dropped(faces.size(), 0);
    size_t coincident = 0;
    for (auto& [key, list] : byCorners) {
        for (size_t x = 0; x < list.size(); ++x) {
            if (dropped[list[x]]) continue;
            for (size_t y = x + 1; y < list.size(); ++y) {
                if (dropped[list[y]] || !sameCorners(faces[list[x]], faces[list[y]]) ||
                    sameWay(faces[list[x]], faces[list[y]]))
                    continue;
                dropped[list[x]] = dropped[list[y]] = 1;
                coincident += 2;
                break;
            }
        }
    }

    // Where the surface touches itself at a vertex (a rim that touches itself gives two
    // bands meeting there), its faces fall into fans that share only that vertex: each fan
    // after the first gets a vertex of its own at the same position, so that no edge is
    // shared by more than two faces.
    std::vector<Face> kept;
    kept.reserve(faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
        if (!dropped[i]) kept.push_back(faces[i]);
    std::unordered_map<uint64_t, int> edgeUse;
    for (const Face& f : kept)
        for (int k = 0; k < 3; ++k) ++edgeUse[undirectedEdgeKey(f[size_t(k)], f[size_t((k + 1) % 3)])];
    std::vector<std::vector<size_t>> facesAt(positions.size());
    for (size_t i = 0; i < kept.size(); ++i)
        for (int c : kept[i]) facesAt[size_t(c)].push_back(i);
    size_t split = 0;
    for (size_t v = 0; v < facesAt.size(); ++v) {
        const std::vector<size_t>& around = facesAt[v];
        if (around.size() < 2) continue;
        // Fans: faces joined across an edge at v that exactly two faces share.
        std::vector<int> fan(around.size(), -1);
        int fans = 0;
        for (size_t s0 = 0; s0 < around.size(); ++s0) {
            if (fan[s0] >= 0) continue;
            std::vector<size_t> stack{s0};
            fan[s0] = fans;
            while (!stack.empty()) {
                const size_t x = stack.back();
                stack.pop_back();
                for (int w : kept[around[x]]) {
                    if (w == int(v) || edgeUse[undirectedEdgeKey(int(v), w)] != 2) continue;
                    for (size_t y = 0; y < around.size(); ++y) {
                        if (fan[y] >= 0) continue;
                        const Face& g = kept[around[y]];
                        if (g[0] == w || g[1] == w || g[2] == w) {
                            fan[y] = fans;
                            stack.push_back(y);
                        }
                    }
                }
            }
            ++fans;
        }
        if (fans < 2) continue;
        // Kept only when it leaves fewer edges at v with other than two faces (a surface
        // that touches itself along an edge may not come apart into clean fans).
        auto unevenEdges = [&](const std::vector<int>& fanOf) {
            std::map<std::pair<int, int>, int> uses;  // (fan, other corner)
            for (size_t y = 0; y < around.size(); ++y)
                for (int w : kept[around[y]])
                    if (w != int(v)) ++uses[{fanOf[y], w}];
            int uneven = 0;
            for (const auto& u : uses) uneven += u.second != 2;
            return uneven;
        };
        if (unevenEdges(fan) >= unevenEdges(std::vector<int>(around.size(), 0))) continue;
        for (int k = 1; k < fans; ++k) {
            const int copy = int(positions.size());
            positions.push_back(positions[v]);
            ++split;
            for (size_t y = 0; y < around.size(); ++y)
                if (fan[y] == k)
                    for (int& c : kept[around[y]])
                        if (c == int(v)) c = copy;
        }
    }

    std::ostringstream text;
    // Every digit of a double, so that the file holds the very surface whose volume is reported.
    text << std::setprecision(17);
    text << "#\tclosed surface of a free area: first surface, second surface, joining band\n";
    text << "#\tcorners at one position are one vertex; faces where the two surfaces coincide are left out\n";
    for (const glm::dvec3& p : positions) text << "v " << p.x << " " << p.y << " " << p.z << "\n";
    for (const Face& f : kept) text << "f " << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
    LOG(INFO) << "Free area: closed surface of " << kept.size() << " faces on " << positions.size() << " vertices ("
              << coincident << " coincident and " << degenerate << " flat faces left out, " << split
              << " vertices where the surface touches itself doubled)";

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
