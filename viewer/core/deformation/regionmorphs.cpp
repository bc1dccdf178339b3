/*
 * Shifts vertex positions in place on the CPU: one function moves a patch around a seed with a
 * linear falloff, the other relaxes a listed set of vertices towards their neighbours. Both walk
 * per-vertex neighbour sets and skip vertex 0 as a neighbour. The ids returned by the first can
 * serve as the region of the second, and neither updates the stored normals.
 */
#include "regionmorphs.h"

#include <easylogging++.h>

namespace regionmorphs {

std::vector<int> noseBump(MeshOperationCls& m, int centre, float amount, float reach) {
    std::vector<int> collected;
    const size_t n = m.verts.size();
    if (centre <= 0 || static_cast<size_t>(centre) >= n) {
        LOG(ERROR) << "noseBump: vertex " << centre << " is not in the model";
        return collected;
    }
    if (m.vertNeighbors.size() != n) m.buildVertNeighbors();
    const glm::vec3 p = m.verts[static_cast<size_t>(centre)].vert;
    std::vector<char> visited(n, 0);
    visited[static_cast<size_t>(centre)] = 1;
    std::vector<int> ring{centre};
    // A vertex beyond reach still joins the next ring, so the search can pass over it; only a ring
    // with nothing new in reach ends the growth.
    while (!ring.empty()) {
        std::vector<int> next;
        size_t taken = 0;
        for (int v : ring)
            for (int u : m.vertNeighbors[static_cast<size_t>(v)]) {
                if (u <= 0 || static_cast<size_t>(u) >= n || visited[static_cast<size_t>(u)]) continue;
                visited[static_cast<size_t>(u)] = 1;
                next.push_back(u);
                if (glm::distance(m.verts[static_cast<size_t>(u)].vert, p) <= reach) {
                    collected.push_back(u);
                    ++taken;
                }
            }
        if (taken == 0) break;
        ring.swap(next);
    }
    glm::vec3 normal(0.0f);
    for (int v : collected) normal += m.verts[static_cast<size_t>(v)].norm;
    // The guard keeps normalize from dividing by zero when nothing was collected or the normals
    // cancel out.
    if (glm::dot(normal, normal) > 0.0f) normal = glm::normalize(normal);
    std::vector<float> d(collected.size());
    for (size_t i = 0; i < collected.size(); ++i) d[i] = glm::distance(m.verts[static_cast<size_t>(collected[i])].vert, p);
    // With reach 7 and amount 2, a vertex 3.5 away moves 2 x (1 - 0.5) = 1 along the shared
    // normal, and one exactly 7 away stays put.
    for (size_t i = 0; i < collected.size(); ++i)
        m.verts[static_cast<size_t>(collected[i])].vert += normal * (1.0f - d[i] / reach) * amount;
    return collected;
}

void smoothRegion(std::vector<VertItem>& verts, const std::vector<NeighborSet>& neighbours,
                  const std::vector<int>& region, int passes) {
    const size_t n = verts.size();
    std::vector<glm::vec3> next(region.size());
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t i = 0; i < region.size(); ++i) {
            const int v = region[i];
            next[i] = (v >= 0 && static_cast<size_t>(v) < n) ? verts[static_cast<size_t>(v)].vert : glm::vec3(0.0f);
            if (v < 0 || static_cast<size_t>(v) >= n || static_cast<size_t>(v) >= neighbours.size()) continue;
            glm::vec3 sum(0.0f);
            int count = 0;
            for (int u : neighbours[static_cast<size_t>(v)]) {
                if (u <= 0 || static_cast<size_t>(u) >= n) continue;
                sum += verts[static_cast<size_t>(u)].vert;
                ++count;
            }
            // Without a usable neighbour the vertex keeps the position stored in next above.
            if (count > 0) next[i] = sum / float(count);
        }
        // Written back only once the whole round is computed, so no mean mixes old and new
        // positions.
        for (size_t i = 0; i < region.size(); ++i) {
            const int v = region[i];
            if (v >= 0 && static_cast<size_t>(v) < n) verts[static_cast<size_t>(v)].vert = next[i];
        }
    }
}

}  // namespace regionmorphs
