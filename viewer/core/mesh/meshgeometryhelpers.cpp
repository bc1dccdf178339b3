/*
 * Reads a const mesh to answer geometric questions about its faces and vertices, and writes
 * results only into the caller's arguments or return value. One range-checked corner lookup feeds
 * both directions of the barycentric conversion, and the face search runs the two back to back:
 * point to weights, then weights back to a point whose distance decides the match. The region
 * helpers walk the mesh's neighbour sets or hand vertex lists back to it. The last function wraps
 * the vertex positions and the face search as callbacks that read the live mesh whenever they are
 * called.
 */
#include "meshgeometryhelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "meshoperationcls.h"

namespace {

// The three corner positions of face f; false when the face or a corner is out of range.
bool faceCornerPositions(const MeshOperationCls& mesh, int f, glm::vec3& v0, glm::vec3& v1,
                         glm::vec3& v2) {
    if (f < 0 || size_t(f) >= mesh.faces.size()) return false;
    const FaceItem& face = mesh.faces[size_t(f)];
    const size_t n = mesh.verts.size();
    // Corner indices may carry a minus sign, so the magnitude is taken before the range check and
    // the sign plays no part in the position.
    const size_t a = size_t(std::abs(face.a)), b = size_t(std::abs(face.b)),
                 c = size_t(std::abs(face.c));
    if (a >= n || b >= n || c >= n) return false;
    v0 = mesh.verts[a].vert;
    v1 = mesh.verts[b].vert;
    v2 = mesh.verts[c].vert;
    return true;
}

}  // namespace

bool barycentricInFace(int face, const glm::vec3& p, glm::vec2& weights,
                       const MeshOperationCls& mesh) {
    glm::vec3 v0, v1, v2;
    if (!faceCornerPositions(mesh, face, v0, v1, v2)) return false;
    // Solves w = s * e1 + r * e2 in the least-squares sense. For a point off the plane the weights
    // therefore describe its perpendicular foot, and the distance to the plane is lost here.
    const glm::vec3 e1 = v1 - v0, e2 = v2 - v0, w = p - v0;
    const float m = glm::dot(e1, e1), t = glm::dot(e2, e2), u = glm::dot(e1, e2);
    const float det = m * t - u * u;
    // The determinant equals the square of twice the triangle's area, so the limit scales with the
    // fourth power of size: right-angled legs of 1 give 1, while legs of 0.05 give 0.00000625 and
    // count as degenerate.
    if (std::fabs(det) <= 1e-5f) return false;
    const float l = glm::dot(w, e1), h = glm::dot(w, e2);
    const float s = (l * t - h * u) / det;  // weight of the second corner
    const float r = (h * m - l * u) / det;  // weight of the third corner
    weights = glm::vec2(r, s);
    return r >= 0.0f && r <= 1.0f && s >= 0.0f && s <= 1.0f;
}

bool pointFromBarycentric(int face, const glm::vec2& weights, glm::vec3& point,
                          const MeshOperationCls& mesh) {
    glm::vec3 v0, v1, v2;
    if (!faceCornerPositions(mesh, face, v0, v1, v2)) {
        point = mesh.fmiCoords.size() > 30 ? mesh.fmiCoords[30] : glm::vec3(0.0f);
        return false;
    }
    // The weight order is swapped against the corner order: (1, 0) gives the third corner, (0, 1)
    // the second and (0, 0) the first. It must stay matched with the order written by
    // barycentricInFace.
    point = v0 + weights.x * (v2 - v0) + weights.y * (v1 - v0);
    return true;
}

int locatePointOnMeshFromVertex(const glm::vec3& p, glm::vec2& weights, int nearestVertex,
                                const MeshOperationCls& mesh) {
    if (nearestVertex < 0 || size_t(nearestVertex) >= mesh.vertFaces.size()) return 0;
    const std::vector<int> around = mesh.vertFaces[size_t(nearestVertex)];
    if (around.empty()) return 0;
    for (int f : around) {
        if (!barycentricInFace(f, p, weights, mesh)) continue;
        glm::vec3 q;
        pointFromBarycentric(f, weights, q, mesh);
        // The weights ignore height above the face, so a point far off the plane can still pass
        // them. Since q is the foot of p on the plane, this length is that height.
        if (glm::length(q - p) < 0.5f) return f;
    }
    return around.front();
}

