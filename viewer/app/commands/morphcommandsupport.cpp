/*
 * Render-thread helpers that send a model's changed vertex records to the GPU, move the nose tip
 * on the CPU and reset the clip highlight; noseTipBump changes records only, so uploadModel has to
 * follow it.
 */
#include "morphcommandsupport.h"

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "core/deformation/regionmorphs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"

namespace morphcommand {

namespace {
constexpr int kNoseTip = 30;  // landmark index (68-point scheme)
}  // namespace

bool uploadModel(MeshOperationCls& model) {
    if (meshRender* mesh = getMeshRender()) {
        mesh->updateModelBuffers(&model);
        return true;
    }
    // Reached only without a mesh renderer; the stream hub then takes the records.
    if (getStreamHubs()->writeVertices(model)) return true;
    LOG(ERROR) << "morph: the vertex records could not be uploaded";
    return false;
}

bool noseTipBump(MeshOperationCls& model, int amount) {
    // The size is tested before the entry is read, and an entry of 0 or less counts as no
    // landmark.
    if (model.fmi.size() <= size_t(kNoseTip) || model.fmi[kNoseTip] <= 0) {
        LOG(ERROR) << "noseTipBump: no model with a nose-tip landmark; nothing moved";
        return false;
    }
    regionmorphs::noseBump(model, model.fmi[kNoseTip], float(amount));
    return true;
}

void clearHighlight() {
    if (clipRender* clip = measurecommand::clip()) clip->clipPass(nullptr, 0);
}

}  // namespace morphcommand
