#pragma once
// The job owners of the panels whose worker jobs write into models or shared lists.
//
// Each panel starts its jobs through its owner (core/jobs/jobowner.h) and its tear-down cancels
// and waits for them (kTearDownMs) before it removes views, unloads models or frees meshes.
// A second press of a control cancels the running job of its owner and starts again (the new
// press wins), so the controls stay usable. While an owner is busy the program shows the
// busy cursor; busyChanged(panel, busy) tells whoever listens.
//
// Panels (the names busy() and cancelAndWait() take):
//   "comparison"  split, one-screen and colour contrast, difference, cross and triple views
//   "autoVolume"  the automatic volume sets of the volume panel
//   "organExport" the organ export
//   "skull"       the skull view's Morph, NICP and ICP jobs and its contrast entry
//   "softTissue"  the automatic soft-tissue placement
//   "sectionPrint" the sagittal section print of the export panel (on the current scan:
//                 opening another scan cancels it)
#include <QObject>
#include <QString>

#include "core/jobs/jobowner.h"

class PanelJobs : public QObject {
    Q_OBJECT
public:
    static constexpr int kTearDownMs = 10000;  // how long a tear-down waits for its jobs

    JobOwner& comparison() { return comparison_; }
    JobOwner& autoVolume() { return autoVolume_; }
    JobOwner& organExport() { return organExport_; }
    JobOwner& skull() { return skull_; }
    JobOwner& softTissue() { return softTissue_; }
    JobOwner& sectionPrint() { return sectionPrint_; }

    // The owner of `panel` (a name above), null for another name.
    JobOwner* owner(const QString& panel);
    // True while a job of `panel` runs.
    bool busy(const QString& panel);
    // Cancels the jobs of `panel` and waits for them (kTearDownMs); false when the limit ran out.
    bool cancelAndWait(const QString& panel, const char* why);

signals:
    // A panel's owner turned busy or idle (emitted on the thread where it changed).
    void busyChanged(QString panel, bool busy);

private:
    friend PanelJobs* getPanelJobs();
    PanelJobs();
    void watch(JobOwner& owner, const QString& panel);

    JobOwner comparison_{"comparison"};
    JobOwner autoVolume_{"autoVolume"};
    JobOwner organExport_{"organExport"};
    JobOwner skull_{"skull"};
    JobOwner softTissue_{"softTissue"};
    JobOwner sectionPrint_{"sectionPrint"};
    std::atomic<int> busyOwners_{0};
};

// The program's instance (made on first use, never freed).
PanelJobs* getPanelJobs();
