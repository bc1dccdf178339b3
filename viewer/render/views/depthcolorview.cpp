/*
 * Colours the current model by depth, using a round trip through the CPU. The model is drawn into
 * the pick buffer, its depths are read back, cropped to the camera's sub-view and normalised, and
 * the result is uploaded to the model's own texture for the final draw. The pick pass changes the
 * bound framebuffers, so the view's state is saved before it and put back on both ways out after
 * it.
 */
#include "depthcolorview.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <algorithm>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"

bool drawDepthColorFrame(renderHubs& scene, meshRender& mesh, pickFbo& pick, DepthColorFrame* out,
                         bool plainWithoutSpread) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // The model is taken once: the one read back is the one whose texture is written and drawn.
    MeshOperationCls* model = scene.currentModel();
    // Checked before any GL state is changed, so this return has nothing to restore.
    if (!f || !model || model->faceVao == 0 || pick.width() <= 0 || pick.height() <= 0) return false;
    Camera* camera = getCamera();
    const int w = std::max(1, static_cast<int>(camera->width));
    const int h = std::max(1, static_cast<int>(camera->height));

    GLint drawBinding = 0, readBinding = 0;
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    const GLboolean blend = f->glIsEnabled(GL_BLEND);

    pick.beginPickPass();
    mesh.drawPickIds(model);
    std::vector<float> read;
    pick.readAll(read, true);

    std::vector<float> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 1.0f);
    // Only the overlap is copied: with a sub-view of 800 × 600 and a pick buffer of 640 × 480, 480
    // rows of 640 values are taken and the rest stays 1.0.
    const int rows = std::min(h, pick.height());
    const int cols = std::min(w, pick.width());
    // Copied row by row because the strides differ: a source row is pick.width() long, a target
    // row w.
    for (int r = 0; r < rows; ++r)
        std::copy_n(read.begin() + std::ptrdiff_t(r) * pick.width(), cols, values.begin() + std::ptrdiff_t(r) * w);
    const DepthRange range = normaliseDepths(values);
    if (plainWithoutSpread && !range.spread) {
        f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
        if (blend) f->glEnable(GL_BLEND);
        camera->applyViewports(camera->layout);
        if (out) {
            out->model = model;
            out->width = w;
            out->height = h;
            out->range = range;
            out->values.clear();
        }
        return false;
    }

    if (!textureHasSize(*f, model->viewportTex, w, h)) mesh.resizeModelTexture(model);
    // With an unpack buffer bound, GL would read the data pointer as an offset into that buffer.
    f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTextureSubImage2D(model->viewportTex, 0, 0, 0, w, h, GL_RED, GL_FLOAT, values.data());
    // Image loads of the draw below see the upload.
    f->glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);

    // The coloured draw has to land in the view's framebuffer, so this comes before it.
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    if (blend) f->glEnable(GL_BLEND);
    camera->applyViewports(camera->layout);

    mesh.drawDiffArea(model, model->viewportTex);
    if (out) {
        out->model = model;
        out->width = w;
        out->height = h;
        out->range = range;
        // Moved only after the upload, which reads from the same vector.
        out->values = std::move(values);
    }
    return true;
}
