/*
 * Finds landmarks on a face model from a detection in the rendered view, or reads stored ones, on
 * a worker thread. Detected window points are snapped to the face mask, turned into faces and
 * positions by picking, and completed by plane sections cut in render tasks. work() chooses the
 * mode and turns the returned result into signals; run() then ends the display's job. The model
 * belongs to the scene that is being drawn, so its matrix and lists are changed under
 * holdDrawing(), and render tasks get copies or shared results because they may run after the job
 * stopped waiting.
 */
#include "autofacemarkptsadjusttool.h"

#include "core/system/waituntil.h"
#include "core/records/softtissuekptset.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "programfacedetection.h"
#include "facekeypointsdisplay.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/passes/gpusection.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/jobs/jobowner.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <glm/gtc/matrix_transform.hpp>

#include <easylogging++.h>

#include <atomic>
#include <memory>

namespace {

// The clip state the viewer draws with, after a cut left the clip renderer in its
// cross-section mode (render thread).
void restoreClip() {
    if (clipRender* clip = getClipRender()) {
        clip->clearClip();
        clip->clipPass(nullptr, 0);
    }
}

// Fills in the members the caller left empty, so one service can be replaced and the others kept.
// The lambdas ask for the scene's pick buffer or model at each call, not at construction, and so
// work on whatever is current when the job needs it.
AutoLandmarkServices withProgramDefaults(AutoLandmarkServices s) {
    if (!s.detection) s.detection = std::make_shared<ProgramFaceDetectionStep>();
    if (!s.pick)
        s.pick = [](const std::vector<PickPoint>& points) {
            if (auto* pick = dynamic_cast<pickFbo*>(getRenderHubs()->pickBuffer())) return pick->pickPoints(points);
            LOG(ERROR) << "automatic landmarks: the view has no pick buffer";
            return PickResult{};
        };
    if (!s.cut)
        s.cut = [](const glm::vec3& normal, const glm::vec3& point, PlaneSection& out) {
            // Emptied first, so a cut that fails leaves nothing of an earlier section in the
            // caller's object.
            out = {};
            MeshOperationCls* model = getRenderHubs()->currentModel();
            std::vector<glm::ivec4> triangles;
            const bool ok = model && sliceContourOnGpu2(model, normal, point, triangles, out.points);
            for (const glm::ivec4& t : triangles) out.faces.push_back(t.w);
            // Runs after a failed cut too, which is why the result is kept in ok instead of being
            // returned at once.
            restoreClip();
            return ok;
        };
    if (!s.model) s.model = [] { return getRenderHubs()->currentModel(); };
    return s;
}

// The landmark lists and pose of a model, to put back when an adjustment fails.
struct LandmarkState {
    glm::mat4 modelMatrix{1.0f};
    std::vector<int> fmi, fmiFace;
    std::vector<glm::vec2> fmiUV;
    std::vector<glm::vec3> fmiCoords;

    explicit LandmarkState(const MeshOperationCls& m)
        : modelMatrix(m.modelMatrix), fmi(m.fmi), fmiFace(m.fmiFace), fmiUV(m.fmiUV), fmiCoords(m.fmiCoords) {}
    void restore(MeshOperationCls& m) const {
        // Held until the end of the function, so that no frame is drawn with the old matrix and
        // the new landmarks or the other way round.
        auto hold = getRenderHubs()->holdDrawing();
        m.modelMatrix = modelMatrix;
        m.fmi = fmi;
        m.fmiFace = fmiFace;
        m.fmiUV = fmiUV;
        m.fmiCoords = fmiCoords;
    }
};

void setViewMode(MeshOperationCls& model, int code) {
    auto hold = getRenderHubs()->holdDrawing();
    model.setViewMode(code);
}

// Three random turns, about x, then y, then z, each applied before the current matrix.
void turnAtRandom(MeshOperationCls& model) {
    auto hold = getRenderHubs()->holdDrawing();
    for (const glm::vec3 axis : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}) {
        // bounded(180) gives whole degrees from 0 to 179, so a turn of 0 can leave an axis as it
        // was.
        const float degrees = float(QRandomGenerator::global()->bounded(180));
        model.modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) * model.modelMatrix;
    }
}

}  // namespace

