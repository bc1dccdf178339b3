/*
 * Finds the regions where two compared models differ and measures them one by one.
 * autoVolumeThread waits for the pair, has the render thread find the face region, stores the
 * resulting AutoVolume in ContrastAnalysis and starts AutoVolumeFrontShowThread. That thread first
 * builds the contours of the sets, then turns the view to each set and waits for its measurement.
 * Jobs read model data under holdDrawing and pass GL work to the render thread as queued tasks or
 * an overlay. Waits are bounded by autoVolumeLimits, and cancellation is checked again between the
 * slow steps.
 */
#include "autovolumejobs.h"
#include "core/system/waituntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>

#include <chrono>
#include <functional>
#include <thread>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

#include "core/system/atomicfilewrite.h"
#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/records/jsonhubs.h"
#include "comparisonjobs.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/paneljobs.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/passes/isohypsedraw.h"
#include "render/overlays/landmarkmasks.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"
#include "core/jobs/jobowner.h"

// Handed out by reference, so a changed limit counts from the next wait that reads it.
AutoVolumeLimits& autoVolumeLimits() {
    static AutoVolumeLimits limits;
    return limits;
}

namespace {

// False announces that the preparation is busy, true that it has ended. autoVolumeThread::run
// sends false once and then true on every way out, also when it gives up.
void status(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }

bool waitFor(const std::function<bool()>& done, int limitMs, const char* what) {
    return autoVolumeWaitFor(done, limitMs, what);
}

// Waits while the current model's view transition runs.
void waitWhileModelBusy() {
    renderHubs* scene = getRenderHubs();
    // The hold is taken anew for each poll and released in between, because the render thread must
    // draw to finish the transition. A closed model ends the wait. The result is not used: after
    // busyMs the caller simply goes on.
    waitFor(
        [scene] {
            auto hold = scene->holdDrawing();
            MeshOperationCls* current = scene->currentModel();
            return !current || !current->transitionPending;
        },
        autoVolumeLimits().busyMs, "the end of the view transition");
}

// The view as the camera shows it now (under the drawing hold).
ScreenView screenViewNow() {
    // Matrix and size must come from the same moment, since the projection combines them; the
    // caller's hold sees to that.
    Camera* camera = getCamera();
    ScreenView view;
    view.cameraMatrix = camera->getMatrix();
    view.width = camera->width;
    view.height = camera->height;
    return view;
}

}  // namespace

bool autoVolumeWaitFor(const std::function<bool()>& done, int limitMs, const char* what) {
    // Polls `done` every pollMs for at most limitMs. `what` completes the timeout message: "the
    // face region" gives "automatic volume: the face region did not happen".
    return waitUntil(done, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(autoVolumeLimits().pollMs),
                     std::string("automatic volume: ") + what + " did not happen");
}

bool saveAutoVolumeSetMask(const AutoVolume& volume, int i, QImage* maskImage) {
    cv::Mat mask;
    {
        // The hold covers only the projection of the set's vertices, so that model, camera and
        // view size agree. Encoding and writing the file come after its release and do not hold up
        // drawing.
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        MeshOperationCls* current = scene->currentModel();
        if (!current) return false;
        const ScreenView view = screenViewNow();
        mask = volume.setMaskImage(
            i, [&](int v) { return projectVertex2Screen(v, *current, view); }, int(view.width), int(view.height));
    }
    if (mask.empty()) return false;
    // The name is fixed and lies in the working directory, so the mask of each set replaces the
    // one before it.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("freemask.bmp"));
    std::vector<uchar> bytes;
    if (!cv::imencode(".bmp", mask, bytes)) {
        LOG(ERROR) << "automatic volume: the mask of set " << i << " could not be encoded";
        return false;
    }
    QString error;
    if (!writeFileAtomically(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), &error)) {
        LOG(ERROR) << "automatic volume: the mask of set " << i << " could not be written to " << path.toStdString()
                   << " (" << error.toStdString() << ")";
        return false;
    }
    // Filled only after the file has been written: on a false return the caller's image is
    // unchanged. Null means the caller wants just the file.
    if (maskImage) *maskImage = ImgProcessCls::cvMat2QImage(mask);
    return true;
}

