// The comparison-view switches of the morph backend: split, one-screen contrast and area
// contrast.
#include "morphbackends.h"

#include <QTimer>

#include <chrono>

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/diffviewjobs.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/comparisondraws.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"

void morphBackends::splitView(int mesh_id) {
    if (mesh_id == -1) {
        // The colour contrast shares the name: its kept depth read-back goes with it.
        if (getRenderHubs()->hasViewRender(viewrender::kSplitView))
            startRenderingJob(new deleteColorContrastThread());
        return;
    }
    // Cleared here, before the job starts, so that an area view asked for right after this
    // call waits for this split view's first frame.
    getContrastAnalysis()->renderStepDone.store(false);
    startComparisonJob(new SplitViewThread(mesh_id));
}

void morphBackends::oneScreenContrastView(int mesh_id) {
    if (mesh_id == -1) {
        if (getRenderHubs()->hasViewRender(viewrender::kOneScreenContrastView))
            startRenderingJob(new deleteMeshDiffinOneScreenViewThread());
        return;
    }
    startComparisonJob(new OneScreenContrastViewThread(mesh_id));
}

namespace {
// The flag alone is not enough: splitView(-1) returns without clearing it itself, so the view
// render is checked as well as the second scan.
bool splitViewReady() {
    return getRenderHubs()->secondModel() && getContrastAnalysis()->renderStepDone.load() &&
           getRenderHubs()->hasViewRender(viewrender::kSplitView);
}

void installAreaContrastDraw() {
    // Using the split view's name replaces its draw, and splitView(-1), which looks for that name,
    // ends the area view too. The scans, the camera and the contour points are fetched each time
    // the draw runs, so later changes to them are seen; without a pair of scans it returns false.
    getRenderHubs()->setViewRender(viewrender::kSplitView, [] {
        meshRender* mesh = nullptr;
        comparison::OrderedPair pair;
        if (!comparisonDrawPair(true, mesh, pair)) return false;
        const Camera* camera = getCamera();
        return comparison::drawAreaContrast(*mesh, getMarkRender(), pair, getMorphBackends()->contourPoints,
                                            camera->width, camera->height);
    });
    getBackends()->setViewMode(1);
    LOG(INFO) << "area contrast view shown";
}
}  // namespace

void morphBackends::areaContrastView() {
    if (splitViewReady()) {
        installAreaContrastDraw();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Copied so that a later change of areaWaitLimitMs does not alter a wait already running.
    const int limitMs = areaWaitLimitMs;
    auto* timer = new QTimer(this);
    timer->setInterval(60);
    connect(timer, &QTimer::timeout, this, [timer, start, limitMs] {
        // Readiness is tested before the time limit, so a view that is ready by the last tick is
        // still shown. With the default 60000 ms and a tick every 60 ms, that is about 1000
        // checks.
        if (splitViewReady()) {
            timer->stop();
            // The timer is still emitting the signal this lambda handles; deleting it at once
            // would destroy the lambda while it runs, so the deletion is left to the event loop.
            timer->deleteLater();
            installAreaContrastDraw();
            return;
        }
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) return;
        timer->stop();
        timer->deleteLater();
        LOG(ERROR) << "areaContrastView: the split view did not show both scans within " << limitMs
                   << " ms; the area view is not shown";
        emit getLabelDelegate()->labelAlert(comparisonMessage("对比视图未能显示，请重试"), 3000);
        emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(true);
    });
    timer->start();
}
