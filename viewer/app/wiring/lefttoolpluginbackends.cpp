// The tool-panel tear-downs: their sequences, the shared steps and the hand-shake with the
// render thread.
#include "lefttoolpluginbackends.h"

#include <QPainter>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <easylogging++.h>

#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "paneljobs.h"
#include "teardownservices.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"

// One table for the whole process, created on first use. Callers get a reference to the same
// object, so a hook installed later is seen by the next step that runs.
TearDownServices& tearDownServices() {
    static TearDownServices services;
    return services;
}

namespace {

void trace(const char* step) {
    const TearDownServices& s = tearDownServices();
    if (s.trace) s.trace(step);
}

// Warns once per step text for the life of the process. The text includes the argument, so
// "setImageFinish false" and "setImageFinish true" are warned about separately, while
// "deleteArapCls" from two tear-downs gives one warning. The mutex is needed because steps run
// both on the calling thread and inside render-thread tasks.
void logSkippedOnce(const char* step) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.insert(step).second) LOG(WARNING) << "tear-down step " << step << " skipped: no hook installed";
}

// One step into a part built elsewhere: traced, then run when its hook is installed.
template <class Fn, class... Args>
void hook(const char* step, const Fn& fn, Args&&... args) {
    // Traced before the hook is tested, so a trace shows the full sequence of steps even where no
    // hook is installed. A return value of the hook is dropped; steps that need one call their
    // member directly.
    trace(step);
    if (fn)
        fn(std::forward<Args>(args)...);
    else
        logSkippedOnce(step);
}

// ---- real steps (traced under their names)

void clearOverlay() { hook("clearOverlay", tearDownServices().clearOverlay); }

// A view is removed by setting an empty render function under its name. Callers that must also
// undo a layout ask holdsViewRender first, because after this call the answer has changed.
void removeViewRender(const char* name) {
    trace((std::string("removeViewRender ") + name).c_str());
    getRenderHubs()->setViewRender(name, {});
}

void removeOverlayRender(const char* name) {
    trace((std::string("removeOverlayRender ") + name).c_str());
    getRenderHubs()->removeOverlayRender(name);
}

bool holdsViewRender(const char* name) { return getRenderHubs()->hasViewRender(name); }

// Before a tear-down removes views, unloads models or frees meshes: the panel's jobs are
// cancelled and waited for (with PanelJobs::kTearDownMs), so that none registers a view or
// writes into a model after its panel has gone. A job that outlives the limit is logged by
// its owner; what it uses is kept until it ends (the skull meshes, the second model's
// tear-down checks that it is still the one it found).
void cancelPanelJobs(std::initializer_list<const char*> panels, const char* teardown) {
    // The panels are handled one after the other: the second is not cancelled until the wait for
    // the first has ended, so with several panels the waits can add up.
    PanelJobs* jobs = getPanelJobs();
    for (const char* panel : panels) jobs->cancelAndWait(QString::fromLatin1(panel), teardown);
}

// Camera::setViewport (factorW × width, factorH × height, layout 0).
void widenViewport(float factorW, float factorH) {
    // The factors are relative to the camera's present size. With a split view of 960 × 1080, the
    // factors (2, 1) give 1920 × 1080 again; calling it twice would double the width twice, so
    // callers do it only while the split view is still registered. Factors (1, 1) keep the size
    // and only set layout 0.
    trace("setViewport");
    Camera* camera = getCamera();
    camera->setViewport(factorW * camera->width, factorH * camera->height, 0);
}

void setGradientTypeZero() {
    trace("setGradientType 0");
    if (meshRender* mesh = getMeshRender()) mesh->setGradientType(0);
}

// Model changes that frames read: made with the drawing held off.
template <class Change>
void changeCurrentModel(const char* step, Change change) {
    // Without a current model the step does nothing. If drawing cannot be held off in time, the
    // change is dropped with an error and the tear-down goes on, so later steps must not assume
    // that it was made. The hold lasts until this function returns and therefore covers the whole
    // change.
    trace(step);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return;
    auto hold = getRenderHubs()->holdDrawing();
    if (!hold.owns_lock()) {
        LOG(ERROR) << "tear-down step " << step << " dropped: a frame did not end in time";
        return;
    }
    change(*model);
}

