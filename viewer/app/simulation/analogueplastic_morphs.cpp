/*
 * Moves the nose tip of the current model by a given amount through the morph command support, and
 * logs an error when no model is loaded.
 */
#include <easylogging++.h>

#include "app/commands/morphcommandsupport.h"
#include "analogueplastic.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"

void AnaloguePlastic::testFunc(int amount) {
    LOG(INFO) << "testFunc..." << amount;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "testFunc: no model with a nose-tip landmark; nothing moved";
        return;
    }
    morphcommand::noseTipBump(*model, amount);
}
