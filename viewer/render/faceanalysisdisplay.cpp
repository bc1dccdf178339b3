/*
 * Switches the view between facial-analysis displays. show() removes the previous display through
 * clear(), then either calls a creator of the mark renderer or, for options 7 and 8, installs a
 * depth colour or contour display in the scene. Drawing is held off while models are turned, and
 * the waits are bounded by the service's waitLimit, so a stalled renderer ends in TimedOut. The
 * services struct supplies the renderers, and programFaceAnalysisServices fills it with the
 * program's own.
 */
#include "render/faceanalysisdisplay.h"

#include <easylogging++.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "meshes/meshoperationcls.h"
#include "render/cliprender.h"
#include "render/depthcolorview.h"
#include "render/isohypsedraw.h"
#include "render/markrender.h"
#include "render/meshrender.h"
#include "render/pickfbo.h"
#include "render/renderhubs.h"
#include "render/renderlayer.h"

namespace {
// Model-space position of landmark k: its surface point, else its vertex; nullopt when unset.
bool landmarkPoint(const MeshOperationCls& m, int k, glm::vec3* out) {
    // A negative k turns into a huge index and fails the bounds checks below.
    const size_t i = size_t(k);
    if (i < m.fmiCoords.size() && i < m.fmi.size() && m.fmi[i] != 0) {
        *out = m.fmiCoords[i];
        return true;
    }
    if (i < m.fmi.size()) {
        // The sign is ignored: an entry of -412 means vertex 412. Zero marks an unset landmark, so
        // vertex 0 cannot be one.
        const size_t v = size_t(std::abs(m.fmi[i]));
        if (v > 0 && v < m.verts.size()) {
            *out = m.verts[v].vert;
            return true;
        }
    }
    return false;
}
}  // namespace

bool FaceAnalysisDisplay::waitWhileAnimating(MeshOperationCls* model) {
    // steady_clock keeps the limit independent of changes to the system time. The pending flag is
    // tested before the deadline, so a transition that has already ended succeeds even with a
    // limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + s_.waitLimit;
    while (model->transitionPending) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LOG(ERROR) << "faceAnalysis: the view transition did not end within " << s_.waitLimit.count() << " ms";
            return false;
        }
        std::this_thread::sleep_for(s_.poll);
    }
    return true;
}

bool FaceAnalysisDisplay::clear() {
    renderHubs& scene = *s_.scene;
    if (s_.marks) s_.marks->clearOverlay();
    bool ok = true;
    for (const char* name : {"depthColor", "isohypse"}) {
        if (!scene.hasViewRender(name)) continue;
        scene.setViewRender(name, {});
        // waitIdle stands left of && so that it still runs for the second display after the first
        // one timed out.
        ok = scene.waitIdle(s_.waitLimit, "faceAnalysis") && ok;
    }
    if (scene.eraseOverlayRender("isohypse") && s_.clip) {
        // Leave the contour mode: the next frame captures all faces again.
        clipRender* clip = s_.clip;
        clip->clearClip();
        renderHubs* sc = &scene;
        // The pointers are captured by value because the task runs after this function may have
        // returned. The current model is looked up when the task runs, not when it is queued.
        scene.addTask([clip, sc] { clip->clipPass(nullptr, 0, sc->currentModel()); });
    }
    return ok;
}

