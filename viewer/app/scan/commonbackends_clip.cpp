// The view facade: the clip shape's reset, the nose-region selection display and the
// permanent removal of the faces the clip tools marked.
#include <easylogging++.h>

#include "core/geometry/geometryhelpers.h"
#include "core/system/usernotice.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/system/logpath.h"
#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/teardownservices.h"
#include "core/mesh/faceremoval.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/measure/planedrag.h"

namespace {
constexpr int kNoseTip = 30;
constexpr int kSelectionRings = 7;
const glm::vec4 kSelectionColour(0.1f, 0.01f, 0.1f, 0.1f);

// Faces using a vertex within `rings` vertex rings of the seed.
std::vector<int> facesAround(const MeshOperationCls& model, int seed, int rings) {
    std::vector<std::vector<int>> ringLists;
    std::vector<int> outside;
    model.getRingNeighbors(seed, rings, ringLists, outside);
    std::vector<int> vertices;
    for (const std::vector<int>& ring : ringLists) vertices.insert(vertices.end(), ring.begin(), ring.end());
    std::vector<int> faces;
    model.getRegionNeighbors(vertices, faces);
    return faces;
}
enum class DragKind { Move, Rotate };

// A drag of the plane or the ray line: the record changes while no frame draws (with the
// scene's time limit), in the current model's screen directions; then a redraw.
void dragRecord(const char* what, const std::function<FacadeServices::DragRecord()>& record, DragKind kind, int dx,
                int dy) {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    const FacadeServices::DragRecord r = record ? record() : FacadeServices::DragRecord{};
    if (!model || !r.point || !r.vector) {
        LOG(ERROR) << what << ": " << (model ? "the morph backend's record is not available" : "no current model");
        return;
    }
    // Unit screen directions, so that a pixel moves the same model distance on a scan of the
    // program's own (whose view directions leave its normalising scale out) and on an imported
    // mesh (whose model matrix carries that scale, about 1/220).
    const glm::vec3 right = unitOrZero(model->getViewXDir()), up = unitOrZero(model->getViewYDir());
    {
        auto hold = getRenderHubs()->holdDrawing();
        if (!hold.owns_lock()) {
            LOG(ERROR) << what << " (" << dx << ", " << dy << ") dropped: a frame did not end in time";
            return;
        }
        std::unique_lock<std::mutex> guard;
        if (r.guard) guard = std::unique_lock<std::mutex>(*r.guard);
        if (kind == DragKind::Move)
            PlaneDrag::move(*r.point, dx, dy, right, up);
        else
            PlaneDrag::rotate(*r.vector, dx, dy, right, up);
    }
    getRenderHubs()->redraw.store(true);
}
}  // namespace

void backends::movePlane(int dx, int dy) {
    dragRecord("movePlane", facadeServices().planeRecord, DragKind::Move, dx, dy);
}
void backends::rotatePlane(int dx, int dy) {
    dragRecord("rotatePlane", facadeServices().planeRecord, DragKind::Rotate, dx, dy);
}
void backends::moveRayLine(int dx, int dy) {
    dragRecord("moveRayLine", facadeServices().rayLineRecord, DragKind::Move, dx, dy);
}
void backends::rotateRayLine(int dx, int dy) {
    dragRecord("rotateRayLine", facadeServices().rayLineRecord, DragKind::Rotate, dx, dy);
}

void backends::cleanClip() {
    getRenderHubs()->addTask([] {
        if (clipRender* clip = getClipRender()) clip->clearClip();
        // A surface line picked after this starts anew.
        clipRender::resetSurfaceLine();
        if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps()) steps->clipPass(nullptr);
    });
}

void backends::renderSelection(bool showRenderSelection) {
    markRender* marks = getMarkRender();
    if (!showRenderSelection) {
        selectionShown_ = false;
        if (marks) marks->clearOverlay();
        requestRedraw();
        return;
    }
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model || model->fmi.size() <= static_cast<size_t>(kNoseTip) || !marks) {
        LOG(ERROR) << "renderSelection: " << (model ? (marks ? "no nose-tip landmark" : "no mark renderer")
                                                      : "no current model");
        return;
    }
    const std::vector<int> faces = facesAround(*model, model->fmi[kNoseTip], kSelectionRings);
    std::vector<uint32_t> ids(faces.begin(), faces.end());
    LOG(INFO) << "renderSelection: " << ids.size() << " faces around the nose tip";
    selectionShown_ = true;
    marks->setOverlay([ids] {
        // The current model: a scan opened meanwhile gets only ids that name its faces.
        if (markRender* m = getMarkRender())
            m->drawSelectionTriangles(new std::vector<uint32_t>(ids), nullptr, kSelectionColour);
    });
    requestRedraw();
}

