// Region helpers of a mesh: rigid fit of paired points, vertex rings, faces of regions.
#include "meshoperationcls.h"

#include "core/registration/trimmedicp.h"

#include <easylogging++.h>

// The least-squares rigid fit shared with the registration classes (proper rotation;
// lists of different length or empty lists: the log line and the identity).
glm::mat4 MeshOperationCls::calRigidRT(const std::vector<glm::vec3>& source,
                                       const std::vector<glm::vec3>& target) const {
    return rigidTransformOfPairs(source, target);
}

// Breadth-first walk over vertNeighbors: ring 0 is the seed, and ring i + 1 holds the unvisited
// neighbours of ring i. Both output lists are appended to; a seed out of range leaves them
// unchanged.
void MeshOperationCls::getRingNeighbors(int seed, int k, std::vector<std::vector<int>>& rings,
                                        std::vector<int>& outside) const {
    const int n = static_cast<int>(verts.size());
    if (seed < 0 || seed >= n) {
        LOG(ERROR) << "getRingNeighbors: seed " << seed << " outside the " << n << " vertices";
        return;
    }
    // The walk still runs then: vertices without a neighbour set are skipped, so with no sets at
    // all the later rings are empty.
    if (vertNeighbors.size() != verts.size())
        LOG(ERROR) << "getRingNeighbors: neighbour sets not built (updateMeshData(true) first)";
    std::vector<char> visited(static_cast<size_t>(n), 0);
    visited[seed] = 1;
    // The caller's list may already hold rings, so ring i of this walk is at first + i.
    const size_t first = rings.size();
    rings.push_back({seed});
    for (int i = 0; i < k; ++i) {
        // Collected apart from `rings`, because a push_back there could reallocate it while one of
        // its rings is being iterated.
        std::vector<int> next;
        for (int v : rings[first + i]) {
            if (static_cast<size_t>(v) >= vertNeighbors.size()) continue;
            for (int u : vertNeighbors[v]) {
                if (u <= 0 || u >= n || visited[u]) continue;  // vertex 0 is never reported
                // Marked on discovery, so a vertex next to two members of the ring is listed once.
                visited[u] = 1;
                next.push_back(u);
            }
        }
        // Pushed even when empty, so k >= 0 adds exactly k + 1 rings.
        rings.push_back(std::move(next));
    }
    for (int v = 1; v < n; ++v)
        if (!visited[v]) outside.push_back(v);
}

namespace {
// Appends the faces listed for the vertices in order of discovery. `seen` needs one entry per mesh
// face and carries over between calls.
void collectFaces(const MeshOperationCls& m, const std::vector<int>& vertices, std::vector<char>& seen,
                  std::vector<int>& out) {
    for (int v : vertices) {
        if (v < 0 || static_cast<size_t>(v) >= m.vertFaces.size()) continue;
        for (int f : m.vertFaces[v]) {
            if (f < 0 || static_cast<size_t>(f) >= seen.size() || seen[f]) continue;
            seen[f] = 1;
            out.push_back(f);
        }
    }
}
}  // namespace

void MeshOperationCls::getRegionNeighbors(const std::vector<int>& vertices, std::vector<int>& facesOut) const {
    facesOut.clear();
    std::vector<char> seen(faces.size(), 0);
    collectFaces(*this, vertices, seen, facesOut);
}

void MeshOperationCls::getRegionRings(const std::vector<std::vector<int>>& rings, std::vector<int>& facesOut) const {
    facesOut.clear();
    std::vector<char> seen(faces.size(), 0);
    // The shared `seen` lists a face touching two rings once, with the earlier ring.
    for (const std::vector<int>& ring : rings) collectFaces(*this, ring, seen, facesOut);
}
