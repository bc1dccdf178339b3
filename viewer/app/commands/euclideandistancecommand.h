#pragma once
// A straight distance between two picked points, or (mode 7) the angle at the second of
// three picked points, drawn by the mark renderer with its value label. The same work in
// every state: each run appends the points to the renderer's measure lines and reports the
// value again (mesureValueChanged, extra). Points are model coordinates.
//
// Angle: with two points only the first leg is drawn; with three the angle is reported
// once, the label placed and a 101-point arc of radius 5 drawn around the vertex. A leg of
// zero length (two picks at one point) reports nothing.
#include <vector>

#include <glm/glm.hpp>

#include "measurecommandbase.h"

class euclideanDistanceCommand : public ClipMorphCommand, public streamAnalysic {
public:
    static constexpr int kAngleMode = 7;
    euclideanDistanceCommand(const glm::vec3& p0, const glm::vec3& p1, int mode);
    // Takes the list over (the caller's list is left empty).
    euclideanDistanceCommand(std::vector<glm::vec3>& points, int mode);

    std::vector<glm::vec3> points;

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
};
