/*
 * Logs the call and hands its amount to the nose-tip bump of the current model; without a model it
 * logs an error and moves nothing.
 */
#include <easylogging++.h>

#include "command/morphcommandsupport.h"
#include "handler/analogueplastic.h"
#include "meshes/meshoperationcls.h"
#include "render/renderhubs.h"

void AnaloguePlastic::testFunc(int amount) {
    LOG(INFO) << "testFunc..." << amount;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "testFunc: no model with a nose-tip landmark; nothing moved";
        return;
    }
    morphcommand::noseTipBump(*model, amount);
}
