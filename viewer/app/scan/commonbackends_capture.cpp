// The view facade: high-resolution captures, snapshots, screen recordings, the turntable
// film, the clean-up of old captures and films and the folder openers.
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QJsonObject>
#include <QUrl>

#include <chrono>

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include "core/system/getfreespaceondisk.h"
#include "core/system/atomicfilewrite.h"
#include "core/system/logpath.h"
#include "core/system/languagessetting.h"
#include "core/system/outputfolders.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/viewcontrol.h"
#include "core/image/imagemarkhooks.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/capture/viewcapture.h"
#include "core/video/avi2mp4thread.h"
#include "core/video/videowriter.h"

namespace {

// The comparison is strict: a folder with exactly 10.0 free is left alone, one with 9.9 is
// cleaned.
constexpr float kCleanupBelowGB = 10.0f;

// The key is itself the Chinese text, so a message with no entry in the table is shown in Chinese
// instead of as an empty box.
QString msgText(const QString& key) {
    LanguagesSetting settings;
    return settings.languagesTransferFronFile(QStringLiteral("msg")).value(key).toString(key);
}

}  // namespace

// Both callbacks capture the same shared matrix, which lives as long as either of them. Preparing
// has to come before blending: until then the matrix is empty and blending leaves the picture as
// it is.
void backends::setupSnapshotMarks() {
    // The snapshot's watermark comes from the comparison backend when it is installed.
    auto watermark = std::make_shared<cv::Mat>();
    snapshot_.sources.prepareWatermark = [watermark](int width, int height, const QString& labels) {
        const ImageMarkHooks& marks = imageMarkHooks();
        // Without the hook the matrix is emptied, so that a watermark prepared for an earlier
        // snapshot is not blended into this one.
        if (marks.preapareWaterMark)
            marks.preapareWaterMark(*watermark, width, height, labels);
        else
            watermark->release();
    };
    snapshot_.sources.blendWatermark = [watermark](cv::Mat& bgra) {
        const ImageMarkHooks& marks = imageMarkHooks();
        // The mark is blended only when its size and pixel type equal the picture's; a mark
        // prepared for other dimensions is skipped.
        if (marks.setWaterMarkWeighted && !watermark->empty() && watermark->size() == bgra.size() &&
            watermark->type() == bgra.type())
            marks.setWaterMarkWeighted(*watermark, bgra);
    };
}

// ---------------------------------------------------------------- capture

