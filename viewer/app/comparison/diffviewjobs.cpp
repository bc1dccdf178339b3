/*
 * Shows a scan pair as coloured depth differences, either in the split view or in the difference
 * view, and takes these views down again. Jobs bind and register the pair, then give the scene a
 * view render. The render thread calls that draw for every frame, and the draw looks the models up
 * again each time. Job and draw meet in the comparison backend's renderStepDone flag: a job clears
 * it before it requests a render step, and the step sets it when it ends. The closing jobs remove
 * the view before they drop the data that its draws left behind.
 */
#include "diffviewjobs.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QMetaObject>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <memory>

#include "core/system/atomicfilewrite.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/depthdifference.h"
#include "render/overlays/landmarkmasks.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"
#include "core/comparison/comparisonlayout.h"
#include "core/comparison/depthdifference.h"
#include "core/jobs/jobowner.h"

namespace {

// Polls `done` with the difference jobs' limits; false (logged) when the limit ran out.
template <class Done>
bool waitRenderStep(Done done, const char* job, const char* what) {
    const DiffViewWaitLimits& l = diffViewWaitLimits();
    return waitUntil(done, std::chrono::milliseconds(l.renderStepMs), std::chrono::milliseconds(l.pollMs),
                     std::string(job) + ": " + what + " did not happen");
}

// The pair of the scene in age order (earlier first); nulls without both models.
comparison::OrderedPair scenePair() {
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* current = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!current || !second) return {};
    return comparison::orderPair(current, second, jsonHubs::getInstance()->isJSMEarlierThanDiffMesh());
}

}  // namespace

// One function-local instance serves the whole program. Both hooks start empty, so each caller
// tests a hook before using it.
DiffViewHooks& diffViewHooks() {
    static DiffViewHooks hooks;
    return hooks;
}

DiffViewWaitLimits& diffViewWaitLimits() {
    static DiffViewWaitLimits limits;
    return limits;
}

// The working folder is read at each call, so the path follows a later change of that folder.
QString autoFreeMaskPath() { return QDir::current().absoluteFilePath(QStringLiteral("freemaskAuto.bmp")); }

bool writeAutoFreeMask(const std::vector<float>& map, int w, int h, bool faceType) {
    const cv::Mat mask = autoDifferenceMask(w, h, map, autoMaskThreshold(faceType));
    std::vector<uchar> encoded;
    QString error;
    bool written = false;
    // An encoder exception ends in the same branch as an empty mask or a failed write: `written`
    // stays false and one log entry and one alert cover all three. With an empty mask `error`
    // stays empty too.
    try {
        written = !mask.empty() && cv::imencode(".bmp", mask, encoded);
    } catch (const cv::Exception& e) {
        error = QString::fromStdString(e.what());
    }
    const QString path = autoFreeMaskPath();
    if (written)
        written = writeFileAtomically(path, QByteArray(reinterpret_cast<const char*>(encoded.data()), int(encoded.size())),
                                      &error);
    if (!written) {
        LOG(ERROR) << "difference view: the automatic mask " << path.toStdString() << " could not be written ("
                   << error.toStdString() << "); no volume is measured";
        comparisonAlert(comparisonMessage(writeFailureKey(QDir::currentPath())), 3000);
    }
    return written;
}

bool drawColorContrastInScene() {
    const comparison::OrderedPair pair = scenePair();
    const RenderLayerParts parts = renderLayerParts(*getRenderHubs());
    // The draw needs both models and all three layer parts; if one is missing it returns false
    // before any depth is kept.
    if (!pair.earlier || !pair.later || !parts.mesh || !parts.clip || !parts.pick) return false;
    DepthDifferenceFrame frame;
    if (!drawColorContrastFrame(*parts.mesh, *parts.clip, *parts.pick, pair.earlier, pair.later, &frame)) return false;
    MeshOperationCls* current = getRenderHubs()->currentModel();
    // The depths are stored together with the camera and model matrix of the same frame, so that
    // they can still be related to the scan after the camera has moved. The matrix is the current
    // model's, whether that scan is the earlier or the later one.
    const glm::mat4 cameraModel = getCamera()->getMatrix() * (current ? current->modelMatrix : glm::mat4(1.0f));
    getContrastAnalysis()->keepSplitDepths(frame.splitDepths, frame.width, frame.height, cameraModel);
    return true;
}

