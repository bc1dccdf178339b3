#pragma once
// Mouse drags of the clip and mirror tools' plane and ray line: a drag of (dx, dy) screen
// pixels moves a point in the screen plane or turns a vector about a screen axis.
//
// Screen directions are given in model coordinates: `right` (screen x, to the right) and
// `up` (screen y, upwards), unit vectors of MeshOperationCls::getViewXDir / getViewYDir. Only
// the larger drag component counts; a drag of equal horizontal and vertical magnitude
// changes nothing.
#include <glm/glm.hpp>

class PlaneDrag {
public:
    static constexpr float kMovePerPixel = 0.01f;     // model units per pixel
    static constexpr double kTurnPerPixel = 0.001;    // radians per pixel

    // |dy| < |dx|: point += dx * 0.01 * right; |dx| < |dy|: point += dy * 0.01 * up.
    // Returns whether the point changed.
    static bool move(glm::vec3& point, int dx, int dy, const glm::vec3& right, const glm::vec3& up);
    // |dy| < |dx|: v turned by -dx * 0.001 rad about `up`; |dx| < |dy|: by -dy * 0.001 rad
    // about -right (that is +dy * 0.001 about right). The axis is normalised, v is not.
    // Returns whether v changed.
    static bool rotate(glm::vec3& v, int dx, int dy, const glm::vec3& right, const glm::vec3& up);
};
