/*
 * Finds mesh vertices from constructions on landmarks: an anchor is worked out, two planes are
 * laid through it, and the vertex nearest to their crossing line is taken. The public functions
 * differ mainly in how they place the anchor, and most pass it to searchAt, which also moves the
 * result to the skin where that applies. Lookups give an empty optional for a missing landmark or
 * vertex, which the searches turn into -1. Each search settles its mesh first and uses that one
 * model to the end.
 */
#include "landmarkvertexsearch.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include <easylogging++.h>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "frontsurfacevertex.h"

namespace {

// A mesh passed in wins over the current model. With no hook installed the result is null, which
// the searches answer with -1.
const MeshOperationCls* meshOrCurrent(const MeshOperationCls* mesh) {
    if (mesh) return mesh;
    return meshHooks().currentModel ? meshHooks().currentModel() : nullptr;
}

// Index 0 is accepted here, while landmarkVertex takes it as an unset slot.
std::optional<glm::vec3> vertexAt(const MeshOperationCls& m, int v) {
    if (v < 0 || static_cast<size_t>(v) >= m.verts.size()) return std::nullopt;
    return m.verts[static_cast<size_t>(v)].vert;
}

std::optional<glm::vec3> landmarkVertex(const MeshOperationCls& m, int k) {
    if (k < 0 || k >= kFmiCount || static_cast<size_t>(k) >= m.fmi.size()) return std::nullopt;
    const int v = m.fmi[static_cast<size_t>(k)];
    if (v <= 0) return std::nullopt;  // slot not set
    return vertexAt(m, v);
}

std::optional<glm::vec3> landmarkOrVertex(const MeshOperationCls& m, int index, bool isLandmark) {
    return isLandmark ? landmarkVertex(m, index) : vertexAt(m, index);
}

// Checks the index range only and returns the position whatever fmi holds for k. A caller that
// needs the landmark to be set has to test that itself, as eyelidPoint does.
std::optional<glm::vec3> storedLandmark(const MeshOperationCls& m, int k) {
    if (k < 0 || k >= kFmiCount || static_cast<size_t>(k) >= m.fmiCoords.size()) return std::nullopt;
    return m.fmiCoords[static_cast<size_t>(k)];
}

// Type 1 keeps the vertices facing the face frame's Z, the depth axis.
constexpr int kFacingDepth = 1;

// A front-to-back search (planes crossing along the face's depth axis, vertices facing the
// front) can end at a vertex inside a cavity of a coarse scan, an eye socket or the mouth,
// far behind the skin its line enters first. Such a vertex is replaced by the skin vertex in
// front of it; any other search result is returned as it is.
int onTheSkin(const MeshOperationCls& m, int found, const glm::vec3& nA, const glm::vec3& nB, int type,
              const std::string& where) {
    // A failed search (-1) and the placeholder vertex 0 pass through unchanged, so callers need no
    // check of their own before this step.
    if (found <= 0 || type != kFacingDepth) return found;
    const glm::vec3 depth = m.getCsysZ(), line = glm::cross(nA, nB);
    const float lengths = glm::length(depth) * glm::length(line);
    // The planes cross along nA x nB. A cosine of 0.99 lets that line lean about 8 degrees from
    // the depth axis, and fabs accepts it pointing either way, as normals Y and X give -Z in a
    // right-handed frame. Comparing against the product of the lengths saves normalising, and a
    // zero product (parallel normals) is sorted out first.
    if (lengths <= 0.0f || std::fabs(glm::dot(depth, line)) < 0.99f * lengths) return found;
    const int front = frontSurfaceVertex(m, found, depth);
    if (front != found)
        LOG(INFO) << "landmark search " << where << ": vertex " << found << " lies behind the skin; vertex " << front
                  << " in front of it is used";
    return front;
}

int searchAt(const MeshOperationCls& m, const glm::vec3& a, const glm::vec3& nA, const glm::vec3& nB, int type,
             const std::string& where) {
    // Both planes go through the same point, so their crossing line passes through the anchor
    // itself.
    return onTheSkin(m, findVertexNearPlanesCrossLine(m, PlaneRecord{a, nA}, PlaneRecord{a, nB}, type), nA, nB, type,
                     where);
}

// The vertex nearest to the line of the planes through landmarks lmA (normal nA) and lmB
// (normal nB), as found.
int nearestAtLandmarkPair(const MeshOperationCls& m, int lmA, int lmB, int type, const glm::vec3& nA,
                          const glm::vec3& nB) {
    const auto a = landmarkVertex(m, lmA);
    const auto b = landmarkVertex(m, lmB);
    if (!a || !b) return -1;
    // The planes go through different landmarks, so each fixes one coordinate of the line: with nA
    // = Y and nB = X the height comes from lmA and the sideways position from lmB.
    return findVertexNearPlanesCrossLine(m, PlaneRecord{*a, nA}, PlaneRecord{*b, nB}, type);
}

}  // namespace

