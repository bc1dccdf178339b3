#include "scanchangeresets.h"

#include <easylogging++.h>

#include <QString>

#include <algorithm>
#include <mutex>

#include "app/analysis/beautyprescriptionbackens.h"
#include "app/chest/chestcommonbackends.h"
#include "app/commands/undobackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/scan/commonbackends.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/morphbackends.h"
#include "app/skin/skinanalysisbackendscls.h"
#include "app/skull/skullbackends.h"
#include "core/deformation/arapcls.h"
#include "core/mesh/mirrorops.h"
#include "core/records/jsonhubs.h"
#include "core/records/scanchangehooks.h"
#include "facadeservices.h"
#include "paneljobs.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "toolpanelframe.h"

namespace {
// The injection morph state of the previous scan. A posted injection may still read it on the
// render thread: the render thread frees it between two command steps (no wait here: the
// opening route may hold the drawing).
void dropArapState() {
    morphBackends* morph = getMorphBackends();
    if (!morph->arapCls) return;
    ArapCls* old = morph->arapCls;
    morph->arapCls = nullptr;
    getRenderHubs()->addTask([old] {
        old->clear();
        delete old;
    });
    LOG(INFO) << "injection morph state of the previous scan dropped";
}

// The panels whose jobs an opening cancels through their owners (app/wiring/paneljobs.h).
const char* const kJobPanels[] = {"comparison", "autoVolume", "organExport", "skull", "softTissue", "sectionPrint"};
}  // namespace


// ---------------------------------------------------------------- what each panel built for the scan

void dropMeasurementsOfScan() {
    // The points, lines, arcs and value labels of the length panel, as its close empties them,
    // and a measuring gesture begun on the previous scan.
    getBackends()->resetLabels();
    getMorphBackends()->clearPickxy();
    // The point-to-line measure lives on the render thread, which deletes it (when there is one).
    getRenderHubs()->addTask([] { getSkinAnalysis()->deleteVerticalMeasureTool(); });
}

void dropLabelsOfScan() { getSkinAnalysis()->dropTxtLabelsOfScan(); }

void dropPlanOfScan() { getBeautyPrescription()->dropScanState(); }

void dropComparisonOfScan() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    if (contrast->getManualVolume()) {
        contrast->setManualVolume(nullptr);
        LOG(INFO) << "scan changed: the manual volume records of the previous comparison dropped";
    }
    contrast->clearClipLineforCrossMesh();
    AnaloguePlastic* plastic = getAnaloguePlastic();
    bool matched = false;
    {
        std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
        matched = plastic->featureMatch != nullptr;
    }
    if (matched) plastic->deleteTextureFeatureMatch();
    // The second model was chosen for (or read again from) the previous scan: no view colours,
    // measures or names the new scan by it.
    jsonHubs* hub = jsonHubs::getInstance();
    if (hub->diffMesh.load()) {
        hub->loadDiffMeshByPath(QString());  // unloads it; the render thread frees it after its frames
        LOG(INFO) << "scan changed: the second model of the previous comparison dropped";
    }
    // The second model's analysis (the comparison report's later or earlier half).
    if (markRender* marks = getMarkRender())
        marks->withMarks([](markRender& m) {
            m.clearSlotData(1);
            m.analysisLabels[1].clear();
            m.analysisMeasures[1].clear();
        });
    // The skull and jaws were loaded and registered onto the previous scan.
    SkullBackends* skull = getSkullBackends();
    if (std::any_of(skull->meshSlots.begin(), skull->meshSlots.end(), [](const auto* m) { return m != nullptr; })) {
        skull->deleteMeshes();
        LOG(INFO) << "scan changed: the skull meshes registered to the previous scan dropped";
    }
}

void resetPerScanState(const ScanChange& change) {
    LOG(INFO) << "scan changed (opening " << change.generation << "): the previous scan's working state is dropped";
    getFaceKeyPointsDisplay()->dropScanState();
    if (const auto& dropSkin = facadeServices().dropSkinScanState) dropSkin();
    getBackends()->dropScanState();
    getAnaloguePlastic()->dropScanState();
    dropArapState();
    MirrorOps::instance().forget(change.previous);
    dropMeasurementsOfScan();
    dropLabelsOfScan();
    dropPlanOfScan();
    dropComparisonOfScan();
    getMoreOpenBackends()->dropScanState();
    undoBackends* undo = getUndoBackends();
    undo->clear(undo->undoStack.undoLimit());
}

void endPanelWorkBeforeOpening(const char* why) {
    getToolPanelFrame()->endOpenPanel(QString::fromUtf8(why));
    getMoreOpenBackends()->endForAnotherScan(why);
    PanelJobs* jobs = getPanelJobs();
    for (const char* panel : kJobPanels)
        if (jobs->busy(QString::fromLatin1(panel)) && !jobs->cancelAndWait(QString::fromLatin1(panel), why))
            LOG(ERROR) << "the jobs of " << panel << " did not end before another scan opens";
}

void installScanChangeResets() {
    HubHooks& hub = jsonHubs::hooks();
    if (!hub.scanChanged) hub.scanChanged = &resetPerScanState;
    addScanOpeningStep("open tool panel", &endPanelWorkBeforeOpening);
    addScanOpeningStep("beauty score", [](const char* why) { getSkinAnalysis()->cancelScoreBeauty(why); });
    addScanOpeningStep("chest prosthesis", [](const char* why) { getChestCommon()->cancelProsthesisJobs(why); });
}
