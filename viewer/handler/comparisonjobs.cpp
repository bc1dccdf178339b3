/*
 * Shows two scans as a split view or on one screen, and closes those views again, from jobs on
 * worker threads. An opening job first binds the pair: the second scan is loaded, checked for
 * landmarks and registered with the current one. It then installs a per-frame draw function in the
 * render scene and queues the switch to the front view. The draw functions fetch the models, their
 * order and the camera again for each frame instead of keeping the job's pointers. Closing goes
 * through one shared routine, and an atomic flag admits one started job at a time.
 */
#include "handler/comparisonjobs.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QMetaObject>

#include <easylogging++.h>

#include "common/languagessetting.h"
#include "gl_hubs/jsonhubs.h"
#include "handler/commonbackends.h"
#include "handler/contrastanalysis.h"
#include "handler/labeldelegate.h"
#include "handler/moreopenbackends.h"
#include "meshes/meshoperationcls.h"
#include "render/camera.h"
#include "render/comparisondraws.h"
#include "render/renderhubs.h"
#include "render/renderlayer.h"
#include "threads/threadsforrendering.h"

namespace {

// Taken by startComparisonJob and given back by endComparisonJob; a start in between is refused.
std::atomic<bool> gComparisonJobRunning{false};

void modelFinish(bool finished) { emit getContrastAnalysis()->setModelFinish(finished); }

}  // namespace

void comparisonJobStatus(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }
void comparisonAlert(const QString& text, double fadeMs) { emit getLabelDelegate()->labelAlert(text, fadeMs); }

void comparisonFrontViewLater() {
    // Queued on the facade, so setViewMode runs later in that object's thread and not inside the
    // calling job.
    backends* b = getBackends();
    QMetaObject::invokeMethod(b, [b] { b->setViewMode(1); }, Qt::QueuedConnection);
}

QString comparisonMessage(const char* key) {
    const QString k = QString::fromUtf8(key);
    // A short-lived instance: the jobs run off the GUI thread, where the singleton lives.
    const QString text = LanguagesSetting().languagesTransferFronFile(QStringLiteral("msg")).value(k).toString();
    // A key without a translation is returned itself, so the alert still has a text.
    return text.isEmpty() ? k : text;
}

// ---------------------------------------------------------------- binding a pair

bool hasLeadingLandmarks(const MeshOperationCls& model) {
    // Looks at no more than the first five entries and takes 0 as not placed: 0, 0, 7 passes,
    // while an empty list or five leading zeros fail, whatever follows the fifth entry.
    for (std::size_t i = 0; i < 5 && i < model.fmi.size(); ++i)
        if (model.fmi[i] != 0) return true;
    return false;
}

QString scanNameOf(const QString& id) {
    static const QRegularExpression stamp(QStringLiteral("^[0-9]{14}$"));
    // right(14) returns the whole id when it is shorter, and that then fails the match. An id of
    // "scan_" plus 14 digits yields the digits; "scan_12" stays as it is.
    const QString tail = id.right(14);
    return stamp.match(tail).hasMatch() ? tail : id;
}

QVariantList pairNames(const QString& currentId, const QString& secondId, bool currentIsEarlier) {
    const QString current = scanNameOf(currentId), second = scanNameOf(secondId);
    return currentIsEarlier ? QVariantList{current, second} : QVariantList{second, current};
}

