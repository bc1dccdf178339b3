/*
 * Computes volumes, distances, projections and intersections for points, lines, planes and
 * triangles, picks extreme points of a profile and chains loose segments into a path. The
 * functions share no state, but some build on others: the triangle distance falls back on segment
 * distances, and the slab search uses the distance to a line. Zero-length directions and parallel
 * planes or lines are caught before the division and give a neutral result, so callers must
 * recognise those values themselves.
 */
#include "geometryhelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

namespace {

// Distance from P to the segment A-B (the nearest end when the foot falls outside).
float distPoint2Segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::dvec3 d = glm::dvec3(b) - glm::dvec3(a);
    const double len2 = glm::dot(d, d);
    if (len2 <= 0.0) return float(glm::length(glm::dvec3(p) - glm::dvec3(a)));
    // Clamping t moves a foot beyond either end back to that end; without the zero-length return
    // above, t would be 0 / 0.
    const double t = std::clamp(glm::dot(glm::dvec3(p) - glm::dvec3(a), d) / len2, 0.0, 1.0);
    return float(glm::length(glm::dvec3(p) - (glm::dvec3(a) + t * d)));
}

// Sums the axis differences instead of taking the straight distance: a shift of 0.00004 on all
// three axes adds up to 0.00012 and is no match.
bool pointsMatch(const glm::vec3& a, const glm::vec3& b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-4f;
}

}  // namespace

float tetrahedronVolume(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                        const glm::vec3& d) {
    return std::fabs(glm::dot(b - a, glm::cross(c - a, d - a))) / 6.0f;
}

double prismVolume(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                   const glm::vec3& q1, const glm::vec3& q2, const glm::vec3& q3) {
    // Each term is unsigned, so moves to either side of the triangle add up and do not cancel.
    const float v = tetrahedronVolume(p1, p2, p3, q1) + tetrahedronVolume(p2, p3, q1, q2) +
                    tetrahedronVolume(p2, q1, q2, q3);
    return double(v);
}

glm::vec3 unitOrZero(const glm::vec3& v) {
    const float n = glm::length(v);
    // NaN fails n > 0, and an infinite length, which very large finite components can also
    // produce, fails isfinite.
    return n > 0.0f && std::isfinite(n) ? v / n : glm::vec3(0.0f);
}

float distPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = b - a;
    const float dd = glm::dot(d, d);
    if (dd <= 0.0f) return glm::length(p - a);
    // t is measured from b along b - a, so b is at 0 and a at -1. It is not clamped, since the
    // line has no ends.
    const float t = glm::dot(p - b, d) / dd;
    return glm::length(p - (b + t * d));
}

float distPoint2PlanesCrossLine(const PlaneRecord& first, const PlaneRecord& second,
                                const glm::vec3& p) {
    const glm::vec3& n1 = first.normal;
    const glm::vec3& n2 = second.normal;
    const float crossLen = glm::length(glm::cross(n1, n2));
    if (!(crossLen > 0.0f)) return std::numeric_limits<float>::max();
    const float s1 = glm::dot(n1, p) - glm::dot(n1, first.origin);
    const float s2 = glm::dot(n2, p) - glm::dot(n2, second.origin);
    // s1 and s2 grow with the length of their normals, and dividing by the cross product cancels
    // that. For the planes x = 0 and y = 0 and p = (3, 4, 7), s1 = 3 and s2 = 4 give the vector
    // (-4, 3, 0) and the distance 5; doubling n1 gives 10 / 2, again 5.
    return glm::length(s1 * n2 - s2 * n1) / crossLen;
}

float distPoint2Triangle(const glm::vec3& p, const std::vector<glm::vec3>& triangle) {
    if (triangle.size() != 3) return 0.0f;
    const glm::dvec3 v0(triangle[0]), v1(triangle[1]), v2(triangle[2]), dp(p);
    const glm::dvec3 n = glm::cross(v1 - v0, v2 - v0);
    const double nn = glm::dot(n, n);
    if (nn > 0.0) {
        // Foot on the plane; inside when the three sub-triangles all turn the same way
        // as the triangle itself (signed areas along N, so any orientation works).
        const double g = glm::dot(v0 - dp, n) / nn;
        const glm::dvec3 f = dp + g * n;
        const double a0 = glm::dot(glm::cross(v1 - f, v2 - f), n);
        const double a1 = glm::dot(glm::cross(v2 - f, v0 - f), n);
        const double a2 = glm::dot(glm::cross(v0 - f, v1 - f), n);
        // The three areas sum to nn, so the tolerance is relative to the triangle's size and a
        // foot on an edge still counts as inside despite rounding.
        const double tol = -1e-9 * nn;
        if (a0 >= tol && a1 >= tol && a2 >= tol) return float(std::fabs(g) * std::sqrt(nn));
    }
    return std::min({distPoint2Segment(p, triangle[0], triangle[1]),
                     distPoint2Segment(p, triangle[0], triangle[2]),
                     distPoint2Segment(p, triangle[1], triangle[2])});
}

