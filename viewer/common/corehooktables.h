// The member lists of the core layer's hook tables (common/hooktable.h): the mesh object's
// services, the model hub's hooks and the picture marks.
#pragma once

#include "common/hooktable.h"
#include "gl_hubs/jsonhubs.h"
#include "image_process/imagemarkhooks.h"
#include "meshes/meshoperationcls.h"

template <>
struct HookTable<MeshHooks> {
    static constexpr const char* name = "MeshHooks";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(MeshHooks, bodyType, kHasDefault),
        HOOK_MEMBER(MeshHooks, frontViewXAxis, kProvided),
        HOOK_MEMBER(MeshHooks, modelId, kProvided),
        HOOK_MEMBER(MeshHooks, kiqPath, kProvided),
        HOOK_MEMBER(MeshHooks, currentModel, kProvided),
        HOOK_MEMBER(MeshHooks, secondModel, kProvided),
        HOOK_MEMBER(MeshHooks, resetCamera, kProvided),
        HOOK_MEMBER(MeshHooks, cameraEye, kProvided),
        HOOK_MEMBER(MeshHooks, cameraShownEye, kProvided),
        HOOK_MEMBER(MeshHooks, requestRedraw, kProvided),
        HOOK_MEMBER(MeshHooks, createGlTexture, kProvided),
        HOOK_MEMBER(MeshHooks, mirrorPlane, kProvided),
        HOOK_MEMBER(MeshHooks, desktopFolder, kHasDefault));
};
static_assert(hookTableListsEveryMember<MeshHooks>(), "MeshHooks: a member missing from its list");

template <>
struct HookTable<HubHooks> {
    static constexpr const char* name = "HubHooks";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(HubHooks, setQRCodeImage, kProvided),
        HOOK_MEMBER(HubHooks, setKeyPoints, kProvided),
        HOOK_MEMBER(HubHooks, previewSlotCount, kProvided));
};
static_assert(hookTableListsEveryMember<HubHooks>(), "HubHooks: a member missing from its list");

template <>
struct HookTable<ImageMarkHooks> {
    static constexpr const char* name = "ImageMarkHooks";
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(ImageMarkHooks, setMosaicOnEyes, kProvided),
        HOOK_MEMBER(ImageMarkHooks, preapareWaterMark, kProvided),
        HOOK_MEMBER(ImageMarkHooks, setWaterMarkWeighted, kProvided),
        HOOK_MEMBER(ImageMarkHooks, paintClientInfo, kProvided),
        HOOK_MEMBER(ImageMarkHooks, paintTwoClientsInfo, kProvided));
};
static_assert(hookTableListsEveryMember<ImageMarkHooks>(), "ImageMarkHooks: a member missing from its list");
