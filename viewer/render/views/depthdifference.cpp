/*
 * Compares two models by their window depths and shows the difference as colours on one of them.
 * Both frame functions take the same path: save the view state, run a pick pass per model, compute
 * the map on the CPU, upload it to one model's viewport texture, restore the view, then draw. They
 * differ in layout: the difference view overlays both models in one sub-view, while the contrast
 * view puts them side by side. The clip pass and the capture streams are shared by the models, so
 * each coloured draw runs its own clip pass first.
 */
#include "depthdifference.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <algorithm>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/passes/streamhubs.h"

namespace {

// The framebuffers and blending of the view, kept across the pick passes.
struct ViewState {
    GLint draw = 0, read = 0;
    GLboolean blend = GL_FALSE;
    void save(QOpenGLFunctions_4_5_Core& f) {
        f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        f.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        blend = f.glIsEnabled(GL_BLEND);
    }
    void restore(QOpenGLFunctions_4_5_Core& f) const {
        f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        f.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        // Blending is only switched on again if it was on; a view that had it off is left as it
        // is.
        if (blend) f.glEnable(GL_BLEND);
        Camera* camera = getCamera();
        camera->applyViewports(camera->layout);
    }
};

// One pick pass of `model` into viewport (x0, 0, w, h) of the pick buffer; the w × h block
// of its window depths (pixels outside the pick buffer stay background).
PickReadback pickPass(QOpenGLFunctions_4_5_Core& f, meshRender& mesh, pickFbo& pick, MeshOperationCls* model, int x0,
                      int w, int h) {
    pick.beginPickPass();
    // x0 shifts the model sideways in the pick buffer; the block read back below starts at the
    // same column.
    f.glViewportIndexedf(0, float(x0), 0.0f, float(w), float(h));
    mesh.drawPickHeights(model);
    std::vector<float> depth;
    pick.readAll(depth, false);
    PickReadback out;
    // Starts as background (1.0), so pixels the pick buffer does not cover count as empty.
    out.depth.assign(std::size_t(w) * std::size_t(h), 1.0f);
    const int pw = pick.width();
    const int rows = std::min(h, pick.height());
    // Can be zero or negative when the block starts at or beyond the right edge; the loop then
    // copies nothing. With a buffer 1200 wide, x0 = 800 and w = 800, 400 columns are copied.
    const int cols = std::min(w, pw - x0);
    for (int r = 0; r < rows && cols > 0; ++r) {
        // For r = 2, a buffer 1200 wide, x0 = 800 and w = 800, the copy goes from index 3200 to
        // index 1600.
        const std::ptrdiff_t from = std::ptrdiff_t(r) * pw + x0, to = std::ptrdiff_t(r) * w;
        std::copy_n(depth.begin() + from, cols, out.depth.begin() + to);
    }
    return out;
}

void storeMap(QOpenGLFunctions_4_5_Core& f, meshRender& mesh, MeshOperationCls* model, const std::vector<float>& map,
              int w, int h) {
    // The upload below writes a w × h block, so a texture of another size has to be made again
    // first.
    if (!textureHasSize(f, model->viewportTex, w, h)) mesh.resizeModelTexture(model);
    // Without this, a bound unpack buffer would turn map.data() into an offset.
    f.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f.glTextureSubImage2D(model->viewportTex, 0, 0, 0, w, h, GL_RED, GL_FLOAT, map.data());
    // Makes the upload visible to shaders that read the texture through image loads in the
    // following draws.
    f.glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

// The clip pass of `model` with the current clip mode, then its captured faces with the
// difference colour map of `texture` (all faces when nothing was captured for it).
void drawColoured(meshRender& mesh, clipRender& clip, MeshOperationCls* model, uint32_t texture, bool contrast) {
    const bool clipped = clip.clipPass(nullptr, clip.clipMode(), model);
    streamHubs* streams = getStreamHubs();
    // The pass may fail or the streams may hold another model; zero names are then passed on in
    // place of the captured streams.
    const bool captured = clipped && streams && streams->holdsFacesOf(*model);
    const uint32_t vao0 = captured ? streams->streamVaos[0] : 0, vao1 = captured ? streams->streamVaos[1] : 0;
    const uint32_t feedback = captured ? streams->clipFeedback : 0;
    if (contrast)
        mesh.drawColorContrast(vao0, vao1, feedback, texture, model);
    else
        mesh.drawDiffColorMap(vao0, vao1, feedback, texture, model);
}

bool ready(const pickFbo& pick, const MeshOperationCls* a, const MeshOperationCls* b) {
    // A faceVao of zero means the model has no vertex array to draw from; both models need one.
    return a && b && a->faceVao != 0 && b->faceVao != 0 && pick.width() > 0 && pick.height() > 0;
}

}  // namespace

bool drawDiffViewFrame(meshRender& mesh, clipRender& clip, pickFbo& pick, const DiffViewDraw& draw,
                       DepthDifferenceFrame* out) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !ready(pick, draw.a, draw.b)) return false;
    Camera* camera = getCamera();
    const int w = std::max(1, static_cast<int>(camera->width));
    const int h = std::max(1, static_cast<int>(camera->height));
    ViewState view;
    view.save(*f);
    // Both passes use the same viewport, so equal indices in a and b are the same screen pixel.
    // Each pass is copied out before the next one reuses the pick buffer.
    const PickReadback a = pickPass(*f, mesh, pick, draw.a, 0, w, h);
    const PickReadback b = pickPass(*f, mesh, pick, draw.b, 0, w, h);
    DepthDifferenceParams params;
    params.scale = depthDifferenceScale(camera->isOrth);
    params.maxDepthGap = draw.maxDepthGap;
    std::vector<float> map = depthDifferenceMap(w, h, a, b, params);
    if (draw.onMap) draw.onMap(map, w, h);
    // The map is kept in the texture of draw.a but colours draw.b below.
    storeMap(*f, mesh, draw.a, map, w, h);
    view.restore(*f);

    mesh.drawMesh(draw.a, 1.0f, false);
    drawColoured(mesh, clip, draw.b, draw.a->viewportTex, false);
    if (out) {
        out->width = w;
        out->height = h;
        out->map = std::move(map);
        // This view has no side-by-side depths, so a reused frame must not keep those of an
        // earlier call.
        out->splitDepths.clear();
    }
    return true;
}

