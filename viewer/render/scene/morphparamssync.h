#pragma once
// The GPU part of a sphere or tube morph (a secondary base of the morph commands): the
// displacement at weight 1 (`sightNorm`, model space) and the selected (vertex id, weight)
// pairs, with the steps that move the current model's vertices on the GPU:
//   readbackParams   pairs = the records of the last vertex clip pass (render/passes/cliprender.h)
//   uploadParams     pairs into the morph renderer's pair buffer
//   applyMorph       program 7 adds weight × sightNorm to each paired vertex in the model's
//                    vertex storage buffer, then syncMeshVertices
//   syncMeshVertices storage buffer -> CPU vertex records, CPU normal update, CPU -> storage
//                    buffer (a failed write mapping falls back to a sub-data upload)
// Replaying the same pairs with the opposite displacement undoes a morph (up to rounding).
//
// Render thread only, with the GL context current, on the current model of the morph
// renderer's scene.
#include <vector>

#include <glm/glm.hpp>

#include "render/passes/streamhubs.h"

class MeshOperationCls;
class morphRender;

class morphParamsSync {
public:
    virtual ~morphParamsSync() = default;

    glm::vec3 sightNorm{0.0f};
    std::vector<MorphPair> pairs;
    morphRender* renderer = nullptr;  // null: the program's morph renderer

    // False (logged) when there is no renderer or current model, or a buffer cannot be read
    // or written; the model's CPU records are then left as they were.
    virtual bool uploadParams();
    virtual bool readbackParams();
    virtual bool applyMorph();
    bool syncMeshVertices();

private:
    morphRender* target() const;
    MeshOperationCls* model() const;
};
