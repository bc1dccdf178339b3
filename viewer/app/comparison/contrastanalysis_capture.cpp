// The comparison captures: the pair side by side, one picture or six views.
#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "core/system/languagessetting.h"
#include "core/system/atomicfilewrite.h"
#include "core/system/logpath.h"
#include "core/system/outputfolders.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/capture/viewcapture.h"

// Renders the two compared scans side by side into image files, as one picture or as a folder of
// six. A capture first switches the panels off, makes its output folder and copies the user's
// settings into a SplitCaptureJob, then queues a task for the render thread. The task looks the
// models up when it runs, draws them and reports through finishSplitCapture. The codes below are
// the view modes of the six pictures, in the order of their file numbers.
const int ContrastAnalysis::kSixViewCodes[6] = {1, 11, 2, 0, 6, 5};

namespace {

constexpr double kSavedAlertMs = 1500;

// What a comparison capture needs from the GUI thread.
struct SplitCaptureJob {
    ViewCaptureRequest request;
    bool alert = false;  // the user's language is one of the three with the alert
};

void panels(bool on) {
    backends* b = getBackends();
    emit b->enableToolPanelInMainQML(on);
    emit b->isThreadFinished(on);
}

// The request of the settings now, for a capture into `folder`; false with the panels back
// when the folder is empty (it could not be made: the caller said so) or the pair is missing.
bool prepareSplitCapture(SplitCaptureJob& job, const QString& folder) {
    if (folder.isEmpty() || !getRenderHubs()->currentModel() || !getRenderHubs()->secondModel()) {
        if (!folder.isEmpty()) LOG(ERROR) << "comparison capture: two scans are needed; nothing captured";
        // The captures switch the panels off before calling this and return at once on false, so
        // nothing after this point would switch them on again.
        panels(true);
        return false;
    }
    job.request.folder = folder;
    // The settings are read once, before the task is queued, so a change made while it waits does
    // not affect this capture.
    LanguagesSetting settings;
    job.request.mosaic = settings.getMosaicFlag();
    job.request.watermark = settings.getWaterMarkFlag();
    job.request.labels = settings.getWaterMarkLebels();
    const QString language = settings.getLanguagesTransferMode();
    job.alert = language == QLatin1String("zh-CN") || language == QLatin1String("zh-HK") ||
                language == QLatin1String("en-US");
    return true;
}

// Takes both models from the hub at the moment of the call. A task must call this when it runs,
// not when it is queued, because a scan can be closed in between; either pointer may then be null.
ViewCaptureScene pairScene() {
    jsonHubs* models = jsonHubs::getInstance();
    ViewCaptureScene scene;
    scene.mesh = getMeshRender();
    scene.current = getRenderHubs()->currentModel();
    scene.second = getRenderHubs()->secondModel();
    scene.split = true;
    scene.currentEarlier = models->isJSMEarlierThanDiffMesh();
    return scene;
}

ViewCaptureParams splitParams() {
    ViewCaptureParams params;
    params.separator = cv::Scalar(255, 0, 0, 0);  // blue
    return params;
}

// Render thread, after the files: the alert (only when every file was written) and the
// panels.
void finishSplitCapture(bool written, bool alert) {
    // The outcome only picks the text; without the language flag neither success nor failure
    // raises an alert.
    if (alert) {
        const QString text = userMessageText(written ? "图片已保存到系统图片目录" : "截图失败");
        emit getLabelDelegate()->labelAlert(text, kSavedAlertMs);
    }
    panels(true);
}

}  // namespace

void ContrastAnalysis::getSplitViewSingleCapture() {
    panels(false);
    const QString folder = capturePicturesFolder();
    const bool made = makeOwnerOnlyPath(folder);
    if (!made) {
        LOG(ERROR) << "getSplitViewSingleCapture: cannot create " << logPathStr(folder);
        showMyMessageBoxInOtherThread(userMessageText("温馨提示"), userMessageText("图片路劲创建失败。"), 3);
    }
    SplitCaptureJob job;
    // An empty folder name is how a failed creation is passed on: prepareSplitCapture then
    // restores the panels without logging a second error.
    if (!prepareSplitCapture(job, made ? folder : QString())) return;
    job.request.path =
        splitCaptureFilePath(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    // The job is captured by value because the task can run after this function has returned.
    getRenderHubs()->addTask([job] {
        const ViewCaptureResult result = renderViewCapture(pairScene(), job.request, splitParams());
        // Both flags are needed: a result that is ok but not split counts as a failed capture.
        finishSplitCapture(result.ok && result.split, job.alert);
    });
    panels(true);
}

void ContrastAnalysis::getSplitViewMultiCapture() {
    LOG(INFO) << " CAPTURE  IMAGE ";
    panels(false);
    const QString folder = capturePicturesFolder();
    const QString sixFolder =
        makeOwnerOnlyPath(folder)
            ? makeSixViewCaptureFolder(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")))
            : QString();
    if (sixFolder.isEmpty()) LOG(ERROR) << "getSplitViewMultiCapture: cannot create a folder in " << logPathStr(folder);
    SplitCaptureJob job;
    if (!prepareSplitCapture(job, sixFolder)) return;
    getRenderHubs()->addTask([job] {
        bool written = true;
        ViewCaptureTarget target;  // one framebuffer for the six pictures
        for (int n = 0; n < 6; ++n) {
            // The pair is fetched again for each picture, since a scan can be closed between two
            // of them. That ends the loop and fails the whole capture, while pictures already
            // written stay in the folder.
            const ViewCaptureScene scene = pairScene();
            if (!scene.current || !scene.second) {
                LOG(ERROR) << "getSplitViewMultiCapture: a scan was closed; capture stopped";
                written = false;
                break;
            }
            // Both models get the same mode before the drawing, so that the two halves show
            // matching views. This changes the live models, not copies.
            for (MeshOperationCls* m : {scene.current, scene.second}) m->setViewMode(kSixViewCodes[n]);
            ViewCaptureRequest request = job.request;
            // The file number is the index, not the view code: n = 3 writes Image_3.png with view
            // code 0.
            request.path = QDir(job.request.folder).filePath(QStringLiteral("Image_%1.png").arg(n));
            const ViewCaptureResult result = renderViewCapture(scene, request, splitParams(), nullptr, &target);
            // One failed picture does not stop the others, but it makes the final outcome a
            // failure.
            written = written && result.ok && result.split;
        }
        backends* b = getBackends();
        // The loop leaves the models in the last mode it set, so the backend is asked for mode 1
        // afterwards, also after an early stop. The queued call runs in the thread the backend
        // object belongs to, not in this one.
        QMetaObject::invokeMethod(b, [b] { b->setViewModeIm(1); }, Qt::QueuedConnection);
        finishSplitCapture(written, job.alert);
    });
    panels(true);
}
