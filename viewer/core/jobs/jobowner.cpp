/*
 * Tracks worker jobs from admission to end and lets other threads cancel them and wait. A job is
 * entered in its owner's list before its thread starts; the thread-local ticket then lets code
 * deep inside the run ask for a cancel without being handed anything. When the run returns, the
 * ticket calls back into the owner, which drops the job, runs the releases that waited and reports
 * the idle state, and only then are waiters woken. Cancelling is a request: nothing here stops a
 * thread by force.
 */
#include "jobowner.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include <easylogging++.h>

namespace {

thread_local JobTicket* tCurrentTicket = nullptr;

// Every owner, for cancelJobsUsing (never freed: owners may end after static destruction began).
struct OwnerRegistry {
    std::mutex mutex;
    std::vector<JobOwner*> owners;
};
OwnerRegistry& registry() {
    static auto* r = new OwnerRegistry;
    return *r;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// ---------------------------------------------------------------- ticket

JobTicket::JobTicket(std::string owner, std::string job, unsigned uses)
    : owner_(std::move(owner)), job_(std::move(job)), uses_(uses) {}

// The exchange makes repeated cancels log once. A cancel after the end still sets the flag but
// logs nothing.
void JobTicket::cancel() {
    if (!cancelled_.exchange(true) && !ended_.load())
        LOG(INFO) << owner_ << ": cancel requested for the job " << job_;
}

bool JobTicket::waitEnded(int limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a job that has already ended returns true at
    // once, even with a limit of 0. It also covers spurious wake-ups.
    return endedCv_.wait_for(lock, std::chrono::milliseconds(std::max(0, limitMs)), [this] { return ended_.load(); });
}

void JobTicket::end() {
    std::function<void()> onEnd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_.load()) return;
        // Taking the callback out under the lock means it runs at most once, and running it after
        // unlocking leaves it free to take the owner's mutex.
        onEnd.swap(onEnd_);
    }
    // The owner forgets the job first, so that a waiter that sees the end finds it idle.
    if (onEnd) onEnd();
    {
        // The flag is atomic but still set under the mutex: otherwise a waiter could test it, miss
        // the notification and then sleep until its limit.
        std::lock_guard<std::mutex> lock(mutex_);
        ended_.store(true);
    }
    endedCv_.notify_all();
}

JobTicket* currentJobTicket() { return tCurrentTicket; }

// The earlier ticket is restored at the scope's end, so scopes can be nested on one thread.
JobTicketScope::JobTicketScope(JobTicket* ticket) : previous_(tCurrentTicket) { tCurrentTicket = ticket; }
JobTicketScope::~JobTicketScope() { tCurrentTicket = previous_; }

bool jobCancelled() {
    const JobTicket* ticket = tCurrentTicket;
    return ticket && ticket->cancelled();
}

// ---------------------------------------------------------------- owner

JobOwner::JobOwner(std::string name) : name_(std::move(name)) {
    OwnerRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.owners.push_back(this);
}

JobOwner::~JobOwner() {
    {
        // The owner leaves the registry first, in a scope of its own, so that cancelJobsUsing
        // cannot find it any more and the registry lock is not held while the tickets are handled.
        OwnerRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.owners.erase(std::remove(r.owners.begin(), r.owners.end(), this), r.owners.end());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& ticket : running_) {
        ticket->cancel();
        std::lock_guard<std::mutex> ticketLock(ticket->mutex_);
        // The callback captures this owner's address. With it cleared, a later end() only marks
        // the ticket and wakes its waiters.
        ticket->onEnd_ = nullptr;  // the owner is gone; the job ends on its own
    }
}

std::shared_ptr<JobTicket> JobOwner::admit(const std::string& job, unsigned uses) {
    auto ticket = std::make_shared<JobTicket>(name_, job, uses);
    // The callback is stored inside the ticket, so a shared pointer here would make the ticket
    // hold itself alive until its end.
    std::weak_ptr<JobTicket> weak = ticket;
    ticket->onEnd_ = [this, weak] {
        if (std::shared_ptr<JobTicket> t = weak.lock()) ended(t);
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.push_back(ticket);
    }
    // Called after mutex_ is released, because notifyBusy locks it again through busy().
    notifyBusy();
    return ticket;
}

std::shared_ptr<JobTicket> JobOwner::start(QThread* job, const std::string& jobName, unsigned uses,
                                           std::function<void()> beforeRun) {
    std::shared_ptr<JobTicket> ticket = admit(jobName, uses);
    // The raw pointer stays valid during the run because the finished connection below holds a
    // shared pointer to the same ticket.
    JobTicket* raw = ticket.get();
    // started and finished are emitted on the job's own thread, around its run.
    QObject::connect(
        job, &QThread::started, job,
        [raw, beforeRun = std::move(beforeRun)] {
            // The ticket is set before beforeRun is called, so that beforeRun can cancel its own
            // job through it.
            tCurrentTicket = raw;
            if (beforeRun) beforeRun();
        },
        Qt::DirectConnection);
    QObject::connect(
        job, &QThread::finished, job,
        [ticket] {
            tCurrentTicket = nullptr;
            ticket->end();
        },
        Qt::DirectConnection);
    // Deleted by the GUI thread's event loop, also when a job starts another job.
    if (QCoreApplication* app = QCoreApplication::instance(); app && job->thread() != app->thread())
        job->moveToThread(app->thread());
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    // All connections must be in place before this call; a thread started earlier could run
    // without its ticket.
    job->start(QThread::InheritPriority);
    return ticket;
}

