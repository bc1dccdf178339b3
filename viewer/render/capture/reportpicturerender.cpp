/*
 * Draws a scan into an offscreen framebuffer of the camera's size and writes the views read back
 * from it as PNG pictures. Each of the three entry points checks the renderer and model, makes the
 * framebuffer, saves the model matrix and then calls drawView once per picture. drawView sets the
 * view, clears, draws the mesh and an optional overlay, and returns the pixels for cropping or
 * conversion. A current OpenGL 4.5 context is needed throughout, and the previous framebuffer
 * bindings, GL viewport and model matrix are put back on return.
 */
#include "reportpicturerender.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>

#include "core/image/imagemarks.h"
#include "core/image/reportpictures.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"

namespace {

const glm::vec4 kPlaneColour(0.6f, 0.6f, 0.6f, 0.5f);
const glm::vec4 kELineColour(1.0f, 1.0f, 1.0f, 1.0f);

// An offscreen framebuffer of the view's size; the framebuffer bound before is bound again
// when it goes.
class ReportFramebuffer {
public:
    // Leaves fbo_ null, and so ok() false, when there is no context, the camera has no positive
    // size or the framebuffer cannot be completed or bound. The bindings and viewport are saved
    // before creation, because bind() replaces them.
    ReportFramebuffer() : f_(currentGl45()) {
        if (!f_) return;
        w_ = static_cast<int>(getCamera()->width);
        h_ = static_cast<int>(getCamera()->height);
        if (w_ <= 0 || h_ <= 0) return;
        f_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo_);
        f_->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo_);
        f_->glGetIntegerv(GL_VIEWPORT, viewport_);
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(w_, h_, format);
        if (!fbo_->isValid() || !fbo_->bind()) fbo_.reset();
    }
    ~ReportFramebuffer() {
        if (!f_ || !fbo_) return;
        // Deleting a bound framebuffer sets the binding back to 0, so the saved bindings can only
        // be restored after this.
        fbo_.reset();
        f_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo_));
        f_->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo_));
        f_->glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }
    bool ok() const { return fbo_ != nullptr; }
    int width() const { return w_; }
    int height() const { return h_; }
    void clear() {
        getCamera()->setViewport(static_cast<float>(w_), static_cast<float>(h_), 0);
        f_->glEnable(GL_DEPTH_TEST);
        f_->glViewport(0, 0, w_, h_);
        f_->glClearColor(0.f, 0.f, 0.f, 1.f);
        f_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The drawn view as BGRA, rows as read back.
    cv::Mat readBack() {
        f_->glFinish();
        // false keeps OpenGL's row order, with the bottom row first. A 32-bit ARGB pixel lies in
        // little-endian memory as B, G, R, A, which is the channel order the four-channel matrix
        // takes over.
        QImage image = fbo_->toImage(false).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) return {};
        // The matrix only wraps the image's memory, which goes with the image on return, hence the
        // clone. The row step is passed because rows may be padded.
        return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()))
            .clone();
    }

private:
    QOpenGLFunctions_4_5_Core* f_ = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    GLint drawFbo_ = 0, readFbo_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    int w_ = 0, h_ = 0;
};

// Puts the model matrix back when it goes.
struct MatrixKeeper {
    MeshOperationCls* model;
    glm::mat4 saved;
    // Reads the matrix at once, so m must not be null; callers make the keeper only after usable()
    // has passed.
    explicit MatrixKeeper(MeshOperationCls* m) : model(m), saved(m->modelMatrix) {}
    ~MatrixKeeper() { model->modelMatrix = saved; }
};

std::vector<glm::vec3> eLineOf(markRender& marks, MeshOperationCls* model) {
    std::vector<glm::vec3> points;
    // Copies the points inside the callback, so drawing happens after withMarks has returned. A
    // slot other than 1 falls back to list 0.
    marks.withMarks([&](markRender& m) { points = m.eLinePoints[m.modelSlot(model) == 1 ? 1 : 0]; });
    return points;
}

