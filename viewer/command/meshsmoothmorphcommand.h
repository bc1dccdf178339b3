#pragma once
// Smoothing of the procedure backend's region (AnaloguePlastic::selectionVertexIds) as an
// undoable command (clip mode 9). Every state starts from the records copied at
// construction:
//   state 2 (preview) and state 0 (apply): `times` passes of regionmorphs::smoothRegion
//            over the region, normals recomputed; state 0 then emits
//            morphBackends::meshSmoothFinished. (Recomputing on apply keeps a redo after an
//            undo smoothed, not only the first push after a preview.)
//   state 1 (undo): the copy as it was.
// Then the records are uploaded and the clip highlight cleared.
#include "command/clipmorphcommand.h"
#include "meshes/meshoperationcls.h"

class meshSmoothMorphCommand : public ClipMorphCommand {
public:
    // Copies the current model's records, model matrix and the camera's matrix (GUI thread).
    meshSmoothMorphCommand();
    void setTimes(int t) { times = t; }

    std::vector<VertItem> backupVertices;
    int times = 0;

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
};
