#pragma once
// The undo stack of the program (QML singleton "UndoBackends" of module "UIBackend").
//
// Every undoable edit is a ClipMorphCommand (app/commands/clipmorphcommand.h) whose work runs
// on the render thread. `push` applies a command (posts it with state 0) and returns before
// the render thread has run it; `undo` posts the undone command with state 1 and then
// re-shows (state 2) the command below it, or the undone one itself when its
// `reshowPrevious` is 0; `redo` posts state 0 again.
//
// The stack lives on the GUI thread. A push from another thread (a worker job) is carried
// out on the GUI thread while the worker waits (bounded); a push that cannot be made there
// in time is abandoned: the command is then deleted once the GUI thread gets to it.
//
// When the render scene cannot take a command (no model shown, no frames within the
// scene's time limit), push, undo and redo change neither the stack nor the model, log it,
// and push returns false (the command is then deleted: it was handed over).
//
// Deleting: clear and the undo limit delete commands only after the render scene has let go
// of them (never the command that is pending or running).
//
// Crash backup: push, undo and redo of a command that changes the model
// (ClipMorphCommand::changesModel) mark the model that was current at the call changed
// (its `dirty` flag, on the GUI thread) once the render scene has run every step they
// posted, so that the backup job's next cycle writes the edited model. This is the one
// place the commands' edits are marked; the commands themselves do not.
#include <QObject>
#include <QUndoStack>

#include <chrono>

#include "render/scene/rendersingletons.h"

class QUndoCommand;
class ClipMorphCommand;

class undoBackends : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    // How many commands of the stack are applied (its index): panels that show the value of
    // the edit on the model follow it through undo, redo and clear.
    Q_PROPERTY(int applied READ applied NOTIFY appliedChanged)
public:
    static constexpr int kDefaultLimit = 30;    // clear() and the tool-panel tear-downs
    static constexpr int kViewDefaultLimit = 51;  // a tool view without its own undo_size

    explicit undoBackends(QObject* parent = nullptr);

    QUndoStack undoStack{this};  // created with the object (a child: it moves with it), never replaced

    bool canUndo() const { return undoStack.canUndo(); }
    bool canRedo() const { return undoStack.canRedo(); }
    int applied() const { return undoStack.index(); }

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // Clears the stack (deleting every command), then sets the undo limit.
    Q_INVOKABLE void clear(int limit);
    Q_INVOKABLE void clear() { clear(kDefaultLimit); }

    // Pushes `command` (its ClipMorphCommand part): the stack runs its redo, which posts it
    // with state 0, and owns it. Any thread. False (logged) when it could not be applied;
    // the command is then deleted.
    bool push(QUndoCommand* command);
    // The most recently applied command (stack index - 1), or null.
    QUndoCommand* lastCommand() const;
    // A command's tag for messages that cross threads (its address as a number; never
    // turned back into a pointer).
    static qulonglong editTag(const QUndoCommand* command) { return qulonglong(quintptr(command)); }
    // True when the command tagged `edit` is on the stack and undone (above its index): what
    // it reports now is not what the model shows. False for applied commands and for
    // commands the stack does not hold (a gesture not pushed yet, a deleted command).
    Q_INVOKABLE bool isUndone(qulonglong edit) const;

    // How long a worker's push waits for the GUI thread.
    std::chrono::milliseconds crossThreadLimit{20000};

signals:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    void appliedChanged(int applied);

private slots:
    void undoStack_canUndoChanged(bool canUndo);
    void undoStack_canRedoChanged(bool canRedo);

private:
    bool shownCanUndo_ = false;  // the values last announced
    bool shownCanRedo_ = false;
    bool pushHere(QUndoCommand* command);
    // Marks the scene's current model changed (on this object's thread) after the render
    // thread has run every step posted so far; nothing when `changed` is false.
    void markModelChangedAfterSteps(bool changed);
    // True when the render scene shows a model and has drawn every earlier post (bounded).
    bool sceneTakesCommands(const char* what) const;
    // Makes sure the render scene holds none of the stack's commands in [first, last).
    void releaseFromScene(int first, int last);
};

// The program's one instance (app/main/singletons.cpp); made on first use.
undoBackends* getUndoBackends();
