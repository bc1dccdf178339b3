/*
 * Runs the supplied step on a worker thread; an empty step is skipped, but both busy signals still
 * go out.
 */
#include "handler/nicpicpthread.h"

#include "handler/contrastanalysis.h"
#include "render/renderhubs.h"

void nicpICPThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    if (step) step();
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
