#pragma once
// Where the second scan of a comparison lies in the view: the current scan's model matrix
// times the second scan's registration (second model space -> current model space, the
// `rtModel` the registration of the pair leaves). Every path that places the second scan
// for a measurement, or restores a view in which one was taken, places it here, so that
// the region a mask selects on it is the region the volume between the scans carries onto
// the current scan with the same registration.
//   currentPose   the current scan's model matrix (model -> world) as drawn
//   registration  second model space -> current model space
//   returns       the second scan's model matrix (second model -> world)
#include <glm/mat4x4.hpp>

glm::mat4 secondScanPose(const glm::mat4& currentPose, const glm::mat4& registration);
