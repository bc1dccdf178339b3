// The member lists of the application layer's hook tables (common/hooktable.h): the
// tool-panel tear-downs, the view facade, the texture commands, the chest tools, capture and
// the difference view.
#pragma once

#include "handler/chestcommonbackends.h"
#include "handler/commonbackends.h"
#include "handler/diffviewjobs.h"
#include "handler/facadeservices.h"
#include "handler/teardownservices.h"
#include "handler/texturecommandmakers.h"
#include "render/renderhooktables.h"

// An explicit specialization has to be declared before the first use that would instantiate
// HookTable for the same struct, so code that looks up one of these tables must include this
// header first. The static_assert behind each table needs the finished specialization and
// therefore follows it.
template <>
struct HookTable<TearDownServices> {
    // Repeats the struct's name as text that is kept by hand: when the struct is renamed, the
    // compiler does not notice that this string still has the old name.
    static constexpr const char* name = "TearDownServices";
    // One row per member of the struct, each with its marker: trace is the one row here marked
    // kHasDefault, the others are kProvided. The spellings, such as restetCnt or
    // drawLinesAndLebels, are the struct's own identifiers, so a rename has to change both places.
    // As a static constexpr member the tuple is implicitly inline, so several source files can
    // include this header without duplicate definitions.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(TearDownServices, trace, kHasDefault),
        HOOK_MEMBER(TearDownServices, clearOverlay, kProvided),
        HOOK_MEMBER(TearDownServices, clearDrawLinesFreeData, kProvided),
        HOOK_MEMBER(TearDownServices, drawLinesAndLebels, kProvided),
        HOOK_MEMBER(TearDownServices, multiLableConstruction, kProvided),
        HOOK_MEMBER(TearDownServices, applyRemovement, kProvided),
        HOOK_MEMBER(TearDownServices, resetLabels, kProvided),
        HOOK_MEMBER(TearDownServices, setFontFamily, kProvided),
        HOOK_MEMBER(TearDownServices, setFontColor, kProvided),
        HOOK_MEMBER(TearDownServices, clearDrawLinesData, kProvided),
        HOOK_MEMBER(TearDownServices, isClearAnalysisData, kProvided),
        HOOK_MEMBER(TearDownServices, faceAnalysis, kProvided),
        HOOK_MEMBER(TearDownServices, setFaceAnalysisFlag, kProvided),
        HOOK_MEMBER(TearDownServices, clearPickxy, kProvided),
        HOOK_MEMBER(TearDownServices, undoClear, kProvided),
        HOOK_MEMBER(TearDownServices, deleteArapCls, kProvided),
        HOOK_MEMBER(TearDownServices, clearFreeAreaRecords, kProvided),
        HOOK_MEMBER(TearDownServices, clearNoseLineFlag, kProvided),
        HOOK_MEMBER(TearDownServices, setMultiViewSwitchStatus, kProvided),
        HOOK_MEMBER(TearDownServices, vertsSynchronization, kProvided),
        HOOK_MEMBER(TearDownServices, simulationClear, kProvided),
        HOOK_MEMBER(TearDownServices, clearEyelidOrEyebrowPoint, kProvided),
        HOOK_MEMBER(TearDownServices, clearEditPointFlag, kProvided),
        HOOK_MEMBER(TearDownServices, restetCnt, kProvided),
        HOOK_MEMBER(TearDownServices, deleteTextureImgOriInject, kProvided),
        HOOK_MEMBER(TearDownServices, setSelectedColor, kProvided),
        HOOK_MEMBER(TearDownServices, setImageFinish, kProvided),
        HOOK_MEMBER(TearDownServices, textureRestoreData, kProvided),
        HOOK_MEMBER(TearDownServices, setRestoreRegions, kProvided),
        HOOK_MEMBER(TearDownServices, autoVolumeStop, kProvided),
        HOOK_MEMBER(TearDownServices, autoVolumeRunning, kProvided),
        HOOK_MEMBER(TearDownServices, deleteAutoVolume, kProvided),
        HOOK_MEMBER(TearDownServices, deleteManualVolume, kProvided),
        HOOK_MEMBER(TearDownServices, clearCrossMeshClipLines, kProvided),
        HOOK_MEMBER(TearDownServices, startDeleteSplitViewThread, kProvided),
        HOOK_MEMBER(TearDownServices, startDeleteOneScreenViewThread, kProvided),
        HOOK_MEMBER(TearDownServices, deleteTextureFeatureMatch, kProvided),
        HOOK_MEMBER(TearDownServices, saveSoftTissueKpt, kProvided),
        HOOK_MEMBER(TearDownServices, saveTeachingLines, kProvided),
        HOOK_MEMBER(TearDownServices, unShowTeachingLines, kProvided),
        HOOK_MEMBER(TearDownServices, deleteTeachingLines, kProvided),
        HOOK_MEMBER(TearDownServices, deleteFreemaskImg, kProvided),
        HOOK_MEMBER(TearDownServices, deleteDistanceTool, kProvided),
        HOOK_MEMBER(TearDownServices, contrastViewForSkulls, kProvided),
        HOOK_MEMBER(TearDownServices, clearMatchingPts, kProvided),
        HOOK_MEMBER(TearDownServices, deleteSkullMeshes, kProvided));
};
// Evaluated at compile time: a hook added to TearDownServices without a row above stops the build
// instead of showing up at run time. Adding a hook thus takes two edits, the struct member and its
// row, with the marker chosen to fit.
static_assert(hookTableListsEveryMember<TearDownServices>(), "TearDownServices: a member missing from its list");

