// The comparison backend's volume sets: the automatic volume sets and the manual volume
// records of the volume panel.
#include <easylogging++.h>

#include "core/system/filepathfun.h"
#include "autovolumejobs.h"
#include "contrastanalysis.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/paneljobs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "core/volume/autovolume.h"
#include "core/volume/manualvolume.h"
#include "render/jobs/threadsforrendering.h"

#include <cstdlib>

namespace {
// The value of `slot`, read under `mutex`.
template <class T>
std::shared_ptr<T> readLocked(std::mutex& mutex, const std::shared_ptr<T>& slot) {
    // The returned copy is made before the lock is released. It is a second owner, so the caller
    // can go on using the volume after another thread has replaced the slot.
    std::lock_guard<std::mutex> lock(mutex);
    return slot;
}
// Replaces `slot` under `mutex`; the old value is let go after the lock (or by the last draw
// still holding it).
template <class T>
void replaceLocked(std::mutex& mutex, std::shared_ptr<T>& slot, std::shared_ptr<T> value) {
    std::shared_ptr<T> old;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap leaves the slot null for a moment; the mutex keeps readers from seeing that
        // state.
        old.swap(slot);
        slot = std::move(value);
    }
}
}  // namespace

std::shared_ptr<AutoVolume> ContrastAnalysis::getAutoVolume() const { return readLocked(volumeMutex, autoVolume_); }

void ContrastAnalysis::setAutoVolume(std::shared_ptr<AutoVolume> volume) {
    replaceLocked(volumeMutex, autoVolume_, std::move(volume));
}

std::shared_ptr<ManualVolume> ContrastAnalysis::getManualVolume() const { return readLocked(volumeMutex, manualVolume_); }

void ContrastAnalysis::setManualVolume(std::shared_ptr<ManualVolume> volume) {
    replaceLocked(volumeMutex, manualVolume_, std::move(volume));
}

namespace {
// Used by the two methods that record a state. The methods that show or remove records call
// getManualVolume and return when there is none, so they create no empty volume.
std::shared_ptr<ManualVolume> manualVolumeOrNew(ContrastAnalysis* contrast) {
    std::shared_ptr<ManualVolume> volume = contrast->getManualVolume();
    if (!volume) {
        volume = std::make_shared<ManualVolume>();
        contrast->setManualVolume(volume);
    }
    return volume;
}
}  // namespace

// Stores the pose relative to the scan's base matrix, so a record can be laid over a base again
// later. If modelMatrix is R * baseMatrix, the product with the inverse leaves R. Without a
// current scan the pose is the identity.
void ContrastAnalysis::getCurrentSelectStatus() {
    std::shared_ptr<ManualVolume> volume = manualVolumeOrNew(this);
    glm::mat4 relative(1.0f);
    glm::vec3 eye(0.0f);
    {
        renderHubs* scene = getRenderHubs();
        // The pose and the eye are read under one hold on drawing so that they belong to the same
        // view. The record itself is stored after the hold has ended.
        auto hold = scene->holdDrawing();
        if (MeshOperationCls* current = scene->currentModel())
            relative = current->modelMatrix * glm::inverse(current->baseMatrix);
        eye = getCamera()->eye;
    }
    volume->setCurrentStatus(relative, eye, getAppRootDirPath() + QStringLiteral("/meshdesk/freemask.bmp"));
}

void ContrastAnalysis::addLastSelectStatus() { manualVolumeOrNew(this)->appendCurrentStatus(); }

void ContrastAnalysis::activeCurrentManualVolumeSet(int index) {
    std::shared_ptr<ManualVolume> volume = getManualVolume();
    if (!volume) return;
    renderHubs* scene = getRenderHubs();
    {
        auto hold = scene->holdDrawing();
        MeshOperationCls* current = scene->currentModel();
        MeshOperationCls* second = scene->secondModel();
        // A missing scan is passed as an identity matrix. Without a resulting view, the scans and
        // the camera keep their state.
        const auto view = volume->activateRecord(index, current ? current->baseMatrix : glm::mat4(1.0f),
                                                 second ? second->rtModel : glm::mat4(1.0f));
        if (view) {
            if (current) current->placeModelMatrix(view->currentModel);
            if (second) second->placeModelMatrix(view->secondModel);
            Camera* camera = getCamera();
            camera->eye = view->eye;
            // Called for its effect on the camera after the eye has been set; the returned value
            // is not used.
            camera->getMatrix();
        }
    }
    scene->redraw.store(true);
}

void ContrastAnalysis::deleteCurrentManualVolumeSet(int index) {
    std::shared_ptr<ManualVolume> volume = getManualVolume();
    if (!volume) return;
    volume->removeRecord(index);
    getRenderHubs()->redraw.store(true);
}

