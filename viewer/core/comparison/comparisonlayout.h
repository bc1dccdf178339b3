#pragma once
// Where the two scans of a comparison are drawn in the split and one-screen views.
//
// Pixels of the view's framebuffer, x from the left edge, y from row 0 (OpenGL's
// convention); w x h is the camera's sub-view (in the split view the halved width, so that
// the two halves together fill the window).
//
//   split view       the earlier scan in (0, 0, w, h), the later one in (w, 0, w, h);
//   one-screen view  both scans in the one viewport (0, 0, w, h), cut by the split column W:
//                    left of W (scissor (0, 0, W, h)) the earlier scan, right of it
//                    (scissor (W, 0, w - W, h)) the later one; exchanged swaps the two.
//
// No GL here: the render layer draws what these functions place (render/views/comparisondraws.h).
#include <vector>

class MeshOperationCls;

namespace comparison {

struct Box {
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// One scan drawn into `viewport` (viewport 0), clipped to `scissor` when `scissored`.
struct Placement {
    MeshOperationCls* model = nullptr;
    Box viewport;
    bool scissored = false;
    Box scissor;
};

// The pair ordered by age: the earlier scan is the current model when currentIsEarlier,
// else the second model.
struct OrderedPair {
    MeshOperationCls* earlier = nullptr;
    MeshOperationCls* later = nullptr;
};
OrderedPair orderPair(MeshOperationCls* current, MeshOperationCls* second, bool currentIsEarlier);

// The split view: earlier left, later right. A null model is left out.
std::vector<Placement> splitPlacement(const OrderedPair& pair, float w, float h);

// The one-screen view with split column W (clamped to 0..w). A null model is left out; an
// empty scissor (W at an edge) leaves that scan out.
std::vector<Placement> oneScreenPlacement(const OrderedPair& pair, int W, float w, float h, bool exchanged);

// The split column after a drag of (dx, dy) pixels from W: only a mostly horizontal drag
// (|dy| < |dx|) moves it; the result stays within 0..int(w).
int movedSplitColumn(int W, int dx, int dy, float w);

// The split column for a fraction `val` of the view width w: int(w * val), 0 when negative,
// at most int(w).
int splitColumnOf(float val, float w);

}  // namespace comparison