// ---------------------------------------------------------------- overlay steps

void updateAutoVolumeLabels(const AutoVolume& volume) {
    // Takes no hold of its own; in this code it is called from the overlay while a frame is drawn.
    // The positions are computed anew each time, which lets the labels follow the camera.
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* current = scene->currentModel();
    if (!current) return;
    Camera* camera = getCamera();
    const auto [labels, positions] =
        volume.labelStrings(camera->getMatrix(), current->modelMatrix, int(camera->width), int(camera->height));
    ContrastAnalysis* contrast = getContrastAnalysis();
    bool changed = false;
    {
        // Labels and positions change under one lock, so a reader that takes it gets both from the
        // same frame. The signals below are sent after its release, so a directly connected slot
        // can lock the mutex itself.
        std::lock_guard<std::mutex> lock(contrast->autoVolumeLabelMutex);
        changed = contrast->autoVolumeLabels != labels;
        contrast->autoVolumeLabels = labels;
        contrast->autoVolumeLabelPositions = positions;
    }
    // This runs for each drawn frame, so the text is logged only when it differs from the previous
    // one.
    if (changed) LOG(INFO) << "automatic volume labels: " << labels.toStdString();
    labelDelegate* delegate = getLabelDelegate();
    emit delegate->multiLableConstruction(labels);
    emit delegate->multiLableMove(positions);
}

void installAutoVolumeOverlay(AutoVolumeOverlay step, int index) {
    // A cancelled job must not put an overlay into a view that is being torn down.
    if (jobCancelled()) return;
    renderHubs* scene = getRenderHubs();
    scene->setOverlayRender(viewrender::kAutoVolumeEdge, [step, index] {
        // The volume is looked up at each draw instead of being captured. The overlay therefore
        // shows the stored volume and draws nothing once that has been set to null; `step` and
        // `index` are captured by value because they outlive the call.
        std::shared_ptr<AutoVolume> volume = getContrastAnalysis()->getAutoVolume();
        MeshOperationCls* current = getRenderHubs()->currentModel();
        if (!volume || !current) return;
        switch (step) {
        case AutoVolumeOverlay::AllContours: {
            const auto [points, values] = volume->getAllIsohypse();
            if (!points.empty()) drawIsohypseLines(points, values, current);
            updateAutoVolumeLabels(*volume);
            break;
        }
        case AutoVolumeOverlay::SetContours: {
            const auto [points, values] = volume->getSetIsohypse(index);
            if (!points.empty()) drawIsohypseLines(points, values, current);
            break;
        }
        case AutoVolumeOverlay::Outlines:
            if (markRender* marks = getMarkRender()) {
                const std::vector<glm::vec3> others = volume->getSetOutlinePoints(index, true);
                const std::vector<glm::vec3> own = volume->getSetOutlinePoints(index, false);
                if (!others.empty()) marks->drawLines2(others, current->modelMatrix, glm::vec4(0.5f, 0.5f, 0.0f, 1.0f), false);
                if (!own.empty()) marks->drawLines2(own, current->modelMatrix, glm::vec4(0.0f, 1.0f, 1.0f, 1.0f), false);
            }
            updateAutoVolumeLabels(*volume);
            break;
        }
    });
}

// ---------------------------------------------------------------- set operations