glm::vec3 projectPoint2Line(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::dvec3 da(a), db(b), dp(p);
    if (std::fabs(da.x - db.x) < 1e-8 && std::fabs(da.y - db.y) < 1e-8 &&
        std::fabs(da.z - db.z) < 1e-8)
        return a;
    const glm::dvec3 d = da - db;
    const double t = glm::dot(dp - da, d) / glm::dot(d, d);
    return glm::vec3(da + t * d);
}

glm::vec3 projectPoint2Plane(const glm::vec3& p, const glm::vec4& c) {
    const glm::vec3 n(c.x, c.y, c.z);
    const float nn = glm::dot(n, n);
    if (!(nn > 0.0f)) return p;
    // Dividing by the squared length lets the coefficients have any scale: (0, 0, 2, -6) and p =
    // (1, 1, 5) give g = 4 / 4 = 1 and the point (1, 1, 3).
    const float g = (glm::dot(n, p) + c.w) / nn;
    return p - g * n;
}

glm::vec3 calLinesIntersection2D(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& q1,
                                 const glm::vec3& q2) {
    const double a1 = double(p2.y) - p1.y, b1 = double(p1.x) - p2.x;
    const double c1 = a1 * p1.x + b1 * p1.y;
    const double a2 = double(q2.y) - q1.y, b2 = double(q1.x) - q2.x;
    const double c2 = a2 * q1.x + b2 * q1.y;
    // Cramer's rule on a x + b y = c. The lines (0, 0)-(2, 2) and (0, 2)-(2, 0) give det = -8 and
    // meet at (1, 1). Only an exact zero counts as parallel, so nearly parallel lines return a
    // very distant point.
    const double det = a1 * b2 - a2 * b1;
    if (det == 0.0) return glm::vec3(std::numeric_limits<float>::max());
    return glm::vec3(float((b2 * c1 - b1 * c2) / det), float((a1 * c2 - a2 * c1) / det), p2.z);
}

int findExtremePtInSlab(const std::vector<glm::vec3>& poly, float boundA, float boundB,
                        int type) {
    const float low = std::min(boundA, boundB);
    const float high = std::max(boundA, boundB);
    auto inSlab = [&](float c) { return low < c && c < high; };
    const int n = int(poly.size());
    // Index 0 means either that nothing qualified or that point 0 won; the caller cannot tell
    // these apart from the result.
    int result = 0;

    switch (type) {
    case 1:
    case 2:
    case 5:
    case 6: {
        const bool onY = type == 1 || type == 2;
        const bool largest = type == 1 || type == 5;
        // The start values also limit the search: the largest x must exceed -1000 and the smallest
        // must be below 1000 to be taken. On a tie the earlier point stays.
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
        // Starting below zero lets a point at distance 0 win. With a single point in the slab both
        // ends are that point, the line distance becomes a point distance of 0, and its index is
        // returned.
        float best = -100000.0f;
        for (int i = 0; i < n; ++i) {
            if (!inSlab(coord(i))) continue;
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
        for (int i = 0; i < n - 1; i += 2) {
            const glm::vec3& a = poly[i];
            const glm::vec3& b = poly[i + 1];
            if (!inSlab(a.z) || !inSlab(b.z)) continue;
            // Equal z with different x divides to infinity, so such a pair beats every finite
            // slope; equal z and equal x give NaN, which fails the comparison. The pair (x 4, z
            // 10), (x 7, z 12) has slope 1.5 and yields the point with x = 4.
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
    if (segments.size() < 2 || segments.size() % 2 != 0) return false;

    // Finds the first segment touching `at`, appends its other end to the path, removes
    // it and returns true.
    std::vector<glm::vec3> path{start};
    // Segments may be stored in either direction. Where several touch the point, the first in list
    // order is taken, without going back on that choice later.
    auto takeSegment = [&](const glm::vec3& at) {
        for (size_t s = 0; s + 1 < segments.size(); s += 2) {
            int other = -1;
            if (pointsMatch(segments[s], at))
                other = 1;
            else if (pointsMatch(segments[s + 1], at))
                other = 0;
            if (other < 0) continue;
            // `at` may refer to the last element of path, which this push_back can relocate, so it
            // must not be read afterwards.
            path.push_back(segments[s + size_t(other)]);
            segments.erase(segments.begin() + long(s), segments.begin() + long(s) + 2);
            return true;
        }
        return false;
    };

    // The first segment is taken before any test against `end`, so a closed chain with start equal
    // to end does not stop at once. For segments (A, B), (C, B) from A to C the path grows A, B, C
    // and the list empties.
    if (!takeSegment(start)) return false;
    const size_t passes = segments.size() / 2;
    for (size_t i = 0; i < passes; ++i) {
        if (pointsMatch(path.back(), end)) break;
        if (!takeSegment(path.back())) break;
    }
    if (!segments.empty()) return false;
    segments = std::move(path);
    return true;
}

LineRecord buildLineRecord(std::vector<glm::vec3>& points, const glm::vec4& color, int style) {
    LineRecord record;
    record.points = std::move(points);
    // A moved-from vector has unspecified contents, so the clear is what guarantees the caller an
    // empty list; the value count below therefore comes from the record.
    points.clear();
    record.color = color;
    record.style = style;
    record.pointValues.assign(record.points.size(), 0.0f);
    return record;
}
