// The view facade: opening a scan file, re-binding the shown models to the renderers and
// writing the landmark tail back into the model file.
#include <chrono>
#include <memory>
#include <thread>

#include <QImage>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

#include <easylogging++.h>

#include "core/system/languagessetting.h"
#include "core/system/logpath.h"
#include "core/system/usermessage.h"
#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/records/modelpathrules.h"
#include "commonbackends.h"
#include "openfilerules.h"
#include "core/io/importproblem.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"

namespace {
using Millis = std::chrono::milliseconds;

// The view render that keeps the mesh renderer off a model being replaced.
constexpr const char* kEmptyView = "Empty";

std::string local8(const QString& s) { return s.toLocal8Bit().toStdString(); }

// A text of the "msg" table in the user's language (the key itself when it is missing).
QString messageText(const char* key) {
    const QString k = QString::fromUtf8(key);
    const QString text = getLanguagesSetting()->languagesTransferFronFile(QStringLiteral("msg")).value(k).toString();
    return text.isEmpty() ? k : text;
}

// Lets the mesh renderer draw the current model again. When a frame keeps drawing past the
// limit of the change, the removal is left to the next frame's task phase, so that the
// view never stays black.
void dropEmptyView(renderHubs* scene) {
    if (scene->setViewRender(kEmptyView, {})) return;
    scene->addTask([scene] { scene->setViewRender(kEmptyView, {}); });
}

// Shows the message after the caller (a QML handler) has returned.
void reportUnreadable(QObject* context, const QString& path) {
    const QString title = messageText("温馨提示");
    const QString text = messageText("模型文件无法打开") + QStringLiteral("\n") + path;
    QMetaObject::invokeMethod(
        context, [title, text] { showMyMessageBoxInOtherThread(title, text, 3); }, Qt::QueuedConnection);
}

// Re-binds the models to every renderer and refreshes the face streams (render thread).
void postRebind(MeshOperationCls* current, MeshOperationCls* second) {
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps) {
        LOG(ERROR) << "updatMeshData: no render scene to bind the models to";
        return;
    }
    if (!steps->postTask([steps, current, second] {
            steps->bindModel(current);
            if (second) steps->bindModel(second);
            steps->clipPass(nullptr);
        }))
        LOG(ERROR) << "updatMeshData: the render scene refused the task";
}

// Waits for a second model with an uploaded texture, then re-binds the shown models.
class updatMeshDataThread : public QThread {
public:
    updatMeshDataThread(backends* facade, int limitMs, int pollMs)
        : facade_(facade), limitMs_(limitMs), pollMs_(pollMs) {}

protected:
    void run() override {
        jsonHubs* hub = jsonHubs::getInstance();
        const auto textured = [hub] {
            MeshOperationCls* second = getRenderHubs()->secondModel();
            return second && second->glTexture;
        };
        if (!waitUntil(textured, Millis(limitMs_), Millis(pollMs_), "updatMeshDataThr: no second model with a texture",
                       "; nothing re-bound"))
            return;
        facade_->updatMeshData();
    }

private:
    backends* facade_;
    int limitMs_;
    int pollMs_;
};
}  // namespace

bool backends::openFile(QString path) {
    const QmlFilePath file = localPathFromQml(path);
    if (!file.ok()) {
        LOG(ERROR) << "openFile refused \"" << logPathStr(path) << "\": " << local8(file.refusal);
        return false;
    }
    renderHubs* scene = getRenderHubs();
    jsonHubs* hub = jsonHubs::getInstance();
    if (!hasMeshExtension(file.path) && !hasModelExtension(file.path)) {
        LOG(ERROR) << "openFile: " << logPathStr(file.path) << " is not a model file (.kiq) nor an OBJ, STL or PLY mesh";
        hub->reportUnreadableModel(file.path, ImportProblem::UnknownType);
        emit modelOpenFailed(file.path);
        return false;
    }
    // The file is checked first: one that cannot be opened changes nothing (the open tool
    // panel stays with its work; the hub tells the user why). Then, once, the open tool
    // panel ends its work on the shown scan: its tear-down waits for frames, which the hold
    // below would keep from running.
    if (!hub->prepareOpening(file.path, "a file is opened")) {
        LOG(ERROR) << "openFile: " << logPathStr(file.path)
                   << (hasMeshExtension(file.path) ? " could not be imported" : " could not be read")
                   << "; the current model stays";
        emit modelOpenFailed(file.path);
        return false;
    }
    if (hasMeshExtension(file.path)) return openMeshFile(file.path);
    LOG(INFO) << "current file located in :" << logPathStr(file.path);

    scene->setViewRender(kEmptyView, [] { return true; });
    bool opened = false;
    {
        // No frame draws while the current model is exchanged; the replaced model is
        // released by the hub on the render thread. When a frame keeps drawing past the
        // limit (logged by the scene), this opening is dropped and the shown model stays.
        auto hold = scene->holdDrawing(Millis(limits_.holdDrawingMs));
        if (!hold.owns_lock()) {
            hub->forgetPreparedOpening();
            dropEmptyView(scene);
            LOG(ERROR) << "openFile: " << logPathStr(file.path) << " not opened: the view kept drawing for more than "
                       << limits_.holdDrawingMs << " ms; the current model stays";
            reportUnreadable(this, file.path);
            emit modelOpenFailed(file.path);
            return false;
        }
        inOpeningHold_ = true;
        // Points the record (landmark saves, side-file notes, crash records) at the file.
        opened = hub->loadJSMFromDisk(file.path);
        inOpeningHold_ = false;
    }
    MeshOperationCls* model = opened ? getRenderHubs()->currentModel() : nullptr;
    if (!model) {
        hub->forgetPreparedOpening();
        dropEmptyView(scene);
        LOG(ERROR) << "openFile: " << logPathStr(file.path) << " could not be read; the current model stays";
        emit modelOpenFailed(file.path);  // the hub told the user why
        return false;
    }

    const QString texturePath = hubTexturePath(file.path);
    QImage texture(texturePath);
    if (texture.isNull()) LOG(ERROR) << "openFile: texture " << logPathStr(texturePath) << " cannot be read";
    // Set before the render thread's step, so that a copy taken meanwhile on this thread
    // (the crash backup) has the image too.
    model->texture = texture;
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    const std::string shownPath = logPathStr(file.path);
    const bool posted = steps && steps->postTask([steps, model, texture, scene, shownPath] {
        steps->genModelBuffers(*model);
        steps->textureUpload(*model, texture);
        steps->bindModel(model);
        steps->clipPass(nullptr);
        // The model has its GPU objects: the mesh renderer may draw it from now on.
        dropEmptyView(scene);
        LOG(INFO) << "openFile: " << shownPath << " shown";
    });
    if (!posted) {
        LOG(ERROR) << "openFile: no render scene took the GPU step of " << logPathStr(file.path);
        dropEmptyView(scene);
    }
    announceScanOpened(file.path);
    return true;
}

