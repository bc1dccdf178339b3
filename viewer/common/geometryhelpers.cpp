/*
 * Computes distances, projections, volumes and region groupings for the measuring and mesh tools.
 * The first half works on plain points; the second reads a mesh's vertices, faces, neighbours and
 * axes without changing it. No state is kept between calls: results are returned or written
 * through reference parameters. Locating a point on the mesh tries the faces around a vertex with
 * barycentricInFace and checks the result through pointFromBarycentric, so those two must agree on
 * the order of the weights. Many degenerate inputs get a fallback value, which callers have to
 * recognise.
 */
#include "viewer/common/geometryhelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "meshes/meshoperationcls.h"

namespace {

// Distance from P to the segment A-B (the nearest end when the foot falls outside).
float distPoint2Segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::dvec3 d = glm::dvec3(b) - glm::dvec3(a);
    const double len2 = glm::dot(d, d);
    if (len2 <= 0.0) return float(glm::length(glm::dvec3(p) - glm::dvec3(a)));
    // Clamping t keeps the foot on the segment. For A=(0,0,0), B=(10,0,0), P=(13,4,0), t is 1.3,
    // becomes 1, and the distance is 5 to B.
    const double t = std::clamp(glm::dot(glm::dvec3(p) - glm::dvec3(a), d) / len2, 0.0, 1.0);
    return float(glm::length(glm::dvec3(p) - (glm::dvec3(a) + t * d)));
}

bool pointsMatch(const glm::vec3& a, const glm::vec3& b) {
    // The tolerance applies to the sum of the three differences: 0.00004 on every axis adds up to
    // 0.00012 and does not match.
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-4f;
}

}  // namespace

float tetrahedronVolume(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                        const glm::vec3& d) {
    // The triple product is six times the signed volume; fabs makes the order of the corners
    // irrelevant.
    return std::fabs(glm::dot(b - a, glm::cross(c - a, d - a))) / 6.0f;
}

// Splits the prism into three tetrahedra, with q1, q2, q3 lying opposite p1, p2, p3 in that order.
// A right prism of height 1 over a triangle with legs of 1 gives 3 * 1/6 = 0.5. Each part is taken
// as an absolute value, so parts add up and never cancel.
double prismVolume(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                   const glm::vec3& q1, const glm::vec3& q2, const glm::vec3& q3) {
    const float v = tetrahedronVolume(p1, p2, p3, q1) + tetrahedronVolume(p2, p3, q1, q2) +
                    tetrahedronVolume(p2, q1, q2, q3);
    return double(v);
}

glm::vec3 unitOrZero(const glm::vec3& v) {
    const float n = glm::length(v);
    // A zero, infinite or NaN length fails this test and gives the zero vector instead of a
    // division that spreads NaN.
    return n > 0.0f && std::isfinite(n) ? v / n : glm::vec3(0.0f);
}

float distPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = b - a;
    const float dd = glm::dot(d, d);
    if (dd <= 0.0f) return glm::length(p - a);
    // t is not clamped, so the line is endless: with A=(0,0,0), B=(10,0,0), P=(13,4,0) the foot is
    // (13,0,0) and the distance 4.
    const float t = glm::dot(p - b, d) / dd;
    return glm::length(p - (b + t * d));
}

float distPoint2PlanesCrossLine(const PlaneRecord& first, const PlaneRecord& second,
                                const glm::vec3& p) {
    const glm::vec3& n1 = first.normal;
    const glm::vec3& n2 = second.normal;
    const float crossLen = glm::length(glm::cross(n1, n2));
    // Parallel planes have no common line and report the largest float, which loses every
    // nearest-distance search. The negated test also catches NaN.
    if (!(crossLen > 0.0f)) return std::numeric_limits<float>::max();
    const float s1 = glm::dot(n1, p) - glm::dot(n1, first.origin);
    const float s2 = glm::dot(n2, p) - glm::dot(n2, second.origin);
    // The normals need not be unit length, since their lengths cancel between numerator and
    // crossLen. For perpendicular unit normals with the point 3 and 4 away from the planes, the
    // result is 5.
    return glm::length(s1 * n2 - s2 * n1) / crossLen;
}