// Changes only the vertices in memory. The tear-downs 2_1, 2_2, 3_4 and 4_2 send them to the
// graphics buffer afterwards with updateVertBufferStep; 2_3 to 2_5 bind the model again instead.
void zeroVertexFlags() {
    changeCurrentModel("zeroVertexFlags", [](MeshOperationCls& m) {
        for (VertItem& v : m.verts) v.color_weight = 0.0f;
    });
}

// The derived data after the simulation panels changed the vertices. An imported mesh without
// placed landmarks keeps the pose of its import (a full rebuild would re-derive its frame and
// the view would jump); its normals came with the committed surface.
void refresh() {
    changeCurrentModel("refresh", [](MeshOperationCls& m) {
        if (m.rebuildsAfterLandmarkEdit()) {
            m.updateMeshData(false);
            return;
        }
        // The pose is kept, but the vertices have moved, so the bounding box still has to be
        // computed again.
        m.calBoundingBox();
        m.dirty = 1;
    });
}

// Takes back marks that are kept as the sign of a face's entries: {-12, 40, -7, 3} becomes {12,
// 40, 7, 3}. Faces without a mark are unchanged, so running it twice does no harm.
void unmarkFaces() {
    changeCurrentModel("unmarkFaces", [](MeshOperationCls& m) {
        for (FaceItem& f : m.faces)
            for (int k = 0; k < 4; ++k) f[k] = std::abs(f[k]);
    });
}

// ---- render-thread steps (inside posted tasks)

void clearClipStep() {
    // The tear-downs that use this run it before plainClipPass, so that the pass works on the
    // cleared clip state.
    trace("clearClip");
    if (clipRender* clip = getClipRender()) clip->clearClip();
}

// The shared pointer keeps the steps object alive for the length of the call. With no steps
// installed the pass is left out.
void plainClipPass() {
    trace("plainClipPass");
    if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps()) steps->clipPass(nullptr);
}

// renderHubs::bindModel (current model).
void bindCurrent() {
    // Binding goes through the installed GPU steps when there are any and through the hub
    // otherwise, so unlike the clip pass it is attempted in both cases.
    trace("bindModel");
    if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps())
        steps->bindModel(nullptr);
    else
        getRenderHubs()->bindModel(nullptr);
}

// The model is bound first, so that the clip pass runs on the newly bound data.
void rebindTask() {
    bindCurrent();
    plainClipPass();
}

// A vertSsbo of 0 means that the model has no vertex buffer yet, so there is nothing to update;
// the vertices in memory are left as they are.
void updateVertBufferStep() {
    trace("updateVertBuffer");
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (model && model->vertSsbo != 0) getStreamHubs()->updateVertBuffer(model->verts, model);
}

// The current model's texture image handed to its upload function (render thread).
void uploadTexture(const QImage& image) {
    // The upload function gets a deep copy, so its pixels are not shared with model->texture,
    // which later steps may paint on.
    trace("textureUpload");
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return;
    if (model->textureUpload)
        model->textureUpload(image.copy());
    else
        LOG(WARNING) << "tear-down: the current model has no texture upload function; texture not refreshed";
}

// Patch step A (flag3) / B (flag4) and the saved texture (flag1) of the eye and nose tools.
void restoreTexture(bool flag1, bool flag3, bool flag4, bool withSignals) {
    // Runs on the render thread. The order matters: the saved texture replaces the current one
    // first, then the A patches are painted on it, then the B patches, which win where both cover
    // a pixel. The upload follows even when no restore data came, so the texture the model holds
    // is sent again. With signals, setImageFinish false and true enclose the whole work, and the
    // closing call is made without a model too.
    const TearDownServices& s = tearDownServices();
    if (withSignals) hook("setImageFinish false", s.setImageFinish, false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    TearDownTextureRestore data;
    trace("textureRestoreData");
    bool haveData = false;
    // Called directly and not through hook(), because the result tells whether data was filled in.
    if (s.textureRestoreData)
        haveData = s.textureRestoreData(data);
    else
        logSkippedOnce("textureRestoreData");
    if (model && haveData) {
        // A null saved texture is ignored, since taking it over would leave the model without an
        // image.
        if (flag1 && !data.savedTexture.isNull()) model->texture = data.savedTexture;
        if (flag3) {
            trace("patchStepA");
            model->texture = pasteTexturePatches(model->texture, data.regions, data.patchesA, false);
        }
        if (flag4) {
            trace("patchStepB");
            model->texture = pasteTexturePatches(model->texture, data.regions, data.patchesB, true);
            // Step B has fitted the region sizes to its patches, so the changed regions are handed
            // back to their owner.
            hook("setRestoreRegions", s.setRestoreRegions, data.regions);
        }
    }
    if (model) uploadTexture(model->texture);
    if (withSignals) hook("setImageFinish true", s.setImageFinish, true);
}

}  // namespace

