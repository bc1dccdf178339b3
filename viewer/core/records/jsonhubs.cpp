// The model hub: the models, the opening routes and the GPU steps they post.
// (The record data of the open scan is in jsonhubs_record.cpp.)
#include "jsonhubs.h"
#include "core/system/logpath.h"

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "core/system/waituntil.h"
#include "modelgpusteps.h"
#include "modelpathrules.h"
#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"
#include "core/jobs/jobowner.h"
#include "scanchangehooks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <easylogging++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Used when no previewSlotCount hook is installed.
constexpr int kDefaultPreviewSlots = 5;
// Highest slot number loadPreviewModel accepts, itself included. It bounds how far a slot number
// alone can grow the list: slot 256 asks for 257 entries.
constexpr int kMaxPreviewSlot = 256;
// An index for loadDiffMeshByIndex that is not a position in the scan list: it reads the current
// scan's own file again as the second model.
constexpr int kReloadCurrentModel = -111;
const char* kNoDeviceId = "000000000000";

std::string str(const QString& s) { return s.toStdString(); }

// The 14-character time stamp at the end of a model file's base name.
QString timeStampOf(const QString& modelPath) { return QFileInfo(modelPath).completeBaseName().right(14); }

// The texture image at `path`; a null image (logged) when it names no readable image.
QImage readTextureImage(const QString& path) {
    QImage image(path);
    if (image.isNull()) LOG(ERROR) << "texture image could not be read: " << logPathStr(path);
    return image;
}

// The turn of a front view matrix: the three columns of its upper 3x3,
// each scaled to length 1 ("x0 x1 x2 y0 y1 y2 z0 z1 z2"), for the log.
std::string frontPoseText(const glm::mat4& m) {
    std::string text;
    char cell[32];
    for (int c = 0; c < 3; ++c) {
        const glm::vec3 column(m[c]);
        // glm matrices are indexed by column, so m[c] is an axis and its fourth component is left
        // out here. A column (0, 3, 4) has length 5 and prints "0.00000 0.60000 0.80000"; a column
        // of length 0 prints zeros instead of dividing by zero.
        const float length = glm::length(column);
        for (int r = 0; r < 3; ++r) {
            std::snprintf(cell, sizeof cell, "%s%.5f", text.empty() ? "" : " ", length > 0.0f ? column[r] / length : 0.0f);
            text += cell;
        }
    }
    return text;
}

// Null means there is no render scene, and callers then skip their GPU work. Tasks capture the
// returned shared pointer by value, which keeps the steps alive until the task has run.
std::shared_ptr<ModelGpuSteps> stepsOrLog(const char* what) {
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps) LOG(INFO) << "no render scene: GPU step skipped (" << what << ")";
    return steps;
}

}  // namespace

// ---------------------------------------------------------------- singleton and hooks

jsonHubs::jsonHubs() = default;

jsonHubs::~jsonHubs() {
    // One model may sit in several slots at once, so the pointers are gathered, sorted and made
    // unique before deleting; otherwise a shared model would be deleted twice. Empty slots give
    // null pointers, on which delete does nothing.
    std::vector<MeshOperationCls*> owned{JSM.exchange(nullptr), diffMesh.exchange(nullptr)};
    for (MeshOperationCls* m : multiModels.take()) owned.push_back(m);
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    for (MeshOperationCls* m : owned) delete m;
}

jsonHubs* jsonHubs::getInstance() {
    static jsonHubs* hub = [] {
        auto* h = new jsonHubs();  // lives until the process ends
        // The static initializer runs once even when several threads make the first call.
        // installMeshHooks has to work through `this`: a call to getInstance from inside the
        // initializer would re-enter it, which is undefined.
        h->installMeshHooks();
        return h;
    }();
    return hub;
}

void jsonHubs::installMeshHooks() {
    MeshHooks& h = meshHooks();
    // Each hook is set only when still empty, so one installed earlier is kept. The lambdas hold
    // `this` and read the slots at the time of the call, so they follow later model changes
    // without being installed again.
    if (!h.currentModel) h.currentModel = [this] { return JSM.load(); };
    if (!h.secondModel) h.secondModel = [this] { return diffMesh.load(); };
    if (!h.modelId) h.modelId = [this] { return getModelId(); };
    if (!h.kiqPath) h.kiqPath = [this] { return getKIQpath(); };
    if (!h.frontViewXAxis) h.frontViewXAxis = [this] { return frontViewXAxisValue(); };
}

HubHooks& jsonHubs::hooks() {
    // Built on first use, so it can be filled before the hub exists. Any entry may be empty; test
    // it before calling, as the callers here do.
    static HubHooks h;
    return h;
}

// ---------------------------------------------------------------- model slots

std::unique_ptr<MeshOperationCls> jsonHubs::readModelStream(const QString& path, std::string* why) {
    // Uses no hub member, which lets openModelFile run it on a worker thread. `why` is written
    // only on failure, and the partly read model is freed on return.
    auto model = std::make_unique<MeshOperationCls>();
    if (path.isEmpty() || !model->loadDtStream(path.toLocal8Bit().toStdString())) {
        LOG(ERROR) << "model file could not be read: " << logPathStr(path);
        if (why) *why = model->importError;
        return nullptr;
    }
    return model;
}