bool backends::applyRemovement(bool haveSign) {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "applyRemovement: no current model";
        return false;
    }
    auto plan = std::make_shared<FaceRemovalPlan>(FaceRemoval::plan(*model));
    if (!plan->removed) {
        LOG(INFO) << "applyRemovement: no face is marked removed; nothing changed or saved";
        noticeUser("没有选中要删除的区域");
        return false;
    }
    const size_t oldFaces = model->faces.size(), oldVerts = model->verts.size();
    const size_t newFaces = plan->faces.size(), newVerts = plan->verts.size();

    // The lists are replaced on the render thread between frames, then the GPU buffers and
    // the clip streams are rebuilt at once, so that drawing and picking never mix the old
    // and the new numbering. The task claims the removal before it runs it; a wait that
    // gives up first withdraws it (the user is told nothing was removed, so nothing may be
    // removed later).
    enum : int { kQueued = 0, kClaimed = 1, kWithdrawn = 2 };
    auto claim = std::make_shared<std::atomic<int>>(kQueued);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto swapped = std::make_shared<std::atomic<bool>>(false);
    getRenderHubs()->addTask([model, plan, claim, done, swapped] {
        int expected = kQueued;
        if (!claim->compare_exchange_strong(expected, kClaimed)) {
            LOG(INFO) << "applyRemovement: the removal was given up before it ran; nothing removed";
        } else if (getRenderHubs()->currentModel() != model) {
            LOG(ERROR) << "applyRemovement: the current model changed before the removal ran; nothing removed";
        } else {
            FaceRemoval::apply(*model, *plan);
            if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps()) {
                steps->bindModel(model);
                steps->clipPass(model);
            } else {
                getRenderHubs()->bindModel(model);
            }
            swapped->store(true);
        }
        done->store(true);
    });
    if (!waitForRenderTask(done, limits_.saveMs, "applyRemovement")) {
        int expected = kQueued;
        // Not started yet: withdrawn. Started: it runs to its end within one task; wait for it.
        if (claim->compare_exchange_strong(expected, kWithdrawn)) {
            LOG(ERROR) << "applyRemovement: the faces were not removed; nothing saved";
            return false;
        }
        if (!waitForRenderTask(done, limits_.saveMs, "applyRemovement (running)")) {
            LOG(ERROR) << "applyRemovement: the removal still runs; nothing saved";
            return false;
        }
    }
    if (!swapped->load()) {
        LOG(ERROR) << "applyRemovement: the faces were not removed; nothing saved";
        return false;
    }
    LOG(INFO) << "applyRemovement: faces " << oldFaces << " -> " << newFaces << ", vertices " << oldVerts << " -> "
              << newVerts << ", " << plan->movedLandmarks.size() << " landmarks moved";

    const FacadeServices& services = facadeServices();
    const FacadeServices::FaceRemap remap = [plan](int f, const glm::vec3& p) { return plan->newFace(f, p); };
    if (services.remapTeachingLineFaces) services.remapTeachingLineFaces(remap);
    if (services.remapSoftTissueKptFaces) services.remapSoftTissueKptFaces(remap);
    if (selectionShown_) renderSelection(true);

    if (model->thirdParty) {
        LOG(INFO) << "applyRemovement: a model from another source is changed in memory only";
        return true;
    }
    // The installation's example is never saved: its side file keeps no lines or points of
    // the cut either.
    if (saveAsRefused()) {
        LOG(INFO) << "applyRemovement: the scan cannot be saved; it is changed in memory only";
        emit saveAsFinished(false, QString(), QString(), saveAsProblem_);
        return true;
    }
    // The lines and points of the cut belong to the new scan: they are written only once it
    // is saved (the hub then names its side file). A save that failed leaves every side file
    // as it was.
    if (!saveScanAsAndWait(haveSign, false)) {
        LOG(ERROR) << "applyRemovement: the scan was not saved; the side file "
                   << logPathStr(jsonHubs::getInstance()->getJsonPath()) << " is left as it was";
        return true;
    }
    // Lines held only in the side file were copied with it; an empty list never replaces them.
    const TearDownServices& saves = tearDownServices();
    const QString lines = QStringLiteral("lines");
    if (saves.saveTeachingLines && (!services.teachingLinesHeld || services.teachingLinesHeld(lines)))
        saves.saveTeachingLines(lines, true);
    else if (saves.saveTeachingLines)
        LOG(INFO) << "applyRemovement: no teaching lines are held; the new scan keeps those of its side file";
    if (saves.saveSoftTissueKpt) saves.saveSoftTissueKpt(true);
    return true;
}