// Paints patch i at region i of a copy of the image and returns the result. With fitRegions the
// caller's regions are changed too: each takes the size of its patch and keeps its top-left
// corner. Without it a region only limits how much of the patch is painted. The returned image may
// have another pixel format than the one passed in.
QImage pasteTexturePatches(QImage image, std::vector<QRectF>& regions, const std::vector<QImage>& patches,
                           bool fitRegions) {
    if (image.isNull()) return image;
    // Formats other than these two are converted to RGB32, which drops an alpha channel.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    // Source mode replaces the pixels, alpha included, instead of blending the patch over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The shorter list decides: with three regions and two patches, the third region is neither
    // painted nor fitted.
    const std::size_t n = std::min(regions.size(), patches.size());
    for (std::size_t i = 0; i < n; ++i) {
        const QImage& patch = patches[i];
        if (patch.isNull()) continue;
        if (fitRegions) {
            regions[i].setWidth(patch.width());
            regions[i].setHeight(patch.height());
        }
        // Position and size are rounded separately, halves away from zero: x = 10.5 gives 11, and
        // a width of 20.4 gives 20.
        const QRect target(static_cast<int>(std::lround(regions[i].x())), static_cast<int>(std::lround(regions[i].y())),
                           static_cast<int>(std::lround(regions[i].width())),
                           static_cast<int>(std::lround(regions[i].height())));
        // Cuts off what lies outside the image. A region at (-10, 20) of 50 × 30 becomes (0, 20)
        // with 40 × 30, and the source then starts at (10, 0) in the patch, so the visible part
        // stays in its place.
        const QRect clipped = target.intersected(image.rect());
        if (clipped.isEmpty()) continue;
        // The patch's pixels at the same offsets (no scaling); a smaller patch fills less.
        const QRect source(clipped.topLeft() - target.topLeft(), clipped.size());
        painter.drawImage(clipped.topLeft(), patch, source);
    }
    // The painter has to let go of the image before the image is moved into the return value; its
    // destructor would run only after that.
    painter.end();
    return image;
}

// ---------------------------------------------------------------- hand-shake

void LeftToolPlugInBackends::post(const char* what, Work work) {
    // Queues the work and returns at once, without touching the hand-shake values. Used alone
    // where nothing after it depends on the result, as in destructionForQml4_1.
    trace((std::string("post ") + what).c_str());
    getRenderHubs()->addTask(std::move(work));
}

// Runs work on the render thread and waits for its end. The task stores its number before it sets
// taskDone, so a waiter that sees the flag also sees the number. If post 7 timed out and ends
// during the wait for post 8, donePost_ is 7 and the wait goes on. The task uses this object,
// which must therefore outlive a task whose wait ran out. Calling it on the render thread would
// block the very thread that has to run the task.
bool LeftToolPlugInBackends::postAndWait(const char* what, Work work) {
    taskDone.store(false);
    const std::uint64_t number = ++postCount_;
    post(what, [this, number, work = std::move(work)] {
        work();
        donePost_.store(number);
        taskDone.store(true);
    });
    return waitTaskDone(number, what);
}

// False means that the time limit passed, not that the task was cancelled: it may still run later.
// The tear-downs ignore the result and continue.
bool LeftToolPlugInBackends::waitTaskDone(std::uint64_t number, const char* what) {
    // A task posted by an earlier tear-down whose wait ran out may still end later; only
    // this post's own end counts.
    if (!waitUntil([&] { return taskDone.load() && donePost_.load() >= number; }, std::chrono::milliseconds(limits_.taskMs),
                   std::chrono::milliseconds(limits_.pollMs),
                   std::string("tear-down ") + what + ": the render thread did not run the task",
                   " (no current model or no frames); going on without it"))
        return false;
    taskDone.store(false);
    return true;
}