bool drawDiffViewInScene() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const comparison::OrderedPair pair = scenePair();
    const RenderLayerParts parts = renderLayerParts(*getRenderHubs());
    if (!pair.earlier || !pair.later || !parts.mesh || !parts.clip || !parts.pick) {
        // Set even though nothing was drawn, otherwise the job waiting for the first draw would
        // sit out its whole limit. The flag therefore says that the draw was called, not that it
        // succeeded.
        contrast->renderStepDone.store(true);
        return false;
    }
    DiffViewDraw draw;
    draw.a = pair.later;
    draw.b = pair.earlier;
    draw.onMap = [contrast](std::vector<float>& map, int w, int h) {
        // The exchange takes the request before the write, so one request gives one attempt: a
        // failed write is not repeated on every following frame, and autoFreeMaskDone is emitted
        // only after a successful one.
        if (contrast->autoFreeMaskPending.exchange(false) &&
            writeAutoFreeMask(map, w, h, BodyPartChooseBackends::isFaceType()))
            emit contrast->autoFreeMaskDone();
        // Runs after the mask was written, so the manual selection narrows the displayed map but
        // not the automatic mask.
        if (const auto& limit = diffViewHooks().limitToManualSelection) limit(map, w, h);
    };
    const bool drawn = drawDiffViewFrame(*parts.mesh, *parts.clip, *parts.pick, draw);
    if (drawn) contrast->measureDiffMapBarEnd();
    // Stored last, so a job that sees the flag also finds the bar end of this frame measured.
    contrast->renderStepDone.store(true);
    return drawn;
}

// ---------------------------------------------------------------- jobs

