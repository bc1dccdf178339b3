#pragma once
// Push or pull of the surface along a chain of up to 16 picked vertices (clip mode 10): the
// sphere morph's steps with the tube of radius 10 around the chain (the shaders' default)
// in place of the sphere. Unused entries of the chain repeat its last vertex.
#include <array>

#include "gpumorphcommand.h"

class tubeMorphCommand : public GpuMorphCommand {
public:
    static constexpr int kMaxControls = 16;
    static constexpr int kTriangleStrip = 31;  // length of the triangle program's strip
    static constexpr float kRadius = 10.0f;    // tube radius (model units)

    tubeMorphCommand(int firstVertex, float strength);
    // Below 16 vertices: stores `vertex` at position controlCount, counts it and repeats it
    // in every later entry. At 16 nothing changes.
    void addControlVertex(int vertex);

    std::array<int, kMaxControls> controlVertices{};
    int controlCount = 1;

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void setVertClipUniforms(QOpenGLShaderProgram& program) override;
};