// Meant to be called after a view or overlay has been removed: a frame that began before the
// removal may still use it, while later frames no longer find it. Returns false when the limit
// passes first.
bool LeftToolPlugInBackends::waitWhileDrawing(const char* what) {
    trace("waitWhileDrawing");
    renderHubs* scene = getRenderHubs();
    return waitUntil([scene] { return !scene->drawing.load(); }, std::chrono::milliseconds(limits_.drawingMs),
                     std::chrono::milliseconds(limits_.pollMs), std::string("tear-down ") + what + ": a frame did not end");
}

// The logged names are the views still registered at the end, so a view that a panel left behind
// can be read from this line.
void LeftToolPlugInBackends::finished(const char* name) {
    std::string views;
    for (const std::string& v : getRenderHubs()->viewRenderNames()) views += (views.empty() ? "" : " ") + v;
    LOG(INFO) << "tear-down " << name << " done; view renders: [" << views << "]";
}

// ---------------------------------------------------------------- shared steps

// The comparison panels leave the camera as a plain view starts: the zoom of their views
// does not carry over into the next tool.
static void resetComparisonCamera(const char* name) {
    getCamera()->reset();
    LOG(INFO) << name << ": camera zoom reset";
}

// Does nothing unless the triple view is registered, which lets the group 2 tear-downs call it
// without asking. The second model is discarded last, after the view is gone and the running frame
// has been waited for, because that frame may still draw it. The early return also leaves a second
// model untouched when there is no triple view.
void LeftToolPlugInBackends::leaveTripleView() {
    if (!holdsViewRender("bindDiffMeshTripleView")) return;
    const TearDownServices& s = tearDownServices();
    hook("drawLinesAndLebels 0", s.drawLinesAndLebels, 0);
    hook("setMultiViewSwitchStatus false", s.setMultiViewSwitchStatus, false);
    widenViewport(2.0f, 1.0f);
    removeViewRender("bindDiffMeshTripleView");
    waitWhileDrawing("leaveTripleView");
    discardSecondModel();
}

// Takes the second model out of the hub, has the render thread release its buffers, then deletes
// it here. The exchange succeeds only if the hub still holds the model just looked up; one that
// another thread has replaced is left alone. True means that the model was deleted by this call;
// false can mean that none was there, that it was replaced, or that its deletion was left to the
// task.
bool LeftToolPlugInBackends::discardSecondModel() {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* model = getRenderHubs()->secondModel();
    if (!model) return false;
    trace("discardSecondModel");
    // The model leaves the hub now: frames after this draw no second model, and the task
    // below owns it. 0: posted, 1: the task ran, 2: the wait gave up (the task deletes it).
    if (!hub->diffMesh.compare_exchange_strong(model, nullptr)) return false;
    // Shared by this function and the task, since the task may run after this function has
    // returned.
    auto state = std::make_shared<std::atomic<int>>(0);
    getRenderHubs()->addTask([model, state] {
        trace("releaseSecondModel");
        // The buffers are released on the render thread and before the model is deleted, as the
        // call reads them from the model.
        if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps()) steps->releaseModelBuffers(*model);
        plainClipPass();
        int expected = 0;
        if (!state->compare_exchange_strong(expected, 1)) delete model;  // abandoned by the wait
    });
    // An empty message is passed because the timeout is reported below, once it is certain that
    // the task did not finish at the last moment.
    if (!waitUntil([&] { return state->load() != 0; }, std::chrono::milliseconds(limits_.textureMs),
                   std::chrono::milliseconds(limits_.pollMs), std::string())) {
        int expected = 0;
        // Both sides try to move the state away from 0 and only one can succeed. If this side wins
        // (0 to 2), the task finds 2 and deletes the model; if the task won (0 to 1), the exchange
        // fails and the deletion below applies. The model is thus deleted exactly once.
        if (state->compare_exchange_strong(expected, 2)) {
            LOG(ERROR) << "discardSecondModel: the render thread did not release the second model within "
                       << limits_.textureMs << " ms; it is deleted when the render thread next runs";
            return false;
        }
        // else the task ended just now
    }
    trace("deleteSecondModel");
    delete model;
    return true;
}

// ---------------------------------------------------------------- group 1

