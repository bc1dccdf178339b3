// The member lists of the render layer's hook tables (common/hooktable.h): the renderer
// makers, the mark renderer's screen labels and the render scene's model source.
#pragma once

#include "gl_hubs/jsonhubs.h"
#include "image_process/imagemarkhooks.h"
#include "meshes/meshoperationcls.h"
#include "render/markrender.h"
#include "render/renderlayer.h"
#include "render/renderscenehooks.h"

HOOK_TABLE(RenderLayerHooks,
    HOOK_PROVIDED(makeMarkRenderer), HOOK_DEFAULT(makeMorphRenderer), HOOK_PROVIDED(updateMarkBuffers));

HOOK_TABLE(MarkLabelSignals,
    HOOK_PROVIDED(labelConstruction), HOOK_PROVIDED(labelLSTXTConstruction), HOOK_PROVIDED(labelMovement),
    HOOK_PROVIDED(multiLableConstruction), HOOK_PROVIDED(multiLableMove));

HOOK_TABLE(SceneModelSource,
    HOOK_PROVIDED(current), HOOK_PROVIDED(second), HOOK_DEFAULT(animating));