float distPoint2Triangle(const glm::vec3& p, const std::vector<glm::vec3>& triangle) {
    // Anything but three corners returns 0, the same value as a point lying on the triangle.
    if (triangle.size() != 3) return 0.0f;
    const glm::dvec3 v0(triangle[0]), v1(triangle[1]), v2(triangle[2]), dp(p);
    const glm::dvec3 n = glm::cross(v1 - v0, v2 - v0);
    const double nn = glm::dot(n, n);
    // A triangle without area has no usable normal and goes straight to the edge distances.
    if (nn > 0.0) {
        // Foot on the plane; inside when the three sub-triangles all turn the same way
        // as the triangle itself (signed areas along N, so any orientation works).
        const double g = glm::dot(v0 - dp, n) / nn;
        const glm::dvec3 f = dp + g * n;
        const double a0 = glm::dot(glm::cross(v1 - f, v2 - f), n);
        const double a1 = glm::dot(glm::cross(v2 - f, v0 - f), n);
        const double a2 = glm::dot(glm::cross(v0 - f, v1 - f), n);
        // The three values add up to nn, so the tolerance scales with the triangle and a foot on
        // an edge still counts as inside despite rounding.
        const double tol = -1e-9 * nn;
        // n is not normalised: g is in units of n, and multiplying by its length sqrt(nn) turns it
        // into a distance.
        if (a0 >= tol && a1 >= tol && a2 >= tol) return float(std::fabs(g) * std::sqrt(nn));
    }
    return std::min({distPoint2Segment(p, triangle[0], triangle[1]),
                     distPoint2Segment(p, triangle[0], triangle[2]),
                     distPoint2Segment(p, triangle[1], triangle[2])});
}

glm::vec3 projectPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::dvec3 da(a), db(b), dp(p);
    // Nearly coincident ends define no direction and would make the division below blow up, so the
    // first end is returned.
    if (std::fabs(da.x - db.x) < 1e-8 && std::fabs(da.y - db.y) < 1e-8 &&
        std::fabs(da.z - db.z) < 1e-8)
        return a;
    const glm::dvec3 d = da - db;
    // t runs from A away from B and is not clamped, so the foot may lie beyond either end.
    const double t = glm::dot(dp - da, d) / glm::dot(d, d);
    return glm::vec3(da + t * d);
}

glm::vec3 projectPoint2Plane(const glm::vec3& p, const glm::vec4& c) {
    const glm::vec3 n(c.x, c.y, c.z);
    const float nn = glm::dot(n, n);
    if (!(nn > 0.0f)) return p;
    // Dividing by nn lets the plane n.x + w = 0 have a normal of any length. For (0,0,2,-4) and a
    // point at z = 5, g is 6/4 = 1.5 and the point lands at z = 5 - 1.5 * 2 = 2.
    const float g = (glm::dot(n, p) + c.w) / nn;
    return p - g * n;
}

glm::vec3 calLinesIntersection2D(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& q1,
                                 const glm::vec3& q2) {
    // Each line is written as a*x + b*y = c and the pair solved by Cramer's rule, so the crossing
    // may lie outside both segments. Lines (0,0)-(2,2) and (0,2)-(2,0) give det = -8 and the
    // crossing (1,1).
    const double a1 = double(p2.y) - p1.y, b1 = double(p1.x) - p2.x;
    const double c1 = a1 * p1.x + b1 * p1.y;
    const double a2 = double(q2.y) - q1.y, b2 = double(q1.x) - q2.x;
    const double c2 = a2 * q1.x + b2 * q1.y;
    const double det = a1 * b2 - a2 * b1;
    // Only an exactly zero determinant counts as parallel; callers must check for the largest
    // float. Otherwise z is simply copied from p2.
    if (det == 0.0) return glm::vec3(std::numeric_limits<float>::max());
    return glm::vec3(float((b2 * c1 - b1 * c2) / det), float((a1 * c2 - a2 * c1) / det), p2.z);
}

