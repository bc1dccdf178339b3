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
//  - the undo stack: its commands name the replaced model.
// The skin masks live with each model (MeshOperationCls::skinData) and go with it.
struct ScanChange;

void resetPerScanState(const ScanChange& change);

// Installs resetPerScanState as the hub's scanChanged hook (kept when set before). Part of
// installViewServices.
void installScanChangeResets();
