#pragma once
// The render layer's renderers in the render scene, and the connections between the render
// layer and the layers below it:
//   - the renderer factory of the render scene (pick buffer, mesh renderer, clip renderer,
//     morph renderer; the mark renderer comes from its owner's maker when installed, and a
//     morph renderer maker, when installed, replaces the morph renderer);
//   - the model hub's GPU steps (core/records/modelgpusteps.h) done by these renderers;
//   - the mesh object's render services (meshHooks: GL texture, camera reset and eye,
//     redraw request);
//   - the render scene's models (the hub's current and second model) and the mesh
//     renderer's view options (the hub's lighting, texture and wireframe switches).
//
// Start-up calls installRenderLayer() once on the GUI thread, before the view item makes
// its renderer.
#include <functional>
#include <memory>

#include "renderscenehooks.h"
#include "rendersingletons.h"

class clipRender;
struct DrawHubs;
class meshRender;
class morphRender;
class pickFbo;
class renderHubs;

// Makers of the renderers that other parts of the program own (empty: not made).
struct RenderLayerHooks {
    std::function<std::unique_ptr<SceneRenderer>()> makeMarkRenderer;
    std::function<std::unique_ptr<SceneRenderer>()> makeMorphRenderer;
    // Rebuilds the mark renderer's landmark geometry of the second model (render thread).
    std::function<void()> updateMarkBuffers;
};
RenderLayerHooks& renderLayerHooks();

// Render thread, GL context current: the renderers of `scene`, in the order the scene
// makes them (pick buffer, mesh renderer, mark renderer, clip renderer, morph renderer),
// drawing with `hubs`.
SceneRendererSet makeSceneRenderers(renderHubs& scene, const DrawHubs& hubs);

// The render layer's renderers held by `scene` (null members before its initRenders, or
// when the scene holds renderers made elsewhere).
struct RenderLayerParts {
    pickFbo* pick = nullptr;
    meshRender* mesh = nullptr;
    clipRender* clip = nullptr;
    morphRender* morph = nullptr;
};
RenderLayerParts renderLayerParts(const renderHubs& scene);
// The same for the program's render scene: getMeshRender(), getPickFbo(), getClipRender() and
// getMorphRender() (render/scene/rendersingletons.h).

// GUI thread, once at start-up (later calls do nothing): installs the renderer factory in
// the program's render scene, points the scene at the model hub's models and the mesh
// renderer at the hub's view options, installs the hub's GPU steps and the mesh object's
// render services (where not set already).
void installRenderLayer();
