#pragma once
// A test's own render scene with the render layer's renderers (pick buffer, mesh and clip
// renderer) on the shared offscreen 4.5 core context, a camera of W × H pixels at its
// start state, and a framebuffer to draw the mesh display into.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "tests/render/renderscene/glharness.h"

class RenderFixture : public ::testing::Test {
protected:
    int W = 200;
    int H = 200;

    void SetUp() override;
    void TearDown() override;

    // Takes a model into the fixture, which owns it until after TearDown has released its
    // GPU objects (a model must outlive its buffers and texture). Returns it.
    MeshOperationCls* keep(std::unique_ptr<MeshOperationCls> model);
    // Creates the model's GPU objects and texture, binds it and runs the all-faces clip pass.
    void loadToGpu(MeshOperationCls& model);
    // keep() and loadToGpu() of a model that becomes the current one. Returns it.
    MeshOperationCls* load(std::unique_ptr<MeshOperationCls> model);
    // Clears `target` to black and runs the mesh display of the current model into it.
    // The image's row r is framebuffer row r (row 0 at the bottom).
    QImage drawFrame();
    // Binds the target and clears its colour (to black) and depth.
    void clearTarget();
    // Resizes the view (camera sub-view, pick buffer, target).
    void resizeView(int width, int height);

    renderHubs scene;
    // The scene's current and second model: models the fixture keeps (or null).
    MeshOperationCls* current = nullptr;
    MeshOperationCls* second = nullptr;
    std::vector<std::unique_ptr<MeshOperationCls>> models;  // see keep()
    std::unique_ptr<meshRender> mesh;
    std::unique_ptr<clipRender> clip;
    std::unique_ptr<pickFbo> pick;
    std::unique_ptr<glharness::Target> target;
};

// Camera at its start state (eye (0, 0, 7), fov 16°, perspective) with a w × h sub-view.
void resetCameraTo(int w, int h);
// The framebuffer pixel (column, row from the bottom) where model point p lands when
// drawn with `model` and the camera, in a w × h view.
QPoint framebufferPixelOf(const glm::mat4& model, const glm::vec3& p, int w, int h);
// The same point unrounded (window coordinates, row from the bottom).
glm::vec2 windowPointOf(const glm::mat4& model, const glm::vec3& p, int w, int h);
// Whether a pixel of the (2 radius + 1)² square around `at` (inside the image) is near
// white: red, green and blue above 200.
bool whiteNear(const QImage& image, glm::vec2 at, int radius);
// The pixels of `rect` (x, y, width, height; inside the image) for which pred holds.
int countPixels(const QImage& image, const glm::vec4& rect, bool (*pred)(QRgb));
// The generated example head (120 × 160 rings and segments, 256 × 128 texture) with every
// vertex scaled by `scale`, its data updated and view mode 1 set.
std::unique_ptr<MeshOperationCls> scaledExampleHead(float scale);
// |a - b| <= tolerance in each of r, g, b.
::testing::AssertionResult colourNear(const QColor& actual, const QColor& expected, int tolerance);
