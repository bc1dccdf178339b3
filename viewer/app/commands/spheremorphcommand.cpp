/*
 * Supplies the sphere's share of a GPU morph: centre vertex index and radius travel packed in one
 * vec2, which the two uniform setters send under different names.
 */
#include "spheremorphcommand.h"

#include <QOpenGLShaderProgram>
#include <QVector2D>

sphereMorphCommand::sphereMorphCommand(unsigned centreVertex) : GpuMorphCommand("sphereMorphCommand") {
    mode = ClipSphere;
    measureKind = 1;
    sphere = glm::vec2(float(centreVertex), 0.0f);
}

void sphereMorphCommand::setRadius(float radius, float morphs) {
    sphere.y = radius;
    // Radius 50 with morphs 2 gives 50 / 100 x 2 = 1.
    strength = radius / 100.0f * morphs;
}

void sphereMorphCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    program.setUniformValue("sphere", QVector2D(sphere.x, sphere.y));
}

void sphereMorphCommand::setVertClipUniforms(QOpenGLShaderProgram& program) {
    program.setUniformValue("clip_sphere", QVector2D(sphere.x, sphere.y));
}