// The caller owns the returned raw pointer and has to put it in a slot or retire it. A failed read
// gives null and changes no slot.
MeshOperationCls* jsonHubs::readModel(const QString& path) {
    std::unique_ptr<MeshOperationCls> model = readModelStream(path);
    if (!model) return nullptr;
    model->setViewMode(1);
    return model.release();
}

bool jsonHubs::isHeld(const MeshOperationCls* model) const {
    return model == JSM.load() || model == diffMesh.load() || multiModels.contains(model);
}

// Callers take the model out of its slot first and then call this. While another slot still holds
// the same pointer nothing happens, and the call made after the last slot let go deletes it.
// Calling it before the exchange would therefore keep the model alive. Null is accepted.
void jsonHubs::retireModel(MeshOperationCls* model) {
    if (!model || isHeld(model)) return;
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps) {  // nothing draws without a render scene
        delete model;
        return;
    }
    // After every frame that may still draw it; tasks run before the frame draws.
    if (!steps->postTask([steps, model] {
            // The buffers are released through the model object, so this has to come before the
            // delete. Both run in the render task.
            steps->releaseModelBuffers(*model);
            delete model;
        }))
        LOG(ERROR) << "render scene refused the release of a replaced model; the model is kept";
}

void jsonHubs::replaceJSM(MeshOperationCls* model) {
    // The hooks run while the old model is still in the slot. The old model is retired last,
    // because currentModelChanged hands its pointer to the scanChanged hook and it has to be alive
    // until that returns.
    runCurrentScanChangeHooks("the current model is replaced");
    MeshOperationCls* old = JSM.exchange(model);
    currentModelChanged(old, model, keyOfOpened_);
    retireModel(old);
}

QString jsonHubs::scanKey() const {
    const HubScanRecord r = record();
    // The imported file wins over the scan path, because an import has both: importing nose.obj
    // sets modelFile to that file and kiqPath to the place where it would be stored. The prefixes
    // keep the two kinds of key apart even for equal paths. An empty result means no scan is
    // named.
    if (!r.modelFile.isEmpty()) return QStringLiteral("file:") + r.modelFile;
    if (!r.kiqPath.isEmpty()) return QStringLiteral("scan:") + r.kiqPath;
    return QString();
}

// Call it after the slot was exchanged and the record describes the new scan, since scanKey reads
// the record for the new key. Setting the same pointer again raises no generation and calls no
// hook.
void jsonHubs::currentModelChanged(MeshOperationCls* previous, MeshOperationCls* current, const QString& previousKey) {
    if (previous == current) return;
    // A scan just opened is a change of the current model: the crash backup's next cycle
    // writes it (an imported mesh has not been rebuilt, so nothing else marked it).
    if (current) {
        current->dirty = 1;
        LOG(INFO) << "front view pose: " << frontPoseText(current->baseMatrix);
    }
    ScanChange change;
    change.previous = previous;
    change.current = current;
    change.previousKey = previousKey;
    change.currentKey = scanKey();
    // fetch_add returns the value before the addition, hence the + 1: with a generation of 4 this
    // change carries 5 and the counter stands at 5 as well.
    change.generation = scanGeneration_.fetch_add(1) + 1;
    // Callers pass keyOfOpened_ itself as previousKey, by reference. Its old text must already be
    // copied into `change` when it is overwritten here, or both keys would name the new scan.
    keyOfOpened_ = change.currentKey;
    if (hooks().scanChanged) hooks().scanChanged(change);
}

void jsonHubs::replaceDiffMesh(MeshOperationCls* model) {
    // Jobs working on the second model are cancelled before it leaves the slot, as retireModel may
    // delete it at once when there is no render scene.
    cancelSecondModelJobs();
    retireModel(diffMesh.exchange(model));
}

bool jsonHubs::unloadDiffMeshIf(MeshOperationCls* model) {
    MeshOperationCls* expected = model;
    // Empties the slot only if it still holds `model`; a second model put there meanwhile by
    // someone else stays. Null is refused first, because it would match an empty slot and report
    // an unload that did not happen.
    if (!model || !diffMesh.compare_exchange_strong(expected, nullptr)) return false;
    retireModel(model);
    return true;
}

void jsonHubs::cancelSecondModelJobs() {
    // A job that loads its own second model goes on (it is not cancelled by its own load).
    JobOwner::cancelJobsUsing(kJobUsesSecondModel, kSlotChangeJobWaitMs, "another second model");
}

// The code is kept in two places, the scan record and BodyPartChooseBackends, and both have to
// change together. The mutex covers only the record field and is released before the other call.
void jsonHubs::setBodyTypeCode(int code) {
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        rec_.bodyType = code;
    }
    BodyPartChooseBackends::setQelReconType(code);
}

