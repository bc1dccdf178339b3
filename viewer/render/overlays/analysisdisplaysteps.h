#pragma once
// Steps shared by the analysis displays of the main view (face and chest): the start of a
// display call, leaving the contour mode, and the program's render passes they install.
#include <functional>

class MeshOperationCls;
class clipRender;
class markRender;
class renderHubs;

// The first step of a display call `who(option)` (GUI thread): the scene's current model,
// with "who: option <option>" logged. Null when the services are missing (`*ready` false,
// "who(option): the view is not ready" logged as an error) or no scan is open (`*ready`
// true, a warning logged).
MeshOperationCls* analysisDisplayModel(renderHubs* scene, const markRender* marks, const char* who, int option,
                                       bool* ready);

// After the overlay "isohypse" was removed: the clip renderer leaves the contour mode (mode
// 0) and one all-faces clip pass of the current model is queued, so that the next frame
// captures all faces again. Nothing without a clip renderer. GUI thread.
void leaveContourMode(renderHubs& scene, clipRender* clip);

// The program's main mesh pass of a model (render thread; nothing before the mesh renderer
// exists).
std::function<void(MeshOperationCls*)> programDrawMesh();

// The program's depth colour map frame (render/views/depthcolorview.h; render thread): false when
// the render layer has not made its parts. `plainWithoutSpread` as drawDepthColorFrame.
std::function<bool()> programDepthColorFrame(bool plainWithoutSpread);