void backends::announceScanOpened(const QString& path) {
    if (inOpeningHold_) return;  // openFile announces after its hold
    LOG(INFO) << "scan shown in the window: " << logPathStr(path);
    emit modelOpened(path);
}

namespace {
// Whether any vertex of the mesh carries texture coordinates (an imported mesh without them
// holds kNoTextureUV in every slot).
bool hasTextureCoordinates(const MeshOperationCls& m) {
    for (const VertItem& v : m.verts)
        if (v.uvs[0] != glm::vec2(kNoTextureUV)) return true;
    return false;
}
}  // namespace

bool backends::openMeshFile(const QString& path) {
    LOG(INFO) << "current file located in :" << logPathStr(path);
    renderHubs* scene = getRenderHubs();
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* before = getRenderHubs()->currentModel();
    scene->setViewRender(kEmptyView, [] { return true; });
    bool opened = false, untextured = false;
    {
        // As for a model file: no frame draws while the current model is exchanged.
        auto hold = scene->holdDrawing(Millis(limits_.holdDrawingMs));
        if (!hold.owns_lock()) {
            hub->forgetPreparedOpening();
            dropEmptyView(scene);
            LOG(ERROR) << "openFile: " << logPathStr(path) << " not opened: the view kept drawing for more than "
                       << limits_.holdDrawingMs << " ms; the current model stays";
            reportUnreadable(this, path);
            emit modelOpenFailed(path);
            return false;
        }
        // An imported mesh is opened as the command line's one-file form does: no customer,
        // no counselor, a face scan. The hub reports a file it cannot read.
        inOpeningHold_ = true;
        opened = hub->loadThirdPartyMesh(path, QStringLiteral("0"), QStringLiteral("0"), 0) &&
                 getRenderHubs()->currentModel() != before;
        inOpeningHold_ = false;
        untextured = opened && !hasTextureCoordinates(*getRenderHubs()->currentModel());
    }
    // The hub's GPU step of the imported mesh is queued before this task.
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps || !steps->postTask([scene] { dropEmptyView(scene); })) dropEmptyView(scene);
    if (!opened) {
        hub->forgetPreparedOpening();
        LOG(ERROR) << "openFile: " << logPathStr(path) << " could not be imported; the current model stays";
        emit modelOpenFailed(path);
        return false;
    }
    // A mesh without texture coordinates shows only its shading: the light goes on for it.
    if (untextured) {
        LOG(INFO) << "openFile: " << logPathStr(path) << " has no texture coordinates; light on";
        lightOnforThirdParty();
    }
    announceScanOpened(path);
    return true;
}

void backends::updatMeshData() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) {
        LOG(ERROR) << "updatMeshData: no current model";
        return;
    }
    MeshOperationCls* second = getRenderHubs()->secondModel();
    {
        auto hold = getRenderHubs()->holdDrawing(Millis(limits_.holdDrawingMs));
        if (!hold.owns_lock()) return;  // logged by the scene; the models keep their view
        current->setViewMode(1);
        if (second) second->setViewMode(1);
    }
    postRebind(current, second);
    LOG(INFO) << "updatMeshData: front view, " << (second ? "both models" : "the model") << " bound again";
}

void backends::updatMeshDataThr() {
    auto* job = new updatMeshDataThread(this, limits_.secondModelMs, limits_.pollMs);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
}

void backends::updateKIQtoDisk() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) {
        LOG(ERROR) << "updateKIQtoDisk: no current model";
        return;
    }
    // From the surface positions: a landmark moved on the surface keeps its new place and
    // its vertex follows it.
    current->syncFmiAndUV(true);
    if (!current->updateFmiStream()) LOG(ERROR) << "updateKIQtoDisk: the landmarks could not be written";
}
