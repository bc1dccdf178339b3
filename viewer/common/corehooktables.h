// The member lists of the core layer's hook tables (common/hooktable.h): the mesh object's
// services, the model hub's hooks and the picture marks.
#pragma once

#include "viewer/common/hooktable.h"
#include "gl_hubs/jsonhubs.h"
#include "image_process/imagemarkhooks.h"
#include "meshes/meshoperationcls.h"

HOOK_TABLE(MeshHooks,
    HOOK_DEFAULT(bodyType), HOOK_PROVIDED(frontViewXAxis), HOOK_PROVIDED(modelId), HOOK_PROVIDED(kiqPath),
    HOOK_PROVIDED(currentModel), HOOK_PROVIDED(secondModel), HOOK_PROVIDED(resetCamera),
    HOOK_PROVIDED(cameraEye), HOOK_PROVIDED(cameraShownEye), HOOK_PROVIDED(requestRedraw),
    HOOK_PROVIDED(createGlTexture), HOOK_PROVIDED(mirrorPlane), HOOK_DEFAULT(desktopFolder));

HOOK_TABLE(HubHooks,
    HOOK_PROVIDED(setQRCodeImage), HOOK_PROVIDED(setKeyPoints), HOOK_PROVIDED(previewSlotCount),
    HOOK_PROVIDED(scanChanged));

HOOK_TABLE(ImageMarkHooks,
    HOOK_PROVIDED(setMosaicOnEyes), HOOK_PROVIDED(preapareWaterMark), HOOK_PROVIDED(setWaterMarkWeighted),
    HOOK_PROVIDED(paintClientInfo), HOOK_PROVIDED(paintTwoClientsInfo));