// The instance with these members is the one facadeServices() returns, a function-local static in
// commonbackends.cpp that its callers share.
template <>
struct HookTable<FacadeServices> {
    static constexpr const char* name = "FacadeServices";
    // Each row is kProvided, so no hook of this table is marked as having a default. Some hooks
    // come in pairs, such as activeMarkIndex with setActiveMarkIndex and profileAnalysisShown with
    // setProfileAnalysisShown; both halves need a row of their own.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(FacadeServices, pickPoints, kProvided),
        HOOK_MEMBER(FacadeServices, activeMarkIndex, kProvided),
        HOOK_MEMBER(FacadeServices, setActiveMarkIndex, kProvided),
        HOOK_MEMBER(FacadeServices, setMarkColor, kProvided),
        HOOK_MEMBER(FacadeServices, doActiveMark, kProvided),
        HOOK_MEMBER(FacadeServices, doFaceMarkSelect, kProvided),
        HOOK_MEMBER(FacadeServices, doFaceMarkSelect1, kProvided),
        HOOK_MEMBER(FacadeServices, doFaceMarkCoordSelect, kProvided),
        HOOK_MEMBER(FacadeServices, doFaceMarkCoordSetSelect, kProvided),
        HOOK_MEMBER(FacadeServices, kWDactiveMark, kProvided),
        HOOK_MEMBER(FacadeServices, showKWDMarkPlane, kProvided),
        HOOK_MEMBER(FacadeServices, clearOverlay, kProvided),
        HOOK_MEMBER(FacadeServices, profileAnalysisShown, kProvided),
        HOOK_MEMBER(FacadeServices, setProfileAnalysisShown, kProvided),
        HOOK_MEMBER(FacadeServices, setAngleLine, kProvided),
        HOOK_MEMBER(FacadeServices, setSurfaceLine, kProvided),
        HOOK_MEMBER(FacadeServices, planeRecord, kProvided),
        HOOK_MEMBER(FacadeServices, rayLineRecord, kProvided),
        HOOK_MEMBER(FacadeServices, remapTeachingLineFaces, kProvided),
        HOOK_MEMBER(FacadeServices, remapSoftTissueKptFaces, kProvided),
        HOOK_MEMBER(FacadeServices, skullViewChange, kProvided),
        HOOK_MEMBER(FacadeServices, skullTurntable, kProvided),
        HOOK_MEMBER(FacadeServices, prostheses, kProvided));
};
// Checks this struct alone: clearOverlay is also a row of the tear-down and chest tables, but
// those rows belong to other structs and do not count here.
static_assert(hookTableListsEveryMember<FacadeServices>(), "FacadeServices: a member missing from its list");

