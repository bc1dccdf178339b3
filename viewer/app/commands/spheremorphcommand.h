#pragma once
// Push or pull of the surface inside a sphere around a picked vertex (clip mode 4). The
// preview (state 2) highlights the triangles inside the sphere; applying (state 0) selects
// the vertices inside with weight w(s) = 1 / (1 + e^(-10 (s - 0.5))), s = (r - distance) / r,
// and moves each by w x 20 x strength along the model's depth axis (getCsysZ) on the GPU;
// undoing (state 1) replays the same (vertex, weight) pairs with the opposite displacement
// and clears the highlight.
#include "gpumorphcommand.h"

class sphereMorphCommand : public GpuMorphCommand {
public:
    explicit sphereMorphCommand(unsigned centreVertex);
    // strength = radius / 100 x morphs. GUI thread.
    void setRadius(float radius, float morphs);

    glm::vec2 sphere{0.0f};  // centre vertex (as float), radius (model units)

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void setVertClipUniforms(QOpenGLShaderProgram& program) override;
};
