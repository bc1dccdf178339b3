// The skull view's facade: the non-rigid template's handle deformation and rigid
// pre-alignment, and the worker jobs that run them.
#include "skullbackends.h"

#include <easylogging++.h>

#include "core/deformation/optimalnonrigidicp.h"
#include "core/deformation/skulltemplatemorph.h"
#include "app/simulation/morphtestthread.h"
#include "nicpicpthread.h"
#include "nicptestthread.h"
#include "app/wiring/paneljobs.h"
#include "render/objects/skullmesh.h"
#include "render/scene/renderhubs.h"
#include "core/jobs/jobowner.h"
#include "core/system/typednumber.h"
#include "core/system/usernotice.h"

namespace {
// The skull panel's jobs run one at a time: a new press cancels the running one (which then
// writes nothing) and starts once it has ended.
template <class Job>
void startJob(const char* name, const std::function<void(Job&)>& setUp = {}) {
    // setUp fills the job's inputs before startReplacing gets it, because from then on the job may
    // be run on its own thread and must find its step and weights in place.
    auto* job = new Job;
    if (setUp) setUp(*job);
    getPanelJobs()->skull().startReplacing(job, name, kJobUsesSkullMeshes, kSlotChangeJobWaitMs);
}
}  // namespace

void SkullBackends::morphTest() {
    // The job gets the work as a closure, so the thread class needs no knowledge of the meshes;
    // morphTemplate does its own checks when the job runs, not when the button is pressed.
    startJob<morphTestThread>("morphTestThread", [this](morphTestThread& job) { job.step = [this] { morphTemplate(); }; });
}

void SkullBackends::registerSkull_NICP() {
    startJob<nicpICPThread>("nicpICPThread", [this](nicpICPThread& job) { job.step = [this] { preAlignTemplate(); }; });
}

// Both weights are checked before a job is made, so a bad number neither cancels the job that is
// running nor starts another. The first bad weight ends the check: with both bad, the user sees
// the notice for alpha.
void SkullBackends::nicpTest(float alpha, float gamma) {
    for (const float weight : {alpha, gamma}) {
        const TypedNumber checked = checkTypedNumber(weight, numberfields::kNicpWeight);
        if (checked.ok) continue;
        LOG(ERROR) << "nicpTest: the weight " << weight << " " << checked.logReason << "; nothing moved";
        noticeUserText(checked.reason);
        return;
    }
    LOG(INFO) << "nicpTest: alpha " << alpha << " and gamma " << gamma << " taken";
    // The weights are copied into the job and handed back to the step as arguments, so the step
    // works with the values of this press.
    startJob<nicpTestThread>("nicpTestThread", [this, alpha, gamma](nicpTestThread& job) {
        job.alpha = alpha;
        job.gamma = gamma;
        job.step = [this](float a, float g) { nicpStep(a, g); };
    });
}

// Says whether a job may still write to the mesh it started with. The steps below ask twice: at
// the start, and again under the mesh hold just before writing, since a cancel or a new template
// can arrive during the long computation. templ is compared as an address and not read, so the
// test also works once that mesh has left its slot.
bool SkullBackends::stillOwnsTemplate(const char* job, const SkullMesh* templ) const {
    if (jobCancelled()) {
        LOG(INFO) << job << ": cancelled; the template is left as it was";
        return false;
    }
    if (meshAt(1) != templ) {
        LOG(INFO) << job << ": another template was loaded meanwhile; it is left as it is";
        return false;
    }
    return true;
}

