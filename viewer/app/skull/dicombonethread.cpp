#include "dicombonethread.h"

#include <QMetaObject>
#include <QPointer>

#include <easylogging++.h>

#include <memory>
#include <new>

#include "skullbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "core/skull/dicomzip.h"
#include "core/io/skullmeshfile.h"
#include "core/jobs/jobowner.h"

void dicomBoneThread::run() {
    ContrastAnalysis* busy = getContrastAnalysis();
    emit busy->multiModelOneScreenViewThreadFinishedStatus(false);
    auto bone = std::make_shared<SkullMeshLists>();
    bool ok = false;
    const char* refusalKey = dicomZipRefusalKey(DicomZipRefusal::Unreadable);
    // Whatever the zip holds, the job ends with an answer: the reader keeps within its
    // budgets, and memory that still runs out (the surface of a large series) is a refusal.
    try {
        DicomVolume volume;
        DicomZipReport report;
        DicomZipParams params;
        params.cancelled = [] { return jobCancelled(); };
        if (!readDicomZip(path_, volume, report, params)) {
            LOG(ERROR) << "loadDicomForZip: " << path_.toStdString() << " is refused: " << report.problem.toStdString();
            refusalKey = dicomZipRefusalKey(report.refusal);
        } else if (jobCancelled()) {
            LOG(INFO) << "loadDicomForZip: cancelled; nothing loaded";
        } else if (!boneSurface(volume, *bone)) {
            LOG(ERROR) << "loadDicomForZip: no sample of the series reaches the bone level; nothing loaded";
        } else {
            ok = true;
            LOG(INFO) << "loadDicomForZip: bone surface of " << bone->vertices.size() << " vertices, "
                      << bone->faces.size() << " triangles";
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        *bone = SkullMeshLists();
        refusalKey = dicomZipRefusalKey(DicomZipRefusal::OverBudget);
        LOG(ERROR) << "loadDicomForZip: not enough memory for the series; nothing loaded";
    } catch (const std::exception& e) {
        ok = false;
        *bone = SkullMeshLists();
        LOG(ERROR) << "loadDicomForZip: the series could not be read (" << e.what() << "); nothing loaded";
    }
    if (!jobCancelled()) {
        // The slot changes on the GUI thread; a cancel that comes before that (the panel
        // closing) still keeps the bone out.
        std::shared_ptr<JobTicket> ticket = currentJobTicket() ? currentJobTicket()->shared_from_this() : nullptr;
        QPointer<SkullBackends> skull = skull_;
        const QString path = path_;
        auto finish = [skull, ticket, ok, path, bone, refusalKey] {
            if (!skull || (ticket && ticket->cancelled())) {
                LOG(INFO) << "loadDicomForZip: cancelled; nothing loaded";
                return;
            }
            skull->finishDicomLoad(ok, path, std::move(*bone), QString::fromUtf8(refusalKey));
        };
        if (skull) QMetaObject::invokeMethod(skull.data(), finish, Qt::QueuedConnection);
    }
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
