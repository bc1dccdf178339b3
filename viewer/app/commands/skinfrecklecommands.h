#pragma once
// One freckle removed at a vertex as an undoable step (core/skin/freckleeyelid.h): the squares of
// half side 40 (20 for M-face types) around the vertex in every texture slot. Ends, also on
// undo, with the acne-brush cursor ("祛痘") and isThreadFinished(true).
#include <QImage>

#include "clipmorphcommand.h"
#include "render/scene/morphparamssync.h"

class MeshOperationCls;

class skinFreckleRemoveCommands : public morphParamsSync, public ClipMorphCommand {
public:
    explicit skinFreckleRemoveCommands(int vertex);
    bool ready() const { return model_ != nullptr; }

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
    bool changesModel() const override { return true; }

    // The model's texture with the freckle at `vertexIndex` removed (8-bit BGRA).
    QImage removeFreckle(const MeshOperationCls& model) const;

    QImage savedTexture;
    const int vertexIndex;

private:
    MeshOperationCls* model_ = nullptr;
};
