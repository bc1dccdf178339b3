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
    int refusalCount = 0;
    // Whatever the zip holds, the job ends with an answer: the reader keeps within its
    // budgets and the bone surface within its limits (counted before it is built, built
    // coarser or refused). Both ask for the panel's cancel between entries and layers, so a
    // close ends the job at once. The catches are a last guard, not the bound.
    try {
        DicomVolume volume;
        DicomZipReport report;
        DicomZipParams params;
        params.cancelled = [] { return jobCancelled(); };
        BoneSurfaceParams surfaceParams;
        surfaceParams.cancelled = [] { return jobCancelled(); };
        BoneSurfaceReport surface;
        if (!readDicomZip(path_, volume, report, params)) {
            LOG(ERROR) << "loadDicomForZip: " << path_.toStdString() << " is refused: " << report.problem.toStdString();
            refusalKey = dicomZipRefusalKey(report.refusal);
            refusalCount = report.refusalCount;
        } else if (jobCancelled()) {
            LOG(INFO) << "loadDicomForZip: cancelled; nothing loaded";
        } else if (!boneSurface(volume, *bone, surface, surfaceParams)) {
            if (surface.cancelled)
                LOG(INFO) << "loadDicomForZip: cancelled while the bone surface was built; nothing loaded";
            else
                LOG(ERROR) << "loadDicomForZip: " << path_.toStdString()
                           << " is refused: " << surface.problem.toStdString() << "; nothing loaded";
            refusalKey = dicomZipRefusalKey(surface.refusal);
        } else {
            ok = true;
            LOG(INFO) << "loadDicomForZip: bone surface of " << bone->vertices.size() << " vertices, "
                      << bone->faces.size() << " triangles (step " << surface.step << ")";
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
        auto finish = [skull, ticket, ok, path, bone, refusalKey, refusalCount] {
            if (!skull || (ticket && ticket->cancelled())) {
                LOG(INFO) << "loadDicomForZip: cancelled; nothing loaded";
                return;
            }
            skull->finishDicomLoad(ok, path, std::move(*bone), QString::fromUtf8(refusalKey), refusalCount);
        };
        if (skull) QMetaObject::invokeMethod(skull.data(), finish, Qt::QueuedConnection);
    }
    emit busy->multiModelOneScreenViewThreadFinishedStatus(true);
}
