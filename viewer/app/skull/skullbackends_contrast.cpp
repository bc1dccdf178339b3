// The skull view's facade: the comparison view (the scan with the skulls left of the split,
// the scan as read again right of it) and the job that enters or leaves it.
#include "skullbackends.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "contrastviewforskullsthread.h"
#include "app/wiring/paneljobs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"
#include "core/jobs/jobowner.h"

namespace {
// These strings are the keys under which views are registered and looked up. The combined view is
// installed elsewhere in the class, so its key here has to match that one exactly or the check on
// entering finds nothing.
const char* const kCombinedView = "skullRender";
const char* const kContrastView = "contrastViewForSkulls";
}  // namespace

// A stored 0 counts as unset, so a width of 1281 with nothing stored gives column 640, while a
// stored 300 is returned whatever the width.
int skullContrastSplit(int storedSplit, float viewWidth) {
    return storedSplit > 0 ? storedSplit : static_cast<int>(viewWidth * 0.5f);
}

// The job calls back into this object, which therefore has to outlive it. The results of both
// halves are dropped here, so a failed entry shows only in the log and in the view.
void SkullBackends::contrastViewForSkulls(bool isLoad) {
    auto* job = new contrastViewForSkullsThread;
    job->isLoad = isLoad;
    job->enter = [this] { enterSkullContrast(); };
    job->leave = [this] { leaveSkullContrast(); };
    // Entering and leaving replace each other: a leave cancels an entry still loading.
    getPanelJobs()->skull().startReplacing(job, isLoad ? "contrastViewForSkulls enter" : "contrastViewForSkulls leave",
                                           kJobUsesCurrentScan | kJobUsesSecondModel, kSlotChangeJobWaitMs);
}

bool SkullBackends::drawSkullContrast() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return true;
    const Camera* camera = getCamera();
    const float w = camera->width, h = camera->height;
    // Read again on each frame, so a changed column takes effect with the next drawing.
    const int split = skullContrastSplit(getContrastAnalysis()->oneScreenContrastWidth.load(), w);
    renderHubs* scene = getRenderHubs();
    meshRender* meshes = getMeshRender();
    // The viewport stays full width for both halves and only the scissor box divides them. Both
    // sides thus share one projection, and moving the split uncovers more of one model without
    // shifting either.
    f->glViewportIndexedf(0, 0.0f, 0.0f, w, h);
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(0, 0, split, int(h));
    if (MeshOperationCls* scan = scene->currentModel(); meshes && scan)
        meshes->drawMesh(scan, float(currentModelAlpha), true);
    renderSkulls();
    // The box is given the full width, not the remainder: with w 1000 and split 400 it reaches
    // past the right edge, where there are no pixels.
    f->glScissor(split, 0, int(w), int(h));
    // The second model is looked up every frame: the leave path may unload it at any time.
    if (MeshOperationCls* second = scene->secondModel(); meshes && second) meshes->drawMesh(second, 1.0f, true);
    // The scissor test is context state; left on, it would clip later drawing to the right part.
    f->glDisable(GL_SCISSOR_TEST);
    return true;
}

bool SkullBackends::enterSkullContrast() {
    renderHubs* scene = getRenderHubs();
    if (scene->hasViewRender(kCombinedView)) scene->setViewRender(kCombinedView, {});
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    jsonHubs* hub = jsonHubs::getInstance();
    bool ok = hub->loadDiffMeshByIndex(-111);
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    if (ok && current && second) {
        emit getBackends()->emitOverallCur(QStringLiteral("WaitCursor"), 0, 0);
        // The registration is computed before the hold is taken, so frames can go on meanwhile;
        // only applying the result needs the drawing stopped.
        const std::optional<glm::mat4> registration =
            jobCancelled() ? std::nullopt : second->registrationOnto(*current, true);
        if (registration) {
            auto hold = scene->holdDrawing();
            // The second model may have been replaced or unloaded during the computation, so the
            // pointer is compared again under the hold before the matrix is applied.
            if (!jobCancelled() && scene->secondModel() == second) second->applyRegistration(*current, *registration);
        } else if (!jobCancelled()) {
            LOG(ERROR) << "contrastViewForSkulls: the scan read again was not registered to the scan; shown as read";
        }
        emit getBackends()->emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0);
    } else {
        ok = false;
        LOG(ERROR) << "contrastViewForSkulls: the scan could not be read again; no comparison view";
    }
    // Sent ahead of the failure return, so the false emitted at the start is followed by true on
    // both paths.
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
    if (!ok) return false;
    bool shown = false;
    {
        auto hold = scene->holdDrawing();
        if (!jobCancelled()) shown = showSkullContrast();
    }
    if (!shown) {
        // Left or closed while it entered: the scan read again goes with it.
        LOG(INFO) << "contrastViewForSkulls: cancelled while entering; the scan read again is unloaded";
        hub->unloadDiffMeshIf(second);
        return false;
    }
    getBackends()->setViewMode(1);
    return true;
}

bool SkullBackends::showSkullContrast() {
    const int split = static_cast<int>(getCamera()->width * 0.5f);
    // Stored before the draw is registered, so the first comparison frame already finds the new
    // column instead of one left from an earlier view.
    getContrastAnalysis()->oneScreenContrastWidth.store(split);
    LOG(INFO) << "contrastViewForSkulls: split at column " << split;
    return getRenderHubs()->setViewRender(kContrastView, [this] { return drawSkullContrast(); });
}

bool SkullBackends::leaveSkullContrast() {
    // A leave that comes before the entry has registered its view ends here; the cancelled entry
    // then unloads the second model itself.
    if (!getRenderHubs()->hasViewRender(kContrastView)) {
        LOG(INFO) << "contrastViewForSkulls: the comparison view is not shown; nothing to leave";
        return false;
    }
    const int limit = int(holdLimit.count());
    return removeViewAndSecondModel("contrastViewForSkulls", kContrastView, 60, limit, limit);
}
