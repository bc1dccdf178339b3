#pragma once
// Sections of a model by a plane, cut on the GPU by the clip renderer's cross-section mode
// (11) in one transform-feedback pass and read back from its capture streams.
//
//   clip     the clip renderer that cuts (its streams are sized for the model as needed)
//   model    the model to cut; must have its GPU buffers (meshRender::genModelBuffers)
//   normal   plane normal (any non-zero length), model coordinates
//   point    a point of the plane, model coordinates
//   points   replaced by the cut: two points per crossed triangle, consecutive (points 2k
//            and 2k+1 are the ends of segment k), in the model's own coordinates
//            (interpolated between the untransformed vertex positions), in the order the
//            GPU emitted them; nothing sorted or joined
//   triangles (sliceContourOnGpu2) replaced by one record per crossed triangle: its three
//            vertex indices and its face index, in the order of the segments
//   returns  false (logged, outputs empty) when the pass could not run or the capture
//            overflowed
//
// The plane test of sliceContourOnGpu and sliceContourOnGpu2 applies the model's
// registration matrix (rtModel) to the vertices; sliceContourOnGpu3 tests the vertices as
// they are (identity), leaving rtModel unchanged. The clip mode stays 11 afterwards: the
// caller restores the clip state (clearClip and a clip pass) when it needs the uncut model
// in the streams again.
//
// Render thread, GL context current.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

class clipRender;
class MeshOperationCls;

bool sliceContourOnGpu(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                       std::vector<glm::vec3>& points);
bool sliceContourOnGpu2(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::ivec4>& triangles, std::vector<glm::vec3>& points);
bool sliceContourOnGpu3(clipRender& clip, MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::vec3>& points);

// The faces a section by the plane through `point` with unit `normal` can cut: those with
// a vertex on or near each side after `registration` (indices into the face list,
// ascending). A superset of the faces the GPU test cuts: faces far from the plane only.
// positions: x, y, z of vertex v at positions[v * vertexStride]; faces: the three vertex
// indices (absolute value) and the face index (negative: removed, left out) of face i at
// faces[i * faceStride]. A face with a vertex index out of range is left out.
std::vector<uint32_t> facesNearPlane(const float* positions, std::size_t vertexCount, std::size_t vertexStride,
                                     const int32_t* faces, std::size_t faceCount, std::size_t faceStride,
                                     const glm::mat4& registration, const glm::vec3& normal, const glm::vec3& point);

// The same through the program's clip renderer (false, logged, without one).
bool sliceContourOnGpu(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                       std::vector<glm::vec3>& points);
bool sliceContourOnGpu2(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::ivec4>& triangles, std::vector<glm::vec3>& points);
bool sliceContourOnGpu3(MeshOperationCls* model, const glm::vec3& normal, const glm::vec3& point,
                        std::vector<glm::vec3>& points);
