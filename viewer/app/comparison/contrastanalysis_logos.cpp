// The comparison backend's logo files, the scan preview and the serial frames.
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/meshpreviewthread.h"
#include "core/image/imagemarks.h"
#include "render/scene/renderhubs.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// Copies the chosen picture over `target`; an alert in the user's language when it is not
// taken. True when the file was replaced.
bool replaceLogo(const QString& chosen, const QString& target) {
    const QString source = imagemarks::localPathOfChosenFile(chosen);
    if (source.isEmpty()) return false;
    if (target.isEmpty()) {
        LOG(ERROR) << "logo: no data-storage folder; the logo was not changed";
        return false;
    }
    if (imagemarks::installLogoFile(source, target)) return true;
    emit getLabelDelegate()->labelAlert(userMessageText("所选图片无法读取。"), 3000);
    return false;
}

}  // namespace

void ContrastAnalysis::copyImgFile2LocalForWaterMark(QString path) {
    if (path.isEmpty()) return;
    replaceLogo(path, jsonHubs::getInstance()->getLogoWatermarkPath());
}

void ContrastAnalysis::deleteImgFile2LocalForWaterMarkLogo() {
    const QString target = jsonHubs::getInstance()->getLogoWatermarkPath();
    if (!target.isEmpty()) QFile::remove(target);
}

bool ContrastAnalysis::isWaterMarkLogoExsits() {
    const QString target = jsonHubs::getInstance()->getLogoWatermarkPath();
    return !target.isEmpty() && QFileInfo(target).isFile();
}

void ContrastAnalysis::copyImgFile2LocalForSoftWareLogo(QString path) {
    if (path.isEmpty()) return;
    if (replaceLogo(path, jsonHubs::getInstance()->getAgencyLogoPath())) emit getBackends()->isRestartmeshdesk();
}

void ContrastAnalysis::deleteImgFile2LocalForSoftWareLogo() {
    const QString target = jsonHubs::getInstance()->getAgencyLogoPath();
    if (!target.isEmpty()) QFile::remove(target);
    emit getBackends()->isRestartmeshdesk();
}

void ContrastAnalysis::getRTImageFrame() {
    serialFramePrefix = jsonHubs::getInstance()->getRTImageFolder() + QStringLiteral("/RTImage_");
    // The frames themselves are the serial-frame job's business; the task marks the point
    // after which they are taken.
    getRenderHubs()->addTask([] {});
}

void ContrastAnalysis::meshPreview(int index) {
    previewSlot = meshPreviewThread::nextSlot(previewSlot, previewSlotCount);
    auto* job = new meshPreviewThread(index, previewSlot);
    job->shownMs = previewShownMs;
    startRenderingJob(job);
}

void ContrastAnalysis::startSerialFrames() { startRenderingJob(new getSerialFramesThread()); }
