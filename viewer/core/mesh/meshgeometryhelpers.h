#pragma once
// Geometry helpers that read the mesh object: barycentric positions on its faces, the face
// under a point, projection of its points to the screen, plane rectangles around its
// bounding box, vertex rings and displacement contours of a region. The conventions are
// those of viewer/core/geometry/geometryhelpers.h (barycentric weights (w2, w1), plane records,
// window coordinates from the lower-left corner); invalid input gives a neutral value.
// None may run while another thread replaces the mesh's lists.
#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/geometryhelpers.h"
#include "core/geometry/meshpointlocator.h"
#include "core/registration/rigidtransformationcls.h"

class MeshOperationCls;

// Barycentric weights (w2, w1) of P on face f of the mesh (see the header comment).
// False for a face index outside the face list and for a degenerate face (weights then
// unchanged). Otherwise the weights are written, and the result is true when both lie in
// [0, 1] (bounds included; their sum is not tested).
bool barycentricInFace(int face, const glm::vec3& p, glm::vec2& weights,
                       const MeshOperationCls& mesh);

// The point of weights (w2, w1) on face f. For a face index outside the face list the
// result is the position of landmark 30 (from `fmiCoords`, or the origin when the mesh has
// none) and false.
bool pointFromBarycentric(int face, const glm::vec2& weights, glm::vec3& point,
                          const MeshOperationCls& mesh);

// The face of the mesh on which P lies, given the vertex nearest to P. Of the faces of
// that vertex (in `vertFaces` order) the first one whose weights pass and whose point lies
// within 0.5 of P; else the first face of the list. 0 when the vertex has no faces or is
// not a vertex of the mesh (for example -1 from an empty octree).
int locatePointOnMeshFromVertex(const glm::vec3& p, glm::vec2& weights, int nearestVertex,
                                const MeshOperationCls& mesh);

// The same with the nearest vertex found by a point octree built over the mesh's vertex
// positions (anything with findNeighbor(point, minDistance) -> index).
template <class Octree>
int locatePointOnMesh(const glm::vec3& p, glm::vec2& weights, const Octree& octree,
                      const MeshOperationCls& mesh) {
    return locatePointOnMeshFromVertex(p, weights, int(octree.findNeighbor(p, -1.0f)), mesh);
}

// The vertex nearest to the line where the two planes meet, among the vertices whose unit
// normal faces the axis of `facingType` (0: csys X, 1: csys Z, 2: -csys X, other: every
// vertex); ties keep the lower index. The placeholder vertex 0 is never chosen. -1 when
// the mesh has no vertex or none qualifies.
int findVertexNearPlanesCrossLine(const MeshOperationCls& mesh, const PlaneRecord& first,
                                  const PlaneRecord& second, int facingType);

// Window coordinates of a model-space point (or of vertex `vertex`) under the mesh's
// model matrix and the camera (glm::project with viewport (0, 0, width, height)).
glm::vec3 projectPoint2Screen(const glm::vec3& p, const MeshOperationCls& mesh,
                              const ScreenView& view);
glm::vec3 projectVertex2Screen(int vertex, const MeshOperationCls& mesh, const ScreenView& view);

// The rectangle, on the plane, that covers the bounding box (`corners`: eight corners as
// in MeshOperationCls::bboxCorners) extended by 30 on each side, as six points
// R0 R1 R2 R3 R0 R2 (triangles R0-R1-R2 and R3-R0-R2). The two free world axes are chosen by which axis of
// the mesh's body frame `model_csys` the normal is most aligned with.
void calPlaneRectAroundBoundingBox(const PlaneRecord& plane,
                                   const std::array<glm::vec3, 8>& corners,
                                   const MeshOperationCls& mesh, std::vector<glm::vec3>& out);
// The display rectangle of a plane around the landmarks (the same rectangle).
inline void calPlaneRectAroundLandmarks(const PlaneRecord& plane, const std::array<glm::vec3, 8>& corners,
                                        const MeshOperationCls& mesh, std::vector<glm::vec3>& out) {
    calPlaneRectAroundBoundingBox(plane, corners, mesh, out);
}

// Vertex rings of a region over the mesh's `vertNeighbors`, from the centre outwards:
// the remaining core (if any), the inner rings from the innermost, ring 0 (the seeds on
// the region's border), then k outer rings (appended even when empty).
void groupRegionVertices(const std::vector<int>& seeds, int k, const MeshOperationCls& mesh,
                         std::vector<std::vector<int>>& rings);

// For region deformations: perVertex gets one entry per mesh vertex (position, length of
// its displacement or 0); faces gets the indices of the faces that touch the displaced
// vertices, each once (MeshOperationCls::getRegionNeighbors). displacements: (vertex
// index as float, dx, dy, dz). Returns the largest displacement length (0 when none).
float buildRegionContour(std::vector<glm::vec4>& perVertex, std::vector<int>& faces,
                         const std::vector<glm::vec4>& displacements,
                         const MeshOperationCls& mesh);

// ---------------------------------------------------------------- the mesh for lower algorithms

// The mesh's lists for a registration (bodyType: MeshOperationCls::bodyType()). The mesh
// must outlive the returned record and not change while it is used.
RegistrationMesh registrationMesh(const MeshOperationCls& mesh);

// The mesh as a point locator reads it (its vertex positions, locatePointOnMeshFromVertex,
// its face count). The mesh must outlive the locator and not change while it is used.
MeshPointLocator::Surface meshLocatorSurface(const MeshOperationCls& mesh);
