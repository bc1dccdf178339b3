/*
 * Measures a face in profile from an offscreen picture. A task draws the model into its own
 * framebuffer, reads the colours back as a grey image, projects the landmarks into the same window
 * coordinates and hands both to the image analysis. The pixels found there go back to model
 * coordinates by unprojecting them with a depth read from that framebuffer, so the render target
 * has to live until the last depth is read. The two markRender methods only queue this work, and
 * the completion flag is set last, also when nothing could be measured.
 */
#include "sideprofileanalysis.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "markrender.h"
#include "profilemeasures.h"
#include "render/scene/renderhubs.h"
#include "core/faceanalysis/sideprofileimage.h"

namespace {

// The offscreen side view: a W × H colour and depth-stencil framebuffer, bound while it
// lives; the earlier binding and viewport 0 come back when it goes.
class SideViewTarget {
public:
    // The earlier bindings and viewport are read before anything is bound, since they could not be
    // recovered afterwards. An incomplete framebuffer does not stop the constructor: it only
    // leaves ok_ false, and the tasks ask ok() before they analyse the image.
    SideViewTarget(QOpenGLFunctions_4_5_Core* f, int w, int h) : f_(f), w_(w), h_(h) {
        f_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding_);
        f_->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding_);
        f_->glGetFloati_v(GL_VIEWPORT, 0, viewport_);
        f_->glGenFramebuffers(1, &fbo_);
        f_->glGenRenderbuffers(2, rb_);
        f_->glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        f_->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        f_->glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        f_->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        f_->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        f_->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        f_->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        f_->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        ok_ = f_->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        f_->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        f_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f_->glViewportIndexedf(0, 0.0f, 0.0f, float(w), float(h));
    }
    // The saved bindings come back before the deletes, because deleting a framebuffer that is
    // still bound would reset the binding to 0. Draw and read bindings are kept apart as they may
    // differ.
    ~SideViewTarget() {
        f_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBinding_));
        f_->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding_));
        f_->glViewportIndexedf(0, viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        f_->glDeleteRenderbuffers(2, rb_);
        f_->glDeleteFramebuffers(1, &fbo_);
    }
    bool ok() const { return ok_; }
    // The colour image as one grey channel, rows as read (row r = window row r).
    cv::Mat grey() const {
        // The matrix is freshly allocated and so has no gaps between rows, which lets glReadPixels
        // fill it in one call. The rows are not flipped: depthAt and unproject count y from the
        // same bottom row.
        cv::Mat rgba(h_, w_, CV_8UC4);
        f_->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        f_->glReadBuffer(GL_COLOR_ATTACHMENT0);
        f_->glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data);
        cv::Mat out;
        cv::cvtColor(rgba, out, cv::COLOR_RGBA2GRAY);
        return out;
    }
    // A position outside the image reads the nearest edge pixel: in a view 800 wide, x = 805 reads
    // column 799. The clamp needs a width and height of at least 1, which sizeOk ensures. If the
    // read fails, d stays at 1, the far end of the depth range.
    float depthAt(int x, int y) const {
        float d = 1.0f;
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        f_->glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }

private:
    QOpenGLFunctions_4_5_Core* f_;
    int w_, h_;
    GLint drawBinding_ = 0, readBinding_ = 0;
    float viewport_[4]{};
    GLuint fbo_ = 0, rb_[2]{};
    bool ok_ = false;
};

// Size and camera matrix of one render. windowOf and unproject both take it, so a point goes to
// the window and back by the same matrix and viewport.
struct SideView {
    int w = 0, h = 0;
    glm::mat4 camera{1.0f};
};

// Renders the model in view code 0 into `target` (bound) and returns the camera used. The
// mesh pass draws the model matrix itself: no swing or transition step turns it away from
// the matrix the landmarks are projected with (a running swing goes on afterwards).
SideView drawSide(const SideProfileServices& s, MeshOperationCls* model, QOpenGLFunctions_4_5_Core* f) {
    Camera* camera = getCamera();
    SideView v;
    v.w = int(camera->width);
    v.h = int(camera->height);
    // Only the swing is saved and put back; a pending or running transition is dropped for good.
    const uint8_t swing = model->autoRotate;
    model->autoRotate = 0;
    model->transitionPending = 0;
    model->transitionFrame = 0;
    if (s.drawMesh) s.drawMesh(model);
    model->autoRotate = swing;
    f->glFlush();
    // Taken after the mesh pass, so a camera change made by that pass is included.
    v.camera = camera->getMatrix();
    return v;
}

