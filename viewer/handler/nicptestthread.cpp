/*
 * Runs the supplied step with alpha and gamma on a worker thread; set all three before start(),
 * since run() reads them unlocked.
 */
#include "handler/nicptestthread.h"

#include "handler/contrastanalysis.h"
#include "render/renderhubs.h"

void nicpTestThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    if (step) step(alpha, gamma);
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
