/*
 * Fills the camera's five-view layout with either two models next to each other or one model cut
 * by two planes in turn. For the cuts, the key points are first turned into two planes; a loop
 * then sets each plane, runs the clip pass and draws what that pass captured. The captures sit in
 * stream buffers shared through getStreamHubs, so whatever reads one has to run before the next
 * clip pass.
 */
#include "multiviewdraws.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/streamhubs.h"

namespace multiview {

namespace {
constexpr int kCrossPlaneMode = 11;  // the clip pass's cross-section mode
constexpr int kSectionStream = 2;    // the stream the clip pass writes the section segments to
constexpr int kKeptFacesStream = 0;

// Index 0 counts as no vertex: a model with 100 vertices accepts 1 to 99.
bool isVertexOf(const MeshOperationCls& model, int v) { return v > 0 && size_t(v) < model.verts.size(); }

// The plane's rectangle, blended over what is drawn (its colour's alpha is the coverage).
void drawTranslucentPlane(markRender& marks, MeshOperationCls* model, const Plane& plane) {
    marks.uploadVec3Buffer(plane.vert, plane.norm, model);
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    const GLboolean wasBlending = f->glIsEnabled(GL_BLEND);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    marks.drawSimplePlane(model, kPlaneColour);
    if (!wasBlending) f->glDisable(GL_BLEND);
}
}  // namespace

bool drawBeforeAfter(meshRender& mesh, MeshOperationCls* current, MeshOperationCls* second) {
    getCamera()->applyViewports(2);
    if (current) mesh.drawMeshMulti(current, true);
    if (second) mesh.drawMeshMulti(second, false);
    return true;
}

bool landmarkPlanes(const MeshOperationCls& model, const std::vector<int>& keyPoints, Plane& first, Plane& second) {
    // The size is tested before entries 5 and 6 are read. All eight entries must be valid, not
    // just those two, and on false both planes stay untouched.
    if (keyPoints.size() != size_t(kKeyPointCount)) return false;
    for (int v : keyPoints)
        if (!isVertexOf(model, v)) return false;
    first.norm = model.getCsysY();
    first.vert = model.verts[size_t(keyPoints[6])].vert;
    second.norm = model.getCsysZ();
    second.vert = model.verts[size_t(keyPoints[5])].vert;
    return true;
}

bool drawLandmarkPlanes(const Renderers& r, MeshOperationCls* model, const std::vector<int>& keyPoints,
                        Plane& planeRecord, const std::function<void(int plane)>& afterSection) {
    Plane planes[2];
    if (!model || !r.mesh || !r.clip || !landmarkPlanes(*model, keyPoints, planes[0], planes[1])) return false;
    streamHubs* streams = getStreamHubs();
    getCamera()->applyViewports(2);
    const glm::vec4 colours[2] = {kFirstSectionColour, kSecondSectionColour};
    for (int k = 0; k < 2; ++k) {
        planeRecord = planes[k];
        r.clip->setCrossPlane(planes[k].norm, planes[k].vert);
        // If the first pass fails, k > 0 is false and the plain mesh pass can still run; if the
        // second fails it is true, because the faces and the first section are already drawn.
        if (!r.clip->clipPassNoCamera(nullptr, kCrossPlaneMode, nullptr)) return k > 0;
        if (afterSection) afterSection(k);
        if (k == 0)
            r.mesh->drawMeshViews(streams->streamVaos[kKeptFacesStream], streams->clipFeedback, kKeptFacesStream, 0,
                                  false, model, true);
        r.mesh->drawClipContourViews(streams->streamVaos[kSectionStream], streams->clipFeedback, kSectionStream, 0,
                                     model, colours[k]);
        // Comes last for each plane, so that it blends over the faces and the section line.
        if (r.marks) drawTranslucentPlane(*r.marks, model, planes[k]);
    }
    return true;
}

}  // namespace multiview
