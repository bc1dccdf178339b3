/*
 * Keeps a chain of control vertices that is always full, so both uniform setters can send
 * fixed-length arrays without a count.
 */
#include "tubemorphcommand.h"

#include <QOpenGLShaderProgram>

#include <algorithm>

tubeMorphCommand::tubeMorphCommand(int firstVertex, float s) : GpuMorphCommand("tubeMorphCommand") {
    strength = s;
    mode = ClipTube;
    measureKind = 1;
    controlVertices.fill(firstVertex);
}

void tubeMorphCommand::addControlVertex(int vertex) {
    if (controlCount >= kMaxControls) return;
    // Starting from vertex 7, adding 9 fills entries 1 to 15 with 9; adding 12 then fills 2 to 15,
    // giving 7, 9, 12, 12 and so on.
    for (int i = controlCount; i < kMaxControls; ++i) controlVertices[size_t(i)] = vertex;
    ++controlCount;
}

void tubeMorphCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    GLint strip[kTriangleStrip];
    // Positions 16 to 30 clamp to entry 15, the chain's last vertex.
    for (int i = 0; i < kTriangleStrip; ++i) strip[i] = controlVertices[size_t(std::min(i, kMaxControls - 1))];
    program.setUniformValueArray("line_strip", strip, kTriangleStrip);
    program.setUniformValue("tube_radius", kRadius);
}

void tubeMorphCommand::setVertClipUniforms(QOpenGLShaderProgram& program) {
    GLint strip[kMaxControls];
    for (int i = 0; i < kMaxControls; ++i) strip[i] = controlVertices[size_t(i)];
    program.setUniformValueArray("line_strip", strip, kMaxControls);
    program.setUniformValue("tube_radius", kRadius);
}
