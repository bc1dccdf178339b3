/*
 * Shows the current scan and a second one in a split view or in one view divided by a column, and
 * takes those views down again. A showing job loads the second scan, registers the pair, then
 * installs a draw callback in the render scene under the drawing hold. The callbacks fetch both
 * models from the scene at every frame, so they keep nothing of the job that installed them.
 * Cancelling is cooperative: jobs test for it between steps, the last time under the hold just
 * before the view goes in. The registered split view also stands for a halved camera width, so
 * whoever ends that view doubles the width once.
 */
#include "comparisonjobs.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QMetaObject>

#include <easylogging++.h>

#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/moreopenbackends.h"
#include "app/wiring/paneljobs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/comparisondraws.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"
#include "core/jobs/jobowner.h"

namespace {

void modelFinish(bool finished) { emit getContrastAnalysis()->setModelFinish(finished); }

}  // namespace

void comparisonJobStatus(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }
void comparisonAlert(const QString& text, double fadeMs) { emit getLabelDelegate()->labelAlert(text, fadeMs); }

// The lambda runs in the thread that owns the backends object, after the job has moved on, so a
// job must not rely on the front view being set when this returns.
void comparisonFrontViewLater() {
    backends* b = getBackends();
    QMetaObject::invokeMethod(b, [b] { b->setViewMode(1); }, Qt::QueuedConnection);
}

// The key is itself the readable UTF-8 message, so a missing or empty table entry still gives the
// user a text to read.
QString comparisonMessage(const char* key) {
    const QString k = QString::fromUtf8(key);
    // A short-lived instance: the jobs run off the GUI thread, where the singleton lives.
    const QString text = LanguagesSetting().languagesTransferFronFile(QStringLiteral("msg")).value(k).toString();
    return text.isEmpty() ? k : text;
}

// ---------------------------------------------------------------- binding a pair

bool hasLeadingLandmarks(const MeshOperationCls& model) {
    // Zero marks an unset slot. A list shorter than five is read only to its end, and an empty one
    // gives false. With slots 0, 0, 7, 0, 0 the third decides and the result is true; a value in
    // the sixth slot alone does not count.
    for (std::size_t i = 0; i < 5 && i < model.fmi.size(); ++i)
        if (model.fmi[i] != 0) return true;
    return false;
}

// With current A and second B, the result is A, B when the current scan is the earlier one and B,
// A otherwise.
QVariantList pairNames(const QString& currentId, const QString& secondId, bool currentIsEarlier) {
    const QString current = scanNameOf(currentId), second = scanNameOf(secondId);
    return currentIsEarlier ? QVariantList{current, second} : QVariantList{second, current};
}

