/*
 * Applies a mouse drag to a point or a vector in place, choosing one screen axis by the larger
 * pixel count, so a slanted drag never mixes both directions.
 */
#include "planedrag.h"

#include <cstdlib>

#include "core/image/imgprocesscls.h"

bool PlaneDrag::move(glm::vec3& point, int dx, int dy, const glm::vec3& right, const glm::vec3& up) {
    if (std::abs(dy) < std::abs(dx)) {
        point += (static_cast<float>(dx) * kMovePerPixel) * right;
        return true;
    }
    if (std::abs(dx) < std::abs(dy)) {
        point += (static_cast<float>(dy) * kMovePerPixel) * up;
        return true;
    }
    return false;
}

bool PlaneDrag::rotate(glm::vec3& v, int dx, int dy, const glm::vec3& right, const glm::vec3& up) {
    glm::vec3 axis;
    double angle;
    if (std::abs(dy) < std::abs(dx)) {
        axis = up;
        angle = dx * kTurnPerPixel;
    } else if (std::abs(dx) < std::abs(dy)) {
        axis = -right;
        angle = dy * kTurnPerPixel;
    } else {
        return false;
    }
    // The negated test also refuses a NaN length; a zero axis gives no direction to turn about, so
    // v stays as it was.
    if (!(glm::length(axis) > 0.0f)) return false;
    // The float form is the transposed rotation: it turns v by -angle about the axis.
    v = ImgProcessCls::computeRotationMatrixGlm(angle, axis) * v;
    return true;
}
