#pragma once
// Base of the program's renderers (mesh, clip, morph and mark renderers): a draw step and a
// list of owned child renderers drawn after it. The render scene holds its renderers
// through the SceneRenderer interface (render/scene/renderscenehooks.h), which this class
// implements.
//
// Render thread only, with the GL context the renderer was made in current. GL functions
// are those of the current context (currentGl45), never a table kept across contexts.
#include <memory>
#include <vector>

#include "renderscenehooks.h"

class QOpenGLFunctions_4_5_Core;

class glslRender : public SceneRenderer {
public:
    glslRender() = default;
    ~glslRender() override;  // deletes the children
    glslRender(const glslRender&) = delete;
    glslRender& operator=(const glslRender&) = delete;

    // `draw`, then `render` of every child in order.
    void render() override;
    // This renderer's own drawing; nothing by default.
    virtual void draw() {}
    // Creates or refreshes this renderer's GPU data of `model` (never null).
    void bindModel(MeshOperationCls* model) override = 0;

    void addChild(std::unique_ptr<glslRender> child);
    const std::vector<std::unique_ptr<glslRender>>& children() const { return children_; }

protected:
    // The 4.5 core functions of the current context; null (logged) without one.
    static QOpenGLFunctions_4_5_Core* gl();

private:
    std::vector<std::unique_ptr<glslRender>> children_;
};
