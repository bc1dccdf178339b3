/*
 * Draws one model into a temporary framebuffer through the view's camera, then reads back its
 * colours and its depth, and turns the depth into the coverage mask. Every early exit goes through
 * one helper, which logs the reason and returns it with ok still false. The order matters: the
 * restore guard comes before any change of state, and both reads come before the framebuffer is
 * dropped.
 */
#include "render/facedetectionview.h"

#include <QOpenGLFramebufferObject>

#include <easylogging++.h>

#include <memory>

#include "render/camera.h"
#include "render/glcontextfunctions.h"
#include "render/meshrender.h"
#include "render/viewportrestore.h"

DetectionViewImages renderViewForDetection(meshRender& mesh, MeshOperationCls* model) {
    DetectionViewImages out;
    auto fail = [&](const QString& why) {
        out.error = why;
        LOG(ERROR) << "detection view: " << why.toStdString();
        return out;
    };
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return fail(QStringLiteral("no OpenGL 4.5 context on this thread"));
    if (!model) return fail(QStringLiteral("no model to draw"));
    Camera* camera = getCamera();
    const int w = static_cast<int>(camera->width), h = static_cast<int>(camera->height);
    // The sizes were cut to whole pixels above, so a width of 0.6 counts as 0 and is refused here.
    if (w <= 0 || h <= 0) return fail(QStringLiteral("the view has no size yet"));

    // Declared before the framebuffer, so it is destroyed after it, on the early return below as
    // well.
    ViewportRestore restore(f);
    camera->setViewport(static_cast<float>(w), static_cast<float>(h), 0);
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(w, h, format);
    if (!fbo->isValid() || !fbo->bind()) return fail(QStringLiteral("cannot make a %1 x %2 framebuffer").arg(w).arg(h));
    f->glEnable(GL_DEPTH_TEST);
    f->glDisable(GL_BLEND);
    f->glViewport(0, 0, w, h);
    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    f->glClearDepth(1.0);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mesh.drawMesh(model, 1.0f, true);
    f->glFinish();

    // Framebuffer row y is window row y (the view shows row 0 at its top): no flip.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo->handle());
    // Rows must be packed tightly to match the Mat: a width of 101 takes 303 bytes per row, where
    // the default alignment of 4 would step by 304 and skew the picture.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    out.colour.create(h, w, CV_8UC3);
    f->glReadPixels(0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, out.colour.data);
    cv::Mat depth(h, w, CV_32FC1);
    f->glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data);
    // The clear left 1.0 everywhere, so a smaller depth means a fragment was written there.
    out.coverage = depth < 1.0f;  // 255 where something was drawn
    fbo.reset();
    out.ok = true;
    return out;
}