// The output is filled only on Bound. On every other result the caller's binding keeps its null
// models, and the alerts and status signals have already been sent, so the caller only has to
// record its outcome and return.
BindResult bindComparisonPair(const PairBindRequest& request, PairBinding& out) {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* loaded = nullptr;  // the second model this job loaded
    // Every early exit goes through here, so the status signal that frees the panel cannot be
    // forgotten. A cancel before the load unloads nothing, because the loaded pointer is still
    // null then. Other failures leave the second model in its slot.
    auto fail = [&](BindResult result, const QString& text, double fadeMs) {
        if (result != BindResult::Cancelled) comparisonAlert(text, fadeMs);
        // A cancelled job takes its own second model back (a panel closed meanwhile finds
        // no view of it to end).
        if (result == BindResult::Cancelled && loaded) hub->unloadDiffMeshIf(loaded);
        if (request.modelFinishOnFailure || result == BindResult::Cancelled) modelFinish(true);
        comparisonJobStatus(true);
        return result;
    };
    auto cancelled = [&] {
        if (!jobCancelled()) return false;
        LOG(INFO) << "comparison: the job was cancelled; the pair is not bound";
        return true;
    };
    if (cancelled()) return fail(BindResult::Cancelled, QString(), 0);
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
    // From here on a cancel gives this model back. It is unloaded by pointer, so a model that
    // another job has put in the slot meanwhile is left alone.
    loaded = second;
    if (!second) {
        LOG(ERROR) << "comparison: no second model after loading list position " << request.meshId;
        return fail(BindResult::LoadFailed, comparisonMessage("对比模型无法读取，请选择其他模型"), 3000);
    }
    // Checked before registering, since the registration is computed from the landmarks; the user
    // gets a message naming the cause instead of a general registration failure.
    if (!hasLeadingLandmarks(*second)) {
        LOG(INFO) << "comparison: the scan " << second->recordId.toStdString() << " has no landmarks";
        return fail(BindResult::NoLandmarks, comparisonMessage("此模型未定点，请先定点或者选择其他模型"), 2000);
    }
    const bool currentIsEarlier = hub->isJSMEarlierThanDiffMesh();
    MeshOperationCls* moving = second;
    MeshOperationCls* fixed = current;
    // The second model moves by default. With LaterOntoEarlier and a current scan that is the
    // later one, the roles swap and the current model is moved onto the second. With
    // SecondOntoCurrent there is no swap, so the current model keeps its placement whatever the
    // ages.
    if (request.moving == PairMoving::LaterOntoEarlier && currentIsEarlier == false) std::swap(moving, fixed);
    if (cancelled()) return fail(BindResult::Cancelled, QString(), 0);
    backends* b = getBackends();
    emit b->emitOverallCur(QStringLiteral("WaitCursor"), 0, 0);
    // Only computes the matrix; nothing is written into the moving model yet. This runs without
    // the drawing hold, so frames go on being drawn meanwhile, and the pair has to be checked
    // again before the result is applied.
    const std::optional<glm::mat4> registration = moving->registrationOnto(*fixed, true);
    // Restored before the result is looked at, so a failed registration does not leave the wait
    // cursor on.
    emit b->emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0);
    if (!registration) {
        LOG(ERROR) << "comparison: the two scans could not be registered; no view is shown";
        return fail(BindResult::RegistrationFailed, comparisonMessage("两个模型无法对齐，请检查定点"), 3000);
    }
    {
        // Frames draw the moved scan's matrices: they change under the drawing hold, and not
        // at all for a job cancelled meanwhile.
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        if (cancelled()) return fail(BindResult::Cancelled, QString(), 0);
        // The matrix belongs to exactly these two models. If either slot now holds another one,
        // applying it would misplace a scan it was not computed for, so the job ends as cancelled
        // and alerts nothing.
        if (scene->currentModel() != current || scene->secondModel() != second) {
            LOG(INFO) << "comparison: the pair changed while it was registered; it is not bound";
            return fail(BindResult::Cancelled, QString(), 0);
        }
        moving->applyRegistration(*fixed, *registration);
    }
    out.current = current;
    out.second = second;
    out.currentIsEarlier = currentIsEarlier;
    // An imported mesh saved as a scan is named after that scan.
    const QString openScan = hub->openScanRowId();
    // The names follow age and not which scan was moved, so both kinds of view list the earlier
    // scan first.
    out.names = pairNames(openScan.isEmpty() ? hub->getModelId() : openScan, second->recordId, currentIsEarlier);
    LOG(INFO) << "comparison: pair bound (" << out.names.value(0).toString().toStdString() << " before, "
              << out.names.value(1).toString().toStdString() << " after)";
    return BindResult::Bound;
}

// ---------------------------------------------------------------- the job slot

bool startComparisonJob(QThread* job) {
    // The new press wins: the jobs still running are cancelled (they bind and register
    // nothing more), and the new job begins once they have ended.
    getPanelJobs()->comparison().startReplacing(job, job->metaObject()->className(),
                                                kJobUsesCurrentScan | kJobUsesSecondModel,
                                                comparisonWaitLimits().drawingMs);
    // Says only that the job was handed to the owner. Whether its view came up is told later by
    // the job's outcome.
    return true;
}

bool comparisonJobRunning() { return getPanelJobs()->comparison().busy(); }

