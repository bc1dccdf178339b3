// Region helpers of a mesh: rigid fit of paired points, vertex rings, faces of regions.
#include "meshes/meshoperationcls.h"

#include <easylogging++.h>

#include <Eigen/Dense>

// Fits a rigid transform to paired points and answers neighbourhood queries on the mesh. The ring
// walk spreads breadth-first over vertNeighbors, so those sets must be built before it runs. Its
// rings can then go to getRegionRings, which, like getRegionNeighbors, gathers faces through
// collectFaces and vertFaces. The ring walk appends to its output lists, while the two face
// queries clear theirs first. All four methods are const and leave the mesh unchanged.
glm::mat4 MeshOperationCls::calRigidRT(const std::vector<glm::vec3>& source,
                                       const std::vector<glm::vec3>& target) const {
    const size_t n = target.size();
    // Points pair up by index, so unequal or empty lists give the identity matrix, which a caller
    // cannot tell from a real fit.
    if (source.size() != n || n == 0) {
        LOG(ERROR) << "registrateNPoint points size donot match!:\tpointsNum=" << n;
        return glm::mat4(1.0f);
    }
    glm::vec3 sumS(0.0f), sumT(0.0f);
    for (size_t i = 0; i < n; ++i) {
        sumS += source[i];
        sumT += target[i];
    }
    const Eigen::Vector3d cS(double(sumS.x) / n, double(sumS.y) / n, double(sumS.z) / n);
    const Eigen::Vector3d cT(double(sumT.x) / n, double(sumT.y) / n, double(sumT.z) / n);
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d a = Eigen::Vector3d(source[i].x, source[i].y, source[i].z) - cS;
        const Eigen::Vector3d b = Eigen::Vector3d(target[i].x, target[i].y, target[i].z) - cT;
        h += a * b.transpose();
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d u = svd.matrixU(), v = svd.matrixV();
    // The sign of d shows whether v * u^T would be a reflection. If so, the last axis, that of the
    // smallest singular value, is flipped, keeping r a proper rotation at the least cost to the
    // fit.
    const double d = (u * v.transpose()).determinant();
    const Eigen::Matrix3d r = v * Eigen::Vector3d(1.0, 1.0, d > 0.0 ? 1.0 : -1.0).asDiagonal() * u.transpose();
    const Eigen::Vector3d t = cT - r * cS;
    glm::mat4 out(1.0f);
    // glm indexes by column first, Eigen by row first, hence the swapped indices.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) out[c][row] = static_cast<float>(r(row, c));
    out[3] = glm::vec4(float(t.x()), float(t.y()), float(t.z()), 1.0f);
    return out;
}

void MeshOperationCls::getRingNeighbors(int seed, int k, std::vector<std::vector<int>>& rings,
                                        std::vector<int>& outside) const {
    const int n = static_cast<int>(verts.size());
    if (seed < 0 || seed >= n) {
        LOG(ERROR) << "getRingNeighbors: seed " << seed << " outside the " << n << " vertices";
        return;
    }
    if (vertNeighbors.size() != verts.size())
        LOG(ERROR) << "getRingNeighbors: neighbour sets not built (updateMeshData(true) first)";
    std::vector<char> visited(static_cast<size_t>(n), 0);
    visited[seed] = 1;
    // Rings already in the list stay. With 2 present and k = 2, the seed goes to rings[2] and its
    // neighbours to rings[3] and rings[4].
    const size_t first = rings.size();
    rings.push_back({seed});
    for (int i = 0; i < k; ++i) {
        std::vector<int> next;
        for (int v : rings[first + i]) {
            if (static_cast<size_t>(v) >= vertNeighbors.size()) continue;
            for (int u : vertNeighbors[v]) {
                if (u <= 0 || u >= n || visited[u]) continue;  // vertex 0 is never reported
                visited[u] = 1;
                next.push_back(u);
            }
        }
        // Added only after the loop, since growing rings could invalidate the ring being walked.
        // Empty rings are added too, so the count stays k + 1 for k >= 0.
        rings.push_back(std::move(next));
    }
    for (int v = 1; v < n; ++v)
        if (!visited[v]) outside.push_back(v);
}

namespace {
void collectFaces(const MeshOperationCls& m, const std::vector<int>& vertices, std::vector<char>& seen,
                  std::vector<int>& out) {
    for (int v : vertices) {
        if (v < 0 || static_cast<size_t>(v) >= m.vertFaces.size()) continue;
        for (int f : m.vertFaces[v]) {
            if (f < 0 || static_cast<size_t>(f) >= seen.size() || seen[f]) continue;
            // Marks a face so that one sharing several listed vertices is reported once, at its
            // first encounter.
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
    // One seen list serves all rings, so a face touching two rings appears once, with the earlier
    // ring.
    std::vector<char> seen(faces.size(), 0);
    for (const std::vector<int>& ring : rings) collectFaces(*this, ring, seen, facesOut);
}