void colorContrastThread::run() {
    comparisonJobStatus(false);
    comparisonFrontViewLater();
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::LaterOntoEarlier, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    if (comparisonJobCancelled("colorContrastThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    emit getMoreOpenBackends()->contrastModelsNameRenderinQml(pair.names, false);
    comparisonJobStatus(true);
    renderHubs* scene = getRenderHubs();
    {
        // Switching from the split view keeps its halved width.
        auto hold = scene->holdDrawing();
        // Asked again under the hold, because a cancel may have arrived since the check above;
        // from here on the viewport and the view render change together.
        if (jobCancelled()) {
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        // Halving only without a registered split view keeps the step from adding up: a width of
        // 1600 becomes 800, and a second start would otherwise make it 400.
        if (!scene->hasViewRender(viewrender::kSplitView)) {
            emit getLabelDelegate()->drawLinesAndLebels(1);
            Camera* camera = getCamera();
            camera->setViewport(camera->width / 2.0f, camera->height, 1);
        }
        // The lambda captures no model pointers; each frame asks the scene for its pair, so no
        // pointer from this job outlives an unload.
        scene->setViewRender(viewrender::kSplitView, [] { return drawColorContrastInScene(); });
    }
    comparisonFrontViewLater();
    LOG(INFO) << "colour contrast shown";
    outcome_.store(ComparisonOutcome::Shown);
}

void meshDiffViewThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    comparisonJobStatus(false);
    comparisonFrontViewLater();
    contrast->renderStepDone.store(false);
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::SecondOntoCurrent, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    if (isIntraoperative) {
        // Registration inside the face region, then again inside the region where the
        // registered scans agree ("freemask.bmp", written by the first pass).
        const cv::Mat region = faceDiffMaskFromLandmarks(pair.current);
        // Without a region the job does not fail: it goes on with the registration made while
        // binding the pair.
        if (region.empty()) {
            LOG(ERROR) << "meshDiffViewThread: no face region from the landmarks; the landmark registration is kept";
        } else {
            QImage image = ImgProcessCls::cvMat2QImage(region);
            QMetaObject::invokeMethod(getBackends(), [] { getBackends()->setViewModeIm(1); }, Qt::QueuedConnection);
            morphBackends* morph = getMorphBackends();
            // Cleared before the command is issued. Clearing it afterwards could erase the report
            // of a pass that had already finished, and the wait would then run out.
            contrast->renderStepDone.store(false);
            morph->freeAreaRegisterMesh(image, true, true);
            bool inTime = waitRenderStep([contrast] { return contrast->renderStepDone.load(); }, "meshDiffViewThread",
                                         "the face-region registration");
            // The second pass reads the file that the first one writes, so it starts only after
            // the first has reported its end. `inTime` then holds the result of the last wait
            // made, and one failure branch serves both passes.
            if (inTime) {
                contrast->renderStepDone.store(false);
                morph->freeAreaRegisterMesh(QStringLiteral("freemask.bmp"), false, true);
                inTime = waitRenderStep([contrast] { return contrast->renderStepDone.load(); }, "meshDiffViewThread",
                                        "the agreeing-region registration");
            }
            if (!inTime) {
                comparisonAlert(comparisonMessage("对比视图未能显示，请重试"), 3000);
                comparisonJobStatus(true);
                outcome_.store(ComparisonOutcome::Failed);
                return;
            }
        }
    }
    if (comparisonJobCancelled("meshDiffViewThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    emit getMoreOpenBackends()->crossModelsNameRenderinQml(pair.names, false);
    comparisonJobStatus(true);
    if (isNoView) {
        // Without the intraoperative passes the flag is still false from the start of this job,
        // and no draw follows that would set it.
        contrast->renderStepDone.store(true);
        // Its starter's next job (the organ export) waits for this result.
        if (JobTicket* ticket = currentJobTicket()) ticket->succeed();
        LOG(INFO) << "meshDiffViewThread: pair registered (no view)";
        outcome_.store(ComparisonOutcome::NotShown);
        return;
    }
    renderHubs* scene = getRenderHubs();
    if (const auto& reset = diffViewHooks().resetManualVolume) scene->addTask(reset);
    // After the registration passes the flag is true, so without this reset the wait below would
    // end before any difference draw.
    contrast->renderStepDone.store(false);
    {
        // The hold ends with this block, before the wait for the first draw; waiting while still
        // holding the drawing would block the very frame that is awaited.
        auto hold = scene->holdDrawing();
        if (jobCancelled()) {
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        scene->setViewRender(viewrender::kDiffView, [] { return drawDiffViewInScene(); });
    }
    comparisonFrontViewLater();
    if (!waitRenderStep([contrast] { return contrast->renderStepDone.load(); }, "meshDiffViewThread",
                        "the first difference draw")) {
        comparisonAlert(comparisonMessage("对比视图未能显示，请重试"), 3000);
        comparisonJobStatus(true);
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    LOG(INFO) << "difference view shown";
    outcome_.store(ComparisonOutcome::Shown);
}

void deleteColorContrastThread::run() {
    deleteMeshDiffinSplitViewThread::run();
    // The base job has run on this same thread, so its outcome is final here. With any other
    // outcome the depths are kept, as the split view may still be drawing and storing them.
    if (outcome() == ComparisonOutcome::Closed || outcome() == ComparisonOutcome::ClosedAfterTimeout)
        getContrastAnalysis()->releaseSplitDepths();
}

void deleteMeshDiffViewThread::run() {
    const ComparisonWaitLimits& l = comparisonWaitLimits();
    const bool inTime = removeViewAndSecondModel("deleteMeshDiffViewThread", viewrender::kDiffView, l.pollMs,
                                                 l.drawingMs, l.textureMs);
    // A time limit that ran out does not stop the closing: the user is alerted and the status
    // becomes ready, then the bar end is cleared as usual and only the outcome tells the two cases
    // apart.
    if (!inTime) {
        comparisonAlert(comparisonMessage("对比视图未能及时关闭"), 3000);
        comparisonJobStatus(true);
    }
    getContrastAnalysis()->clearDiffMapBarEnd();
    LOG(INFO) << "deleteMeshDiffViewThread: the difference view is closed" << (inTime ? "" : " (after a time limit ran out)");
    outcome_.store(inTime ? ComparisonOutcome::Closed : ComparisonOutcome::ClosedAfterTimeout);
}