// On failure out is left untouched, though the second scan may by then be loaded as the comparison
// mesh.
BindResult bindComparisonPair(const PairBindRequest& request, PairBinding& out) {
    jsonHubs* hub = jsonHubs::getInstance();
    // Shared exit for the failures: it sends status true, the counterpart of the false a job sends
    // at its start, and returns the result so that callers can leave in one statement.
    auto fail = [&](BindResult result, const QString& text, double fadeMs) {
        comparisonAlert(text, fadeMs);
        if (request.modelFinishOnFailure) modelFinish(true);
        comparisonJobStatus(true);
        return result;
    };
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) {
        LOG(ERROR) << "comparison: no current model; nothing to compare";
        return fail(BindResult::NoCurrentModel, comparisonMessage("对比模型无法读取，请选择其他模型"), 3000);
    }
    if (!hub->loadDiffMeshByIndex(request.meshId)) {
        LOG(ERROR) << "comparison: the scan at list position " << request.meshId << " could not be loaded";
        return fail(BindResult::LoadFailed, comparisonMessage("对比模型无法读取，请选择其他模型"), 3000);
    }
    MeshOperationCls* second = getRenderHubs()->secondModel();
    if (!second) {
        LOG(ERROR) << "comparison: no second model after loading list position " << request.meshId;
        return fail(BindResult::LoadFailed, comparisonMessage("对比模型无法读取，请选择其他模型"), 3000);
    }
    if (!hasLeadingLandmarks(*second)) {
        LOG(INFO) << "comparison: the scan " << second->recordId.toStdString() << " has no landmarks";
        return fail(BindResult::NoLandmarks, QStringLiteral("此模型未定点，请先定点或者选择其他模型"), 2000);
    }
    const bool currentIsEarlier = hub->isJSMEarlierThanDiffMesh();
    MeshOperationCls* moving = second;
    MeshOperationCls* fixed = current;
    // Normally the second scan moves. With LaterOntoEarlier the roles swap when the current scan
    // is not the earlier one, and the current scan is then registered onto the second.
    if (request.moving == PairMoving::LaterOntoEarlier && currentIsEarlier == false) std::swap(moving, fixed);
    backends* b = getBackends();
    emit b->emitOverallCur(QStringLiteral("WaitCursor"), 0, 0);
    const bool registered = moving->registerMeshWith(*fixed, true);
    // Sent before the result is examined, so a failed registration does not leave the wait cursor
    // on.
    emit b->emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0);
    if (!registered) {
        LOG(ERROR) << "comparison: the two scans could not be registered; no view is shown";
        return fail(BindResult::RegistrationFailed, comparisonMessage("两个模型无法对齐，请检查定点"), 3000);
    }
    out.current = current;
    out.second = second;
    out.currentIsEarlier = currentIsEarlier;
    out.names = pairNames(hub->getModelId(), second->recordId, currentIsEarlier);
    LOG(INFO) << "comparison: pair bound (" << out.names.value(0).toString().toStdString() << " before, "
              << out.names.value(1).toString().toStdString() << " after)";
    return BindResult::Bound;
}

// ---------------------------------------------------------------- the job slot

bool startComparisonJob(QThread* job) {
    bool expected = false;
    // Test and set in one atomic step: of two simultaneous starts one goes on and the other is
    // refused. The refused job is deleted here, so the caller must not touch its pointer after a
    // false result.
    if (!gComparisonJobRunning.compare_exchange_strong(expected, true)) {
        LOG(INFO) << "comparison: another comparison job is running; this start is ignored";
        delete job;
        return false;
    }
    startRenderingJob(job);
    return true;
}

void endComparisonJob() { gComparisonJobRunning.store(false); }
bool comparisonJobRunning() { return gComparisonJobRunning.load(); }

// Handed out by reference, so changed limits apply to later closings.
ComparisonWaitLimits& comparisonWaitLimits() {
    static ComparisonWaitLimits limits;
    return limits;
}

// ---------------------------------------------------------------- draws

bool comparisonDrawPair(bool byAge, meshRender*& mesh, comparison::OrderedPair& pair) {
    renderHubs* scene = getRenderHubs();
    meshRender* renderer = getMeshRender();
    MeshOperationCls* current = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!renderer || !current || !second) return false;
    // Without byAge the current model counts as the earlier one, whatever the ages of the scans.
    const bool currentIsEarlier = !byAge || jsonHubs::getInstance()->isJSMEarlierThanDiffMesh();
    mesh = renderer;
    pair = comparison::orderPair(current, second, currentIsEarlier);
    return true;
}

bool drawSplitViewFrame(bool byAge, bool setsRenderStep) {
    // Set before the models are checked, so a thread polling for this step is released even when
    // there is nothing to draw.
    if (setsRenderStep) getContrastAnalysis()->renderStepDone.store(true);
    meshRender* mesh = nullptr;
    comparison::OrderedPair pair;
    if (!comparisonDrawPair(byAge, mesh, pair)) return false;
    const Camera* camera = getCamera();
    return comparison::drawPlacements(*mesh, comparison::splitPlacement(pair, camera->width, camera->height));
}

// The divider width and the exchange switch are read for each frame, so a change shows without
// installing the draw again.
bool drawOneScreenViewFrame() {
    meshRender* mesh = nullptr;
    comparison::OrderedPair pair;
    if (!comparisonDrawPair(true, mesh, pair)) return false;
    const Camera* camera = getCamera();
    return comparison::drawPlacements(
        *mesh, comparison::oneScreenPlacement(pair, getContrastAnalysis()->oneScreenContrastWidth.load(), camera->width,
                                              camera->height, getMoreOpenBackends()->contrastExchanged.load()));
}

