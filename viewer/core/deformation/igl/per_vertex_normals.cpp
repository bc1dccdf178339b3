/*
 * Forwards to areaWeightedVertexNormals, so both names give the same normals from a single
 * implementation.
 */
#include "per_vertex_normals.h"

#include "core/geometry/vertexnormals.h"

namespace iglite {

std::vector<glm::vec3> per_vertex_normals(const std::vector<glm::vec3>& V,
                                          const std::vector<std::array<int32_t, 3>>& F) {
    return areaWeightedVertexNormals(V, F);
}

}  // namespace iglite
