#pragma once
// Vertex searches anchored at landmarks: each builds two planes through an anchor point with
// the caller's normals and returns the vertex nearest to the line where the planes cross,
// among the vertices facing the direction that `type` selects (findVertexNearPlanesCrossLine:
// 0 the face frame's X, 1 its Z, 2 -X, other: every vertex). Pure queries.
//
// A front-to-back search (type 1 and planes that cross along the face frame's Z, e.g. normals
// Y and X) returns a vertex on the skin: on a coarse scan the vertex nearest to such a line
// can lie inside a cavity (an eye socket, the mouth), far behind the skin the line enters
// first; a vertex more than 3 mm behind the surface is replaced by the skin vertex in front of
// it (frontSurfaceVertex, with a log line). Searches along other lines return the nearest
// vertex as it is.
//
//   mesh     the model searched; null: the current model (meshHooks().currentModel)
//   nA, nB   plane normals in model coordinates (any length); usually the face-frame axes
//   returns  a vertex index of the mesh, or -1: no mesh, no vertex, parallel normals, or a
//            landmark number outside 0..69 / an unset landmark / a vertex index outside the
//            vertex list
// Landmark k's vertex is fmi[k]; its stored position fmiCoords[k].
#include <glm/glm.hpp>

class MeshOperationCls;

// Plane A through the vertex of landmark lmA (normal nA), plane B through that of lmB (nB).
int findVertByLandmarkPair(int lmA, int lmB, int type, const glm::vec3& nA, const glm::vec3& nB,
                           const MeshOperationCls* mesh = nullptr);

// Anchor (P.x, P.y, P.z - depth), P the vertex of landmark `index` (isLandmark) or vertex
// `index`; depth moves the anchor along the model's z (the lateral direction).
int findVertByLandmarkDepth(int index, int depth, int type, const glm::vec3& nA, const glm::vec3& nB,
                            bool isLandmark, const MeshOperationCls* mesh = nullptr);

// findVertByLandmarkDepth from the vertex nearest to the line of findVertByLandmarkPair(lmA,
// lmB) as found, not moved to the skin: the anchor counts by its position across the line,
// which the nearest vertex gives best. The result is moved to the skin as above.
int findVertByLandmarkPairDepth(int lmA, int lmB, int depth, int type, const glm::vec3& nA, const glm::vec3& nB,
                                const MeshOperationCls* mesh = nullptr);

// Anchor (Q_i + Q_j) / 2 + offset; Q the stored landmark positions of landmarks i and j when
// useLandmarkPositions, else the positions of vertices i and j.
int findVertByLandmarkMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                               const glm::vec3& offset, bool useLandmarkPositions,
                               const MeshOperationCls* mesh = nullptr);

// Anchor (V_i + V_j) / 2 + offset; V the vertices of landmarks i and j when isLandmark, else
// vertices i and j.
int findVertByVertexMidpoint(int i, int j, int type, const glm::vec3& nA, const glm::vec3& nB,
                             const glm::vec3& offset, bool isLandmark, const MeshOperationCls* mesh = nullptr);

// Anchor (P.x, P.y - h, P.z), P as in findVertByLandmarkDepth; h = height, or for a height of
// exactly 0: 0.7 x (y of landmark 5's vertex - y of landmark 6's vertex), the product taken in
// double precision and rounded to float.
int findVertBelowLandmark(int index, float height, int type, const glm::vec3& nA, const glm::vec3& nB,
                          bool isLandmark, const MeshOperationCls* mesh = nullptr);
