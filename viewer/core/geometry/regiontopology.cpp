/*
 * Works on triangle lists that index into a vertex array: it selects one connected part by its
 * facing, and extracts, thickens or orders the open border. The border work rests on one pass that
 * finds edges belonging to a single face and keeps them in that face's direction. Wall building
 * and loop tracing both start from that result, so they agree on what counts as border. Nothing is
 * kept between calls.
 */
#include "regiontopology.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "unionfindcls.h"

// Scores each component by the direction of its summed unit normals against viewDir; the highest
// score wins and a tie keeps the earlier one. Returns 0 when no component qualifies, which
// includes an empty list.
int chooseViewFacingComponent(const std::vector<std::vector<SubMeshFace>>& components,
                              const std::vector<glm::dvec3>& vertices, bool windingFlag,
                              const glm::vec3& viewDir) {
    float best = -17.0f;
    int result = 0;
    const int nv = int(vertices.size());
    for (size_t i = 0; i < components.size(); ++i) {
        const auto& faces = components[i];
        glm::vec3 sum(0.0f);
        for (const auto& f : faces) {
            if (f[0] < 0 || f[1] < 0 || f[2] < 0 || f[0] >= nv || f[1] >= nv || f[2] >= nv)
                continue;
            const glm::vec3 c0(vertices[size_t(f[0])]);
            const glm::vec3 c1(vertices[size_t(f[1])]);
            const glm::vec3 c2(vertices[size_t(f[2])]);
            // The two forms are exact opposites. For corners (0,0,0), (1,0,0), (0,1,0) the first
            // gives (0,0,1), the second (0,0,-1).
            const glm::vec3 n = windingFlag ? glm::cross(c1 - c0, c2 - c1)
                                            : glm::cross(c0 - c1, c2 - c1);
            // Unit length makes every face count the same whatever its area. A zero-area face
            // divides 0 by 0 and is skipped below, since one NaN would spoil the whole sum.
            const glm::vec3 u = n / glm::length(n);
            if (std::isnan(u.x) || std::isnan(u.y) || std::isnan(u.z)) continue;
            sum += u;
        }
        const float score = glm::dot(sum / glm::length(sum), viewDir);
        if (score > best && faces.size() > 3) {  // false for NaN
            best = score;
            result = int(i);
        }
    }
    return result;
}

void keepViewFacingComponent(std::vector<SubMeshFace>& faces,
                             const std::vector<glm::dvec3>& vertices, const glm::vec3& viewDir) {
    UnionFindCls uf;
    const int n = int(vertices.size());
    if (uf.buildFromFaces(n, faces) <= 1) return;

    std::vector<std::vector<SubMeshFace>> parts(uf.components.size());
    for (const auto& f : faces) {
        // A face is filed by its first corner alone, and one that has no component is dropped from
        // the result.
        if (f[0] < 0 || f[0] >= n) continue;
        const int c = uf.componentOf(f[0]);
        if (c >= 0) parts[size_t(c)].push_back(f);
    }
    const int chosen = chooseViewFacingComponent(parts, vertices, true, viewDir);
    faces = std::move(parts[size_t(chosen)]);
}

std::vector<std::pair<int, int>> collectBoundaryEdges(const std::vector<SubMeshFace>& faces) {
    std::unordered_set<uint64_t> seen;
    std::unordered_set<uint64_t> shared;
    seen.reserve(faces.size() * 2);
    for (const auto& f : faces) {
        const uint64_t keys[3] = {undirectedEdgeKey(f[0], f[1]), undirectedEdgeKey(f[1], f[2]),
                                  undirectedEdgeKey(f[2], f[0])};
        // All three keys are tested before any is inserted, so a face that repeats an edge within
        // itself does not mark that edge as shared.
        for (uint64_t k : keys)
            if (seen.count(k)) shared.insert(k);
        for (uint64_t k : keys) seen.insert(k);
    }
    std::vector<std::pair<int, int>> edges;
    // A second pass is needed because an edge is known to be unshared only after every face was
    // seen. Faces (0,1,2) and (2,1,3) give (0,1), (2,0), (1,3), (3,2).
    for (const auto& f : faces) {
        for (int e = 0; e < 3; ++e) {
            const int p = f[size_t(e)];
            const int q = f[size_t((e + 1) % 3)];
            if (!shared.count(undirectedEdgeKey(p, q))) edges.emplace_back(p, q);
        }
    }
    return edges;
}