void LeftToolPlugInBackends::destructionForQml1_1() {
    // The viewport is widened only while the split view is registered, since the factor 2 undoes
    // its halved width.
    if (holdsViewRender("adjustPlaineSplitView")) {
        hook("drawLinesAndLebels 0", tearDownServices().drawLinesAndLebels, 0);
        widenViewport(2.0f, 1.0f);
        removeViewRender("adjustPlaineSplitView");
    }
    clearOverlay();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // An imported mesh without placed landmarks is left entirely as it is here; the lighter branch
    // of refresh is not wanted.
    if (model && model->rebuildsAfterLandmarkEdit()) refresh();
    postAndWait("destructionForQml1_1", [] {
        bindCurrent();
        clearClipStep();
        plainClipPass();
    });
    finished("destructionForQml1_1");
}

// With saveFlag the pending removal goes to the applyRemovement hook; without it the face marks
// are taken back, so the faces stay. Either way the model is bound again, because its faces may
// have changed.
void LeftToolPlugInBackends::destructionForQml1_2(bool saveFlag) {
    const TearDownServices& s = tearDownServices();
    if (saveFlag)
        hook("applyRemovement false", s.applyRemovement, false);
    else
        unmarkFaces();
    postAndWait("destructionForQml1_2", [] {
        hook("clearPickxy", tearDownServices().clearPickxy);
        clearClipStep();
        rebindTask();
    });
    finished("destructionForQml1_2");
}

// The morph panel: its open gesture, its point and region, and its injection state.
void LeftToolPlugInBackends::destructionForQml1_3() {
    // The injection point and the deleteArapCls step are dealt with on the calling thread, before
    // the task. The task clears the pick and the clip but does not bind the model again.
    const TearDownServices& s = tearDownServices();
    hook("clearInjectPoint", s.clearInjectPoint);
    hook("deleteArapCls", s.deleteArapCls);
    postAndWait("destructionForQml1_3", [] {
        hook("clearPickxy", tearDownServices().clearPickxy);
        clearClipStep();
        plainClipPass();
    });
    finished("destructionForQml1_3");
}

// The skull jobs are ended first, so that none registers a view again after its removal below.
// With cutFlag the cut is undone: face marks, pick and clip are cleared and the model is bound
// again. The skull meshes go last, after the views and the overlay are removed and the running
// frame was waited for, since that frame may still draw them.
void LeftToolPlugInBackends::destructionForQml1_4(bool cutFlag) {
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"skull"}, "destructionForQml1_4");
    if (cutFlag) {
        unmarkFaces();
        postAndWait("destructionForQml1_4", [] {
            hook("clearPickxy", tearDownServices().clearPickxy);
            clearClipStep();
            rebindTask();
        });
    }
    trace("reverse_render_option -1000");
    getBackends()->reverse_render_option(-1000);
    removeViewRender("skullRender");
    // The skull backend lays its split view out and gives the camera its full view back.
    if (holdsViewRender("spiltViewForSkullPick")) hook("leaveSkullSplitView", s.leaveSkullSplitView);
    hook("contrastViewForSkulls false", s.contrastViewForSkulls, false);
    removeOverlayRender("showCBBox");
    waitWhileDrawing("destructionForQml1_4");
    hook("clearMatchingPts", s.clearMatchingPts);
    hook("deleteSkullMeshes", s.deleteSkullMeshes);
    finished("destructionForQml1_4");
}

// Posts no render-thread task: it ends the panel's jobs, clears the overlay and waits for the
// running frame before saveSoftTissueKpt is called.
void LeftToolPlugInBackends::destructionForQml1_5() {
    cancelPanelJobs({"softTissue"}, "destructionForQml1_5");
    clearOverlay();
    waitWhileDrawing("destructionForQml1_5");
    hook("saveSoftTissueKpt false", tearDownServices().saveSoftTissueKpt, false);
    finished("destructionForQml1_5");
}

// ---------------------------------------------------------------- group 2

void LeftToolPlugInBackends::destructionForQml2_1(bool flag) {
    // The synchronisation, when asked for, comes before refresh, so that the derived data is
    // computed from the final vertices. The weights are zeroed before the task uploads the
    // vertices; in the other order the old weights would stay in the buffer.
    const TearDownServices& s = tearDownServices();
    leaveTripleView();
    if (flag) hook("vertsSynchronization", s.vertsSynchronization);
    refresh();
    clearOverlay();
    zeroVertexFlags();
    hook("simulationClear", s.simulationClear);
    postAndWait("destructionForQml2_1", [] {
        updateVertBufferStep();
        rebindTask();
    });
    finished("destructionForQml2_1");
}

