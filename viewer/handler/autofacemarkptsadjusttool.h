#pragma once
// The soft-tissue landmark job: a short-lived worker thread that reads (and shows) the
// stored soft-tissue landmarks of the current face scan for the key-point display.
//
// Modes (fixed at construction):
//   2 ReadAndShow  without a set, reads one from the scan's side file and hands it to the
//                  display. When the set holds stored points: the tool panel is disabled,
//                  the points are shown with their names (CFaceKeyPointsDisplay::
//                  showSoftTissueSet), made active, stKptsReadDone is emitted and the panel
//                  enabled again. A set this job read and found without stored points is
//                  dropped (the display holds none afterwards, nothing is emitted); a set the
//                  display held before (placed, not saved yet) is kept as it is.
//   3 ReadOnly     without a set, reads one from the side file (32 blank points when none
//                  is stored) and hands it to the display. Nothing is shown or emitted.
//   0, 1           the automatic placements; they need a face-landmark detection step that
//                  this program does not have yet: logged, nothing changed.
//
// The starter (CFaceKeyPointsDisplay::startSoftTissueJob) marks the display's one job as
// running; run() ends it. The job deletes itself after it finishes (deleteLater).
//
// Waiting for the render thread: waitForRenderTask posts a task with the wait flag set,
// the task clears it when it has run, and the job looks at the flag every 60 ms, for at
// most the given limit.
#include <QThread>

#include <functional>

class CFaceKeyPointsDisplay;

class AutoFaceMarkPtsAdjustTool : public QThread {
    Q_OBJECT
public:
    enum Mode { AdjustLandmarks = 0, PlaceSoftTissue = 1, ReadAndShow = 2, ReadOnly = 3 };
    static constexpr int kPollMs = 60;
    static constexpr int kDefaultWaitLimitMs = 30000;

    // display: the display whose set the job reads (null: the program's display).
    explicit AutoFaceMarkPtsAdjustTool(int mode, CFaceKeyPointsDisplay* display = nullptr);

    int mode() const { return mode_; }
    // Posts `task` to the render scene and waits until it has run: true; false (logged)
    // when it did not run within limitMs (the task may still run later).
    bool waitForRenderTask(std::function<void()> task, int limitMs = kDefaultWaitLimitMs);
    // The mode's work on the calling thread (run() calls it; tests may call it directly).
    void work();

protected:
    void run() override;

private:
    void readStored(bool show);

    int mode_;
    CFaceKeyPointsDisplay* display_;
};
