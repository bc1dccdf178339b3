#pragma once
// One key point of the key-point display as the mark renderer shows it: where it lies
// (model space), the face it lies on, and the name its label shows.
#include <QString>

#include <glm/glm.hpp>

struct MarkKeyPoint {
    glm::vec3 position{0.0f};  // model space
    int faceIndex = 0;
    QString name;
    bool alwaysShowLabel = false;
};
