#pragma once
// Per-vertex normals weighted by the areas of the faces around each vertex.
//   positions  one per vertex (any units)
//   faces      triangles, three 0-based indices into positions each (all in range)
//   returns    one unit normal per vertex: the normalised sum over the vertex's faces of the
//              face's unit normal (right-hand order of its corners) times its area;
//              (0, 0, 0) for a vertex no face with an area uses
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

std::vector<glm::vec3> areaWeightedVertexNormals(const std::vector<glm::vec3>& positions,
                                                 const std::vector<std::array<int32_t, 3>>& faces);