int findVertexNearPlanesCrossLine(const MeshOperationCls& mesh, const PlaneRecord& first,
                                  const PlaneRecord& second, int facingType) {
    // A facingType other than 0, 1 or 2 leaves the axis zero; every dot product is then 0 and the
    // normal test below rejects nothing.
    glm::vec3 axis(0.0f);
    if (facingType == 0)
        axis = mesh.getCsysX();
    else if (facingType == 1)
        axis = mesh.getCsysZ();
    else if (facingType == 2)
        axis = -mesh.getCsysX();
    if (mesh.verts.empty()) return -1;
    // Also acts as a cutoff: a vertex at this distance or beyond is never chosen, and the result
    // can stay -1.
    float best = 100000.0f;
    int result = -1;
    // Vertex 0 is the placeholder, never a key point.
    for (size_t i = 1; i < mesh.verts.size(); ++i) {
        const VertItem& v = mesh.verts[i];
        if (glm::dot(v.norm, axis) < 0.0f) continue;
        const float d = distPoint2PlanesCrossLine(first, second, v.vert);
        if (d < best) {
            best = d;
            result = int(i);
        }
    }
    return result;
}

glm::vec3 projectPoint2Screen(const glm::vec3& p, const MeshOperationCls& mesh,
                              const ScreenView& view) {
    // The camera matrix goes in as glm::project's projection argument, so any view transform must
    // already be multiplied into it.
    return glm::project(p, mesh.modelMatrix, view.cameraMatrix,
                        glm::vec4(0.0f, 0.0f, view.width, view.height));
}

glm::vec3 projectVertex2Screen(int vertex, const MeshOperationCls& mesh, const ScreenView& view) {
    if (vertex < 0 || size_t(vertex) >= mesh.verts.size()) return glm::vec3(0.0f);
    return projectPoint2Screen(mesh.verts[size_t(vertex)].vert, mesh, view);
}