// The comparison overlays; the analysis kinds map onto them (3 and 4 both draw the eyes).
void drawOverlay(markRender& marks, MeshOperationCls* model, int comparisonKind) {
    switch (comparisonKind) {
    case 0:
        marks.drawTextLabels(model);
        marks.drawAnalysisPlanes(0, 3, 2, model, kPlaneColour);
        marks.drawAnalysisPlanes(3, 4, 1, model, kPlaneColour);
        break;
    case 1:
        marks.drawAnalysisLines(0, 5, model);
        marks.drawAnalysisPlanes(4, 5, 2, model, kPlaneColour);
        break;
    case 2: marks.drawAnalysisLines(25, 29, model); break;
    case 3: marks.drawAnalysisLines(10, 20, model); break;
    case 4: marks.drawAnalysisLines(5, 10, model); break;
    case 5: marks.drawAnalysisAngles(model); break;
    case 6: marks.drawLinesWithLabels(eLineOf(marks, model), model, kELineColour, true); break;
    default: break;
    }
}

int comparisonKindOfAnalysisKind(int kind) {
    // analysis 0..7: courts, five eyes, mouth, left eye, right eye, brows, nose, E-line
    static const int map[8] = {0, 1, 2, 3, 3, 4, 5, 6};
    return kind >= 0 && kind < 8 ? map[kind] : -1;
}

cv::Mat drawView(ReportFramebuffer& fb, const ReportPictureRenderers& r, MeshOperationCls* model, int viewCode,
                 int comparisonKind) {
    // The view first: it resets the camera, whose viewport the clear then sets.
    model->setViewMode(viewCode);
    fb.clear();
    r.mesh->drawMesh(model, 1.0f, true);
    if (r.marks && comparisonKind >= 0) drawOverlay(*r.marks, model, comparisonKind);
    return fb.readBack();
}

bool usable(const ReportPictureRenderers& r, MeshOperationCls* model, const char* what) {
    // r.marks is not required: without it the mesh is drawn with no overlay.
    if (r.mesh && model) return true;
    LOG(ERROR) << what << ": no scan or no renderer; nothing drawn";
    return false;
}

}  // namespace

int getAnalysisCaptures(const ReportPictureRenderers& r, MeshOperationCls* current, const QString& folder) {
    if (!usable(r, current, "analysis report pictures")) return 0;
    if (!reportpictures::makePictureFolder(folder)) return 0;
    ReportFramebuffer fb;
    if (!fb.ok()) {
        LOG(ERROR) << "analysis report pictures: no framebuffer of the view's size";
        return 0;
    }
    MatrixKeeper keep(current);
    int written = 0;
    for (const reportpictures::AnalysisPicture& p : reportpictures::kAnalysisPictures) {
        const cv::Mat view = drawView(fb, r, current, p.viewCode, comparisonKindOfAnalysisKind(p.kind));
        // Computed after drawView, because the crop depends on the model matrix and camera
        // projection of the view just drawn.
        const cv::Rect crop = imagemarks::getCaptureRect(current->bboxCorners, current->modelMatrix,
                                                         getCamera()->projView, fb.width(), fb.height(), p.viewCode);
        const cv::Mat picture = reportpictures::analysisPicture(view, crop, p.viewCode);
        // The name is appended directly, so folder must end in a separator: "out/" and "a" give
        // "out/a.png", but "out" gives "outa.png". A failed write is not counted and the loop goes
        // on.
        if (reportpictures::writePicture(folder + QLatin1String(p.name) + QStringLiteral(".png"), picture)) ++written;
    }
    return written;
}

bool renderComparisonPicture(const ReportPictureRenderers& r, MeshOperationCls* model, int kind, int viewCode,
                             const QString& path) {
    if (!usable(r, model, "comparison report picture")) return false;
    ReportFramebuffer fb;
    if (!fb.ok()) {
        LOG(ERROR) << "comparison report picture: no framebuffer of the view's size";
        return false;
    }
    MatrixKeeper keep(model);
    const cv::Mat view = drawView(fb, r, model, viewCode, kind);
    return reportpictures::writePicture(path + QStringLiteral(".png"), reportpictures::comparisonPicture(view));
}

int saveSixViewCaptures(const ReportPictureRenderers& r, MeshOperationCls* model, const QString& prefix) {
    if (!usable(r, model, "six-view pictures")) return 0;
    ReportFramebuffer fb;
    if (!fb.ok()) {
        LOG(ERROR) << "six-view pictures: no framebuffer of the view's size";
        return 0;
    }
    MatrixKeeper keep(model);
    int written = 0;
    for (const reportpictures::SixView& v : reportpictures::kSixViews) {
        // -1 asks for the bare mesh without an overlay.
        const cv::Mat view = drawView(fb, r, model, v.viewCode, -1);
        if (reportpictures::writePicture(prefix + QLatin1String(v.name) + QStringLiteral(".png"),
                                         reportpictures::sixViewPicture(view)))
            ++written;
    }
    return written;
}
