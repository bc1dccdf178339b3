// The comparison backend's volume sets: the automatic volume sets and the manual volume
// records of the volume panel.
#include <easylogging++.h>

#include "common/filepathfun.h"
#include "handler/contrastanalysis.h"
#include "meshes/meshoperationcls.h"
#include "render/camera.h"
#include "render/renderhubs.h"
#include "tools/autovolume.h"
#include "tools/manualvolume.h"

// Holds the comparison's two volume sets and applies the panel's actions on manual records.
// volumeMutex guards just the two pointers: each getter hands out a shared_ptr copy, so a caller's
// volume stays alive when a setter replaces it, but changes inside a ManualVolume are not covered
// by this lock. Storing the view status creates the manual set on demand, while activating,
// deleting and clearing do nothing without one. Code that touches models or the camera does so
// under the scene's drawing hold.
std::shared_ptr<AutoVolume> ContrastAnalysis::getAutoVolume() const {
    std::lock_guard<std::mutex> lock(volumeMutex);
    return autoVolume_;
}

void ContrastAnalysis::setAutoVolume(std::shared_ptr<AutoVolume> volume) {
    std::shared_ptr<AutoVolume> old;
    {
        std::lock_guard<std::mutex> lock(volumeMutex);
        // After the swap autoVolume_ is null, so the assignment below destroys nothing while the
        // mutex is held.
        old.swap(autoVolume_);
        autoVolume_ = std::move(volume);
    }
    // `old` is freed here (or by the last draw still holding it), outside the lock.
}

std::shared_ptr<ManualVolume> ContrastAnalysis::getManualVolume() const {
    std::lock_guard<std::mutex> lock(volumeMutex);
    return manualVolume_;
}

void ContrastAnalysis::setManualVolume(std::shared_ptr<ManualVolume> volume) {
    // Declared before the locked block so that its destructor runs after the unlock.
    std::shared_ptr<ManualVolume> old;
    {
        std::lock_guard<std::mutex> lock(volumeMutex);
        old.swap(manualVolume_);
        manualVolume_ = std::move(volume);
    }
}

namespace {
std::shared_ptr<ManualVolume> manualVolumeOrNew(ContrastAnalysis* contrast) {
    std::shared_ptr<ManualVolume> volume = contrast->getManualVolume();
    if (!volume) {
        volume = std::make_shared<ManualVolume>();
        contrast->setManualVolume(volume);
    }
    return volume;
}
}  // namespace

// Stores the current view as a pending status; addLastSelectStatus then appends it as a record.
void ContrastAnalysis::getCurrentSelectStatus() {
    std::shared_ptr<ManualVolume> volume = manualVolumeOrNew(this);
    glm::mat4 relative(1.0f);
    glm::vec3 eye(0.0f);
    {
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        // The model's movement is kept relative to its base: relative * baseMatrix gives
        // modelMatrix back. An unmoved model, or no current model, gives the identity.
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
        // A missing model is replaced by an identity base. If no view comes back, the models and
        // camera stay as they are, though a redraw is still requested.
        const auto view = volume->activateRecord(index, current ? current->baseMatrix : glm::mat4(1.0f),
                                                 second ? second->baseMatrix : glm::mat4(1.0f));
        if (view) {
            if (current) current->modelMatrix = view->currentModel;
            if (second) second->modelMatrix = view->secondModel;
            Camera* camera = getCamera();
            camera->eye = view->eye;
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
    // Without a manual volume the map stays unchanged.
    if (std::shared_ptr<ManualVolume> volume = getManualVolume()) volume->maskOutsideActiveRecord(map, w, h);
}
