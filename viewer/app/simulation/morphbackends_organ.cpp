#include "morphbackends.h"

#include <easylogging++.h>

#include <chrono>

#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/autovolumejobs.h"
#include "app/comparison/comparisonjobs.h"
#include "app/wiring/labeldelegate.h"
#include "organexportjob.h"
#include "app/wiring/paneljobs.h"
#include "app/wiring/viewcontrol.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// The organ view, each redrawn frame (render thread): one viewport, the second scan, the
// organ with its own matrix over it. The current scan is not drawn, so a transition of it
// (started before the view or by a view button meanwhile) would never reach its last frame
// and the view would redraw without end: it ends at once, placed at its target, unless the
// second scan runs the same transition (whose last frame resets the camera).
bool drawOrganView() {
    Camera* camera = getCamera();
    camera->setViewport(camera->width, camera->height, 0);
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* second = scene->secondModel();
    if (MeshOperationCls* current = scene->currentModel();
        current && current != second && current->transitionPending && !(second && second->transitionPending)) {
        ShownModels alone;
        alone.current = current;
        viewcontrol::endTransitions(alone, *camera);
    }
    if (meshRender* mesh = getMeshRender(); mesh && second) mesh->drawMesh(second, 1.0f, true);
    OrganMesh& organ = *getMorphBackends()->organMesh;
    organ.render(organ.modelMatrix);
    return true;
}

}  // namespace

void morphBackends::getOrganObj() {
    LOG(INFO) << "getOrganObj";
    // The comparison job started just before (the button's no-view registration) is the one
    // this export waits for; a second press replaces the running export.
    std::vector<std::shared_ptr<JobTicket>> comparison = getPanelJobs()->comparison().running();
    std::shared_ptr<JobTicket> registration = comparison.empty() ? nullptr : comparison.back();
    // It uses the second model its registration job loads: that load must not cancel it, so
    // it is counted a job of the current scan (another scan or the panel's tear-down ends it).
    getPanelJobs()->organExport().startReplacing(new getOrganObjThread(std::move(registration)), "getOrganObjThread",
                                                 kJobUsesCurrentScan, autoVolumeLimits().organFileMs);
}

bool morphBackends::isOrganJobRunning() const {
    return getOrganObjThread::running() > 0 || getPanelJobs()->organExport().busy();
}

bool morphBackends::loadOrganMesh() {
    if (!waitUntil([this] { return organMesh->ready.load(); }, std::chrono::milliseconds(organWaitLimitMs),
                   std::chrono::milliseconds(60), "")) {
        LOG(ERROR) << "loadOrganMesh: the organ file " << organMesh->currentPath() << " was not ready within "
                   << organWaitLimitMs << " ms";
        return false;
    }
    if (organMesh->currentPath().empty()) {
        LOG(ERROR) << "loadOrganMesh: no organ file was exported";
        return false;
    }
    return organMesh->loadMesh() && organMesh->initBuffers();
}

bool morphBackends::organPanelView(bool viewOrgan) {
    renderHubs* scene = getRenderHubs();
    if (viewOrgan) {
        if (!this->loadOrganMesh()) {
            emit getLabelDelegate()->labelAlert(comparisonMessage("假体文件尚未就绪"), 3000);
            return false;
        }
        scene->setViewRender(viewrender::kDiffView, [] { return drawOrganView(); });
        scene->redraw.store(true);
        LOG(INFO) << "organPanelView: the organ is shown";
        return true;
    }
    if (scene->hasViewRender(viewrender::kCrossMeshView) || scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) {
        // The point or line comparison still draws the pair: only the organ view goes; the
        // second scan stays for them (their own close unloads it).
        scene->setViewRender(viewrender::kDiffView, {});
        scene->redraw.store(true);
        LOG(INFO) << "organPanelView: the organ view is closed; the comparison keeps its second scan";
        return false;
    }
    if (!removeViewAndSecondModel("organPanelView", viewrender::kDiffView, 10, 5000, 5000))
        LOG(ERROR) << "organPanelView: the organ view did not close in time";
    return false;
}
