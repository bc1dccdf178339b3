#pragma once
// The base of the morphs that move the surface on the GPU around picked vertices (sphere,
// tube): the subclass sets the clip mode and its shape's uniforms; execute runs the shared
// steps (app/commands/morphgpustep.h: preview highlights, apply moves the selected vertices by
// weight x 20 x strength along the model's depth axis, undo replays the pairs backwards).
#include <vector>

#include <glm/glm.hpp>

#include "clipmorphcommand.h"
#include "render/scene/morphparamssync.h"

class GpuMorphCommand : public morphParamsSync, public ClipMorphCommand {
public:
    float strength = 0.0f;

    void execute() override;
    bool changesModel() const override { return true; }

    // The displacement at weight 1 of the last apply and its pairs (render thread).
    glm::vec3 appliedSight{0.0f};
    std::vector<MorphPair> appliedPairs;

protected:
    // `name`: the command's name in the log (a string literal).
    explicit GpuMorphCommand(const char* name) : name_(name) {}

private:
    const char* name_;
};