// flag2 asks for the vertex synchronisation; flag1, flag3 and flag4 select the saved texture,
// patch step A and patch step B. The eyelid border lines are saved before they are hidden. The
// texture is restored inside the task because its upload belongs on the render thread; the flags
// are captured by value, as the task may run after this function has given up waiting.
void LeftToolPlugInBackends::destructionForQml2_2(bool flag1, bool flag2, bool flag3, bool flag4) {
    const TearDownServices& s = tearDownServices();
    hook("saveTeachingLines eyelidBorder", s.saveTeachingLines, QStringLiteral("eyelidBorder"), false);
    hook("unShowTeachingLines eyelidBorder", s.unShowTeachingLines, QStringLiteral("eyelidBorder"));
    zeroVertexFlags();
    if (flag2) hook("vertsSynchronization", s.vertsSynchronization);
    hook("undoClear 30", s.undoClear, 30);
    hook("simulationClear", s.simulationClear);
    hook("clearEyelidOrEyebrowPoint", s.clearEyelidOrEyebrowPoint);
    refresh();
    clearOverlay();
    leaveTripleView();
    postAndWait("destructionForQml2_2", [flag1, flag3, flag4] {
        restoreTexture(flag1, flag3, flag4, true);
        bindCurrent();
        updateVertBufferStep();
        plainClipPass();
    });
    hook("restetCnt", s.restetCnt);
    finished("destructionForQml2_2");
}

// The flags are numbered differently from destructionForQml2_2: flag1 is the vertex
// synchronisation and flag2 is patch step A. No saved texture, no step B and no setImageFinish
// signals are used.
void LeftToolPlugInBackends::destructionForQml2_3(bool flag1, bool flag2) {
    const TearDownServices& s = tearDownServices();
    leaveTripleView();
    if (flag1) hook("vertsSynchronization", s.vertsSynchronization);
    refresh();
    clearOverlay();
    hook("simulationClear", s.simulationClear);
    zeroVertexFlags();
    postAndWait("destructionForQml2_3", [flag2] {
        restoreTexture(false, flag2, false, false);
        rebindTask();
    });
    finished("destructionForQml2_3");
}

// The same sequence as destructionForQml2_3 without the texture part.
void LeftToolPlugInBackends::destructionForQml2_4(bool flag) {
    const TearDownServices& s = tearDownServices();
    leaveTripleView();
    if (flag) hook("vertsSynchronization", s.vertsSynchronization);
    refresh();
    clearOverlay();
    hook("simulationClear", s.simulationClear);
    zeroVertexFlags();
    postAndWait("destructionForQml2_4", [] { rebindTask(); });
    finished("destructionForQml2_4");
}

// Has no synchronisation flag: the vertices are taken as they stand. The weights are zeroed before
// refresh here, so a rebuild already sees them cleared.
void LeftToolPlugInBackends::destructionForQml2_5() {
    const TearDownServices& s = tearDownServices();
    leaveTripleView();
    trace("reverse_render_option -1000");
    getBackends()->reverse_render_option(-1000);
    hook("simulationClear", s.simulationClear);
    hook("deleteTextureImgOriInject", s.deleteTextureImgOriInject);
    zeroVertexFlags();
    refresh();
    clearOverlay();
    hook("deleteArapCls", s.deleteArapCls);
    postAndWait("destructionForQml2_5", [] { rebindTask(); });
    finished("destructionForQml2_5");
}

// ---------------------------------------------------------------- group 3

void LeftToolPlugInBackends::destructionForQml3_1() {
    // clearPickxy runs on the calling thread here, while group 1 runs it inside the task. The
    // distance tool is deleted in the task, ahead of the clip pass.
    const TearDownServices& s = tearDownServices();
    hook("resetLabels", s.resetLabels);
    clearOverlay();
    hook("clearPickxy", s.clearPickxy);
    hook("unShowTeachingLines lines", s.unShowTeachingLines, QStringLiteral("lines"));
    postAndWait("destructionForQml3_1", [] {
        hook("deleteDistanceTool", tearDownServices().deleteDistanceTool);
        clearClipStep();
        plainClipPass();
    });
    finished("destructionForQml3_1");
}

