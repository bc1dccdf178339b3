/*
 * Runs one soft-tissue landmark job on its own thread and reports its end to the display. The mode
 * picks the path: the two reading modes share readStored, which takes the display's set or creates
 * one, and differ in whether the result is shown. The set is shared by pointer with the display.
 */
#include "handler/autofacemarkptsadjusttool.h"

#include "gl_hubs/softtissuekptset.h"
#include "handler/commonbackends.h"
#include "image_process/facekeypointsdisplay.h"
#include "render/renderhubs.h"

#include <QElapsedTimer>

#include <easylogging++.h>

#include <memory>

AutoFaceMarkPtsAdjustTool::AutoFaceMarkPtsAdjustTool(int mode, CFaceKeyPointsDisplay* display)
    : QThread(nullptr), mode_(mode), display_(display ? display : getFaceKeyPointsDisplay()) {}

void AutoFaceMarkPtsAdjustTool::run() {
    work();
    // Reached for each mode, including those that only log an error.
    display_->endSoftTissueJob();
}

void AutoFaceMarkPtsAdjustTool::work() {
    switch (mode_) {
    case ReadAndShow: readStored(true); break;
    case ReadOnly: readStored(false); break;
    default:
        LOG(ERROR) << "soft-tissue job mode " << mode_ << ": automatic placement is not available (no face detection)";
        break;
    }
}

void AutoFaceMarkPtsAdjustTool::readStored(bool show) {
    std::shared_ptr<SoftTissueKptSet> set = display_->softTissueSet();
    bool readHere = false;
    if (!set) {
        // The set is handed over before its content is looked at, so ReadOnly leaves one behind
        // even when nothing was stored; readHere remembers that this call created it.
        set = std::make_shared<SoftTissueKptSet>(true);
        display_->setSoftTissueSet(set);
        readHere = true;
    }
    if (!show) return;
    if (!set->loaded()) {
        if (readHere) {
            display_->setSoftTissueSet(nullptr);
            LOG(INFO) << "soft-tissue landmarks: the scan has none stored";
        } else {
            LOG(INFO) << "soft-tissue landmarks: none stored; the set being edited is kept";
        }
        return;
    }
    backends* b = getBackends();
    emit b->enableToolPanelInMainQML(false);
    display_->showSoftTissueSet();
    display_->activateSoftTissuePoints();
    LOG(INFO) << "soft-tissue landmarks read: " << set->size() << " points";
    emit display_->stKptsReadDone();
    emit b->enableToolPanelInMainQML(true);
}

bool AutoFaceMarkPtsAdjustTool::waitForRenderTask(std::function<void()> task, int limitMs) {
    // The flag outlives a job that gave up waiting: the task holds its own copy.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    getRenderHubs()->addTask([task = std::move(task), flag] {
        // Calling an empty std::function would throw, so it is skipped; the flag is cleared either
        // way.
        if (task) task();
        flag->store(false);
    });
    QElapsedTimer waited;
    waited.start();
    while (flag->load()) {
        // Checked once per poll, so with 30000 ms and steps of 60 ms the wait ends slightly after
        // the limit.
        if (waited.elapsed() > limitMs) {
            LOG(ERROR) << "soft-tissue job: a render task did not run within " << limitMs << " ms";
            return false;
        }
        QThread::msleep(kPollMs);
    }
    return true;
}