void ContrastAnalysis::clearSelection() {
    std::shared_ptr<ManualVolume> volume = getManualVolume();
    if (!volume) return;
    volume->clearRecords();
    getRenderHubs()->redraw.store(true);
}

void ContrastAnalysis::limitDiffMapToManualSelection(std::vector<float>& map, int w, int h) const {
    // Without a manual volume the map stays as it is.
    if (std::shared_ptr<ManualVolume> volume = getManualVolume()) volume->maskOutsideActiveRecord(map, w, h);
}

// ---------------------------------------------------------------- automatic volume sets

void ContrastAnalysis::setAutoVolumeRegion(std::set<int> region) {
    std::lock_guard<std::mutex> lock(autoVolumeRegionMutex);
    // The previous set moves into the parameter, which is destroyed after the lock, so its nodes
    // are not freed while the mutex is held.
    autoVolumeRegion_.swap(region);
}

std::set<int> ContrastAnalysis::autoVolumeRegionCopy() const {
    std::lock_guard<std::mutex> lock(autoVolumeRegionMutex);
    return autoVolumeRegion_;
}

void ContrastAnalysis::autoVolume() {
    // A second press starts again: the sets of the earlier press are neither stored nor
    // measured once the new job has begun.
    getPanelJobs()->autoVolume().startReplacing(new autoVolumeThread(), "autoVolumeThread",
                                                kJobUsesCurrentScan | kJobUsesSecondModel, autoVolumeLimits().idleMs);
}

void ContrastAnalysis::activeCurrentAutoVolumeSet(int index) {
    if (std::shared_ptr<AutoVolume> volume = getAutoVolume()) activateAutoVolumeSet(volume, index, false);
}

// Turns a pixel into a vertex index of the current scan, or -1 when nothing usable is under it. It
// takes its own hold on drawing, so callers must not rely on the scan staying the same after it
// returns.
int ContrastAnalysis::pickedVertex(int x, int y) const {
    Camera* camera = getCamera();
    // Pixels start at 0, so a width of 800 allows x from 0 to 799.
    if (x < 0 || y < 0 || float(x) >= camera->width || float(y) >= camera->height) return -1;
    const FacadeServices& services = facadeServices();
    if (!services.pickPoints) return -1;
    const FacadePickAnswer answer = services.pickPoints({glm::ivec2(x, y)});
    // The negated comparison also rejects NaN, which a plain test for less than zero would let
    // through to the conversion below.
    if (!answer.answered || answer.ids.empty() || !(answer.ids[0] >= 0.0f)) return -1;
    renderHubs* scene = getRenderHubs();
    auto hold = scene->holdDrawing();
    MeshOperationCls* current = scene->currentModel();
    const size_t face = size_t(answer.ids[0]);
    // The pick was answered before the hold began, so the face number is checked against the scan
    // that is open now.
    if (!current || face >= current->faces.size()) return -1;
    // A face's vertex index can carry a minus sign, which is dropped here: a first corner of -12
    // gives vertex 12. The first corner stands for the whole face, even if the pixel lies nearer
    // to another corner.
    const int v = std::abs(current->faces[face][0]);
    return size_t(v) < current->verts.size() ? v : -1;
}

void ContrastAnalysis::activeAutoVolumeSetByMouse(int x, int y) {
    std::shared_ptr<AutoVolume> volume = getAutoVolume();
    if (!volume) return;
    const int v = pickedVertex(x, y);
    // A click that hits no vertex leaves the active set unchanged.
    if (v < 0) return;
    activateAutoVolumeSet(volume, volume->findSetOfVertex(v), false);
}

void ContrastAnalysis::deleteCurrentAutoVolumeSet(int index) {
    if (std::shared_ptr<AutoVolume> volume = getAutoVolume()) deleteAutoVolumeSet(volume, index);
}

void ContrastAnalysis::getAutoVolumeLabelInfo(int index, float volume) {
    std::shared_ptr<AutoVolume> sets = getAutoVolume();
    if (!sets) return;
    sets->setSetVolume(index, volume);
    getRenderHubs()->redraw.store(true);
}

float ContrastAnalysis::showShiftValueInAutoVolume(int x, int y) {
    const int v = pickedVertex(x, y);
    // 0 is the answer for a miss too, so a caller cannot tell it from a vertex whose weight is 0.
    if (v < 0) return 0.0f;
    renderHubs* scene = getRenderHubs();
    auto hold = scene->holdDrawing();
    MeshOperationCls* current = scene->currentModel();
    // The vertex was found under an earlier hold, so its index is tested again before it is used.
    return current && size_t(v) < current->verts.size() ? current->verts[size_t(v)].color_weight : 0.0f;
}
