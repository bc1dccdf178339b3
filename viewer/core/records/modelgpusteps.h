#pragma once
// The render-thread work of the model hub: what the hub needs of the render scene to give a
// model read from disk its GPU objects, and to release them again.
//
// The hub lives below the render layer, so it reaches the scene only through this
// interface. The render layer implements it and installs it at start-up
// (installModelGpuSteps); until then, and in tests that install nothing, the hub logs each
// GPU step it would have posted and skips it.
//
// postTask is the only operation called from the hub's own thread (GUI thread or worker
// job). Every other operation is called by the hub only inside a task it posted, so on the
// render thread with the view's GL context current.
#include <QImage>

#include <functional>
#include <memory>

class MeshOperationCls;

class ModelGpuSteps {
public:
    virtual ~ModelGpuSteps() = default;

    // Any thread: queues `task` to run once on the render thread at the start of the next
    // frame that has a current model; tasks run in the order posted. False when the task
    // could not be queued (it will then never run).
    virtual bool postTask(std::function<void()> task) = 0;

    // ---- render thread only
    // Creates the model's GL names (vertex arrays, face and id buffers, face-weight buffer
    // texture, vertex storage buffer) and sizes its viewport texture.
    virtual void genModelBuffers(MeshOperationCls& model) = 0;
    // Makes `image` the model's texture image and replaces its GL texture by one made from
    // it. A null image is passed on as it is. The default goes through the model's own
    // texture-upload function.
    virtual void textureUpload(MeshOperationCls& model, const QImage& image);
    // Binds the model to every renderer of the scene (mesh, clip, mark, morph, in this
    // order); null binds the current model.
    virtual void bindModel(MeshOperationCls* model) = 0;
    // Binds the model to the mesh renderer only (second and extra models).
    virtual void bindMeshRenderer(MeshOperationCls& model) = 0;
    // One clip pass over the model with clip mode 0 (nothing clipped) and no command; it
    // fills the face streams that drawing uses. Null means the current model.
    virtual void clipPass(MeshOperationCls* model) = 0;
    // Rebuilds the mark renderer's landmark geometry of the second model.
    virtual void updateMarkBuffers() = 0;
    // Destroys and deletes the model's GL texture and sets its pointer to null (nothing
    // happens when it has none).
    virtual void releaseTexture(MeshOperationCls& model) = 0;
    // Deletes every GL object of the model (its texture included) and zeroes the names, so
    // that the model may then be deleted.
    virtual void releaseModelBuffers(MeshOperationCls& model) = 0;
};

// Installs the steps the hub uses from now on (null uninstalls). Any thread; the hub takes
// its own reference for each call, so a step in flight keeps the old object alive.
void installModelGpuSteps(std::shared_ptr<ModelGpuSteps> steps);
// The installed steps, or null when none is installed.
std::shared_ptr<ModelGpuSteps> modelGpuSteps();

// Render thread: makes `image` the model's texture through the installed steps; without
// steps through the model's own texture-upload function; without that either, the image is
// only stored as the model's texture.
void uploadModelTexture(MeshOperationCls& model, const QImage& image);
