/*
 * Computes a marker position in front of the face from the eye, mouth and nose landmarks. The
 * model overload gathers the positions and hands them to the overload that does the geometry.
 */
#include "facefrontpoint.h"

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"

std::optional<glm::vec3> calFaceFrontPoint(const std::vector<glm::vec3>& P) {
    if (P.size() < 68) return std::nullopt;
    auto mean = [&P](int first, int last) {
        glm::vec3 s(0.0f);
        for (int k = first; k <= last; ++k) s += P[static_cast<size_t>(k)];
        return s / static_cast<float>(last - first + 1);
    };
    const glm::vec3 R = mean(36, 41), L = mean(42, 47), M = mean(48, 67);
    glm::dvec3 n = glm::cross(glm::dvec3(R - L), glm::dvec3(R - M));
    const double len = glm::length(n);
    // Written as a negation so that a NaN length is rejected as well as zero.
    if (!(len > 0.0)) return std::nullopt;
    glm::dvec3 u = n / len;
    const glm::vec3 E = (R + L) * 0.5f;
    const glm::vec3 base = (E + M) * 0.5f;
    // The triangle's normal follows the model frame's handedness; the marker belongs on the
    // side where the nose is.
    if (glm::dot(glm::dvec3(P[30] - base), u) < 0.0) u = -u;
    // Example: R (-30,0,0), L (30,0,0), M (0,-60,0) and a nose at z 20 turn u to +z; d is 60 and
    // the result (0,-30,60).
    const double d = glm::length(E - M);
    return glm::vec3(glm::dvec3(base) + d * u);
}

std::optional<glm::vec3> calFaceFrontPoint(const MeshOperationCls& model) {
    if (model.fmi.size() < 68) return std::nullopt;
    std::vector<glm::vec3> P;
    P.reserve(model.fmi.size());
    for (int v : model.fmi) {
        // A negative landmark index is read by its magnitude.
        const size_t k = static_cast<size_t>(std::abs(v));
        if (k >= model.verts.size()) return std::nullopt;
        P.push_back(model.verts[k].vert);
    }
    return calFaceFrontPoint(P);
}
