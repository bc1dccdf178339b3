#include "scorebeautythread.h"

#include <QFile>
#include <QTemporaryDir>

#include <easylogging++.h>

#include <chrono>

#include "app/scan/commonbackends.h"
#include "core/beautyscore/scorebeautyxiaoice.h"

void ScoreBeautyCapture::finish(bool written) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        written_ = written;
    }
    changed_.notify_all();
}

bool ScoreBeautyCapture::waitWritten(int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return done_; })) return false;
    return written_;
}

scoreBeautyThread::scoreBeautyThread(std::shared_ptr<ScoreBeautyCapture> capture)
    : imagePath(capture ? capture->path : QString()), capture_(std::move(capture)) {}

void scoreBeautyThread::run() {
    backends* facade = getBackends();
    emit facade->enableToolPanelInMainQML(false);

    ScoreBeautyXiaoIce* client = ScoreBeautyXiaoIce::getInstance();
    ScoreBeautyFailure failure = ScoreBeautyFailure::NoPicture;
    if (!capture_) {
        LOG(ERROR) << "beauty score: no face picture was prepared; nothing sent";
        client->reInitResult();
    } else if (!capture_->waitWritten(kCaptureWaitMs)) {
        LOG(ERROR) << "beauty score: the face picture was not written within " << kCaptureWaitMs
                   << " ms; nothing sent";
        client->reInitResult();
    } else {
        client->doScoreBeauty(imagePath);
        failure = client->failure();
    }
    // Nothing of the client stays on disk after the run.
    if (!imagePath.isEmpty()) QFile::remove(imagePath);

    if (showResult)
        showResult(client->commentText, client->scoreText, QString::fromUtf8(scoreBeautyFailureText(failure)));
    emit facade->enableToolPanelInMainQML(true);
}
