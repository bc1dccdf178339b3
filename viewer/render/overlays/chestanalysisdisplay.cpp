/*
 * Switches the main view between the chest analysis displays. A call turns the model, takes down
 * the earlier display in a fixed order, installs the chosen one and requests a redraw. The
 * dimension lines are delegated to the chest overlay, while the depth map and the contours are
 * installed in the scene as renders that later frames run. The services are held for the object's
 * whole life, and optional ones are tested before use.
 */
#include "chestanalysisdisplay.h"
#include "core/system/waituntil.h"

#include <easylogging++.h>

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"
#include "analysisdisplaysteps.h"
#include "chestmarkrender.h"
#include "render/passes/cliprender.h"
#include "render/views/depthcolorview.h"
#include "render/passes/isohypsedraw.h"
#include "markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/chest/chestlandmarks.h"

ChestAnalysisOutcome ChestAnalysisDisplay::show(int option) {
    bool ready = false;
    MeshOperationCls* model = analysisDisplayModel(s_.scene, s_.marks, "chestAnalysis", option, &ready);
    if (!model) return ready ? ChestAnalysisOutcome::NoModel : ChestAnalysisOutcome::Unavailable;
    renderHubs& scene = *s_.scene;
    {
        // The inner scope limits the hold to the view change, so that drawing is released again
        // before the waits for an idle scene below.
        auto hold = scene.holdDrawing(s_.waitLimit);
        model->setViewMode(1);
    }
    s_.marks->clearOverlay();
    // Teardown goes in steps: the overlay is cleared and the scene drained, then the contour view
    // render is emptied and the scene drained again, and only then is the contour overlay erased.
    // A frame already under way can thus finish with what it started with. A timeout returns at
    // once and does not restore what was already removed.
    if (!scene.waitIdle(s_.waitLimit, "chestAnalysis")) return ChestAnalysisOutcome::TimedOut;
    if (scene.hasViewRender("isohypse")) scene.setViewRender("isohypse", {});
    if (!scene.waitIdle(s_.waitLimit, "chestAnalysis")) return ChestAnalysisOutcome::TimedOut;
    // Erasing reports whether the overlay was there, so the extra clip pass is queued only when
    // contours were really shown.
    if (scene.eraseOverlayRender("isohypse")) leaveContourMode(scene, s_.clip);
    if (scene.hasViewRender("depthColor")) scene.setViewRender("depthColor", {});

    ChestAnalysisOutcome outcome = ChestAnalysisOutcome::Shown;
    switch (option) {
    case 0:
    case 1:
    case 2: {
        chestMarkRender* overlay = s_.overlay ? s_.overlay() : nullptr;
        if (!overlay) {
            LOG(ERROR) << "chestAnalysis: no chest overlay (not a chest scan?)";
            outcome = ChestAnalysisOutcome::Cleared;
            break;
        }
        overlay->showMeasureSet(option, model);
        break;
    }
    case 3: {
        if (!s_.depthColorFrame) {
            LOG(ERROR) << "chestAnalysis: no depth colour map pass; the display was only cleared";
            outcome = ChestAnalysisOutcome::Cleared;
            break;
        }
        if (s_.multiLabelConstruction) s_.multiLabelConstruction(QString());
        auto frame = s_.depthColorFrame;
        // The value -1 equals neither 0 nor 1, so the first frame always logs; after that only a
        // change does. Results true, true, false give two messages. The shared pointer lets the
        // non-mutable closure write the value and lets its copies share it.
        auto reported = std::make_shared<int>(-1);
        scene.setViewRender("depthColor", [frame, reported] {
            const bool drawn = frame();
            if (int(drawn) != *reported) {
                *reported = int(drawn);
                LOG(INFO) << (drawn ? "chest depthColor: depth colour map drawn"
                                    : "chest depthColor: no depth spread, the model is shown uncoloured");
            }
            return drawn;
        });
        break;
    }
    case 4: {
        if (!s_.clip) {
            LOG(ERROR) << "chestAnalysis: contour lines need the clip renderer";
            outcome = ChestAnalysisOutcome::Cleared;
            break;
        }
        if (s_.multiLabelConstruction) s_.multiLabelConstruction(QString());
        // The index is only meaningful for the candidate list it was computed from, so the list
        // below must come from the same model with unchanged landmarks. The same Z axis that ranks
        // the candidates becomes the plane's normal.
        const int slot = chestProminentIndex(chestProminentCandidates(*model), model->getCsysZ());
        const std::vector<glm::vec3> candidates = chestProminentCandidates(*model);
        const glm::vec3 p = candidates[static_cast<size_t>(slot)];
        const glm::vec3 n = model->getCsysZ();
        LOG(INFO) << "chestAnalysis: contour plane through landmark slot " << slot << " (" << p.x << ", " << p.y
                  << ", " << p.z << ") normal (" << n.x << ", " << n.y << ", " << n.z << ")";
        // The plane is set before the mode, so that the contour mode does not start with the plane
        // of an earlier call.
        s_.clip->setIsohypsePlane(n, p);
        s_.clip->setClipMode(3);
        // Blocks the calling thread until the model's view transition has ended, so that the
        // contours are installed for the resting pose. With the default limits this checks every
        // 60 ms for at most 20 s.
        if (!waitUntil([model] { return !model->transitionPending; }, s_.waitLimit, s_.poll,
                       "chestAnalysis: the view transition did not end"))
            return ChestAnalysisOutcome::TimedOut;
        if (!installIsohypseDisplay(scene, s_.clip, s_.drawMesh, s_.waitLimit, "chestAnalysis")) return ChestAnalysisOutcome::TimedOut;
        break;
    }
    case -100:
        if (s_.multiLabelConstruction) s_.multiLabelConstruction(QStringLiteral(" "));
        outcome = ChestAnalysisOutcome::Cleared;
        break;
    default:
        outcome = ChestAnalysisOutcome::Cleared;
        break;
    }
    // Cleared outcomes arrive here too, because the removal of an earlier display also needs a new
    // frame to become visible.
    scene.redraw.store(true);
    return outcome;
}

