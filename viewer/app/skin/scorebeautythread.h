#pragma once
// The worker job of the beauty score (SkinAnalysis.scoreBeauty): tool panel off, wait for
// this run's face capture, one run of a scoring client of its own on it, the capture
// removed, and the result (comment, score, failure, the scan it is of) handed to the skin
// analysis backend (deliver), which shows it only while that scan is open and turns the
// tool panel on again. The job belongs to the backend's job owner: a cancel (another scan
// opens, the view closes) ends the waits and the requests at once, and its result is
// marked cancelled. The owner deletes it after it ends.
#include <QString>
#include <QThread>
#include <functional>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QTemporaryDir;

// One face capture for the score, shared by the render task that writes it and the job that
// sends it. The picture lives in a private temporary folder (owner-only) that goes with the
// last holder.
struct ScoreBeautyCapture {
    std::shared_ptr<QTemporaryDir> folder;
    QString path;  // the picture file inside `folder`
    std::uint64_t scan = 0;  // jsonHubs::scanGeneration() of the scan it is of

    // Render thread: the capture ended (written or not).
    void finish(bool written);
    // Waits at most `limitMs` for finish(); true when the picture was written.
    bool waitWritten(int limitMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool written_ = false;
};

// What a run gives the backend.
struct ScoreBeautyResult {
    QString comment, score;
    QString failure;           // Chinese source text of the reason; empty after a score
    std::uint64_t scan = 0;    // jsonHubs::scanGeneration() of the scan the picture is of
    bool cancelled = false;    // the owner cancelled the run: nothing of it is shown
};

class scoreBeautyThread : public QThread {
    Q_OBJECT
public:
    // Longest wait for the capture task (the render thread may be busy with a large scan).
    static constexpr int kCaptureWaitMs = 30000;

    explicit scoreBeautyThread(std::shared_ptr<ScoreBeautyCapture> capture);

    QString imagePath;  // the capture's picture, copied when the job is made
    // Takes the run's result on the job's thread (the skin facade hands it to the GUI
    // thread). Unset: the job turns the tool panel on again itself.
    std::function<void(const ScoreBeautyResult& result)> deliver;

protected:
    void run() override;

private:
    std::shared_ptr<ScoreBeautyCapture> capture_;
};
