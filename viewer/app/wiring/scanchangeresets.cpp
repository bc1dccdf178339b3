#include "scanchangeresets.h"

#include <easylogging++.h>

#include <QString>

#include "app/commands/undobackends.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/scan/commonbackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/morphbackends.h"
#include "core/deformation/arapcls.h"
#include "core/mesh/mirrorops.h"
#include "core/records/jsonhubs.h"
#include "core/records/scanchangehooks.h"
#include "facadeservices.h"
#include "paneljobs.h"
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
const char* const kJobPanels[] = {"comparison", "autoVolume", "organExport", "skull", "softTissue"};
}  // namespace

void resetPerScanState(const ScanChange& change) {
    LOG(INFO) << "scan changed (opening " << change.generation << "): the previous scan's working state is dropped";
    getFaceKeyPointsDisplay()->dropScanState();
    if (const auto& dropSkin = facadeServices().dropSkinScanState) dropSkin();
    getBackends()->dropScanState();
    getAnaloguePlastic()->dropScanState();
    dropArapState();
    MirrorOps::instance().forget(change.previous);
    undoBackends* undo = getUndoBackends();
    undo->clear(undo->undoStack.undoLimit());
}

void endPanelWorkBeforeOpening(const char* why) {
    getToolPanelFrame()->endOpenPanel(QString::fromUtf8(why));
    PanelJobs* jobs = getPanelJobs();
    for (const char* panel : kJobPanels)
        if (jobs->busy(QString::fromLatin1(panel)) && !jobs->cancelAndWait(QString::fromLatin1(panel), why))
            LOG(ERROR) << "the jobs of " << panel << " did not end before another scan opens";
}

void installScanChangeResets() {
    HubHooks& hub = jsonHubs::hooks();
    if (!hub.scanChanged) hub.scanChanged = &resetPerScanState;
    addScanOpeningStep("open tool panel", &endPanelWorkBeforeOpening);
}