namespace {
// Asks the automatic volume to stop and waits (with a limit) until it has.
void stopAutoVolume(int limitMs, int pollMs) {
    // Without an autoVolumeRunning hook there is no way to see the end, so only the stop request
    // is made. When the limit passes, the tear-down goes on.
    const TearDownServices& s = tearDownServices();
    hook("autoVolumeStop", s.autoVolumeStop);
    if (!s.autoVolumeRunning) return;
    waitUntil([&s] { return !s.autoVolumeRunning(); }, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(pollMs),
              "tear-down: the automatic volume did not stop");
}
}  // namespace

// The jobs and the automatic volume are stopped first, so that they no longer write while their
// data is deleted. The edge overlay is removed and the running frame waited for before the volumes
// are deleted.
void LeftToolPlugInBackends::destructionForQml3_4() {
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"autoVolume", "comparison"}, "destructionForQml3_4");
    hook("deleteFreemaskImg", s.deleteFreemaskImg);
    stopAutoVolume(limits_.volumeMs, limits_.pollMs);
    removeOverlayRender("showTeachingLines");
    hook("deleteTeachingLines lines", s.deleteTeachingLines, QStringLiteral("lines"));
    removeOverlayRender("AutoVolumeEdge");
    waitWhileDrawing("destructionForQml3_4");
    hook("multiLableConstruction", s.multiLableConstruction, QString());
    zeroVertexFlags();
    hook("deleteAutoVolume", s.deleteAutoVolume);
    hook("deleteManualVolume", s.deleteManualVolume);
    removeViewRender("diffView");
    // A second wait is needed because "diffView" has only now been removed; a frame that started
    // since the first wait may still draw the second model, which is discarded next.
    waitWhileDrawing("destructionForQml3_4");
    discardSecondModel();
    clearOverlay();
    hook("setSelectedColor 0", s.setSelectedColor, 0);
    trace("setViewTypeIm false");
    getBackends()->setViewTypeIm(false);
    postAndWait("destructionForQml3_4", [] {
        updateVertBufferStep();
        clearClipStep();
        plainClipPass();
        // Set inside the task, after the clip pass, so that the requested frame shows the finished
        // state.
        getRenderHubs()->redraw.store(true);
    });
    finished("destructionForQml3_4");
}

// Posts no task and waits for nothing; it consists of hook calls and backend settings.
void LeftToolPlugInBackends::destructionForQml3_5() {
    const TearDownServices& s = tearDownServices();
    hook("isClearAnalysisData true", s.isClearAnalysisData, true);
    trace("autoRotateView false");
    getBackends()->autoRotateView(false);
    hook("faceAnalysis -100", s.faceAnalysis, -100);
    hook("setFaceAnalysisFlag true", s.setFaceAnalysisFlag, true);
    hook("clearDrawLinesData", s.clearDrawLinesData);
    trace("setViewModeIm 1");
    getBackends()->setViewModeIm(1);
    finished("destructionForQml3_5");
}

// ---------------------------------------------------------------- group 4

void LeftToolPlugInBackends::destructionForQml4_1() {
    // The split and one-screen views are not removed here but handed to their hooks, and only if
    // registered. The clip task is posted without a wait, so it may still be pending when "done"
    // is logged, and the view list in that line may still name a view being closed.
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"comparison"}, "destructionForQml4_1");
    hook("deleteFreemaskImg", s.deleteFreemaskImg);
    hook("clearFreeAreaRecords", s.clearFreeAreaRecords);
    if (holdsViewRender("splitView")) hook("startDeleteSplitViewThread", s.startDeleteSplitViewThread);
    if (holdsViewRender("oneScreenContrastView"))
        hook("startDeleteOneScreenViewThread", s.startDeleteOneScreenViewThread);
    post("destructionForQml4_1", [] {
        clearClipStep();
        plainClipPass();
    });
    resetComparisonCamera("destructionForQml4_1");
    getRenderHubs()->redraw.store(true);
    finished("destructionForQml4_1");
}

