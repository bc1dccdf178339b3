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
//  - the undo stack: its commands name the replaced model;
//  - the length panel's measurement points, lines, arcs and screen labels, its point-to-line
//    measure and a measuring gesture in progress (dropMeasurementsOfScan);
//  - the free text labels and their overlay (dropLabelsOfScan);
//  - the description-tag flags read for the previous record; a plan text read from the
//    previous scan is not saved into the new one (dropPlanOfScan);
//  - the comparison: its second model (the other scan, or the scan read again), manual
//    volume records, cross-section lines, texture-track match and arrows, and the skull and
//    jaws registered onto the previous scan (dropComparisonOfScan);
//  - outside the panels: the several-models views, the name captions and an open doctor's
//    note editor (MoreOpenBackends::dropScanState, once more after the opening step below).
// The skin masks live with each model (MeshOperationCls::skinData) and go with it.
//
// Before the change, every opening route first ends the open tool panel's work
// (endPanelWorkBeforeOpening, a step of core/records/scanchangehooks.h): the panel closes as
// its close button closes it (the view's own end, then its tear-down, which cancels its jobs
// through their owners), and the jobs still running of the panels' owners are cancelled.
// Every panel closes; none stays open for the new scan. Then the several-models views end and
// the window drops what it shows of the last scan outside the panels
// (MoreOpenBackends::endForAnotherScan, app/scan/moreopenbackends.h).
struct ScanChange;

void resetPerScanState(const ScanChange& change);

// The opening step above (GUI thread); `why` names the route in the log.
void endPanelWorkBeforeOpening(const char* why);

// The parts of resetPerScanState, each of one panel's state (GUI thread, no waits on the
// render thread: the hub may call them with the drawing held).
void dropMeasurementsOfScan();
void dropLabelsOfScan();
void dropPlanOfScan();
void dropComparisonOfScan();

// Installs resetPerScanState as the hub's scanChanged hook (kept when set before) and
// endPanelWorkBeforeOpening as the opening step "open tool panel". Part of
// installViewServices.
void installScanChangeResets();
