/*
 * Draws a tree of renderers depth first: a parent's own drawing, then each child's subtree in
 * insertion order.
 */
#include "glslrender.h"

#include "glcontextfunctions.h"

glslRender::~glslRender() = default;

void glslRender::render() {
    draw();
    for (const auto& child : children_) child->render();
}

void glslRender::addChild(std::unique_ptr<glslRender> child) {
    if (child) children_.push_back(std::move(child));
}

QOpenGLFunctions_4_5_Core* glslRender::gl() { return currentGl45(); }
