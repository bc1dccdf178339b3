/*
 * Turns, zooms and animates the shown models by writing their matrices and transition fields,
 * together with the camera's zoom state. Most functions walk the models through forEachModel,
 * which visits the current and second model and, on request, the several-models list. User
 * gestures (drag and wheel) touch only the first two, while view changes and the turntable reach
 * the list as well. The transition and swing fields written here are shared state: setTurntable
 * sets the flags that endTransitions tests, and turntableCycleDone and turntableProgress read the
 * swing that setTurntable starts.
 */
#include "viewcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"

namespace viewcontrol {
namespace {

// The models a step changes: current, then second, then (when asked) the several models.
template <class F>
void forEachModel(const ShownModels& models, bool withSeveral, F&& f) {
    // The comparisons keep a model that fills two roles from being changed twice: a relative step
    // such as a drag rotation would otherwise be applied double to it.
    if (models.current) f(*models.current);
    if (models.second && models.second != models.current) f(*models.second);
    if (!withSeveral) return;
    for (MeshOperationCls* m : models.several)
        if (m && m != models.current && m != models.second) f(*m);
}

// The current model's rotation data on a model that follows it.
void copyTransition(const MeshOperationCls& from, MeshOperationCls& to) {
    to.transitionPending = from.transitionPending;
    to.rotationVector = from.rotationVector;
    to.rotationAngle = from.rotationAngle;
    to.rotationSines = from.rotationSines;
    to.cameraOffset = from.cameraOffset;
    to.cameraOffsetLength = from.cameraOffsetLength;
}

}  // namespace

// The larger movement alone picks the axis, so a drag never mixes both. Example: (10, 4) turns
// 0.03 rad about y, (3, -8) turns +0.024 rad about x, and (5, 5) gives nullopt.
std::optional<glm::mat4> dragRotation(int x, int y) {
    const int ax = std::abs(x);
    const int ay = std::abs(y);
    if (ay < ax && ax > 1)
        return glm::rotate(glm::mat4(1.0f), static_cast<float>(x) * kRadiansPerPixel, glm::vec3(0.f, 1.f, 0.f));
    if (ax < ay && ay > 1)
        return glm::rotate(glm::mat4(1.0f), -static_cast<float>(y) * kRadiansPerPixel, glm::vec3(1.f, 0.f, 0.f));
    return std::nullopt;
}

bool endTransitions(const ShownModels& models, Camera& camera) {
    bool ended = false;
    forEachModel(models, false, [&](MeshOperationCls& m) {
        // The turntable also sets transitionPending, so autoRotate is what tells a swing from a
        // view transition; a swinging model is left alone.
        if (!m.transitionPending || m.autoRotate) return;
        m.placeModelMatrix(m.targetMatrix);
        m.zoomRestart = 1;
        m.zoomScale = 1.0;
        ended = true;
    });
    // The camera is shared by the models, so it is reset once after the loop, and only when a
    // transition ended; otherwise the user's zoom and pan would be lost on each call. appliedFov
    // is copied after the reset to pick up the new fov.
    if (ended) {
        camera.reset();
        camera.appliedFov = camera.fov;
    }
    return ended;
}

bool rotateModels(const ShownModels& models, int x, int y) {
    const std::optional<glm::mat4> r = dragRotation(x, y);
    if (!r) return false;
    forEachModel(models, false, [&](MeshOperationCls& m) { m.modelMatrix = *r * m.modelMatrix; });
    return true;
}

// Only the sign of scale counts, not its size; zero takes the same branch as a negative value.
void zoomModels(const ShownModels& models, Camera& camera, double scale) {
    const bool in = scale > 0;
    if (camera.isOrth) {
        // The float constant widened to double, so zoomScale follows the same factor as the matrix
        // element.
        const double step = static_cast<double>(kOrthoZoomStep);  // 1.100000023841858
        forEachModel(models, false, [&](MeshOperationCls& m) {
            if (in) {
                // Element [3][3] feeds the homogeneous w, which divides the position: going from
                // 1.0 to 1.1 shows the model at about 0.91 of its size.
                m.modelMatrix[3][3] *= kOrthoZoomStep;
                m.zoomScale *= step;
            } else {
                m.modelMatrix[3][3] /= kOrthoZoomStep;
                m.zoomScale /= step;
            }
        });
        return;
    }
    camera.zoom(in ? kFovStep : -kFovStep, true);
    // Read after camera.zoom, so it tests the new fov. Example: a step from 179.5 to 180 lands on
    // the limit and leaves zoomScale unchanged, though zoomRestart is still set.
    const bool inRange = camera.fov > Camera::kMinFov && camera.fov < Camera::kMaxFov;
    forEachModel(models, false, [&](MeshOperationCls& m) {
        if (inRange) m.zoomScale += in ? 1.0 : -1.0;
        m.zoomRestart = 1;
    });
}

void animatedViewChange(const ShownModels& models, int viewId) {
    if (!models.current) return;
    // A second model identical to the current one is passed as null, so that it is not handled
    // twice.
    MeshOperationCls* second = models.second != models.current ? models.second : nullptr;
    MeshOperationCls::setAnalysisViewMode(viewId, models.current, second);
    for (MeshOperationCls* m : models.several) {
        if (!m || m == models.current || m == second) continue;
        // The order matters: the start matrix must be saved before setViewMode replaces
        // modelMatrix, and the target is read back from it afterwards. The rotation data is copied
        // from the current model, which setAnalysisViewMode has to have prepared first.
        m->transitionMatrix = m->modelMatrix;
        m->setViewMode(viewId);
        m->targetMatrix = m->modelMatrix;
        copyTransition(*models.current, *m);
    }
}

int immediateViewId(int viewId) {
    return (viewId == 1 || viewId == 2 || viewId == 5 || viewId == 6) ? viewId : 0;
}

void immediateViewChange(const ShownModels& models, int viewId) {
    const int id = immediateViewId(viewId);
    forEachModel(models, true, [&](MeshOperationCls& m) { m.setViewMode(id); });
}

void turnModels(const ShownModels& models, int degrees, bool horizontal) {
    forEachModel(models, true, [&](MeshOperationCls& m) {
        if (horizontal)
            m.setViewHorizIm(degrees);
        else
            m.setViewVertiIm(degrees);
    });
}

void rotateModelMatrixForView(ChestProsthesisMesh& prosthesis, int viewId, const glm::mat4& bodyFront,
                              const glm::mat4& oldBody) {
    // The hook is optional; without one the camera keeps its state and only the matrix changes.
    const MeshHooks& hooks = meshHooks();
    if (hooks.resetCamera) hooks.resetCamera();
    // Read from right to left: inverse(oldBody) expresses the prosthesis relative to the body,
    // bodyFront puts it on the front-facing body, and the view rotation turns both. With oldBody
    // equal to bodyFront the two cancel and only the view rotation remains. oldBody must be taken
    // before the body is turned, and must be invertible.
    prosthesis.modelMatrix =
        MeshOperationCls::viewIdRotation(viewId) * bodyFront * glm::inverse(oldBody) * prosthesis.modelMatrix;
}

void rotateViewHorizontally(ChestProsthesisMesh& prosthesis, int degrees) {
    // Starting from placementMatrix makes degrees an absolute angle: calls with 10 and then 20 end
    // at 20, not 30. It also discards whatever was in modelMatrix before.
    prosthesis.modelMatrix = glm::rotate(glm::mat4(1.0f), static_cast<float>(degrees) * kDegreesToRadians,
                                         glm::vec3(0.f, 1.f, 0.f)) *
                             prosthesis.placementMatrix;
}

void rotateViewVertically(ChestProsthesisMesh& prosthesis, int degrees) {
    prosthesis.modelMatrix = glm::rotate(glm::mat4(1.0f), static_cast<float>(degrees) * kDegreesToRadians,
                                         glm::vec3(1.f, 0.f, 0.f)) *
                             prosthesis.placementMatrix;
}

void setTurntable(const ShownModels& models, bool on) {
    forEachModel(models, true, [&](MeshOperationCls& m) {
        // Switching off leaves the swing fields and the model matrix as they are, so the model
        // stops where it stands; the next start resets the swing.
        if (on) {
            m.swingStep = 1.0f;
            m.swingAngle = 0.0f;
            m.swingPauseFrames = 60;
        }
        m.autoRotate = on ? 1 : 0;
        m.transitionPending = on ? 1 : 0;
    });
}

bool turntableCycleDone(const MeshOperationCls& model) {
    // Angle 0 is excluded because setTurntable starts there with step 1, and the cycle would count
    // as done at once. The exact comparison with 1.0f expects the step to hold that very value.
    return model.swingStep == 1.0f && model.swingAngle > -1.0f && model.swingAngle < 0.0f;
}

// The direction separates the legs that pass the same angle. Examples: angle 45 with step +1 gives
// 45/360 = 0.125, angle 0 with step -1 gives 180/360 = 0.5, and angle -45 with step +1 gives
// 315/360 = 0.875.
double turntableProgress(float swingAngle, float swingStep) {
    const double a = std::clamp(double(swingAngle), -90.0, 90.0);
    double travelled = 0.0;
    if (swingStep > 0.0f)
        travelled = a >= 0.0 ? a : 270.0 + (a + 90.0);
    else if (swingStep < 0.0f)
        travelled = 90.0 + (90.0 - a);
    else
        travelled = a > 0.0 ? 90.0 : 270.0;
    return std::clamp(travelled / 360.0, 0.0, 1.0);
}

void stopTransitions(const ShownModels& models) {
    // Unlike endTransitions, this writes no matrix and also reaches the several-models list;
    // autoRotate stays as it is.
    forEachModel(models, true, [](MeshOperationCls& m) { m.transitionPending = 0; });
}

void resetZoomScale(const ShownModels& models) {
    forEachModel(models, true, [](MeshOperationCls& m) { m.zoomScale = 1.0; });
}

void setProjection(Camera& camera, bool orthographic) {
    camera.isOrth = orthographic;
    // The projection kind is set before the reset, and fov and eye are copied after it, so that
    // appliedFov and panEye hold the reset values and not the previous zoom and pan.
    camera.reset();
    camera.appliedFov = camera.fov;
    camera.panEye = camera.eye;
}

RenderSwitchReport applyRenderOption(std::array<uint8_t, 4>& switches, int optionId) {
    enum { kLight = 0, kTexture = 1, kGrid = 2, kSpare = 3 };
    RenderSwitchReport report;
    // Any non-zero value counts as on and becomes 0; the return value is the new state.
    auto toggle = [&](int k) {
        switches[k] = switches[k] ? 0 : 1;
        return switches[k] != 0;
    };
    switch (optionId) {
    case 1000:
        switches[kLight] = 1;
        report.light = true;
        break;
    case -1000:
        switches[kLight] = 0;
        report.light = false;
        break;
    case 999:
        // The whole array is replaced, so the spare switch is cleared too, although the report has
        // no field for it.
        switches = {0, 1, 0, 0};
        report.light = false;
        report.texture = true;
        report.grid = false;
        break;
    case 0: report.light = toggle(kLight); break;
    case 1: report.texture = toggle(kTexture); break;
    case 2: report.grid = toggle(kGrid); break;
    case 3: toggle(kSpare); break;
    default: break;
    }
    // Fields left empty mean "not touched". Example: option 0 on {1, 1, 0, 0} gives {0, 1, 0, 0}
    // and reports only light = false.
    return report;
}

}  // namespace viewcontrol
