/*
 * Raises the nose tip on the CPU copy of the vertices, then uploads them. Undo restores the
 * snapshot taken at construction, not one taken at apply.
 */
#include "laplacianmorphcommand.h"

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "morphcommandsupport.h"
#include "render/scene/renderhubs.h"

laplacianMorphCommand::laplacianMorphCommand(int a) : amount(a) {
    measureKind = 1;
    if (MeshOperationCls* model = getRenderHubs()->currentModel()) backupVertices = model->verts;
}

void laplacianMorphCommand::execute() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    const int s = state.load();
    if (!model || s == CommandPreview) return;
    if (s == CommandApply) {
        morphcommand::noseTipBump(*model, amount);
        model->updateVertNormals();
    } else {
        // A different vertex count means that the snapshot no longer matches the model's faces, so
        // the model is left alone.
        if (backupVertices.size() != model->verts.size()) {
            LOG(ERROR) << "laplacianMorphCommand: the model changed its vertex count; not reverted";
            return;
        }
        model->verts = backupVertices;
    }
    morphcommand::uploadModel(*model);
}