AutoFaceMarkPtsAdjustTool::AutoFaceMarkPtsAdjustTool(int mode, CFaceKeyPointsDisplay* display,
                                                     AutoLandmarkServices services)
    : QThread(nullptr),
      mode_(mode),
      display_(display ? display : getFaceKeyPointsDisplay()),
      services_(withProgramDefaults(std::move(services))) {}

void AutoFaceMarkPtsAdjustTool::run() {
    // work() has many early returns below it; ending the job here covers them together. A direct
    // call of work() does not end the display's job.
    work();
    display_->endSoftTissueJob();
}

void AutoFaceMarkPtsAdjustTool::work() {
    backends* b = getBackends();
    switch (mode_) {
    case AdjustLandmarks: {
        ContrastAnalysis* contrast = getContrastAnalysis();
        // This signal and the panel signal go out again with true at the end of the case.
        // adjustLandmarks() reports failure by its return value, so both outcomes reach that end.
        emit contrast->multiModelOneScreenViewThreadFinishedStatus(false);
        emit b->enableToolPanelInMainQML(false);
        if (!adjustLandmarks()) {
            // A cancelled job (its panel closed, another scan opened) still frees the panel,
            // but the window shows no failure for it.
            display_->setFailureCancelled(jobCancelled());
            emit display_->doKeyPtsAdjustFailed(missingModel_);
        }
        // Needed after a failure as well: frames may have shown the poses tried, and the restored
        // matrix has to replace them on the screen.
        getRenderHubs()->redraw = true;
        emit b->enableToolPanelInMainQML(true);
        emit contrast->multiModelOneScreenViewThreadFinishedStatus(true);
        break;
    }
    case PlaceSoftTissue:
        emit b->enableToolPanelInMainQML(false);
        if (placeSoftTissue()) {
            emit display_->stKptsAutoInitDone();
        } else {
            // Set before the signal is emitted, so the mark is already in place when the failure
            // is handled.
            display_->setFailureCancelled(jobCancelled());
            emit display_->doKeyPtsAdjustFailed(missingModel_);
        }
        emit b->enableToolPanelInMainQML(true);
        break;
    // The two reading modes send no panel signals here; readStored() sends them itself, and just
    // when it has points to show.
    case ReadAndShow: readStored(true); break;
    case ReadOnly: readStored(false); break;
    default: LOG(ERROR) << "soft-tissue job: no mode " << mode_; break;
    }
}

FaceLandmarkDetection AutoFaceMarkPtsAdjustTool::detectAndSnap(bool otherFormat) {
    FaceLandmarkDetection d = services_.detection->detect(services_.waitLimitMs);
    // Overwritten by each detection, so it describes the last one. adjustLandmarks() ends its pose
    // loop on it and work() passes it on with the failure signal.
    missingModel_ = d.missingModel;
    // A refused set of points is turned into "not found", so callers test one flag and may then
    // index the points without checking their number.
    if (d.found && !snapDetectedPoints(d.points, d.mask, otherFormat)) {
        LOG(ERROR) << "automatic landmarks: the detection gave " << d.points.size() << " points, not 70";
        d.found = false;
    }
    return d;
}

