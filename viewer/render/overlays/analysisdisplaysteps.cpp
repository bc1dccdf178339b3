/*
 * Starts a display call, undoes the contour mode and wraps two render passes as callables. The
 * callables look up the program's renderers when they run, not when they are made, so they can be
 * installed before those renderers exist.
 */
#include "analysisdisplaysteps.h"

#include <easylogging++.h>

#include "render/passes/cliprender.h"
#include "render/views/depthcolorview.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

MeshOperationCls* analysisDisplayModel(renderHubs* scene, const markRender* marks, const char* who, int option,
                                       bool* ready) {
    *ready = scene && marks;
    if (!*ready) {
        LOG(ERROR) << who << "(" << option << "): the view is not ready";
        return nullptr;
    }
    MeshOperationCls* model = scene->currentModel();
    if (!model) {
        LOG(WARNING) << who << "(" << option << "): no scan is open";
        return nullptr;
    }
    LOG(INFO) << who << ": option " << option;
    return model;
}

void leaveContourMode(renderHubs& scene, clipRender* clip) {
    if (!clip) return;
    clip->clearClip();
    renderHubs* sc = &scene;
    // The task asks for the current model when it runs, so after a model switch the new model is
    // the one captured. It holds bare pointers: the scene and the clip renderer must outlive the
    // queued task.
    scene.addTask([clip, sc] { clip->clipPass(nullptr, 0, sc->currentModel()); });
}

std::function<void(MeshOperationCls*)> programDrawMesh() {
    return [](MeshOperationCls* m) {
        if (meshRender* mesh = getMeshRender()) mesh->drawMesh(m, 1.0f, true);
    };
}

std::function<bool()> programDepthColorFrame(bool plainWithoutSpread) {
    return [plainWithoutSpread] {
        meshRender* mesh = getMeshRender();
        pickFbo* pick = getPickFbo();
        renderHubs* scene = getRenderHubs();
        return mesh && pick && scene && drawDepthColorFrame(*scene, *mesh, *pick, nullptr, plainWithoutSpread);
    };
}
