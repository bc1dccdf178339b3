// The view facade: turning, zooming, panning, view ids, projection, turntable and the
// render switches of the main view.
#include <chrono>
#include <thread>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/viewcontrol.h"
#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"

namespace {
using Millis = std::chrono::milliseconds;

// Holds the drawing off while a view change is made; false (logged by the scene) when a
// frame did not end within the limit, and the change is then dropped.
std::unique_lock<std::recursive_timed_mutex> holdFrames(int limitMs) {
    // The caller has to keep the returned lock in a variable for as long as it changes the view,
    // and must test owns_lock first. The mutex is recursive, so a thread that already holds it can
    // take it again.
    return getRenderHubs()->holdDrawing(Millis(limitMs));
}
}  // namespace

// Common path of setViewMode and setViewModeIm: the body changes first, then the prostheses and
// the skull follow it.
void backends::applyViewId(int viewId, bool animated) {
    auto hold = holdFrames(limits_.holdDrawingMs);
    const ShownModels models = shownModels();
    if (hold.owns_lock() && models.current) {
        MeshOperationCls* current = models.current;
        // Copied before the view change overwrites it; the followers need the old and the new
        // matrix to work out how the body moved.
        const glm::mat4 oldBody = current->modelMatrix;
        if (animated) {
            viewcontrol::animatedViewChange(models, viewId);
        } else {
            viewcontrol::immediateViewChange(models, viewId);
            // The body's change takes the id as it was given; the followers below get the
            // translated one, so this line has to stay after the change.
            viewId = viewcontrol::immediateViewId(viewId);
        }
        const FacadeServices& services = facadeServices();
        // A prosthesis keeps its place on the body: it follows the body's change of matrix.
        if (services.prostheses) {
            for (ChestProsthesisMesh* p : services.prostheses())
                if (p) viewcontrol::rotateModelMatrixForView(*p, viewId, current->baseMatrix, oldBody);
        }
        // Comes after the body's change, since it is handed the changed model together with the
        // matrix from before.
        if (services.skullViewChange) services.skullViewChange(viewId, animated, *current, oldBody);
    }
    // Asked for even when the hold failed or no model is shown.
    requestRedraw();
}

void backends::rotate(int x, int y) {
    auto hold = holdFrames(limits_.holdDrawingMs);
    if (hold.owns_lock()) {
        const ShownModels models = shownModels();
        // A running transition is ended before the drag is applied, so that the two do not work on
        // the same models at once.
        viewcontrol::endTransitions(models, *getCamera());
        viewcontrol::rotateModels(models, x, y);
    }
    requestRedraw();
}

void backends::camMove(int x, int y) {
    auto hold = holdFrames(limits_.holdDrawingMs);
    if (hold.owns_lock()) {
        viewcontrol::endTransitions(shownModels(), *getCamera());
        // The vertical distance changes sign on its way to the camera: a drag of (5, 8) becomes a
        // move of (5, -8).
        getCamera()->move(x, -y);
    }
    requestRedraw();
}

void backends::resize(double scale) {
    auto hold = holdFrames(limits_.holdDrawingMs);
    const ShownModels models = shownModels();
    if (hold.owns_lock() && models.current) {
        viewcontrol::endTransitions(models, *getCamera());
        viewcontrol::zoomModels(models, *getCamera(), scale);
    }
    requestRedraw();
}

void backends::setViewMode(uint viewId) { applyViewId(static_cast<int>(viewId), true); }

// Starts the animated change and then polls until it has ended or the limit is reached. The
// transition has to be finished elsewhere meanwhile, so a caller that keeps frames from being
// drawn waits out the whole limit.
void backends::setViewModeBlock(uint viewId) {
    setViewMode(viewId);
    waitUntil(
        [] {
            // The model is looked up at each poll because it may be replaced during the wait; with
            // no model there is nothing left to wait for.
            MeshOperationCls* current = getRenderHubs()->currentModel();
            return !current || !current->transitionPending;
        },
        Millis(limits_.transitionMs), Millis(limits_.pollMs), "setViewModeBlock: the view transition did not end",
        " (no frames drawn?)");
}

void backends::setViewModeIm(uint viewId) { applyViewId(static_cast<int>(viewId), false); }

namespace {
// Takes no hold itself, so callers must own one. The prostheses turn by the same angle as the
// models, which keeps them in place on the body.
void turnView(const ShownModels& models, int degrees, bool horizontal) {
    viewcontrol::turnModels(models, degrees, horizontal);
    const FacadeServices& services = facadeServices();
    if (!services.prostheses) return;
    for (ChestProsthesisMesh* p : services.prostheses()) {
        if (!p) continue;
        if (horizontal)
            viewcontrol::rotateViewHorizontally(*p, degrees);
        else
            viewcontrol::rotateViewVertically(*p, degrees);
    }
}
}  // namespace