// Ends jobs of three panels and then undoes whichever comparison views are registered; the checks
// are independent, so several can apply. Only the triple view halves the width and needs the
// factor 2; "crossMeshView" needs just layout 0, and "bindDiffMeshCrossView" no viewport change.
void LeftToolPlugInBackends::destructionForQml4_2() {
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"organExport", "autoVolume", "comparison"}, "destructionForQml4_2");
    hook("setFontFamily", s.setFontFamily, QStringLiteral("Microsoft YaHei"), 25);
    hook("setFontColor", s.setFontColor, 255, 255, 255);
    hook("clearEditPointFlag", s.clearEditPointFlag);
    stopAutoVolume(limits_.volumeMs, limits_.pollMs);
    removeOverlayRender("AutoVolumeEdge");
    hook("multiLableConstruction", s.multiLableConstruction, QString());
    zeroVertexFlags();
    hook("deleteAutoVolume", s.deleteAutoVolume);
    hook("clearNoseLineFlag", s.clearNoseLineFlag);
    removeOverlayRender("showClipLineforCrossMesh");
    hook("clearCrossMeshClipLines", s.clearCrossMeshClipLines);
    hook("clearDrawLinesFreeData", s.clearDrawLinesFreeData);
    if (holdsViewRender("bindDiffMeshTripleView")) {
        hook("drawLinesAndLebels 0", s.drawLinesAndLebels, 0);
        widenViewport(2.0f, 1.0f);
        removeViewRender("bindDiffMeshTripleView");
        setGradientTypeZero();
    }
    if (holdsViewRender("bindDiffMeshCrossView")) {
        removeViewRender("bindDiffMeshCrossView");
        setGradientTypeZero();
    }
    if (holdsViewRender("crossMeshView")) {
        removeViewRender("crossMeshView");
        widenViewport(1.0f, 1.0f);
        setGradientTypeZero();
    }
    // Removed without asking, since no layout has to be undone with it; the second model is
    // discarded afterwards, when these views are gone.
    removeViewRender("diffView");
    discardSecondModel();
    postAndWait("destructionForQml4_2", [] {
        updateVertBufferStep();
        clearClipStep();
        plainClipPass();
    });
    clearOverlay();
    getRenderHubs()->redraw.store(true);
    resetComparisonCamera("destructionForQml4_2");
    getRenderHubs()->redraw.store(true);
    finished("destructionForQml4_2");
}

// Unlike 4_1 and 4_7, this one takes the split view apart itself: viewport, separator lines, view,
// wait for the running frame, then the second model. Without a split view the second model is not
// touched.
void LeftToolPlugInBackends::destructionForQml4_3() {
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"comparison"}, "destructionForQml4_3");
    if (holdsViewRender("splitView")) {
        widenViewport(2.0f, 1.0f);
        hook("drawLinesAndLebels 0", s.drawLinesAndLebels, 0);
        removeViewRender("splitView");
        waitWhileDrawing("destructionForQml4_3");
        discardSecondModel();
    }
    trace("autoRotateView false");
    getBackends()->autoRotateView(false);
    hook("isClearAnalysisData true", s.isClearAnalysisData, true);
    trace("setViewModeIm 1");
    getBackends()->setViewModeIm(1);
    clearOverlay();
    // A single blank clears the multi labels just as the empty string in destructionForQml4_2
    // does.
    hook("multiLableConstruction", s.multiLableConstruction, QStringLiteral(" "));
    getRenderHubs()->redraw.store(true);
    postAndWait("destructionForQml4_3", [] {
        bindCurrent();
        clearClipStep();
        plainClipPass();
    });
    resetComparisonCamera("destructionForQml4_3");
    getRenderHubs()->redraw.store(true);
    finished("destructionForQml4_3");
}

// The split view is left to its hook, as in 4_1, but the clip task is waited for. The vertices are
// uploaded before the clip pass, so the pass works on current data.
void LeftToolPlugInBackends::destructionForQml4_7() {
    const TearDownServices& s = tearDownServices();
    cancelPanelJobs({"comparison"}, "destructionForQml4_7");
    if (holdsViewRender("splitView")) hook("startDeleteSplitViewThread", s.startDeleteSplitViewThread);
    clearOverlay();
    hook("deleteTextureFeatureMatch", s.deleteTextureFeatureMatch);
    postAndWait("destructionForQml4_7", [] {
        updateVertBufferStep();
        clearClipStep();
        plainClipPass();
    });
    getRenderHubs()->redraw.store(true);
    resetComparisonCamera("destructionForQml4_7");
    getRenderHubs()->redraw.store(true);
    finished("destructionForQml4_7");
}
