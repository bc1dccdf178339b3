#pragma once
// The jobs and draws of the cross-section panel (the comparison jobs' pattern,
// app/comparison/comparisonjobs.h), and the waits its invokables make for the second scan.
//
//   bindDiffMeshCrossViewThread   point comparison: binds the pair (the camera's width halved
//                                 into the five-view layout unless a line comparison shows),
//                                 registers it again inside
//                                 the face region and inside the region where the scans
//                                 agree ("freemask.bmp"), rebuilds the all-vertices automatic
//                                 volume, registers "crossMeshView" and waits for its first
//                                 frame;
//   bindDiffMeshTripleViewThread  line comparison: binds the pair by the landmarks and halves
//                                 the camera's width into the five-view layout (only when no
//                                 "bindDiffMeshTripleView" is shown yet);
//   reMatchTwoMeshThread          the point comparison's registration again from the painted
//                                 "freemask.bmp", off the GUI thread (busy cursor meanwhile);
//   crossViewCloseThread          ends the views: callbacks removed, the second model unloaded.
// Signals ("status" is ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus):
//   both view jobs  status(false), setModelFinish(false), setModelFinish(true),
//                   crossModelsNameRenderinQml(names, false / true), status(true)
// A job whose pair cannot be bound emits status(true) after its alert; a wait that runs out
// alerts, emits setModelFinish(true) and status(true).
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "comparisonjobs.h"

struct CrossViewWaitLimits {
    int pollMs = 60;
    int renderStepMs = 30000;   // a registration command on the render thread
    int firstDrawMs = 30000;    // the first frame of a registered view
    int secondModelMs = 60000;  // the GUI thread's deferred steps: the job that loads the pair
};
CrossViewWaitLimits& crossViewWaitLimits();

// The draws (render thread; models and plane taken from the scene and the mark renderer at
// every frame). `firstDraw`, when given, is cleared by the draw; the job and the draw both
// own it, so a draw after the job ended touches only the flag.
bool drawCrossPointInScene(const std::shared_ptr<std::atomic<bool>>& firstDraw);
bool drawCrossLinesInScene(bool currentIsEarlier);

// Rebuilds the all-vertices automatic volume of the scene's pair (arrays copied while no
// frame draws), stores it in ContrastAnalysis, writes its distances into the current model's
// vertex records (bytes 28..31) and posts their upload. False (logged) without both models.
bool rebuildCrossAutoVolume(const char* who);

// Runs `step` on the GUI thread once the scene has a second model and no comparison job
// runs (polled by a timer, limit secondModelMs). Without a second model and without a
// running job, or when the limit runs out: the alert "请先选择对比的模型。" and no step.
// Returns false when the step was refused at once; true when it ran or was deferred.
bool whenPairReady(const char* who, std::function<void()> step);

class bindDiffMeshCrossViewThread : public ComparisonJob {
    Q_OBJECT
public:
    explicit bindDiffMeshCrossViewThread(int meshId) : mesh_id(meshId) {}
    int mesh_id;
    std::shared_ptr<std::atomic<bool>> firstDrawPending = std::make_shared<std::atomic<bool>>(false);

protected:
    void run() override;
};

class bindDiffMeshTripleViewThread : public ComparisonJob {
    Q_OBJECT
public:
    explicit bindDiffMeshTripleViewThread(int meshId) : mesh_id(meshId) {}
    int mesh_id;

protected:
    void run() override;
};

class reMatchTwoMeshThread : public ComparisonJob {
    Q_OBJECT
protected:
    void run() override;
};

// Removes the named callbacks (the last one with the second model's unload, as
// removeViewAndSecondModel does).
class crossViewCloseThread : public ComparisonJob {
    Q_OBJECT
public:
    crossViewCloseThread(const char* first, const char* last) : first_(first), last_(last) {}

protected:
    void run() override;

private:
    const char* first_;
    const char* last_;
};

// The point comparison halves the camera's width into the five-view layout when no line
// comparison has done so; this tells (once) whether it did, so that its end doubles it again.
bool takePointComparisonHalvedWidth();

// Registers the point-comparison draw (no first-draw flag) and turns the view to code 2.
void registerCrossPointView();
