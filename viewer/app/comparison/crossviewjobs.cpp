/*
 * Runs the background jobs of the cross-section panel, which bind a second scan to the current one
 * and show the pair by points or lines, register it again, or close the view. Jobs change the
 * scene while drawing is held, queue interface changes to the GUI thread, and wait with time
 * limits for flags set by rendering work. A shared flag says whether a pair is bound: binding and
 * closing clear it first, and a successful bind sets it near its end. Panel steps go through
 * whenPairReady, which runs them at once or after the running job has ended. Each job stores its
 * outcome before returning.
 */
#include "crossviewjobs.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QTimer>

#include <easylogging++.h>

#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "autovolumejobs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "core/jobs/jobowner.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/views/crosssectiondraws.h"
#include "render/overlays/landmarkmasks.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"

namespace {

// The pair of the cross-section panel is bound: set by a view job that bound it, cleared when
// a job starts and when the views end. The GUI thread's deferred steps run only over a bound pair.
std::atomic<bool> gCrossPairBound{false};
// The point comparison halved the camera's width (and its end has not doubled it yet).
std::atomic<bool> gPointHalvedWidth{false};

void status(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }
void modelFinish(bool finished) { emit getContrastAnalysis()->setModelFinish(finished); }
void alert(const QString& text, double fadeMs) { emit getLabelDelegate()->labelAlert(text, fadeMs); }
void cursor(const char* shape) { emit getBackends()->emitOverallCur(QString::fromLatin1(shape), 0, 0); }

template <class Call>
void onGuiThread(Call call) {
    // The call is queued and returns before it has run, so a job cannot count on its effect in the
    // next line, and captured values must outlive the job's stack frame.
    QMetaObject::invokeMethod(getBackends(), call, Qt::QueuedConnection);
}

template <class Done>
bool waitStep(Done done, int limitMs, const char* job, const char* what) {
    // Callers treat false as a wait that ran out. `job` and `what` build the message, for example
    // "reMatchTwoMesh: the plain clip pass did not happen".
    return waitUntil(done, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(crossViewWaitLimits().pollMs),
                     std::string(job) + ": " + what + " did not happen");
}

// The end of a job whose wait ran out: the user is told, the panel freed.
void timedOut() {
    // This handles the signals alone; the calling job still has to store its outcome.
    alert(comparisonMessage("对比视图未能显示，请重试"), 3000);
    modelFinish(true);
    status(true);
}

multiview::Renderers sceneRenderers() { return {getMeshRender(), getClipRender(), getMarkRender()}; }

multiview::Plane scenePlane() {
    markRender* marks = getMarkRender();
    // Without a mark renderer the draws get a default plane.
    return marks ? marks->crossPlane() : multiview::Plane{};
}

}  // namespace

CrossViewWaitLimits& crossViewWaitLimits() {
    // The reference lets the limits be changed at run time. A job copies them at its start, so a
    // change in mid-job affects just the poll interval, which waitStep reads anew.
    static CrossViewWaitLimits limits;
    return limits;
}

// ---------------------------------------------------------------- draws

bool drawCrossPointInScene(const std::shared_ptr<std::atomic<bool>>& firstDraw) {
    renderHubs* scene = getRenderHubs();
    const bool drawn =
        multiview::drawCrossPoint(sceneRenderers(), scene->currentModel(), scene->secondModel(), scenePlane());
    // Cleared after the draw even if nothing was drawn: the waiting job needs to know that a frame
    // has passed, not that it succeeded.
    if (firstDraw) firstDraw->store(false);
    return drawn;
}

bool drawCrossLinesInScene(bool currentIsEarlier) {
    renderHubs* scene = getRenderHubs();
    return multiview::drawCrossLines(sceneRenderers(), scene->currentModel(), scene->secondModel(), scenePlane(),
                                     multiview::sectionColours(currentIsEarlier),
                                     getContrastAnalysis()->crossMeshShow.load());
}

// Reads and clears in one step, so of two callers one gets true and the camera width is doubled
// back once for each halving.
bool takePointComparisonHalvedWidth() { return gPointHalvedWidth.exchange(false); }

