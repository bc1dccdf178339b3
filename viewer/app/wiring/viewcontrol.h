#pragma once
// The view-control steps of the main view: turning, zooming and panning by mouse, the
// view ids (front, sides, oblique, from above), the turntable and the render switches.
//
// The camera never turns: a view is turned by changing the model matrix of every shown
// model, so that the models of a comparison or a several-models view stay aligned. These
// functions change the models and the camera they are given and nothing else; the facade
// (UIBackend) holds the drawing off, calls them and requests the redraw.
//
// Frames: world space as the camera sees it (right-handed, y up, camera looking along -z);
// a rotation R is applied before the model's own transform: model matrix := R * model matrix.
#include <array>
#include <cstdint>
#include <optional>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

class Camera;
class ChestProsthesisMesh;
class MeshOperationCls;

// The models a view operation changes.
struct ShownModels {
    MeshOperationCls* current = nullptr;     // the hub's current model (null: no scan open)
    MeshOperationCls* second = nullptr;      // second model of a comparison, or null
    std::vector<MeshOperationCls*> several;  // non-null entries of the several-models list
    // Holds the several-models list while the caller uses `several`: its models are neither
    // taken out nor deleted meanwhile (core/records/modellist.h).
    std::unique_lock<std::recursive_mutex> severalHeld;
};

namespace viewcontrol {

constexpr float kRadiansPerPixel = 0.003f;      // drag rotation
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kOrthoZoomStep = 1.1f;          // homogeneous scale per wheel step (orthographic)
constexpr float kFovStep = 0.5f;                // degrees per wheel step (perspective)

// The rotation of a mouse drag of (x, y) pixels: about (0, 1, 0) by x * 0.003 rad when
// |y| < |x| and |x| > 1; about (1, 0, 0) by -y * 0.003 rad when |x| < |y| and |y| > 1;
// none for equal magnitudes or a move of at most one pixel.
std::optional<glm::mat4> dragRotation(int x, int y);

// A turn, zoom or pan by the user starts where a running view transition was going: the
// transition of the current and the second model (the turntable excepted) ends at once, each
// model placed at the transition's target matrix, and the camera reset as the transition's
// last frame resets it. Without this the frames left of the transition put the target back
// over the user's change (the pick pass of the difference views writes it into the model
// matrix) or reset the camera after a pan or zoom. Returns whether a transition ended.
bool endTransitions(const ShownModels& models, Camera& camera);

// current and second model: model matrix := R * model matrix for the drag's rotation.
// Returns whether a rotation was applied.
bool rotateModels(const ShownModels& models, int x, int y);

// One wheel step (scale > 0: towards the user, the model is shown smaller).
// Orthographic camera: element [3][3] of the model matrix of the current and second model
// times 1.1 (divided for scale <= 0), their zoom scale likewise by 1.100000023841858.
// Perspective: camera fov +-0.5 degrees (clamped to 1..180, applied); when the new fov
// lies strictly between 1 and 180 the zoom scale of both models changes by +-1.0; their
// zoom flag is set.
void zoomModels(const ShownModels& models, Camera& camera, double scale);

// The animated change to a view id: every shown model keeps its model matrix as the start
// of the transition, gets the view id's matrix (the camera is reset through the mesh
// object's camera hook), and the current model's rotation data (rotation vector, its
// length and sines, pan offset, animation flag) is copied to the others.
void animatedViewChange(const ShownModels& models, int viewId);

// The view id applied without animation: 1, 2, 5 and 6 stay, every other id becomes 0.
int immediateViewId(int viewId);
// The mapped view id on every shown model (no transition record, no animation flag).
void immediateViewChange(const ShownModels& models, int viewId);

// Turns the current and second model and the several-models entries by whole degrees about
// the vertical (horizontal == true) or horizontal screen axis.
void turnModels(const ShownModels& models, int degrees, bool horizontal);

// The chest prostheses turn with the body they sit on.
// View id: the camera is reset and the prosthesis model matrix becomes
//   viewIdRotation(viewId) * bodyFront * inverse(oldBody) * prosthesis model matrix,
// bodyFront being the current model's front matrix and oldBody its model matrix before the
// change, so the prosthesis keeps its place on the body in the new view.
void rotateModelMatrixForView(ChestProsthesisMesh& prosthesis, int viewId, const glm::mat4& bodyFront,
                              const glm::mat4& oldBody);
// Whole degrees about the vertical (y) / horizontal (x) screen axis, from the prosthesis's
// placement each time (the turn is not accumulated).
void rotateViewHorizontally(ChestProsthesisMesh& prosthesis, int degrees);
void rotateViewVertically(ChestProsthesisMesh& prosthesis, int degrees);

// Turntable on or off on every shown model; switching on restarts the swing (direction
// +1, angle 0, pause counter 60).
void setTurntable(const ShownModels& models, bool on);
// True when the model's swing has come back to the front from the -90 degree side
// (direction exactly +1 and angle strictly between -1 and 0 degrees).
bool turntableCycleDone(const MeshOperationCls& model);
// Share of the turntable cycle done, 0..1: the swing runs 0 -> +90 -> -90 -> 0 degrees (360
// degrees of travel; the rests at +-90 count as reached).
double turntableProgress(float swingAngle, float swingStep);

// Clears the animation flag of every shown model, so that the view jumps to its target.
void stopTransitions(const ShownModels& models);
// Zoom scale 1.0 on every shown model.
void resetZoomScale(const ShownModels& models);

// Sets the projection kind and resets the camera (fov, eye), keeping the reset as the
// user's zoom and pan (appliedFov = fov, panEye = eye).
void setProjection(Camera& camera, bool orthographic);

// The render switches (lighting, texture, wireframe, spare; 0 or 1 each) after an option id
// of the bottom bar and the tool views, and the new values to report:
//   1000 light on, -1000 light off, 999 reset (light off, texture on, grid off, spare off),
//   0 / 1 / 2 toggle light / texture / grid, 3 toggle the spare switch (not reported),
//   any other id changes nothing.
struct RenderSwitchReport {
    std::optional<bool> light;
    std::optional<bool> texture;
    std::optional<bool> grid;
};
RenderSwitchReport applyRenderOption(std::array<uint8_t, 4>& switches, int optionId);

}  // namespace viewcontrol
