#pragma once
// Worker jobs of the two-model views, and the names of the draw callbacks that the jobs and
// the view invokables register in the render scene (renderHubs::setViewRender /
// setOverlayRender).
//
// A job is a QThread subclass whose run() is the whole job; its parameters are copied into
// plain members when it is made, and it has no slots or signals of its own (what it tells
// the window goes through the notices its starter gives it). A starter, on the GUI thread,
// makes the job without a parent and hands it either to its panel's owner
// (core/jobs/jobowner.h, app/wiring/paneljobs.h: a job that writes into a model or a shared list,
// which the panel's tear-down, another scan or another model in its slot cancels) or, for the
// view tear-downs, to startRenderingJob, which connects the job's finished signal to its
// deleteLater and starts it with the inherited priority; the starter returns at once and
// never waits for the job. A job is never reused.
//
// Three threads meet here: the GUI thread (starters), the job and the render thread (draw
// callbacks and posted tasks). Every wait of a job polls with a fixed interval and has a
// time limit; when the limit runs out the job logs it and goes on with what is still safe.
#include <QThread>

#include <atomic>
#include <functional>

// Named draw callbacks of the comparison and simulation views (exact strings).
namespace viewrender {
inline constexpr const char* kSplitView = "splitView";
inline constexpr const char* kOneScreenContrastView = "oneScreenContrastView";
inline constexpr const char* kDiffView = "diffView";
inline constexpr const char* kCrossMeshView = "crossMeshView";
// The line cross view and the simulation's before/after view.
inline constexpr const char* kBindDiffMeshTripleView = "bindDiffMeshTripleView";
// The mirror-plane adjustment view and the simulation's landmark-plane view.
inline constexpr const char* kAdjustPlaineSplitView = "adjustPlaineSplitView";
inline constexpr const char* kMultiModelOneScreenView = "multiModelOneScreenView";
// Only tested and removed; nothing registers it.
inline constexpr const char* kBindDiffMeshCrossView = "bindDiffMeshCrossView";
// Overlay callbacks.
inline constexpr const char* kShowClipLineforCrossMesh = "showClipLineforCrossMesh";
inline constexpr const char* kAutoVolumeEdge = "AutoVolumeEdge";
}  // namespace viewrender

// Starts `job` the way every job starts: finished -> deleteLater, inherited priority. The
// job must have been made without a parent on the calling (GUI) thread. Returns the job,
// which deletes itself (on the GUI thread's event loop) after it has ended.
template <class Job>
Job* startRenderingJob(Job* job) {
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
    return job;
}

// Steps 3 to 7 below, shared by the tear-downs of the two-model views: removes view render
// `name`, waits while a frame draws, releases the second model's GL texture by a render
// task, waits until that task has run, then unloads the second model unless another second
// model has replaced it meanwhile. Every wait polls every `pollMs` and gives up (logged
// with `job`) after its limit. True when every wait held.
// `afterViewGone`, when given, runs as a render task once the view's last frame has ended
// and before the second model is unloaded: for render state the view set in each of its
// frames, which a reset made before that frame would lose to the frame.
bool removeViewAndSecondModel(const char* job, const char* name, int pollMs, int drawingMs, int textureMs,
                              std::function<void()> afterViewGone = {});

// Ends the simulation's before/after view ("bindDiffMeshTripleView"):
//   1. when the callback is not registered: ends at once, nothing changed;
//   2. the notices: separators off (0) and the switch off (false); the camera's viewport
//      back to twice the width, layout 0;
//   3. removes the callback (after this no frame calls it);
//   4. waits while a frame draws;
//   5. posts a render task that releases the second model's GL texture;
//   6. waits until that task has run;
//   7. unloads the second model (jsonHubs::loadDiffMeshByPath("")) unless another second
//      model has replaced it meanwhile.
// Waits poll every `pollMs`; a wait that runs out is logged and the job goes on (the model
// hub's own release deletes the texture with the model's other GL objects).
class deleteMeshDiffWhileRenderingThread : public QThread {
    Q_OBJECT
public:
    struct Notices {
        std::function<void(int type)> drawLinesAndLebels;
        std::function<void(bool isMulti)> setMultiViewSwitchStatus;
    };
    struct Limits {
        int pollMs = 60;
        int drawingMs = 10000;  // step 4
        int textureMs = 10000;  // step 6
    };
    enum class Outcome { Running, NotShown, Closed, ClosedAfterTimeout };

    explicit deleteMeshDiffWhileRenderingThread(Notices notices, Limits limits = defaultLimits());

    // How the run ended (Running until it has); any thread.
    Outcome outcome() const { return outcome_.load(); }
    // The limits every job of this kind starts with (tests shorten them).
    static Limits& defaultLimits();

protected:
    void run() override;

private:
    Notices notices_;
    Limits limits_;
    std::atomic<Outcome> outcome_{Outcome::Running};
};