void registerCrossPointView() {
    getBackends()->setViewMode(2);
    // No job waits for this registration's first frame, hence the null flag.
    getRenderHubs()->setViewRender(viewrender::kCrossMeshView, [] { return drawCrossPointInScene(nullptr); });
}

// ---------------------------------------------------------------- steps

bool rebuildCrossAutoVolume(const char* who) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    renderHubs* scene = getRenderHubs();
    std::shared_ptr<AutoVolume> volume;
    {
        // The pair lives in this block alone, so it is released before the new sets are stored and
        // measured. If it cannot be copied, the sets stored before stay.
        AutoVolumePairCopy pair;
        if (!copyAutoVolumePair(who, pair)) return false;
        volume = std::make_shared<AutoVolume>(pair.current(), pair.second(), pair.registration);
    }
    if (jobCancelled()) return false;  // a cancelled job stores no sets
    contrast->setAutoVolume(volume);
    // Runs on the local pointer, which keeps these sets alive even if another thread replaces the
    // stored ones meanwhile.
    applyAutoVolumeDistances(*volume);
    scene->redraw.store(true);
    return true;
}

// Runs `step` now, or schedules it while a comparison job is still running. True therefore means
// run or scheduled; a scheduled step may still be dropped.
bool whenPairReady(const char* who, std::function<void()> step) {
    // The job test is needed beside the flag, because a bind sets the flag before its run has
    // ended, and the step must not overlap with the rest of the job.
    auto ready = [] { return gCrossPairBound.load() && getRenderHubs()->secondModel() && !comparisonJobRunning(); };
    auto refuse = [who](const char* why) {
        LOG(ERROR) << who << ": " << why << "; nothing shown";
        alert(comparisonMessage("请先选择对比的模型。"), 2000);
    };
    if (ready()) {
        step();
        return true;
    }
    if (!comparisonJobRunning()) {
        refuse("no second scan is bound");
        return false;
    }
    // A job is loading the pair: the step follows once it has ended (the GUI thread stays free).
    auto* timer = new QTimer(getContrastAnalysis());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(crossViewWaitLimits().pollMs);
    // The captures are copies, since this function returns long before the timer fires. With the
    // timer as context object, the connection ends together with it.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, ready, refuse, step = std::move(step)] {
        if (ready()) {
            // The timer is stopped before the step runs, so a step that spins an event loop cannot
            // be entered a second time. deleteLater is used because this code is running inside
            // the timer's own signal.
            timer->stop();
            timer->deleteLater();
            step();
        } else if (!comparisonJobRunning()) {
            timer->stop();
            timer->deleteLater();
            LOG(INFO) << "the comparison job ended without a bound pair; the panel's step is dropped";
        } else if (clock->elapsed() >= crossViewWaitLimits().secondModelMs) {
            timer->stop();
            timer->deleteLater();
            refuse("the second scan was not loaded in time");
        }
    });
    timer->start();
    return true;
}

// ---------------------------------------------------------------- jobs

void bindDiffMeshCrossViewThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const CrossViewWaitLimits limits = crossViewWaitLimits();
    // Cleared before the panel is told anything, so a step requested from here on waits for the
    // new pair and does not use the old one.
    gCrossPairBound.store(false);
    status(false);
    modelFinish(false);
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::SecondOntoCurrent, true}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    // Registration inside the face region, then inside the region where the registered scans
    // agree ("freemask.bmp", written by the first pass).
    const cv::Mat region = faceDiffMaskFromLandmarks(pair.current);
    // Without a face region both region passes are skipped, and the job goes on to show the pair
    // as the landmarks placed it.
    if (region.empty()) {
        LOG(ERROR) << "bindDiffMeshCrossViewThread: no face region from the landmarks; the landmark registration is kept";
    } else {
        QImage image = ImgProcessCls::cvMat2QImage(region);
        onGuiThread([] { getBackends()->setViewModeIm(1); });
        morphBackends* morph = getMorphBackends();
        // Must be cleared before the registration is started. A true left over from earlier work
        // would end the wait at once, and clearing it later could wipe out the new signal.
        contrast->renderStepDone.store(false);
        morph->freeAreaRegisterMesh(image, true, false);
        bool inTime = waitStep([contrast] { return contrast->renderStepDone.load(); }, limits.renderStepMs,
                                "bindDiffMeshCrossViewThread", "the face-region registration");
        // The second pass depends on the mask written by the first, so it runs only if the first
        // came in time. Both share one flag, which is cleared again in between.
        if (inTime) {
            contrast->renderStepDone.store(false);
            morph->freeAreaRegisterMesh(QStringLiteral("freemask.bmp"), false, false);
            inTime = waitStep([contrast] { return contrast->renderStepDone.load(); }, limits.renderStepMs,
                               "bindDiffMeshCrossViewThread", "the agreeing-region registration");
        }
        if (!inTime) {
            timedOut();
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
    }
    if (comparisonJobCancelled("bindDiffMeshCrossViewThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    onGuiThread([] { getBackends()->setViewModeIm(2); });
    {
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        // Halves the width once: 1600 becomes 800, and a second start finds the flag set and keeps
        // 800. If the line comparison is shown, the width has already been halved by its job, so
        // neither the camera nor the flag changes.
        if (!gPointHalvedWidth.load() && !scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) {
            Camera* camera = getCamera();
            camera->setViewport(camera->width / 2.0f, camera->height, 2);
            gPointHalvedWidth.store(true);
        }
    }
    modelFinish(true);
    emit getMoreOpenBackends()->crossModelsNameRenderinQml(pair.names, false);
    if (!rebuildCrossAutoVolume("bindDiffMeshCrossViewThread")) {
        status(true);
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    // Set before the view is registered. In the other order, the first frame could clear the flag
    // before it was set, and the wait would miss that frame.
    firstDrawPending->store(true);
    // The registered view keeps drawing after this job has ended, so it holds a shared reference
    // to the flag and not a pointer into the job.
    std::shared_ptr<std::atomic<bool>> flag = firstDrawPending;
    {
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        // Asked again because rebuilding the volume sets takes time; a job cancelled meanwhile
        // registers no view and leaves the pair unbound.
        if (comparisonJobCancelled("bindDiffMeshCrossViewThread", pair.second)) {
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        scene->setViewRender(viewrender::kCrossMeshView, [flag] { return drawCrossPointInScene(flag); });
        gCrossPairBound.store(true);
    }
    // The wait is outside the block above on purpose: while drawing is held, the awaited frame
    // could not come.
    if (!waitStep([flag] { return !flag->load(); }, limits.firstDrawMs, "bindDiffMeshCrossViewThread",
                   "the first point-comparison frame")) {
        timedOut();
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    status(true);
    LOG(INFO) << "point comparison shown";
    outcome_.store(ComparisonOutcome::Shown);
}

void bindDiffMeshTripleViewThread::run() {
    // Unlike the point comparison, this job runs no region registration and builds no volume sets;
    // the pair stays where bindComparisonPair placed it.
    gCrossPairBound.store(false);
    status(false);
    modelFinish(false);
    onGuiThread([] { getBackends()->setViewMode(1); });
    PairBinding pair;
    if (bindComparisonPair({mesh_id, PairMoving::SecondOntoCurrent, true}, pair) != BindResult::Bound) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    if (comparisonJobCancelled("bindDiffMeshTripleViewThread", pair.second)) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    modelFinish(true);
    onGuiThread([] { getBackends()->setViewMode(1); });
    emit getMoreOpenBackends()->crossModelsNameRenderinQml(pair.names, true);
    renderHubs* scene = getRenderHubs();
    {
        // Halved once: a start over a shown line comparison keeps the halved width.
        auto hold = scene->holdDrawing();
        // Checked under the hold, before the camera is touched, so a cancelled start leaves the
        // width as it was. The panel is freed all the same.
        if (jobCancelled()) {
            status(true);
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        // The registered view serves as the sign that the width is already halved: 1600 becomes
        // 800 on the first start and stays 800 on the next.
        if (!scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) {
            Camera* camera = getCamera();
            camera->setViewport(camera->width / 2.0f, camera->height, 2);
        }
    }
    emit getLabelDelegate()->drawLinesAndLebels(1);
    gCrossPairBound.store(true);
    scene->redraw.store(true);
    status(true);
    LOG(INFO) << "line comparison: pair bound";
    outcome_.store(ComparisonOutcome::Shown);
}

void reMatchTwoMeshThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const CrossViewWaitLimits limits = crossViewWaitLimits();
    renderHubs* scene = getRenderHubs();
    cursor("WaitCursor");
    struct ArrowAtEnd {
        // Being a destructor, this restores the cursor on the early returns too.
        ~ArrowAtEnd() { cursor("ArrowCursor"); }
    } arrow;
    {
        auto hold = scene->holdDrawing();
        MeshOperationCls* second = scene->secondModel();
        if (!second) {
            LOG(ERROR) << "reMatchTwoMesh: the comparison was closed; nothing matched";
            outcome_.store(ComparisonOutcome::Failed);
            return;
        }
        // The identity drops the previous registration, so the new one does not build on it.
        second->rtModel = glm::mat4(1.0f);
    }
    // An empty function removes the view, so the point comparison does not draw while the pair is
    // being matched.
    scene->setViewRender(viewrender::kCrossMeshView, {});
    contrast->renderStepDone.store(false);
    // The clip is reset in a render task, as it works on the renderer's state; the job waits for
    // it before the registration starts.
    scene->addTask([contrast] {
        if (clipRender* clip = getClipRender()) {
            clip->clearClip();
            clip->clipPass(nullptr, 0, nullptr);
        }
        // Set even when there is no clip renderer, as the wait below would otherwise run to its
        // limit.
        contrast->renderStepDone.store(true);
    });
    bool inTime = waitStep([contrast] { return contrast->renderStepDone.load(); }, limits.renderStepMs,
                            "reMatchTwoMesh", "the plain clip pass");
    if (inTime) {
        // Cleared again because the clip task has just set it; the registration reports through
        // the same flag.
        contrast->renderStepDone.store(false);
        getMorphBackends()->freeAreaRegisterMesh(QStringLiteral("freemask.bmp"), false, true);
        inTime = waitStep([contrast] { return contrast->renderStepDone.load(); }, limits.renderStepMs,
                           "reMatchTwoMesh", "the painted-region registration");
    }
    if (!inTime) {
        alert(comparisonMessage("对比视图未能显示，请重试"), 3000);
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    // The cancel test comes first, so a cancelled job does not start the costly rebuild.
    if (comparisonJobCancelled("reMatchTwoMesh") || !rebuildCrossAutoVolume("reMatchTwoMesh")) {
        outcome_.store(ComparisonOutcome::Failed);
        return;
    }
    {
        // The recorded clip lines belong to the old placement of the pair, so they are dropped
        // under the mutex that guards them.
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->clipLineRecords.clear();
    }
    // The point comparison is shown again as its own step shows it (after this job has ended);
    // a comparison closed meanwhile shows nothing.
    onGuiThread([] {
        // The flag is read when the GUI thread gets here, not when the call is queued, so a close
        // that has started in between is noticed.
        if (gCrossPairBound.load()) getContrastAnalysis()->crossMeshByDotView();
    });
    LOG(INFO) << "reMatchTwoMesh: the pair is registered again";
    outcome_.store(ComparisonOutcome::Shown);
}

void crossViewCloseThread::run() {
    renderHubs* scene = getRenderHubs();
    // Cleared before a view is removed, so a deferred panel step cannot start over a pair that is
    // being taken down.
    gCrossPairBound.store(false);
    // The first view is optional; the last one is removed together with the second scan in the
    // call below.
    if (first_) scene->setViewRender(first_, {});
    const ComparisonWaitLimits& l = comparisonWaitLimits();
    // The point comparison's draw sets the model's gradient shading in each frame; the
    // reset waits for its last frame.
    const bool inTime = removeViewAndSecondModel("crossViewCloseThread", last_, l.pollMs, l.drawingMs, l.textureMs, [] {
        if (meshRender* mesh = getMeshRender()) mesh->setGradientType(0);
    });
    if (!inTime) alert(comparisonMessage("对比视图未能及时关闭"), 3000);
    LOG(INFO) << "crossViewCloseThread: the cross-section view is closed" << (inTime ? "" : " (after a time limit ran out)");
    // Both outcomes count as closed; the second one records that a wait ran out, of which the user
    // has been told.
    outcome_.store(inTime ? ComparisonOutcome::Closed : ComparisonOutcome::ClosedAfterTimeout);
}
