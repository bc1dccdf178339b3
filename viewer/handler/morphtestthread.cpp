/*
 * Runs the template deformation between two busy signals; the redraw is requested after
 * morphTemplate returns and before the busy state ends.
 */
#include "handler/morphtestthread.h"

#include "backends/skullbackends.h"
#include "handler/contrastanalysis.h"
#include "render/renderhubs.h"

void morphTestThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    getSkullBackends()->morphTemplate();
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
