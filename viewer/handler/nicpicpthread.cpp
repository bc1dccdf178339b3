#include "handler/nicpicpthread.h"

#include "backends/skullbackends.h"
#include "handler/contrastanalysis.h"
#include "render/renderhubs.h"

void nicpICPThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    getSkullBackends()->preAlignTemplate();
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