// Works in two passes: the first checks the picks and can return, the second writes and cannot.
// That order is what keeps the model unchanged when a single landmark misses.
bool AutoFaceMarkPtsAdjustTool::assignLandmarks(MeshOperationCls& model, const std::vector<int>& indices,
                                                const std::vector<cv::Point2f>& points,
                                                const std::function<PickResult(const std::vector<PickPoint>&)>& pick) {
    std::vector<PickPoint> requests;
    for (int k : indices) {
        if (k < 0 || size_t(k) >= points.size()) return false;
        // The cast cuts off the fraction: a point at (412.7, 300.2) is picked at pixel (412, 300).
        requests.push_back({int(points[size_t(k)].x), int(points[size_t(k)].y), 1});
    }
    const PickResult r = pick(requests);
    if (!r.ok || r.ids.size() != requests.size() || r.points.size() != requests.size()) {
        LOG(ERROR) << "automatic landmarks: the picks were not answered";
        return false;
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        const float id = r.ids[i];
        // Face 0 counts as a miss, as it does in the other face tests here. The negated comparison
        // also refuses a NaN, which id <= 0 would let through.
        if (!(id > 0.0f) || size_t(id) >= model.faces.size()) {
            LOG(ERROR) << "automatic landmarks: landmark " << indices[i] << " at (" << requests[i].x << ", "
                       << requests[i].y << ") is not on the model; no landmark changed";
            return false;
        }
    }
    auto hold = getRenderHubs()->holdDrawing();
    // The lists only grow, so entries beyond the detected points survive. New faces start at 0,
    // the value that means "not on the model".
    const size_t n = std::max<size_t>(size_t(FaceLandmarkDetection::kPointCount), model.fmiCoords.size());
    if (model.fmiFace.size() < n) model.fmiFace.resize(n, 0);
    if (model.fmiCoords.size() < n) model.fmiCoords.resize(n, glm::vec3(0.0f));
    for (size_t i = 0; i < requests.size(); ++i) {
        // Answer i belongs to landmark indices[i], not to landmark i. For a scanned model the
        // first index is 17, so answer 0 goes to entry 17 and entries 0 to 16 keep their values.
        model.fmiFace[size_t(indices[i])] = int(r.ids[i]);
        model.fmiCoords[size_t(indices[i])] = r.points[i];
    }
    model.syncFmiAndUV(true);
    return true;
}

// Moves landmark 33 to the point found on a section through the model. Finding no usable point is
// no failure: the picked landmark stays and the result is true. False means that the render task
// did not run in time.
bool AutoFaceMarkPtsAdjustTool::refineSubnasale(MeshOperationCls& model) {
    auto found = std::make_shared<PlacedSoftTissuePoint>();
    // Copied for the task, which then reads neither the model nor this job, even if it runs after
    // the wait was given up. Its result lives in a shared object for the same reason.
    const std::vector<glm::vec3> landmarks = model.fmiCoords;
    const glm::vec3 normal = model.getCsysX();
    const SectionCutter cut = services_.cut;
    if (!waitForRenderTask([found, landmarks, normal, cut] { *found = findSubnasaleOnProfile(landmarks, normal, cut); },
                           services_.waitLimitMs))
        return false;
    if (found->placed && found->face > 0 && size_t(found->face) < model.faces.size() && model.fmiFace.size() > 33) {
        auto hold = getRenderHubs()->holdDrawing();
        model.fmiFace[33] = found->face;
        model.fmiCoords[33] = found->position;
        model.syncFmiAndUV(true);
    }
    return true;
}

// Rebuilds the mesh data on this thread, then has the render thread bind the model again and reset
// the clip state. The hold ends before the wait, so drawing is not held while the task is awaited.
bool AutoFaceMarkPtsAdjustTool::refreshModel(MeshOperationCls& model) {
    {
        // Frames draw the data this rebuilds.
        auto hold = getRenderHubs()->holdDrawing();
        if (jobCancelled()) return false;
        model.updateMeshData(false);
    }
    MeshOperationCls* m = &model;
    return waitForRenderTask(
        [m] {
            renderHubs* scene = getRenderHubs();
            // The task may run late, when another model is current; it then does nothing. The
            // pointer is compared before it is used.
            if (scene->currentModel() != m) return;
            scene->bindModel(m);
            restoreClip();
        },
        services_.waitLimitMs);
}