template <>
struct HookTable<TextureCommandMakers> {
    static constexpr const char* name = "TextureCommandMakers";
    // featureMatch, featureMatchFile and textureFeatureMatch are three separate members in spite
    // of their close names; a row for one of them does not stand for the others.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(TextureCommandMakers, skinFreckleRemove, kProvided),
        HOOK_MEMBER(TextureCommandMakers, textureMagicSticker, kProvided),
        HOOK_MEMBER(TextureCommandMakers, white, kProvided),
        HOOK_MEMBER(TextureCommandMakers, wrinklesRemove, kProvided),
        HOOK_MEMBER(TextureCommandMakers, wrinklesRemoveBorders, kProvided),
        HOOK_MEMBER(TextureCommandMakers, featureMatch, kProvided),
        HOOK_MEMBER(TextureCommandMakers, featureMatchFile, kProvided),
        HOOK_MEMBER(TextureCommandMakers, textureFeatureMatch, kProvided));
};
// A new maker needs its row in the same change, or the build stops here.
static_assert(hookTableListsEveryMember<TextureCommandMakers>(), "TextureCommandMakers: a member missing from its list");

template <>
struct HookTable<ChestServices> {
    static constexpr const char* name = "ChestServices";
    // HOOK_MEMBER takes the struct as its first argument, so a row copied from another table needs
    // that name changed as well. clearOverlay, for example, has a row in both tables above that
    // serve the tear-downs and the facade, each time with a different struct.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(ChestServices, currentModel, kProvided),
        HOOK_MEMBER(ChestServices, secondModel, kProvided),
        HOOK_MEMBER(ChestServices, pickFace, kProvided),
        HOOK_MEMBER(ChestServices, pushCommand, kProvided),
        HOOK_MEMBER(ChestServices, drawPoints, kProvided),
        HOOK_MEMBER(ChestServices, clearOverlay, kProvided),
        HOOK_MEMBER(ChestServices, showChestMarks, kProvided),
        HOOK_MEMBER(ChestServices, bindModel, kProvided),
        HOOK_MEMBER(ChestServices, addRenderTask, kProvided),
        HOOK_MEMBER(ChestServices, refreshClipPass, kProvided),
        HOOK_MEMBER(ChestServices, requestRedraw, kProvided),
        HOOK_MEMBER(ChestServices, enableToolPanel, kProvided),
        HOOK_MEMBER(ChestServices, labelConstruction, kProvided),
        HOOK_MEMBER(ChestServices, multiLabelConstruction, kProvided),
        HOOK_MEMBER(ChestServices, showAnalysis, kProvided));
};
// Standing at namespace scope, the check is made wherever the header is included, even if nothing
// there uses the table.
static_assert(hookTableListsEveryMember<ChestServices>(), "ChestServices: a member missing from its list");

template <>
struct HookTable<CaptureServices> {
    static constexpr const char* name = "CaptureServices";
    // The one table here whose rows are all marked kHasDefault. The marker is chosen per row and
    // not per table, as TearDownServices shows by mixing both, so a hook added here without a
    // default needs kProvided.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(CaptureServices, now, kHasDefault),
        HOOK_MEMBER(CaptureServices, installRecorder, kHasDefault),
        HOOK_MEMBER(CaptureServices, takeRecorder, kHasDefault),
        HOOK_MEMBER(CaptureServices, ffmpeg, kHasDefault),
        HOOK_MEMBER(CaptureServices, freeSpaceGB, kHasDefault),
        HOOK_MEMBER(CaptureServices, openUrl, kHasDefault));
};
static_assert(hookTableListsEveryMember<CaptureServices>(), "CaptureServices: a member missing from its list");

template <>
struct HookTable<DiffViewHooks> {
    static constexpr const char* name = "DiffViewHooks";
    // Both rows are kProvided; neither hook is marked as having a default.
    static constexpr auto members = std::make_tuple(
        HOOK_MEMBER(DiffViewHooks, limitToManualSelection, kProvided),
        HOOK_MEMBER(DiffViewHooks, resetManualVolume, kProvided));
};
static_assert(hookTableListsEveryMember<DiffViewHooks>(), "DiffViewHooks: a member missing from its list");
