/*
 * Drops the working state of the old scan in the display, skin, backend and undo parts when the
 * hub reports a change.
 */
#include "handler/scanchangeresets.h"

#include <easylogging++.h>

#include "command/undobackends.h"
#include "gl_hubs/jsonhubs.h"
#include "handler/commonbackends.h"
#include "handler/facadeservices.h"
#include "image_process/facekeypointsdisplay.h"

void resetPerScanState(const ScanChange& change) {
    LOG(INFO) << "scan changed (opening " << change.generation << "): the previous scan's working state is dropped";
    getFaceKeyPointsDisplay()->dropScanState();
    if (const auto& dropSkin = facadeServices().dropSkinScanState) dropSkin();
    getBackends()->dropScanState();
    undoBackends* undo = getUndoBackends();
    // Passing the current limit back in keeps it across the clear.
    undo->clear(undo->undoStack.undoLimit());
}

void installScanChangeResets() {
    HubHooks& hub = jsonHubs::hooks();
    // A handler that is already installed stays.
    if (!hub.scanChanged) hub.scanChanged = &resetPerScanState;
}