void turnViewToSet(const std::shared_ptr<AutoVolume>& volume, int i, bool keepBackup) {
    if (!volume) return;
    renderHubs* scene = getRenderHubs();
    {
        // Both models are moved under one hold, so no frame shows one of them turned and the other
        // not.
        auto hold = scene->holdDrawing();
        MeshOperationCls* current = scene->currentModel();
        if (!current || jobCancelled()) return;
        MeshOperationCls* second = scene->secondModel();
        // The test for 45 guards both landmarks, so the two points come from the same source. With
        // 40 coordinates, entry 36 exists but 45 does not: both fall back, to (0,0,0) and (1,0,0),
        // an eye line along the x axis.
        const glm::vec3 eyeLeft = current->fmiCoords.size() > 45 ? current->fmiCoords[36] : glm::vec3(0.0f);
        const glm::vec3 eyeRight = current->fmiCoords.size() > 45 ? current->fmiCoords[45] : glm::vec3(1.0f, 0.0f, 0.0f);
        const auto turn = volume->viewTurnToSet(i, eyeLeft, eyeRight, current->alignMatrix, current->modelMatrix,
                                                second ? second->modelMatrix : glm::mat4(1.0f));
        // Without a turn for this set, both models stay where they are.
        if (!turn) return;
        // The second model is placed at once; a transition it still had from an earlier
        // view change must not put it back where that change left it.
        if (second) second->placeModelMatrix(turn->secondModel);
        if (keepBackup)
            current->setModelMatrix(turn->currentModel);
        else
            current->placeModelMatrix(turn->currentModel);
    }
    // Changing the matrices does not draw by itself; this asks for a frame that shows them.
    scene->redraw.store(true);
}

bool activateAutoVolumeSet(const std::shared_ptr<AutoVolume>& volume, int i, bool isAddList,
                           std::function<void()> measured) {
    // True means only that the measurement was handed over; `measured` reports its end. On every
    // false return `measured` has not been called, so a caller must not wait for it.
    if (!volume || i < 0) return false;
    if (i >= volume->getSetCount()) {
        LOG(INFO) << "automatic volume: no set " << i << "; nothing measured";
        return false;
    }
    if (jobCancelled()) return false;
    LOG(INFO) << "automatic volume: set " << i << " activated";
    turnViewToSet(volume, i, true);
    // The mask is projected from the model's matrix, so the turn has to be over first; otherwise
    // the mask would show the set in a halfway position.
    waitWhileModelBusy();
    // AllContours does not use the index, hence -1.
    installAutoVolumeOverlay(AutoVolumeOverlay::AllContours, -1);
    QImage mask;
    if (jobCancelled()) return false;
    if (!saveAutoVolumeSetMask(*volume, i, &mask)) {
        LOG(ERROR) << "automatic volume: set " << i << " has no mask; nothing measured";
        return false;
    }
    // Turning the view and writing the mask take time in which the job may have been cancelled, so
    // this is checked once more before a measurement starts.
    if (jobCancelled()) return false;
    getMorphBackends()->freeVolumeAutoMask(mask, i, isAddList, std::string(), std::move(measured));
    return true;
}

void buildAutoVolumeSetView(const std::shared_ptr<AutoVolume>& volume, int i) {
    // The upper bound is not checked here: the caller must keep i below getSetCount(), as the loop
    // in AutoVolumeFrontShowThread::run does.
    if (!volume || i < 0 || jobCancelled()) return;
    turnViewToSet(volume, i, false);
    waitWhileModelBusy();
    std::vector<glm::vec3> screen;
    {
        renderHubs* scene = getRenderHubs();
        // Only the projection needs the models. The points go into a local vector, so the contour
        // calculation below runs after the release and drawing continues meanwhile.
        auto hold = scene->holdDrawing();
        MeshOperationCls* current = scene->currentModel();
        if (!current) return;
        const ScreenView view = screenViewNow();
        for (int v : volume->getSetVertexIds(i)) screen.push_back(projectVertex2Screen(v, *current, view));
    }
    if (jobCancelled()) return;
    // The order matters: the two calls that follow take just the set's index and work from what
    // the volume stores for it, beginning with the screen points of the view turned to this set.
    volume->setSetScreenPoints(i, screen);
    volume->buildSetHeightPoints(i);
    volume->calSetIsohypse(i);
    installAutoVolumeOverlay(AutoVolumeOverlay::SetContours, i);
}

void deleteAutoVolumeSet(const std::shared_ptr<AutoVolume>& volume, int i) {
    if (!volume) return;
    volume->deleteSet(i);
    // After the deletion, i stands for whatever the volume now has at that index. If there is no
    // turn for it, the view stays as it is and the outlines are still installed.
    turnViewToSet(volume, i, true);
    waitWhileModelBusy();
    installAutoVolumeOverlay(AutoVolumeOverlay::Outlines, i);
}

// ---------------------------------------------------------------- jobs