// Vertex v + offset is taken as the partner of v in a second layer; no vertices are created here.
// Edge (0,1) with offset 10 adds (1,0,11) and (10,11,0), which run the edge backwards and so
// continue the owning face's winding.
void addBoundarySideWalls(std::vector<SubMeshFace>& faces, int offset) {
    const auto edges = collectBoundaryEdges(faces);
    faces.reserve(faces.size() + 2 * edges.size());
    for (const auto& [p, q] : edges) {
        faces.push_back({q, p, q + offset});
        faces.push_back({p + offset, q + offset, p});
    }
}

// Takes a flat list of vertex pairs and writes one vertex per edge, so the closing edge adds
// nothing. Pairs 1-2, 3-4, 2-3, 4-1 give 1, 2, 3, 4.
void chainEdgePairsToLoop(std::vector<int>& loop, const std::vector<int>& edges) {
    const size_t e = edges.size() / 2;
    loop.clear();
    if (e < 2) return;
    loop.assign(e, 0);

    // Edges by vertex, in list order, so that "the first unused edge touching v" is a
    // short scan instead of a walk over the whole list.
    std::unordered_map<int, std::vector<size_t>> byVertex;
    byVertex.reserve(e * 2);
    // Edge 0 is left out because it seeds the loop and fixes its direction.
    for (size_t k = 1; k < e; ++k) {
        byVertex[edges[2 * k]].push_back(k);
        if (edges[2 * k + 1] != edges[2 * k]) byVertex[edges[2 * k + 1]].push_back(k);
    }
    std::vector<char> used(e, 0);
    used[0] = 1;
    loop[0] = edges[0];
    loop[1] = edges[1];
    for (size_t i = 2; i < e; ++i) {
        const int v = loop[i - 1];
        auto it = byVertex.find(v);
        if (it == byVertex.end()) continue;
        for (size_t k : it->second) {
            if (used[k]) continue;
            used[k] = 1;
            loop[i] = edges[2 * k] == v ? edges[2 * k + 1] : edges[2 * k];
            break;
        }
    }
}

std::vector<std::vector<int>> traceBoundaryLoops(const std::vector<SubMeshFace>& faces) {
    const auto edges = collectBoundaryEdges(faces);
    std::unordered_map<int, std::vector<size_t>> outgoing;
    std::unordered_map<int, std::vector<size_t>> incoming;
    for (size_t k = 0; k < edges.size(); ++k) {
        outgoing[edges[k].first].push_back(k);
        incoming[edges[k].second].push_back(k);
    }
    std::vector<char> used(edges.size(), 0);

    // Next unused edge leaving v: along the winding first, against it when a face with
    // the opposite winding owns the continuation. Returns the edge and its far end.
    auto nextEdge = [&](int v, size_t& edge, int& far) {
        auto out = outgoing.find(v);
        if (out != outgoing.end())
            for (size_t k : out->second)
                if (!used[k]) {
                    edge = k;
                    far = edges[k].second;
                    return true;
                }
        auto in = incoming.find(v);
        if (in != incoming.end())
            for (size_t k : in->second)
                if (!used[k]) {
                    edge = k;
                    far = edges[k].first;
                    return true;
                }
        return false;
    };

    std::vector<std::vector<int>> loops;
    for (size_t k = 0; k < edges.size(); ++k) {
        if (used[k]) continue;
        used[k] = 1;
        const int start = edges[k].first;
        std::vector<int> loop{start};
        int cur = edges[k].second;
        // Each turn uses up one edge, so the walk ends even if it never returns to start; a chain
        // that runs out is still stored. The start vertex is not repeated: edges (0,1), (2,0),
        // (1,3), (3,2) give 0, 1, 3, 2.
        while (cur != start) {
            loop.push_back(cur);
            size_t edge = 0;
            int far = 0;
            if (!nextEdge(cur, edge, far)) break;
            used[edge] = 1;
            cur = far;
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}