void backends::getRenderImageCapture() {
    const QString folder = capturePicturesFolder();
    if (!makeOwnerOnlyPath(folder)) {
        LOG(ERROR) << "getRenderImageCapture: cannot create " << logPathStr(folder);
        showMyMessageBoxInOtherThread(msgText(QStringLiteral("温馨提示")), msgText(QStringLiteral("图片路劲创建失败。")), 3);
        emit captureFinished(false, QString());
        return;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    // Checked before anything is queued. Like the folder failure above, this exit emits
    // captureFinished(false), so a caller waiting for the signal gets an answer on every path.
    if (!getRenderHubs()->currentModel() || !viewRenderer.load()) {
        LOG(ERROR) << "getRenderImageCapture: no model shown; nothing captured";
        emit captureFinished(false, QString());
        return;
    }
    LanguagesSetting settings;
    // The request is filled here and copied into the task, so settings changed while the task
    // waits do not affect this capture. The scene, in contrast, is gathered when the task runs and
    // shows the models of that moment.
    ViewCaptureRequest request;
    request.folder = folder;
    request.prefix = captureFilePrefix(hub->getClientName(), hub->getModelId());
    request.mosaic = settings.getMosaicFlag();
    request.watermark = settings.getWaterMarkFlag();
    request.labels = settings.getWaterMarkLebels();
    getRenderHubs()->addTask([this, request] {
        jsonHubs* models = jsonHubs::getInstance();
        ViewCaptureScene scene;
        scene.mesh = getMeshRender();
        scene.current = getRenderHubs()->currentModel();
        scene.second = getRenderHubs()->secondModel();
        scene.split = getRenderHubs()->hasViewRender("splitView");
        scene.currentEarlier = models->isJSMEarlierThanDiffMesh();
        const ViewCaptureResult result = renderViewCapture(scene, request);
        // Queued to the GUI thread, where the facade lives.
        emit captureFinished(result.ok, result.ok ? result.path : QString());
    });
}

// ---------------------------------------------------------------- snapshot

void backends::saveSnapshot() {
    // The signal is sent only for a saved snapshot; a failure is silent here.
    if (snapshot_.saveSnapshot()) emit snapshotfinished();
}

void backends::setSnapshotImageLine(uint lineMode) { snapshot_.setImageLine(static_cast<int>(lineMode)); }

// ---------------------------------------------------------------- recording

double backends::videoRecorde(double cur_time) {
    // The argument is a command as well as a time: 0.01 or more starts a recording, zero or less
    // stops it. Values in between, such as 0.005, do neither and return the last accepted time.
    if (cur_time > 0.0 && cur_time < 0.01) return lastRecordTime_;
    const CaptureServices& services = captureServices_;
    // Ownership of the recorder moves to the installed service or, without one, to the 3D view.
    // False means that no frames will reach it.
    auto install = [&](std::unique_ptr<ViewFrameRecorder> recorder) {
        if (services.installRecorder) return services.installRecorder(std::move(recorder));
        ModelFboRender* view = viewRenderer.load();
        if (!view) {
            LOG(ERROR) << "videoRecorde: there is no 3D view to record";
            return false;
        }
        return view->installRecorder(std::move(recorder));
    };
    auto take = [&]() -> std::unique_ptr<ViewFrameRecorder> {
        if (services.takeRecorder) return services.takeRecorder();
        ModelFboRender* view = viewRenderer.load();
        return view ? view->takeRecorder() : nullptr;
    };
    auto stop = [&]() -> bool {
        // A non-empty recordingPath_ is the mark of a running recording, here and in the cancel
        // and exit paths.
        if (recordingPath_.empty()) {
            LOG(INFO) << "videoRecorde: no recording runs; nothing to stop";
            return false;
        }
        std::unique_ptr<ViewFrameRecorder> recorder = take();
        if (!recorder) {
            // The view kept its frame running past the limit: the recording keeps running
            // (and is stopped by the next stop) rather than being lost half-written.
            LOG(ERROR) << "videoRecorde: the recorder could not be taken from the view; the recording goes on";
            return false;
        }
        recorder.reset();  // closes the file
        // The recorder is already destroyed here, so the conversion reads a closed file. The path
        // is copied first because the member is cleared to show that nothing records any more.
        const std::string path = recordingPath_;
        recordingPath_.clear();
        videoWriter::convertToMp4(path, services.ffmpeg ? services.ffmpeg() : QString());
        return true;
    };

    if (cur_time >= 0.01) {
        if (!recordingPath_.empty()) {
            LOG(INFO) << "videoRecorde: a recording runs; it is stopped and converted first";
            // If the running recorder cannot be taken back, no second one is created, and the path
            // of the first stays known for a later stop.
            if (!stop()) return lastRecordTime_;
        }
        const QDateTime now = services.now ? services.now() : QDateTime::currentDateTime();
        auto writer = std::make_unique<videoWriter>(now.toString(QStringLiteral("yyyyMMddhhmmss")).toStdString() + ".mp4");
        LanguagesSetting settings;
        const ImageMarkHooks& marks = imageMarkHooks();
        if (settings.getWaterMarkFlag() && marks.preapareWaterMark)
            marks.preapareWaterMark(writer->watermark, ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight,
                                    settings.getWaterMarkLebels());
        writer->setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight);
        // The path has to be read before the writer is moved away, as the pointer is null
        // afterwards.
        const std::string path = writer->recordingPath();
        if (!install(std::move(writer))) {
            LOG(ERROR) << "videoRecorde: the recorder could not be given to the view; no recording";
            // Clears away a file the writer may have created. recordingPath_ is still empty, so a
            // later stop finds nothing to do.
            QFile::remove(QString::fromLocal8Bit(path.c_str()));
            return lastRecordTime_;
        }
        // Set only after the view has accepted the recorder; setting it earlier would make a
        // failed start look like a running recording.
        recordingPath_ = path;
        LOG(INFO) << "recording started: " << logPathStr(path);
        lastRecordTime_ = cur_time;
        return cur_time;
    }
    // The time changes only if a recording really stopped. After a start with 1.0, a stop with 0.0
    // returns 0.0, but returns 1.0 when the recorder could not be taken.
    if (stop()) lastRecordTime_ = cur_time;
    return lastRecordTime_;
}

// Starts and ends the turntable film. On a start the swing is reset first, then the recorder is
// installed, and only then does the rotation begin, so the film opens at angle zero. On an end the
// film is closed and handed to the conversion before the rotation stops.
void backends::autoVideo(bool flag) {
    applyViewId(1, false);
    MeshOperationCls* pair[2] = {getRenderHubs()->currentModel(), getRenderHubs()->secondModel()};
    {
        // The inner scope ends the hold before the signals are sent and the recorder is installed
        // or taken.
        auto hold = getRenderHubs()->holdDrawing(std::chrono::milliseconds(limits_.holdDrawingMs));
        if (flag)
            for (MeshOperationCls* m : pair)
                if (m) {
                    m->swingAngle = 0.0f;
                    m->swingStep = 1.0f;
                    m->swingPauseFrames = 60;
                }
    }
    // Both signals carry the opposite of the flag: the tool panel is disabled while the film is
    // made and enabled again at its end.
    emit enableToolPanelInMainQML(!flag);
    emit isThreadFinished(!flag);
    // 1.0 lies above the start threshold of videoRecorde and 0.0 is its stop command; neither is a
    // real duration.
    videoRecorde(flag ? 1.0 : 0.0);
    {
        auto hold = getRenderHubs()->holdDrawing(std::chrono::milliseconds(limits_.holdDrawingMs));
        for (MeshOperationCls* m : pair)
            if (m) {
                m->autoRotate = flag ? 1 : 0;
                m->transitionPending = flag ? 1 : 0;
            }
    }
    // The skull meshes swing with the scan in the film, from the same angle.
    if (facadeServices().skullTurntable) facadeServices().skullTurntable(flag);
    requestRedraw();
}

