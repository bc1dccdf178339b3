/*
 * The task that takes the picture and the scoring job meet in a ScoreBeautyCapture: finish() sets
 * two flags under the mutex and wakes waitWritten(). run() then takes one of three branches (no
 * capture, not written, scored), which join again at the removal of the picture and the hand-over
 * of a single result.
 */
#include "scorebeautythread.h"

#include <QFile>
#include <QTemporaryDir>

#include <easylogging++.h>

#include <algorithm>
#include <chrono>

#include "app/scan/commonbackends.h"
#include "core/beautyscore/scorebeautyxiaoice.h"
#include "core/jobs/jobowner.h"

void ScoreBeautyCapture::finish(bool written) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        written_ = written;
    }
    changed_.notify_all();
}

bool ScoreBeautyCapture::waitWritten(int limitMs) {
    // In short steps, so that a cancel of the job ends the wait.
    constexpr int kStepMs = 50;
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait adds up its steps: a limit of 120 ms gives 50, 50 and 20. The predicate keeps a
    // spurious wake-up from ending a step early.
    for (int waited = 0; !done_ && waited < limitMs && !jobCancelled(); waited += kStepMs)
        changed_.wait_for(lock, std::chrono::milliseconds(std::min(kStepMs, limitMs - waited)), [this] { return done_; });
    return done_ && written_;
}

// imagePath is declared before capture_ and so is initialised first, while `capture` still holds
// its pointer; with the declarations swapped the path would come out empty.
scoreBeautyThread::scoreBeautyThread(std::shared_ptr<ScoreBeautyCapture> capture)
    : imagePath(capture ? capture->path : QString()), capture_(std::move(capture)) {}

void scoreBeautyThread::run() {
    backends* facade = getBackends();
    emit facade->enableToolPanelInMainQML(false);

    // A client of the run's own: a cancelled run may still be ending while the next begins.
    ScoreBeautyXiaoIce client;
    client.cancelRequested = [] { return jobCancelled(); };
    // Stands for both branches that send nothing; the scored branch replaces it.
    ScoreBeautyFailure failure = ScoreBeautyFailure::NoPicture;
    if (!capture_) {
        LOG(ERROR) << "beauty score: no face picture was prepared; nothing sent";
        client.reInitResult();
    } else if (!capture_->waitWritten(kCaptureWaitMs)) {
        if (jobCancelled())
            LOG(INFO) << "beauty score: cancelled while the face picture was taken; nothing sent";
        else
            LOG(ERROR) << "beauty score: the face picture was not written within " << kCaptureWaitMs
                       << " ms; nothing sent";
        client.reInitResult();
    } else {
        client.doScoreBeauty(imagePath);
        failure = client.failure();
    }
    // Nothing of the client stays on disk after the run.
    if (!imagePath.isEmpty()) QFile::remove(imagePath);

    ScoreBeautyResult result;
    result.comment = client.commentText;
    result.score = client.scoreText;
    result.failure = QString::fromUtf8(scoreBeautyFailureText(failure));
    result.scan = capture_ ? capture_->scan : 0;
    result.cancelled = jobCancelled() || client.cancelled();
    if (deliver)
        deliver(result);
    else
        emit facade->enableToolPanelInMainQML(true);
}
