// The double-eyelid erase mode of the procedure simulation: eyelid borders from a drawn
// stroke or the saved border lines, one erase command per brush stroke, the texture saved
// and restored around the mode; the stroke mask segment and the snapping of a pressed point
// to the model's outline.
#include <easylogging++.h>

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/records/jsoneditformodel.h"
#include "analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "texturecommandmakers.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

namespace {

// Screen strokes and saved 3D lines become eyelid borders on the texture, and the borders of the
// touched side go into an undoable erase command. Both border routes write eyelidBorders, and
// eraseDoubleEyelids takes one side of it for each stroke. The side is told by comparing z with
// landmark 27, so the model needs its landmarks. cancelEraseEyelids can restore a texture only
// after saveTexture has kept one. Separate from this, a stroke segment is drawn as a mask image,
// and a point is snapped by means of an offscreen picture of the model.
constexpr int kStrokeFirstPoint = 6;  // canvas list: 6 paint settings, then the points
constexpr int kNoseBridgeLandmark = 27;

MeshOperationCls* eyelidModel() { return getRenderHubs()->currentModel(); }

// The lateral coordinate of landmark 27 of the model; false when it has none.
bool noseBridgeZ(const MeshOperationCls& m, float& z) {
    // The landmark list may have fewer than 28 entries, and an entry may be negative or beyond the
    // vertices. z is written only once all of these checks pass, so a caller must not use it after
    // false.
    if (m.fmi.size() <= size_t(kNoseBridgeLandmark)) return false;
    const int v = m.fmi[size_t(kNoseBridgeLandmark)];
    if (v < 0 || size_t(v) >= m.verts.size()) return false;
    z = m.verts[size_t(v)].vert.z;
    return true;
}

// A list no longer than first gives no points. An entry that does not hold a point is not skipped:
// QVariant turns it into (0, 0).
std::vector<glm::ivec2> strokePoints(const QVariantList& data, int first) {
    std::vector<glm::ivec2> points;
    for (int i = first; i < data.size(); ++i) {
        const QPoint p = data[i].toPoint();
        points.emplace_back(p.x(), p.y());
    }
    return points;
}

// Pairs each face id with its position and stops at the shortest of the three lengths: 10 points
// asked for, 8 ids and 9 positions give 8 picks.
std::vector<BorderPick> picksOf(const FacadePickAnswer& a, size_t count) {
    std::vector<BorderPick> picks;
    for (size_t i = 0; i < count && i < a.ids.size() && i < a.points.size(); ++i) picks.push_back({a.ids[i], a.points[i]});
    return picks;
}

}  // namespace

int AnaloguePlastic::eyelidSlots() { return eyelidBorderSlots(BodyPartChooseBackends::isMFaceType()); }

// The stroke's screen points are picked on the model in one request, then passed with the
// landmark's z and the texture size to strokeEyelidBorders, which writes eyelidBorders. The
// returns before that call leave the earlier borders in place.
void AnaloguePlastic::getEyelidBorder(QVariantList data) {
    if (data.size() <= 1) return;
    MeshOperationCls* m = eyelidModel();
    const FacadeServices& s = facadeServices();
    float z27 = 0.0f;
    if (!m || !s.pickPoints || !noseBridgeZ(*m, z27) || m->texture.isNull()) {
        LOG(WARNING) << "getEyelidBorder: no model with landmarks and texture, or no pick; border unchanged";
        return;
    }
    const std::vector<glm::ivec2> points = strokePoints(data, kStrokeFirstPoint);
    // A list of 2 to 6 entries has settings but no points and ends here. With 9 entries, the
    // points are those at indices 6, 7 and 8.
    if (points.empty()) return;
    const FacadePickAnswer a = s.pickPoints(points);
    if (!a.answered) {
        LOG(WARNING) << "getEyelidBorder: the pick was not answered; border unchanged";
        return;
    }
    const int slotCount = eyelidSlots();
    if (!strokeEyelidBorders(*m, picksOf(a, points.size()), slotCount, z27, m->texture.width(), m->texture.height(),
                             eyelidBorders)) {
        LOG(INFO) << "getEyelidBorder: no point of the stroke is on the model; border unchanged";
        return;
    }
    for (int side = 0; side < 2; ++side)
        if (!eyelidBorders[size_t(side)].empty() && !eyelidBorders[size_t(side)][0].empty())
            LOG(INFO) << "getEyelidBorder: side " << side << ", " << eyelidBorders[size_t(side)][0].size()
                      << " points per slot";
}

