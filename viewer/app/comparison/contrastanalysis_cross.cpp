// The comparison backend's cross-section panel (app/comparison/crossviewjobs.h).
#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "crossviewjobs.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/crosssectiondraws.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// Opens, closes and adjusts the cross-section views of the two compared scans. The bind methods
// start a comparison job for a mesh id and treat -1 as a request to close the view. The cutting
// plane belongs to the mark renderer and is edited here through changeCrossPlane, while the camera
// and the models' view modes are changed under the scene's holdDrawing. Methods that move the
// plane finish by setting the redraw flag.
void noSecondScanAlert() { emit getLabelDelegate()->labelAlert(comparisonMessage("请先选择对比的模型。"), 2000); }

void gradientZero() {
    if (meshRender* mesh = getMeshRender()) mesh->setGradientType(0);
}

// Index 0 counts as not set, so with 100 vertices 1 to 99 pass while -1, 0 and 100 fail. Testing
// the sign first keeps a negative index from turning into a huge size_t.
bool validVertex(const MeshOperationCls& model, int v) { return v > 0 && size_t(v) < model.verts.size(); }

}  // namespace

bool ContrastAnalysis::bindDiffMeshCrossView(int mesh_id) {
    if (mesh_id != -1) {
        startComparisonJob(new bindDiffMeshCrossViewThread(mesh_id));
        return true;
    }
    renderHubs* scene = getRenderHubs();
    // The width is doubled only when it is reported as halved, for example 800 back to 1600;
    // without the test a full-width viewport would grow. This comes before the view check, so the
    // width is restored even if the view is not registered.
    if (takePointComparisonHalvedWidth()) {
        auto hold = scene->holdDrawing();
        Camera* camera = getCamera();
        camera->setViewport(camera->width * 2.0f, camera->height, 0);
        scene->redraw.store(true);
    }
    if (!scene->hasViewRender(viewrender::kCrossMeshView)) return true;
    gradientZero();
    getBackends()->cleanClip();
    startRenderingJob(new crossViewCloseThread(viewrender::kBindDiffMeshCrossView, viewrender::kCrossMeshView));
    return true;
}

void ContrastAnalysis::crossMeshByDotView() { whenPairReady("crossMeshByDotView", [] { registerCrossPointView(); }); }

void ContrastAnalysis::reMatchTwoMesh() {
    if (!getRenderHubs()->secondModel()) {
        LOG(ERROR) << "reMatchTwoMesh: no second scan; nothing matched";
        noSecondScanAlert();
        return;
    }
    startComparisonJob(new reMatchTwoMeshThread());
}

void ContrastAnalysis::isClipLineforCrossMeshShow(bool isShow) { showCrossClipLine.store(isShow); }

void ContrastAnalysis::clearClipLineforCrossMesh() {
    renderHubs* scene = getRenderHubs();
    // The overlay goes first, then the records it belongs to, and last the renderer's line data.
    scene->removeOverlayRender(viewrender::kShowClipLineforCrossMesh);
    {
        // The lock covers the clearing alone and is released before the task is queued.
        std::lock_guard<std::mutex> lock(clipLineMutex);
        clipLineRecords.clear();
    }
    // The line data is freed on the render thread. The renderer is looked up when the task runs
    // and may be missing by then.
    scene->addTask([] {
        if (markRender* marks = getMarkRender()) marks->clearDrawLinesFreeData();
    });
}

// Returns true when a job was started or there was nothing to close, and false after it has closed
// the view itself.
bool ContrastAnalysis::bindDiffMeshTripleView(int mesh_id) {
    if (mesh_id != -1) {
        startComparisonJob(new bindDiffMeshTripleViewThread(mesh_id));
        return true;
    }
    renderHubs* scene = getRenderHubs();
    if (!scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) return true;
    emit getLabelDelegate()->drawLinesAndLebels(0);
    {
        // Unlike bindDiffMeshCrossView, this does not ask whether the width was halved: the
        // registered view is the only condition for doubling it.
        auto hold = scene->holdDrawing();
        Camera* camera = getCamera();
        camera->setViewport(camera->width * 2.0f, camera->height, 0);
    }
    // The empty function replaces the view's drawing before the closing job is started.
    scene->setViewRender(viewrender::kBindDiffMeshTripleView, {});
    gradientZero();
    getBackends()->cleanClip();
    startRenderingJob(new crossViewCloseThread(nullptr, viewrender::kBindDiffMeshTripleView));
    return false;
}

