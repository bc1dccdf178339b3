#include "applychestprothsisthread.h"
#include "core/system/waituntil.h"

#include <easylogging++.h>

#include <thread>

#include "chestcommonbackends.h"

namespace {
constexpr std::chrono::milliseconds kPoll{50};
}  // namespace

applyChestProthsisThread::applyChestProthsisThread(QString footprintPath, std::chrono::milliseconds limit)
    : path_(std::move(footprintPath)), limit_(limit) {}

void applyChestProthsisThread::run() {
    ChestCommonBackends* chest = getChestCommon();
    emit chest->ischestProsImageDone(false);
    footprint->busy.store(true);
    footprint->written.store(false);
    chest->postProsthesisFootprint(footprint, path_);
    if (!waitUntil([this] { return !footprint->busy.load(); }, limit_, kPoll,
                   "applyChestProthsis: the footprint was not drawn", " (no frames?); nothing applied")) {
        outcome_.store(Outcome::TimedOut);
        emit chest->ischestProsImageDone(true);
        return;
    }
    if (!footprint->written.load()) {
        LOG(ERROR) << "applyChestProthsis: no footprint was written to " << path_.toStdString() << "; nothing applied";
        outcome_.store(Outcome::NoFootprint);
        emit chest->ischestProsImageDone(true);
        return;
    }
    outcome_.store(chest->freeFaceClip(path_) ? Outcome::Pushed : Outcome::PushRefused);
}
