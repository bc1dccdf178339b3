/*
 * Turns a list of mesh face indices into a small indexed mesh, and that into a vertex loop around
 * the region. The texture variant only converts its records to face indices and passes them on.
 * Component selection and boundary search run on local vertex numbers, which are translated back
 * to mesh vertices just before chaining. No state is kept between calls.
 */
#include "meshregiontopology.h"

#include <cstdlib>
#include <unordered_map>

#include "meshoperationcls.h"

void buildSubMeshFromFaces(std::vector<int>& meshIndices, std::vector<glm::dvec3>& vertices,
                           std::vector<SubMeshFace>& faces, const std::vector<int>& faceIndices,
                           const MeshOperationCls& mesh) {
    std::unordered_map<int, int> local;
    local.reserve(faceIndices.size() * 2);
    const size_t nv = mesh.verts.size();
    for (int fi : faceIndices) {
        if (fi < 0 || size_t(fi) >= mesh.faces.size()) continue;
        const FaceItem& f = mesh.faces[size_t(fi)];
        // A negated corner still names its vertex (as in the mesh object's own code).
        const int corners[3] = {std::abs(f.a), std::abs(f.b), std::abs(f.c)};
        // All corners are checked before the first is added, so a skipped face leaves no unused
        // vertices behind.
        if (size_t(corners[0]) >= nv || size_t(corners[1]) >= nv || size_t(corners[2]) >= nv)
            continue;
        SubMeshFace out{};
        for (int k = 0; k < 3; ++k) {
            const int v = corners[k];
            // The next free number is used only if v is new. Starting from empty lists, faces (7,
            // 9, 4) and (4, 9, 2) become (0, 1, 2) and (2, 1, 3), with meshIndices 7, 9, 4, 2.
            auto [it, added] = local.emplace(v, int(vertices.size()));
            if (added) {
                vertices.emplace_back(mesh.verts[size_t(v)].vert);
                meshIndices.push_back(v);
            }
            out[size_t(k)] = it->second;
        }
        faces.push_back(out);
    }
}

bool buildRegionOutline(const std::vector<int>& faceIndices, std::vector<int>& loop,
                        const MeshOperationCls& mesh) {
    std::vector<int> meshIndices;
    std::vector<glm::dvec3> vertices;
    std::vector<SubMeshFace> faces;
    buildSubMeshFromFaces(meshIndices, vertices, faces, faceIndices, mesh);
    keepViewFacingComponent(faces, vertices, mesh.getViewZDir());
    std::vector<int> edges;
    for (const auto& [p, q] : collectBoundaryEdges(faces)) {
        // Flat pairs: edge i takes entries 2i and 2i + 1.
        edges.push_back(meshIndices[size_t(p)]);
        edges.push_back(meshIndices[size_t(q)]);
    }
    chainEdgePairsToLoop(loop, edges);
    return true;
}

bool buildTextureRegionOutline(std::vector<int>& loop, const MeshOperationCls& mesh,
                               const std::vector<glm::vec3>& capturedRecords) {
    if (capturedRecords.empty()) return false;
    std::vector<int> faceIndices;
    faceIndices.reserve(capturedRecords.size());
    for (const glm::vec3& r : capturedRecords) faceIndices.push_back(int(r.x));
    return buildRegionOutline(faceIndices, loop, mesh);
}