void ContrastAnalysis::crossMeshByLineSplitView(uint option) {
    whenPairReady("crossMeshByLineSplitView", [option] {
        renderHubs* scene = getRenderHubs();
        markRender* marks = getMarkRender();
        if (!marks) {
            LOG(ERROR) << "crossMeshByLineSplitView: no mark renderer; nothing shown";
            return;
        }
        {
            // The hold spans the lookup of the models and every use of them, and ends before the
            // view is registered. The pair is checked again under it because a scan can be closed
            // before this callback runs.
            auto hold = scene->holdDrawing();
            MeshOperationCls* current = scene->currentModel();
            MeshOperationCls* second = scene->secondModel();
            if (!current || !second) {
                LOG(ERROR) << "crossMeshByLineSplitView: the comparison was closed; nothing shown";
                return;
            }
            glm::vec3 normal(0.0f);
            const bool newNormal = multiview::crossPlaneNormal(*current, option, normal);
            // Landmark 30 needs a list of at least 31 entries and an index that points at a real
            // vertex.
            const bool hasPoint = current->fmi.size() > 30 && validVertex(*current, current->fmi[30]);
            if (!hasPoint) LOG(ERROR) << "crossMeshByLineSplitView: landmark 30 is not set; the plane point stays";
            const glm::vec3 point = hasPoint ? current->verts[size_t(current->fmi[30])].vert : glm::vec3(0.0f);
            // Normal and point are replaced independently: an option without a normal keeps the
            // old direction, and a missing landmark keeps the old point.
            marks->changeCrossPlane([&](multiview::Plane& plane) {
                if (newNormal) plane.norm = normal;
                if (hasPoint) plane.vert = point;
            });
            current->setViewMode(1);
            second->setViewMode(1);
        }
        // The order of the scans is captured by value, so the drawing keeps the order found here
        // until the view is registered again.
        const bool currentIsEarlier = jsonHubs::getInstance()->isJSMEarlierThanDiffMesh();
        scene->setViewRender(viewrender::kBindDiffMeshTripleView,
                             [currentIsEarlier] { return drawCrossLinesInScene(currentIsEarlier); });
        LOG(INFO) << "line comparison shown (option " << option << ")";
    });
}

void ContrastAnalysis::setBasePtOfLineInCrossView(uint option) {
    renderHubs* scene = getRenderHubs();
    markRender* marks = getMarkRender();
    const int view = multiview::crossPlaneViewMode(option);
    // A negative view means the option has no view mode; the plane and the view then stay as they
    // are and only a redraw is requested.
    if (marks && view >= 0) {
        glm::vec3 normal(0.0f);
        bool newNormal = false;
        {
            auto hold = scene->holdDrawing();
            if (MeshOperationCls* current = scene->currentModel())
                newNormal = multiview::crossPlaneNormal(*current, option, normal);
        }
        // The normal was copied under the hold, so the plane can be changed after drawing has been
        // released.
        if (newNormal) marks->changeCrossPlane([normal](multiview::Plane& plane) { plane.norm = normal; });
        getBackends()->setViewMode(uint(view));
    }
    scene->redraw.store(true);
}

void ContrastAnalysis::moveBasePtOfLineInCrossView(int dx, int dy) {
    // The draws read a copy of the plane taken under its lock: no frame needs waiting for.
    renderHubs* scene = getRenderHubs();
    markRender* marks = getMarkRender();
    glm::vec3 xDir(0.0f), yDir(0.0f);
    bool haveModel = false;
    {
        // The hold protects the model and its axes, not the plane. The axes are copied out, and
        // the flag records that they came from a model, since without one the plane must not move.
        auto hold = scene->holdDrawing();
        if (MeshOperationCls* current = scene->currentModel()) {
            xDir = current->getViewXDir();
            yDir = current->getViewYDir();
            haveModel = true;
        }
    }
    if (marks && haveModel)
        marks->changeCrossPlane([&](multiview::Plane& plane) {
            plane.vert = multiview::draggedCrossPoint(plane.vert, dx, dy, xDir, yDir);
        });
    scene->redraw.store(true);
}
