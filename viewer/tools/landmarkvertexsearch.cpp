/*
 * Finds a mesh vertex from two planes and a search type, with the planes anchored at points
 * derived from landmarks or vertices. Each public function picks the mesh, resolves its indices to
 * positions, shifts or averages them, and hands the planes to findVertexNearPlanesCrossLine. An
 * absent mesh or an unresolved index ends the search with -1 before any plane is built. Nothing is
 * cached, so results follow the mesh's current vertices and landmark tables.
 */
#include "tools/landmarkvertexsearch.h"

#include <optional>

#include "common/geometryhelpers.h"
#include "meshes/meshoperationcls.h"

namespace {

// An explicit mesh wins over the current model. The result can still be null, when the hook is
// unset or itself returns null, so callers must test it.
const MeshOperationCls* meshOrCurrent(const MeshOperationCls* mesh) {
    if (mesh) return mesh;
    return meshHooks().currentModel ? meshHooks().currentModel() : nullptr;
}

std::optional<glm::vec3> vertexAt(const MeshOperationCls& m, int v) {
    if (v < 0 || static_cast<size_t>(v) >= m.verts.size()) return std::nullopt;
    return m.verts[static_cast<size_t>(v)].vert;
}

std::optional<glm::vec3> landmarkVertex(const MeshOperationCls& m, int k) {
    if (k < 0 || k >= kFmiCount || static_cast<size_t>(k) >= m.fmi.size()) return std::nullopt;
    const int v = m.fmi[static_cast<size_t>(k)];
    // Vertex 0 therefore cannot serve as a landmark, though vertexAt accepts it as a direct index.
    if (v <= 0) return std::nullopt;  // slot not set
    return vertexAt(m, v);
}

std::optional<glm::vec3> landmarkOrVertex(const MeshOperationCls& m, int index, bool isLandmark) {
    return isLandmark ? landmarkVertex(m, index) : vertexAt(m, index);
}

std::optional<glm::vec3> storedLandmark(const MeshOperationCls& m, int k) {
    if (k < 0 || k >= kFmiCount || static_cast<size_t>(k) >= m.fmiCoords.size()) return std::nullopt;
    return m.fmiCoords[static_cast<size_t>(k)];
}

// Both planes share the point a, so for non-parallel normals their cross line runs through it.
int searchAt(const MeshOperationCls& m, const glm::vec3& a, const glm::vec3& nA, const glm::vec3& nB, int type) {
    return findVertexNearPlanesCrossLine(m, PlaneRecord{a, nA}, PlaneRecord{a, nB}, type);
}

}  // namespace

int findVertByLandmarkPair(int lmA, int lmB, int type, const glm::vec3& nA, const glm::vec3& nB,
                           const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto a = landmarkVertex(*m, lmA);
    const auto b = landmarkVertex(*m, lmB);
    if (!a || !b) return -1;
    // Unlike in searchAt, each plane has its own anchor, so the cross line need not pass through
    // either landmark.
    return findVertexNearPlanesCrossLine(*m, PlaneRecord{*a, nA}, PlaneRecord{*b, nB}, type);
}

int findVertByLandmarkDepth(int index, int depth, int type, const glm::vec3& nA, const glm::vec3& nB,
                            bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto p = landmarkOrVertex(*m, index, isLandmark);
    if (!p) return -1;
    return searchAt(*m, glm::vec3(p->x, p->y, p->z - static_cast<float>(depth)), nA, nB, type);
}

int findVertByLandmarkMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                               const glm::vec3& offset, bool useLandmarkPositions, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    // With the flag off, i and j are plain vertex indices, not landmark numbers. With it on,
    // positions come from fmiCoords and bypass the vertex list.
    const auto qi = useLandmarkPositions ? storedLandmark(*m, i) : vertexAt(*m, i);
    const auto qj = useLandmarkPositions ? storedLandmark(*m, j) : vertexAt(*m, j);
    if (!qi || !qj) return -1;
    return searchAt(*m, (*qi + *qj) / 2.0f + offset, nA, nB, type);
}

int findVertByVertexMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                             const glm::vec3& offset, bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto vi = landmarkOrVertex(*m, i, isLandmark);
    const auto vj = landmarkOrVertex(*m, j, isLandmark);
    if (!vi || !vj) return -1;
    return searchAt(*m, (*vi + *vj) / 2.0f + offset, nA, nB, type);
}

int findVertBelowLandmark(int index, float height, int type, const glm::vec3& nA, const glm::vec3& nB,
                          bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto p = landmarkOrVertex(*m, index, isLandmark);
    if (!p) return -1;
    float h = height;
    // Exactly zero requests a derived drop, which needs landmarks 5 and 6 even when index is a
    // plain vertex. With their y at 10 and 0, h is 7.
    if (height == 0.0f) {
        const auto y5 = landmarkVertex(*m, 5);
        const auto y6 = landmarkVertex(*m, 6);
        if (!y5 || !y6) return -1;
        const float dy = y5->y - y6->y;
        h = static_cast<float>(0.7 * static_cast<double>(dy));
    }
    return searchAt(*m, glm::vec3(p->x, p->y - h, p->z), nA, nB, type);
}
