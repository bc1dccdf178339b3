// The member lists of the render layer's hook tables (core/hooks/hooktable.h): the renderer
// makers, the mark renderer's screen labels and the render scene's model source.
#pragma once

#include "core/records/jsonhubs.h"
#include "core/image/imagemarkhooks.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "renderlayer.h"
#include "renderscenehooks.h"

HOOK_TABLE(RenderLayerHooks,
    HOOK_PROVIDED(makeMarkRenderer), HOOK_DEFAULT(makeMorphRenderer), HOOK_PROVIDED(updateMarkBuffers));

HOOK_TABLE(MarkLabelSignals,
    HOOK_PROVIDED(labelConstruction), HOOK_PROVIDED(labelLSTXTConstruction), HOOK_PROVIDED(labelMovement),
    HOOK_PROVIDED(multiLableConstruction), HOOK_PROVIDED(multiLableMove));

HOOK_TABLE(SceneModelSource,
    HOOK_PROVIDED(current), HOOK_PROVIDED(second), HOOK_DEFAULT(animating));
