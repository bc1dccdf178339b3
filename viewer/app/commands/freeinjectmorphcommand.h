#pragma once
// The injection morph on the morph backend's deformation state (ArapCls) as an undoable
// command:
//   state 0: work copy := rest records, the injection step with `k`; when it solved, the
//            solved region is written into the model and the volume (sign of k, mm^3 / 1000 =
//            millilitres) goes to `onVolume` (the morph tools: the procedure backend's
//            calculatePreVolumeforUI); a step that did
//            not solve writes nothing and reports nothing;
//   state 1: the rest records back into the model;
//   state 2: nothing.
// States 0 and 1 then recompute the model's normals and upload its records. Without a
// deformation state (or one for another model) the command does nothing.
#include <functional>

#include "clipmorphcommand.h"

class ArapCls;

class freeInjectMorphCommand : public ClipMorphCommand {
public:
    // `arap` null: the state `arapSource` gives when the command runs.
    explicit freeInjectMorphCommand(float k, ArapCls* arap = nullptr);

    float k = 0.0f;
    std::function<ArapCls*()> arapSource;  // render thread (the morph tools: their arapCls)
    std::function<void(float ml)> onVolume;  // render thread, after a solved apply

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;

    // Result of the last apply (render thread).
    bool lastSolved = false;
    double lastVolumeMl = 0.0;

private:
    ArapCls* arap_ = nullptr;
};