// For use after a successful binding, when the binding routine no longer cleans up. The model is
// unloaded before the signals go out, so the panel becomes free only once the unload has been
// asked for.
bool comparisonJobCancelled(const char* job, MeshOperationCls* loaded) {
    if (!jobCancelled()) return false;
    LOG(INFO) << job << ": cancelled; nothing more is shown";
    if (loaded) jsonHubs::getInstance()->unloadDiffMeshIf(loaded);
    modelFinish(true);
    comparisonJobStatus(true);
    return true;
}

// One instance shared by all callers and returned by reference, so a changed limit applies to the
// waits started afterwards.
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
    // Without byAge the age is not asked for at all and the current model takes the earlier place.
    // Both outputs are written only past the null check above.
    const bool currentIsEarlier = !byAge || jsonHubs::getInstance()->isJSMEarlierThanDiffMesh();
    mesh = renderer;
    pair = comparison::orderPair(current, second, currentIsEarlier);
    return true;
}

bool drawSplitViewFrame(bool byAge, bool setsRenderStep) {
    // Set before the models are looked up, so a frame that finds no pair still reports the step as
    // done.
    if (setsRenderStep) getContrastAnalysis()->renderStepDone.store(true);
    meshRender* mesh = nullptr;
    comparison::OrderedPair pair;
    if (!comparisonDrawPair(byAge, mesh, pair)) return false;
    const Camera* camera = getCamera();
    return comparison::drawPlacements(*mesh, comparison::splitPlacement(pair, camera->width, camera->height));
}

// The column position and the exchange flag are read anew at every frame, so a change to either
// shows in the next one without registering the view again.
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

namespace {
// Under the drawing hold, just before a job registers its view: true when it may; after a
// cancel the panel is freed and the second model the job loaded is unloaded (after the hold).
bool viewStillWanted(std::unique_lock<std::recursive_timed_mutex>& hold, MeshOperationCls* loaded) {
    // After a false return the caller's lock is already released, so the caller must return at
    // once and leave scene and camera alone. The lock object knows it no longer owns the mutex,
    // and its destructor does nothing more.
    if (!jobCancelled()) return true;
    comparisonJobStatus(true);
    hold.unlock();
    jsonHubs::getInstance()->unloadDiffMeshIf(loaded);
    return false;
}
}  // namespace

void SplitViewThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    modelFinish(false);
    comparisonJobStatus(false);
    // Cleared before the view is registered; drawSplitViewFrame sets it again when a frame is
    // drawn.
    contrast->renderStepDone.store(false);
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::LaterOntoEarlier, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    // Catches a cancel that came after the binding succeeded, before any names or separators are
    // shown.
    if (comparisonJobCancelled("SplitViewThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    modelFinish(true);
    emit getMoreOpenBackends()->contrastModelsNameRenderinQml(pair.names, false);
    emit getLabelDelegate()->drawLinesAndLebels(1);
    renderHubs* scene = getRenderHubs();
    {
        // Halved once: a second start over a shown split view keeps the halved width. The
        // one-screen view of an earlier press gives way to this one.
        auto hold = scene->holdDrawing();
        if (!viewStillWanted(hold, pair.second)) {
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        scene->setViewRender(viewrender::kOneScreenContrastView, {});
        if (!scene->hasViewRender(viewrender::kSplitView)) {
            Camera* camera = getCamera();
            // A view 1600 wide becomes 800 wide with its height unchanged. The last argument is
            // the layout, 1 for split and 0 for a single view.
            camera->setViewport(camera->width / 2.0f, camera->height, 1);
        }
        // Captures nothing, so the callback stays valid after this job object is gone.
        scene->setViewRender(viewrender::kSplitView, [] { return drawSplitViewFrame(true, true); });
    }
    comparisonJobStatus(true);
    comparisonFrontViewLater();
    LOG(INFO) << "split view shown";
    outcome_.store(ComparisonOutcome::Shown);
}

void OneScreenContrastViewThread::run() {
    modelFinish(false);
    comparisonJobStatus(false);
    PairBinding pair;
    // The second scan is the one to move here, so the current model keeps its matrices whichever
    // scan is older.
    if (bindComparisonPair({mesh_id, PairMoving::SecondOntoCurrent, false}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    if (comparisonJobCancelled("OneScreenContrastViewThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    renderHubs* scene = getRenderHubs();
    {
        // The split view of an earlier press gives way to this one (its width back).
        auto hold = scene->holdDrawing();
        if (!viewStillWanted(hold, pair.second)) {
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        // The column is placed before the split view goes: the view then widens again, and
        // the column keeps its place in it (ContrastAnalysis::rescaleOneScreenColumn).
        const bool fromSplit = scene->hasViewRender(viewrender::kSplitView);
        if (fromSplit) {
            Camera* camera = getCamera();
            camera->setViewport(camera->width * 2.0f, camera->height, 0);
        }
        // Must follow the doubling above. Coming from a split view 800 wide, the camera is back at
        // 1600 and the column lands at 800; taken earlier it would land at 400, a quarter of the
        // way across.
        getContrastAnalysis()->oneScreenContrastWidth.store(int(getCamera()->width * 0.5f));
        if (fromSplit) {
            scene->setViewRender(viewrender::kSplitView, {});
            emit getLabelDelegate()->drawLinesAndLebels(0);
        }
        scene->setViewRender(viewrender::kOneScreenContrastView, [] { return drawOneScreenViewFrame(); });
    }
    modelFinish(true);
    comparisonJobStatus(true);
    MoreOpenBackends* more = getMoreOpenBackends();
    emit more->contrastModelsNameRenderinQml(pair.names, more->contrastExchanged.load());
    comparisonFrontViewLater();
    LOG(INFO) << "one-screen contrast view shown";
    outcome_.store(ComparisonOutcome::Shown);
}

namespace {
// The check comes first so that ending a view twice does not double the width twice. The view
// counts as closed even when a wait ran out; only the outcome and the alert tell the difference.
ComparisonOutcome closeView(const char* job, const char* name, const char* what, bool restoreSplitWidth) {
    renderHubs* scene = getRenderHubs();
    if (!scene->hasViewRender(name)) {
        LOG(INFO) << job << ": the " << what << " is not shown; nothing to end";
        return ComparisonOutcome::NotShown;
    }
    if (restoreSplitWidth) {
        {
            // The hold covers just the width change and ends with this block, so the removal below
            // does its waiting without this lock.
            auto hold = scene->holdDrawing();
            Camera* camera = getCamera();
            camera->setViewport(camera->width * 2.0f, camera->height, 0);
        }
        emit getLabelDelegate()->drawLinesAndLebels(0);
    }
    const ComparisonWaitLimits& l = comparisonWaitLimits();
    const bool inTime = removeViewAndSecondModel(job, name, l.pollMs, l.drawingMs, l.textureMs);
    if (!inTime) {
        comparisonAlert(comparisonMessage("对比视图未能及时关闭"), 3000);
        comparisonJobStatus(true);
    }
    LOG(INFO) << job << ": the " << what << " is closed" << (inTime ? "" : " (after a time limit ran out)");
    return inTime ? ComparisonOutcome::Closed : ComparisonOutcome::ClosedAfterTimeout;
}
}  // namespace

// Passes true because the split view is the one that halved the width. The outcome stays Running
// until the removal has finished or given up.
void deleteMeshDiffinSplitViewThread::run() {
    outcome_.store(closeView("deleteMeshDiffinSplitViewThread", viewrender::kSplitView, "split view", true));
}

// Passes false: showing the one-screen view leaves the camera at full width, and doubling it here
// would stretch the viewport to twice the window.
void deleteMeshDiffinOneScreenViewThread::run() {
    outcome_.store(
        closeView("deleteMeshDiffinOneScreenViewThread", viewrender::kOneScreenContrastView, "one-screen view", false));
}
