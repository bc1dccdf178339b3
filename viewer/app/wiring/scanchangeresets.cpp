#include "scanchangeresets.h"

#include <easylogging++.h>

#include "app/commands/undobackends.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "facadeservices.h"
#include "app/landmarks/facekeypointsdisplay.h"

void resetPerScanState(const ScanChange& change) {
    LOG(INFO) << "scan changed (opening " << change.generation << "): the previous scan's working state is dropped";
    getFaceKeyPointsDisplay()->dropScanState();
    if (const auto& dropSkin = facadeServices().dropSkinScanState) dropSkin();
    getBackends()->dropScanState();
    undoBackends* undo = getUndoBackends();
    undo->clear(undo->undoStack.undoLimit());
}

void installScanChangeResets() {
    HubHooks& hub = jsonHubs::hooks();
    if (!hub.scanChanged) hub.scanChanged = &resetPerScanState;
}
