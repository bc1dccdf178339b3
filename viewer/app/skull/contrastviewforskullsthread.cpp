/*
 * Runs the enter or leave step, skipping an empty one.
 */
#include "contrastviewforskullsthread.h"

void contrastViewForSkullsThread::run() {
    const std::function<void()>& step = isLoad ? enter : leave;
    if (step) step();
}
