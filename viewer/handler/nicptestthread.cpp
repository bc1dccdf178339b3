#include "handler/nicptestthread.h"

#include "backends/skullbackends.h"
#include "handler/contrastanalysis.h"
#include "render/renderhubs.h"

void nicpTestThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    getSkullBackends()->nicpStep(alpha, gamma);
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
