#pragma once
// The body frame of a mesh whose landmarks give none (columns lateral, vertical, depth =
// model z, y, x: the scanning axes, in which an aligned scan and an imported mesh lie).
// Every route (an imported mesh, a scan read from its file, its crash backup) shows such a
// mesh in this frame, so that a mesh saved without landmarks reopens as it was.
#include <glm/glm.hpp>

inline glm::mat3 defaultBodyFrame() {
    return glm::mat3(glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
}

// How a mesh without landmarks is placed in its front view, as an imported mesh is: its
// height (bounding box, model units) shown as this many view units, moved down by the drop.
inline constexpr float kDefaultFrontHeight = 1.5f;
inline constexpr float kDefaultFrontDrop = -0.1f;
