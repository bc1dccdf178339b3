#pragma once
// The worker job of a prosthesis application (ChestCommonBackends::applyChestProthsis).
//
// run (its own thread):
//   1. ischestProsImageDone(false);
//   2. posts the footprint task: on the render thread, with the drawing held off, the left
//      prosthesis is drawn offscreen at the camera's view size and written to the footprint
//      file ("chest.bmp" in the working folder, removed first); the job waits in 50 ms
//      steps, at most `limit`, until the task has run;
//   3. ChestCommonBackends::freeFaceClip with the footprint, which makes and pushes the
//      command (the undo stack carries the push out on the GUI thread).
// When the wait runs out, or the footprint was not written (no prosthesis, no context, a
// file error), nothing is pushed: the reason is logged and ischestProsImageDone(true) ends
// the busy state of the view. An older footprint file is never used.
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

// Shared by a job and its footprint task, which may still run after a timed-out job is gone.
struct ProsthesisFootprintState {
    std::atomic<bool> busy{false};     // set before the task is posted, cleared by it
    std::atomic<bool> written{false};  // the task wrote the footprint file
};

class applyChestProthsisThread : public QThread {
public:
    explicit applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit = std::chrono::seconds(20));

    const std::shared_ptr<ProsthesisFootprintState> footprint = std::make_shared<ProsthesisFootprintState>();
    bool busy() const { return footprint->busy.load(); }

    // What the last run did (for the log and tests).
    enum class Outcome { NotRun, Pushed, PushRefused, NoFootprint, TimedOut };
    Outcome outcome() const { return outcome_.load(); }

protected:
    void run() override;

private:
    const QString path_;
    const std::chrono::milliseconds limit_;
    std::atomic<Outcome> outcome_{Outcome::NotRun};
};
