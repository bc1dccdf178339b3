/*
 * Projects 69 landmarks of a model to the screen and hands the points to fillLandmarkMask for the
 * region asked. The four region functions differ only in kind and log name; they go through
 * buildMask, which supplies the program's scene, to landmarkMaskOf. That function takes the
 * drawing hold, switches the view, projects and fills, and gives up with an empty matrix at the
 * first thing missing.
 */
#include "landmarkmasks.h"

#include <easylogging++.h>

#include <cstdlib>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "core/landmarks/landmarkmaskpolygons.h"

cv::Mat landmarkMaskOf(LandmarkMask kind, MeshOperationCls* model, renderHubs* scene, const char* name) {
    if (!model || !scene) {
        LOG(ERROR) << name << ": no model";
        return cv::Mat();
    }
    std::unique_lock<std::recursive_timed_mutex> hold = scene->holdDrawing();
    if (!hold.owns_lock()) {
        LOG(ERROR) << name << ": the view did not let go within the limit; no mask";
        return cv::Mat();
    }
    MeshOperationCls* current = scene->currentModel();
    if (!current) {
        LOG(ERROR) << name << ": no model";
        return cv::Mat();
    }
    Camera* camera = getCamera();
    const int W = int(camera->width), H = int(camera->height);
    // The view is switched before the camera matrix is read, because the switch resets the camera;
    // a matrix taken earlier would project into the old view.
    current->setViewMode(landmarkMaskViewCode(kind));
    ScreenView view;
    view.cameraMatrix = camera->getMatrix();
    view.width = float(W);
    view.height = float(H);
    std::vector<glm::vec2> L(69, glm::vec2(0.0f));
    for (size_t k = 0; k < L.size(); ++k) {
        // The sign of an entry is dropped, so -120 names vertex 120. Entry 0 counts as unset, and
        // a single unset landmark ends the call without a mask.
        const int vertex = k < current->fmi.size() ? std::abs(current->fmi[k]) : 0;
        if (vertex <= 0 || size_t(vertex) >= model->verts.size()) {
            LOG(ERROR) << name << ": landmark " << k << " has no vertex; no mask";
            return cv::Mat();
        }
        L[k] = glm::vec2(projectVertex2Screen(vertex, *model, view));
    }
    return fillLandmarkMask(kind, L, W, H);
}

namespace {
cv::Mat buildMask(LandmarkMask kind, MeshOperationCls* model, const char* name) {
    return landmarkMaskOf(kind, model, getRenderHubs(), name);
}
}  // namespace

cv::Mat eyesMaskFromLandmarks(MeshOperationCls* model) { return buildMask(LandmarkMask::Eyes, model, "eyesMaskFromLandmarks"); }
cv::Mat faceDiffMaskFromLandmarks(MeshOperationCls* model) {
    return buildMask(LandmarkMask::FaceDiff, model, "faceDiffMaskFromLandmarks");
}
cv::Mat sideProfileMaskFromLandmarks(MeshOperationCls* model) {
    return buildMask(LandmarkMask::SideProfile, model, "sideProfileMaskFromLandmarks");
}
cv::Mat noseMaskFromLandmarks(MeshOperationCls* model) { return buildMask(LandmarkMask::Nose, model, "noseMaskFromLandmarks"); }
