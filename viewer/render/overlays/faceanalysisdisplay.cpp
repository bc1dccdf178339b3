/*
 * Switches the main view between facial analysis displays: show() checks the services, clears the
 * previous display, then starts the one of the option. Most options are handed to the mark
 * renderer, while 7 and 8 install render functions in the scene. Changes to the models happen
 * while drawing is held off, and each wait or hold has a time limit that ends show() with
 * TimedOut.
 */
#include "faceanalysisdisplay.h"
#include "core/system/waituntil.h"

#include <easylogging++.h>

#include <cstdlib>
#include <memory>

#include "core/mesh/meshoperationcls.h"
#include "analysisdisplaysteps.h"
#include "render/passes/cliprender.h"
#include "render/views/depthcolorview.h"
#include "render/passes/isohypsedraw.h"
#include "markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

namespace {
// Model-space position of landmark k: its surface point, else its vertex; nullopt when unset.
bool landmarkPoint(const MeshOperationCls& m, int k, glm::vec3* out) {
    // A negative k becomes a huge index here and fails both range checks, so the result is false
    // and *out stays untouched.
    const size_t i = size_t(k);
    if (i < m.fmiCoords.size() && i < m.fmi.size() && m.fmi[i] != 0) {
        *out = m.fmiCoords[i];
        return true;
    }
    if (i < m.fmi.size()) {
        // The sign is ignored: with no surface point stored, an entry of -512 gives vertex 512. An
        // entry of 0 means unset, so vertex 0 cannot serve as a landmark.
        const size_t v = size_t(std::abs(m.fmi[i]));
        if (v > 0 && v < m.verts.size()) {
            *out = m.verts[v].vert;
            return true;
        }
    }
    return false;
}
}  // namespace

bool FaceAnalysisDisplay::clear() {
    renderHubs& scene = *s_.scene;
    if (s_.marks) s_.marks->clearOverlay();
    bool ok = true;
    for (const char* name : {"depthColor", "isohypse"}) {
        // A render that is not installed is skipped, and with it the wait for idle.
        if (!scene.hasViewRender(name)) continue;
        scene.setViewRender(name, {});
        // waitIdle stands left of the &&, so the second wait still happens when the first one ran
        // out.
        ok = scene.waitIdle(s_.waitLimit, "faceAnalysis") && ok;
    }
    // The contour mode is left just when an overlay was really erased; otherwise the clip renderer
    // is not touched.
    if (scene.eraseOverlayRender("isohypse")) leaveContourMode(scene, s_.clip);
    return ok;
}

FaceAnalysisOutcome FaceAnalysisDisplay::show(int option) {
    bool ready = false;
    // A null model has two causes, and ready tells them apart: true means the services exist but
    // no model is current.
    MeshOperationCls* model = analysisDisplayModel(s_.scene, s_.marks, "faceAnalysis", option, &ready);
    if (!model) return ready ? FaceAnalysisOutcome::NoModel : FaceAnalysisOutcome::Unavailable;
    renderHubs& scene = *s_.scene;
    if (!clear()) return FaceAnalysisOutcome::TimedOut;
    markRender& marks = *s_.marks;
    FaceAnalysisOutcome outcome = FaceAnalysisOutcome::Shown;
    // The creators turn the models (their matrices are read by the frames): the drawing is
    // held off meanwhile. Option 8 takes the hold itself, around its own turn only.
    std::unique_lock<std::recursive_timed_mutex> hold;
    // A lock made without a mutex owns nothing, so for option 8 the unlock after the switch is
    // skipped.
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
        if (!s_.depthColorFrame) {
            LOG(ERROR) << "faceAnalysis: no depth colour map pass; the display was only cleared";
            outcome = FaceAnalysisOutcome::Cleared;
            break;
        }
        MeshOperationCls::setAnalysisViewMode(1, model, scene.secondModel());
        auto frame = s_.depthColorFrame;
        // The flag is shared, so copies of the render function see the same one and the message
        // appears once per installation, not once per frame.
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
        // Checked before the models are turned, so a missing nose tip leaves the view's
        // orientation alone.
        if (!s_.clip || !landmarkPoint(*model, kLandmarkNoseTip, &tip)) {
            LOG(ERROR) << "faceAnalysis: contour lines need the nose tip (landmark 30) and the clip renderer";
            outcome = FaceAnalysisOutcome::Cleared;
            break;
        }
        {
            // This hold ends with the inner braces, so the waits further down run with drawing
            // allowed again.
            auto turn = scene.holdDrawing(s_.waitLimit);
            if (!turn.owns_lock()) return FaceAnalysisOutcome::TimedOut;
            MeshOperationCls::setAnalysisViewMode(1, model, scene.secondModel());
        }
        // Read after the turn, so the plane's normal matches the front view just set.
        const glm::vec3 n = model->getCsysZ();
        LOG(INFO) << "faceAnalysis: contour plane through (" << tip.x << ", " << tip.y << ", " << tip.z << ") normal ("
                  << n.x << ", " << n.y << ", " << n.z << ")";
        s_.clip->setIsohypsePlane(n, tip);
        s_.clip->setClipMode(3);
        if (!waitUntil([model] { return !model->transitionPending; }, s_.waitLimit, s_.poll,
                       "faceAnalysis: the view transition did not end"))
            return FaceAnalysisOutcome::TimedOut;
        if (!installIsohypseDisplay(scene, s_.clip, s_.drawMesh, s_.waitLimit, "faceAnalysis")) return FaceAnalysisOutcome::TimedOut;
        break;
    }
    case 9: marks.showAestheticPlane(model); break;
    case 10: marks.showProfileMeasures(model); break;
    default: outcome = FaceAnalysisOutcome::Cleared; break;
    }
    // Released before the redraw request, so the requested frame is not held off by this call.
    if (hold.owns_lock()) hold.unlock();
    scene.redraw.store(true);
    return outcome;
}

FaceAnalysisDisplayServices programFaceAnalysisServices() {
    FaceAnalysisDisplayServices s;
    s.scene = getRenderHubs();
    s.marks = getMarkRender();
    s.clip = getClipRender();
    s.drawMesh = programDrawMesh();
    s.depthColorFrame = programDepthColorFrame(false);
    return s;
}
