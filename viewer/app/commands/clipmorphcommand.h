#pragma once
// The base of every undoable edit: a QUndoCommand whose work runs on the render thread.
//
// The GUI-thread operations (`redo`, `undo`, `reshow`) only store what the next render step
// is to do (`state`) and hand the command to the render scene as its pending command; the
// next frame with a current model calls `execute` once, on the render thread, with the GL
// context current. So `redo` (and `undoBackends::push`, which calls it) returns before the
// command has done anything; values a command measures reach QML later, through signals.
//
// A post waits (with the scene's time limit) until the scene has drawn every earlier post,
// so two posts run in two consecutive frames, in order, and a post never changes the state
// of a post that is still waiting for its frame. A post that runs out of time (no model
// shown, no frames) leaves the command as it was and is logged; `lastPostSucceeded` says so.
//
// Derived commands set `mode` (their clip shape) and `measureKind` in their constructor and
// provide `execute` (all GL work) and `setClipUniforms` (empty without a clip pass). The
// constructor runs on the GUI thread and touches no GL state.
//
// Deleting: the destructor takes the command out of the scene's pending slot and waits
// (bounded) while its render step runs. Owners that delete a command whose derived part
// may still be in flight call `dispose` instead, which deletes it only once the render
// thread is done with it.
#include <QUndoCommand>

#include <atomic>

#include <glm/glm.hpp>

#include "render/scene/renderscenehooks.h"

// Clip shapes of the triangle pass (render/passes/cliprender.h lists the shader side).
enum ClipMode {
    ClipNone = 0,
    ClipRectangle = 1,
    ClipLine = 2,
    ClipContour = 3,
    ClipSphere = 4,
    ClipEllipse = 5,
    ClipAngleLine = 7,
    ClipPolygon = 8,
    ClipFreeMask = 9,
    ClipTube = 10,
    ClipCrossPlane = 11,
    ClipSurfaceLine = 13,
    ClipRay = 14,
    ClipVertexRay = 15,
    ClipProjectedSegment = 16,
};

// What the next `execute` is to do.
enum CommandState { CommandApply = 0, CommandRevert = 1, CommandPreview = 2 };

class ClipMorphCommand : public QUndoCommand, public PendingRenderStep, public ClipPassOwner {
public:
    ClipMorphCommand();
    ~ClipMorphCommand() override;
    ClipMorphCommand(const ClipMorphCommand&) = delete;
    ClipMorphCommand& operator=(const ClipMorphCommand&) = delete;

    int mode = ClipNone;       // ClipMode of the command's triangle clip pass
    int measureKind = 0;       // 0 area or length, 1 morph, 2 volume between surfaces, 3 closed volume
    int reshowPrevious = 1;    // 1: an undo re-shows the command below; 0: this command itself
    std::atomic<int> state{CommandPreview};  // CommandState of the next execute
    glm::mat4 modelMatrix{1.0f};   // model matrix of a screen-space selection (column-major)
    glm::mat4 cameraMatrix{1.0f};  // projection x view of it

    // QUndoCommand: post with state 1 (undo) or 0 (redo).
    void undo() override;
    void redo() override;
    // Post with state 2: the preview only.
    virtual void reshow();
    // Called by undoBackends::undo after re-showing a command whose measureKind is 0.
    virtual void postReshow() {}
    int clipMode() const override { return mode; }
    void execute() override {}
    // True for a command whose steps change what the crash backup copies of the current
    // model (vertices, faces, landmarks, texture): the undo stack marks the model changed
    // after each of its steps (undoBackends), so the next backup cycle writes it.
    virtual bool changesModel() const { return false; }

    // Stores `newState` and makes the command the scene's pending command. False (logged,
    // nothing changed) when the scene did not become idle in time.
    bool post(int newState);
    bool lastPostSucceeded() const { return lastPostOk_; }
    // The next redo posts nothing (the undo stack posts a command itself before its push,
    // whose redo would post it a second time).
    void skipNextRedo() { skipNextRedo_ = true; }

    // Deletes `command` now when the render thread is not holding it, else as soon as it
    // has run (checked on later calls and by a GUI-thread timer). Null is ignored.
    static void dispose(ClipMorphCommand* command);
    // Deletes the disposed commands that are no longer in flight; returns how many wait.
    static int purgeDisposed();

private:
    bool lastPostOk_ = true;
    bool skipNextRedo_ = false;
};