namespace {

// The vertex ids of the side-profile face region without the eye regions, found by two
// texture clip passes in the front and the side view (render thread).
struct RegionTask {
    cv::Mat eyes;
    cv::Mat side;
    // The matrix before the two passes, which switch the model's view mode; it is put back after
    // them.
    glm::mat4 savedMatrix{1.0f};

    // Works on its own copies of the masks, so it does not depend on the job that queued it. With
    // no model or an empty mask it still stores an empty region and raises the ready flag, so that
    // the waiting job does not have to run into its time limit.
    void operator()() const {
        ContrastAnalysis* contrast = getContrastAnalysis();
        MeshOperationCls* current = getRenderHubs()->currentModel();
        streamHubs* streams = getStreamHubs();
        std::vector<glm::ivec4> eyeFaces, sideFaces;
        if (current && !eyes.empty() && !side.empty()) {
            // The difference view's draw leaves the capture streams bound to the second
            // model (its clip pass runs every frame): the mask passes need them for this one.
            if (clipRender* clip = getClipRender()) clip->bindModel(current);
            current->setViewMode(1);
            // A failed pass or a failed read empties the list, so no partly filled result enters
            // the region. The side view below does the same.
            if (!streams->runTexturePassByFeedback(ImgProcessCls::cvMat2QImage(eyes), current) ||
                !streams->readFeedbackBuffer(eyeFaces))
                eyeFaces.clear();
            current->setViewMode(2);
            if (!streams->runTexturePassByFeedback(ImgProcessCls::cvMat2QImage(side), current) ||
                !streams->readFeedbackBuffer(sideFaces))
                sideFaces.clear();
            // Restored within the same task, so the user's view comes back even if the waiting job
            // has given up by then.
            current->modelMatrix = savedMatrix;
            if (clipRender* clip = getClipRender()) clip->clipPass(nullptr, 0);
        }
        std::set<int> region;
        collectVertexIdsOnlyInSecond(region, eyeFaces, sideFaces);
        LOG(INFO) << "automatic volume: region of " << region.size() << " vertices (" << sideFaces.size()
                  << " side faces, " << eyeFaces.size() << " eye faces)";
        // The region is stored before the flag is raised, because the job reads it as soon as it
        // sees the flag.
        contrast->setAutoVolumeRegion(std::move(region));
        contrast->autoVolumeRegionReady.store(true);
    }
};

}  // namespace

bool secondModelOfCurrentClient(const MeshOperationCls& second) {
    // A model without a record id cannot be looked up, so it counts as belonging to the client.
    if (second.recordId.isEmpty()) return true;
    return jsonHubs::getInstance()->getModelIdList().contains(QJsonValue(second.recordId));
}

bool autoVolumePairReady() {
    renderHubs* scene = getRenderHubs();
    auto hold = scene->holdDrawing();
    MeshOperationCls* second = scene->secondModel();
    // Having both models is not enough: the second one also needs its GL texture and must belong
    // to the current client.
    return scene->currentModel() && second && second->glTexture && secondModelOfCurrentClient(*second);
}

bool copyAutoVolumePair(const char* who, AutoVolumePairCopy& out) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    renderHubs* scene = getRenderHubs();
    LOG(INFO) << "autoVolume  begin";
    if (contrast->getAutoVolume()) {
        LOG(INFO) << "avolume!=nullptr";
        // The old volume goes before the new one is built, so the overlay draws nothing in
        // between. This happens even if the copy then fails. A thread that holds its own shared
        // pointer keeps the old volume alive.
        contrast->setAutoVolume(nullptr);
    }
    auto hold = scene->holdDrawing();
    MeshOperationCls* cur = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!cur || !second) {
        LOG(ERROR) << who << ": the comparison was closed; nothing measured";
        return false;
    }
    // Geometry is copied so that the long build can run without the hold, and either model may be
    // closed meanwhile. When this function returns false, `out` has not been touched.
    out.currentVerts = cur->verts;
    out.currentFaces = cur->faces;
    out.currentVertFaces = cur->vertFaces;
    out.secondVerts = second->verts;
    out.secondFaces = second->faces;
    out.secondVertFaces = second->vertFaces;
    out.registration = second->rtModel;
    return true;
}

