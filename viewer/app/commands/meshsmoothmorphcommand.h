#pragma once
// Smoothing of a vertex region (`region`: the procedure backend's selection when the morph
// tools make the command) as an undoable command (clip mode 9). Every state starts from the records copied at
// construction:
//   state 2 (preview) and state 0 (apply): `times` passes of regionmorphs::smoothRegion
//            over the region, normals recomputed; state 0 then calls `onApplied` (the
//            morph tools: meshSmoothFinished). (Recomputing on apply keeps a redo after an
//            undo smoothed, not only the first push after a preview.)
//   state 1 (undo): the copy as it was.
// Then the records are uploaded and the clip highlight cleared.
#include <functional>
#include <vector>

#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"

class meshSmoothMorphCommand : public ClipMorphCommand {
public:
    // Copies the current model's records, model matrix and the camera's matrix (GUI thread).
    meshSmoothMorphCommand();
    void setTimes(int t) { times = t; }

    std::vector<VertItem> backupVertices;
    int times = 0;
    // Read on the render thread at each execute. An empty `region` smooths nothing.
    std::function<const std::vector<int>&()> region;
    std::function<void()> onApplied;

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
    bool changesModel() const override { return true; }
};
