#pragma once
// Contour lines: lines of equal height on a model, each coloured by its level through the
// colour bar (":/images/colorBar.png", 20 × 864, read at its centre column).
//
// A contour list is points (model space, consecutive pairs are segments) and one value per
// point (x = the level as a bar coordinate, 0 bottom .. 1 top; the shader clamps it to
// [0.05, 0.99]; y and z are 0). Render thread, inside a frame, GL context current; the
// lines are drawn with the frame's depth test and a small pull towards the viewer, so they
// stay visible on the surface they were cut from.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;
class clipRender;
class renderHubs;

// Levels of one contour capture as bar coordinates: (v - lo) / (hi - lo) over the x of the
// values; when every level is the same (hi == lo) every value becomes 0.5 (the middle
// colour). y and z are kept.
std::vector<glm::vec3> normaliseContourLevels(const std::vector<glm::vec3>& values);

struct IsohypseDrawResult {
    int segments = 0;         // segments drawn
    bool overflowed = false;  // the capture was incomplete (more generated than written): nothing drawn
};

// Draws the contour lines that the last clip pass in contour mode (3) captured in the
// stream hub (stream 2 points, stream 3 levels) on `model` with its drawing matrix. No
// segments: nothing drawn. An overflowed capture is logged and not drawn.
IsohypseDrawResult drawIsohypse(MeshOperationCls* model);
// Draws the given list as it is (no normalisation); a value list shorter than the points
// limits the drawn segments (logged).
void drawIsohypseLines(const std::vector<glm::vec3>& points, const std::vector<glm::vec3>& values,
                       MeshOperationCls* model);

// The colour-bar texture of the current context, loaded from ":/images/colorBar.png" on
// first use (render thread); 0 (logged once) when the image is missing.
uint32_t colorBarTexture();

// One contour clip pass (mode 3) over `model` with the stored contour plane, on the faces
// one of the levels can cut (chosen on the GPU first; every face when that cannot run or the
// stored shape is not a contour plane). The kept-faces stream then holds those faces only,
// so it is marked as not holding the model: the contour view draws the mesh from the
// model's own records, and leaving contour mode captures the model again. Render thread.
bool runContourPass(clipRender& clip, MeshOperationCls* model);

// Shows the contour lines of the scene's current model from the next frame on: the overlay
// "isohypse" runs the contour clip pass (mode 3, runContourPass) every frame; once the scene went idle, the
// view callback "isohypse" draws the lines and then `drawMesh` (may be empty). GUI thread.
// False, logged with `who`, when the scene did not go idle within `waitLimit` (the overlay
// stays installed, the view callback is not).
bool installIsohypseDisplay(renderHubs& scene, clipRender* clip, std::function<void(MeshOperationCls*)> drawMesh,
                            std::chrono::milliseconds waitLimit, const char* who);
