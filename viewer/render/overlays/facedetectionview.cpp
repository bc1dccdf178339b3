/*
 * Draws one model offscreen with the view's camera and turns the result into a colour picture and
 * a coverage mask. Colour is read at the enlarged size, whereas coverage is sampled from the depth
 * buffer at one point per view pixel. The camera layout, the framebuffer and the mesh renderer's
 * options are changed for the draw, so the order of saving, drawing, reading and restoring
 * matters.
 */
#include "facedetectionview.h"

#include <QOpenGLFramebufferObject>

#include <easylogging++.h>

#include <algorithm>
#include <memory>

#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/scene/viewportrestore.h"

int detectionViewScale(int w, int h, int maxSide) {
    // At least 1, so an empty view does not divide by zero. The division rounds down: 1920 x 1080
    // with 4096 gives 2, and a side of 5000 gives 0, which is raised to 1.
    const int side = std::max(std::max(w, h), 1);
    return std::max(1, std::min(4, maxSide / side));
}

DetectionViewImages renderViewForDetection(meshRender& mesh, MeshOperationCls* model, int scale) {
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
    if (w <= 0 || h <= 0) return fail(QStringLiteral("the view has no size yet"));

    scale = std::max(1, std::min(8, scale));
    const int sw = w * scale, sh = h * scale;
    out.scale = scale;

    // Created before the camera and framebuffer change, so its destructor also runs on the failure
    // return below.
    ViewportRestore restore(f);
    // The camera gets the unscaled size and thus the same view; the finer detail comes from the
    // larger glViewport below.
    camera->setViewport(static_cast<float>(w), static_cast<float>(h), 0);
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(sw, sh, format);
    if (!fbo->isValid() || !fbo->bind()) return fail(QStringLiteral("cannot make a %1 x %2 framebuffer").arg(sw).arg(sh));
    f->glEnable(GL_DEPTH_TEST);
    f->glDisable(GL_BLEND);
    f->glViewport(0, 0, sw, sh);
    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    // Clearing to the farthest depth is what the coverage test relies on: a pixel still at 1.0 was
    // not drawn.
    f->glClearDepth(1.0);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // One look whatever the view shows: the texture, lit (shading gives the detector the
    // face's relief), no wireframe.
    const std::function<MeshViewOptions()> shown = mesh.viewOptionSource();
    mesh.setViewOptionSource([] {
        MeshViewOptions look;
        look.lighting = true;
        look.texture = true;
        look.wireframe = false;
        return look;
    });
    mesh.drawMesh(model, 1.0f, true);
    mesh.setViewOptionSource(shown);
    f->glFinish();

    // Framebuffer row y is window row y (the view shows row 0 at its top): no flip.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo->handle());
    // Three bytes per pixel make this necessary: a row of 101 pixels has 303 bytes, which the
    // default alignment of 4 would pad to 304, shifting each following row.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    out.colour.create(sh, sw, CV_8UC3);
    f->glReadPixels(0, 0, sw, sh, GL_BGR, GL_UNSIGNED_BYTE, out.colour.data);
    cv::Mat depth(sh, sw, CV_32FC1);
    f->glReadPixels(0, 0, sw, sh, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data);
    // The fine pixel at the centre of each view pixel (its lower right one for even scales).
    out.coverage.create(h, w, CV_8UC1);
    // With scale 2, view row 10 reads fine row 21; with scale 3, row 31. The last row and column
    // stay inside the picture, since scale / 2 is less than scale.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            out.coverage.at<uchar>(r, c) = depth.at<float>(r * scale + scale / 2, c * scale + scale / 2) < 1.0f ? 255 : 0;
    // Freed here, before restore goes out of scope, so the offscreen framebuffer no longer exists
    // when the earlier state comes back.
    fbo.reset();
    out.ok = true;
    return out;
}
