/*
 * Turns the volume difference of two registered scans in the nose region into an OBJ file, on a
 * worker thread. The run waits for the pair's registration, then has a render task turn the nose
 * mask into a vertex set for the automatic volume. The largest set's mask goes to the volume
 * command, whose ready mark on the organ mesh ends the last wait. Worker and render thread meet in
 * atomic flags, so the order of preparing a flag and starting the work that raises it matters.
 */
#include "organexportjob.h"
#include "core/system/atomicfilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <easylogging++.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "core/records/jsonhubs.h"
#include "app/comparison/autovolumejobs.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "morphbackends.h"
#include "core/image/imgprocesscls.h"
#include "core/io/exportnames.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/printer3dops.h"
#include "render/passes/cliprender.h"
#include "render/overlays/landmarkmasks.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "core/volume/autovolume.h"
#include "core/jobs/jobowner.h"

std::atomic<int> getOrganObjThread::running_{0};

QString reserveOrganExportFile(const QString& folder, const QString& clientName, const QDateTime& time) {
    if (!makeOwnerOnlyPath(folder)) {
        LOG(ERROR) << "organ export: the folder " << folder.toStdString() << " cannot be made";
        return QString();
    }
    const QString name = clientName + QStringLiteral("_") + time.toString(QStringLiteral("yyyyMMddhhmmss"));
    const QString base = ExportNames::nextExportBaseName(folder, name, QString(), QStringLiteral("obj"));
    return ExportNames::reserveExportFile(folder, base, QStringLiteral("obj"));
}

namespace {

void status(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }

void tellUser(const char* key) { emit getLabelDelegate()->labelAlert(comparisonMessage(key), 3000); }

// The vertices of the current model inside the nose mask, seen from the front (render
// thread): a free-region clip pass with the mask, the view put back, a pass without shape.
struct NoseRegionTask {
    // Copying the task copies only the cv::Mat header; the pixels are shared, so the mask must not
    // be drawn into once queued.
    cv::Mat mask;
    glm::mat4 savedMatrix{1.0f};

    void operator()() const {
        ContrastAnalysis* contrast = getContrastAnalysis();
        MeshOperationCls* current = getRenderHubs()->currentModel();
        std::vector<glm::ivec4> faces;
        if (current && !mask.empty()) {
            // The capture streams may be bound to the second model (the difference view's pass).
            if (clipRender* clip = getClipRender()) clip->bindModel(current);
            current->setViewMode(1);
            streamHubs* streams = getStreamHubs();
            // A failed pass or read leaves no faces rather than part of them, so the region comes
            // out empty.
            if (!streams->runTexturePassByFeedback(ImgProcessCls::cvMat2QImage(mask), current) ||
                !streams->readFeedbackBuffer(faces))
                faces.clear();
            // Put back after success and failure alike, so the front view used for the capture
            // does not stay.
            current->modelMatrix = savedMatrix;
            if (clipRender* clip = getClipRender()) clip->clipPass(nullptr, 0);
        }
        std::set<int> region;
        // Shared corners count once: faces (3,4,5) and (4,5,6) give the four vertices 3 to 6. The
        // fourth component of a face is not used, and abs drops the sign.
        for (const glm::ivec4& f : faces)
            for (int k = 0; k < 3; ++k) region.insert(std::abs(f[k]));
        LOG(INFO) << "organ export: nose region of " << region.size() << " vertices (" << faces.size() << " faces)";
        // The region is stored before the flag goes up, because the waiting job reads on as soon
        // as it sees true. Without a model or mask an empty region is stored and flagged too, so
        // the job does not sit out its limit.
        contrast->setAutoVolumeRegion(std::move(region));
        contrast->autoVolumeRegionReady.store(true);
    }
};

}  // namespace

void getOrganObjThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    morphBackends* morph = getMorphBackends();
    const AutoVolumeLimits& limits = autoVolumeLimits();
    renderHubs* scene = getRenderHubs();
    status(false);
    // Has to be the last act of an early exit: it sends the true that ends the busy state begun
    // above.
    auto giveUp = [](const char* key) {
        LOG(ERROR) << "organ export: nothing written";
        tellUser(key);
        status(true);
    };
    if (registration_) {
        // The registration of its own pair: that job's end and result.
        if (!autoVolumeWaitFor([this] { return registration_->ended() || jobCancelled(); }, limits.modelsMs,
                               "the registration of the pair"))
            return giveUp("获取假体未完成：对比已关闭或超时");
        // The wait also ends on cancellation, so its true alone does not mean the registration
        // succeeded.
        if (jobCancelled() || !registration_->succeeded()) return giveUp("获取假体未完成：对比已关闭或超时");
    }
    if (!autoVolumeWaitFor([] { return jobCancelled() || autoVolumePairReady(); }, limits.modelsMs,
                           "the registered pair") ||
        jobCancelled())
        return giveUp("获取假体未完成：对比已关闭或超时");

    NoseRegionTask task;
    MeshOperationCls* current = nullptr;
    {
        // The hold ends with the block, since the queued task needs the render thread to run while
        // this job waits.
        auto hold = scene->holdDrawing();
        current = scene->currentModel();
        if (!current) return giveUp("获取假体未完成：对比已关闭或超时");
        task.savedMatrix = current->modelMatrix;
        // Under the same hold: the model cannot be closed between its choice and its read.
        task.mask = noseMaskFromLandmarks(current);
    }
    if (task.mask.empty()) return giveUp("鼻部区域无法确定，请检查定点");
    // Lowered before the task is queued: afterwards it could wipe out the task's answer, and a
    // true from an earlier run would end the wait at once.
    contrast->autoVolumeRegionReady.store(false);
    scene->queueTask(task);
    if (!autoVolumeWaitFor([contrast] { return contrast->autoVolumeRegionReady.load() || jobCancelled(); },
                           limits.regionMs, "the nose region") ||
        jobCancelled())
        return giveUp("获取假体未完成：对比已关闭或超时");

    std::shared_ptr<AutoVolume> volume = buildRegionAutoVolume();
    if (!volume) return giveUp("获取假体未完成：对比已关闭或超时");
    if (volume->getSetCount() < 1) {
        contrast->setAutoVolume(nullptr);
        return giveUp("鼻部没有体积差异，未生成假体");
    }
    const int index = volume->getLargestSetIndex();
    glm::mat4 lineMatrix = morph->organMesh->modelMatrix;
    {
        auto hold = scene->holdDrawing();
        // A point goes through the organ's own matrix first and through rtModel second; without a
        // second scan only the organ's applies.
        if (MeshOperationCls* second = scene->secondModel()) lineMatrix = second->rtModel * lineMatrix;
    }
    if (jobCancelled()) return giveUp("获取假体未完成：对比已关闭或超时");
    if (const std::optional<ClipLineRecord> line = volume->clipLineToSet(index, lineMatrix)) {
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->currentClipLine = *line;
    }
    morph->setRayLineActive(true);
    if (index == -1) return giveUp("鼻部没有体积差异，未生成假体");

    applyAutoVolumeDistances(*volume);
    QImage mask;
    if (!saveAutoVolumeSetMask(*volume, index, &mask)) return giveUp("假体文件未能写入");
    if (jobCancelled()) return giveUp("获取假体未完成：对比已关闭或超时");
    const QString clientName = jsonHubs::getInstance()->getClientName();
    const QString path =
        reserveOrganExportFile(Printer3DOps::defaultPrintFolder(), clientName, QDateTime::currentDateTime());
    if (path.isEmpty()) return giveUp("假体文件未能写入");
    const std::string file = path.toLocal8Bit().toStdString();
    // Named before the command starts, as the wait below watches ready on this organ mesh and the
    // command sets it for this file.
    morph->organMesh->expectFile(file);
    LOG(INFO) << "organ export: set " << index << " of " << volume->getSetCount() << " goes to " << file;
    morph->freeVolumeAutoMask(mask, index, false, file, {});

    // The volume command writes the file on the render thread and marks it ready.
    if (!autoVolumeWaitFor([morph] { return morph->organMesh->ready.load() != 0; }, limits.organFileMs,
                           "the organ file")) {
        // Only an empty file is removed; one that already has content stays.
        if (QFileInfo(path).size() == 0) QFile::remove(path);  // the name taken, nothing in it
        return giveUp("假体文件未能写入");
    }
    LOG(INFO) << "organ export: " << file << " written";
    status(true);
}
