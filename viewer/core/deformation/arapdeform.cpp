/*
 * Checks the input, copies positions and faces into the solver's matrices, solves, and copies the
 * positions back. The public functions differ in the arrays they take and in `skip`, which is 1
 * for model arrays and 0 for arrays whose entry 0 is a real one. The checks and the solve come
 * before the first write to the vertices, so a refused or failed call leaves them as they were.
 */
#include "arapdeform.h"

#include "arapdeformationcls.h"

#include <easylogging++.h>

namespace {

// Runs the solver on vertices[skip..] and faces[skip..] (skip = 1 leaves the placeholder
// vertex 0 and face 0 out; every index is shifted down by skip).
bool deformRecords(std::vector<VertItem>& vertices, const std::vector<FaceItem>& faces,
                   const std::vector<int>& handleIds, const std::vector<glm::vec3>& handleTargets,
                   const std::vector<int>& fixedIds, int iterations, int skip) {
    const int total = static_cast<int>(vertices.size());
    // An empty array with skip = 1 would give -1, which is no valid matrix size, so the count is
    // held at 0.
    const int n = std::max(0, total - skip);
    // Extra targets are accepted and ignored, since the handle loop below runs over the ids.
    if (handleTargets.size() < handleIds.size()) {
        LOG(ERROR) << "ARAP deformation refused: " << handleIds.size() << " handle ids but only "
                   << handleTargets.size() << " targets";
        return false;
    }
    // With skip = 1 and 5 vertices the ids 1 to 4 pass and become rows 0 to 3; 0 and 5 are
    // refused. Without this test the shifted index would fall outside the matrix.
    auto badId = [&](int id) { return id < skip || id >= total; };
    for (const auto* list : {&handleIds, &fixedIds})
        for (int id : *list)
            if (badId(id)) {
                LOG(ERROR) << "ARAP deformation refused: vertex id " << id << " is outside "
                           << skip << ".." << total - 1;
                return false;
            }

    ArapMesh mesh;
    mesh.V.resize(n, 3);
    for (int i = 0; i < n; ++i) {
        const glm::vec3& p = vertices[i + skip].vert;
        mesh.V.row(i) << p.x, p.y, p.z;
    }
    const int m = std::max(0, static_cast<int>(faces.size()) - skip);
    mesh.F.resize(m, 3);
    for (int f = 0; f < m; ++f)
        for (int c = 0; c < 3; ++c) {
            const int v = faces[f + skip][c];
            if (badId(v)) {
                LOG(ERROR) << "ARAP deformation refused: face " << f + skip << " uses vertex " << v
                           << ", outside " << skip << ".." << total - 1;
                return false;
            }
            mesh.F(f, c) = v - skip;
        }

    // The solver gets `mesh` itself and the solved positions are read from mesh.V afterwards, so
    // `mesh` has to stay alive and unchanged by others until then.
    ArapDeformationCls arap(mesh);
    // A fixed vertex is a handle whose target is its own position. These are set first so that a
    // vertex also listed as a moving handle ends with the later target.
    for (int id : fixedIds) arap.setHandle(id - skip, mesh.V.row(id - skip).transpose());
    for (size_t k = 0; k < handleIds.size(); ++k) {
        const glm::vec3& t = handleTargets[k];
        arap.setHandle(handleIds[k] - skip, Eigen::Vector3f(t.x, t.y, t.z));
    }
    if (!arap.solve(iterations)) return false;
    for (int i = 0; i < n; ++i) {
        // Only positions are written; normals keep their old values and have to be recomputed by a
        // caller that needs them.
        glm::vec3& p = vertices[i + skip].vert;
        p = glm::vec3(mesh.V(i, 0), mesh.V(i, 1), mesh.V(i, 2));
    }
    return true;
}

}  // namespace

bool arapDeformVerts(std::vector<VertItem>& vertices, const std::vector<FaceItem>& faces,
                     std::vector<int> handleIds, const std::vector<glm::vec3>& handleTargets,
                     std::vector<int> fixedIds, int iterations) {
    return deformRecords(vertices, faces, handleIds, handleTargets, fixedIds, iterations, 1);
}

bool arapDeformVerts(MeshOperationCls& mesh, std::vector<int> handleIds,
                     const std::vector<glm::vec3>& handleTargets, std::vector<int> fixedIds,
                     int iterations) {
    return deformRecords(mesh.verts, mesh.faces, handleIds, handleTargets, fixedIds, iterations, 1);
}

bool arapDeformVertsWithFixed(std::vector<VertItem>& vertices, const std::vector<FaceItem>& faces,
                              std::vector<int> handleIds, const std::vector<glm::vec3>& handleTargets,
                              std::vector<int> fixedIds, int iterations) {
    // In the injection region local vertex 0 is the centre and one of the handles; with a skip of
    // 1 its id would be refused as out of range.
    return deformRecords(vertices, faces, handleIds, handleTargets, fixedIds, iterations, 0);
}