bool AutoFaceMarkPtsAdjustTool::adjustLandmarks() {
    MeshOperationCls* model = services_.model();
    if (!model) {
        LOG(ERROR) << "automatic landmarks: no model";
        return false;
    }
    const bool otherFormat = model->thirdParty != 0;
    const std::vector<int> indices = autoLandmarkIndices(otherFormat);
    // Taken before the first turn or write, so fail() returns to the pose and landmarks the user
    // had, however many poses were tried.
    const LandmarkState before(*model);
    auto fail = [&] {
        before.restore(*model);
        return false;
    };
    if (!otherFormat) {
        const FaceLandmarkDetection d = detectAndSnap(false);
        if (!d.found) {
            LOG(ERROR) << "automatic landmarks: no face found in the view";
            // No restore is needed here: the detection has not changed the model's matrix or
            // landmarks.
            return false;
        }
        if (!assignLandmarks(*model, indices, d.points, services_.pick)) return fail();
        if (!refineSubnasale(*model)) return fail();
        return true;
    }

    bool adjusted = false;
    // Without the model file no pose can help.
    for (int attempt = 0; attempt < kPoseAttempts && !adjusted && missingModel_.isEmpty(); ++attempt) {
        const FaceLandmarkDetection d = detectAndSnap(true);
        if (d.found) adjusted = assignLandmarks(*model, indices, d.points, services_.pick);
        // Turns add up, since each starts from the pose before. The first attempt uses the pose as
        // shown, so 20 attempts try that pose and 19 turned ones; the turn after the last attempt
        // is undone by fail().
        if (!adjusted) turnAtRandom(*model);
    }
    if (!adjusted) {
        LOG(ERROR) << "automatic landmarks: no face found in " << kPoseAttempts << " poses";
        return fail();
    }
    // The face was found: take it again from the front, where the detector is surest.
    if (!refreshModel(*model)) return fail();
    setViewMode(*model, 1);
    const FaceLandmarkDetection front = detectAndSnap(true);
    if (!front.found) {
        LOG(ERROR) << "automatic landmarks: no face found in the front view";
        return fail();
    }
    if (!assignLandmarks(*model, indices, front.points, services_.pick)) return fail();
    if (!refineSubnasale(*model) || !refreshModel(*model)) return fail();
    setViewMode(*model, 1);
    // Set after the last step that can fail, because LandmarkState does not hold this flag and
    // could not take it back.
    model->keyPtsLocated = 1;
    LOG(ERROR) << "face detect Done!";
    emit getBackends()->saveMeshToDisk();
    return true;
}

// Places points in two stages, and the order matters: the section search starts from the orbitale
// positions that the picks have just set. A cancel or timeout in the second stage leaves the
// picked points in the set.
bool AutoFaceMarkPtsAdjustTool::placeSoftTissue() {
    std::shared_ptr<SoftTissueKptSet> set = display_->softTissueSet();
    if (!set) {
        set = std::make_shared<SoftTissueKptSet>(false);
        display_->setSoftTissueSet(set);
    }
    MeshOperationCls* model = services_.model();
    if (!model) {
        LOG(ERROR) << "soft-tissue landmarks: no model";
        return false;
    }
    const FaceLandmarkDetection d = detectAndSnap(model->thirdParty != 0);
    // Tested before d.found, so a cancelled job does not log that no face was found.
    if (jobCancelled()) return false;
    if (!d.found) {
        LOG(ERROR) << "soft-tissue landmarks: no face found in the view; nothing placed";
        return false;
    }
    // Eye corners, orbitale and mouth corners from the detected points, by pick.
    enum { En_r = 4, En_l = 5, Ex_r = 6, Ex_l = 7, Or_r = 8, Or_l = 9, C_r = 23, C_l = 24 };
    const std::vector<cv::Point2f>& p = d.points;
    // Pairs an index in the soft-tissue set with a window point: set point 4 (En_r) is picked at
    // detected point 39. The two orbitale points are not detected but computed from the eye
    // corners.
    const std::vector<std::pair<int, cv::Point2f>> screen = {
        {En_r, p[39]}, {Ex_r, p[36]}, {En_l, p[42]}, {Ex_l, p[45]},
        {Or_r, orbitaleFromEyeCorners(p[39], p[36])}, {Or_l, orbitaleFromEyeCorners(p[42], p[45])},
        {C_r, p[48]}, {C_l, p[54]}};
    std::vector<PickPoint> requests;
    for (const auto& s : screen) {
        set->setScreenPosition(s.first, glm::vec2(s.second.x, s.second.y));
        requests.push_back({int(s.second.x), int(s.second.y), 1});
    }
    const PickResult r = services_.pick(requests);
    if (jobCancelled()) {
        LOG(INFO) << "soft-tissue landmarks: cancelled; nothing placed";
        return false;
    }
    for (size_t i = 0; i < screen.size(); ++i) {
        // A miss here costs one point and the loop goes on, unlike in assignLandmarks(), where it
        // rejects them all. The index is checked before the id is read, and placePoint() is called
        // only for a hit.
        const bool hit = r.ok && i < r.ids.size() && r.ids[i] > 0.0f && size_t(r.ids[i]) < model->faces.size();
        if (!hit || !set->placePoint(screen[i].first, r.points[i], int(r.ids[i]), *model))
            LOG(ERROR) << "soft-tissue landmarks: "
                       << SoftTissueKptSet::pointTable()[size_t(screen[i].first)].name
                       << " is not on the model; it keeps its place";
    }
    // The points on the sections, searched on the render thread.
    const std::vector<SoftTissueKpt> picked = set->points();
    SoftTissuePlacementInput input;
    input.landmarks = model->fmiCoords;
    input.csysX = model->getCsysX();
    input.csysY = model->getCsysY();
    // Read back from the set, not from the picks: if a pick missed, the search gets the position
    // the point had before.
    input.orbitaleRight = picked[Or_r].position;
    input.orbitaleLeft = picked[Or_l].position;
    auto placed = std::make_shared<std::array<PlacedSoftTissuePoint, 32>>();
    const SectionCutter cut = services_.cut;
    if (!waitForRenderTask([placed, input, cut] { *placed = placeSoftTissueOnSections(input, cut); },
                           services_.waitLimitMs)) {
        LOG(ERROR) << "soft-tissue landmarks: the sections were not searched in time; nothing more placed";
        return false;
    }
    if (jobCancelled()) {
        LOG(INFO) << "soft-tissue landmarks: cancelled; nothing more placed";
        return false;
    }
    for (int i = 0; i < SoftTissueKptSet::kPointCount; ++i) {
        const PlacedSoftTissuePoint& s = (*placed)[size_t(i)];
        // Entries the search did not place are passed over, so a picked point keeps its position
        // unless the search returned one for the same index.
        if (s.placed && !set->placePoint(i, s.position, s.face, *model))
            LOG(ERROR) << "soft-tissue landmarks: " << SoftTissueKptSet::pointTable()[size_t(i)].name
                       << " found on face " << s.face << ", which is not the model's; it keeps its place";
    }
    display_->showSoftTissueSet();
    display_->activateSoftTissuePoints();
    int onModel = 0;
    // Counts by the face stored in the set, so points left from an earlier placement are included,
    // not just those placed by this job.
    for (const SoftTissueKpt& k : set->points()) onModel += k.face > 0 && size_t(k.face) < model->faces.size();
    LOG(INFO) << "soft-tissue landmarks placed: " << onModel << " of " << SoftTissueKptSet::kPointCount
              << " on the model";
    return true;
}

