/*
 * Finds whether skin lies in front of a given vertex and, if so, gives a vertex on that skin. A
 * line through the vertex along the depth direction is tested against the triangles, and the
 * farthest crossing beyond the slack picks one of them. The corner of that triangle nearest to the
 * crossing is the answer. The mesh is only read, with one pass over its faces per call.
 */
#include "frontsurfacevertex.h"

#include <cmath>
#include <cstdlib>

#include "core/mesh/meshoperationcls.h"

namespace {

// Where the line p + t d crosses the triangle (a, b, c): its parameter t, or false.
bool crossing(const glm::vec3& p, const glm::vec3& d, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
              float& t) {
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 h = glm::cross(d, e2);
    const float det = glm::dot(e1, h);
    // Near zero the line runs parallel to the triangle or the triangle has no area, and there is
    // no usable t.
    if (std::fabs(det) < 1e-12f) return false;
    const float inv = 1.0f / det;
    const glm::vec3 s = p - a;
    const float u = glm::dot(s, h) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    t = glm::dot(e2, q) * inv;
    return true;
}

}  // namespace

int frontSurfaceVertex(const MeshOperationCls& mesh, int vertex, const glm::vec3& depth, float slack) {
    const size_t n = mesh.verts.size();
    if (vertex <= 0 || static_cast<size_t>(vertex) >= n || glm::length(depth) <= 0.0f) return vertex;
    // Unit length makes t a distance in model units, so it can be compared with slack.
    const glm::vec3 d = glm::normalize(depth);
    const glm::vec3 p = mesh.verts[static_cast<size_t>(vertex)].vert;
    // Starting at slack drops the triangles around the vertex itself, which cross at t near 0.
    // With slack 3, crossings at 1, 8 and 5 leave 8.
    float front = slack;
    size_t frontFace = 0;
    for (size_t f = 1; f < mesh.faces.size(); ++f) {
        const FaceItem& face = mesh.faces[f];
        if (face.index < 0) continue;  // removed by a clip tool
        const size_t ia = static_cast<size_t>(std::abs(face.a)), ib = static_cast<size_t>(std::abs(face.b)),
                     ic = static_cast<size_t>(std::abs(face.c));
        if (ia >= n || ib >= n || ic >= n) continue;
        float t = 0.0f;
        if (crossing(p, d, mesh.verts[ia].vert, mesh.verts[ib].vert, mesh.verts[ic].vert, t) && t > front) {
            front = t;
            frontFace = f;
        }
    }
    if (frontFace == 0) return vertex;
    const glm::vec3 hit = p + front * d;
    const FaceItem& face = mesh.faces[frontFace];
    int best = vertex;
    float bestDistance = INFINITY;
    for (int k = 0; k < 3; ++k) {
        const int corner = std::abs(face[k]);
        const float dist = glm::distance(mesh.verts[static_cast<size_t>(corner)].vert, hit);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = corner;
        }
    }
    return best;
}
