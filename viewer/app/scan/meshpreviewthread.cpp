/*
 * Shows one scan for a moment as an inset over the view, and hands two analysis calls to the GUI
 * thread. The preview job loads a model into a slot of the shared several-models list, registers a
 * draw callback that looks the model up by slot number in each frame, sleeps, and then removes the
 * callback before it empties the slot. Models leave the list under its edit lock and are deleted
 * later by a render task, so a frame does not lose the model it is drawing.
 */
#include "meshpreviewthread.h"

#include <QMetaObject>
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <algorithm>
#include <memory>

#include "core/system/bodypartchoosebackends.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// The several-models views' draws (app/comparison/multimodeljobs.cpp names them).
constexpr const char* kMultiModelRender = "multiModelRender";

// Empties preview slot `slot`; its model is released and deleted by a render task, after
// every frame that may still draw it. The list shrinks to nothing when all slots are empty.
void clearPreviewSlot(int slot) {
    MeshOperationCls* taken = nullptr;
    jsonHubs::getInstance()->multiModels.edit([&taken, slot](ModelList::Models& list) {
        // The list may already have been emptied when the last other slot ended; taken then stays
        // null and the function returns below.
        if (slot < 0 || slot >= list.size()) return;
        taken = list[slot];
        list[slot] = nullptr;
        // Slots are set to null and not erased, so the other slots keep their numbers: clearing
        // slot 0 of two leaves the second model at 1.
        if (std::all_of(list.begin(), list.end(), [](MeshOperationCls* m) { return m == nullptr; })) list.clear();
    });
    if (!taken) return;
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps) {  // nothing draws without a render scene
        delete taken;
        return;
    }
    if (!steps->postTask([steps, taken] {
            steps->releaseModelBuffers(*taken);
            delete taken;
        }))
        LOG(ERROR) << "meshPreview: the render scene refused the release of the preview model; it is kept";
}

}  // namespace

// For count 2 the sequence from -1 is 0, 1, 0; a last beyond the count also goes back to 0.
int meshPreviewThread::nextSlot(int last, int count) { return (last + 1 >= count || last < 0) ? 0 : last + 1; }

// A view of 1600 x 800 gives (0, 200, 400, 200); both sides shrink by the same factor, so the
// aspect ratio stays that of the view.
glm::vec4 meshPreviewThread::insetViewport(float w, float h) { return {0.f, 0.25f * h, 0.25f * w, 0.25f * h}; }

std::string meshPreviewThread::overlayName(int slot) { return "meshPreview" + std::to_string(slot); }

void meshPreviewThread::run() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    emit contrast->preivewModelFinishedStatus(false);
    renderHubs* scene = getRenderHubs();
    if (scene->hasViewRender(kMultiModelRender) || scene->hasViewRender(viewrender::kMultiModelOneScreenView)) {
        LOG(WARNING) << "meshPreview: a several-models view shows; no preview";
        emit contrast->preivewModelFinishedStatus(true);
        return;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    const std::string name = overlayName(slot);
    // An overlay left by an earlier job in this slot would draw whatever the slot holds next, so
    // it goes before the load.
    scene->removeOverlayRender(name);
    if (!hub->loadPreviewModel(index, slot).isValid()) {
        LOG(ERROR) << "meshPreview: the scan at " << index << " could not be read; no preview";
        clearPreviewSlot(slot);
        emit contrast->preivewModelFinishedStatus(true);
        return;
    }
    // The callback captures a copy of the number and not this, so it does not depend on the thread
    // object.
    const int previewSlot = slot;
    scene->setOverlayRender(name, [previewSlot] {
        QOpenGLFunctions_4_5_Core* f = currentGl45();
        meshRender* mesh = getMeshRender();
        Camera* camera = getCamera();
        if (!f || !mesh) return;
        jsonHubs* models = jsonHubs::getInstance();
        // The model stays in its slot (and alive) while the list is held.
        ModelList::Hold hold = models->multiModels.hold();
        MeshOperationCls* model = models->multiModels.at(previewSlot);
        if (!model) return;
        const glm::vec4 v = insetViewport(camera->width, camera->height);
        f->glViewportIndexedf(0, v.x, v.y, v.z, v.w);
        mesh->drawMesh(model, 1.0f, true);
        // Viewport state outlives the draw; without this, later draws to viewport 0 would land in
        // the inset.
        camera->applyViewports(camera->layout);
    });
    LOG(INFO) << "mesh preview shown in slot " << slot;
    emit contrast->preivewModelFinishedStatus(true);
    // A negative time cast to unsigned would become an extremely long sleep, so it is raised to 0
    // first.
    QThread::msleep(static_cast<unsigned long>(std::max(0, shownMs)));
    scene->removeOverlayRender(name);
    clearPreviewSlot(slot);
    LOG(INFO) << "mesh preview ended in slot " << slot;
}

// The thread only checks the body type and posts one event holding both calls; it ends without
// waiting for them.
void getSerialFramesThread::run() {
    if (!BodyPartChooseBackends::isFaceType()) {
        LOG(INFO) << "serial frames: not a face scan; nothing to do";
        return;
    }
    backends* b = getBackends();
    ContrastAnalysis* contrast = getContrastAnalysis();
    // Both are GUI-thread facades: run there, in this order.
    QMetaObject::invokeMethod(b, [b, contrast] {
        b->initAnaRickettsOffScreen();
        contrast->getRTImageFrame();
    }, Qt::QueuedConnection);
}