namespace {
// Returns a key of the language tables, which reportUnopenedModel turns into the shown text. None
// shares the wording of Malformed, so a failure without a recorded problem still gives the user a
// reason.
const char* problemKey(ImportProblem problem) {
    switch (problem) {
    case ImportProblem::NotFound: return "模型文件不存在";
    case ImportProblem::IsFolder: return "模型路径是文件夹";
    case ImportProblem::UnknownType: return "不支持的模型文件类型";
    case ImportProblem::TooLarge: return "模型文件过大";
    case ImportProblem::Malformed:
    case ImportProblem::None: break;
    }
    return "模型文件格式错误";
}

// What the model readers found (their English detail, which the log keeps), as the user
// reads it: a text of the language tables with the detail's numbers; empty for a detail the
// tables do not know (the reason alone is shown then).
QString userDetailOf(const std::string& detail) {
    // Each pattern is tied to the start of a reader's message and the first match wins. Rewording
    // a reader's message without changing its pattern here makes the user's detail disappear,
    // while the log keeps it.
    static const struct {
        const char* pattern;
        const char* key;  // %1, %2: the pattern's numbers
    } kDetails[] = {
        {"^vertex (\\d+) has a position that is not a finite number", "第%1个顶点的位置不是有效数字"},
        {"^face (\\d+) names vertex (-?\\d+), outside", "第%1个面引用了不存在的顶点%2"},
        {"^file of (\\d+) bytes is shorter than", "文件只有%1字节，不足文件头的长度"},
        {"^model has no (vertices|faces|landmark slots)", "模型缺少顶点、面或标记点数据"},
        {"^no vertices or no faces", "模型缺少顶点、面或标记点数据"},
        {"^file holds (\\d+) bytes after its header", "文件内容不完整"},
        {"^landmark block", "文件内容不完整"},
        {"^read error", "文件读取出错"},
        {"^cannot (open|seek)", "文件读取出错"},
    };
    const QString text = QString::fromStdString(detail);
    for (const auto& d : kDetails) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(d.pattern)).match(text);
        if (!m.hasMatch()) continue;
        QString shown = userMessageText(d.key);
        // Each arg() fills the lowest placeholder left. "face 12 names vertex -3, outside"
        // captures 12 and -3, which go to %1 and %2. Some patterns capture a word their text has
        // no place for; the check for "%" ends the loop before arg() is called without a
        // placeholder.
        for (int k = 1; k <= m.lastCapturedIndex() && shown.contains(QStringLiteral("%")); ++k) shown = shown.arg(m.captured(k));
        return shown;
    }
    return QString();
}

// Shows `text` in a message box titled "温馨提示"; on the GUI thread once the event loop runs,
// without blocking the caller.
void showModelNotice(const QString& text) {
    const QString title = userMessageText("温馨提示");
    QCoreApplication* app = QCoreApplication::instance();
    // Queuing lets the opening call return before the box appears. Without an application object
    // there is nothing to queue on, so the box is then requested directly, as it is from other
    // threads.
    if (app && QThread::currentThread() == app->thread()) {
        QMetaObject::invokeMethod(
            app, [title, text] { showMyMessageBoxInOtherThread(title, text, 3); }, Qt::QueuedConnection);
        return;
    }
    showMyMessageBoxInOtherThread(title, text, 3);
}
}  // namespace

void jsonHubs::reportUnreadableModel(const QString& path, ImportProblem problem, const std::string& detail) const {
    if (!detail.empty()) LOG(ERROR) << "model file " << logPathStr(path) << " refused: " << logSafeText(detail);
    // The raw English detail goes to the log only; the message gets its translation. When
    // userDetailOf returns an empty text, the message shows the reason without brackets.
    reportUnopenedModel(path, problemKey(problem), userDetailOf(detail).toStdString());
}

// `reasonKey` is looked up in the language tables but `detail` is shown as it is, so callers
// translate it first. The message has three parts on separate lines: that the model could not be
// opened, the reason with the detail in brackets, and the path.
void jsonHubs::reportUnopenedModel(const QString& path, const char* reasonKey, const std::string& detail) const {
    QString text = userMessageText("模型文件无法打开") + QStringLiteral("\n") + userMessageText(reasonKey);
    if (!detail.empty()) text += QStringLiteral(" (") + QString::fromStdString(detail) + QStringLiteral(")");
    showModelNotice(text + QStringLiteral("\n") + path);
}

// ---------------------------------------------------------------- GPU steps

void jsonHubs::postOpenStep(MeshOperationCls* model, const QImage& texture, bool thirdParty,
                            const std::function<void()>& after) {
    // The model is current already: the GUI thread may copy it (the crash backup) before the
    // render thread's step runs, so its image is set here and the upload finds it in place.
    model->texture = texture;
    std::shared_ptr<ModelGpuSteps> steps = stepsOrLog("open model");
    // Everything is captured by value, because the task runs after this function has returned. The
    // model is held as a plain pointer: it stays valid because retireModel queues its deletion as
    // a later task.
    const bool posted = steps && steps->postTask([steps, model, texture, thirdParty, after] {
        if (!thirdParty) LOG(INFO) << "init GL...";
        steps->genModelBuffers(*model);
        steps->textureUpload(*model, texture);
        steps->bindModel(model);
        steps->clipPass(model);
        LOG(INFO) << (thirdParty ? "loadThirdPartyMesh Success!" : "Open Model Success!");
        if (after) after();
    });
    if (steps && !posted) LOG(ERROR) << "render scene refused the GPU step of the opened model";
    // `after` runs once in either case: at the end of the render task, or here when there is no
    // scene or the task was refused. A caller waiting for the end of the opening would otherwise
    // never hear of it.
    if (!posted && after) after();
}

