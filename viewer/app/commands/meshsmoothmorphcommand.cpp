/*
 * Smooths a chosen region of the current model from a vertex snapshot taken at construction.
 * Preview and apply compute the same result, and apply also calls onApplied.
 */
#include "meshsmoothmorphcommand.h"

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "morphcommandsupport.h"
#include "core/deformation/regionmorphs.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"

meshSmoothMorphCommand::meshSmoothMorphCommand() {
    mode = ClipFreeMask;
    if (MeshOperationCls* model = getRenderHubs()->currentModel()) {
        backupVertices = model->verts;
        modelMatrix = model->modelMatrix;
    }
    cameraMatrix = getCamera()->projView;
}

void meshSmoothMorphCommand::execute() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return;
    if (backupVertices.size() != model->verts.size()) {
        LOG(ERROR) << "meshSmoothMorphCommand: the model changed its vertex count; nothing done";
        return;
    }
    const int s = state.load();
    // Going back to the snapshot first keeps repeated runs from smoothing an already smoothed
    // surface; for a revert this is the whole undo.
    model->verts = backupVertices;
    if (s != CommandRevert) {
        // The neighbour lists are built on first need and reused while their count matches the
        // vertices.
        if (model->vertNeighbors.size() != model->verts.size()) model->buildVertNeighbors();
        if (region) regionmorphs::smoothRegion(model->verts, model->vertNeighbors, region(), times);
        model->updateVertNormals();
    }
    morphcommand::uploadModel(*model);
    morphcommand::clearHighlight();
    if (s == CommandApply && onApplied) onApplied();
}
