// The member lists of the render layer's hook tables (common/hooktable.h): the renderer
// makers, the mark renderer's screen labels and the render scene's model source.
#pragma once

#include "common/corehooktables.h"
#include "render/markrender.h"
#include "render/renderlayer.h"
#include "render/renderscenehooks.h"

template <>
struct HookTable<RenderLayerHooks> {
    static constexpr const char* name = "RenderLayerHooks";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(RenderLayerHooks, makeMarkRenderer, kProvided),
        HOOK_MEMBER(RenderLayerHooks, makeMorphRenderer, kHasDefault),
        HOOK_MEMBER(RenderLayerHooks, updateMarkBuffers, kProvided));
};
static_assert(hookTableListsEveryMember<RenderLayerHooks>(), "RenderLayerHooks: a member missing from its list");

template <>
struct HookTable<MarkLabelSignals> {
    static constexpr const char* name = "MarkLabelSignals";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(MarkLabelSignals, labelConstruction, kProvided),
        HOOK_MEMBER(MarkLabelSignals, labelLSTXTConstruction, kProvided),
        HOOK_MEMBER(MarkLabelSignals, labelMovement, kProvided),
        HOOK_MEMBER(MarkLabelSignals, multiLableConstruction, kProvided),
        HOOK_MEMBER(MarkLabelSignals, multiLableMove, kProvided));
};
static_assert(hookTableListsEveryMember<MarkLabelSignals>(), "MarkLabelSignals: a member missing from its list");

template <>
struct HookTable<SceneModelSource> {
    static constexpr const char* name = "SceneModelSource";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(SceneModelSource, current, kProvided),
        HOOK_MEMBER(SceneModelSource, second, kProvided),
        HOOK_MEMBER(SceneModelSource, animating, kHasDefault));
};
static_assert(hookTableListsEveryMember<SceneModelSource>(), "SceneModelSource: a member missing from its list");