int findExtremePtInSlab(const std::vector<glm::vec3>& poly, float boundA, float boundB,
                        int type) {
    const float low = std::min(boundA, boundB);
    const float high = std::max(boundA, boundB);
    // Both bounds are exclusive, and they may be passed in either order.
    auto inSlab = [&](float c) { return low < c && c < high; };
    const int n = int(poly.size());
    // Index 0 is also what comes back when no point qualifies, so it does not prove that point 0
    // lies in the slab.
    int result = 0;

    switch (type) {
    case 1:
    case 2:
    case 5:
    case 6: {
        // Types 1 and 2 cut the slab along y, 5 and 6 along z; 1 and 5 look for the largest x, 2
        // and 6 for the smallest.
        const bool onY = type == 1 || type == 2;
        const bool largest = type == 1 || type == 5;
        // The starting value limits the search: a largest x must exceed -1000 and a smallest must
        // be below 1000.
        float best = largest ? -1000.0f : 1000.0f;
        for (int i = 0; i < n; ++i) {
            if (!inSlab(onY ? poly[i].y : poly[i].z)) continue;
            const float x = poly[i].x;
            if (largest ? x > best : x < best) {
                best = x;
                result = i;
            }
        }
        return result;
    }
    case 3:
    case 4: {
        // Types 3 (slab along y) and 4 (along z) find the strongest bulge: the points nearest the
        // two bounds span a chord, and the point farthest from that chord's line wins.
        auto coord = [&](int i) { return type == 3 ? poly[i].y : poly[i].z; };
        int lowEnd = -1, highEnd = -1;
        float lowDist = 100000.0f, highDist = 100000.0f;
        for (int i = 0; i < n; ++i) {
            const float c = coord(i);
            if (!inSlab(c)) continue;
            if (std::fabs(c - low) < lowDist) {
                lowDist = std::fabs(c - low);
                lowEnd = i;
            }
            if (std::fabs(c - high) < highDist) {
                highDist = std::fabs(c - high);
                highEnd = i;
            }
        }
        if (lowEnd < 0 || highEnd < 0) return 0;
        float best = -100000.0f;
        for (int i = 0; i < n; ++i) {
            if (!inSlab(coord(i))) continue;
            // If one point is nearest to both bounds the chord has no length, and distPoint2Line
            // then measures from that point.
            const float d = distPoint2Line(poly[i], poly[lowEnd], poly[highEnd]);
            if (d > best) {
                best = d;
                result = i;
            }
        }
        return result;
    }
    case 7: {
        float best = 1e-5f;
        // Type 7 reads the points as separate pairs, hence the step of 2, and picks the pair with
        // the largest |dx/dz|. Of that pair the end with the smaller x is returned.
        for (int i = 0; i < n - 1; i += 2) {
            const glm::vec3& a = poly[i];
            const glm::vec3& b = poly[i + 1];
            if (!inSlab(a.z) || !inSlab(b.z)) continue;
            const float steep = std::fabs((a.x - b.x) / (a.z - b.z));
            if (steep > best) {
                best = steep;
                result = a.x < b.x ? i : i + 1;
            }
        }
        return result;
    }
    default:
        return 0;
    }
}

bool chainSegmentsBetweenPoints(std::vector<glm::vec3>& segments, const glm::vec3& start,
                                const glm::vec3& end) {
    // Two points make one segment, so an odd count or an empty list is refused before anything is
    // changed.
    if (segments.size() < 2 || segments.size() % 2 != 0) return false;

    // Finds the first segment touching `at`, appends its other end to the path, removes
    // it and returns true.
    std::vector<glm::vec3> path{start};
    auto takeSegment = [&](const glm::vec3& at) {
        for (size_t s = 0; s + 1 < segments.size(); s += 2) {
            int other = -1;
            if (pointsMatch(segments[s], at))
                other = 1;
            else if (pointsMatch(segments[s + 1], at))
                other = 0;
            if (other < 0) continue;
            // `at` may refer to the last element of path, so it must not be read after this
            // push_back, which can reallocate.
            path.push_back(segments[s + size_t(other)]);
            segments.erase(segments.begin() + long(s), segments.begin() + long(s) + 2);
            return true;
        }
        return false;
    };

    if (!takeSegment(start)) return false;
    // Counted after the first segment is gone; a pass removes at most one segment, so this many
    // passes can use up the rest.
    const size_t passes = segments.size() / 2;
    for (size_t i = 0; i < passes; ++i) {
        if (pointsMatch(path.back(), end)) break;
        if (!takeSegment(path.back())) break;
    }
    // Leftover segments mean a branch, a separate piece or a path that reached the end early. The
    // used segments have already been erased by then, so after this failure the caller's list is
    // no longer complete.
    if (!segments.empty()) return false;
    segments = std::move(path);
    return true;
}

