#pragma once
// Offscreen passes on the render thread: keeps the camera's sub-view size and layout and
// the bound framebuffers, and puts them back when it goes out of scope, whatever the path.
#include <QOpenGLFunctions_4_5_Core>

#include "camera.h"

// Puts the camera's sub-view size and layout back (the kept layout: a split view stays split) when the pass ends.
// Also binds the framebuffer that was bound before (the view's) again.
class ViewportRestore {
public:
    explicit ViewportRestore(QOpenGLFunctions_4_5_Core* f)
        : f_(f), camera_(getCamera()), width_(camera_->width), height_(camera_->height), layout_(camera_->layout) {
        f_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo_);
        f_->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo_);
    }
    ~ViewportRestore() {
        f_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo_));
        f_->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo_));
        camera_->setViewport(width_, height_, layout_);
    }

private:
    QOpenGLFunctions_4_5_Core* f_;
    GLint drawFbo_ = 0;
    GLint readFbo_ = 0;
    Camera* camera_;
    float width_;
    float height_;
    int layout_;
};
