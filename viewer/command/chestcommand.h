#pragma once
// One click of the chest landmark placement: an undoable command whose execute (render
// thread) appends (apply), removes (revert) or keeps (preview) the clicked vertex in the
// chest tools' landmark list, draws the listed landmarks and prompts for the next click;
// the fifth landmark completes the placement (ChestCommonBackends::completePlacement).
#include <cstdint>

#include "command/clipmorphcommand.h"

class chestCommand : public ClipMorphCommand {
public:
    explicit chestCommand(int32_t clickedVertex) : vertex(clickedVertex) { mode = 0; }
    ~chestCommand() override = default;

    int32_t vertex = 0;  // the vertex under the click

    void execute() override;
    // The command never runs a clip pass.
    void setClipUniforms(QOpenGLShaderProgram&) override {}
};
