#pragma once
// A 4.5 core OpenGL context made current on an offscreen surface (xcb under Xvfb) for the
// whole test process, and a small framebuffer to draw into.
#include <memory>

#include <QColor>
#include <QImage>

class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOffscreenSurface;
class QOpenGLFunctions_4_5_Core;

namespace glharness {

// Makes the shared context current on the calling (main) thread; false when no 4.5 core
// context can be made (the test then fails with a message).
bool makeCurrent();
QOpenGLContext* context();
QOpenGLFunctions_4_5_Core* gl();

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
