#include <easylogging++.h>

#include "deformation/regionmorphs.h"
#include "handler/analogueplastic.h"
#include "meshes/meshoperationcls.h"
#include "render/renderhubs.h"

namespace {
constexpr int kNoseTip = 30;
}

void AnaloguePlastic::testFunc(int amount) {
    LOG(INFO) << "testFunc..." << amount;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model || model->fmi.size() <= size_t(kNoseTip) || model->fmi[kNoseTip] <= 0) {
        LOG(ERROR) << "testFunc: no model with a nose-tip landmark; nothing moved";
        return;
    }
    regionmorphs::noseBump(*model, model->fmi[kNoseTip], float(amount));
}
