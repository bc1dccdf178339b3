#pragma once
// The nose-tip bump as an undoable command: applying (state 0) runs
// the nose-tip bump (morphcommand::noseTipBump) of `amount` on the current model and uploads the records; undoing
// (state 1) puts back the records copied at construction. Previews change nothing.
#include "clipmorphcommand.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/morphparamssync.h"

class laplacianMorphCommand : public morphParamsSync, public ClipMorphCommand {
public:
    explicit laplacianMorphCommand(int amount);  // copies the current model's records (GUI thread)

    std::vector<VertItem> backupVertices;
    int amount = 0;

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
    bool changesModel() const override { return true; }
};
