#pragma once
// Worker jobs that belong to their panel (or scan).
//
// A job is started through the owner of its panel (JobOwner::start), which knows the jobs
// that run. Every job carries a ticket (JobTicket) with a cancel request; the job asks
// jobCancelled() between its steps and before every write into a model or a shared list, and
// a cancelled job writes nothing more and posts nothing more. A tear-down asks its owner to
// cancel and wait (cancelAndWait, with a time limit) before it removes views, unloads models
// or frees meshes; when the limit runs out it keeps what the jobs use alive
// (releaseWhenIdle) instead of freeing it under them.
//
// A ticket also names the model slots its job reads or writes (JobUses). Loading another
// model into a slot, or opening another scan, cancels the jobs that use the old one first
// (cancelJobsUsing; the scan change goes through core/records/scanchangehooks.h).
//
// A job's completion is its own: a starter that must wait for a job waits on its ticket
// (JobTicket::waitEnded), not on a flag that other jobs also set.
//
// Threads: any thread may cancel, ask and wait; a job's ticket is ended exactly once, on the
// job's thread when its run returns. Waits have time limits.
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Model slots a job reads or writes (bits).
enum JobUses : unsigned {
    kJobUsesNothing = 0u,
    kJobUsesCurrentScan = 1u << 0,  // the model hub's current model (and what belongs to the open scan)
    kJobUsesSecondModel = 1u << 1,  // the model hub's second model of a comparison
    kJobUsesSkullMeshes = 1u << 2,  // the skull view's mesh slots (template, target)
    kJobUsesEverything = ~0u,
};

// How long a slot change waits for the jobs it cancelled.
inline constexpr int kSlotChangeJobWaitMs = 5000;

class JobTicket : public std::enable_shared_from_this<JobTicket> {
public:
    JobTicket(std::string owner, std::string job, unsigned uses);

    // The cancel request; any thread.
    bool cancelled() const { return cancelled_.load(); }
    void cancel();
    // True once the job's run has returned.
    bool ended() const { return ended_.load(); }
    // The job's own result: it marks the ticket when what it was started for stands (a
    // waiter reads it after the end; false for a job that failed or was cancelled).
    void succeed() { succeeded_.store(true); }
    bool succeeded() const { return succeeded_.load(); }
    // Waits up to limitMs for the end of the job; true when it has ended.
    bool waitEnded(int limitMs) const;
    // Ends the ticket (once; later calls do nothing). The owner's start does it when the
    // job's run returns; a job run without a thread of its own calls it itself.
    void end();

    const std::string& owner() const { return owner_; }
    const std::string& job() const { return job_; }
    unsigned uses() const { return uses_; }

private:
    friend class JobOwner;
    std::string owner_, job_;
    unsigned uses_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> succeeded_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable endedCv_;
    std::function<void()> onEnd_;  // set by the owner before the job starts
};

// The ticket of the job that runs on the calling thread (null off an owned job).
JobTicket* currentJobTicket();
// Makes `ticket` the calling thread's ticket until the scope ends (for a job that runs on a
// thread it did not get from JobOwner::start, e.g. a test or a pool task).
class JobTicketScope {
public:
    explicit JobTicketScope(JobTicket* ticket);
    ~JobTicketScope();
    JobTicketScope(const JobTicketScope&) = delete;
    JobTicketScope& operator=(const JobTicketScope&) = delete;

private:
    JobTicket* previous_;
};
// True when the calling thread runs a job whose cancel was requested: the job then writes
// nothing more and posts nothing more. False off a job.
bool jobCancelled();

class JobOwner {
public:
    // `name` names the panel or scan in log lines.
    explicit JobOwner(std::string name);
    ~JobOwner();
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;

    const std::string& name() const { return name_; }

    // A ticket for a job of this owner, counted as running until its end.
    std::shared_ptr<JobTicket> admit(const std::string& job, unsigned uses);

    // Starts `job` (a QThread made without a parent): admits a ticket, makes it the job
    // thread's ticket while its run runs, ends it when the run returns, and deletes the
    // job on the GUI thread afterwards. `beforeRun`, when given, runs on the job's thread
    // with the ticket set, just before the run (e.g. to wait for the jobs it replaces).
    // Returns the ticket.
    std::shared_ptr<JobTicket> start(QThread* job, const std::string& jobName, unsigned uses,
                                     std::function<void()> beforeRun = {});

    // Starts `job` in place of the owner's running jobs: they are cancelled, and `job`'s run
    // begins once they have ended (on its own thread, so the caller does not wait). When one
    // does not end within waitMs, `job` is cancelled too (it then writes nothing). A second
    // press of a panel's control goes this way: the new press wins.
    std::shared_ptr<JobTicket> startReplacing(QThread* job, const std::string& jobName, unsigned uses, int waitMs);

    // Requests every running job of this owner to cancel.
    void cancelAll();
    // Cancels every running job and waits up to limitMs for all of them to end. True when
    // none runs any more; false (logged with `why`) when the limit ran out: the jobs still
    // run, and what they use must be kept (releaseWhenIdle).
    bool cancelAndWait(int limitMs, const char* why);
    // Cancels the jobs that use one of `uses` and waits for them (as cancelAndWait).
    bool cancelUsing(unsigned uses, int limitMs, const char* why);

    // True while one of the owner's jobs runs; any thread.
    bool busy() const;
    int runningCount() const;
    // The tickets of the running jobs (for a starter that must wait for one of them).
    std::vector<std::shared_ptr<JobTicket>> running() const { return runningTickets(kJobUsesEverything); }

    // Runs `release` now when no job of this owner runs, otherwise when the last running
    // one ends (on that job's thread). For what a tear-down had to keep after its wait ran
    // out.
    void releaseWhenIdle(std::function<void()> release);

    // Told (on the thread where it changed, one call per change, in order) when the owner
    // turns busy or idle; the program shows the busy cursor. It must not start a job of
    // this owner.
    std::function<void(bool busy)> onBusyChanged;

    // Cancels the jobs of every owner that use one of `uses` and waits (one limit for all).
    static bool cancelJobsUsing(unsigned uses, int limitMs, const char* why);

private:
    void ended(const std::shared_ptr<JobTicket>& ticket);
    void notifyBusy();
    std::vector<std::shared_ptr<JobTicket>> runningTickets(unsigned uses) const;

    std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<JobTicket>> running_;
    std::vector<std::function<void()>> whenIdle_;
    std::mutex notifyMutex_;
    bool notifiedBusy_ = false;  // the state onBusyChanged last told (under notifyMutex_)
};