// The callers put the model into the slot, call this, and only then retire the old one, so the
// release of the old model is queued behind the preparation of the new one.
void jsonHubs::postSecondModelStep(MeshOperationCls* model, const QImage& texture) {
    std::shared_ptr<ModelGpuSteps> steps = stepsOrLog("second model");
    if (!steps) return;
    if (!steps->postTask([steps, model, texture] {
            steps->genModelBuffers(*model);
            steps->bindMeshRenderer(*model);
            steps->updateMarkBuffers();
            steps->textureUpload(*model, texture);
        }))
        LOG(ERROR) << "render scene refused the GPU step of the second model";
}

// ---------------------------------------------------------------- opening the current model

bool jsonHubs::loadJSMFromDisk(const QString& modelPath) {
    // This route reads on the calling thread even between beginWorkerReads and endWorkerReads. It
    // posts no GPU step and does not call announceOpened, which openModelFile does.
    if (!beginOpening(modelPath, "a model file is opened")) return false;
    // The record follows the file before it is read: its body-part code decides how the
    // reader places the landmarks.
    const HubScanRecord before = record();
    pointRecordAtModelFile(modelPath);
    settleBodyType();
    std::string why;
    std::unique_ptr<MeshOperationCls> read = readModelStream(modelPath, &why);
    if (!read) {
        // The record already names the new file at this point. It is put back because the old
        // model stays current, and its side-file writes would otherwise go to the file that
        // failed.
        restoreRecord(before);
        reportUnreadableModel(modelPath, ImportProblem::Malformed, why);
        return false;
    }
    MeshOperationCls* model = read.release();
    model->setViewMode(1);
    replaceJSM(model);
    return true;
}

// Does the checking and the opening steps ahead of the real call. The next beginOpening with
// exactly the same path text then passes without repeating them. The old preparation is cleared
// first, so a refused file leaves none behind.
bool jsonHubs::prepareOpening(const QString& path, const char* why) {
    preparedOpening_.clear();
    if (!beginOpening(path, why)) return false;
    preparedOpening_ = path;
    return true;
}

void jsonHubs::forgetPreparedOpening() { preparedOpening_.clear(); }

void jsonHubs::announceOpened(const QString& path) const {
    LOG(INFO) << "scan opened: " << logPathStr(path);
    if (hooks().scanOpened) hooks().scanOpened(path);
}

bool jsonHubs::beginOpening(const QString& path, const char* why, ModelFileKind kind) {
    // Cleared for every opening, so that a code given for an earlier scan does not count for this
    // one.
    bodyTypeGiven_ = false;
    if (!preparedOpening_.isEmpty() && preparedOpening_ == path) {
        // A preparation serves one opening only. The landmarks found by its check are still in
        // openingLandmarks_ for settleBodyType.
        preparedOpening_.clear();  // checked, and its steps run, by prepareOpening
        return true;
    }
    preparedOpening_.clear();
    ModelFileCheck check = checkModelFile(path, kind);
    if (!check.ok()) {
        LOG(ERROR) << "model file could not be read: " << logPathStr(path) << " (" << logSafeText(check.detail)
                   << "); not opened, the open scan stays";
        reportUnopenedModel(path, check.reasonKey, userDetailOf(check.detail).toStdString());
        return false;
    }
    openingLandmarks_ = std::move(check.landmarks);
    // Runs only once the file has passed its check, so a refused file leaves the open scan
    // undisturbed.
    runScanOpeningSteps(why);
    return true;
}

int jsonHubs::chestBodyTypeOfLandmarks(const std::vector<int>& fmi, int faceCode) {
    // The ranges below reach up to entry 67, so a shorter list cannot be judged and keeps the
    // given code.
    if (fmi.size() < 68) return faceCode;
    const bool chestMarks = std::all_of(fmi.begin(), fmi.begin() + 5, [](int v) { return v != 0; });
    const bool faceMarks = std::any_of(fmi.begin() + 11, fmi.begin() + 68, [](int v) { return v != 0; });
    // Code 2 needs entries 0 to 4 all set and entries 11 to 67 all zero; entries 5 to 10 are not
    // looked at. A list starting 10, 20, 30, 40, 50 with zeros after it gives 2. If entry 30 is
    // also set, or one of the first five is 0, the result is faceCode.
    return chestMarks && !faceMarks ? 2 : faceCode;
}

