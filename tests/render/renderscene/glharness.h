#pragma once
// A 4.5 core OpenGL context made current on an offscreen surface (xcb under Xvfb) for the
// whole test process, and a small framebuffer to draw into.
#include <memory>

#include <QColor>
#include <QImage>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOffscreenSurface;
class QOpenGLFunctions_4_5_Core;
class renderHubs;

namespace glharness {

// Makes the shared context current on the calling (main) thread; false when no 4.5 core
// context can be made (the test then fails with a message).
bool makeCurrent();
QOpenGLContext* context();
QOpenGLFunctions_4_5_Core* gl();

// The camera the GL tests look through: perspective at the default field of view, the eye at
// (0, 0, 7) looking at the origin, a width x height viewport. Returns its matrix (projection
// times view), which it also leaves in the camera's projView.
glm::mat4 lookFromFront(int width, int height);

// The program's scene renderers made on the shared context (made current first), with the
// mark renderer too when `withMarks`; a failure names the step that failed.
::testing::AssertionResult startSceneRenderers(renderHubs& scene, bool withMarks = true);

// A single-sampled RGBA8 framebuffer with depth, bound for drawing.
class Target {
public:
    Target(int width, int height);
    ~Target();
    void bind();
    QImage image() const;               // first row = framebuffer row 0
    QColor pixel(int x, int row) const; // one pixel, row counted from framebuffer row 0
private:
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

}  // namespace glharness
