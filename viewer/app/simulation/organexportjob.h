#pragma once
// The organ export of the two-scan comparison (the panel's "获取假体"): the job that finds the
// nose region of the current scan, builds the automatic volume sets of the pair in it, and
// has the largest set measured by the free-area volume command, which writes the closed
// surface between the two scans as an OBJ file for 3D printing and marks the morph
// backend's organ mesh ready (app/simulation/morphbackends.h: organPanelView then shows it).
//
// Threads: the job is a worker (render/jobs/threadsforrendering.h); the nose region is found by
// one render task; the file is written on the render thread by the volume command. Every
// wait polls every AutoVolumeLimits::pollMs and has a limit (app/comparison/autovolumejobs.h):
// a comparison closed while the job waits ends it with nothing written.
//
// Messages to the user (labelDelegate::labelAlert, language table "msg") when no file comes
// of the job. The comparison backend's multiModelOneScreenViewThreadFinishedStatus is
// false while the job runs and true when it has ended.
#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// The file of one export, made empty in `folder` (created when missing) so that no other
// export takes its name: "<folder>/<stem>.obj" with stem the client's name and the time
// "yyyyMMddhhmmss" joined by "_" as one safe file-name component
// (ExportNames::safeFileComponent), followed by "_1", "_2", ... when such files exist
// already (ExportNames::nextExportBaseName; two exports in one second). An empty string
// (logged) when the folder or the file cannot be made.
QString reserveOrganExportFile(const QString& folder, const QString& clientName, const QDateTime& time);

class JobTicket;

// Started through the organ export's owner (app/wiring/paneljobs.h). `registration` is the
// ticket of the comparison job that registers the pair for it (the no-view difference job
// its button starts just before); the job waits for that job's own end and result, never
// for a flag that other jobs also set. Null: the pair must be registered already.
class getOrganObjThread : public QThread {
    Q_OBJECT
public:
    explicit getOrganObjThread(std::shared_ptr<JobTicket> registration = nullptr)
        : registration_(std::move(registration)) {
        ++running_;
    }
    ~getOrganObjThread() override { --running_; }
    // Jobs made and not yet deleted (any thread).
    static int running() { return running_.load(); }

protected:
    void run() override;

private:
    std::shared_ptr<JobTicket> registration_;
    static std::atomic<int> running_;
};