// Unlike show, this form does not wait for an idle scene between its steps. Options 3 and 4 match
// no branch below, so they clear the display and return Cleared.
ChestAnalysisOutcome ChestAnalysisDisplay::showTwoMesh(int option) {
    if (!s_.scene || !s_.marks) {
        LOG(ERROR) << "chestAnalysisTwoMesh(" << option << "): the view is not ready";
        return ChestAnalysisOutcome::Unavailable;
    }
    renderHubs& scene = *s_.scene;
    MeshOperationCls* model = scene.currentModel();
    if (!model) return ChestAnalysisOutcome::NoModel;
    MeshOperationCls* second = scene.secondModel();
    {
        auto hold = scene.holdDrawing(s_.waitLimit);
        model->setViewMode(1);
        if (second) second->setViewMode(1);
    }
    // With one model open the call has only turned it: this return comes before the clearing, so
    // an earlier display stays.
    if (!second) return ChestAnalysisOutcome::Cleared;
    LOG(INFO) << "chestAnalysisTwoMesh: option " << option;
    s_.marks->clearOverlay();
    if (scene.eraseOverlayRender("isohypse")) leaveContourMode(scene, s_.clip);
    if (scene.hasViewRender("depthColor")) scene.setViewRender("depthColor", {});
    ChestAnalysisOutcome outcome = ChestAnalysisOutcome::Cleared;
    if (option >= 0 && option <= 2) {
        if (chestMarkRender* overlay = s_.overlay ? s_.overlay() : nullptr) {
            overlay->showMeasureSet(option, second);
            outcome = ChestAnalysisOutcome::Shown;
        } else {
            LOG(ERROR) << "chestAnalysisTwoMesh: no chest overlay (not a chest scan?)";
        }
    } else if (option == -100) {
        if (s_.multiLabelConstruction) s_.multiLabelConstruction(QStringLiteral(" "));
    }
    scene.redraw.store(true);
    return outcome;
}

// The three pointers are read once, here. If the scene or the mark renderer is still null at this
// moment, a display built from the result keeps answering Unavailable. The callbacks look up their
// targets on each call instead.
ChestAnalysisServices programChestAnalysisServices() {
    ChestAnalysisServices s;
    s.scene = getRenderHubs();
    s.marks = getMarkRender();
    s.clip = getClipRender();
    s.overlay = [] () -> chestMarkRender* {
        markRender* r = getMarkRender();
        if (!r) return nullptr;
        chestMarkRender* overlay = nullptr;
        // The cast yields null both without an overlay and with one of another type. The lookup
        // does not create an overlay; show reports null as a missing chest overlay.
        r->withMarks([&](markRender& m) { overlay = dynamic_cast<chestMarkRender*>(m.chestOverlay.get()); });
        return overlay;
    };
    s.drawMesh = programDrawMesh();
    s.depthColorFrame = programDepthColorFrame(true);
    s.multiLabelConstruction = [](const QString& text) {
        if (markLabelSignals().multiLableConstruction) markLabelSignals().multiLableConstruction(text);
    };
    return s;
}