bool drawColorContrastFrame(meshRender& mesh, clipRender& clip, pickFbo& pick, MeshOperationCls* a,
                            MeshOperationCls* b, DepthDifferenceFrame* out) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !ready(pick, a, b)) return false;
    Camera* camera = getCamera();
    const int w = std::max(1, static_cast<int>(camera->width));
    const int h = std::max(1, static_cast<int>(camera->height));
    ViewState view;
    view.save(*f);
    const PickReadback left = pickPass(*f, mesh, pick, a, 0, w, h);
    // Drawn into the right half, from column w, yet returned as a w × h block, so it lines up with
    // the left one pixel for pixel.
    const PickReadback right = pickPass(*f, mesh, pick, b, w, w, h);
    DepthDifferenceParams params;
    params.scale = depthDifferenceScale(camera->isOrth);
    params.backgroundTolerance = 1e-5f;
    // The right model comes first here, and the map goes into its texture although it colours the
    // left model.
    std::vector<float> map = depthDifferenceMap(w, h, right, left, params);
    storeMap(*f, mesh, b, map, w, h);
    view.restore(*f);

    f->glViewportIndexedf(0, 0.0f, 0.0f, float(w), float(h));
    drawColoured(mesh, clip, a, b->viewportTex, true);
    f->glViewportIndexedf(0, float(w), 0.0f, float(w), float(h));
    // Has to follow the left model's draw, because this pass replaces the faces captured for it.
    clip.clipPass(nullptr, clip.clipMode(), b);
    mesh.drawMesh(b, 1.0f, true);
    // Leaves viewport 0 on the left half for whatever is drawn next.
    f->glViewportIndexedf(0, 0.0f, 0.0f, float(w), float(h));
    if (out) {
        out->width = w;
        out->height = h;
        out->map = std::move(map);
        out->splitDepths.assign(std::size_t(2 * w) * std::size_t(h), 1.0f);
        for (int r = 0; r < h; ++r) {
            // Joins the halves row by row: with w = 800, row 1 takes its left values to index 1600
            // and its right values to 2400, both read from index 800.
            const std::size_t row = std::size_t(r) * std::size_t(2 * w), src = std::size_t(r) * std::size_t(w);
            std::copy_n(left.depth.begin() + std::ptrdiff_t(src), w, out->splitDepths.begin() + std::ptrdiff_t(row));
            std::copy_n(right.depth.begin() + std::ptrdiff_t(src), w,
                        out->splitDepths.begin() + std::ptrdiff_t(row + std::size_t(w)));
        }
    }
    return true;
}
