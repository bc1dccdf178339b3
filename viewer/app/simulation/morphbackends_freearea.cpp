// Free-area measures, the region registration, the backup of the painted mask and the
// real-time pose cache.
#include "morphbackends.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <memory>

#include <easylogging++.h>

#include "app/commands/freeareacommand.h"
#include "app/commands/freearearegistermeshcommand.h"
#include "app/commands/undobackends.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/freeareareports.h"
#include "app/comparison/freearearegisterreports.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"
#include "core/comparison/realtimeposecache.h"
#include "core/comparison/secondscanpose.h"
#include "core/jobs/jobowner.h"

namespace {
// Measures areas and volumes under a painted mask, registers a mesh by such a mask, backs the mask
// up, and stores or restores the pose of model and camera. Each measure builds a command, has its
// callbacks filled by reportToBackends or reportToComparison, and hands it to pushFreeMaskCommand.
// The callbacks must be in place before that push, because the command is given away there. The
// calling thread picks the route: this object's own thread goes through the gesture, another
// thread goes straight to the undo backend.
bool onOwnThread(const QObject* o) { return QThread::currentThread() == o->thread(); }
}  // namespace

// Callers hand the command over here and do not use it again. On the object's own thread it
// replaces the command of an open gesture, and the gesture is then closed at once, so no preview
// stage exists for these measures.
void morphBackends::pushFreeMaskCommand(ClipMorphCommand* command) {
    if (!onOwnThread(this)) {
        // A worker job: the user's gesture is not touched.
        const bool pushed = getUndoBackends()->push(command);
        LOG(INFO) << "free-mask command from a worker " << (pushed ? "pushed" : "refused");
        return;
    }
    replaceCommand(command, true);
    pushAndReset();
}

void morphBackends::freeArea(const QString& maskFile, bool isHalf) {
    auto* command = new freeAreaCommand(maskFile, 0, 0);
    reportToBackends(*command);
    // The half must be chosen before the push, since the command is out of reach afterwards.
    if (isHalf) command->keepDrawnHalf();
    pushFreeMaskCommand(command);
}

void morphBackends::freeAreaVolume(const QString& maskFile, bool isHalf) {
    auto* command = new freeAreaCommand(maskFile, 3, 0);
    reportToBackends(*command);
    if (isHalf) command->keepDrawnHalf();
    pushFreeMaskCommand(command);
}

void morphBackends::freeVolume(const QString& maskFile, bool selectedArea) {
    auto* command = new freeAreaCommand(maskFile, 2, selectedArea ? 1 : 0);
    reportToBackends(*command);
    pushFreeMaskCommand(command);
}

// Passes the caller's index in the argument where freeArea passes 0, freeVolume 2 and
// freeAreaVolume 3. The flag isAddList becomes the third argument, 1 or 0.
void morphBackends::freeVolumeAutoIndex(const QString& maskFile, int index, bool isAddList,
                                        const std::string& objFilePath) {
    auto* command = new freeAreaCommand(maskFile, index, isAddList ? 1 : 0, objFilePath);
    reportToBackends(*command);
    pushFreeMaskCommand(command);
}

void morphBackends::freeVolumeAutoMask(const QImage& mask, int index, bool isAddList,
                                       const std::string& objFilePath, std::function<void()> measured) {
    auto* command = new freeAreaCommand(mask, index, isAddList ? 1 : 0, objFilePath);
    // This has to run before the two wrappers below: they capture the callbacks set here and call
    // them in turn. Run later, it would overwrite the wrappers, and neither the cancel check nor
    // the measured call would happen.
    reportToBackends(*command);
    if (JobTicket* current = currentJobTicket()) {
        // The set belongs to the job that measures it: after a cancel (a new press, the panel
        // closed) its value goes into no list.
        std::shared_ptr<JobTicket> ticket = current->shared_from_this();
        // The capture copies the present autoVolumeStep before the assignment replaces it, so the
        // wrapper calls the earlier function and not itself. The shared ticket keeps the cancel
        // state readable even if the job has let go of its own reference by then.
        command->reports.autoVolumeStep = [step = command->reports.autoVolumeStep, ticket](int autoIndex) {
            if (ticket->cancelled()) {
                LOG(INFO) << "automatic volume: set " << autoIndex << " of a cancelled job is not listed";
                return;
            }
            if (step) step(autoIndex);
        };
    }
    if (measured) {
        // Once: a later execute (undo, redo) measures nothing new; a command dropped without
        // an execute (the scene refused it) tells it when it is deleted.
        struct MeasuredOnce {
            std::function<void()> call;
            std::atomic<bool> done{false};
            void fire() {
                // The exchange returns the previous value, so just one caller sees false. If
                // finished has fired already, the destructor reads true and does nothing; the same
                // holds when two threads get here together.
                if (!done.exchange(true) && call) call();
            }
            ~MeasuredOnce() { fire(); }
        };
        // Shared because a std::function must be copyable, while MeasuredOnce holds an atomic and
        // is not. All copies of the callback thus use one flag, and the destructor runs when the
        // last copy goes.
        auto once = std::make_shared<MeasuredOnce>();
        once->call = std::move(measured);
        command->reports.finished = [finished = command->reports.finished, once](bool fromUser) {
            if (finished) finished(fromUser);
            once->fire();
        };
    }
    pushFreeMaskCommand(command);
}