void calPlaneRectAroundBoundingBox(const PlaneRecord& plane,
                                   const std::array<glm::vec3, 8>& corners,
                                   const MeshOperationCls& mesh, std::vector<glm::vec3>& out) {
    const glm::vec3& o = plane.origin;
    const glm::vec3& n = plane.normal;
    const float sx = std::fabs(glm::dot(n, mesh.getCsysX()));
    const float sy = std::fabs(glm::dot(n, mesh.getCsysY()));
    const float sz = std::fabs(glm::dot(n, mesh.getCsysZ()));
    const float m = std::max({sx, sy, sz});

    // The extremes are taken over the eight corners, so their order does not matter here.
    glm::vec3 lo = corners[0], hi = corners[0];
    for (const glm::vec3& c : corners) {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    lo -= glm::vec3(30.0f);
    hi += glm::vec3(30.0f);

    // Solves n . (R - O) = 0 for coordinate `axis` of R; a zero normal component leaves
    // the origin's coordinate (the plane has no extent along that axis to solve for).
    auto solve = [&](glm::vec3 r, int axis) {
        // The other two axes in cyclic order. For axis 2 with n = (0, 0.6, 0.8), o = (0, 0, 10)
        // and r = (5, 4, 0), z becomes 10 + (0.6 * (0 - 4)) / 0.8 = 7. The value passed in for the
        // solved coordinate is ignored.
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        r[axis] = n[axis] != 0.0f ? o[axis] + (n[i] * (o[i] - r[i]) + n[j] * (o[j] - r[j])) / n[axis]
                                  : o[axis];
        return r;
    };
    glm::vec3 r[4];
    // The tolerance settles near ties in a fixed order, X before Y before Z.
    if (std::fabs(m - sx) < 1e-5f) {  // free x, y; solve z
        // In each branch the four points go round the perimeter, which makes R0-R2 a diagonal; the
        // triangle list at the end relies on this.
        r[0] = solve({lo.x, lo.y, 0.0f}, 2);
        r[1] = solve({lo.x, hi.y, 0.0f}, 2);
        r[2] = solve({hi.x, hi.y, 0.0f}, 2);
        r[3] = solve({hi.x, lo.y, 0.0f}, 2);
    } else if (std::fabs(m - sy) < 1e-5f) {  // free x, z; solve y
        r[0] = solve({lo.x, 0.0f, lo.z}, 1);
        r[1] = solve({lo.x, 0.0f, hi.z}, 1);
        r[2] = solve({hi.x, 0.0f, hi.z}, 1);
        r[3] = solve({hi.x, 0.0f, lo.z}, 1);
    } else {  // free y, z; solve x
        r[0] = solve({0.0f, lo.y, lo.z}, 0);
        r[1] = solve({0.0f, lo.y, hi.z}, 0);
        r[2] = solve({0.0f, hi.y, hi.z}, 0);
        r[3] = solve({0.0f, hi.y, lo.z}, 0);
    }
    // Both triangles share the diagonal R0-R2 and have the same winding.
    out = {r[0], r[1], r[2], r[3], r[0], r[2]};
}

void groupRegionVertices(const std::vector<int>& seeds, int k, const MeshOperationCls& mesh,
                         std::vector<std::vector<int>>& rings) {
    const auto& nb = mesh.vertNeighbors;
    auto neighbours = [&](int v) -> const NeighborSet* {
        return v >= 0 && size_t(v) < nb.size() ? &nb[size_t(v)] : nullptr;
    };
    // Two sets drive the walk: visited keeps the outward rings from taking a vertex twice, and
    // inner holds the seeds not yet given to a ring.
    std::unordered_set<int> visited(seeds.begin(), seeds.end());
    std::unordered_set<int> inner(seeds.begin(), seeds.end());

    std::vector<int> ring0;
    for (int s : seeds) {
        const auto* around = neighbours(s);
        if (!around) continue;
        for (int u : *around)
            if (!visited.count(u)) {
                // The erase succeeds once per vertex, so a seed listed twice enters ring 0 only
                // once.
                if (inner.erase(s)) ring0.push_back(s);
                break;
            }
    }
    // Stored as a copy because the inward pass below still starts from ring0. The list is not
    // cleared first, so the caller should pass it empty.
    rings.push_back(ring0);

    for (int step = 0; step < k; ++step) {
        std::vector<int> next;
        for (int v : rings.back()) {
            const auto* around = neighbours(v);
            if (!around) continue;
            for (int u : *around)
                if (visited.insert(u).second) next.push_back(u);
        }
        // Empty rings are kept, so for k >= 0 ring 0 sits k places before the last entry of the
        // final list.
        rings.push_back(std::move(next));
    }

    // Inward rings: each one is pushed in front, so the list reads from the centre out.
    std::vector<std::vector<int>> inward;
    const std::vector<int>* front = &ring0;
    for (int step = 0; step < k; ++step) {
        std::vector<int> next;
        for (int v : *front) {
            const auto* around = neighbours(v);
            if (!around) continue;
            for (int u : *around)
                if (inner.erase(u)) next.push_back(u);
        }
        if (next.empty()) break;
        inward.push_back(std::move(next));
        // Adding to inward may move its elements, so the pointer is taken afresh after each push.
        front = &inward.back();
    }
    std::vector<std::vector<int>> result;
    // What is left lies deeper than k steps or is not reachable from ring 0. For a chain 1 to 9
    // with seeds 3 to 7 and k = 1, the result is {5}, {4, 6}, {3, 7}, {2, 8}.
    if (!inner.empty()) result.emplace_back(inner.begin(), inner.end());
    for (auto it = inward.rbegin(); it != inward.rend(); ++it) result.push_back(std::move(*it));
    for (auto& r : rings) result.push_back(std::move(r));
    rings = std::move(result);
}

float buildRegionContour(std::vector<glm::vec4>& perVertex, std::vector<int>& faces,
                         const std::vector<glm::vec4>& displacements,
                         const MeshOperationCls& mesh) {
    perVertex.clear();
    faces.clear();
    perVertex.reserve(mesh.verts.size());
    // The placeholder vertex 0 gets an entry too, which keeps the positions in this list equal to
    // mesh vertex indices.
    for (const VertItem& v : mesh.verts) perVertex.emplace_back(v.vert, 0.0f);

    float largest = 0.0f;
    std::vector<int> moved;
    moved.reserve(displacements.size());
    for (const glm::vec4& d : displacements) {
        // A float holds whole numbers exactly only up to 16777216, which bounds the vertex indices
        // that can be passed this way.
        const int v = int(d.x);
        const glm::vec3 delta(d.y, d.z, d.w);
        const float len = (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f)
                              ? 0.0f
                              : glm::length(delta);
        if (v >= 0 && size_t(v) < perVertex.size()) {
            // An entry (12, 0, 3, 4) stores 5 for vertex 12. If a vertex is listed again, the
            // later length replaces the earlier one.
            perVertex[size_t(v)].w = len;
            moved.push_back(v);
        }
        // Outside the range check, so an entry with an invalid vertex index still counts towards
        // the returned maximum.
        largest = std::max(largest, len);
    }
    mesh.getRegionNeighbors(moved, faces);
    return largest;
}

RegistrationMesh registrationMesh(const MeshOperationCls& mesh) {
    return RegistrationMesh{mesh.verts, mesh.faces, mesh.fmi, mesh.bboxFmiStart, MeshOperationCls::bodyType()};
}

MeshPointLocator::Surface meshLocatorSurface(const MeshOperationCls& mesh) {
    MeshPointLocator::Surface surface;
    surface.positions = [&mesh] {
        // Builds a new list on each call, with vertex 0 included, so an index found in it can be
        // used directly as the nearestVertex of the callback below.
        std::vector<glm::vec3> positions(mesh.verts.size());
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = mesh.verts[i].vert;
        return positions;
    };
    surface.faceFromVertex = [&mesh](const glm::vec3& p, glm::vec2& weights, int nearestVertex) {
        return locatePointOnMeshFromVertex(p, weights, nearestVertex, mesh);
    };
    surface.faceCount = [&mesh] { return mesh.faces.size(); };
    return surface;
}
