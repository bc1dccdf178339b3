#pragma once
// Shared pieces of the scene measurement objects (points, lines, planes, arrows and the
// point-to-line tool built from them).
//
// Where they post and pick. The objects post their GL work to a render scene and pick
// through the mark renderer's pick function (which waits for the render thread with the
// pick buffer's time limit). Both come from `sceneObjectServices`: empty members fall back
// to the program's render scene and mark renderer; tests install their own.
//
// Lifetime of posted work. An object's posted tasks run on the render thread some frames
// later; the object may be gone by then (its owner deleted it on the GUI thread, or no
// frame ran). Every task an object posts runs through its `ObjectLife`, shared by the
// object and its tasks: the destructor ends the life first, and a task whose object has
// ended does nothing. A task that runs while the destructor is called on another thread
// keeps the destructor waiting until it is done.
//
// GL names are made and deleted on the render thread only. A destructor that runs there
// deletes them at once; one that runs on another thread posts a task that carries the
// names by value.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

class renderHubs;
class markRender;
class MeshOperationCls;
class QOpenGLFunctions_4_5_Core;

struct SceneObjectServices {
    std::function<renderHubs*()> scene;  // empty: getRenderHubs()
    std::function<markRender*()> marks;  // empty: getMarkRender()
};
SceneObjectServices& sceneObjectServices();
renderHubs* objectScene();
markRender* objectMarks();

class ObjectLife {
public:
    // Runs `work` when the object still lives (under the life's lock).
    template <class Work>
    void run(Work&& work) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (alive_) work();
    }
    // Called first by the owner's destructor; waits for a task that is running.
    void end() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        alive_ = false;
    }
    bool alive() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return alive_;
    }

private:
    mutable std::recursive_mutex mutex_;
    bool alive_ = true;
};

// GL names of one object, deleted together.
struct ObjectGlNames {
    std::vector<uint32_t> arrays;
    std::vector<uint32_t> buffers;
    std::vector<uint32_t> textures;
};
// Deletes the names on the render thread: at once when the calling thread is `scene`'s
// render thread with a context current, else through a task that carries them by value.
// Zero names are skipped; nothing happens when every name is zero.
void releaseObjectNames(renderHubs* scene, ObjectGlNames names);
// Deletes the names with the current context (render thread).
void deleteObjectNames(QOpenGLFunctions_4_5_Core& f, const ObjectGlNames& names);

// The matrix the scene objects of `model` are drawn with: the matrix its mesh pass uses in
// the same frame (its transition matrix while a view transition is drawn, else its model
// matrix), so that the objects stay on the surface during view changes.
glm::mat4 objectModelMatrix(const MeshOperationCls& model);

// The GL side of a scene object drawn from one vertex array and one vertex buffer. The
// constructor posts their creation to objectScene() (a task run through the object's life);
// the destructor ends the life (waiting for a task that is running) and releases both
// names. The owner declares it as its last member, so that it goes first, before the values
// the owner's tasks read.
class ObjectVertexArray {
public:
    ObjectVertexArray();
    ~ObjectVertexArray();
    ObjectVertexArray(const ObjectVertexArray&) = delete;
    ObjectVertexArray& operator=(const ObjectVertexArray&) = delete;

    renderHubs* scene() const { return scene_; }  // null: no render scene, nothing is made
    // Render thread: the names, 0 until the creation task has run with a context current.
    uint32_t vao() const { return vao_; }
    uint32_t vbo() const { return vbo_; }

private:
    void initGL();

    uint32_t vao_ = 0, vbo_ = 0;
    renderHubs* scene_ = nullptr;
    std::shared_ptr<ObjectLife> life_;
};
