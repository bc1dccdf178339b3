#pragma once
// One click of the chest landmark placement: an undoable command whose execute (render
// thread) appends (apply), removes (revert) or keeps (preview) the clicked vertex in the
// chest tools' landmark list, draws the listed landmarks and prompts for the next click;
// the fifth landmark completes the placement. The chest tools that make the command hand
// it that step (`placementStep`, called with the command's state and vertex).
#include <cstdint>
#include <functional>

#include "clipmorphcommand.h"

class chestCommand : public ClipMorphCommand {
public:
    using PlacementStep = std::function<void(int state, uint32_t vertex)>;
    chestCommand(int32_t clickedVertex, PlacementStep step)
        : vertex(clickedVertex), placementStep(std::move(step)) { mode = 0; }
    ~chestCommand() override = default;

    int32_t vertex = 0;  // the vertex under the click
    PlacementStep placementStep;  // render thread; empty: the command does nothing

    void execute() override;
    // The command never runs a clip pass.
    void setClipUniforms(QOpenGLShaderProgram&) override {}
};