glm::vec2 windowOf(const glm::vec3& p, const MeshOperationCls& m, const SideView& v) {
    ScreenView view;
    view.cameraMatrix = v.camera;
    view.width = float(v.w);
    view.height = float(v.h);
    return glm::vec2(projectPoint2Screen(p, m, view));
}

// The inverse of the drawing transform, with the viewport the target has set. It uses the model
// matrix as it is at the call, so the view mode must not change between drawSide and this.
glm::vec3 unproject(float x, float y, float depth, const MeshOperationCls& m, const SideView& v) {
    return glm::unProject(glm::vec3(x, y, depth), m.modelMatrix, v.camera, glm::vec4(0, 0, v.w, v.h));
}

// Tested before a target is made: a size of 0 would give an incomplete framebuffer and an empty
// range for the clamp in depthAt.
bool sizeOk(const char* task) {
    const Camera* camera = getCamera();
    if (int(camera->width) > 0 && int(camera->height) > 0) return true;
    LOG(ERROR) << task << ": the view has no size";
    return false;
}

}  // namespace

void runRickettsLineTask(const SideProfileServices& s, MeshOperationCls* model) {
    LOG(INFO) << "initAnaRickettsLine...";
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!s.marks || !model || !f || !sizeOk("initAnaRickettsLine")) {
        LOG(ERROR) << "initAnaRickettsLine: no model, renderer or GL context; nothing written";
        if (s.marks) s.marks->profileAnalysisShown = true;
        return;
    }
    markRender& marks = *s.marks;
    {
        // The block ends the target's life before the upload and the change of view below, so the
        // caller's framebuffer and viewport are back by then.
        const Camera* camera = getCamera();
        SideViewTarget target(f, int(camera->width), int(camera->height));
        model->setViewMode(0);
        // The product multiplied by modelMatrix gives baseMatrix, so the vector holds the turn
        // from the matrix of this view back to the base one. It has to be computed after
        // setViewMode(0).
        model->rotationVector = ImgProcessCls::rodriguesToVector(model->baseMatrix * glm::inverse(model->modelMatrix));
        const SideView view = drawSide(s, model, f);
        const cv::Mat grey = target.grey();
        // Window positions of the landmark vertices.
        std::vector<glm::vec2> P(70, glm::vec2(-1.0f));
        // The sign of a landmark id is ignored: -812 means vertex 812. Id 0 and ids past the last
        // vertex leave the slot at (-1, -1), a position outside the image.
        for (size_t k = 0; k < 70 && k < model->fmi.size(); ++k) {
            const size_t vertex = size_t(std::abs(model->fmi[k]));
            if (vertex > 0 && vertex < model->verts.size()) P[k] = windowOf(model->verts[vertex].vert, *model, view);
        }
        const SideProfileELine e = target.ok() ? sideProfileELine(grey, P) : SideProfileELine{};
        if (!target.ok()) LOG(ERROR) << "initAnaRickettsLine: the offscreen framebuffer is incomplete; nothing written";
        if (e.ok) {
            // One depth serves all ten points, so they land at the same distance in the view. A
            // point over the background would otherwise get the cleared depth and end up far
            // behind the face.
            const float depth = target.depthAt(int(e.points[0].x), int(e.points[0].y));
            std::array<glm::vec3, 10> Q;
            for (size_t i = 0; i < 10; ++i) Q[i] = unproject(e.points[i].x, e.points[i].y, depth, *model, view);
            // Reorders the points into consecutive pairs: (0,1), (2,6), (3,7), (4,8), (5,9). Point
            // 7, for example, becomes d[5], right after point 3.
            std::vector<glm::vec3> d = {Q[0], Q[1], Q[2], Q[6], Q[3], Q[7], Q[4], Q[8], Q[5], Q[9]};
            extendSegmentEnds(d);
            const std::vector<bool> sides(e.sides.begin(), e.sides.end());
            const std::array<double, 4> values = storeELineResults(marks, model, d, sides);
            appendELineValueLabels(marks, model, d, values);
        }
    }
    marks.uploadVec4Buffer(model);
    model->setViewMode(1);
    marks.withMarks([](markRender& m) { m.profileAnalysisShown = true; });
    LOG(INFO) << "initAnaRickettsLine Done!";
}

