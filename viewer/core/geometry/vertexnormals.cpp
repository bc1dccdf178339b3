#include "vertexnormals.h"

std::vector<glm::vec3> areaWeightedVertexNormals(const std::vector<glm::vec3>& positions,
                                                 const std::vector<std::array<int32_t, 3>>& faces) {
    // The cross product of two edges is the unit normal times twice the area; sums are
    // kept in double so that large meshes of small faces do not lose their small terms.
    std::vector<glm::dvec3> sums(positions.size(), glm::dvec3(0.0));
    for (const auto& f : faces) {
        const glm::dvec3 a(positions[static_cast<std::size_t>(f[0])]);
        const glm::dvec3 b(positions[static_cast<std::size_t>(f[1])]);
        const glm::dvec3 c(positions[static_cast<std::size_t>(f[2])]);
        const glm::dvec3 n = glm::cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) sums[static_cast<std::size_t>(f[k])] += n;
    }
    std::vector<glm::vec3> normals(positions.size(), glm::vec3(0.0f));
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const double length = glm::length(sums[i]);
        if (length > 0.0) normals[i] = glm::vec3(sums[i] / length);
    }
    return normals;
}
