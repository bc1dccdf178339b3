#pragma once
// GL side of the chest prosthesis: its vertex array, its drawing with the "chestpros"
// program, and its screen footprint image. The program's one drawing belongs to the chest
// overlay of the mark renderer (chestMarkRender).
//
// Render thread only, with a 4.5 core context current. The vertex array belongs to the
// context it was made in; on another context (the view's context was recreated) it is made
// again at the next upload and the old names are dropped without GL calls.
#include <QString>

#include <glm/glm.hpp>

#include "render/scene/glcontextfunctions.h"

class ChestProsthesisMesh;

class ChestProsthesisDraw {
public:
    // One static buffer: all positions (3 floats each), then all normals; attribute 0 the
    // position, attribute 1 the normal (normalised flag set). False (logged) without a
    // context or with an empty prosthesis.
    bool upload(const ChestProsthesisMesh& prosthesis);
    // Draws the uploaded vertices as independent triangles: "camera" = camera (projection x
    // view), "model" = model, "alpha" 0.4; depth test off during the draw, on afterwards; no
    // blending. False when nothing is uploaded in the current context or the program is missing.
    bool draw(const glm::mat4& camera, const glm::mat4& model);
    // Deletes the GL objects (current context only).
    void release();
    bool uploaded() const;
    int vertexCount() const { return count_; }

private:
    unsigned vao_ = 0, vbo_ = 0;
    int count_ = 0;
    GlContextWatch context_;
};

// The footprint of the prosthesis: an offscreen framebuffer of width x height (colour and a
// combined depth-stencil attachment), cleared to (0, 0, 0, 1), the prosthesis drawn as
// `draw` does, read back without a vertical flip (row 0 = framebuffer row 0, the bottom one)
// and written as an 8-bit four-channel image to `path` (replaced). The file is removed
// first, so that a failed render never leaves an older footprint behind. The previous
// framebuffer binding and viewport are restored. False (logged) when nothing was written.
bool renderProsthesisFootprint(ChestProsthesisDraw& draw, const glm::mat4& camera, const glm::mat4& model, int width,
                               int height, const QString& path);