FaceAnalysisOutcome FaceAnalysisDisplay::show(int option) {
    if (!s_.scene || !s_.marks) {
        LOG(ERROR) << "faceAnalysis(" << option << "): the view is not ready";
        return FaceAnalysisOutcome::Unavailable;
    }
    renderHubs& scene = *s_.scene;
    MeshOperationCls* model = scene.currentModel();
    if (!model) {
        LOG(WARNING) << "faceAnalysis(" << option << "): no scan is open";
        return FaceAnalysisOutcome::NoModel;
    }
    LOG(INFO) << "faceAnalysis: option " << option;
    // A timeout here returns before a new display is started.
    if (!clear()) return FaceAnalysisOutcome::TimedOut;
    markRender& marks = *s_.marks;
    FaceAnalysisOutcome outcome = FaceAnalysisOutcome::Shown;
    // The creators turn the models (their matrices are read by the frames): the drawing is
    // held off meanwhile. Option 8 takes the hold itself, around its own turn only.
    std::unique_lock<std::recursive_timed_mutex> hold;
    if (option != 8) {
        hold = scene.holdDrawing(s_.waitLimit);
        if (!hold.owns_lock()) return FaceAnalysisOutcome::TimedOut;
    }
    switch (option) {
    case 0: marks.showThreeCourts(model); break;
    case 1: marks.showFiveEyes(model); break;
    case 2: marks.showFaceShapeAnalysis(model); break;
    case 3: marks.showBrowEyeAnalysis(model); break;
    case 4: marks.showNoseAnalysis(model); break;
    case 5: marks.showMouthAnalysis(model); break;
    case 6: marks.showAngleAnalysis(model); break;
    case 7: {
        // The old display is already gone at this point, hence the outcome Cleared. The break
        // still passes through the unlock and the redraw below.
        if (!s_.depthColorFrame) {
            LOG(ERROR) << "faceAnalysis: no depth colour map pass; the display was only cleared";
            outcome = FaceAnalysisOutcome::Cleared;
            break;
        }
        MeshOperationCls::setAnalysisViewMode(1, model, scene.secondModel());
        auto frame = s_.depthColorFrame;
        // Shared so that copies of the callback use one flag, and so that the non-mutable lambda
        // can set it. The log line appears once per request, at the first frame that was drawn,
        // however often the callback runs.
        auto reported = std::make_shared<bool>(false);
        scene.setViewRender("depthColor", [frame, reported] {
            const bool drawn = frame();
            if (drawn && !*reported) {
                *reported = true;
                LOG(INFO) << "depthColor: depth colour map drawn";
            }
            return drawn;
        });
        break;
    }
    case 8: {
        glm::vec3 tip;
        // Tested before the model is turned, so a missing nose tip leaves its orientation as it
        // was.
        if (!s_.clip || !landmarkPoint(*model, kLandmarkNoseTip, &tip)) {
            LOG(ERROR) << "faceAnalysis: contour lines need the nose tip (landmark 30) and the clip renderer";
            outcome = FaceAnalysisOutcome::Cleared;
            break;
        }
        {
            // The inner scope gives the hold back before the transition is waited for and the
            // display installed.
            auto turn = scene.holdDrawing(s_.waitLimit);
            if (!turn.owns_lock()) return FaceAnalysisOutcome::TimedOut;
            MeshOperationCls::setAnalysisViewMode(1, model, scene.secondModel());
        }
        // Read after the turn, so the plane's normal comes from the model's axes as they are then.
        const glm::vec3 n = model->getCsysZ();
        LOG(INFO) << "faceAnalysis: contour plane through (" << tip.x << ", " << tip.y << ", " << tip.z << ") normal ("
                  << n.x << ", " << n.y << ", " << n.z << ")";
        s_.clip->setIsohypsePlane(n, tip);
        // Plane and mode are both set before the display is installed; mode 3 maps to
        // clipfc_isohypse in the clip program.
        s_.clip->setClipMode(3);
        if (!waitWhileAnimating(model)) return FaceAnalysisOutcome::TimedOut;
        if (!installIsohypseDisplay(scene, s_.clip, s_.drawMesh, s_.waitLimit, "faceAnalysis")) return FaceAnalysisOutcome::TimedOut;
        break;
    }
    case 9: marks.showAestheticPlane(model); break;
    case 10: marks.showProfileMeasures(model); break;
    // An unlisted option, such as -1, just removes the current display.
    default: outcome = FaceAnalysisOutcome::Cleared; break;
    }
    // Option 8 leaves this lock empty, and unlocking a lock that owns nothing throws
    // std::system_error.
    if (hold.owns_lock()) hold.unlock();
    scene.redraw.store(true);
    return outcome;
}

// Scene, marks and clip are fetched once, so call this after they exist: show() reports
// Unavailable without the first two, and option 8 needs the clip renderer. The two callbacks look
// their renderers up at each call instead and cope with a missing one.
FaceAnalysisDisplayServices programFaceAnalysisServices() {
    FaceAnalysisDisplayServices s;
    s.scene = getRenderHubs();
    s.marks = getMarkRender();
    s.clip = getClipRender();
    s.drawMesh = [](MeshOperationCls* m) {
        if (meshRender* mesh = getMeshRender()) mesh->drawMesh(m, 1.0f, true);
    };
    s.depthColorFrame = [] {
        meshRender* mesh = getMeshRender();
        pickFbo* pick = getPickFbo();
        renderHubs* scene = getRenderHubs();
        // False, when a renderer is missing or the pass drew nothing, keeps the "map drawn" log
        // line back until a frame succeeds.
        return mesh && pick && scene && drawDepthColorFrame(*scene, *mesh, *pick);
    };
    return s;
}
