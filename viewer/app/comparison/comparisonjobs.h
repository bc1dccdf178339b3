#pragma once
// Worker jobs of the two-scan views (split and one-screen contrast) and the binding routine
// that every comparison job shares.
//
// A job is a QThread whose run() is the whole job (render/jobs/threadsforrendering.h says how
// jobs are made and started). The jobs here emit the window's signals (ContrastAnalysis,
// MoreOpenBackends, labelDelegate), which is why they live beside those singletons.
//
// One comparison job at a time, owned by the comparison panel (app/wiring/paneljobs.h): a new
// start cancels the running one and begins once it has ended, so the second press's
// registration wins (startComparisonJob). A panel's tear-down cancels and waits for them.
// The tear-down jobs are not counted: they check that the second model they unload is still
// the one they found.
//
// Signals the jobs emit, in this order ("status" is
// ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus):
//   SplitViewThread             setModelFinish(false), status(false), setModelFinish(true),
//                               contrastModelsNameRenderinQml(names, false),
//                               drawLinesAndLebels(1), status(true)
//   OneScreenContrastViewThread setModelFinish(false), status(false), setModelFinish(true),
//                               status(true), contrastModelsNameRenderinQml(names, exchanged)
// A job whose pair cannot be bound emits status(true) after its alert and registers nothing.
#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>

#include "core/records/scansaveas.h"

class MeshOperationCls;
class meshRender;
namespace comparison {
struct OrderedPair;
}

// ---------------------------------------------------------------- binding a pair

// Which scan the registration moves.
enum class PairMoving {
    LaterOntoEarlier,   // the later scan onto the earlier one (split, colour contrast)
    SecondOntoCurrent,  // the second model onto the current model (one-screen, triple, difference)
};

struct PairBindRequest {
    int meshId = -1;                         // list position of the second scan
    PairMoving moving = PairMoving::LaterOntoEarlier;
    bool modelFinishOnFailure = false;       // also emit setModelFinish(true) when binding fails
};

struct PairBinding {
    MeshOperationCls* current = nullptr;
    MeshOperationCls* second = nullptr;
    bool currentIsEarlier = false;           // jsonHubs::isJSMEarlierThanDiffMesh
    QVariantList names;                      // the two 14-character stamps, earlier first
    MeshOperationCls* earlier() const { return currentIsEarlier ? current : second; }
    MeshOperationCls* later() const { return currentIsEarlier ? second : current; }
};

// Cancelled: the job's cancel was asked (a new press, the panel closed, another scan);
// nothing is alerted and nothing is written into the models.
enum class BindResult { Bound, NoCurrentModel, LoadFailed, NoLandmarks, RegistrationFailed, Cancelled };

// The binding routine: loads the scan at request.meshId as the second model, checks that
// it has landmarks (one of its first five slots set), registers the pair rigidly by the
// landmarks (wait cursor around it; the moved scan's matrices are written under the drawing
// hold), orders it and names it. A cancelled job (jobCancelled) stops before each step and
// before the matrices are written, emits status(true) and setModelFinish(true) and alerts
// nothing. On a failure it alerts the user
// (the missing landmarks with "此模型未定点，请先定点或者选择其他模型" for 2000 ms, the others
// in the user's language), emits status(true) (and setModelFinish(true) when asked) and
// returns the reason; the second model then stays as the load left it.
BindResult bindComparisonPair(const PairBindRequest& request, PairBinding& out);

// True when the scan has one of its first five landmark slots set.
bool hasLeadingLandmarks(const MeshOperationCls& model);

// The name of a scan over its view (ScanSaveAs::scanNameOf).
using ScanSaveAs::scanNameOf;
// The two scans' names (scanNameOf), earlier scan first.
QVariantList pairNames(const QString& currentId, const QString& secondId, bool currentIsEarlier);

// ---------------------------------------------------------------- jobs

enum class ComparisonOutcome { Running, Shown, NotShown, Closed, ClosedAfterTimeout, Failed };

// Starts `job` (made without a parent) through the comparison panel's owner: the running
// comparison jobs are cancelled and the new job's run begins after their end (when one does
// not end within comparisonWaitLimits().drawingMs the new job is cancelled too). True.
bool startComparisonJob(QThread* job);
// True while a comparison job runs (any thread).
bool comparisonJobRunning();
// On a comparison job's thread: true (logged with `job`, setModelFinish(true) and status(true)
// emitted so that the panel is free) when the job's cancel was asked; the second model the
// job `loaded` (may be null) is then unloaded when it still holds the slot.
bool comparisonJobCancelled(const char* job, MeshOperationCls* loaded = nullptr);

// Steps the comparison and difference jobs share (any thread): the contrast analysis's
// "one-screen view thread finished" status, a fading alert label, and the front view of the
// pair (queued to the GUI thread, where the view change animates).
void comparisonJobStatus(bool ready);
void comparisonAlert(const QString& text, double fadeMs);
void comparisonFrontViewLater();

// Limits of the tear-down jobs' waits (tests shorten them).
struct ComparisonWaitLimits {
    int pollMs = 50;
    int drawingMs = 20000;
    int textureMs = 20000;
};
ComparisonWaitLimits& comparisonWaitLimits();

class ComparisonJob : public QThread {
    Q_OBJECT
public:
    ComparisonOutcome outcome() const { return outcome_.load(); }

protected:
    std::atomic<ComparisonOutcome> outcome_{ComparisonOutcome::Running};
};

// The split view of the scan at mesh_id and the current scan: registers "splitView"; halves
// the camera's width only when no "splitView" is registered yet.
class SplitViewThread : public ComparisonJob {
    Q_OBJECT
public:
    explicit SplitViewThread(int meshId) : mesh_id(meshId) {}
    int mesh_id;

protected:
    void run() override;
};

// The one-screen contrast view: registers "oneScreenContrastView" with the split column in
// the middle of the view.
class OneScreenContrastViewThread : public ComparisonJob {
    Q_OBJECT
public:
    explicit OneScreenContrastViewThread(int meshId) : mesh_id(meshId) {}
    int mesh_id;

protected:
    void run() override;
};

// Ends the split view: when "splitView" is registered, the camera's width doubled (layout
// 0), the separators off, the callback removed, the second model's texture released on the
// render thread, the second model unloaded. Not shown: nothing changes.
class deleteMeshDiffinSplitViewThread : public ComparisonJob {
    Q_OBJECT
protected:
    void run() override;
};

// Ends the one-screen contrast view the same way (the camera's width stays).
class deleteMeshDiffinOneScreenViewThread : public ComparisonJob {
    Q_OBJECT
protected:
    void run() override;
};

// The draws the jobs register (render thread; they take both models from the render scene
// at every frame). The split draw orders them by age (byAge; otherwise the current model on
// the left, as the real-time frame wants) and sets renderStepDone when setsRenderStep.
// False (the scene then draws its plain pass) without both models.
bool drawSplitViewFrame(bool byAge, bool setsRenderStep);
bool drawOneScreenViewFrame();
// What those draws start from (render thread): the mesh renderer and the scene's two models,
// ordered by age when byAge, otherwise with the current model as the earlier one. False
// (nothing set) without the renderer or both models.
bool comparisonDrawPair(bool byAge, meshRender*& mesh, comparison::OrderedPair& pair);

// A text of the "msg" language table in the user's language (the key when it is missing);
// any thread.
QString comparisonMessage(const char* key);