void AnaloguePlastic::setEyelidBorder() {
    MeshOperationCls* m = eyelidModel();
    const FacadeServices& s = facadeServices();
    float z27 = 0.0f;
    if (!m || !s.pickPoints || !noseBridgeZ(*m, z27) || m->texture.isNull()) {
        LOG(WARNING) << "setEyelidBorder: no model with landmarks and texture, or no pick; borders unchanged";
        return;
    }
    m->setViewMode(1);
    getRenderHubs()->redraw = true;
    const int slotCount = eyelidSlots();
    // From here on the earlier borders are gone. If no saved line can be used, the borders stay
    // empty, unlike a drawn stroke that misses the model.
    eyelidBorders = emptyEyelidBorders(slotCount);
    std::vector<TeachingLine*> lines;
    JsonEditforModel(QStringLiteral("eyelidBorder")).readLines(lines);
    const Camera* camera = getCamera();
    const glm::vec4 viewport(0.0f, 0.0f, camera->width, camera->height);
    int used = 0;
    for (TeachingLine* line : lines) {
        if (!line || line->pts.empty()) continue;
        std::vector<glm::ivec2> screen;
        for (const glm::vec3& p : line->pts) {
            // glm::project multiplies projection, model matrix and point in that order, so the
            // combined projView can stand in the projection's place.
            const glm::vec3 w = glm::project(p, m->modelMatrix, camera->projView, viewport);
            // Every saved point gives one screen point, even one outside the view, so index i of
            // the answer still belongs to pts[i].
            screen.emplace_back(int(w.x), int(w.y));
        }
        // Each line has a pick of its own, so an unanswered pick loses that line and not the
        // others.
        const FacadePickAnswer a = s.pickPoints(screen);
        if (!a.answered) {
            LOG(WARNING) << "setEyelidBorder: the pick was not answered; line skipped";
            continue;
        }
        std::vector<BorderPick> picks;
        // Only the face id comes from the pick; the position stays the saved one. A missing id
        // becomes -1, which keeps the picks as long as the line.
        for (size_t i = 0; i < line->pts.size(); ++i)
            picks.push_back({i < a.ids.size() ? a.ids[i] : -1.0f, line->pts[i]});
        if (applySavedBorderLine(*m, picks, slotCount, z27, m->texture.width(), m->texture.height(), eyelidBorders)) ++used;
    }
    // The lines are raw pointers owned by this method. The loop above may skip a line with
    // continue, but a return added there would leak them.
    for (TeachingLine* line : lines) delete line;
    LOG(INFO) << "setEyelidBorder: " << used << " saved lines";
}

void AnaloguePlastic::eraseDoubleEyelids(QString maskFile, QVariantList data) {
    if (currentCommand) {
        // A face drag still pending goes on the stack before the stroke's command.
        ClipMorphCommand* drag = currentCommand;
        // The member is emptied before the push, so it no longer points at a command that has been
        // handed to the undo stack.
        currentCommand = nullptr;
        LOG(INFO) << "eraseDoubleEyelids: the pending face drag is pushed first";
        getUndoBackends()->push(drag);
    }
    MeshOperationCls* m = eyelidModel();
    const FacadeServices& s = facadeServices();
    float z27 = 0.0f;
    int side = -1;
    if (m && s.pickPoints && noseBridgeZ(*m, z27) && data.size() > kStrokeFirstPoint) {
        // Only the first and last points decide the side. With 7 entries there is one point, and
        // both ends are that point.
        const QPoint p0 = data[kStrokeFirstPoint].toPoint(), p1 = data.back().toPoint();
        const FacadePickAnswer a = s.pickPoints({glm::ivec2(p0.x(), p0.y()), glm::ivec2(p1.x(), p1.y())});
        std::vector<float> z;
        for (size_t i = 0; a.answered && i < 2 && i < a.ids.size() && i < a.points.size(); ++i)
            if (a.ids[i] > 0.0f) z.push_back(a.points[i].z);
        // An end off the model has no position: the side comes from the ends on it.
        if (z.size() == 1) z.push_back(z[0]);
        // One end on the model at z 12 gives the pair 12 and 12. With both ends off the model the
        // list is empty and side stays -1.
        if (z.size() == 2) side = eyelidBorderSide(z27, z[0], z[1]);
    }
    std::vector<BorderPolyline> lines;
    // A side of -1, or one with no borders yet, leaves lines empty. The erase command is still
    // pushed in that case, just without a border.
    if (side >= 0 && size_t(side) < eyelidBorders.size()) lines = eyelidBorders[size_t(side)];
    if (side < 0) LOG(INFO) << "eraseDoubleEyelids: no end of the stroke on the model; no border";
    const auto& make = textureCommandMakers().wrinklesRemoveBorders;
    // The lambda refers to maskFile and lines of this call, so it has to be run before this method
    // returns and must not be stored. bool(make) tells the receiver whether a maker is set at all.
    pushTextureCommand([&] { return make(maskFile, lines); }, bool(make), "eraseDoubleEyelids");
}

void AnaloguePlastic::saveTexture() {
    MeshOperationCls* m = eyelidModel();
    if (!m || m->texture.isNull()) {
        LOG(WARNING) << "saveTexture: no model texture; nothing saved";
        return;
    }
    // QImage::copy takes the pixels too, so later edits of the model's texture do not reach the
    // saved one.
    savedTexture = m->texture.copy();
    // Restoring straight after saving sends the same picture up again and makes setImageFinish
    // signal false and then true.
    cancelEraseEyelids();
}

