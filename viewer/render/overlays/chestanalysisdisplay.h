#pragma once
// The chest analysis display of the main view (GUI thread):
//   option 0, 1, 2  the dimension-line sets of the chest overlay (front, view 0, view 2)
//   option 3        the depth colour map (view render "depthColor"; uncoloured when the
//                   depths have no spread)
//   option 4        contour lines of constant depth behind the most prominent landmark
//                   (overlay "isohypse": the contour clip pass; view render "isohypse")
//   option -100     the labels removed
//   any other       only the clearing
// Every call first turns the current model to the front view and clears the earlier
// analysis (the landmark overlay, the view renders "isohypse" and "depthColor", the overlay
// "isohypse" with the clip renderer back to mode 0). The two-model form turns both models,
// shows the sets 0..2 for the second model side by side and has no depth or contour form.
//
// Every wait (render scene idle, the view transition) has a time limit; a wait that runs
// out is logged and the display stops there (TimedOut).
#include <chrono>
#include <functional>

#include <QString>

class MeshOperationCls;
class chestMarkRender;
class clipRender;
class markRender;
class renderHubs;

struct ChestAnalysisServices {
    renderHubs* scene = nullptr;
    markRender* marks = nullptr;
    clipRender* clip = nullptr;
    // The chest overlay of the mark renderer (null: the dimension lines are not available).
    std::function<chestMarkRender*()> overlay;
    // The main mesh pass of a model (render thread).
    std::function<void(MeshOperationCls*)> drawMesh;
    // One frame of the depth colour map (render thread; false: the mesh is drawn plainly).
    std::function<bool()> depthColorFrame;
    // Screen labels (" " or "" remove them).
    std::function<void(const QString&)> multiLabelConstruction;
    std::chrono::milliseconds waitLimit{20000};
    std::chrono::milliseconds poll{60};
};

enum class ChestAnalysisOutcome { Shown, Cleared, NoModel, Unavailable, TimedOut };

class ChestAnalysisDisplay {
public:
    explicit ChestAnalysisDisplay(ChestAnalysisServices services) : s_(std::move(services)) {}
    ChestAnalysisOutcome show(int option);
    ChestAnalysisOutcome showTwoMesh(int option);

private:
    ChestAnalysisServices s_;
};

// The program's services.
ChestAnalysisServices programChestAnalysisServices();
