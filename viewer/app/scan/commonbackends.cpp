// The view facade: the object, its cursor handling, the main window and the crash record.
#include "commonbackends.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>

#include "app/commands/commandreports.h"
#include "core/records/jsonhubs.h"
#include "app/wiring/cursorchoice.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/viewcontrol.h"
#include "render/scene/renderhubs.h"
#include "core/backup/autodeletecurrentmeshthread.h"
#include "core/backup/autosavecurrentmeshthread.h"

#include <easylogging++.h>

namespace {
// Limit of the waits for the backup job and the record removal at the end of the program.
constexpr int kCrashJobStopMs = 10000;
}  // namespace

// Built on the first call and shared by all callers, who get a reference and so change the same
// table.
FacadeServices& facadeServices() {
    static FacadeServices services;
    return services;
}

// The reports look up getBackends() only when they fire, so filling the table here does not ask
// for the instance while it is still being constructed.
backends::backends(QObject* parent) : QObject(parent) {
    setupSnapshotMarks();
    installCommandReports();
}

void installCommandReports() {
    // Through getBackends(): the program's one facade, whichever object fills the table.
    CommandReports& reports = commandReports();
    reports.measureValue = [](float value, bool isExtra) { emit getBackends()->mesureValueChanged(value, isExtra); };
    reports.cursor = [](const QString& name, int x, int y) { emit getBackends()->emitOverallCur(name, x, y); };
    reports.threadFinished = [](bool finished) { emit getBackends()->isThreadFinished(finished); };
}

void backends::connectCursorOnce() {
    if (cursorConnected_) return;
    cursorConnected_ = true;
    // With the automatic connection, a request emitted on a worker thread is queued to this
    // object's thread, while one from its own thread sets the cursor at once.
    connect(this, &backends::emitOverallCur, this, &backends::setOverallCur, Qt::AutoConnection);
}

// A repeated call replaces the stored window, but the unique connection keeps the exit handler
// from being connected twice.
void backends::getMainWindow(QWindow* win) {
    mainWindow_ = win;
    // However the program ends, a film that still runs is not left raw on the disk.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &backends::discardRecordingAtExit, Qt::UniqueConnection);
}

// ---------------------------------------------------------------- cursors

void backends::setMyCursor(QQuickItem* obj, QString curStr, int hotX, int hotY) {
    // Emitted before the null check, so listeners learn the cursor name even when there is no item
    // to set it on.
    emit setGMouseCur(curStr);
    if (!obj) return;
    obj->setCursor(itemCursorFor(curStr, hotX, hotY).cursor());
}

void backends::setOverallCur(QString str, int hotX, int hotY) {
    // Null while no window of the program has the focus; the request is then dropped, not kept for
    // later.
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) return;
    window->setCursor(windowCursorFor(str, hotX, hotY).cursor());
}

// ---------------------------------------------------------------- crash record

QString backends::crashRecordPath() const {
    // Without a folder the path stays empty instead of becoming "/.dat" at the file system root. A
    // folder "/data/crashedModel" gives "/data/crashedModel/.dat".
    return crashFolder_.isEmpty() ? QString() : crashFolder_ + "/.dat";
}

// Must run before autoSaveCurrentMesh, which starts nothing while the folder is empty; start-up
// therefore sets it before loading the QML.
void backends::setCrashFolder(const QString& folder) { crashFolder_ = folder; }

void backends::autoSaveCurrentMesh() {
    if (crashFolder_.isEmpty()) {
        LOG(WARNING) << "autoSaveCurrentMesh: no crash folder set; no backup job";
        return;
    }
    // The pointer covers the job started by this object; the static check also asks the job class
    // itself.
    if (crashBackupJob_ || autoSaveCurrentMeshThread::running()) {
        LOG(WARNING) << "autoSaveCurrentMesh: a backup job runs already";
        return;
    }
    CrashBackupParams params;
    params.folder = crashFolder_;
    params.cycleMs = limits_.crashBackupCycleMs;
    auto* job = new autoSaveCurrentMeshThread(params);
    // The job deletes itself once finished, which clears the QPointer, so a later call can start a
    // new one.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    crashBackupJob_ = job;
    job->start(QThread::InheritPriority);
}

// Blocks the calling thread during both waits: up to 10 s for the backup job and 10 s for the
// removal, 20 s at worst. Without a job the cast gives null and the removal starts directly.
void backends::autoDeleteCurrentMesh() {
    if (auto* job = qobject_cast<autoSaveCurrentMeshThread*>(crashBackupJob_.data())) {
        job->requestStop();
        if (!job->wait(kCrashJobStopMs))
            LOG(ERROR) << "autoDeleteCurrentMesh: the backup job did not end within " << kCrashJobStopMs
                       << " ms; removing the record all the same";
    }
    if (crashFolder_.isEmpty()) return;
    auto* remover = new autoDeleteCurrentMeshThread(crashFolder_);
    connect(remover, &QThread::finished, remover, &QObject::deleteLater);
    remover->start(QThread::InheritPriority);
    // The program ends right after this: the record must be gone by then.
    if (!remover->wait(kCrashJobStopMs)) LOG(ERROR) << "autoDeleteCurrentMesh: the record removal did not end in time";
}

// ---------------------------------------------------------------- shared helpers

ShownModels backends::shownModels() const {
    // Null entries are left out of the several-models list only; the current and second model are
    // passed on as the render hub gives them.
    ShownModels models;
    jsonHubs* hub = jsonHubs::getInstance();
    models.current = getRenderHubs()->currentModel();
    models.second = getRenderHubs()->secondModel();
    models.severalHeld = hub->multiModels.hold();
    for (MeshOperationCls* m : hub->multiModels.snapshot())
        if (m) models.several.push_back(m);
    return models;
}

// Only raises a flag and draws nothing itself, so repeated requests before the flag is consumed
// amount to one.
void backends::requestRedraw() { getRenderHubs()->redraw.store(true); }

void backends::setSplitLayout(bool on) {
    // The exchange stores the new value and returns the old one in a single step, so only a call
    // that really changed the layout goes on. Off to on returns false and is signalled; a second
    // "on" returns true and ends here. As the signal is queued, a reader may find a value newer
    // than the change that caused it.
    if (splitLayout_.exchange(on) == on) return;
    LOG(INFO) << "view layout: " << (on ? "two scans side by side, right of the tool panel" : "one view");
    // QML reads the property on the GUI thread only.
    QMetaObject::invokeMethod(this, [this] { emit splitLayoutChanged(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- no effect

void backends::openModelFromQRCode(QString) {}
void backends::modelChangeMonitor2recon() {}
void backends::doMandibularLine() {}
