/*
 * Carries one prosthesis application from the footprint drawing to the pushed command, off the GUI
 * thread. The job posts the drawing task, polls the shared state until the task ends, the job is
 * cancelled or the limit passes, and then hands the file to the chest backend. Each way out stores
 * one outcome.
 */
#include "applychestprothsisthread.h"
#include "core/system/waituntil.h"

#include <easylogging++.h>

#include <thread>

#include "chestcommonbackends.h"
#include "core/jobs/jobowner.h"
#include "core/records/jsonhubs.h"

namespace {
constexpr std::chrono::milliseconds kPoll{50};
}  // namespace

// The scan number is read when the job is made, not when it runs, so a scan opened in between is
// noticed.
applyChestProthsisThread::applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit)
    : applyChestProthsisThread(std::move(footprintPath), limit, jsonHubs::getInstance()->scanGeneration()) {}

applyChestProthsisThread::applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit,
                                                   std::uint64_t scan)
    : path_(std::move(footprintPath)), limit_(limit), scan_(scan) {}

void applyChestProthsisThread::run() {
    ChestCommonBackends* chest = getChestCommon();
    emit chest->ischestProsImageDone(false);
    // Must be set before the task is posted; otherwise the wait could see an idle state and end
    // before anything was drawn.
    footprint->busy.store(true);
    footprint->written.store(false);
    chest->postProsthesisFootprint(footprint, path_);
    if (!waitUntil([this] { return !footprint->busy.load() || jobCancelled(); }, limit_, kPoll,
                   "applyChestProthsis: the footprint was not drawn", " (no frames?); nothing applied")) {
        outcome_.store(Outcome::TimedOut);
        emit chest->ischestProsImageDone(true);
        return;
    }
    // Cancelling also ends the wait, possibly with the task unfinished, so this is tested before
    // the written flag is trusted.
    if (jobCancelled()) {
        LOG(INFO) << "applyChestProthsis: cancelled (the view closed or another scan opens); nothing applied";
        outcome_.store(Outcome::Dropped);
        emit chest->ischestProsImageDone(true);
        return;
    }
    if (!footprint->written.load()) {
        LOG(ERROR) << "applyChestProthsis: no footprint was written to " << path_.toStdString() << "; nothing applied";
        outcome_.store(Outcome::NoFootprint);
        emit chest->ischestProsImageDone(true);
        return;
    }
    // No done signal is sent from here: for a refused or dropped application the backend has
    // already sent it.
    switch (chest->applyFootprintFor(path_, scan_)) {
    case ChestCommonBackends::FootprintApplied::Pushed: outcome_.store(Outcome::Pushed); break;
    case ChestCommonBackends::FootprintApplied::Refused: outcome_.store(Outcome::PushRefused); break;
    case ChestCommonBackends::FootprintApplied::Dropped: outcome_.store(Outcome::Dropped); break;
    }
}
