#include "freeinjectmorphcommand.h"

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "morphcommandsupport.h"
#include "core/deformation/arapcls.h"
#include "render/scene/renderhubs.h"

freeInjectMorphCommand::freeInjectMorphCommand(float amount, ArapCls* arap) : k(amount), arap_(arap) {
    measureKind = 1;
}

void freeInjectMorphCommand::execute() {
    const int s = state.load();
    if (s == CommandPreview) return;
    ArapCls* arap = arap_ ? arap_ : (arapSource ? arapSource() : nullptr);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!arap || !model || arap->model != model) {
        LOG(ERROR) << "freeInjectMorphCommand: no deformation state for the current model; nothing done";
        return;
    }
    if (s == CommandApply) {
        arap->workVertices = arap->restVertices;
        const ArapCls::InjectResult r = arap->inject(k);
        lastSolved = r.solved;
        lastVolumeMl = r.solved ? r.volume / 1000.0 : 0.0;
        if (!r.solved || !arap->writeBack(arap->workVertices)) {
            lastSolved = false;
            return;
        }
        LOG(INFO) << "injection " << k << ": " << lastVolumeMl << " ml";
        if (onVolume) onVolume(float(lastVolumeMl));
    } else if (!arap->writeBack(arap->restVertices)) {
        LOG(ERROR) << "freeInjectMorphCommand: the region does not fit the model; not reverted";
        return;
    }
    model->updateVertNormals();
    morphcommand::uploadModel(*model);
}
