#pragma once
// The per-frame draws of the two-scan views (render thread, GL context current): the split
// and one-screen views place the two scans as core/comparison/comparisonlayout.h says; the area view
// adds the earlier scan's clip contour and the later scan's region outline.
//
// The callers take the models from the render scene at every frame (a model released
// between two frames is never drawn) and order them by age at every frame.
#include <vector>

#include <glm/glm.hpp>

#include "core/comparison/comparisonlayout.h"

class markRender;
class meshRender;

namespace comparison {

// Draws each placement with meshRender::drawMesh (alpha 1) into viewport 0, with the
// scissor test around it when the placement asks for it; the scissor test is off
// afterwards. False without a 4.5 core context (nothing drawn).
bool drawPlacements(meshRender& mesh, const std::vector<Placement>& placements);

// The area-contrast view: the earlier scan and its clip contour of the last clip pass in
// (0, 0, w, h), the later scan in (w, 0, w, h) with `outline` (the later scan's region
// outline, its model space, point pairs) in white over it. `marks` may be null (no outline).
bool drawAreaContrast(meshRender& mesh, markRender* marks, const OrderedPair& pair, const std::vector<glm::vec3>& outline,
                      float w, float h);

}  // namespace comparison
