#pragma once
// Volumes between a triangle and its moved copy, in double precision, written apart from the
// program's geometry helpers for tests to check them. Positions in mm, results in mm^3.
//   prism  the injection's measure: the unsigned volumes of the three tetrahedra
//          (p1, p2, p3, q1), (p2, p3, q1, q2), (p2, q1, q2, q3), added;
//   swept  the signed volume the triangle sweeps: (a, b, c, a2), (b, c, a2, b2),
//          (c, a2, b2, c2), each signed, positive towards the side the winding faces.
// For a triangle moved along its normal both are its area times the distance; with a
// sideways share in the motion `prism` counts more than `swept`.
#include <cmath>

#include <glm/glm.hpp>

namespace prismvolume {

inline double signedTet(const glm::dvec3& p, const glm::dvec3& q, const glm::dvec3& r, const glm::dvec3& s) {
    return glm::dot(q - p, glm::cross(r - p, s - p)) / 6.0;
}

inline double prism(const glm::dvec3& p1, const glm::dvec3& p2, const glm::dvec3& p3, const glm::dvec3& q1,
                    const glm::dvec3& q2, const glm::dvec3& q3) {
    return std::abs(signedTet(p1, p2, p3, q1)) + std::abs(signedTet(p2, p3, q1, q2)) +
           std::abs(signedTet(p2, q1, q2, q3));
}

inline double swept(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c, const glm::dvec3& a2,
                    const glm::dvec3& b2, const glm::dvec3& c2) {
    return signedTet(a, b, c, a2) + signedTet(b, c, a2, b2) + signedTet(c, a2, b2, c2);
}

}  // namespace prismvolume