LineRecord buildLineRecord(std::vector<glm::vec3>& points, const glm::vec4& color, int style) {
    LineRecord record;
    record.points = std::move(points);
    // A moved-from vector has no guaranteed content; clear makes the caller's list reliably empty.
    points.clear();
    record.color = color;
    record.style = style;
    record.pointValues.assign(record.points.size(), 0.0f);
    return record;
}

// ---------------------------------------------------------------- helpers that read a mesh

namespace {

// The three corner positions of face f; false when the face or a corner is out of range.
bool faceCornerPositions(const MeshOperationCls& mesh, int f, glm::vec3& v0, glm::vec3& v1,
                         glm::vec3& v2) {
    if (f < 0 || size_t(f) >= mesh.faces.size()) return false;
    const FaceItem& face = mesh.faces[size_t(f)];
    const size_t n = mesh.verts.size();
    // The sign of a corner id is dropped, so -5 and 5 both address vertex 5.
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
    const glm::vec3 e1 = v1 - v0, e2 = v2 - v0, w = p - v0;
    const float m = glm::dot(e1, e1), t = glm::dot(e2, e2), u = glm::dot(e1, e2);
    const float det = m * t - u * u;
    // det is the square of twice the area, so a triangle smaller than about 0.0016 square units is
    // refused.
    if (std::fabs(det) <= 1e-5f) return false;
    const float l = glm::dot(w, e1), h = glm::dot(w, e2);
    const float s = (l * t - h * u) / det;  // weight of the second corner
    const float r = (h * m - l * u) / det;  // weight of the third corner
    // The third corner's weight goes in x and the second's in y. With corners (0,0,0), (4,0,0),
    // (0,2,0) and p=(1,1,0), det is 64, s = 16/64 = 0.25 and r = 32/64 = 0.5. The weights are
    // written even when the range test below fails.
    weights = glm::vec2(r, s);
    return r >= 0.0f && r <= 1.0f && s >= 0.0f && s <= 1.0f;
}

bool pointFromBarycentric(int face, const glm::vec2& weights, glm::vec3& point,
                          const MeshOperationCls& mesh) {
    glm::vec3 v0, v1, v2;
    if (!faceCornerPositions(mesh, face, v0, v1, v2)) {
        // The point is filled in on failure too, so only the return value tells a real position
        // from this fallback.
        point = mesh.fmiCoords.size() > 30 ? mesh.fmiCoords[30] : glm::vec3(0.0f);
        return false;
    }
    point = v0 + weights.x * (v2 - v0) + weights.y * (v1 - v0);
    return true;
}

int locatePointOnMeshFromVertex(const glm::vec3& p, glm::vec2& weights, int nearestVertex,
                                const MeshOperationCls& mesh) {
    // 0 is returned when the vertex is out of range or has no faces.
    if (nearestVertex < 0 || size_t(nearestVertex) >= mesh.vertFaces.size()) return 0;
    const std::vector<int> around = mesh.vertFaces[size_t(nearestVertex)];
    if (around.empty()) return 0;
    for (int f : around) {
        if (!barycentricInFace(f, p, weights, mesh)) continue;
        glm::vec3 q;
        pointFromBarycentric(f, weights, q, mesh);
        // The weights ignore how far p lies off the face's plane, so the point is rebuilt from
        // them and must be within 0.5 of p.
        if (glm::length(q - p) < 0.5f) return f;
    }
    // When no face passes, the first one around the vertex is returned, so a non-zero result does
    // not prove that p lies on it.
    return around.front();
}

int findVertexNearPlanesCrossLine(const MeshOperationCls& mesh, const PlaneRecord& first,
                                  const PlaneRecord& second, int facingType) {
    // Any other facingType leaves the axis at zero; the dot product below is then 0 and no vertex
    // is filtered out by its normal.
    glm::vec3 axis(0.0f);
    if (facingType == 0)
        axis = mesh.getCsysX();
    else if (facingType == 1)
        axis = mesh.getCsysZ();
    else if (facingType == 2)
        axis = -mesh.getCsysX();
    if (mesh.verts.empty()) return -1;
    // Parallel planes yield the largest float for every vertex, which is never below this start,
    // so the result stays -1.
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
    // The camera matrix stands in the projection slot and must already contain the view. The
    // result is in pixels with y from the bottom, and z is the depth.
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

    glm::vec3 lo = corners[0], hi = corners[0];
    for (const glm::vec3& c : corners) {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    // The margin of 30 on every side makes the rectangle reach beyond the box.
    lo -= glm::vec3(30.0f);
    hi += glm::vec3(30.0f);

    // Solves n . (R - O) = 0 for coordinate `axis` of R; a zero normal component leaves
    // the origin's coordinate (the plane has no extent along that axis to solve for).
    auto solve = [&](glm::vec3 r, int axis) {
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        // With n=(1,0,1), the origin at zero and r=(2,7,0), solving for z gives (1 * (0 - 2) + 0)
        // / 1 = -2, and (2,7,-2) lies on the plane.
        r[axis] = n[axis] != 0.0f ? o[axis] + (n[i] * (o[i] - r[i]) + n[j] * (o[j] - r[j])) / n[axis]
                                  : o[axis];
        return r;
    };
    glm::vec3 r[4];
    if (std::fabs(m - sx) < 1e-5f) {  // free x, y; solve z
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
    // Two triangles, (r0,r1,r2) and (r3,r0,r2), share the diagonal r0-r2 and have the same
    // winding.
    out = {r[0], r[1], r[2], r[3], r[0], r[2]};
}

// Sorts vertices into rings around the border of the seed region, from the centre outwards. On a
// chain of vertices 0 to 6 with seeds 2, 3, 4 and k = 1, the border is {2,4}, the outward ring
// {1,5} and the inward ring {3}, so the result is {3}, {2,4}, {1,5}.
void groupRegionVertices(const std::vector<int>& seeds, int k, const MeshOperationCls& mesh,
                         std::vector<std::vector<int>>& rings) {
    const auto& nb = mesh.vertNeighbors;
    auto neighbours = [&](int v) -> const NeighborSet* {
        return v >= 0 && size_t(v) < nb.size() ? &nb[size_t(v)] : nullptr;
    };
    std::unordered_set<int> visited(seeds.begin(), seeds.end());
    std::unordered_set<int> inner(seeds.begin(), seeds.end());

    std::vector<int> ring0;
    for (int s : seeds) {
        const auto* around = neighbours(s);
        if (!around) continue;
        for (int u : *around)
            if (!visited.count(u)) {
                // A seed with a neighbour outside the seeds is on the border. Erasing it from
                // inner keeps it out of the inward rings and stops a repeated seed from being
                // listed twice.
                if (inner.erase(s)) ring0.push_back(s);
                break;
            }
    }
    rings.push_back(ring0);

    // Grows outwards from the last ring. Inserting into visited puts a vertex in one ring only; k
    // rings are added even when the later ones are empty.
    for (int step = 0; step < k; ++step) {
        std::vector<int> next;
        for (int v : rings.back()) {
            const auto* around = neighbours(v);
            if (!around) continue;
            for (int u : *around)
                if (visited.insert(u).second) next.push_back(u);
        }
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
        // Inward growth ends once no seeds are reached, so there may be fewer than k inward rings.
        if (next.empty()) break;
        inward.push_back(std::move(next));
        // push_back may have moved the stored rings, so the pointer is taken afresh from the
        // vector.
        front = &inward.back();
    }
    std::vector<std::vector<int>> result;
    // Seeds deeper than k steps form one innermost group, in no particular order.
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
    for (const VertItem& v : mesh.verts) perVertex.emplace_back(v.vert, 0.0f);

    float largest = 0.0f;
    std::vector<int> moved;
    moved.reserve(displacements.size());
    for (const glm::vec4& d : displacements) {
        // A displacement carries its vertex id in x and the offset in y, z, w. A float holds whole
        // numbers exactly only up to 16777216, which bounds the usable ids.
        const int v = int(d.x);
        const glm::vec3 delta(d.y, d.z, d.w);
        const float len = (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f)
                              ? 0.0f
                              : glm::length(delta);
        if (v >= 0 && size_t(v) < perVertex.size()) {
            // The length travels in w beside the undisplaced position; if a vertex is listed
            // twice, the later length stays.
            perVertex[size_t(v)].w = len;
            moved.push_back(v);
        }
        largest = std::max(largest, len);
    }
    mesh.getRegionNeighbors(moved, faces);
    return largest;
}
