/*
 * Works on plain values and holds no state of its own: the measurements and the view pose depend
 * on their arguments alone. The swing is the exception, as it reads and rewrites the caller's
 * SkullSwing, so one object must be kept per turntable and advanced once per frame.
 */
#include "skullgeometry.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {
constexpr float kSwingLimit = 90.0f;      // degrees either side
constexpr float kSwingStepDegrees = 0.5f; // per frame
constexpr int kSwingDwell = 60;           // frames counted down at an end

struct ViewTurn {
    int code;
    glm::vec3 axis;
    float degrees;
};
const ViewTurn kViewTurns[] = {
    {0, {0.0f, 1.0f, 0.0f}, -90.0f}, {2, {0.0f, 1.0f, 0.0f}, 90.0f},  {5, {0.0f, 1.0f, 0.0f}, 45.0f},
    {6, {0.0f, 1.0f, 0.0f}, -45.0f}, {7, {1.0f, 1.0f, 0.0f}, 30.0f},  {8, {-1.0f, 1.0f, 0.0f}, -30.0f},
    {11, {1.0f, 0.0f, 0.0f}, 45.0f},
};
}  // namespace

glm::vec3 skullMeshCentre(const std::vector<glm::vec3>& points) {
    if (points.empty()) return glm::vec3(0.0f);
    glm::vec3 sum(0.0f);
    for (const glm::vec3& p : points) sum += p;
    return sum / static_cast<float>(points.size());
}

std::array<glm::vec3, 8> skullBoundingBox(const std::vector<glm::vec3>& points) {
    glm::vec3 lo(10000.0f), hi(-10000.0f);
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Each corner differs from the one before it in a single coordinate, so the list walks along
    // box edges.
    return {glm::vec3(lo.x, lo.y, lo.z), glm::vec3(lo.x, hi.y, lo.z), glm::vec3(hi.x, hi.y, lo.z),
            glm::vec3(hi.x, lo.y, lo.z), glm::vec3(hi.x, lo.y, hi.z), glm::vec3(hi.x, hi.y, hi.z),
            glm::vec3(lo.x, hi.y, hi.z), glm::vec3(lo.x, lo.y, hi.z)};
}

glm::mat4 skullViewModeMatrix(int code, const glm::mat4& scanFront, const glm::mat4& scanBefore,
                              const glm::mat4& meshModel) {
    // Read from the right: the mesh is placed, carried into the scan's own coordinates, then
    // placed with the front matrix. scanBefore must be invertible.
    const glm::mat4 kept = scanFront * glm::inverse(scanBefore) * meshModel;
    if (code == 1) return kept;
    for (const ViewTurn& turn : kViewTurns)
        if (turn.code == code)
            return glm::rotate(glm::mat4(1.0f), glm::radians(turn.degrees), glm::normalize(turn.axis)) * kept;
    return meshModel;
}

float advanceSkullSwing(SkullSwing& s) {
    if (s.angle >= kSwingLimit) {
        // Half-degree steps are exact in float, so from 0 the angle meets 90 after 180 frames. The
        // next 59 calls return 0 while dwell falls from 60 to 1; the 60th refills it and returns
        // -0.5, leaving 89.5, which is outside this branch.
        if (std::abs(s.angle - kSwingLimit) <= kSwingStepDegrees && s.dwell > 0) {
            s.angle = kSwingLimit;
            s.step = 0.0f;
            if (--s.dwell == 0) {
                s.step = -1.0f;
                s.dwell = kSwingDwell;
            }
        } else {
            // Too far past the end, or with no dwell left, the swing heads back without resting.
            s.step = -1.0f;
        }
    } else if (s.angle <= -kSwingLimit) {
        if (std::abs(s.angle + kSwingLimit) <= kSwingStepDegrees && s.dwell > 0) {
            s.angle = -kSwingLimit;
            s.step = 0.0f;
            if (--s.dwell == 0) {
                s.step = 1.0f;
                s.dwell = kSwingDwell;
            }
        } else {
            s.step = 1.0f;
        }
    }
    const float turn = s.step * kSwingStepDegrees;
    s.angle += turn;
    return turn;
}