// Runs one deformation step on copies and writes the result back at the end. The solver works
// without the hold, so frames keep drawing the old template meanwhile, and a step that fails or is
// cancelled changes nothing.
bool SkullBackends::nicpStep(float alpha, float gamma, NicpStepResult* result) {
    SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (!templ || !target) {
        LOG(ERROR) << "nicpTest: the template and the target are both needed; nothing moved";
        return false;
    }
    // Checked again here, though nicpTest has done it, because the step can also be called
    // directly with its own weights.
    if (!checkTypedNumber(alpha, numberfields::kNicpWeight).ok || !checkTypedNumber(gamma, numberfields::kNicpWeight).ok) {
        LOG(ERROR) << "nicpTest: alpha " << alpha << " and gamma " << gamma
                   << " must be finite numbers above 0; nothing moved";
        return false;
    }
    if (!stillOwnsTemplate("nicpTest", templ)) return false;
    const std::vector<std::array<int, 3>> faces(templ->faces.begin(), templ->faces.end());
    const std::vector<glm::vec3> targetVerts = target->verts;
    // The solver gets its own faces, target vertices and, two lines on, template vertices. The
    // vertices must be in place before the correspondences are initialised and compute runs.
    OptimalNonrigidICP nicp(faces, targetVerts);
    nicp.edgesInit();
    nicp.vertices = templ->verts;
    nicp.correspondencesInit();
    nicp.weightsInit();
    const NicpStepResult r = nicp.compute(alpha, gamma);
    // The figures are handed out before the solved and ownership checks, so a caller can have
    // distances from a step that returned false and moved nothing.
    if (result) *result = r;
    if (!r.solved) return false;
    {
        auto hold = holdMeshes("nicpTest");
        // hold is tested first: without the lock neither the slot nor the mesh may be relied on
        // for writing.
        if (!hold.owns_lock() || !stillOwnsTemplate("nicpTest", templ)) return false;
        templ->verts = nicp.vertices;
        // Normals and bounding box follow from the vertices, so they are renewed under the same
        // hold and no frame sees them out of step.
        templ->updateNormals();
        templ->calBoundingBox();
        // Posted under the hold: the mesh is retired only after this task.
        getRenderHubs()->addTask([templ] { templ->initBuffers(); });
    }
    LOG(INFO) << "nicpTest: the template moved (alpha " << alpha << ", gamma " << gamma << "), mean distance "
              << r.meanDistanceBefore << " -> " << r.meanDistanceAfter;
    return true;
}

bool SkullBackends::morphTemplate() {
    SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (!templ || !target) {
        LOG(ERROR) << "morphTest: the template and the target are both needed; nothing deformed";
        return false;
    }
    if (!stillOwnsTemplate("morphTest", templ)) return false;
    // The template's match points are the handles that move, each paired with the target's match
    // point, while the static handles pin the rest. The result lands in r, so the template is
    // untouched until the hold below.
    const SkullMorphResult r =
        morphSkullTemplate(templ->verts, templ->faces, templ->matchPoints, target->matchPoints, templ->staticHandles);
    if (!r.ok) {
        LOG(INFO) << "morphTest: " << r.error << " The template is left as it was.";
        return false;
    }
    {
        auto hold = holdMeshes("morphTest");
        if (!hold.owns_lock() || !stillOwnsTemplate("morphTest", templ)) return false;
        templ->verts = r.vertices;
        // The handles take their moved positions together with the vertices; otherwise the points
        // drawn, and the next deformation, would start from the old shape.
        templ->matchPoints = r.movingHandles;
        templ->updateNormals();
        templ->calBoundingBox();
        // Posted under the hold: the mesh is retired only after this task.
        getRenderHubs()->addTask([templ] { templ->initBuffers(); });
    }
    // Sent after the block has released the hold, so a receiver that takes the hold itself is not
    // blocked by this one.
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
    if (jobCancelled()) return false;
    {
        // The template's pose is what frames draw: it changes under the hold, and not at all
        // once the job was cancelled.
        auto hold = holdMeshes("registerSkull_NICP");
        // The target is compared as well, because registerToTarget reads it right here under the
        // hold; the steps above read theirs before taking it.
        if (!hold.owns_lock() || !stillOwnsTemplate("registerSkull_NICP", templ) || meshAt(2) != target) return false;
        if (!templ->registerToTarget(*target, true)) return false;
    }
    // The order matters: the points belong to the old pose and go first, and rigidOneByOther_NICP
    // comes last to turn the new registration matrix into moved vertices. These calls take the
    // hold themselves, so they stand outside the block.
    clearMatchingPts();
    this->startSkullRender_NICP(true);
    this->rigidOneByOther_NICP();
    emit registerSkull_NICPSuccess();
    return true;
}
