// The skin in front of a point of a mesh, seen along a face's depth axis: a brute-force cast
// of the line through the point over every triangle, for checking searched vertices against
// the surface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/glm.hpp>

#include "core/mesh/meshoperationcls.h"

namespace skinfront {

// Millimetres of surface in front of a vertex that still count as the skin it lies on.
constexpr double kSlack = 3.0;

// The front-most crossing of the line p + t d (d the unit depth axis) with the mesh's
// triangles: the largest t (0 when no triangle lies in front of p) and the longest edge of
// the triangle crossed there. Plane crossing, then an inside test by the three edge sides.
struct Front {
    double t = 0.0;
    glm::dvec3 hit{0.0};
    double edge = 0.0;
};
inline Front frontCrossing(const MeshOperationCls& m, const glm::dvec3& p, const glm::dvec3& d) {
    using glm::dvec3;
    Front best;
    best.hit = p;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& face = m.faces[f];
        if (face.index < 0) continue;
        const dvec3 a(m.verts[size_t(std::abs(face.a))].vert), b(m.verts[size_t(std::abs(face.b))].vert),
                c(m.verts[size_t(std::abs(face.c))].vert);
        const dvec3 n = glm::cross(b - a, c - a);
        const double along = glm::dot(n, d);
        if (std::fabs(along) < 1e-12 * glm::length(n)) continue;  // the line runs in the plane
        const double t = glm::dot(n, a - p) / along;
        if (t <= best.t) continue;
        const dvec3 q = p + t * d;
        const double s0 = glm::dot(glm::cross(b - a, q - a), n), s1 = glm::dot(glm::cross(c - b, q - b), n),
                     s2 = glm::dot(glm::cross(a - c, q - c), n);
        if (s0 < 0.0 || s1 < 0.0 || s2 < 0.0) continue;
        best.t = t;
        best.hit = q;
        best.edge = std::max({glm::length(b - a), glm::length(c - b), glm::length(a - c)});
    }
    return best;
}

}  // namespace skinfront
