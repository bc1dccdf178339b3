#pragma once
// What belongs to one scan and goes when another scan becomes the current one: the single
// place that drops or reloads it. The model hub calls it (HubHooks::scanChanged) on the GUI
// thread right after it exchanged the current model, before the previous model is handed
// to the render thread for deletion.
//
// Dropped here:
//  - the soft-tissue set, its reset backup and the soft-tissue key points shown;
//  - the skin analysis's kept original texture and pending restore, the eye crops, a
//    beauty-score picture not yet sent (the agreements stay: they are kept per scan),
//    through FacadeServices::dropSkinScanState;
//  - the teaching lines, eyelid borders and signature strokes (panels read the new scan's
//    from its side file);
//  - the retouch state of the view facade (whitening base, last retouched texture);
//  - the simulation tools, their moves and faces, the smoothing region and painted
//    selection, the drag in progress, the injection texture record, the make-up points
//    (AnaloguePlastic::dropScanState) and the injection morph state (arapCls);
//  - the mirror backup taken from the previous scan (core/mesh/mirrorops.h);
//  - the undo stack: its commands name the replaced model.
// The skin masks live with each model (MeshOperationCls::skinData) and go with it.
//
// Before the change, every opening route first ends the open tool panel's work
// (endPanelWorkBeforeOpening, a step of core/records/scanchangehooks.h): the panel closes as
// its close button closes it (the view's own end, then its tear-down, which cancels its jobs
// through their owners), and the jobs still running of the panels' owners are cancelled.
// Every panel closes; none stays open for the new scan.
struct ScanChange;

void resetPerScanState(const ScanChange& change);

// The opening step above (GUI thread); `why` names the route in the log.
void endPanelWorkBeforeOpening(const char* why);

// Installs resetPerScanState as the hub's scanChanged hook (kept when set before) and
// endPanelWorkBeforeOpening as the opening step "open tool panel". Part of
// installViewServices.
void installScanChangeResets();
