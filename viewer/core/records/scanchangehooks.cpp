/*
 * Keeps two process-wide lists of named steps, one run when the current scan is replaced and one
 * before another scan is opened. The run functions copy their list under the mutex and call the
 * steps after releasing it, so a step may add steps without a deadlock; one added in this way
 * first runs at the next change.
 */
#include "scanchangehooks.h"

#include <mutex>
#include <utility>

#include <easylogging++.h>

#include "core/jobs/jobowner.h"

namespace {
// Only listed by currentScanChangeHookNames(); the cancel itself is a direct call in
// runCurrentScanChangeHooks(), so no added step can replace it.
constexpr const char* kCancelJobs = "cancel the jobs of the scan";

struct ScanChangeHooks {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> steps;
    std::vector<std::pair<std::string, std::function<void(const char*)>>> openingSteps;
    bool openingRuns = false;  // GUI thread only
};
ScanChangeHooks& hooks() {
    static auto* h = new ScanChangeHooks;  // never freed: a scan may change while the process ends
    return *h;
}
}  // namespace

void addCurrentScanChangeHook(const std::string& name, std::function<void()> step) {
    ScanChangeHooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (auto& s : h.steps)
        if (s.first == name) {
            // The new function keeps the old one's place, so registering again does not change the
            // run order.
            s.second = std::move(step);
            return;
        }
    h.steps.emplace_back(name, std::move(step));
}

std::vector<std::string> currentScanChangeHookNames() {
    ScanChangeHooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    std::vector<std::string> names{kCancelJobs};
    for (const auto& s : h.steps) names.push_back(s.first);
    return names;
}

void runCurrentScanChangeHooks(const char* why) {
    LOG(INFO) << "the current scan changes (" << (why ? why : "") << ")";
    // Comes before the added steps, so that jobs get up to 5000 ms to stop before the state they
    // may read is dropped.
    JobOwner::cancelJobsUsing(kJobUsesCurrentScan | kJobUsesSecondModel, kScanChangeJobWaitMs, why);
    std::vector<std::pair<std::string, std::function<void()>>> steps;
    {
        ScanChangeHooks& h = hooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        steps = h.steps;
    }
    for (const auto& s : steps)
        if (s.second) s.second();
}

void addScanOpeningStep(const std::string& name, std::function<void(const char* why)> step) {
    ScanChangeHooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (auto& s : h.openingSteps)
        if (s.first == name) {
            s.second = std::move(step);
            return;
        }
    h.openingSteps.emplace_back(name, std::move(step));
}

std::vector<std::string> scanOpeningStepNames() {
    ScanChangeHooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    std::vector<std::string> names;
    for (const auto& s : h.openingSteps) names.push_back(s.first);
    return names;
}

void runScanOpeningSteps(const char* why) {
    ScanChangeHooks& h = hooks();
    std::vector<std::pair<std::string, std::function<void(const char*)>>> steps;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // A tear-down that itself opens or reloads a scan does not end itself again.
        if (h.openingRuns) return;
        // Set under the same lock as the test above, and cleared once the copied steps have run.
        h.openingRuns = true;
        steps = h.openingSteps;
    }
    for (const auto& s : steps)
        if (s.second) s.second(why ? why : "");
    std::lock_guard<std::mutex> lock(h.mutex);
    h.openingRuns = false;
}
