#pragma once
// Per-vertex normals weighted by the areas of the faces around each vertex (the
// library-style name of areaWeightedVertexNormals, viewer/core/geometry/vertexnormals.h).
//   V  positions, one per vertex (any units)
//   F  triangles, three 0-based indices into V each (all in range)
//   returns one unit normal per vertex: the normalised sum over the vertex's faces of the
//           face's unit normal (right-hand order of its corners) times its area; (0, 0, 0)
//           for a vertex no face with an area uses
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace iglite {

std::vector<glm::vec3> per_vertex_normals(const std::vector<glm::vec3>& V,
                                          const std::vector<std::array<int32_t, 3>>& F);

}  // namespace iglite
