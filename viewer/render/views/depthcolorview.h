#pragma once
// The depth colour map of the facial analysis: the view render "depthColor", drawn in every
// frame while it is installed, colours the current model by the depth of its surface along
// the model's depth axis (measured from the model centre) through the colour bar.
//
// One frame (render thread, inside the render scene's view renders, the view's framebuffer
// bound):
//   1. the pick pass of the current model into the pick buffer (face id, depth per pixel);
//   2. the depths read back (pick buffer rows from framebuffer row 0), cut to the camera's
//      sub-view (W × H; missing pixels stay 1.0);
//   3. normalised (core/comparison/depthcolormap.h): nearest depth 1, farthest -1, all 0 without spread;
//   4. stored into that model's viewport texture (R32F, W × H), which is made again first
//      when its size is not W × H;
//   5. the framebuffers, blending and the camera's viewport layout of before restored, and
//      the model drawn with meshRender::drawDiffArea over that texture.
// Returns true (the normal mesh pass is skipped); false, drawing nothing, without a current
// model, a pick buffer or GPU objects of the model.
#include <vector>

#include "core/comparison/depthcolormap.h"

class MeshOperationCls;
class meshRender;
class pickFbo;
class renderHubs;

struct DepthColorFrame {
    MeshOperationCls* model = nullptr;  // the model read back and drawn
    int width = 0;                      // texture size (camera sub-view)
    int height = 0;
    DepthRange range;
    std::vector<float> values;          // normalised, row 0 = framebuffer row 0
};

// One frame of the view render; `out` (optional) receives what was stored. With
// `plainWithoutSpread`, depths without spread (no surface pixel, or every depth the same:
// nothing to divide by) leave the model uncoloured: the framebuffers are restored, nothing
// is stored or drawn and false is returned, so the scene draws the mesh as usual.
bool drawDepthColorFrame(renderHubs& scene, meshRender& mesh, pickFbo& pick, DepthColorFrame* out = nullptr,
                         bool plainWithoutSpread = false);
