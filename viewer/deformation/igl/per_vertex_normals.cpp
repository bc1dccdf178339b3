#include "deformation/igl/per_vertex_normals.h"

namespace iglite {

std::vector<glm::vec3> per_vertex_normals(const std::vector<glm::vec3>& V,
                                          const std::vector<std::array<int32_t, 3>>& F) {
    // The cross product of two edges is the unit normal times twice the area; sums are
    // kept in double so that large meshes of small faces do not lose their small terms.
    std::vector<glm::dvec3> sums(V.size(), glm::dvec3(0.0));
    for (const auto& f : F) {
        const glm::dvec3 a(V[static_cast<std::size_t>(f[0])]);
        const glm::dvec3 b(V[static_cast<std::size_t>(f[1])]);
        const glm::dvec3 c(V[static_cast<std::size_t>(f[2])]);
        const glm::dvec3 n = glm::cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) sums[static_cast<std::size_t>(f[k])] += n;
    }
    std::vector<glm::vec3> normals(V.size(), glm::vec3(0.0f));
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const double length = glm::length(sums[i]);
        if (length > 0.0) normals[i] = glm::vec3(sums[i] / length);
    }
    return normals;
}

}  // namespace iglite
