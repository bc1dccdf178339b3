/*
 * Applies the registration first and the current pose second, as the column-vector product
 * demands.
 */
#include "secondscanpose.h"

glm::mat4 secondScanPose(const glm::mat4& currentPose, const glm::mat4& registration) {
    return currentPose * registration;
}
