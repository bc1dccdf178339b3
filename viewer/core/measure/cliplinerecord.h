#pragma once
// One measured distance between two scans along a line: the two points where the line
// meets the current (A) and the second (B) model, model coordinates, and the signed
// distance |A - B| (negative when A lies farther along the line than B).
#include <glm/glm.hpp>

struct ClipLineRecord {
    int kind = 6;                 // a cross-line distance
    int state = 0;                // 2 once measured
    int flag = 0;
    double distance = 0.0;        // signed, model units (mm)
    double spare1 = 0.0, spare2 = 0.0;
    double fraction = 0.5;        // 0 once measured
    int index = -1;
    glm::vec3 a{0.0f};            // on the current model
    glm::vec3 b{0.0f};            // on the second model
    glm::vec4 colour{1.0f};
    int count = 1;
};
