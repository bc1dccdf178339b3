#pragma once
// The worker job of a prosthesis application (ChestCommonBackends::applyChestProthsis).
//
// The job belongs to the chest backend's prosthesis owner (ChestCommonBackends::
// prosthesisJobs): closing the prosthesis view (deleteChestProsMesh) and opening another
// scan cancel it. It names the scan it was made for (jsonHubs::scanGeneration() when it is
// made).
//
// run (its own thread):
//   1. ischestProsImageDone(false);
//   2. posts the footprint task: on the render thread, with the drawing held off, the left
//      prosthesis is drawn offscreen at the camera's view size and written to the footprint
//      file ("chest.bmp" in the working folder, removed first); the job waits in 50 ms
//      steps, at most `limit`, until the task has run or the job is cancelled;
//   3. ChestCommonBackends::applyFootprintFor on the GUI thread: there, where scans change,
//      the command is made and pushed only while the job's scan is open and the job was not
//      cancelled; otherwise the application is dropped (logged) and nothing of the job's
//      scan reaches the undo stack.
// When the wait runs out, the job is cancelled, or the footprint was not written (no
// prosthesis, no context, a file error), nothing is pushed: the reason is logged and
// ischestProsImageDone(true) ends the busy state of the view. An older footprint file is
// never used.
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// Shared by a job and its footprint task, which may still run after a timed-out job is gone.
struct ProsthesisFootprintState {
    std::atomic<bool> busy{false};     // set before the task is posted, cleared by it
    std::atomic<bool> written{false};  // the task wrote the footprint file
};

class applyChestProthsisThread : public QThread {
public:
    // `scan`: the scan the application is for (default: the scan open now).
    explicit applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit = std::chrono::seconds(20));
    applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit, std::uint64_t scan);

    const std::shared_ptr<ProsthesisFootprintState> footprint = std::make_shared<ProsthesisFootprintState>();
    bool busy() const { return footprint->busy.load(); }
    std::uint64_t scan() const { return scan_; }

    // What the last run did (for the log and tests). Dropped: the job was cancelled or its
    // scan was no longer open; nothing pushed.
    enum class Outcome { NotRun, Pushed, PushRefused, NoFootprint, TimedOut, Dropped };
    Outcome outcome() const { return outcome_.load(); }

protected:
    void run() override;

private:
    const QString path_;
    const std::chrono::milliseconds limit_;
    const std::uint64_t scan_;
    std::atomic<Outcome> outcome_{Outcome::NotRun};
};