void AutoFaceMarkPtsAdjustTool::readStored(bool show) {
    std::shared_ptr<SoftTissueKptSet> set = display_->softTissueSet();
    bool readHere = false;
    if (!set) {
        set = std::make_shared<SoftTissueKptSet>(true);
        display_->setSoftTissueSet(set);
        readHere = true;
    }
    // ReadOnly ends here and leaves the set with the display even when it is blank. A later
    // ReadAndShow then finds that set and does not read the file again.
    if (!show) return;
    if (!set->loaded()) {
        if (readHere) {
            // With no set left, a later read tries the file again and a later placement starts
            // from a blank set.
            display_->setSoftTissueSet(nullptr);
            LOG(INFO) << "soft-tissue landmarks: the scan has none stored";
        } else {
            LOG(INFO) << "soft-tissue landmarks: none stored; the set being edited is kept";
        }
        return;
    }
    backends* b = getBackends();
    emit b->enableToolPanelInMainQML(false);
    display_->showSoftTissueSet();
    display_->activateSoftTissuePoints();
    LOG(INFO) << "soft-tissue landmarks read: " << set->size() << " points";
    emit display_->stKptsReadDone();
    emit b->enableToolPanelInMainQML(true);
}

// Must not be called on the render thread, which would then wait for a task it has to run itself.
// With the default limit of 30000 ms and 60 ms between looks, the flag is read about 500 times
// before giving up.
bool AutoFaceMarkPtsAdjustTool::waitForRenderTask(std::function<void()> task, int limitMs) {
    // The flag outlives a job that gave up waiting: the task holds its own copy.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    getRenderHubs()->addTask([task = std::move(task), flag] {
        if (task) task();
        // Cleared after the task has returned, so a caller that sees false also sees the finished
        // results the task wrote.
        flag->store(false);
    });
    return waitUntil([flag] { return !flag->load(); }, std::chrono::milliseconds(limitMs),
                     std::chrono::milliseconds(kPollMs), "soft-tissue job: a render task did not run");
}
