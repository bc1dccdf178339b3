// The skull view's facade: the non-rigid template's handle deformation and rigid
// pre-alignment, and the worker jobs that run them.
#include "backends/skullbackends.h"

#include <easylogging++.h>

#include "deformation/skulltemplatemorph.h"
#include "handler/morphtestthread.h"
#include "handler/nicpicpthread.h"
#include "object/skullmesh.h"
#include "render/renderhubs.h"

namespace {
template <class Job>
void startJob() {
    // No caller keeps the pointer: the job deletes itself through deleteLater once its finished
    // signal has been handled.
    auto* job = new Job;
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
}
}  // namespace

void SkullBackends::morphTest() { startJob<morphTestThread>(); }

void SkullBackends::registerSkull_NICP() { startJob<nicpICPThread>(); }

bool SkullBackends::morphTemplate() {
    SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (!templ || !target) {
        LOG(ERROR) << "morphTest: the template and the target are both needed; nothing deformed";
        return false;
    }
    // The deformation is computed into `r` before any hold is taken, so drawing goes on during the
    // solve and a failed solve has touched nothing.
    const SkullMorphResult r =
        morphSkullTemplate(templ->verts, templ->faces, templ->matchPoints, target->matchPoints, templ->staticHandles);
    if (!r.ok) {
        LOG(INFO) << "morphTest: " << r.error << " The template is left as it was.";
        return false;
    }
    {
        // Only the swap of results needs the drawing stopped. If the hold times out the computed
        // shape is dropped and the template stays as it was.
        auto hold = holdMeshes("morphTest");
        if (!hold.owns_lock()) return false;
        templ->verts = r.vertices;
        templ->matchPoints = r.movingHandles;
        templ->updateNormals();
        templ->calBoundingBox();
    }
    // Filling GL buffers needs the render thread's context, so it is queued there after the hold
    // has been released.
    getRenderHubs()->addTask([templ] { templ->initBuffers(); });
    emit morphTest_NICPSuccess();
    return true;
}

bool SkullBackends::preAlignTemplate() {
    SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (!templ || !target) {
        LOG(ERROR) << "registerSkull_NICP: the template and the target are both needed; nothing aligned";
        return false;
    }
    // A failed registration returns before the matching points are cleared or the view changes, so
    // the user can correct the points and try again.
    if (!templ->registerToTarget(*target, true)) return false;
    clearMatchingPts();
    startSkullRender_NICP(true);
    rigidOneByOther_NICP();
    emit registerSkull_NICPSuccess();
    return true;
}
