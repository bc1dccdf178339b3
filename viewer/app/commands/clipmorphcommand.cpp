#include "clipmorphcommand.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <easylogging++.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "render/scene/renderhubs.h"

namespace {
std::mutex gDisposedMutex;
std::vector<ClipMorphCommand*> gDisposed;  // waiting for the render thread to let go
bool gPurgeScheduled = false;

// Arms a GUI-thread timer that deletes the disposed commands once the render thread let go
// of them (a thread without an event loop cannot own a timer, so it is armed over there).
void schedulePurge() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gPurgeScheduled) return;
    gPurgeScheduled = true;
    auto arm = [] {
        QTimer::singleShot(50, QCoreApplication::instance(), [] {
            {
                std::lock_guard<std::mutex> lock(gDisposedMutex);
                gPurgeScheduled = false;
            }
            if (ClipMorphCommand::purgeDisposed() > 0) {
                std::lock_guard<std::mutex> lock(gDisposedMutex);
                schedulePurge();
            }
        });
    };
    if (QThread::currentThread() == app->thread())
        arm();
    else
        QMetaObject::invokeMethod(app, arm, Qt::QueuedConnection);
}
}  // namespace

ClipMorphCommand::ClipMorphCommand() : QUndoCommand(nullptr) {}

ClipMorphCommand::~ClipMorphCommand() {
    // The derived part is gone already; this only keeps the scene from calling a deleted
    // object. Owners that may delete an in-flight command use dispose.
    renderHubs* scene = getRenderHubs();
    if (scene->commandInFlight(this)) {
        LOG(WARNING) << "ClipMorphCommand: deleted while the render scene held it; taken out of the scene";
        scene->releaseCommand(this);
    }
}

bool ClipMorphCommand::post(int newState) {
    renderHubs* scene = getRenderHubs();
    if (!scene->currentModel()) {
        LOG(ERROR) << "ClipMorphCommand: no model is shown; state " << newState << " not posted";
        lastPostOk_ = false;
        return false;
    }
    lastPostOk_ = scene->setPendingCommand(this, scene->waitLimits().idle, [this, newState] { state.store(newState); });
    if (!lastPostOk_) LOG(ERROR) << "ClipMorphCommand: state " << newState << " not posted (render scene busy)";
    return lastPostOk_;
}

void ClipMorphCommand::undo() { post(CommandRevert); }
void ClipMorphCommand::redo() {
    if (skipNextRedo_) {
        skipNextRedo_ = false;
        return;
    }
    post(CommandApply);
}
void ClipMorphCommand::reshow() { post(CommandPreview); }

void ClipMorphCommand::dispose(ClipMorphCommand* command) {
    if (!command) return;
    {
        std::lock_guard<std::mutex> lock(gDisposedMutex);
        gDisposed.push_back(command);
    }
    if (purgeDisposed() > 0) {
        std::lock_guard<std::mutex> lock(gDisposedMutex);
        schedulePurge();
    }
}

int ClipMorphCommand::purgeDisposed() {
    renderHubs* scene = getRenderHubs();
    std::vector<ClipMorphCommand*> ready;
    int waiting = 0;
    {
        std::lock_guard<std::mutex> lock(gDisposedMutex);
        auto keep = std::stable_partition(gDisposed.begin(), gDisposed.end(),
                                          [scene](ClipMorphCommand* c) { return scene->commandInFlight(c); });
        ready.assign(keep, gDisposed.end());
        gDisposed.erase(keep, gDisposed.end());
        waiting = static_cast<int>(gDisposed.size());
    }
    for (ClipMorphCommand* c : ready) delete c;
    return waiting;
}
