/*
 * Ties the panels' job owners to their names and to one shared count of busy owners. The
 * constructor gives each owner a callback that moves the count, switches the cursor when it leaves
 * or reaches zero, and passes the change on as busyChanged. Calls by name go through owner(),
 * which makes an unknown name behave like a panel without jobs.
 */
#include "paneljobs.h"

#include <easylogging++.h>

#include "app/scan/commonbackends.h"

PanelJobs* getPanelJobs() {
    static PanelJobs* jobs = new PanelJobs();  // lives until the process ends
    return jobs;
}

PanelJobs::PanelJobs() {
    watch(comparison_, QStringLiteral("comparison"));
    watch(autoVolume_, QStringLiteral("autoVolume"));
    watch(organExport_, QStringLiteral("organExport"));
    watch(skull_, QStringLiteral("skull"));
    watch(softTissue_, QStringLiteral("softTissue"));
    watch(sectionPrint_, QStringLiteral("sectionPrint"));
}

void PanelJobs::watch(JobOwner& owner, const QString& panel) {
    owner.onBusyChanged = [this, panel](bool isBusy) {
        // The busy cursor shows while any panel's job runs.
        const int before = isBusy ? busyOwners_.fetch_add(1) : busyOwners_.fetch_sub(1);
        // The fetch calls return the count before the change. With two owners busy, the first to
        // finish sees 2 and leaves the wait cursor; the second sees 1 and restores the arrow.
        if (isBusy && before == 0) emit getBackends()->emitOverallCur(QStringLiteral("WaitCursor"), 0, 0);
        if (!isBusy && before == 1) emit getBackends()->emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0);
        emit busyChanged(panel, isBusy);
    };
}

JobOwner* PanelJobs::owner(const QString& panel) {
    if (panel == QLatin1String("comparison")) return &comparison_;
    if (panel == QLatin1String("autoVolume")) return &autoVolume_;
    if (panel == QLatin1String("organExport")) return &organExport_;
    if (panel == QLatin1String("skull")) return &skull_;
    if (panel == QLatin1String("softTissue")) return &softTissue_;
    if (panel == QLatin1String("sectionPrint")) return &sectionPrint_;
    return nullptr;
}

bool PanelJobs::busy(const QString& panel) {
    JobOwner* o = owner(panel);
    return o && o->busy();
}

bool PanelJobs::cancelAndWait(const QString& panel, const char* why) {
    JobOwner* o = owner(panel);
    return !o || o->cancelAndWait(kTearDownMs, why);
}
