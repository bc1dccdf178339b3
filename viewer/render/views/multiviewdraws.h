#pragma once
// The per-frame draws of the simulation's two multi-view layouts (render thread, GL context
// current). Both draw into the camera's layout 2: view 0 (0, 0, w, h) large on the left and
// four half-size views right of it (w: the camera's sub-view width, which the caller halved).
//
//   before/after    the current (edited) model into views 0, 1 and 2 and the same scan as
//                   stored on disk (the hub's second model) into views 3 and 4;
//   landmark planes the current model cut by two planes through two of its eight landmark
//                   key points: the horizontal cut (normal: the model's vertical axis
//                   getCsysY) through key point 6, section in red, and the cut across the
//                   depth axis (getCsysZ) through key point 5, section in green; each plane
//                   shown as a translucent rectangle around the model.
//
// The callers take the models from the model hub at every frame, so a model released
// between two frames is never drawn; a null model is simply not drawn.
#include <functional>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;
class clipRender;
class markRender;
class meshRender;

namespace multiview {

inline constexpr int kKeyPointCount = 8;
inline const glm::vec4 kFirstSectionColour{1.0f, 0.0f, 0.0f, 1.0f};   // red
inline const glm::vec4 kSecondSectionColour{0.0f, 1.0f, 0.0f, 1.0f};  // green
inline const glm::vec4 kPlaneColour{0.2f, 0.2f, 0.2f, 0.2f};

struct Renderers {
    meshRender* mesh = nullptr;
    clipRender* clip = nullptr;
    markRender* marks = nullptr;  // null: the plane rectangles are not drawn
};

// Layout 2 applied; `current` (major) into views 0-2, `second` into views 3-4. Either may
// be null (not drawn). Returns true: the plain mesh pass is skipped for the frame.
bool drawBeforeAfter(meshRender& mesh, MeshOperationCls* current, MeshOperationCls* second);

// A plane: a point on it and its normal (model coordinates).
struct Plane {
    glm::vec3 vert{0.0f};
    glm::vec3 norm{0.0f};
};

// The two planes of the landmark-plane view for the key points (eight vertex indices of
// `model`): (getCsysY, key point 6) and (getCsysZ, key point 5). False when the list does
// not hold eight vertices of the model (an entry of -1, out of range or the placeholder 0).
bool landmarkPlanes(const MeshOperationCls& model, const std::vector<int>& keyPoints, Plane& first, Plane& second);

// The landmark-plane draw over `model` (the scene's current model): layout 2; plane 1 set
// as the clip renderer's cross plane, clip pass over the current model without camera
// uniforms, the kept faces into the five views, the section in red, its rectangle;
// plane 2 the same without drawing the faces again, section in green. `planeRecord`
// receives each plane as it is used (it holds plane 2 afterwards). `afterSection`, when
// set, is called after the clip pass of plane k (0, 1), while its section is still
// captured. Without a model, the renderers or the eight key points nothing is drawn and
// false is returned (the scene then draws the model in its plain pass).
bool drawLandmarkPlanes(const Renderers& r, MeshOperationCls* model, const std::vector<int>& keyPoints,
                        Plane& planeRecord, const std::function<void(int plane)>& afterSection = {});

}  // namespace multiview