// Call it after the record was pointed at the new scan, because the code is written into that
// record, and before the model is read.
void jsonHubs::settleBodyType() {
    const std::vector<int> landmarks = std::move(openingLandmarks_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. The landmarks
    // are used up even when the code was given, and cannot reach a later scan.
    openingLandmarks_.clear();
    if (bodyTypeGiven_) return;
    const int current = BodyPartChooseBackends::qelReconType();
    // A current code of a face type is kept as the fallback. Any other code belongs to the scan
    // before and is replaced by 1 unless the landmarks say 2.
    const int code = chestBodyTypeOfLandmarks(landmarks, BodyPartChooseBackends::isFaceType() ? current : 1);
    if (code != current)
        LOG(INFO) << "no body-part code given for the scan: " << code << " from its landmarks";
    // Called even when the code is unchanged, since the record of the new scan has to receive it
    // too.
    setBodyTypeCode(code);
}

namespace {
// The `after` of postOpenStep that reports a finished opening to `done` (none when empty).
std::function<void()> reportOpened(const std::function<void(bool)>& done) {
    // An empty function is returned on purpose: postOpenStep tests it and skips it. A lambda
    // around an empty `done` would pass that test and throw when called.
    if (!done) return {};
    return [done] { done(true); };
}
}  // namespace

bool jsonHubs::openPreparedScan(const QString& folder, const QString& modelId, const QString& modelPath,
                                bool showQRCode) {
    // Copied before prepareModelInfo changes the record, so that a failed read can put the old
    // scan's data back.
    const HubScanRecord before = record();
    prepareModelInfo(folder, modelId);
    settleBodyType();
    // An empty path means the scan's own file. A crash backup passes its own path instead: mesh
    // and texture then come from there while the record names the scan.
    const QString path = modelPath.isEmpty() ? getKIQpath() : modelPath;
    return openModelFile(path, hubTexturePath(path), before, showQRCode);
}

bool jsonHubs::openModelFile(const QString& modelPath, const QString& texturePath, const HubScanRecord& before,
                             bool showQRCode) {
    // May run on a worker thread, so it captures copies of the paths and touches no hub member.
    // Everything that changes the hub is left to `finish`.
    auto read = [modelPath, texturePath] {
        ReadResult r;
        r.model = readModelStream(modelPath, &r.error);
        r.read = r.model != nullptr;
        if (r.read) r.texture = readTextureImage(texturePath);
        return r;
    };
    auto finish = [this, modelPath, before, showQRCode](ReadResult r, const std::function<void(bool)>& done) {
        if (!r.read) {
            restoreRecord(before);
            // The file is looked up again only to choose the message: one that vanished after the
            // check is reported as missing, one still there as damaged.
            reportUnreadableModel(modelPath, QFileInfo(modelPath).isFile() ? ImportProblem::Malformed
                                                                            : ImportProblem::NotFound, r.error);
            if (done) done(false);
            return false;
        }
        MeshOperationCls* model = r.model.release();
        model->setViewMode(1);
        runCurrentScanChangeHooks("another scan is opened");
        MeshOperationCls* old = JSM.exchange(model);
        currentModelChanged(old, model, keyOfOpened_);
        if (showQRCode && hooks().setQRCodeImage) hooks().setQRCodeImage();
        // Queued before the old model is retired, so the render thread binds the new model before
        // it releases the old one's buffers.
        postOpenStep(model, r.texture, false, reportOpened(done));
        retireModel(old);
        announceOpened(modelPath);
        return true;
    };
    return readThenFinish(modelPath, read, finish);
}

bool jsonHubs::loadMeshFromDataBase(const QString& folder, const QString& modelId, bool showQRCode) {
    if (!checkedScanPaths(folder, modelId)) return false;
    // The parts are joined without a separator, so `folder` has to end with one: "scans/" and "A1"
    // give "scans/A1.kiq". Both are checked before the path is built from them.
    if (!beginOpening(folder + modelId + QStringLiteral(".kiq"), "a stored scan is opened", ModelFileKind::ModelStream))
        return false;
    return openPreparedScan(folder, modelId, QString(), showQRCode);
}

bool jsonHubs::loadCrashFromDataBase(const QString& folder, const QString& modelId, const QString& crashModelPath) {
    if (!checkedScanPaths(folder, modelId)) return false;
    if (!isPathInside(crashModelPath, getDataStorageDirectory())) {
        LOG(ERROR) << "crash backup refused: " << logPathStr(crashModelPath) << " is not inside the data folder";
        reportUnopenedModel(crashModelPath, kOutsideDataFolder);
        return false;
    }
    if (!beginOpening(crashModelPath, "a crash backup is opened", ModelFileKind::ModelStream)) return false;
    return openPreparedScan(folder, modelId, crashModelPath, false);
}

bool jsonHubs::loadTempMeshfromDisk(const QString& modelPath, const QString& texturePath, int bodyType) {
    if (!QFileInfo(modelPath).isFile()) {
        LOG(ERROR) << "model file not found: " << logPathStr(modelPath);
        reportUnreadableModel(modelPath, ImportProblem::NotFound);
        return false;
    }
    if (!beginOpening(modelPath, "a model file is opened", ModelFileKind::ModelStream)) return false;
    // Taken after the opening steps and before setBodyTypeCode, the first write to the record
    // here.
    const HubScanRecord before = record();
    // The caller states the code, so settleBodyType is not used. It has to be set before the read,
    // as it decides how the landmarks are placed.
    setBodyTypeCode(bodyType);
    // The files of the open model are this file and its neighbours, so that landmark and
    // side-file writes land beside it and never in the previously opened scan.
    {
        const QFileInfo info(modelPath);
        std::lock_guard<std::mutex> lock(recordMutex_);
        // absolutePath() ends without a slash, so one is added for code that joins folder and id
        // directly.
        rec_.modelFolder = info.absolutePath() + QLatin1Char('/');
        rec_.modelId = info.completeBaseName();
        rec_.kiqPath = modelPath;
        const int at = modelPath.indexOf(QLatin1String(".kiq"));
        // The side file takes the model's name up to ".kiq": "t/face.kiq" leads to "t/face.json".
        // A name without that ending keeps all of it, so "t/face.bin" leads to "t/face.bin.json".
        // userSideFilePath then gives the path that is used.
        rec_.jsonPath = userSideFilePath((at < 0 ? modelPath : modelPath.left(at)) + QStringLiteral(".json"));
    }
    return openModelFile(modelPath, texturePath, before, false);
}

bool jsonHubs::loadThirdPartyMesh(const QString& meshPath, const QString& customerId, const QString& counselorId,
                                  int bodyType) {
    const QFileInfo info(meshPath);
    if (!info.isFile()) {
        LOG(ERROR) << "loadThirdPartyMesh: " << logPathStr(meshPath) << (info.isDir() ? " is a folder" : " does not exist");
        reportUnreadableModel(meshPath, info.isDir() ? ImportProblem::IsFolder : ImportProblem::NotFound);
        return false;
    }
    const QString fileName = info.fileName();
    // Both texts become parts of paths below, so they are checked before the record is touched.
    if (!isSafePathId(customerId) || !isSafePathId(fileName)) {
        LOG(ERROR) << "loadThirdPartyMesh refused: customer id or file name \""
                   << logPathStr(fileName) << "\" cannot name a file";
        reportUnopenedModel(meshPath, kUnsafeName, str(pathIdRefusal(isSafePathId(fileName) ? customerId : fileName)));
        return false;
    }
    if (!beginOpening(meshPath, "a mesh file is opened")) return false;
    const HubScanRecord before = record();
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // Removes the previous scan's fields first, so that none of them remains beside the
        // import's values.
        clearScanFields(rec_);
        rec_.customerId = customerId;
        rec_.counselorId = counselorId;
        rec_.deviceId = QString::fromLatin1(kNoDeviceId);
        // The id is the full file name with its extension, so nose.obj gets a kiqPath ending in
        // "nose.obj.kiq", and nose.stl beside it gets a different one.
        rec_.modelId = fileName;
        rec_.modelFile = info.absoluteFilePath();
        rec_.modelFolder = getDataStorageDirectory() + QStringLiteral("/ClientModel/") + customerId + QLatin1Char('/');
        rec_.kiqPath = rec_.modelFolder + fileName + QStringLiteral(".kiq");
        // Not written into the client folder before the import is saved as a scan.
        rec_.jsonPath = importSideFilePath(customerId, fileName, rec_.modelFolder + fileName + QStringLiteral(".json"));
    }
    setBodyTypeCode(bodyType);
    // An OBJ with texture coordinates whose texture could not be loaded: the user is told
    // once the scan is shown (found on the reading thread, told on the GUI thread).
    auto textureMissing = std::make_shared<std::atomic<bool>>(false);
    auto read = [meshPath, textureMissing] {
        ReadResult r;
        // The model is kept even when the import fails: finishThirdPartyMesh takes the problem and
        // its detail from it, so it must not be null there.
        r.model = std::make_unique<MeshOperationCls>();
        r.read = r.model->loadMeshFromDisc(meshPath);
        // The file is searched for texture coordinates only after the cheaper conditions hold: a
        // successful read, no texture and an OBJ.
        textureMissing->store(r.read && r.model->texture.isNull() && meshFileType(meshPath) == MeshFileType::Obj &&
                              objHasTextureCoordinates(meshPath));
        return r;
    };
    auto finish = [this, meshPath, before, textureMissing](ReadResult r, const std::function<void(bool)>& done) {
        const bool opened = finishThirdPartyMesh(meshPath, before, std::move(r.model), r.read, done);
        if (opened && textureMissing->load()) {
            LOG(ERROR) << "loadThirdPartyMesh: " << str(meshPath) << " is shown without its texture";
            showModelNotice(userMessageText("模型纹理无法加载") + QStringLiteral("\n") + meshPath);
        }
        return opened;
    };
    return readThenFinish(meshPath, read, finish);
}