int findVertByLandmarkPair(int lmA, int lmB, int type, const glm::vec3& nA, const glm::vec3& nB,
                           const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    return onTheSkin(*m, nearestAtLandmarkPair(*m, lmA, lmB, type, nA, nB), nA, nB, type,
                     "at landmarks " + std::to_string(lmA) + " and " + std::to_string(lmB));
}

int findVertByLandmarkPairDepth(int lmA, int lmB, int depth, int type, const glm::vec3& nA, const glm::vec3& nB,
                                const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const int anchor = nearestAtLandmarkPair(*m, lmA, lmB, type, nA, nB);
    if (anchor < 0) return -1;
    // The anchor is a vertex index, not a landmark number, hence isLandmark false. Passing m on
    // keeps both steps on the same model.
    return findVertByLandmarkDepth(anchor, depth, type, nA, nB, false, m);
}

int findVertByLandmarkDepth(int index, int depth, int type, const glm::vec3& nA, const glm::vec3& nB,
                            bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto p = landmarkOrVertex(*m, index, isLandmark);
    if (!p) return -1;
    // The shift follows the model's own z, not the face frame: depth 5 from a point at z 40 puts
    // the anchor at z 35, and a negative depth moves it the other way.
    return searchAt(*m, glm::vec3(p->x, p->y, p->z - static_cast<float>(depth)), nA, nB, type,
                    "at depth " + std::to_string(depth) + " from " + (isLandmark ? "landmark " : "vertex ") +
                            std::to_string(index));
}

int findVertByLandmarkMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                               const glm::vec3& offset, bool useLandmarkPositions, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto qi = useLandmarkPositions ? storedLandmark(*m, i) : vertexAt(*m, i);
    const auto qj = useLandmarkPositions ? storedLandmark(*m, j) : vertexAt(*m, j);
    if (!qi || !qj) return -1;
    // The offset is added after averaging and so counts in full: heights 20 and 24 with an offset
    // of 10 give an anchor at 32.
    return searchAt(*m, (*qi + *qj) / 2.0f + offset, nA, nB, type,
                    std::string("at the midpoint of ") + (useLandmarkPositions ? "landmarks " : "vertices ") +
                            std::to_string(i) + " and " + std::to_string(j));
}

int findVertByVertexMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                             const glm::vec3& offset, bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    // With isLandmark the positions are those of the landmarks' vertices, looked up through fmi,
    // where findVertByLandmarkMidpoint reads the stored coordinates. An unset landmark therefore
    // ends the search here.
    const auto vi = landmarkOrVertex(*m, i, isLandmark);
    const auto vj = landmarkOrVertex(*m, j, isLandmark);
    if (!vi || !vj) return -1;
    return searchAt(*m, (*vi + *vj) / 2.0f + offset, nA, nB, type,
                    std::string("at the midpoint of ") + (isLandmark ? "landmarks " : "vertices ") +
                            std::to_string(i) + " and " + std::to_string(j));
}

int findVertBelowLandmark(int index, float height, int type, const glm::vec3& nA, const glm::vec3& nB,
                          bool isLandmark, const MeshOperationCls* mesh) {
    const MeshOperationCls* m = meshOrCurrent(mesh);
    if (!m) return -1;
    const auto p = landmarkOrVertex(*m, index, isLandmark);
    if (!p) return -1;
    float h = height;
    // Exactly 0 asks for a height taken from the face, so it cannot mean "no drop". Landmark 5 at
    // y 30 and landmark 6 at y 20 give h = 7; if 5 lies lower than 6, h is negative and the anchor
    // moves up.
    if (height == 0.0f) {
        const auto y5 = landmarkVertex(*m, 5);
        const auto y6 = landmarkVertex(*m, 6);
        if (!y5 || !y6) return -1;
        const float dy = y5->y - y6->y;
        h = static_cast<float>(0.7 * static_cast<double>(dy));
    }
    std::ostringstream where;
    where << h << " below " << (isLandmark ? "landmark " : "vertex ") << index;
    return searchAt(*m, glm::vec3(p->x, p->y - h, p->z), nA, nB, type, where.str());
}