std::shared_ptr<JobTicket> JobOwner::startReplacing(QThread* job, const std::string& jobName, unsigned uses,
                                                    int waitMs) {
    // The snapshot is taken before start() admits the new job, which would otherwise cancel itself
    // and wait for its own end.
    std::vector<std::shared_ptr<JobTicket>> earlier = running();
    for (const auto& t : earlier) t->cancel();
    if (!earlier.empty())
        LOG(INFO) << name_ << ": " << earlier.size() << " running job(s) cancelled for " << jobName;
    auto waitForEarlier = [earlier, jobName, waitMs, owner = name_] {
        // One deadline serves all earlier jobs: with waitMs 3000, a first job that takes 2000 ms
        // leaves 1000 ms for the second.
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        for (const auto& t : earlier) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!t->waitEnded(int(std::max<long long>(0, left.count())))) {
                LOG(ERROR) << owner << ": the cancelled job " << t->job() << " still runs after " << waitMs << " ms; "
                           << jobName << " is cancelled too";
                // The run still begins after this return, but it finds jobCancelled() true from
                // its first check.
                if (JobTicket* own = tCurrentTicket) own->cancel();
                return;
            }
        }
    };
    return start(job, jobName, uses, earlier.empty() ? std::function<void()>() : std::function<void()>(waitForEarlier));
}

void JobOwner::ended(const std::shared_ptr<JobTicket>& ticket) {
    std::vector<std::function<void()>> releases;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find(running_.begin(), running_.end(), ticket);
        if (it == running_.end()) return;
        running_.erase(it);
        // The waiting releases are taken in the same locked step that empties the list, so each
        // runs once.
        if (running_.empty()) releases.swap(whenIdle_);
    }
    // They run without mutex_, so a release may query this owner. They also run before the ticket
    // counts as ended, so a waiter that sees the end finds them done.
    for (auto& release : releases) release();
    notifyBusy();
}

void JobOwner::notifyBusy() {
    // One notice per change, in the order of the changes: a start and an end on two threads
    // cannot leave the listener with the state before the last change.
    std::lock_guard<std::mutex> lock(notifyMutex_);
    // The state is read afresh rather than passed in. A second job starting beside a first leaves
    // it true, so the listener hears nothing.
    const bool now = busy();
    if (now == notifiedBusy_) return;
    notifiedBusy_ = now;
    // The listener is called with notifyMutex_ held; starting a job of this owner from it would
    // lock that mutex again and hang.
    if (onBusyChanged) onBusyChanged(now);
}

std::vector<std::shared_ptr<JobTicket>> JobOwner::runningTickets(unsigned uses) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<JobTicket>> out;
    // One shared bit is enough: a job with uses 3 matches a request for 2.
    for (const auto& t : running_)
        if (t->uses() & uses) out.push_back(t);
    return out;
}

void JobOwner::cancelAll() {
    for (const auto& t : runningTickets(kJobUsesEverything)) t->cancel();
}

namespace {
// Cancels `tickets` and waits for their ends until `deadline`; the calling job's own ticket
// is left alone (a job that loads a model into its own slot goes on). False (logged) when one still runs.
bool cancelAndWaitTickets(const std::vector<std::shared_ptr<JobTicket>>& tickets, Clock::time_point deadline,
                          int limitMs, const char* why) {
    // All requests go out before the first wait, so the jobs wind down side by side.
    for (const auto& t : tickets)
        if (t.get() != tCurrentTicket) t->cancel();
    bool allEnded = true;
    for (const auto& t : tickets) {
        // The calling job ends only after this function has returned, so waiting for it would just
        // use up the limit.
        if (t.get() == tCurrentTicket) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!t->waitEnded(int(std::max<long long>(0, left.count())))) {
            LOG(ERROR) << t->owner() << ": the job " << t->job() << " did not end within " << limitMs << " ms after "
                       << (why ? why : "a cancel") << "; what it uses is kept until it ends";
            allEnded = false;
        }
    }
    return allEnded;
}
}  // namespace

bool JobOwner::cancelAndWait(int limitMs, const char* why) { return cancelUsing(kJobUsesEverything, limitMs, why); }

bool JobOwner::cancelUsing(unsigned uses, int limitMs, const char* why) {
    return cancelAndWaitTickets(runningTickets(uses), Clock::now() + std::chrono::milliseconds(limitMs), limitMs, why);
}

bool JobOwner::busy() const { return runningCount() > 0; }

int JobOwner::runningCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(running_.size());
}

void JobOwner::releaseWhenIdle(std::function<void()> release) {
    if (!release) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The test and the push share one lock with the removal in ended(), so a release cannot be
        // queued after the last job has already collected the list.
        if (!running_.empty()) {
            LOG(INFO) << name_ << ": a release waits for the end of " << running_.size() << " running job(s)";
            whenIdle_.push_back(std::move(release));
            return;
        }
    }
    release();
}

bool JobOwner::cancelJobsUsing(unsigned uses, int limitMs, const char* why) {
    std::vector<std::shared_ptr<JobTicket>> tickets;
    {
        // The registry stays locked while tickets are collected, which keeps each owner in the
        // list from finishing its destructor. It is unlocked before the wait, so owners can come
        // and go meanwhile; the shared pointers keep the tickets alive.
        OwnerRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const JobOwner* owner : r.owners)
            for (auto& t : owner->runningTickets(uses)) tickets.push_back(std::move(t));
    }
    return cancelAndWaitTickets(tickets, Clock::now() + std::chrono::milliseconds(limitMs), limitMs, why);
}