bool jsonHubs::readThenFinish(const QString& path, ReadStep read, FinishStep finish) {
    // Without a worker callback the result is the real outcome of the opening. With one, true only
    // says that the read was started, and the outcome comes through `done`.
    if (!workerReadDone_) return finish(read(), {});

    // On a worker: the mesh object is made and filled there, then handed to the GUI thread
    // (its thread from then on), which finishes the opening. A model made current while the
    // file is read (the user opened another one) stays; the read one is then dropped.
    workerReadStarted_ = true;
    const std::function<void(bool)> done = workerReadDone_;
    MeshOperationCls* const currentAtStart = JSM.load();
    LOG(INFO) << "reading " << logPathStr(path) << " on a worker";
    // Counted before the thread starts, so that waitForWorkerReads cannot see zero while a read is
    // about to begin.
    workerReadsRunning_.fetch_add(1);
    std::thread([this, path, read = std::move(read), finish = std::move(finish), done, currentAtStart] {
        // The result owns its model through a unique pointer and cannot be copied. The shared
        // pointer lets the queued call hold it, and frees the model if that call does not take it.
        auto result = std::make_shared<ReadResult>(read());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {  // the program is ending
            workerReadsRunning_.fetch_sub(1);
            return;
        }
        // Qt lets an object be moved only from the thread it belongs to. The model was made on
        // this worker, so the move has to happen here, before the GUI thread uses it.
        if (result->model) result->model->moveToThread(app->thread());
        // The count covers the reading alone. The finishing step still waits in the GUI thread's
        // event loop when it reaches zero.
        workerReadsRunning_.fetch_sub(1);
        QMetaObject::invokeMethod(
            app,
            [this, path, finish, done, currentAtStart, result] {
                if (JSM.load() != currentAtStart) {
                    LOG(ERROR) << "another model was opened while " << logPathStr(path) << " was read; that model stays";
                    if (done) done(false);
                    return;
                }
                finish(std::move(*result), done);
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

bool jsonHubs::finishThirdPartyMesh(const QString& meshPath, const HubScanRecord& before,
                                    std::unique_ptr<MeshOperationCls> model, bool read,
                                    const std::function<void(bool)>& done) {
    if (!read) {
        LOG(ERROR) << "mesh file could not be imported: " << logPathStr(meshPath);
        restoreRecord(before);
        reportUnreadableModel(meshPath, model->importProblem, model->importError);
        if (done) done(false);
        return false;
    }
    MeshOperationCls* imported = model.release();
    runCurrentScanChangeHooks("a mesh file is opened");
    MeshOperationCls* old = JSM.exchange(imported);
    currentModelChanged(old, imported, keyOfOpened_);
    QImage texture = imported->texture;
    // An import without a texture gets the built-in picture. postOpenStep stores it in the model,
    // which is why a missing texture is detected during the read and not afterwards.
    if (texture.isNull()) texture = QImage(QStringLiteral(":/images/empty.jpg"));
    postOpenStep(imported, texture, true, reportOpened(done));
    retireModel(old);
    announceOpened(meshPath);
    return true;
}

void jsonHubs::beginWorkerReads(std::function<void(bool)> done) {
    // A non-empty workerReadDone_ is what switches readThenFinish to the worker, so an empty
    // callback is replaced by one that does nothing.
    workerReadDone_ = done ? std::move(done) : [](bool) {};
    workerReadStarted_ = false;
}

bool jsonHubs::waitForWorkerReads(int limitMs) {
    // Looks every 10 ms. Reaching the limit stops nothing: the read goes on and only the result is
    // false.
    if (waitUntil([this] { return workerReadsRunning_.load() <= 0; }, std::chrono::milliseconds(limitMs),
                  std::chrono::milliseconds(10), std::string()))
        return true;
    LOG(ERROR) << "a model read on a worker still runs after " << limitMs << " ms";
    return false;
}

// Ends the worker mode for later openings; a read already running keeps its own copy of the
// callback. False means that no read was started since beginWorkerReads, so the callback will not
// be called.
bool jsonHubs::endWorkerReads() {
    workerReadDone_ = nullptr;
    const bool started = workerReadStarted_;
    workerReadStarted_ = false;
    return started;
}

// ---------------------------------------------------------------- second model

bool jsonHubs::releaseDiffMesh() {
    MeshOperationCls* model = diffMesh.load();
    if (!model) return true;
    cancelSecondModelJobs();
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    bool released = true;
    if (steps) {
        // Shared with the task, because the wait below may give up first and the task then writes
        // the flag after this function has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        released = steps->postTask([steps, model, done] {
            steps->releaseTexture(*model);
            steps->clipPass(nullptr);
            done->store(true);
        });
        if (released)
            released = waitUntil([&done] { return done->load(); }, std::chrono::milliseconds(limits_.releaseMs),
                                 std::chrono::milliseconds(limits_.pollMs), std::string());
        if (!released)
            LOG(ERROR) << "second model: the render thread did not release its texture within " << limits_.releaseMs
                       << " ms; the model is released when the render thread next runs";
    }
    MeshOperationCls* expected = model;
    // Another thread may have put a new second model in the slot during the wait; the comparison
    // leaves that one alone. The old model is retired either way, so a false result means the wait
    // failed, not that the model stayed.
    diffMesh.compare_exchange_strong(expected, nullptr);
    retireModel(model);
    return released;
}

bool jsonHubs::loadDiffMeshByIndex(int index) {
    if (index == -1) return releaseDiffMesh();
    const bool reloadCurrent = index == kReloadCurrentModel;
    const QString path = reloadCurrent ? getKIQpath() : getKIQpathbyIndex(index);
    MeshOperationCls* model = readModel(path);
    // Returns before the slot is touched, so a failed read keeps the present second model.
    if (!model) return false;
    if (!reloadCurrent) {
        // The list is indexed like getKIQpathbyIndex, so the id belongs to the file just read. A
        // reload of the current scan has no list position and gets no id here.
        const QJsonArray ids = getModelIdList();
        model->recordId = ids.at(index).toString();
    }
    cancelSecondModelJobs();
    MeshOperationCls* old = diffMesh.exchange(model);
    postSecondModelStep(model, readTextureImage(hubTexturePath(path)));
    retireModel(old);
    return true;
}

bool jsonHubs::loadDiffMeshByPath(const QString& path) {
    if (path.isEmpty()) {
        // An empty path unloads the second model and still returns false, since nothing was
        // loaded. A path that names no file also returns false but leaves the present model in
        // place.
        replaceDiffMesh(nullptr);
        return false;
    }
    if (!QFileInfo(path).isFile()) return false;
    MeshOperationCls* model = readModel(path);
    if (!model) return false;
    cancelSecondModelJobs();
    MeshOperationCls* old = diffMesh.exchange(model);
    postSecondModelStep(model, readTextureImage(hubTexturePath(path)));
    retireModel(old);
    return true;
}

// ---------------------------------------------------------------- extra models

QVariantList jsonHubs::loadMultiModels(const std::vector<int>& indices) {
    // The new list is built aside and handed over in one step: the views and the GUI thread
    // see either the old models or the new ones.
    ModelList::Models loaded;
    QVariantList stamps;
    QVector<QImage> textures;

    // Only the reading order changes, not the result. For indices {3, 7} where the path of 3 sorts
    // before that of 7, 7 is read first and 3 is then put in front of it, giving {3, 7} again.
    // Otherwise the files are read from the front and appended.
    const bool backwards = indices.size() >= 2 && getKIQpathbyIndex(indices.front()) < getKIQpathbyIndex(indices.back());
    const int n = static_cast<int>(indices.size());
    for (int k = 0; k < n; ++k) {
        const int index = indices[backwards ? n - 1 - k : k];
        const QString path = getKIQpathbyIndex(index);
        MeshOperationCls* model = readModel(path);
        // An unreadable file is left out of all three lists, so they stay aligned by position but
        // may be shorter than `indices`.
        if (!model) continue;
        const QImage texture = readTextureImage(hubTexturePath(path));
        if (backwards) {
            loaded.prepend(model);
            stamps.prepend(timeStampOf(path));
            textures.prepend(texture);
        } else {
            loaded.append(model);
            stamps.append(timeStampOf(path));
            textures.append(texture);
        }
    }

    // Queued before the models enter the list, so that a release queued by whoever replaces
    // them next comes after their GPU step.
    if (std::shared_ptr<ModelGpuSteps> steps = stepsOrLog("extra models")) {
        const QVector<MeshOperationCls*> models = loaded;
        if (!models.isEmpty() && !steps->postTask([steps, models, textures] {
                for (int i = 0; i < models.size(); ++i) {
                    steps->genModelBuffers(*models[i]);
                    steps->bindMeshRenderer(*models[i]);
                    steps->textureUpload(*models[i], textures[i]);
                }
            }))
            LOG(ERROR) << "render scene refused the GPU step of the extra models";
    }
    ModelList::Models dropped = multiModels.exchange(loaded);
    std::sort(dropped.begin(), dropped.end());
    // Each pointer must be retired once only: the list no longer holds it, so isHeld would not
    // stop a second deletion.
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    for (MeshOperationCls* m : dropped) retireModel(m);
    return stamps;
}

QVariant jsonHubs::loadPreviewModel(int index, int slot) {
    if (slot < 0 || slot > kMaxPreviewSlot) {
        LOG(ERROR) << "loadPreviewModel: slot " << slot << " out of range";
        return QVariant();
    }
    const int slotCount = hooks().previewSlotCount ? hooks().previewSlotCount() : kDefaultPreviewSlots;
    // The list never gets too short for the slot: with five slots, slot 2 gives a length of 5 and
    // slot 7 a length of 8.
    const int length = std::max(slot + 1, slotCount);
    QVector<MeshOperationCls*> dropped;
    multiModels.edit([&dropped, length](ModelList::Models& list) {
        // Cut-off models are only collected here. They are retired at the end, when they are out
        // of the list, because retireModel leaves a model alone while the list holds it.
        for (int i = length; i < list.size(); ++i) dropped << list[i];
        list.resize(length);  // new entries are null
    });

    const QString path = getKIQpathbyIndex(index);
    MeshOperationCls* model = readModel(path);
    if (model) {
        // The GPU step is queued before the model enters its slot: once there, another
        // preview may empty the slot and queue the model's release, which must come after.
        if (std::shared_ptr<ModelGpuSteps> steps = stepsOrLog("preview model")) {
            const QImage texture = readTextureImage(hubTexturePath(path));
            if (!steps->postTask([steps, model, texture] {
                    steps->genModelBuffers(*model);
                    steps->bindMeshRenderer(*model);
                    steps->textureUpload(*model, texture);
                }))
                LOG(ERROR) << "render scene refused the GPU step of the preview model";
        }
        multiModels.edit([&dropped, slot, model](ModelList::Models& list) {
            // The list is checked again because it may have been replaced or shortened while the
            // file was read.
            if (slot >= list.size()) list.resize(slot + 1);
            dropped << list[slot];
            list[slot] = model;
        });
    }
    for (MeshOperationCls* m : dropped) retireModel(m);
    // An invalid value tells the caller that the file could not be read. The slot then keeps the
    // model it had, although the list may have been resized.
    if (!model) return QVariant();
    return QVariant(timeStampOf(path));
}
