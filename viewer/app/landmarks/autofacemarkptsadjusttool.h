#pragma once
// The soft-tissue landmark job: a short-lived worker thread that places, or reads and
// shows, landmarks of the current face model for the key-point display.
//
// Modes (fixed at construction):
//   0 AdjustLandmarks  the model's 68-point landmarks (and 68, 69) from a face detection of
//                  the rendered view: detected points snapped to the face mask, picked on
//                  the model, all written or none. A model imported from another format is
//                  tried in up to 20 poses (random turns; a face found in one is then taken
//                  again from the front view, subnasale refined on the profile, the model's
//                  key-points-located flag set and saving asked for with saveMeshToDisk).
//                  A scanned model is taken as shown (51 landmarks, 17-67). No face, a pick
//                  that misses or a wait that runs out: doKeyPtsAdjustFailed (with the model
//                  file's path when the face-landmark model is missing), landmarks and
//                  model matrix as they were.
//   1 PlaceSoftTissue  the 32 soft-tissue points: eye corners, orbitale and mouth corners
//                  picked from the detected points, the others searched on six sections
//                  of the model (render task), then shown and made active
//                  (stKptsAutoInitDone). A missed pick leaves its point where it was
//                  (logged). No face, or a wait that runs out: nothing placed,
//                  doKeyPtsAdjustFailed.
//   2 ReadAndShow  without a set, reads one from the scan's side file and hands it to the
//                  display. When the set holds stored points: the tool panel is disabled,
//                  the points are shown with their names (CFaceKeyPointsDisplay::
//                  showSoftTissueSet), made active, stKptsReadDone is emitted and the panel
//                  enabled again. A set this job read and found without stored points is
//                  dropped (the display holds none afterwards, nothing is emitted); a set the
//                  display held before (placed, not saved yet) is kept as it is.
//   3 ReadOnly     without a set, reads one from the side file (32 blank points when none
//                  is stored) and hands it to the display. Nothing is shown or emitted.
// Modes 0 and 1 disable the tool panel while they run and always enable it again.
//
// The starter (CFaceKeyPointsDisplay::startSoftTissueJob) marks the display's one job as
// running; run() ends it. The job deletes itself after it finishes (deleteLater).
//
// Waiting for the render thread: waitForRenderTask posts a task with the wait flag set,
// the task clears it when it has run, and the job looks at the flag every 60 ms, for at
// most the given limit.
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core/landmarks/facelandmarkdetection.h"
#include "render/passes/pickfbo.h"
#include "core/simulation/softtissueplacement.h"

class CFaceKeyPointsDisplay;
class MeshOperationCls;

// What the automatic modes use of the program; an empty member is the program's own.
struct AutoLandmarkServices {
    // The face detection of the current view (the program's: the view drawn offscreen on
    // the render thread, the 68-point detector on the job's thread).
    std::shared_ptr<FaceLandmarkDetectionStep> detection;
    // Picks of window points on the current model (the program's: the scene's pick buffer).
    std::function<PickResult(const std::vector<PickPoint>&)> pick;
    // Plane sections of the current model, called on the render thread (the program's: GPU
    // sections through the clip renderer, whose clip state is restored after each cut).
    SectionCutter cut;
    // The model to work on (the program's: the scene's current model).
    std::function<MeshOperationCls*()> model;
    // Limit of each wait for the render thread (ms); a wait that runs out ends the mode with
    // its failure signal.
    int waitLimitMs = 30000;
};

class AutoFaceMarkPtsAdjustTool : public QThread {
    Q_OBJECT
public:
    enum Mode { AdjustLandmarks = 0, PlaceSoftTissue = 1, ReadAndShow = 2, ReadOnly = 3 };
    static constexpr int kPollMs = 60;
    static constexpr int kDefaultWaitLimitMs = 30000;
    static constexpr int kPoseAttempts = 20;

    // display: the display whose set the job reads (null: the program's display).
    explicit AutoFaceMarkPtsAdjustTool(int mode, CFaceKeyPointsDisplay* display = nullptr,
                                       AutoLandmarkServices services = {});

    int mode() const { return mode_; }
    // Posts `task` to the render scene and waits until it has run: true; false (logged)
    // when it did not run within limitMs (the task may still run later).
    static bool waitForRenderTask(std::function<void()> task, int limitMs = kDefaultWaitLimitMs);
    // The mode's work on the calling thread (run() calls it; tests may call it directly).
    void work();

    // Picks the detected points of `indices` on `model` and writes them as its landmarks
    // (face and position), then brings the landmark lists into agreement: true. Any pick
    // that misses (face <= 0, outside the model) or is not answered: false, nothing written.
    static bool assignLandmarks(MeshOperationCls& model, const std::vector<int>& indices,
                                const std::vector<cv::Point2f>& points,
                                const std::function<PickResult(const std::vector<PickPoint>&)>& pick);

protected:
    void run() override;

private:
    void readStored(bool show);
    bool adjustLandmarks();
    bool placeSoftTissue();
    // One detection, snapped to its mask; found false when none (or the wait ran out).
    FaceLandmarkDetection detectAndSnap(bool otherFormat);
    bool refineSubnasale(MeshOperationCls& model);
    bool refreshModel(MeshOperationCls& model);

    int mode_;
    CFaceKeyPointsDisplay* display_;
    AutoLandmarkServices services_;
    QString missingModel_;  // the missing face-landmark model file of the last detection
};
