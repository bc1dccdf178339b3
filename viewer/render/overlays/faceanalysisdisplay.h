#pragma once
// The facial-analysis display of the main view: clears what the last analysis display
// installed and starts the one of an option.
//
//   option  0 three courts   1 five eyes   2 face shape   3 brows and eyes   4 nose
//           5 mouth          6 angles      7 depth colour map               8 contour lines
//           9 aesthetic line 10 profile measures     any other: only the clearing
//
// Clearing: the mark renderer's overlay, the view renders "depthColor" and "isohypse"
// (each removal waits until the scene is idle, with the scene's time limit), the overlay
// "isohypse" (when there was one the clip renderer leaves the contour mode: mode 0 and one
// all-faces clip pass of the current model).
//
// Option 8 turns the models to the analysis front view, sets the contour plane through
// landmark 30 (the nose tip) along the model's depth axis, waits (time-limited) for the
// view transition, installs the overlay "isohypse" (the contour clip pass every frame),
// waits for idle and installs the view render "isohypse" (contour lines, then the mesh,
// then a new redraw request).
// Option 7 turns the models to the analysis front view and installs the view render
// "depthColor" (render/views/depthcolorview.h: the depth colour map of the current model, drawn
// instead of the mesh in every frame). Without a depth-map pass it only clears (logged).
//
// GUI thread. With no current model nothing is waited for: it logs and returns false.
#include <chrono>
#include <functional>

class MeshOperationCls;
class clipRender;
class markRender;
class renderHubs;

struct FaceAnalysisDisplayServices {
    renderHubs* scene = nullptr;
    markRender* marks = nullptr;
    clipRender* clip = nullptr;
    // The main mesh pass of a model (render thread); empty: the mesh is not drawn.
    std::function<void(MeshOperationCls*)> drawMesh;
    // One frame of the depth colour map (render thread; false: nothing drawn); empty: option
    // 7 only clears.
    std::function<bool()> depthColorFrame;
    std::chrono::milliseconds waitLimit{20000};  // each wait for idle or for the transition
    std::chrono::milliseconds poll{60};
};

enum class FaceAnalysisOutcome {
    Shown,        // the option's display was installed
    Cleared,      // only the earlier display was cleared (options above 10, missing inputs)
    NoModel,      // no current model: nothing done
    Unavailable,  // services missing (no render scene yet)
    TimedOut,     // a wait ran out; what was installed so far stays, logged
};

class FaceAnalysisDisplay {
public:
    explicit FaceAnalysisDisplay(FaceAnalysisDisplayServices services) : s_(std::move(services)) {}
    FaceAnalysisOutcome show(int option);
    // The clearing alone (also the first step of show). False when a wait ran out.
    bool clear();

    static constexpr int kLandmarkNoseTip = 30;

private:
    FaceAnalysisDisplayServices s_;
};

// The program's services (render scene, mark and clip renderer, the mesh renderer's
// drawMesh), or Unavailable members when the render layer has not made them.
FaceAnalysisDisplayServices programFaceAnalysisServices();
