// The member lists of the application layer's hook tables (core/hooks/hooktable.h): the
// tool-panel tear-downs, the view facade, the texture commands, the chest tools, capture,
// the difference view and the commands' reports.
#pragma once

#include "app/commands/commandreports.h"
#include "app/chest/chestcommonbackends.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/diffviewjobs.h"
#include "facadeservices.h"
#include "teardownservices.h"
#include "app/simulation/texturecommandmakers.h"
#include "render/scene/renderhooktables.h"

// Each entry names one member of the table's struct, so a new member has to be added here too for
// the start-up report to see it. HOOK_PROVIDED members are expected to be installed and are
// reported while empty. trace is the HOOK_DEFAULT entry because the tear-downs test it themselves
// and simply record nothing without it. An empty autoVolumeRunning shows up nowhere but in the
// report: the code that waits for the automatic volume returns silently when it is not set.
HOOK_TABLE(TearDownServices,
    HOOK_DEFAULT(trace), HOOK_PROVIDED(clearOverlay), HOOK_PROVIDED(clearDrawLinesFreeData),
    HOOK_PROVIDED(drawLinesAndLebels), HOOK_PROVIDED(multiLableConstruction), HOOK_PROVIDED(applyRemovement),
    HOOK_PROVIDED(resetLabels), HOOK_PROVIDED(setFontFamily), HOOK_PROVIDED(setFontColor),
    HOOK_PROVIDED(clearDrawLinesData), HOOK_PROVIDED(isClearAnalysisData), HOOK_PROVIDED(faceAnalysis),
    HOOK_PROVIDED(setFaceAnalysisFlag), HOOK_PROVIDED(clearPickxy), HOOK_PROVIDED(undoClear),
    HOOK_PROVIDED(deleteArapCls), HOOK_PROVIDED(clearInjectPoint), HOOK_PROVIDED(clearFreeAreaRecords),
    HOOK_PROVIDED(clearNoseLineFlag),
    HOOK_PROVIDED(setMultiViewSwitchStatus), HOOK_PROVIDED(vertsSynchronization),
    HOOK_PROVIDED(simulationClear), HOOK_PROVIDED(clearEyelidOrEyebrowPoint),
    HOOK_PROVIDED(clearEditPointFlag), HOOK_PROVIDED(restetCnt), HOOK_PROVIDED(deleteTextureImgOriInject),
    HOOK_PROVIDED(setSelectedColor), HOOK_PROVIDED(setImageFinish), HOOK_PROVIDED(textureRestoreData),
    HOOK_PROVIDED(setRestoreRegions), HOOK_PROVIDED(autoVolumeStop), HOOK_PROVIDED(autoVolumeRunning),
    HOOK_PROVIDED(deleteAutoVolume), HOOK_PROVIDED(deleteManualVolume),
    HOOK_PROVIDED(clearCrossMeshClipLines), HOOK_PROVIDED(startDeleteSplitViewThread),
    HOOK_PROVIDED(startDeleteOneScreenViewThread), HOOK_PROVIDED(deleteTextureFeatureMatch),
    HOOK_PROVIDED(saveSoftTissueKpt), HOOK_PROVIDED(saveTeachingLines), HOOK_PROVIDED(unShowTeachingLines),
    HOOK_PROVIDED(deleteTeachingLines), HOOK_PROVIDED(deleteFreemaskImg), HOOK_PROVIDED(deleteDistanceTool),
    HOOK_PROVIDED(contrastViewForSkulls), HOOK_PROVIDED(leaveSkullSplitView), HOOK_PROVIDED(clearMatchingPts),
    HOOK_PROVIDED(deleteSkullMeshes));