void runChinFrontPtTask(const SideProfileServices& s, MeshOperationCls* model, int reference) {
    LOG(INFO) << "chinFrontPtCalculation...";
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!s.marks || !model || !f || !sizeOk("chinFrontPtCalculation")) {
        LOG(ERROR) << "chinFrontPtCalculation: no model, renderer or GL context; nothing written";
        if (s.marks) {
            s.marks->chinSide = 0;
            s.marks->chinPointReady = true;
        }
        return;
    }
    markRender& marks = *s.marks;
    {
        const Camera* camera = getCamera();
        SideViewTarget target(f, int(camera->width), int(camera->height));
        model->setViewMode(0);
        // drawSide saves and restores this 0, so the swing stays off after this task, whereas the
        // E-line task lets it go on.
        model->autoRotate = 0;
        const SideView view = drawSide(s, model, f);
        const cv::Mat grey = target.grey();
        std::vector<glm::vec2> P(70, glm::vec2(-1.0f));
        // The landmarks are taken as stored positions here, not looked up by vertex id as in the
        // E-line task.
        for (size_t k = 0; k < 70 && k < model->fmiCoords.size(); ++k) P[k] = windowOf(model->fmiCoords[k], *model, view);
        const std::optional<glm::ivec2> chin = target.ok() ? sideProfileChinFront(grey, P) : std::nullopt;
        // Runs while the target still lives, because depthAt reads from its framebuffer. Without a
        // chin, chinFrontPoint keeps its earlier value and chinSide 0 is the sign of it.
        marks.withMarks([&](markRender& m) {
            m.chinSide = 0;
            if (!chin) {
                LOG(WARNING) << "chinFrontPtCalculation: no chin front point; nothing written";
            } else {
                const float depth = target.depthAt(chin->x, chin->y);
                m.chinFrontPoint = unproject(float(chin->x), float(chin->y), depth, *model, view);
                if (reference < 0 || size_t(reference) >= model->verts.size()) {
                    LOG(WARNING) << "chinFrontPtCalculation: the reference " << reference
                                 << " is not a vertex of the model; chinSide 0";
                } else {
                    const glm::vec2 w = windowOf(model->verts[size_t(reference)].vert, *model, view);
                    // With the chin in column 310, a reference at x = 310.0 gives 1 and one at
                    // 309.6 gives -1.
                    m.chinSide = w.x >= float(chin->x) ? 1 : -1;
                }
            }
        });
    }
    model->setViewMode(1);
    marks.withMarks([](markRender& m) { m.chinPointReady = true; });
    LOG(INFO) << "chinFrontPtCalculation Done!";
}

// The pointer is captured now but used when the task runs. Until the check it is only compared,
// not dereferenced, since it may no longer point to a model.
void markRender::initAnaRickettsLine(MeshOperationCls* model) {
    scene_.addTask([this, model] {
        // The model may have gone meanwhile: only the scene's models are measured.
        if (model != current() && model != second()) {
            LOG(WARNING) << "initAnaRickettsLine: the model is no longer shown; nothing measured";
            profileAnalysisShown = true;
            return;
        }
        SideProfileServices s;
        s.marks = this;
        s.drawMesh = drawModelMesh;
        runRickettsLineTask(s, model);
    });
}

// The model is looked up when the task runs, so the chin is measured on whichever model is current
// then; none at all still ends with chinPointReady set.
void markRender::chinFrontPtCalculation(int referenceVertex) {
    scene_.addTask([this, referenceVertex] {
        SideProfileServices s;
        s.marks = this;
        s.drawMesh = drawModelMesh;
        runChinFrontPtTask(s, current(), referenceVertex);
    });
}
