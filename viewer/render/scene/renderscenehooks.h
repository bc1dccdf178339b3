#pragma once
// The small interfaces through which the render scene reaches the parts of the rendering
// engine that are built on top of it: the renderers (mesh, marks, clip, morph), the pick
// buffer, the undo command's render-thread step and the model hub's current models.
//
// Everything here is called on the render thread with the view's GL context current,
// except the model source, which any thread may call.
#include <functional>
#include <memory>

class MeshOperationCls;
class QOpenGLShaderProgram;

// A renderer that the render scene draws every frame and binds models to. The renderer
// base (glslRender) derives from it.
class SceneRenderer {
public:
    virtual ~SceneRenderer() = default;
    // Draws this renderer's part of the frame into the bound framebuffer.
    virtual void render() = 0;
    // Creates or refreshes this renderer's GPU data of `model` (never null here: the scene
    // resolves null to the current model before calling).
    virtual void bindModel(MeshOperationCls* model) = 0;
};

// The mesh renderer: a scene renderer that also owns each model's viewport-sized texture.
class SceneMeshRenderer : public SceneRenderer {
public:
    // Recreates the model's viewport texture at the camera's sub-view size (R32F).
    virtual void resizeModelTexture(MeshOperationCls* model) = 0;
};

// The offscreen pick framebuffer as the render scene and the view item see it.
class ScenePickServer {
public:
    virtual ~ScenePickServer() = default;
    // Serves a waiting pick request, if any; leaves the view's framebuffer bound for drawing.
    virtual void servePick() = 0;
    // Reallocates the pick attachments at the view's full framebuffer size (pixels).
    virtual void resize(int width, int height) = 0;
};

// The render-thread step of an undo command (ClipMorphCommand implements it): run once,
// in the task phase of the first frame with a current model after the command was posted.
class PendingRenderStep {
public:
    virtual ~PendingRenderStep() = default;
    virtual void execute() = 0;
};

// The owner of a clip pass (the clip, measuring and morph undo commands; a few owners that
// are not commands offer the same hooks). The clip renderer calls these on the render
// thread with the clip program bound:
//   - `setClipUniforms` in the triangle pass (program 19), after the pass's mode has been
//     selected and before the model's storage buffer and the mode's own uniforms are set:
//     the owner uploads its shape ("rectPlane", "line_strip", "sphere", "ellipse",
//     "polygons_strip", "isAreaFlag", ...);
//   - `afterClipPass` right after the capture, rasterisation still discarded and the
//     streams still bound: the owner reads what it needs (stream hub, render/passes/streamhubs.h);
//   - `setVertClipUniforms` in the vertex pass (program 20), after the vertex subroutine of
//     the owner's `clipMode` has been selected: "clip_sphere", "line_strip", "tube_radius".
// `clipMode` is the owner's clip mode code (render/passes/cliprender.h lists them).
class ClipPassOwner {
public:
    virtual ~ClipPassOwner() = default;
    virtual void setClipUniforms(QOpenGLShaderProgram& program) = 0;
    virtual void afterClipPass() {}
    virtual void setVertClipUniforms(QOpenGLShaderProgram& program) { (void)program; }
    virtual int clipMode() const = 0;
};

// The renderers of the scene, made on the render thread by `initRenders` in this order:
// pick buffer, mesh renderer, mark renderer, clip renderer, morph renderer. A missing
// member (null) is simply not called.
struct SceneRendererSet {
    std::unique_ptr<ScenePickServer> pickBuffer;
    std::unique_ptr<SceneMeshRenderer> meshRenderer;
    std::unique_ptr<SceneRenderer> markRenderer;
    std::unique_ptr<SceneRenderer> clipRenderer;
    std::unique_ptr<SceneRenderer> morphRenderer;
};
using SceneRendererFactory = std::function<SceneRendererSet()>;

// Where the render scene finds the models to draw. An empty member means the model hub's
// own (current model, second model, the model's animation flags).
struct SceneModelSource {
    std::function<MeshOperationCls*()> current;         // current model, null when none
    std::function<MeshOperationCls*()> second;          // second model of a comparison, or null
    // The model's animation flag; when empty, its view transition or turntable flag.
    std::function<bool(MeshOperationCls*)> animating;
};