// ---------------------------------------------------------------- jobs

void SplitViewThread::run() {
    // Declared first, so its destructor runs last, on the early return as well as at the end.
    ComparisonSlotRelease release;
    ContrastAnalysis* contrast = getContrastAnalysis();
    modelFinish(false);
    comparisonJobStatus(false);
    // Cleared before this job installs the draw that sets it, so a true left by an earlier step is
    // not taken for this one.
    contrast->renderStepDone.store(false);
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::LaterOntoEarlier, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    modelFinish(true);
    emit getMoreOpenBackends()->contrastModelsNameRenderinQml(pair.names, false);
    emit getLabelDelegate()->drawLinesAndLebels(1);
    renderHubs* scene = getRenderHubs();
    {
        // Halved once: a second start over a shown split view keeps the halved width.
        auto hold = scene->holdDrawing();
        if (!scene->hasViewRender(viewrender::kSplitView)) {
            Camera* camera = getCamera();
            camera->setViewport(camera->width / 2.0f, camera->height, 1);
        }
    }
    comparisonJobStatus(true);
    scene->setViewRender(viewrender::kSplitView, [] { return drawSplitViewFrame(true, true); });
    comparisonFrontViewLater();
    LOG(INFO) << "split view shown";
    outcome_.store(ComparisonOutcome::Shown);
}

void OneScreenContrastViewThread::run() {
    ComparisonSlotRelease release;
    modelFinish(false);
    comparisonJobStatus(false);
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::SecondOntoCurrent, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    modelFinish(true);
    comparisonJobStatus(true);
    MoreOpenBackends* more = getMoreOpenBackends();
    emit more->contrastModelsNameRenderinQml(pair.names, more->contrastExchanged.load());
    // Stored before the draw is installed, so its first frame finds a width. The cast drops the
    // fraction: a camera width of 1001 gives 500.
    getContrastAnalysis()->oneScreenContrastWidth.store(int(getCamera()->width * 0.5f));
    getRenderHubs()->setViewRender(viewrender::kOneScreenContrastView, [] { return drawOneScreenViewFrame(); });
    comparisonFrontViewLater();
    LOG(INFO) << "one-screen contrast view shown";
    outcome_.store(ComparisonOutcome::Shown);
}

namespace {
ComparisonOutcome closeView(const char* job, const char* name, const char* what, bool restoreSplitWidth) {
    renderHubs* scene = getRenderHubs();
    if (!scene->hasViewRender(name)) {
        LOG(INFO) << job << ": the " << what << " is not shown; nothing to end";
        return ComparisonOutcome::NotShown;
    }
    if (restoreSplitWidth) {
        {
            auto hold = scene->holdDrawing();
            Camera* camera = getCamera();
            // Undoes the halving made when the split view was opened: 600 becomes 1200. The check
            // above returns early when the view is not shown, as doubling a width that was not
            // halved would be wrong.
            camera->setViewport(camera->width * 2.0f, camera->height, 0);
        }
        emit getLabelDelegate()->drawLinesAndLebels(0);
    }
    const ComparisonWaitLimits& l = comparisonWaitLimits();
    // A false result means that a time limit ran out; the job still finishes, with an alert and
    // ClosedAfterTimeout in place of Closed.
    const bool inTime = removeViewAndSecondModel(job, name, l.pollMs, l.drawingMs, l.textureMs);
    if (!inTime) {
        comparisonAlert(comparisonMessage("对比视图未能及时关闭"), 3000);
        comparisonJobStatus(true);
    }
    LOG(INFO) << job << ": the " << what << " is closed" << (inTime ? "" : " (after a time limit ran out)");
    return inTime ? ComparisonOutcome::Closed : ComparisonOutcome::ClosedAfterTimeout;
}
}  // namespace

// Passes true because opening the split view halved the camera width.
void deleteMeshDiffinSplitViewThread::run() {
    outcome_.store(closeView("deleteMeshDiffinSplitViewThread", viewrender::kSplitView, "split view", true));
}

// Passes false because opening the one-screen view leaves the camera's viewport alone.
void deleteMeshDiffinOneScreenViewThread::run() {
    outcome_.store(
        closeView("deleteMeshDiffinOneScreenViewThread", viewrender::kOneScreenContrastView, "one-screen view", false));
}
