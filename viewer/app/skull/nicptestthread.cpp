/*
 * Brackets the handed-in step with busy signals; an empty step still gets the redraw and the
 * closing signal.
 */
#include "nicptestthread.h"

#include "app/comparison/contrastanalysis.h"
#include "render/scene/renderhubs.h"

void nicpTestThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    if (step) step(alpha, gamma);
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
