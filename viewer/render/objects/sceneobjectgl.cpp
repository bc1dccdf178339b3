/*
 * Creates and deletes the GL names of scene objects on the render thread, whichever thread the
 * objects are used from. ObjectVertexArray posts the creation through its ObjectLife, and its
 * destructor ends that life before it passes the names to releaseObjectNames. The scene comes from
 * the installed services or else from the program itself.
 */
#include "sceneobjectgl.h"

#include <QOpenGLFunctions_4_5_Core>

#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

SceneObjectServices& sceneObjectServices() {
    static SceneObjectServices services;
    return services;
}

renderHubs* objectScene() {
    const SceneObjectServices& s = sceneObjectServices();
    return s.scene ? s.scene() : getRenderHubs();
}

markRender* objectMarks() {
    const SceneObjectServices& s = sceneObjectServices();
    return s.marks ? s.marks() : getMarkRender();
}

void deleteObjectNames(QOpenGLFunctions_4_5_Core& f, const ObjectGlNames& names) {
    for (uint32_t a : names.arrays)
        if (a) f.glDeleteVertexArrays(1, &a);
    for (uint32_t b : names.buffers)
        if (b) f.glDeleteBuffers(1, &b);
    for (uint32_t t : names.textures)
        if (t) f.glDeleteTextures(1, &t);
}

void releaseObjectNames(renderHubs* scene, ObjectGlNames names) {
    auto any = [](const std::vector<uint32_t>& v) {
        for (uint32_t n : v)
            if (n) return true;
        return false;
    };
    if (!any(names.arrays) && !any(names.buffers) && !any(names.textures)) return;
    if (!scene) return;
    // On the render thread without a current context this falls through to the task below, which
    // tries again later.
    if (scene->onRenderThread()) {
        if (QOpenGLFunctions_4_5_Core* f = currentGl45()) {
            deleteObjectNames(*f, names);
            return;
        }
    }
    scene->addTask([names] {
        if (QOpenGLFunctions_4_5_Core* f = currentGl45()) deleteObjectNames(*f, names);
    });
}

glm::mat4 objectModelMatrix(const MeshOperationCls& model) { return markRender::drawingMatrix(model); }

ObjectVertexArray::ObjectVertexArray() : scene_(objectScene()), life_(std::make_shared<ObjectLife>()) {
    // The task shares ownership of the life, so the lock and the flag outlast this object and the
    // bare this is used only while it lives.
    if (scene_) scene_->addTask([life = life_, this] { life->run([this] { initGL(); }); });
}

ObjectVertexArray::~ObjectVertexArray() {
    // Has to come first: afterwards no creation task can change vao_ and vbo_, so the values
    // copied below are final.
    life_->end();
    releaseObjectNames(scene_, ObjectGlNames{{vao_}, {vbo_}, {}});
}

void ObjectVertexArray::initGL() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || vao_) return;
    f->glGenVertexArrays(1, &vao_);
    f->glGenBuffers(1, &vbo_);
}