std::shared_ptr<AutoVolume> buildRegionAutoVolume() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    AutoVolumePairCopy pair;
    if (!copyAutoVolumePair("automatic volume", pair)) return nullptr;
    const bool currentIsEarlier = jsonHubs::getInstance()->isJSMEarlierThanDiffMesh();
    auto volume = std::make_shared<AutoVolume>(pair.current(), contrast->autoVolumeRegionCopy(), pair.second(),
                                               pair.registration, currentIsEarlier);
    LOG(INFO) << "automatic volume: " << volume->getSetCount() << " sets";
    // Building can take long. Storing the volume after a cancellation would bring results back
    // into a view that has already been torn down.
    if (jobCancelled()) {
        LOG(INFO) << "automatic volume: the job was cancelled; its sets are not stored";
        return nullptr;
    }
    contrast->setAutoVolume(volume);
    return volume;
}

void applyAutoVolumeDistances(const AutoVolume& volume) {
    renderHubs* scene = getRenderHubs();
    {
        auto hold = scene->holdDrawing();
        if (jobCancelled()) return;  // the tear-down zeroed them, or another job writes its own
        MeshOperationCls* cur = scene->currentModel();
        if (cur) volume.applyDistancesToVerts(cur->verts);
    }
    // Updating the vertex buffer is GL work and belongs on the render thread. The task asks for
    // the current model when it runs instead of capturing `cur`, which may have been closed by
    // then.
    scene->queueTask([] {
        if (MeshOperationCls* cur = getRenderHubs()->currentModel()) getStreamHubs()->updateVertBuffer(cur->verts, cur);
    });
}

void autoVolumeThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const AutoVolumeLimits& limits = autoVolumeLimits();
    renderHubs* scene = getRenderHubs();
    auto giveUp = [](const char* why) {
        LOG(INFO) << "automatic volume: " << why << "; nothing measured";
        status(true);
    };
    status(false);
    // The comparison's own jobs have ended (the view registered) and its pair is loaded.
    if (!waitFor([] { return jobCancelled() || (!comparisonJobRunning() && autoVolumePairReady()); }, limits.modelsMs,
                 "the comparison view"))
        return giveUp("no comparison view");
    // The wait above also ends on cancellation, so its success alone does not mean that the pair
    // is ready.
    if (jobCancelled()) return giveUp("cancelled");
    RegionTask task;
    MeshOperationCls* current = scene->currentModel();
    {
        auto hold = scene->holdDrawing();
        current = scene->currentModel();
        if (!current) return giveUp("no current model");
        // Read before the task is queued, because the task turns the model and needs this matrix
        // to put it back.
        task.savedMatrix = current->modelMatrix;
        // Under the same hold: the model cannot be closed between its choice and its read.
        task.eyes = eyesMaskFromLandmarks(current);
        task.side = sideProfileMaskFromLandmarks(current);
    }
    // Must come before queueTask: cleared afterwards, it could wipe out the signal of a task that
    // has already finished, and the wait would last until its limit.
    contrast->autoVolumeRegionReady.store(false);
    scene->queueTask(task);
    if (!waitFor([contrast] { return contrast->autoVolumeRegionReady.load() || jobCancelled(); }, limits.regionMs,
                 "the face region"))
        return giveUp("no face region");
    if (jobCancelled()) return giveUp("cancelled");
    std::shared_ptr<AutoVolume> volume = buildRegionAutoVolume();
    if (!volume) return giveUp("no sets");
    // Having no sets is not an early exit: the distances are still applied below, and the show
    // thread starts and ends without showing anything.
    if (volume->getSetCount() == 0) {
        // Nothing to show or measure: the user is told, not left with an empty list.
        const QString mm = QString::number(double(volume->getThreshold()), 'g', 3);
        // Tells two cases apart: no face beyond the threshold at all, or such faces in groups too
        // small to become a set. The threshold is shown with three significant digits, so 1.2345
        // reads 1.23.
        if (volume->getOutwardFaces().empty() && volume->getInwardFaces().empty()) {
            LOG(INFO) << "automatic volume: no region differs by more than " << mm.toStdString() << " mm";
            comparisonAlert(comparisonMessage("没有差异超过%1毫米的区域").arg(mm), 5000);
        } else {
            LOG(INFO) << "automatic volume: no region differs by more than " << mm.toStdString()
                      << " mm over more than " << AutoVolume::kMinSetFaces << " faces (size rule)";
            comparisonAlert(comparisonMessage("差异超过%1毫米的区域都太小，未生成体积组").arg(mm), 5000);
        }
    }
    applyAutoVolumeDistances(*volume);
    if (jobCancelled()) return giveUp("cancelled");
    // The show shares ownership of the volume, so it can go on using it after this job has ended
    // or another volume has been stored.
    getPanelJobs()->autoVolume().start(new AutoVolumeFrontShowThread(volume), "AutoVolumeFrontShowThread",
                                       kJobUsesCurrentScan | kJobUsesSecondModel);
    // Sent once the show has been started, not when its sets have been measured.
    status(true);
}

