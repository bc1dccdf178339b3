/*
 * Supplies the checks and vector arithmetic for measures drawn on a surface, without keeping any
 * state. For a projected line, the cutting plane's normal comes first;
 * projectLinePairsCommandHelper then orders the captured cut segments into a path, and
 * facesOfPathPoints finds a face for each path point. That last step needs the segments as they
 * were captured, so a caller must copy them before the helper overwrites its list.
 */
#include "strokemeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/geometryhelpers.h"

namespace strokemeasure {

bool accepts(Kind kind, int entries) {
    // Eight entries mean two points; a list shorter than the parameters gives a negative count,
    // which no kind accepts.
    const int points = entries - kStrokeParameters;
    switch (kind) {
    case Kind::Distance:
    case Kind::ProjectedLine:
        return points >= 2;
    case Kind::Angle:
    case Kind::PlaneAngle:
        return points == 3;
    }
    return false;
}

bool allOnModel(const std::vector<float>& faceIds, std::size_t points) {
    if (faceIds.size() != points) return false;
    // The negated comparison also rejects a NaN id.
    for (float id : faceIds)
        if (!(id >= 0.0f)) return false;
    return true;
}

void projectOntoPlane(std::vector<glm::vec3>& points, const glm::vec3& normal, const glm::vec3& through) {
    const float nn = glm::dot(normal, normal);
    if (!(nn > 0.0f)) return;
    // Dividing by the squared length makes any normal length work: with normal (0, 0, 2) and p 3
    // above the plane, 6 / 4 * 2 = 3 is subtracted.
    for (glm::vec3& p : points) p -= normal * (glm::dot(normal, p - through) / nn);
}

glm::vec3 projectedLineNormal(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& viewDir) {
    // The result is zero when the points coincide or viewDir runs along their line, and then
    // defines no plane.
    return glm::cross(p0 - p1, viewDir);
}

float pairLength(const std::vector<glm::vec3>& pairs) {
    float length = 0.0f;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) length += glm::distance(pairs[i], pairs[i + 1]);
    return length;
}

namespace {
constexpr float kChainTolerance = 1e-4f;  // as chainSegmentsBetweenPoints matches ends

glm::vec3 nearestEnd(const std::vector<glm::vec3>& points, const glm::vec3& to) {
    float best = std::numeric_limits<float>::infinity();
    // The list must not be empty; the caller checks that before asking.
    glm::vec3 end = points.front();
    for (const glm::vec3& p : points) {
        const float d = glm::distance(p, to);
        if (d < best) {
            best = d;
            end = p;
        }
    }
    return end;
}
}  // namespace

namespace {
bool samePoint(const glm::vec3& a, const glm::vec3& b) {
    // This sums the axis differences, so offsets of 0.00004 on all three axes give 0.00012 and do
    // not match.
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < kChainTolerance;
}
}  // namespace

bool projectLinePairsCommandHelper(std::vector<glm::vec3>& captured, const glm::vec3& p0, const glm::vec3& p1) {
    if (captured.size() < 2 || captured.size() % 2 != 0) return false;
    // Pieces of no length (a face touched at one point) add nothing.
    std::vector<glm::vec3> pieces;
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2)
        if (!samePoint(captured[i], captured[i + 1])) {
            pieces.push_back(captured[i]);
            pieces.push_back(captured[i + 1]);
        }
    if (pieces.empty()) return false;
    const glm::vec3 start = nearestEnd(pieces, p0), end = nearestEnd(pieces, p1);
    // All pieces form the path: the plain chaining.
    std::vector<glm::vec3> chained = pieces;
    // Chaining works on a copy, so a failure leaves pieces usable for the walk and captured
    // unchanged.
    if (chainSegmentsBetweenPoints(chained, start, end)) {
        captured.swap(chained);
        return true;
    }
    // Otherwise walk from the start, taking at each joint the piece whose far end comes
    // closest to the end; stray pieces (elsewhere on the surface) stay unused.
    std::vector<bool> used(pieces.size() / 2, false);
    std::vector<glm::vec3> path{start};
    glm::vec3 at = start;
    while (!samePoint(at, end)) {
        int best = -1;
        glm::vec3 next(0.0f);
        float bestDistance = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (used[k]) continue;
            const glm::vec3 a = pieces[2 * k], b = pieces[2 * k + 1];
            const bool fromA = samePoint(a, at), fromB = samePoint(b, at);
            if (!fromA && !fromB) continue;
            const glm::vec3 far = fromA ? b : a;
            const float d = glm::distance(far, end);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(k);
                next = far;
            }
        }
        // The walk never steps back to try another branch; a dead end fails with captured still
        // untouched.
        if (best < 0) return false;
        // Using a piece once bounds the walk by the number of pieces, even where they form a
        // closed loop.
        used[std::size_t(best)] = true;
        path.push_back(next);
        at = next;
    }
    captured.swap(path);
    return true;
}

std::vector<int> facesOfPathPoints(const std::vector<glm::vec3>& path, const std::vector<glm::vec3>& captured,
                                   const std::vector<int>& pieceFaces,
                                   const std::function<bool(int face, const glm::vec3& point)>& holds) {
    std::vector<int> faces(path.size(), -1);
    const std::size_t pieces = std::min(captured.size() / 2, pieceFaces.size());
    for (std::size_t i = 0; i < path.size(); ++i)
        for (std::size_t k = 0; k < pieces; ++k) {
            if (!samePoint(captured[2 * k], path[i]) && !samePoint(captured[2 * k + 1], path[i])) continue;
            // An empty holds accepts the first piece that touches the point.
            if (holds && !holds(pieceFaces[k], path[i])) continue;
            faces[i] = pieceFaces[k];
            break;
        }
    return faces;
}

}  // namespace strokemeasure