// Lists the std::function members of FacadeServices; the nested DragRecord and FaceRemap are
// types, not hooks, and have no entry. clearOverlay also stands in the tear-down and chest tables,
// but these are separate objects: installing it in one leaves the others empty, and each table
// reports its own.
HOOK_TABLE(FacadeServices,
    HOOK_PROVIDED(pickPoints), HOOK_PROVIDED(activeMarkIndex), HOOK_PROVIDED(setActiveMarkIndex),
    HOOK_PROVIDED(setMarkColor), HOOK_PROVIDED(doActiveMark), HOOK_PROVIDED(doFaceMarkSelect),
    HOOK_PROVIDED(doFaceMarkSelect1), HOOK_PROVIDED(doFaceMarkCoordSelect),
    HOOK_PROVIDED(doFaceMarkCoordSetSelect), HOOK_PROVIDED(kWDactiveMark), HOOK_PROVIDED(showKWDMarkPlane),
    HOOK_PROVIDED(clearOverlay), HOOK_PROVIDED(profileAnalysisShown), HOOK_PROVIDED(setProfileAnalysisShown),
    HOOK_PROVIDED(setAngleLine), HOOK_PROVIDED(setSurfaceLine), HOOK_PROVIDED(planeRecord),
    HOOK_PROVIDED(rayLineRecord), HOOK_PROVIDED(remapTeachingLineFaces),
    HOOK_PROVIDED(remapSoftTissueKptFaces), HOOK_PROVIDED(softTissueFollowsSavedScan),
    HOOK_PROVIDED(teachingLinesHeld), HOOK_PROVIDED(skullViewChange), HOOK_PROVIDED(skullTurntable),
    HOOK_PROVIDED(faceSkinMask), HOOK_PROVIDED(dropSkinScanState), HOOK_PROVIDED(prostheses));

// No entry here has a default, so the report names each maker that is still empty when it runs.
HOOK_TABLE(TextureCommandMakers,
    HOOK_PROVIDED(skinFreckleRemove), HOOK_PROVIDED(textureMagicSticker), HOOK_PROVIDED(white),
    HOOK_PROVIDED(wrinklesRemove), HOOK_PROVIDED(wrinklesRemoveBorders), HOOK_PROVIDED(featureMatch),
    HOOK_PROVIDED(featureMatchFile), HOOK_PROVIDED(textureFeatureMatch));

// multiLabelConstruction is spelled differently from multiLableConstruction of the tear-down
// table. The spelling has to match the member of the table's own struct, so the two must not be
// unified in the lists alone.
HOOK_TABLE(ChestServices,
    HOOK_PROVIDED(currentModel), HOOK_PROVIDED(secondModel), HOOK_PROVIDED(pickFace),
    HOOK_PROVIDED(pushCommand), HOOK_PROVIDED(drawPoints), HOOK_PROVIDED(clearOverlay),
    HOOK_PROVIDED(showChestMarks), HOOK_PROVIDED(bindModel), HOOK_PROVIDED(addRenderTask),
    HOOK_PROVIDED(refreshClipPass), HOOK_PROVIDED(requestRedraw), HOOK_PROVIDED(enableToolPanel),
    HOOK_PROVIDED(labelConstruction), HOOK_PROVIDED(multiLabelConstruction), HOOK_PROVIDED(showAnalysis));

// All six entries are HOOK_DEFAULT, so the report line of this table reads "none" whether or not
// anything was installed. The table is reached through getBackends()->captureServices(), not
// through a free accessor function.
HOOK_TABLE(CaptureServices,
    HOOK_DEFAULT(now), HOOK_DEFAULT(installRecorder), HOOK_DEFAULT(takeRecorder), HOOK_DEFAULT(ffmpeg),
    HOOK_DEFAULT(freeSpaceGB), HOOK_DEFAULT(openUrl));

// Both entries count as missing until their owner installs them; the report reads them through
// diffViewHooks().
HOOK_TABLE(DiffViewHooks,
    HOOK_PROVIDED(limitToManualSelection), HOOK_PROVIDED(resetManualVolume));

// Read through commandReports(), the last line of the report.
HOOK_TABLE(CommandReports,
    HOOK_PROVIDED(measureValue), HOOK_PROVIDED(cursor), HOOK_PROVIDED(threadFinished));
