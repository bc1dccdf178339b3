#pragma once
// Section of a triangle mesh by a plane, on the CPU.
//
//   positions    vertex positions: x, y, z of vertex i at positions[i * stride + 0..2]
//                (stride in floats; 16 for the mesh object's 64-byte vertex records)
//   corners      face corners: a, b, c of face f at corners[f * faceStride + 0..2]
//                (stride in ints; 4 for the mesh object's face records, whose fourth int
//                is the face's own index, negative for a removed face)
//   origin, normal  the plane (normal of any non-zero length)
//   returns      segment end pairs (points 2k, 2k+1), one segment per face that the plane
//                crosses, in face order; model coordinates.
// Corner indices are taken by absolute value; faces with a corner outside the vertex
// list, removed faces (fourth int negative, when faceStride >= 4) and face 0 when
// skipFirstFace are skipped. A face lying in the plane gives no segment; a face touching
// the plane at one corner gives none either.
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<glm::vec3> sliceMeshByPlane(const float* positions, size_t vertexCount, size_t stride,
                                        const int32_t* corners, size_t faceCount, size_t faceStride,
                                        const glm::vec3& origin, const glm::vec3& normal,
                                        bool skipFirstFace = true);
