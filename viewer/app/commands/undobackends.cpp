#include "undobackends.h"

#include <QCoreApplication>
#include <QThread>

#include <easylogging++.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"

undoBackends::undoBackends(QObject* parent) : QObject(parent) {
    undoStack.setUndoLimit(kDefaultLimit);
    connect(&undoStack, &QUndoStack::canRedoChanged, this, &undoBackends::undoStack_canRedoChanged);
    connect(&undoStack, &QUndoStack::canUndoChanged, this, &undoBackends::undoStack_canUndoChanged);
    connect(&undoStack, &QUndoStack::indexChanged, this, &undoBackends::appliedChanged);
}

// The stack announces its flags on every index change; QML hears only real changes.
void undoBackends::undoStack_canUndoChanged(bool canUndo) {
    if (canUndo == shownCanUndo_) return;
    shownCanUndo_ = canUndo;
    emit canUndoChanged(canUndo);
}
void undoBackends::undoStack_canRedoChanged(bool canRedo) {
    if (canRedo == shownCanRedo_) return;
    shownCanRedo_ = canRedo;
    emit canRedoChanged(canRedo);
}

bool undoBackends::sceneTakesCommands(const char* what) const {
    renderHubs* scene = getRenderHubs();
    if (!scene->currentModel()) {
        LOG(ERROR) << "undo stack: " << what << " refused: no model is shown";
        return false;
    }
    if (!scene->waitIdle(scene->waitLimits().idle, "undo stack")) {
        LOG(ERROR) << "undo stack: " << what << " refused: the render scene did not take commands in time";
        return false;
    }
    return true;
}

void undoBackends::releaseFromScene(int first, int last) {
    renderHubs* scene = getRenderHubs();
    for (int i = std::max(0, first); i < last && i < undoStack.count(); ++i) {
        auto* c = dynamic_cast<ClipMorphCommand*>(const_cast<QUndoCommand*>(undoStack.command(i)));
        if (c) scene->releaseCommand(c);
    }
}

void undoBackends::markModelChangedAfterSteps(bool changed) {
    if (!changed) return;
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* const model = scene->currentModel();
    if (!model) return;
    // A task posted now may run in the frame that runs the last posted step, before it; the
    // task it posts runs in a later frame, after that step. The flag is written on this
    // object's thread, where the backup job takes its copy.
    scene->addTask([this, model] {
        getRenderHubs()->addTask([this, model] {
            QMetaObject::invokeMethod(
                this,
                [model] {
                    if (getRenderHubs()->currentModel() == model) model->dirty = 1;
                },
                Qt::QueuedConnection);
        });
    });
}

namespace {
bool changesModel(const QUndoCommand* command) {
    auto* c = dynamic_cast<const ClipMorphCommand*>(command);
    return c && c->changesModel();
}
}  // namespace

void undoBackends::undo() {
    if (!undoStack.canUndo()) return;
    if (!sceneTakesCommands("undo")) return;
    undoStack.undo();
    const int index = undoStack.index();
    LOG(INFO) << "undo stack: undone, " << index << " applied";
    auto* undone = dynamic_cast<ClipMorphCommand*>(const_cast<QUndoCommand*>(undoStack.command(index)));
    ClipMorphCommand* shown = undone;
    if (index > 0 && undone && undone->reshowPrevious == 1)
        shown = dynamic_cast<ClipMorphCommand*>(const_cast<QUndoCommand*>(undoStack.command(index - 1)));
    if (index > 0 && shown) {
        shown->reshow();
        if (shown->measureKind == 0) shown->postReshow();
    }
    // After the re-show too: a preview may change the model as well.
    markModelChangedAfterSteps(changesModel(undone) || (index > 0 && changesModel(shown)));
}

void undoBackends::redo() {
    if (!undoStack.canRedo()) return;
    if (!sceneTakesCommands("redo")) return;
    undoStack.redo();
    LOG(INFO) << "undo stack: redone, " << undoStack.index() << " applied";
    markModelChangedAfterSteps(changesModel(undoStack.command(undoStack.index() - 1)));
}

