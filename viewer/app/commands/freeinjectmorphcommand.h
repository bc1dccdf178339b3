#pragma once
// The injection morph on the morph backend's deformation state (ArapCls) as an undoable
// command:
//   state 0: with a seed (the picked vertex, `seed` >= 0) the state is first rebuilt around
//            it on the current model: `ringCount` vertex rings, the region's faces, its
//            records as they are now as rest records, the mean of their normals as the push
//            direction (ArapCls::buildAround). Then work copy := rest records and the
//            injection step with `k`; when it solved, the solved region is written into the
//            model and the volume (sign of k, mm^3 / 1000 = millilitres) goes to `onVolume`
//            (the morph tools: the procedure backend's calculatePreVolumeforUI); the region's
//            ids and rest records are kept by the command for its undo. A step that did not
//            solve writes nothing and reports nothing;
//   state 1: the rest records kept at the last apply back into the model (the state's own
//            rest records when it never applied);
//   state 2: nothing.
// States 0 and 1 then recompute the model's normals and upload its records (the undo stack
// marks the model changed for the crash backup). Without a deformation state (or one for
// another model), or with a seed picked on another model, the command does nothing.
#include <functional>
#include <vector>

#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"

class ArapCls;

class freeInjectMorphCommand : public ClipMorphCommand {
public:
    // `arap` null: the state `arapSource` gives when the command runs.
    explicit freeInjectMorphCommand(float k, ArapCls* arap = nullptr);

    float k = 0.0f;
    std::function<ArapCls*()> arapSource;  // render thread (the morph tools: their arapCls)
    std::function<void(float ml)> onVolume;  // render thread, after a solved apply

    // The vertex the state is rebuilt around before each apply (-1: the state is used as it
    // is), the model it was picked on, and how many rings the region has (4 or more solve).
    int seed = -1;
    const MeshOperationCls* seedModel = nullptr;
    int ringCount = 0;

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
    bool changesModel() const override { return true; }

    // Result of the last apply (render thread).
    bool lastSolved = false;
    double lastVolumeMl = 0.0;

private:
    // Rebuilds `arap` around `seed` on `model`; false (logged) when it cannot.
    bool rebuild(ArapCls& arap, MeshOperationCls& model) const;

    ArapCls* arap_ = nullptr;
    // What the last solved apply replaced: model vertex ids and their records then.
    const MeshOperationCls* appliedModel_ = nullptr;
    std::vector<int> appliedIds_;
    std::vector<VertItem> appliedRest_;
};
