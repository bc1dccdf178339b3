#include "autosavecurrentmeshthread.h"
#include "core/system/logpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "crashrecord.h"

namespace {

std::atomic<int> gRunningJobs{0};

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// What the GUI thread hands over: the model's records as the model file holds them, its
// texture and the scan the hub names, all taken at one moment.
struct CrashCopy {
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    std::vector<UVSelector> uvSelectors;
    std::vector<int> fmi;
    std::vector<int> fmiFace;
    std::vector<glm::vec2> fmiUV;
    QImage texture;
    QString folder;
    QString id;
    const MeshOperationCls* model = nullptr;  // identity only (never dereferenced off the GUI thread)
};

// The hand-over between the job and the GUI thread's queued call.
struct CopyRequest {
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    bool abandoned = false;  // the job stopped waiting: the call must not clear the flag
    bool copied = false;
    bool noModel = false;
    CrashCopy copy;
};

// GUI thread: the copy, when the current model changed since the last one.
void takeCopy(CopyRequest& r) {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* m = hub->JSM.load();
    if (!m) {
        r.noModel = true;
        return;
    }
    if (!m->dirty) return;
    m->dirty = 0;  // before the write: a change made during it is saved by the next cycle
    CrashCopy& c = r.copy;
    c.verts = m->verts;
    c.faces = m->faces;
    c.uvSelectors = m->uvSelectors;
    c.fmi = m->fmi;
    c.fmiFace = m->fmiFace;
    c.fmiUV = m->fmiUV;
    c.texture = m->texture;
    c.folder = hub->getModelFolder();
    c.id = hub->getModelId();
    c.model = m;
    r.copied = true;
}

// GUI thread, queued: sets the flag again when `model` is still the current model.
void markDirtyAgain(const MeshOperationCls* model) {
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [model] {
            MeshOperationCls* m = jsonHubs::getInstance()->JSM.load();
            if (m && m == model) m->dirty = 1;
        },
        Qt::QueuedConnection);
}

// Replaces `to` by `from` (one atomic step on the same file system).
bool renameOver(const QString& from, const QString& to) {
    if (std::rename(local(from).c_str(), local(to).c_str()) == 0) return true;
    LOG(ERROR) << "crash backup: cannot rename " << logPathStr(from) << " to " << logPathStr(to);
    return false;
}

}  // namespace

autoSaveCurrentMeshThread::autoSaveCurrentMeshThread(CrashBackupParams params) : params_(std::move(params)) {}

autoSaveCurrentMeshThread::~autoSaveCurrentMeshThread() {
    requestStop();
    wait();
}

bool autoSaveCurrentMeshThread::running() { return gRunningJobs.load() > 0; }

void autoSaveCurrentMeshThread::requestStop() {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        stop_.store(true);
    }
    sleepCv_.notify_all();
}

void autoSaveCurrentMeshThread::run() {
    int expected = 0;
    if (!gRunningJobs.compare_exchange_strong(expected, 1)) {
        LOG(WARNING) << "crash backup: a backup job runs already; this one ends";
        return;
    }
    if (!makeOwnerOnlyPath(params_.folder)) LOG(ERROR) << "crash backup: cannot create " << logPathStr(params_.folder);
    LOG(INFO) << "crash backup job started: " << logPathStr(params_.folder) << ", every " << params_.cycleMs << " ms";
    while (!stopRequested()) {
        {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            sleepCv_.wait_for(lock, std::chrono::milliseconds(params_.cycleMs), [this] { return stop_.load(); });
        }
        if (stopRequested()) break;
        if (cycle()) backups_.fetch_add(1);
        cycles_.fetch_add(1);
    }
    LOG(INFO) << "crash backup job ended";
    gRunningJobs.store(0);
}

