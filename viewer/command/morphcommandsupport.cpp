/*
 * Pushes changed vertex records to the GPU, preferring the mesh renderer over the stream hub, and
 * clears the clip highlight.
 */
#include "command/morphcommandsupport.h"

#include <easylogging++.h>

#include "command/measurecommandbase.h"
#include "render/cliprender.h"
#include "render/meshrender.h"
#include "render/renderlayer.h"
#include "render/streamhubs.h"

namespace morphcommand {

bool uploadModel(MeshOperationCls& model) {
    if (meshRender* mesh = getMeshRender()) {
        mesh->updateModelBuffers(&model);
        return true;
    }
    // Reached only without a mesh renderer; the hub's own failure is what gets logged.
    if (getStreamHubs()->writeVertices(model)) return true;
    LOG(ERROR) << "morph: the vertex records could not be uploaded";
    return false;
}

void clearHighlight() {
    if (clipRender* clip = measurecommand::clip()) clip->clipPass(nullptr, 0);
}

}  // namespace morphcommand
