/*
 * Connects the renderers to the render scene, the model hub and the mesh object, so that those
 * layers reach the GPU through interfaces and function hooks. installRenderLayer() makes no
 * renderer itself: it hands the scene a factory, and the renderers come into being when that
 * factory is run. From then on the accessors find them by casting the scene's interface pointers
 * back to the concrete classes, and the hub's GPU steps go through these accessors. Makers in
 * renderLayerHooks() have to be set before the factory runs, because it reads them only then.
 */
#include "renderlayer.h"

#include <easylogging++.h>

#include <atomic>

#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/mesh/meshoperationcls.h"
#include "camera.h"
#include "render/passes/cliprender.h"
#include "drawhubs.h"
#include "render/passes/meshrender.h"
#include "render/passes/morphrender.h"
#include "render/passes/pickfbo.h"
#include "renderhubs.h"

namespace {

// The mesh renderer as the render scene holds it.
class MeshRendererSlot : public SceneMeshRenderer {
public:
    explicit MeshRendererSlot(std::unique_ptr<meshRender> renderer) : renderer_(std::move(renderer)) {}
    void render() override { renderer_->render(); }
    void bindModel(MeshOperationCls* model) override { renderer_->bindModel(model); }
    void resizeModelTexture(MeshOperationCls* model) override { renderer_->resizeModelTexture(model); }
    // Gives access to the meshRender functions that the scene's interface lacks; the slot keeps
    // ownership.
    meshRender* renderer() const { return renderer_.get(); }

private:
    std::unique_ptr<meshRender> renderer_;
};

// The hub's GPU steps, done by the program's render scene.
class SceneModelGpuSteps : public ModelGpuSteps {
public:
    bool postTask(std::function<void()> task) override { return getRenderHubs()->addTask(std::move(task)); }
    void genModelBuffers(MeshOperationCls& model) override {
        // The accessor returns null until the scene holds a mesh renderer, and the step is then
        // skipped.
        if (meshRender* mesh = getMeshRender()) mesh->genModelBuffers(model);
    }
    void bindModel(MeshOperationCls* model) override { getRenderHubs()->bindModel(model); }
    void bindMeshRenderer(MeshOperationCls& model) override {
        if (meshRender* mesh = getMeshRender()) mesh->bindModel(&model);
    }
    void clipPass(MeshOperationCls* model) override {
        if (clipRender* clip = getClipRender()) clip->clipPass(nullptr, 0, model);
    }
    void updateMarkBuffers() override {
        // Calling an empty std::function throws, so the hook is tested first.
        if (renderLayerHooks().updateMarkBuffers) renderLayerHooks().updateMarkBuffers();
    }
    // A static call, like the one below, so it needs no renderer to exist in the scene.
    void releaseTexture(MeshOperationCls& model) override { meshRender::releaseTexture(model); }
    void releaseModelBuffers(MeshOperationCls& model) override { meshRender::releaseModelBuffers(model); }
};

}  // namespace

RenderLayerHooks& renderLayerHooks() {
    static RenderLayerHooks hooks;
    return hooks;
}

SceneRendererSet makeSceneRenderers(renderHubs& scene, const DrawHubs& hubs) {
    SceneRendererSet set;
    auto pick = std::make_unique<pickFbo>(scene, hubs);
    auto mesh = std::make_unique<meshRender>(scene, hubs);
    // Has to come before the move into the slot below, after which mesh.get() would be null.
    pick->setMeshRenderer(mesh.get());
    set.pickBuffer = std::move(pick);
    set.meshRenderer = std::make_unique<MeshRendererSlot>(std::move(mesh));
    const RenderLayerHooks& hooks = renderLayerHooks();
    if (hooks.makeMarkRenderer) set.markRenderer = hooks.makeMarkRenderer();
    auto clip = std::make_unique<clipRender>(scene, hubs);
    // The plain pointer is taken before the move empties clip; the morph renderer made below
    // borrows it.
    clipRender* clipPtr = clip.get();
    set.clipRenderer = std::move(clip);
    if (hooks.makeMorphRenderer)
        set.morphRenderer = hooks.makeMorphRenderer();
    else
        set.morphRenderer = std::make_unique<morphRender>(scene, clipPtr);
    return set;
}

RenderLayerParts renderLayerParts(const renderHubs& scene) {
    RenderLayerParts parts;
    parts.pick = dynamic_cast<pickFbo*>(scene.pickBuffer());
    // The scene holds the wrapper, not the meshRender, so it is unwrapped here. A dynamic_cast of
    // null, or of a renderer of another class, gives null and leaves the member null.
    if (auto* slot = dynamic_cast<MeshRendererSlot*>(scene.meshRenderer())) parts.mesh = slot->renderer();
    parts.clip = dynamic_cast<clipRender*>(scene.clipRenderer());
    parts.morph = dynamic_cast<morphRender*>(scene.morphRenderer());
    return parts;
}

meshRender* getMeshRender() { return renderLayerParts(*getRenderHubs()).mesh; }
pickFbo* getPickFbo() { return renderLayerParts(*getRenderHubs()).pick; }
clipRender* getClipRender() { return renderLayerParts(*getRenderHubs()).clip; }
morphRender* getMorphRender() { return renderLayerParts(*getRenderHubs()).morph; }

void installRenderLayer() {
    static std::atomic<bool> installed{false};
    // exchange() returns the previous value, so exactly one caller sees false and goes on, even if
    // two threads arrive together.
    if (installed.exchange(true)) return;
    renderHubs* scene = getRenderHubs();
    jsonHubs* hub = jsonHubs::getInstance();

    const DrawHubs hubs = programDrawHubs();
    // The lambda outlives this function, so it holds its own copy of hubs.
    scene->setRendererFactory([scene, hub, hubs] {
        SceneRendererSet set = makeSceneRenderers(*scene, hubs);
        if (auto* slot = dynamic_cast<MeshRendererSlot*>(set.meshRenderer.get())) {
            // The switches are read whenever the source is called, so a changed option needs no
            // new renderer.
            slot->renderer()->setViewOptionSource([hub] {
                MeshViewOptions o;
                o.lighting = hub->viewOption[0] != 0;
                o.texture = hub->viewOption[1] != 0;
                o.wireframe = hub->viewOption[2] != 0;
                o.spare = hub->viewOption[3] != 0;
                return o;
            });
        }
        return set;
    });
    // The empty third member leaves the animation test to the scene's default.
    scene->setModelSource({[hub] { return hub->JSM.load(); }, [hub] { return hub->diffMesh.load(); }, {}});

    MeshHooks& h = meshHooks();
    // Each service is filled in only when empty, so one installed earlier stays in force.
    if (!h.createGlTexture) h.createGlTexture = [](MeshOperationCls& model) { meshRender::createGlTexture(model); };
    if (!h.resetCamera) h.resetCamera = [] { getCamera()->reset(); };
    if (!h.cameraEye) h.cameraEye = [] { return getCamera()->eye; };
    if (!h.cameraShownEye) h.cameraShownEye = [] { return getCamera()->panEye; };
    if (!h.requestRedraw) h.requestRedraw = [scene] { scene->redraw.store(true); };

    installModelGpuSteps(std::make_shared<SceneModelGpuSteps>());
}