bool autoSaveCurrentMeshThread::cycle() {
    QObject* app = QCoreApplication::instance();
    if (!app) return false;
    auto request = std::make_shared<CopyRequest>();
    QMetaObject::invokeMethod(
        app,
        [request] {
            std::lock_guard<std::mutex> lock(request->mutex);
            if (request->abandoned) return;
            takeCopy(*request);
            request->answered = true;
            request->cv.notify_all();
        },
        Qt::QueuedConnection);
    {
        std::unique_lock<std::mutex> lock(request->mutex);
        // Waited in short slices, so that a stop request (the GUI thread may be the one
        // waiting for this job to end) is seen at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(params_.copyLimitMs);
        while (!request->answered && !stop_.load() && std::chrono::steady_clock::now() < deadline)
            request->cv.wait_for(lock, std::chrono::milliseconds(20));
        if (!request->answered && !stop_.load()) {
            request->abandoned = true;
            LOG(ERROR) << "crash backup: the GUI thread did not hand over the model within " << params_.copyLimitMs
                       << " ms; cycle skipped";
            return false;
        }
        if (!request->answered) {  // stop requested while waiting
            request->abandoned = true;
            return false;
        }
    }
    if (!request->copied) return false;  // no current model, or no change

    CrashCopy& c = request->copy;
    if (!crashRecordFieldsFit(c.folder.toLocal8Bit().toStdString(), c.id.toLocal8Bit().toStdString())) {
        // The record could not name this scan: a backup of it could never be reopened.
        LOG(ERROR) << "crash backup: the model folder " << logPathStr(c.folder) << " or the scan id "
                   << c.id.toStdString() << " is longer than a record holds (" << kMaxCrashRecordFolder << " and "
                   << kMaxCrashRecordId << " bytes); no backup is made";
        tellUserOnce("崩溃备份无法保存：模型路径过长");
        return false;
    }
    const QString dir = params_.folder;
    const QString modelTmp = dir + "/.kiqe", textureTmp = dir + "/.jpeg", recordTmp = dir + "/.date";
    bool ok = true;
    {
        // The records move into the mesh that writes them (the copy is this job's own): a
        // second whole-mesh copy per cycle would only cost time and memory.
        MeshOperationCls mesh;
        mesh.verts = std::move(c.verts);
        mesh.faces = std::move(c.faces);
        mesh.uvSelectors = std::move(c.uvSelectors);
        mesh.fmi = std::move(c.fmi);
        mesh.fmiFace = std::move(c.fmiFace);
        mesh.fmiUV = std::move(c.fmiUV);
        mesh.texture = c.texture;
        // A model without an image (its texture could not be read) is kept without one.
        ok = mesh.saveDtStream(local(modelTmp)) && (mesh.texture.isNull() || mesh.saveTexture(local(textureTmp)));
    }
    ok = ok && writeCrashRecordFile(local(recordTmp), c.folder.toLocal8Bit().toStdString(), c.id.toLocal8Bit().toStdString());
    if (!ok) {
        LOG(ERROR) << "crash backup: writing the working files failed; the next cycle tries again";
        tellUserOnce("崩溃备份无法写入，请检查磁盘空间");
        markDirtyAgain(c.model);
        return false;
    }
    if (stopRequested()) return false;  // the program is ending: no new record

    // A record that names another scan goes before the copies change, so that it can never
    // be paired with this scan's copy.
    const QString record = dir + "/.dat";
    if (QFile::exists(record)) {
        std::string folder, id;
        const bool same = readCrashRecordFile(local(record), folder, id) &&
                          folder == c.folder.toLocal8Bit().toStdString() && id == c.id.toLocal8Bit().toStdString();
        if (!same && !QFile::remove(record)) {
            LOG(ERROR) << "crash backup: cannot remove the record of another scan; cycle given up";
            markDirtyAgain(c.model);
            return false;
        }
    }
    const bool textured = !c.texture.isNull();
    if (!textured && QFile::exists(dir + "/.jpg") && !QFile::remove(dir + "/.jpg")) {
        LOG(ERROR) << "crash backup: cannot remove the texture of an earlier backup; cycle given up";
        markDirtyAgain(c.model);
        return false;
    }
    if ((textured && !renameOver(textureTmp, dir + "/.jpg")) || !renameOver(modelTmp, dir + "/.kiq") ||
        !renameOver(recordTmp, record)) {
        tellUserOnce("崩溃备份无法写入，请检查磁盘空间");
        markDirtyAgain(c.model);
        return false;
    }
    toldProblem_.clear();
    return true;
}

void autoSaveCurrentMeshThread::tellUserOnce(const char* key) {
    if (toldProblem_ == key) return;
    toldProblem_ = key;
    toldUser_.fetch_add(1);
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    const std::string k = key;
    // On the GUI thread (the language table lives there); the job does not wait for it.
    QMetaObject::invokeMethod(
        app,
        [k] {
            showMyMessageBoxInOtherThread(userMessageText("温馨提示"), userMessageText(k.c_str()), 2);
        },
        Qt::QueuedConnection);
}
