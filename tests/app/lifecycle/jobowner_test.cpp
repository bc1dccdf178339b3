// The owner of a panel's jobs: a cancel request reaches the job between its steps, a
// tear-down waits (with its limit) and keeps what a job still uses, a slot change cancels only
// the jobs of that slot, and the scan change runs its steps in order.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/testsupport.h"
#include "core/jobs/jobowner.h"
#include "core/records/scanchangehooks.h"

namespace {

// A job of `steps` steps: before each it asks for a cancel; each step appends to `written`
// (the write a cancelled job must not make) and then waits until the test lets it go on.
class SteppedJob : public QThread {
public:
    SteppedJob(int steps, std::vector<int>* written, std::atomic<int>* gate) : steps_(steps), written_(written), gate_(gate) {}

protected:
    void run() override {
        for (int i = 0; i < steps_; ++i) {
            if (jobCancelled()) return;
            written_->push_back(i);
            reached.store(i + 1);
            while (gate_->load() <= i && !jobCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls the test's gate or its cancel
        }
    }

public:
    std::atomic<int> reached{0};

private:
    int steps_;
    std::vector<int>* written_;
    std::atomic<int>* gate_;
};

// A job that ignores its cancel until the test lets it end.
class DeafJob : public QThread {
public:
    explicit DeafJob(std::atomic<bool>* release) : release_(release) {}

protected:
    void run() override {
        while (!release_->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls the test's release: a condition, not a time
    }

private:
    std::atomic<bool>* release_;
};

TEST(JobOwner, ACancelledJobWritesNothingMoreAndTheOwnerTurnsIdle) {
    JobOwner owner("test panel");
    std::vector<bool> busyNotices;
    owner.onBusyChanged = [&](bool busy) { busyNotices.push_back(busy); };
    std::vector<int> written;
    std::atomic<int> gate{1};  // step 0 may pass
    auto* job = new SteppedJob(5, &written, &gate);
    std::shared_ptr<JobTicket> ticket = owner.start(job, "stepped", kJobUsesCurrentScan);
    EXPECT_TRUE(owner.busy());
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job->reached.load() >= 2; }, 10000));
    EXPECT_TRUE(owner.cancelAndWait(5000, "the panel closes"));
    EXPECT_TRUE(ticket->ended());
    EXPECT_TRUE(ticket->cancelled());
    EXPECT_EQ(written, (std::vector<int>{0, 1}));  // nothing after the cancel
    EXPECT_FALSE(owner.busy());
    EXPECT_EQ(busyNotices, (std::vector<bool>{true, false}));
}

TEST(JobOwner, ATearDownThatRunsOutOfTimeKeepsWhatTheJobUsesUntilItEnds) {
    JobOwner owner("test panel");
    std::atomic<bool> release{false};
    std::shared_ptr<JobTicket> ticket = owner.start(new DeafJob(&release), "deaf", kJobUsesSkullMeshes);
    EXPECT_FALSE(owner.cancelAndWait(50, "the panel closes"));
    std::atomic<bool> freed{false};
    owner.releaseWhenIdle([&] { freed.store(true); });
    EXPECT_FALSE(freed.load());  // not under the running job
    release.store(true);
    ASSERT_TRUE(ticket->waitEnded(10000));
    EXPECT_TRUE(freed.load());
    // Idle: a release runs at once.
    std::atomic<bool> now{false};
    owner.releaseWhenIdle([&] { now.store(true); });
    EXPECT_TRUE(now.load());
}

struct SlotCase {
    unsigned jobUses;
    unsigned changed;
    bool cancelled;
};
const SlotCase kSlotCases[] = {
    {kJobUsesSecondModel, kJobUsesSecondModel, true},
    {kJobUsesCurrentScan | kJobUsesSecondModel, kJobUsesSecondModel, true},
    {kJobUsesSkullMeshes, kJobUsesSecondModel, false},
    {kJobUsesCurrentScan, kJobUsesSkullMeshes, false},
    {kJobUsesSkullMeshes, kJobUsesSkullMeshes, true},
};

TEST(JobOwner, ASlotChangeCancelsOnlyTheJobsThatUseTheSlot) {
    for (const SlotCase& c : kSlotCases) {
        JobOwner owner("slot panel");
        std::vector<int> written;
        std::atomic<int> gate{0};  // held in step 0
        auto* job = new SteppedJob(3, &written, &gate);
        std::shared_ptr<JobTicket> ticket = owner.start(job, "stepped", c.jobUses);
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job->reached.load() >= 1; }, 10000));
        EXPECT_TRUE(JobOwner::cancelJobsUsing(c.changed, 5000, "a slot change"));
        EXPECT_EQ(ticket->cancelled(), c.cancelled) << "uses " << c.jobUses << ", changed " << c.changed;
        gate.store(10);
        ASSERT_TRUE(ticket->waitEnded(10000));
        EXPECT_EQ(written.size(), c.cancelled ? 1u : 3u);
    }
}

TEST(JobOwner, AJobLoadingItsOwnSlotIsNotCancelledByItsLoad) {
    JobOwner owner("own slot");
    JobTicket ticket("own slot", "loader", kJobUsesSecondModel);
    JobTicketScope scope(&ticket);
    EXPECT_TRUE(JobOwner::cancelJobsUsing(kJobUsesSecondModel, 100, "its own load"));
    EXPECT_FALSE(ticket.cancelled());
    EXPECT_FALSE(jobCancelled());
    ticket.cancel();
    EXPECT_TRUE(jobCancelled());
}

TEST(ScanChange, CancelsTheScanJobsFirstThenRunsTheAddedStepsInOrder) {
    JobOwner owner("scan panel");
    std::vector<int> written;
    std::atomic<int> gate{0};  // held in step 0
    auto* job = new SteppedJob(4, &written, &gate);
    std::shared_ptr<JobTicket> ticket = owner.start(job, "stepped", kJobUsesCurrentScan);
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job->reached.load() >= 1; }, 10000));
    std::vector<std::string> order;
    addCurrentScanChangeHook("test step a", [&] {
        order.push_back(ticket->ended() ? "a after the job" : "a while the job runs");
    });
    addCurrentScanChangeHook("test step b", [&] { order.push_back("b"); });
    runCurrentScanChangeHooks("a test opens another scan");
    EXPECT_EQ(order, (std::vector<std::string>{"a after the job", "b"}));
    EXPECT_EQ(written.size(), 1u);
    const std::vector<std::string> names = currentScanChangeHookNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "cancel the jobs of the scan");
    addCurrentScanChangeHook("test step a", {});  // replaced, not added twice
    addCurrentScanChangeHook("test step b", {});
    EXPECT_EQ(currentScanChangeHookNames().size(), names.size());
}

}  // namespace
