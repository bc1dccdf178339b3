#pragma once
// The crash backup job: while the program runs it keeps, in the crash folder (data folder
// + "/crashedModel"), the last copy of the current model (".kiq"), its texture (".jpg"; none
// when the model has no image) and the crash record naming its scan (".dat",
// core/backup/crashrecord.h), refreshed once per cycle (5 s) when the model's `dirty` flag is set. Start-up with "Crash" reopens that copy.
//
// One cycle:
//   1. sleep one period (a stop request ends the sleep and the job);
//   2. on the GUI thread (a queued call, waited for with a time limit): when there is a
//      current model whose `dirty` flag is set, clear the flag and copy the model's records,
//      its texture image and the hub's model folder and id (no current model: skip);
//   3. write the copy to the working files ".kiqe", ".jpeg", ".date";
//   4. when a ".dat" is present that names another scan (or cannot be read), remove it;
//      then rename ".jpeg" -> ".jpg", ".kiqe" -> ".kiq", and ".date" -> ".dat" last.
// Each rename replaces its target atomically, so a crash at any moment leaves either no
// record or a record naming the scan whose copy ".kiq" is. A write that fails sets the
// model's `dirty` flag again (when it is still the current model): the next cycle retries.
// A scan whose folder or id is too long for the record (core/backup/crashrecord.h) gets no
// backup. Either problem is told to the user (a message in their language) once, and again
// only after a backup has been written since.
//
// Threads: the job reads no model on its own thread; the GUI thread copies it, so that an
// edit or deletion of the model cannot happen while the copy is made. One job at a time
// (start() of a second one does nothing while one runs, see autoSaveCurrentMeshThread::
// running()). requestStop() ends the job at its next check; the job never starts a rename
// after a stop request.
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

struct CrashBackupParams {
    QString folder;          // the crash folder (created when missing)
    int cycleMs = 5000;      // the period
    int copyLimitMs = 10000; // the GUI thread's copy must come within this (else the cycle is skipped)
};

class autoSaveCurrentMeshThread : public QThread {
    Q_OBJECT
public:
    explicit autoSaveCurrentMeshThread(CrashBackupParams params);
    ~autoSaveCurrentMeshThread() override;

    // Ends the sleep and the job (any thread); the job finishes its current write first.
    void requestStop();
    // True while a backup job runs in this process.
    static bool running();

    // Cycles ended so far / those that wrote a backup (tests wait for them).
    int cyclesDone() const { return cycles_.load(); }
    int backupsWritten() const { return backups_.load(); }
    // Messages the job has sent to the user so far.
    int userMessagesSent() const { return toldUser_.load(); }

protected:
    void run() override;

private:
    // One cycle after the sleep. True when a backup was written.
    bool cycle();
    bool stopRequested() const { return stop_.load(); }
    // Tells the user the message `key` (a "msg" language-table key) unless it was the last
    // one told since the last backup.
    void tellUserOnce(const char* key);

    CrashBackupParams params_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cycles_{0};
    std::atomic<int> backups_{0};
    std::atomic<int> toldUser_{0};
    std::string toldProblem_;  // job thread only
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
};
