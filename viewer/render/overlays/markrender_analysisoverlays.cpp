// The facial-analysis overlays of the mark renderer: one creator per analysis group turns
// the models to the view that suits it and installs a closure that draws the group from
// the current per-slot lists on every frame.
//
// Two models. A creator handed the scene's second model shows both scans side by side, the
// earlier one in the left half of viewport 0 and the later one in the right half. The
// closure takes the two models from the scene on every frame (never a pointer kept from
// when it was made), so once the second model is dropped or another scan is opened it
// draws the current model alone, and it puts viewport 0 back as it found it, so the
// overlays drawn after it in the frame are not squeezed into the right half.
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <array>

#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "markrender.h"
#include "render/scene/renderhubs.h"

namespace {
const glm::vec4 kWhite(1.0f);
const glm::vec4 kPlaneGrey(0.6f, 0.6f, 0.6f, 0.5f);  // blended over the face, half covering

// Viewport 0 as it is, put back when the scope ends.
struct ViewportZeroGuard {
    QOpenGLFunctions_4_5_Core* f;
    std::array<float, 4> saved{};
    explicit ViewportZeroGuard(QOpenGLFunctions_4_5_Core* gl) : f(gl) { f->glGetFloati_v(GL_VIEWPORT, 0, saved.data()); }
    ~ViewportZeroGuard() { f->glViewportIndexedf(0, saved[0], saved[1], saved[2], saved[3]); }
};
}  // namespace

bool markRender::earlierIsCurrent() const {
    if (currentIsEarlier) return currentIsEarlier();
    jsonHubs* hub = jsonHubs::getInstance();
    return hub ? hub->isJSMEarlierThanDiffMesh() : false;
}

void markRender::analysisHalves(MeshOperationCls* captured, bool currentEarlier,
                                const std::function<void(MeshOperationCls*)>& row) {
    MeshOperationCls* cur = current();
    MeshOperationCls* other = second();
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!cur || !f) return;
    // A one-model overlay, or a two-model one whose second model has gone: the current
    // model in the current viewport.
    if (!captured || captured == cur || !other || captured != other) {
        row(cur);
        return;
    }
    MeshOperationCls* left = currentEarlier ? cur : other;
    MeshOperationCls* right = currentEarlier ? other : cur;
    const Camera* camera = &camera_;
    const float W = camera->width, H = camera->height;
    ViewportZeroGuard restore(f);
    f->glViewportIndexedf(0, 0.0f, 0.0f, W, H);
    row(left);
    f->glViewportIndexedf(0, W, 0.0f, W, H);
    row(right);
}

void markRender::installAnalysisOverlay(MeshOperationCls* model, int viewCode, const char* name,
                                        std::function<void(MeshOperationCls*)> row) {
    if (!model) {
        LOG(WARNING) << name << ": no model";
        return;
    }
    MeshOperationCls::setAnalysisViewMode(viewCode, current(), second());
    const bool currentEarlier = earlierIsCurrent();
    // The closure compares the handed model with the scene's models each frame; it is only
    // ever read as an address, never dereferenced.
    const bool twoModels = model == second() && model != current();
    MeshOperationCls* captured = twoModels ? model : nullptr;
    setOverlay([this, captured, currentEarlier, row = std::move(row)] { analysisHalves(captured, currentEarlier, row); });
}

void markRender::showThreeCourts(MeshOperationCls* model) {
    installAnalysisOverlay(model, 1, "showThreeCourts", [this](MeshOperationCls* m) {
        drawTextLabels(m);
        drawAnalysisPlanes(0, 3, 2, m, kPlaneGrey);
        drawAnalysisPlanes(3, 4, 1, m, kPlaneGrey);
    });
}

void markRender::showFiveEyes(MeshOperationCls* model) {
    installAnalysisOverlay(model, 1, "showFiveEyes", [this](MeshOperationCls* m) {
        drawAnalysisLines(0, 5, m);
        drawAnalysisPlanes(4, 5, 2, m, kPlaneGrey);
    });
}

void markRender::showFaceShapeAnalysis(MeshOperationCls* model) {
    installAnalysisOverlay(model, 1, "showFaceShapeAnalysis", [this](MeshOperationCls* m) { drawAnalysisLines(5, 10, m); });
}

void markRender::showBrowEyeAnalysis(MeshOperationCls* model) {
    installAnalysisOverlay(model, 1, "showBrowEyeAnalysis", [this](MeshOperationCls* m) { drawAnalysisLines(10, 20, m); });
}

void markRender::showNoseAnalysis(MeshOperationCls* model) {
    installAnalysisOverlay(model, 6, "showNoseAnalysis", [this](MeshOperationCls* m) {
        drawAnalysisLines(20, 25, m);
        drawAnalysisLines(2, 3, m);
    });
}

void markRender::showMouthAnalysis(MeshOperationCls* model) {
    installAnalysisOverlay(model, 1, "showMouthAnalysis", [this](MeshOperationCls* m) { drawAnalysisLines(25, 29, m); });
}

void markRender::showAngleAnalysis(MeshOperationCls* model) {
    installAnalysisOverlay(model, 5, "showAngleAnalysis", [this](MeshOperationCls* m) { drawAnalysisAngles(m); });
}

// The aesthetic line and the profile measures draw per model as well; their lists are the
// slot of the model they are drawn with (slot 0 current, slot 1 second).
void markRender::showAestheticPlane(MeshOperationCls* model) {
    installAnalysisOverlay(model, 0, "showAestheticPlane", [this](MeshOperationCls* m) {
        const std::vector<glm::vec3> points = eLinePoints[size_t(modelSlot(m))];
        drawLinesWithLabels(points, m, kWhite, true);
        drawPoints(points, m, kWhite);
    });
}

void markRender::showProfileMeasures(MeshOperationCls* model) {
    installAnalysisOverlay(model, 0, "showProfileMeasures", [this](MeshOperationCls* m) {
        const std::vector<glm::vec3> points = profileMeasurePoints ? profileMeasurePoints(m) : std::vector<glm::vec3>{};
        drawLines(points, m, kWhite, true);
        drawPoints(points, m, kWhite);
        if (renderProfileMeasureLabels) renderProfileMeasureLabels(m);
    });
}
