/*
 * Runs one preview, apply or revert step of a GPU morph for a command. Apply lets the clip pass
 * pick vertex and weight pairs, reads them back into the sync object and moves the vertices;
 * revert feeds the kept pairs in again with the sight negated. The caller owns appliedSight and
 * appliedPairs and must leave them unchanged between apply and revert.
 */
#include "morphgpustep.h"

#include <easylogging++.h>

#include "clipmorphcommand.h"
#include "measurecommandbase.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/scene/morphparamssync.h"
#include "render/scene/renderhubs.h"

namespace morphgpu {

void run(ClipMorphCommand& command, morphParamsSync& sync, float strength, glm::vec3& appliedSight,
         std::vector<MorphPair>& appliedPairs, const char* what) {
    clipRender* clip = measurecommand::clip();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!clip || !model) {
        LOG(ERROR) << what << ": no clip renderer or model; nothing moved";
        return;
    }
    const int state = command.state.load();
    if (state != CommandRevert) clip->clipPass(&command, command.mode);
    if (state == CommandPreview) return;
    if (state == CommandApply) {
        // With strength 0.5 the sight is 20 x 0.5 = 10 times the depth axis.
        appliedSight = kSightScale * strength * model->getCsysZ();
        sync.sightNorm = appliedSight;
        if (!clip->vertClipPass(&command, command.mode) || !sync.readbackParams()) {
            LOG(ERROR) << what << ": the vertex selection failed; nothing moved";
            // Emptied so that a later revert has no pairs to move back.
            appliedPairs.clear();
            return;
        }
        appliedPairs = sync.pairs;
        if (!sync.uploadParams() || !sync.applyMorph()) {
            LOG(ERROR) << what << ": the morph could not be applied";
            appliedPairs.clear();
            return;
        }
        LOG(INFO) << what << ": " << appliedPairs.size() << " vertices moved";
        return;
    }
    // Revert: the pairs of the apply, moved back; the highlight goes with the morph.
    sync.pairs = appliedPairs;
    sync.sightNorm = -appliedSight;
    if (!sync.uploadParams() || !sync.applyMorph()) LOG(ERROR) << what << ": the morph could not be reverted";
    clip->clipPass(nullptr, ClipNone);
}

}  // namespace morphgpu