void AutoVolumeFrontShowThread::stopPath() {
    renderHubs* scene = getRenderHubs();
    // The overlay is removed first, so that the frames drawn during the wait no longer show
    // contours.
    scene->removeOverlayRender(viewrender::kAutoVolumeEdge);
    waitFor(
        [scene] {
            // Checked before taking the hold, so that drawing is held only when the scene is
            // already idle. Cancellation does not shorten this wait: a cancelled show also lets
            // the view come to rest, for at most idleMs.
            if (!scene->isIdle()) return false;
            auto hold = scene->holdDrawing();
            MeshOperationCls* current = scene->currentModel();
            return !current || !current->transitionPending;
        },
        autoVolumeLimits().idleMs, "the stopped view");
    LOG(INFO) << "automatic volume: the show was stopped after " << measured_ << " measured sets";
}

void AutoVolumeFrontShowThread::run() {
    measured_ = 0;
    if (!volume_) return;
    AutoVolume& volume = *volume_;
    // A stop request left over from an earlier show of the same volume must not end this one.
    volume.frontShowStop.store(false);
    volume.frontShowRunning.store(true);
    // Clears the flag on every return. `return stopPath()` finishes before this destructor runs,
    // so frontShowRunning stays true until the stopped view has come to rest or idleMs has passed.
    struct Running {
        AutoVolume& v;
        ~Running() { v.frontShowRunning.store(false); }
    } running{volume};
    auto stopped = [&volume] { return volume.frontShowStop.load() || jobCancelled(); };
    // First pass: turns to each set and builds its contours, which depend on that view. The count
    // is read again in each round, so a set deleted meanwhile shortens the loop.
    for (int i = 0; i < volume.getSetCount(); ++i) {
        if (stopped()) return stopPath();
        buildAutoVolumeSetView(volume_, i);
    }
    if (stopped()) return stopPath();
    // Has to follow the first pass, because the AllContours overlay of the second pass draws the
    // collected contours.
    volume.collectAllIsohypse();
    for (int j = 0; j < volume.getSetCount(); ++j) {
        if (stopped()) return stopPath();
        // One set at a time: the view stays on set j until its measurement has been reported.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The callback shares ownership of the flag, so a report that arrives after the time limit
        // still writes to valid memory. A set that cannot be activated is skipped without the
        // pause and without being counted.
        if (!activateAutoVolumeSet(volume_, j, true, [done] { done->store(true); })) continue;
        // A stop ends this wait as a success, so it is not logged as a late measurement; the check
        // at the top of the next round then leaves the loop.
        if (!waitFor([done, &stopped] { return done->load() || stopped(); }, autoVolumeLimits().measureMs,
                     "the measurement of a set"))
            LOG(ERROR) << "automatic volume: set " << j << " was not measured in time";
        // Counts only sets whose report has arrived by now. Of 5 sets, one without a mask and one
        // timed out leave measured_ at 3.
        if (done->load()) ++measured_;
        // Paces the sets so that each stays on screen a while (not a wait for another thread).
        std::this_thread::sleep_for(std::chrono::milliseconds(autoVolumeLimits().pauseMs));
    }
    LOG(INFO) << "automatic volume: " << measured_ << " sets shown and measured";
}
