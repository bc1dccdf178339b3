#include "crosssectiondraws.h"

#include <QOpenGLFunctions_4_5_Core>

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/passes/streamhubs.h"

namespace multiview {

std::mutex& crossPlaneLock() {
    static std::mutex lock;
    return lock;
}

namespace {
constexpr int kCrossMode = 11;     // the clip pass's cross-section mode
constexpr int kKeptFaces = 0;      // capture stream of the kept faces
constexpr int kSectionStream = 2;  // capture stream of the section segments

// Sets the plane as the clip renderer's cross plane; a plane that cuts nothing clears the
// stored shape instead, so that the passes keep every face. Returns the pass mode to use.
int armPlane(clipRender& clip, const Plane& plane) {
    if (!cutsAnything(plane)) {
        clip.clearClip();
        return 0;
    }
    clip.setCrossPlane(plane.norm, plane.vert);
    return kCrossMode;
}

// Depth testing off for the draw, on again when it ends.
struct DepthTestOff {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    DepthTestOff() {
        if (f) f->glDisable(GL_DEPTH_TEST);
    }
    ~DepthTestOff() {
        if (f) f->glEnable(GL_DEPTH_TEST);
    }
};

// Draws the faces the last clip pass kept of `drawn` in the five views, depth tested against
// that scan alone, as the main view draws it: its depth first, then its colour where it is
// its own nearest surface. So its hidden surfaces (eye and mouth cavities, the insides of
// the ears) stay hidden, while two scans drawn one after the other still add up where they
// overlap. Leaves the depth test off.
void drawOwnNearestSurface(const Renderers& r, MeshOperationCls* drawn, bool show) {
    streamHubs* streams = getStreamHubs();
    const uint32_t vao = streams->streamVaos[kKeptFaces];
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !show) {
        r.mesh->drawMeshViews(vao, streams->clipFeedback, kKeptFaces, 0, true, drawn, show);
        return;
    }
    f->glEnable(GL_DEPTH_TEST);
    f->glDepthMask(GL_TRUE);
    f->glClear(GL_DEPTH_BUFFER_BIT);
    f->glDepthFunc(GL_LESS);
    f->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    r.mesh->drawMeshViews(vao, streams->clipFeedback, kKeptFaces, 0, false, drawn, true);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f->glDepthFunc(GL_LEQUAL);
    r.mesh->drawMeshViews(vao, streams->clipFeedback, kKeptFaces, 0, true, drawn, true);
    f->glDepthFunc(GL_LESS);
    f->glDisable(GL_DEPTH_TEST);
}
}  // namespace

bool crossPlaneNormal(const MeshOperationCls& model, unsigned option, glm::vec3& normal) {
    switch (option) {
    case 0: normal = model.getCsysX(); return true;
    case 1: normal = model.getCsysY(); return true;
    case 2: normal = model.getCsysZ(); return true;
    default: return false;
    }
}

int crossPlaneViewMode(unsigned option) {
    static const int views[3] = {1, 1, 2};
    return option < 3 ? views[option] : -1;
}

glm::vec3 draggedCrossPoint(const glm::vec3& point, int dx, int dy, const glm::vec3& xDir, const glm::vec3& yDir) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    if (ay < ax && ax > 0) return point + (0.05f * float(dx)) * xDir;
    if (ax < ay && ay >= 1) return point + (0.05f * float(dy)) * yDir;
    return point;
}

bool cutsAnything(const Plane& plane) { return plane.norm != glm::vec3(0.0f); }

SectionColours sectionColours(bool currentIsEarlier) {
    if (currentIsEarlier) return {kEarlierScanSection, kLaterScanSection};
    return {kLaterScanSection, kEarlierScanSection};
}

bool drawCrossPoint(const Renderers& r, MeshOperationCls* current, MeshOperationCls* second, const Plane& plane) {
    if (!r.mesh || !r.clip || !current) return false;
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    r.mesh->setGradientType(1);
    getCamera()->applyViewports(2);
    const int mode = armPlane(*r.clip, plane);
    // A clip pass sizes the capture streams for the model it is given, so the second model's
    // larger face list needs no step of its own.
    if (second && r.clip->clipPassNoCamera(nullptr, mode, second)) drawOwnNearestSurface(r, second, true);
    if (r.clip->clipPassNoCamera(nullptr, 0, nullptr)) drawOwnNearestSurface(r, current, true);
    if (f) f->glEnable(GL_DEPTH_TEST);
    return true;
}

bool drawCrossLines(const Renderers& r, MeshOperationCls* current, MeshOperationCls* second, const Plane& plane,
                    const SectionColours& colours, bool showMeshes, const std::function<void(int model)>& afterSection) {
    if (!r.mesh || !r.clip || !current) return false;
    streamHubs* streams = getStreamHubs();
    DepthTestOff depth;
    const int mode = armPlane(*r.clip, plane);
    r.mesh->setGradientType(1);
    getCamera()->applyViewports(2);
    struct Cut {
        MeshOperationCls* passModel;  // null: the current model (registration reset)
        MeshOperationCls* drawn;
        glm::vec4 colour;
    };
    const Cut cuts[2] = {{nullptr, current, colours.current}, {second, second, colours.second}};
    for (int k = 0; k < 2; ++k) {
        const Cut& c = cuts[k];
        if (!c.drawn || !r.clip->clipPassNoCamera(nullptr, mode, c.passModel)) continue;
        if (afterSection) afterSection(k);
        // Each scan hides its own cavities; its section line is drawn over both scans.
        drawOwnNearestSurface(r, c.drawn, showMeshes);
        if (mode == kCrossMode)
            r.mesh->drawClipContourViews(streams->streamVaos[kSectionStream], streams->clipFeedback, kSectionStream, 0,
                                         c.drawn, c.colour);
    }
    if (depth.f) depth.f->glFlush();
    return true;
}

}  // namespace multiview
