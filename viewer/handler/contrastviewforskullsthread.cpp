/*
 * Enters or leaves the skull view off the GUI thread; set isLoad before start().
 */
#include "handler/contrastviewforskullsthread.h"

#include "backends/skullbackends.h"

void contrastViewForSkullsThread::run() {
    if (isLoad)
        getSkullBackends()->enterSkullContrast();
    else
        getSkullBackends()->leaveSkullContrast();
}
