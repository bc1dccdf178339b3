#pragma once
// The worker job of the beauty score (SkinAnalysis.scoreBeauty): tool panel off, wait for
// this run's face capture, one run of the scoring client on it, the comment and the score
// handed to the skin analysis backend (showResult), the capture removed, tool panel on. It deletes itself after
// it ends.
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

class scoreBeautyThread : public QThread {
    Q_OBJECT
public:
    // Longest wait for the capture task (the render thread may be busy with a large scan).
    static constexpr int kCaptureWaitMs = 30000;

    explicit scoreBeautyThread(std::shared_ptr<ScoreBeautyCapture> capture);

    QString imagePath;  // the capture's picture, copied when the job is made
    // The run's comment, score and failure text (empty when it scored), on the job's thread;
    // the skin facade shows them.
    std::function<void(const QString& comment, const QString& score, const QString& failure)> showResult;

protected:
    void run() override;

private:
    std::shared_ptr<ScoreBeautyCapture> capture_;
};
