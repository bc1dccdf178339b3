#pragma once
// Stateless geometry helpers over points, lines, planes and triangles
// (core/mesh/meshgeometryhelpers.h holds the ones that read the mesh object).
//
// Conventions used throughout:
//   - points are glm::vec3 in model space (the units of the mesh, usually mm);
//   - a plane record is an origin followed by a normal (the normal need not be unit);
//   - plane coefficients are (a, b, c, d) of ax + by + cz + d = 0;
//   - barycentric weights are (w2, w1): the point they denote on a face with corners
//     V0, V1, V2 is V0 + w2 * (V2 - V0) + w1 * (V1 - V0) (first weight -> third corner);
//   - window coordinates are x, y in pixels from the lower-left corner, z depth in [0, 1].
// No helper reports an error: invalid input gives a neutral value (false, 0, -1,
// unchanged outputs, or the largest finite float from calLinesIntersection2D).
#include <array>
#include <set>
#include <vector>

#include <glm/glm.hpp>

// An origin point followed by a normal (any length).
struct PlaneRecord {
    glm::vec3 origin{0.0f};
    glm::vec3 normal{0.0f};
};

// What the line tools draw: the points, a second point list (empty when built), the
// colour as R, G, B, A on a 0..255 scale, the style, and one float per point (0 when built).
struct LineRecord {
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> secondPoints;
    glm::vec4 color{0.0f};
    int style = 0;
    std::vector<float> pointValues;
};

// The camera state that the projection to the screen needs: the combined
// projection x view matrix and the viewport size in pixels.
struct ScreenView {
    glm::mat4 cameraMatrix{1.0f};
    float width = 0.0f;
    float height = 0.0f;
};

// ---------------------------------------------------------------- volumes

// |(b - a) . ((c - a) x (d - a))| / 6: never negative, same for either orientation.
float tetrahedronVolume(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                        const glm::vec3& d);

// Volume between triangle p1 p2 p3 and its displaced copy q1 q2 q3 (three tetrahedra,
// single precision, returned as double). Callers sum it over the faces of a region,
// corners taken before (p) and after (q) a deformation, to get the volume moved (mm^3).
double prismVolume(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                   const glm::vec3& q1, const glm::vec3& q2, const glm::vec3& q3);

// ---------------------------------------------------------------- distances, projections

// v scaled to length 1; the zero vector when v is zero or not finite.
glm::vec3 unitOrZero(const glm::vec3& v);

// Distance from P to the infinite line through A and B; |P - A| when A == B.
float distPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);

// Distance from P to the line where the two planes meet (normals of any length).
// Parallel planes have no such line: the result is the largest finite float.
float distPoint2PlanesCrossLine(const PlaneRecord& first, const PlaneRecord& second,
                                const glm::vec3& p);

// Distance from P to the triangle given as exactly three corners (0 for any other count).
// The foot of P on the triangle's plane counts when it lies inside the triangle (for any
// orientation of the triangle); otherwise the result is the distance to the nearest edge
// segment. A degenerate triangle (collinear corners) gives the distance to its nearest
// edge segment.
float distPoint2Triangle(const glm::vec3& p, const std::vector<glm::vec3>& triangle);

// Foot of P on the line through A and B, computed in double precision; A when A and B
// differ by less than 1e-8 on every axis.
glm::vec3 projectPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);

// Orthogonal projection of P on the plane with coefficients (a, b, c, d); P itself when
// (a, b, c) is zero.
glm::vec3 projectPoint2Plane(const glm::vec3& p, const glm::vec4& coefficients);

// Intersection, in the x-y plane, of the line through P1, P2 with the line through Q1, Q2
// (double precision); z is taken from P2. Parallel lines give the largest finite float
// (3.4028235e38) in all three coordinates.
glm::vec3 calLinesIntersection2D(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& q1,
                                 const glm::vec3& q2);

// ---------------------------------------------------------------- profiles, segments

// Index of the extreme point of a polyline inside the slab low < coord < high
// (low/high = min/max of the two bounds; strict), 0 when none qualifies.
//   type 1/2: slab on y, largest/smallest x;  5/6: slab on z, largest/smallest x;
//   type 3/4: slab on y/z, farthest from the line through the slab points nearest to
//             the two bounds;
//   type 7:   slab on z over the pairs (0,1), (2,3), ...: of the steepest pair
//             |dx/dz|, the point with the smaller x;
//   other:    0.
int findExtremePtInSlab(const std::vector<glm::vec3>& polyline, float boundA, float boundB,
                        int type);

// Chains a segment list (points 2k, 2k+1 form segment k) into the path from `start` to
// `end`; points match when the sum of their absolute coordinate differences is < 1e-4.
// On success (every segment used) the list is replaced by the path (segment count + 1
// points, starting with `start`) and the result is true. Otherwise the result is false
// and the list holds the segments that were not used.
bool chainSegmentsBetweenPoints(std::vector<glm::vec3>& segments, const glm::vec3& start,
                                const glm::vec3& end);

// ---------------------------------------------------------------- vertex sets

// Every vertex index used by the faces, ascending, each once. FaceList: any list whose
// elements index their three corners as f[0], f[1], f[2].
template <class FaceList>
void collectFaceVertexIds(std::vector<int>& out, const FaceList& faces) {
    std::set<int> ids;
    for (const auto& f : faces) {
        ids.insert(int(f[0]));
        ids.insert(int(f[1]));
        ids.insert(int(f[2]));
    }
    out.assign(ids.begin(), ids.end());
}

// The vertex indices used by the second face list and not by the first (ascending).
template <class FaceList>
void collectVertexIdsOnlyInSecond(std::set<int>& out, const FaceList& first,
                                  const FaceList& second) {
    std::vector<int> firstIds;
    std::vector<int> secondIds;
    collectFaceVertexIds(firstIds, first);
    collectFaceVertexIds(secondIds, second);
    out.clear();
    std::set<int> drop(firstIds.begin(), firstIds.end());
    for (int id : secondIds)
        if (!drop.count(id)) out.insert(id);
}

// ---------------------------------------------------------------- line records

// Moves the points into a new record (the caller's list is left empty), with an empty
// second list and one 0 per point.
LineRecord buildLineRecord(std::vector<glm::vec3>& points, const glm::vec4& color, int style);