void backends::setViewHorizIm(int val) {
    LOG(INFO) << "setViewHorizIm: " << val << " degrees";
    auto hold = holdFrames(limits_.holdDrawingMs);
    // Without the lock the turn is dropped, not made up later.
    if (hold.owns_lock()) turnView(shownModels(), val, true);
    requestRedraw();
}

void backends::setViewVertiIm(int val) {
    LOG(INFO) << "setViewVertiIm: " << val << " degrees";
    auto hold = holdFrames(limits_.holdDrawingMs);
    if (hold.owns_lock()) turnView(shownModels(), val, false);
    requestRedraw();
}

void backends::setViewType(bool isOrth) {
    const FacadeServices& services = facadeServices();
    // Without this service the projection changes at once; with it, the change waits for the
    // profile analysis, but no longer than the limit.
    if (services.profileAnalysisShown) {
        waitUntil(services.profileAnalysisShown, Millis(limits_.profileFlagMs), Millis(10),
                  "setViewType: the profile analysis was not drawn", "; the projection is set without it");
    }
    LOG(INFO) << "setViewType: " << (isOrth ? "orthographic" : "perspective") << " after the profile analysis";
    setViewTypeIm(isOrth);
}

void backends::setViewTypeIm(bool isOrth) {
    const FacadeServices& services = facadeServices();
    if (services.setProfileAnalysisShown) services.setProfileAnalysisShown(false);
    {
        // The inner block lets frames run again before the redraw and the signal.
        auto hold = holdFrames(limits_.holdDrawingMs);
        if (hold.owns_lock()) viewcontrol::setProjection(*getCamera(), isOrth);
    }
    requestRedraw();
    // Reports what the camera holds, not what was asked for: if the hold failed, the receiver
    // still gets the projection in use.
    emit getViewType(getCamera()->isOrth);
}

void backends::changeViewType() {
    Camera* camera = getCamera();
    {
        auto hold = holdFrames(limits_.holdDrawingMs);
        if (hold.owns_lock()) viewcontrol::setProjection(*camera, !camera->isOrth);
    }
    // Called outside the block above because it takes a hold of its own. The transition it starts
    // is stopped by the next call, so the view does not play the animation.
    setViewMode(1);
    viewcontrol::stopTransitions(shownModels());
    emit getViewType(camera->isOrth);
}

void backends::initViewType4Activemark() {
    LOG(INFO) << "initViewType4Activemark";
    Camera* camera = getCamera();
    // Kept for restoreViewType, so the two calls must alternate: a second call here would save the
    // orthographic setting made by the first one, and the user's perspective view would be lost.
    savedIsOrth_ = camera->isOrth;
    camera->isOrth = true;
    setViewMode(1);
    // The tool bar's projection switch shows the projection the view now has.
    emit getViewType(true);
}

void backends::restoreViewType() {
    LOG(INFO) << "restoreViewType: " << (savedIsOrth_ ? "orthographic" : "perspective");
    getCamera()->isOrth = savedIsOrth_;
    setViewMode(1);
    emit getViewType(savedIsOrth_);
}

void backends::autoRotateView(bool flag) {
    // The skull gets the same flag below, so that it starts and stops with the models.
    viewcontrol::setTurntable(shownModels(), flag);
    if (facadeServices().skullTurntable) facadeServices().skullTurntable(flag);
    requestRedraw();
}

bool backends::getJSMAutoRotateStaus() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    return current && viewcontrol::turntableCycleDone(*current);
}

void backends::reverse_render_option(int option_id) {
    const viewcontrol::RenderSwitchReport report =
        viewcontrol::applyRenderOption(jsonHubs::getInstance()->viewOption, option_id);
    // Each part of the report is optional, and only the switches it contains are announced.
    if (report.light) emit getLightType(*report.light);
    if (report.texture) emit getTexType(*report.texture);
    if (report.grid) emit getGirdType(*report.grid);
    requestRedraw();
}

void backends::lightOnforThirdParty() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current || !current->thirdParty) return;
    LOG(INFO) << "lightOnforThirdParty: light on for a mesh from another source";
    // Set to 1 rather than toggled, so calling this again leaves the light on.
    jsonHubs::getInstance()->viewOption[0] = 1;
    emit getLightType(true);
    requestRedraw();
}

void backends::setJSMScale() { viewcontrol::resetZoomScale(shownModels()); }