void undoBackends::clear(int limit) {
    releaseFromScene(0, undoStack.count());
    undoStack.clear();
    undoStack.setUndoLimit(std::max(0, limit));
}

QUndoCommand* undoBackends::lastCommand() const {
    const int index = undoStack.index();
    if (index <= 0) return nullptr;
    return const_cast<QUndoCommand*>(undoStack.command(index - 1));
}

bool undoBackends::isUndone(qulonglong edit) const {
    for (int i = undoStack.index(); i < undoStack.count(); ++i)
        if (editTag(undoStack.command(i)) == edit) return true;
    return false;
}

bool undoBackends::pushHere(QUndoCommand* command) {
    if (!sceneTakesCommands("push")) {
        if (auto* c = dynamic_cast<ClipMorphCommand*>(command))
            ClipMorphCommand::dispose(c);
        else
            delete command;
        return false;
    }
    // The commands the push drops (the redo tail, the oldest beyond the limit) are let go
    // by the scene first; the idle wait above already ran them.
    const int index = undoStack.index();
    releaseFromScene(index, undoStack.count());
    const int limit = undoStack.undoLimit();
    if (limit > 0 && index + 1 > limit) releaseFromScene(0, index + 1 - limit);
    // The command is applied before it joins the stack: a post that fails (the model went
    // away, a post of another thread came first) leaves the stack as it was, so that no later
    // undo reverts an edit that never ran.
    auto* c = dynamic_cast<ClipMorphCommand*>(command);
    if (c) {
        if (!c->post(CommandApply)) {
            LOG(ERROR) << "undo stack: the pushed command could not be handed to the render scene; not kept";
            ClipMorphCommand::dispose(c);
            return false;
        }
        c->skipNextRedo();  // the stack's push calls redo: already posted
    }
    const bool changed = changesModel(command);
    undoStack.push(command);  // may delete it (a merge)
    markModelChangedAfterSteps(changed);
    return true;
}

bool undoBackends::push(QUndoCommand* command) {
    if (!command) return false;
    if (QThread::currentThread() == thread()) return pushHere(command);

    // A worker thread: the stack is not thread-safe, so the push runs on the GUI thread.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable done;
        enum { Waiting, Running, Finished, Abandoned } phase = Waiting;
        bool result = false;
    };
    auto handoff = std::make_shared<Handoff>();
    const bool queued = QMetaObject::invokeMethod(
        this,
        [this, command, handoff] {
            {
                std::lock_guard<std::mutex> lock(handoff->mutex);
                if (handoff->phase == Handoff::Abandoned) {
                    LOG(ERROR) << "undo stack: a worker's push arrived after the worker gave up; command dropped";
                    if (auto* c = dynamic_cast<ClipMorphCommand*>(command))
                        ClipMorphCommand::dispose(c);
                    else
                        delete command;
                    return;
                }
                handoff->phase = Handoff::Running;
            }
            const bool ok = pushHere(command);
            std::lock_guard<std::mutex> lock(handoff->mutex);
            handoff->result = ok;
            handoff->phase = Handoff::Finished;
            handoff->done.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued) {
        LOG(ERROR) << "undo stack: a worker's push could not be queued to the GUI thread";
        delete command;
        return false;
    }
    std::unique_lock<std::mutex> lock(handoff->mutex);
    const bool finished = handoff->done.wait_for(lock, crossThreadLimit, [&] { return handoff->phase == Handoff::Finished; });
    if (finished) return handoff->result;
    if (handoff->phase == Handoff::Waiting) {
        handoff->phase = Handoff::Abandoned;
        LOG(ERROR) << "undo stack: the GUI thread did not take a worker's push within " << crossThreadLimit.count()
                   << " ms; abandoned";
        return false;
    }
    // Running on the GUI thread: it ends within the scene's own limits.
    if (!handoff->done.wait_for(lock, 3 * crossThreadLimit, [&] { return handoff->phase == Handoff::Finished; })) {
        LOG(ERROR) << "undo stack: a worker's push is still running on the GUI thread; not waiting longer";
        return false;
    }
    return handoff->result;
}
