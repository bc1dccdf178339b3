#pragma once
// The depth-difference draws of two registered scans (render thread, inside the render
// scene's view renders, the view's framebuffer bound). Both measure the difference the same
// way: one pick pass per scan (pickFbo::beginPickPass, meshRender::drawPickHeights) into a
// w × h viewport of the pick buffer, its window depths read back (pickFbo::readAll),
// combined by core/comparison/depthdifference.h, and the map stored into a model's viewport texture (R32F, w × h, remade first when its size differs); w × h is the
// camera's sub-view.
//
// Difference view ("diffView"): A and B in the same viewport; map = (A − B) / S where both
// are drawn; stored into A's texture; A's animation and matrices advanced without drawing
// it; B drawn with the colour bar over A's texture (clip pass of B, then
// meshRender::drawDiffColorMap). Before the upload `onMap` (may be null) sees the map and
// may change it (the automatic mask, the manual selection).
//
// Colour contrast ("splitView"): A (earlier) in (0, 0, w, h), B (later) in (w, 0, w, h);
// map = (B − A) / S where both are drawn; stored into B's texture; A drawn there with the
// colour bar (clip pass of A, then meshRender::drawColorContrast), B plainly in the right half.
//
// Rows of every list are framebuffer rows (row 0 at the bottom of the read-back).
// Both return true (the plain mesh pass is skipped); false, drawing nothing, without a
// context, a pick buffer, or GPU objects of either model.
#include <functional>
#include <vector>

#include "core/comparison/depthdifference.h"

class MeshOperationCls;
class clipRender;
class meshRender;
class pickFbo;

struct DepthDifferenceFrame {
    int width = 0;                   // w: the camera's sub-view
    int height = 0;                  // h
    std::vector<float> map;          // w × h, as stored into the texture
    std::vector<float> splitDepths;  // colour contrast only: 2w × h window depths, left then right
};

struct DiffViewDraw {
    MeshOperationCls* a = nullptr;  // later scan: read, its texture holds the map
    MeshOperationCls* b = nullptr;  // earlier scan: drawn coloured
    float maxDepthGap = 50.0f;      // window depth units (see DepthDifferenceParams)
    // Sees (and may change) the map before it is stored; w, h as in the frame.
    std::function<void(std::vector<float>& map, int w, int h)> onMap;
};

bool drawDiffViewFrame(meshRender& mesh, clipRender& clip, pickFbo& pick, const DiffViewDraw& draw,
                       DepthDifferenceFrame* out = nullptr);

// a: earlier scan (left, coloured), b: later scan (right, plain).
bool drawColorContrastFrame(meshRender& mesh, clipRender& clip, pickFbo& pick, MeshOperationCls* a,
                            MeshOperationCls* b, DepthDifferenceFrame* out = nullptr);
