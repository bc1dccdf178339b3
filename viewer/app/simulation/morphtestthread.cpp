/*
 * Runs the handed-in step on the worker thread between the busy and finished signals; without a
 * step it only redraws.
 */
#include "morphtestthread.h"

#include "app/comparison/contrastanalysis.h"
#include "render/scene/renderhubs.h"

void morphTestThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    if (step) step();
    getRenderHubs()->redraw.store(true);
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
