#pragma once
// Display aids of the main view: the model's bounding box with coordinate axes (overlay
// "showBBox") and the outline of its open border (overlay "displayOutline"), drawn in every
// frame with the mark renderer's drawLinesWithLabels over the current model.
//
//   box     twelve edges over the model's stored corners, (1, 0, 1, 1), depth-tested
//   axes    x (1, 0, 0, 1), y (0, 1, 0, 1), z (0, 0, 1, 1): 150 model units from the model
//           origin, an arrow head and the axis letter, drawn over the surface
//   outline the boundary edges (Printer3DOps::displayOutline), (1, 0, 1, 1), depth-tested
//
// The overlays hold copies of their point lists (taken on the calling thread) and draw them
// with the model that is current when the frame draws. GUI thread; the changes wait while
// a frame draws (the render scene's limit).
#include <vector>

#include <glm/glm.hpp>

class markRender;
class renderHubs;

struct DisplayAidsServices {
    renderHubs* scene = nullptr;
    markRender* marks = nullptr;
};

class DisplayAids {
public:
    enum class BoxChange { Shown, Removed, NoModel, Unavailable };

    // Toggles the box: when the toggle says show, installs "showBBox" (the toggle then says
    // hide); otherwise removes it (the toggle then says show). Without a current model
    // nothing is installed and the toggle stays.
    BoxChange showBBox(const DisplayAidsServices& s);
    // Removes "showBBox"; the toggle is not changed (a later showBBox that finds it saying
    // hide only re-arms it).
    void closeBBox(const DisplayAidsServices& s);
    // true: installs "displayOutline" with the current model's outline (false, nothing
    // installed, without a current model or services); false: removes it (only a redraw when
    // none is shown). Returns whether an outline is installed.
    bool displayOutline(const DisplayAidsServices& s, bool show);

    bool boxArmed() const { return boxArmed_; }

private:
    bool boxArmed_ = true;  // true: the next showBBox shows the box
};

// The program's services (its render scene and mark renderer; null members before they exist).
DisplayAidsServices programDisplayAidsServices();