void AnaloguePlastic::cancelEraseEyelids() {
    if (savedTexture.isNull()) {
        LOG(WARNING) << "cancelEraseEyelids: no texture was saved; the texture stays as it is";
        return;
    }
    // The queued task holds its own picture, so a later saveTexture can replace savedTexture
    // without changing what this restore uploads. savedTexture itself is kept, so the restore can
    // be repeated.
    const QImage image = savedTexture.copy();
    getRenderHubs()->queueTask([this, image] {
        emit setImageFinish(false);
        // The model is looked up when the task runs, so the picture goes to whichever model is
        // current at that moment.
        MeshOperationCls* m = getRenderHubs()->currentModel();
        if (m && m->textureUpload)
            m->textureUpload(image.copy());
        else
            LOG(WARNING) << "cancelEraseEyelids: no model to restore the texture of";
        getRenderHubs()->redraw = true;
        // Sent even when no model was found, so a listener that saw false is not left waiting.
        emit setImageFinish(true);
    });
}

// Each call replaces strokeMaskImage with a mask of this one segment; earlier segments are not
// added up here.
void AnaloguePlastic::freemaskOperate(QPoint pre_pt, QPoint cur_pt, int width) {
    strokeMaskImage = ImgProcessCls::cvMat2QImage(
        strokeSegmentMask(cv::Point(pre_pt.x(), pre_pt.y()), cv::Point(cur_pt.x(), cur_pt.y()), width));
}

// The snapping needs a current GL context, so it runs as a render task. The point returned there
// is dropped, and the caller gets its answer through sendPt2Qml.
void AnaloguePlastic::autoAdsorptVert(uint x, uint y) {
    getRenderHubs()->addTask([this, x, y] { adsorbToOutline(x, y); });
}

// Draws the model into an offscreen framebuffer, turns the picture grey and lets
// findMaskNeighborPixel choose the point. Every exit emits sendPt2Qml, with the given point
// unchanged when the model cannot be drawn.
QPoint AnaloguePlastic::adsorbToOutline(uint x, uint y) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    MeshOperationCls* m = getRenderHubs()->currentModel();
    meshRender* mesh = getMeshRender();
    Camera* camera = getCamera();
    const int w = int(camera->width), h = int(camera->height);
    if (!f || !m || !mesh || w <= 0 || h <= 0) {
        LOG(WARNING) << "autoAdsorptVert: no model or view to draw; point kept";
        emit sendPt2Qml(x, y);
        return QPoint(int(x), int(y));
    }
    // Draw and read framebuffers can be bound separately, so both are noted, along with the
    // viewport, before the offscreen drawing changes them.
    GLint drawFbo = 0, readFbo = 0, vp[4] = {0, 0, 0, 0};
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    f->glGetIntegerv(GL_VIEWPORT, vp);
    QImage image;
    {
        QOpenGLFramebufferObjectFormat format;
        // A framebuffer object has no depth buffer by default. Without this one the depth test
        // could not hide far surfaces behind near ones.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        QOpenGLFramebufferObject fbo(w, h, format);
        if (fbo.isValid() && fbo.bind()) {
            f->glEnable(GL_DEPTH_TEST);
            // Black turns into grey 0, which sets the background apart from any model pixel that
            // is not itself black.
            f->glClearColor(0.f, 0.f, 0.f, 1.f);
            f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            f->glViewport(0, 0, w, h);
            mesh->drawMesh(m, 1.0f, true);
            f->glFlush();
            // Row 0 of the framebuffer is the top of the view as shown: no flip.
            image = fbo.toImage(false);
        }
    }
    // This comes after the block has destroyed fbo, so its destructor cannot disturb the restored
    // bindings. It also runs when fbo was not valid.
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFbo));
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFbo));
    f->glViewport(vp[0], vp[1], vp[2], vp[3]);
    if (image.isNull()) {
        LOG(ERROR) << "autoAdsorptVert: the view could not be drawn offscreen; point kept";
        emit sendPt2Qml(x, y);
        return QPoint(int(x), int(y));
    }
    // argb has to live as long as bgra, which only looks into its pixels. On a little-endian
    // machine Format_ARGB32 lies in memory as blue, green, red, alpha, the order COLOR_BGRA2GRAY
    // expects.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const cv::Mat bgra = ImgProcessCls::QImage2cvMat(argb);  // a view of argb's pixels
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    // Assigning a cv::Mat shares the pixels and counts references, so the member keeps this
    // picture alive after the method returns.
    lastAdsorptMask = grey;
    cv::Point snapped;
    ImgProcessCls::findMaskNeighborPixel(grey, int(x), int(y), snapped);
    if (snapped.x != int(x) && snapped.y != int(y)) mesh->setGradientType(2);
    LOG(INFO) << "autoAdsorptVert: (" << x << ", " << y << ") -> (" << snapped.x << ", " << snapped.y << ")";
    emit sendPt2Qml(uint(snapped.x), uint(snapped.y));
    return QPoint(snapped.x, snapped.y);
}
