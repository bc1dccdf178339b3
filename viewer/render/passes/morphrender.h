#pragma once
// The GPU morph renderer: owns the vertex array and buffer the (vertex id, weight) pairs of
// a morph are drawn from (render/scene/morphparamssync.h). Its `render` runs a pending morph
// (vertex clip pass, read back, upload, apply); the morph commands run the same steps from
// their own execute step, so in this program nothing is pending.
//
// Render thread only, with the GL context current.
#include <cstdint>

#include "render/scene/glslrender.h"

class clipRender;
class morphParamsSync;
class renderHubs;

class morphRender : public glslRender {
public:
    // Creates the pair vertex array and buffer. `scene` gives the current model; `clip` is
    // the clip renderer the pending morph's vertex pass runs on (null: the program's).
    explicit morphRender(renderHubs& scene, clipRender* clip = nullptr);
    ~morphRender() override;  // deletes them

    uint32_t pairVao = 0;
    uint32_t pairBuffer = 0;
    morphParamsSync* pendingMorph = nullptr;
    ClipPassOwner* pendingCommand = nullptr;

    // A pending morph: vertClipPass(pendingCommand, 0), then readbackParams, uploadParams
    // and applyMorph of pendingMorph, which is then cleared. Then the children.
    void render() override;
    void bindModel(MeshOperationCls*) override {}

    renderHubs& scene() const { return scene_; }
    clipRender* clip() const;

private:
    renderHubs& scene_;
    clipRender* clip_;
};