void reportToBackends(freeAreaCommand& command) {
    command.reports.laterArea = [](float value) { emit getBackends()->mesureValueChanged2(value, false); };
    command.reports.laterOutline = [](std::vector<glm::vec3> outline) {
        morphBackends* backend = getMorphBackends();
        // The outline is queued to the backend's thread, so a command executing elsewhere does not
        // write contourPoints while that thread reads it. The list is therefore not yet replaced
        // when laterOutline returns.
        QMetaObject::invokeMethod(backend, [backend, outline = std::move(outline)]() mutable {
            backend->contourPoints = std::move(outline);
        }, Qt::QueuedConnection);
    };
    command.reports.areaDone = [] { emit getBackends()->mesureValueEmitDone(); };
    command.reports.organWritten = [](const std::string& objFile) {
        morphBackends* backend = getMorphBackends();
        // The organ view may read the file from now on (when it is still the one expected).
        if (!backend->organMesh->markWritten(objFile))
            LOG(WARNING) << "freeAreaCommand: " << objFile << " is no longer the organ file expected";
        emit backend->getOrganObjStatus(true);
    };
    command.reports.autoVolumeStep = [](int autoIndex) { emit getContrastAnalysis()->autoVolumeStep(autoIndex); };
    command.reports.finished = [](bool fromUser) { emit getBackends()->isFreeVolumeFinished(fromUser); };
}

void morphBackends::freeAreaRegisterMesh(QImage& img, bool isSaveImgtoDisk, bool isBlock) {
    // Lowered before the command is built and raised again by its registered callback. Clearing
    // the flag after the push could wipe out a completion that was already reported.
    getContrastAnalysis()->renderStepDone.store(false);
    auto* command = new freeAreaRegisterMeshCommand(img, isSaveImgtoDisk, isBlock);
    reportToComparison(*command);
    pushFreeMaskCommand(command);
}

void reportToComparison(freeAreaRegisterMeshCommand& command) {
    command.viewStatus = [](bool ready) {
        emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready);
    };
    // This is the counterpart of the reset in freeAreaRegisterMesh: whoever watches renderStepDone
    // sees true only after the command has called registered.
    command.registered = [] { getContrastAnalysis()->renderStepDone.store(true); };
}

void morphBackends::freeAreaRegisterMesh(const QString& imgPath, bool isSaveImgtoDisk, bool isBlock) {
    QImage img(imgPath);
    if (img.isNull()) LOG(ERROR) << "freeAreaRegisterMesh: cannot read the mask image " << imgPath.toStdString();
    freeAreaRegisterMesh(img, isSaveImgtoDisk, isBlock);
}

// Resolved against the process's current directory at each call, so a change of that directory
// moves the working path, while the backup path follows the data storage directory.
QString morphBackends::freeMaskWorkingPath() { return QDir::current().absoluteFilePath("freemask.bmp"); }
QString morphBackends::freeMaskBackupPath() { return getDataStorageDirectory() + "/freemask.bmp"; }

void morphBackends::backupfreemaskbmp() {
    if (!copyFileToPath(freeMaskWorkingPath(), freeMaskBackupPath(), true))
        LOG(ERROR) << "backupfreemaskbmp: cannot copy " << freeMaskWorkingPath().toStdString() << " to "
                   << freeMaskBackupPath().toStdString();
    else
        LOG(INFO) << "backupfreemaskbmp: the painted region is kept";
}

// Measures the volume from the backup and not from the working file: painting a new mask has no
// effect here until backupfreemaskbmp has copied it.
void morphBackends::applyfreemaskbmp() {
    const QString path = freeMaskBackupPath();
    if (!QFile::exists(path)) {
        LOG(ERROR) << "getRTCurrentModel2CachModel(): imageFile do not exists!";
        return;
    }
    freeVolume(path, false);
    getRenderHubs()->redraw.store(true);
}

// The area counterpart of applyfreemaskbmp, reading the same backup; isHalf is handed on to
// freeArea, which then keeps the drawn half.
void morphBackends::applyAreafreemaskbmp(bool isHalf) {
    const QString path = freeMaskBackupPath();
    if (!QFile::exists(path)) {
        LOG(ERROR) << "getRTCurrentModel2CachModel(): imageFile do not exists!";
        return;
    }
    freeArea(path, isHalf);
    getRenderHubs()->redraw.store(true);
}

void morphBackends::setRTCurrentModel2CachModel() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) {
        LOG(ERROR) << "setRTCurrentModel2CachModel: no model; nothing stored";
        return;
    }
    LanguagesSetting settings;
    // The base matrix goes in beside the model matrix because the pose is restored relative to a
    // base, which may differ by the time it is read back.
    storeRealTimePose(poseSettingsOf(settings), current->modelMatrix, current->baseMatrix, getCamera()->eye);
    LOG(INFO) << "setRTCurrentModel2CachModel: pose stored";
}

void morphBackends::getRTCurrentModel2CachModel() {
    LanguagesSetting settings;
    const std::optional<RealTimePose> pose = readRealTimePose(poseSettingsOf(settings));
    // Without a readable pose neither the models nor the camera are touched.
    if (!pose) return;
    MeshOperationCls* current = getRenderHubs()->currentModel();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    // The stored relative transform is applied on top of the model's present base: with an
    // identity relative matrix the model returns exactly to baseMatrix. This must come before the
    // second model is placed, because its matrix is derived from the one set here.
    if (current) current->modelMatrix = pose->relative * current->baseMatrix;
    // The second scan where its registration places it beside the current one, as it was
    // measured (not from its own front view: that stays behind when the registration changes).
    if (current && second && second != current) second->modelMatrix = secondScanPose(current->modelMatrix, second->rtModel);
    Camera* camera = getCamera();
    camera->eye = pose->eye;
    // Both eye positions get the same stored value, so no offset from an earlier pan survives the
    // restore.
    camera->panEye = pose->eye;
    camera->getMatrix();
    LOG(INFO) << "getRTCurrentModel2CachModel: pose restored";
}