double backends::autoVideoProgress() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) return 0.0;
    // Read as the cycle-end check reads them: no wait for the frame, which takes long while
    // every frame is written to the film.
    return viewcontrol::turntableProgress(current->swingAngle, current->swingStep);
}

// Unlike autoVideo(false), this deletes the film instead of converting it. The panel and thread
// signals at the end are sent even if the recorder could not be taken, so the user interface does
// not stay locked.
void backends::cancelAutoVideo() {
    MeshOperationCls* pair[2] = {getRenderHubs()->currentModel(), getRenderHubs()->secondModel()};
    {
        auto hold = getRenderHubs()->holdDrawing(std::chrono::milliseconds(limits_.holdDrawingMs));
        for (MeshOperationCls* m : pair)
            if (m) {
                m->autoRotate = 0;
                m->transitionPending = 0;
            }
    }
    if (facadeServices().skullTurntable) facadeServices().skullTurntable(false);
    if (!recordingPath_.empty()) {
        std::unique_ptr<ViewFrameRecorder> recorder =
            captureServices_.takeRecorder ? captureServices_.takeRecorder()
                                          : (viewRenderer.load() ? viewRenderer.load()->takeRecorder() : nullptr);
        // recordingPath_ stays set in this case, which is how a later stop or the exit path knows
        // that the film still exists.
        if (!recorder) {
            LOG(ERROR) << "cancelAutoVideo: the recorder could not be taken from the view; the film is stopped later";
        } else {
            recorder.reset();  // closes the file
            const QString path = QString::fromLocal8Bit(recordingPath_.c_str());
            recordingPath_.clear();
            // A file that is already gone counts as cancelled; only a removal that fails is an
            // error.
            if (QFile::exists(path) && !QFile::remove(path))
                LOG(ERROR) << "cancelAutoVideo: cannot remove the unfinished film " << logPathStr(path);
            else
                LOG(INFO) << "turntable film cancelled; no file kept (" << logPathStr(path) << ")";
        }
    }
    emit enableToolPanelInMainQML(true);
    emit isThreadFinished(true);
    requestRedraw();
}

void backends::discardRecordingAtExit() {
    if (recordingPath_.empty()) return;
    // Copied before the cancel, which empties the member when it succeeds.
    const QString path = QString::fromLocal8Bit(recordingPath_.c_str());
    LOG(INFO) << "the program ends during a recording: the film is not kept (" << logPathStr(path) << ")";
    cancelAutoVideo();
    // Empty now means that the cancel got the recorder back and has dealt with the file.
    if (recordingPath_.empty()) return;
    // The view kept the recorder: the file goes all the same (the recorder writes on into
    // the removed file until the process ends).
    recordingPath_.clear();
    if (QFile::exists(path) && !QFile::remove(path))
        LOG(ERROR) << "discardRecordingAtExit: cannot remove the unfinished film " << logPathStr(path);
}

// ---------------------------------------------------------------- clean-up and folders

int backends::deleteOldMoviesandPic() {
    int started = 0;
    // Each folder is judged by its own free space, so the result is 0, 1 or 2. It counts clean-ups
    // started, not files removed or jobs finished.
    for (const QString& folder : {recordingMoviesFolder(), capturePicturesFolder()}) {
        auto* job = new GetFreeSpaceonDisk(folder, 0);
        // The job object also serves to measure the space, which is why it is created before it is
        // known to be needed.
        const float free = captureServices_.freeSpaceGB ? captureServices_.freeSpaceGB(folder) : job->getFreeSpaceGB();
        if (free < kCleanupBelowGB) {
            LOG(INFO) << "deleteOldMoviesandPic: " << free << " GiB free; removing old files of " << logPathStr(folder);
            // A started job deletes itself once its thread has finished, and nobody waits for it.
            // The connection is made before the start so that a very short run cannot finish
            // unnoticed.
            connect(job, &QThread::finished, job, &QObject::deleteLater);
            job->start(QThread::InheritPriority);
            ++started;
        } else {
            delete job;  // not needed: enough space
        }
    }
    return started;
}

namespace {
void openFolder(const CaptureServices& services, const QString& folder) {
    // The folder is created if needed, so that it can be opened before the first capture or film
    // exists.
    makeOwnerOnlyPath(folder);
    const QUrl url = QUrl::fromLocalFile(folder);
    const bool ok = services.openUrl ? services.openUrl(url) : QDesktopServices::openUrl(url);
    if (!ok) LOG(ERROR) << "cannot open the folder " << logPathStr(folder) << " in the file browser";
}
}  // namespace

void backends::openPicturesLocationFolder() { openFolder(captureServices_, capturePicturesFolder()); }
void backends::openMoviesLocationFolder() { openFolder(captureServices_, recordingMoviesFolder()); }
