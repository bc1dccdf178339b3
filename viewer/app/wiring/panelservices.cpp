/*
 * Fills the empty slots of the tear-down and facade hook tables with lambdas that forward to the
 * skin and skull facades. The lambdas capture nothing and call the getters only when a hook runs,
 * so installing touches neither facade. A slot that is already set keeps its function.
 */
#include "panelservices.h"

#include "app/skin/skinanalysisbackendscls.h"
#include "app/skull/skullbackends.h"
#include "facadeservices.h"
#include "teardownservices.h"

void installSkinAndSkullServices() {
    TearDownServices& t = tearDownServices();
    // The measure lives on the render thread and this lambda switches no thread itself, so the
    // hook has to be called there.
    if (!t.deleteDistanceTool) t.deleteDistanceTool = [] { getSkinAnalysis()->deleteVerticalMeasureTool(); };
    // Teaching lines and the free-hand mask of the skin tools.
    if (!t.saveTeachingLines)
        t.saveTeachingLines = [](const QString& name, bool isUVType) { getSkinAnalysis()->saveTeachingLines(name, isUVType); };
    if (!t.unShowTeachingLines)
        t.unShowTeachingLines = [](const QString& name) { getSkinAnalysis()->unShowTeachingLines(name); };
    if (!t.deleteTeachingLines)
        t.deleteTeachingLines = [](const QString& name) { getSkinAnalysis()->deleteTeachingLines(name); };
    if (!t.deleteFreemaskImg) t.deleteFreemaskImg = [] { getSkinAnalysis()->deleteFreemaskImg(); };
    if (!t.contrastViewForSkulls)
        t.contrastViewForSkulls = [](bool isLoad) { getSkullBackends()->contrastViewForSkulls(isLoad); };
    if (!t.leaveSkullSplitView) t.leaveSkullSplitView = [] { getSkullBackends()->leaveSplitView(); };
    if (!t.clearMatchingPts) t.clearMatchingPts = [] { getSkullBackends()->clearMatchingPts(); };
    // Forwards without a check, whereas dropComparisonOfScan() calls the same deleteMeshes() only
    // when a mesh slot is filled.
    if (!t.deleteSkullMeshes) t.deleteSkullMeshes = [] { getSkullBackends()->deleteMeshes(); };

    FacadeServices& services = facadeServices();
    if (!services.remapTeachingLineFaces)
        services.remapTeachingLineFaces = [](const FacadeServices::FaceRemap& newFace) {
            getSkinAnalysis()->remapTeachingLineFaces(newFace);
        };
    if (!services.teachingLinesHeld)
        services.teachingLinesHeld = [](const QString& type) { return getSkinAnalysis()->holdsTeachingLines(type); };
    // The skull meshes turn with the scan.
    if (!services.skullViewChange)
        services.skullViewChange = [](int viewId, bool animated, const MeshOperationCls& current,
                                      const glm::mat4& currentBefore) {
            // The model and the earlier matrix are passed on by reference, so the caller must keep
            // both alive during the call.
            getSkullBackends()->viewChange(viewId, animated, current, currentBefore);
        };
    if (!services.skullTurntable) services.skullTurntable = [](bool on) { getSkullBackends()->setTurntable(on); };
    if (!services.faceSkinMask) services.faceSkinMask = [](bool right) { return getSkinAnalysis()->faceSkinMask(right); };
    // resetPerScanState() calls this hook early in a scan change and skips it when empty; the
    // previous scan's skin state would then stay.
    if (!services.dropSkinScanState) services.dropSkinScanState = [] { getSkinAnalysis()->dropScanState(); };
}
