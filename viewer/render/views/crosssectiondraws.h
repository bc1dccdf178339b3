#pragma once
// The per-frame draws of the cross-section panel (render thread, GL context current). Both
// draw the two scans of a comparison into the camera's layout 2 (one large view and four
// half-size views) with the plane of the line comparison set as the clip renderer's cross
// plane, and take the plane as a copy (the mark renderer keeps it; see markRender::crossPlane).
//
//   point comparison  both scans whole, overlaid: the second model, then the current one;
//   line comparison   each scan cut by the plane: its kept faces (when `showMeshes`) and its
//                     section segments as lines in its colour.
//
// Frames: the plane (point, normal) is in the current model's coordinates; the clip pass
// moves the second model by its registration matrix (rtModel) before it cuts. A plane with a
// zero normal cuts nothing: no section is drawn and every face is kept.
#include <functional>
#include <mutex>

#include <glm/glm.hpp>

#include "multiviewdraws.h"

class MeshOperationCls;

namespace multiview {

// The one lock of what the cross-section panel's tools write on the GUI thread and its draws
// and overlays read on the render thread: the cross plane (markRender::crossPlane) and the
// nose tools' measuring ray (morphBackends::rayLine). Held only to copy or change them.
std::mutex& crossPlaneLock();

inline const glm::vec4 kEarlierScanSection{1.0f, 0.0f, 1.0f, 1.0f};  // magenta
inline const glm::vec4 kLaterScanSection{0.0f, 1.0f, 0.0f, 1.0f};    // green

// Options of the line comparison: 0 sagittal cuts (normal getCsysX), 1 transverse cuts
// (getCsysY), 2 coronal cuts (getCsysZ). False for any other option (normal unchanged).
bool crossPlaneNormal(const MeshOperationCls& model, unsigned option, glm::vec3& normal);
// The view code an option turns the model to (1, 1, 2); -1 for any other option.
int crossPlaneViewMode(unsigned option);
// A mouse drag of (dx, dy) pixels slides `point`: mostly horizontal (|dy| < |dx|) by
// 0.05 · dx along xDir (the screen's right in model space), mostly vertical (|dx| < |dy|,
// |dy| >= 1) by 0.05 · dy along yDir (the screen's up); |dx| == |dy| leaves it.
glm::vec3 draggedCrossPoint(const glm::vec3& point, int dx, int dy, const glm::vec3& xDir, const glm::vec3& yDir);
// True when the plane's normal is not zero.
bool cutsAnything(const Plane& plane);

// Section colours (current model's, second model's): magenta for the earlier scan, green
// for the later one.
struct SectionColours {
    glm::vec4 current{kEarlierScanSection};
    glm::vec4 second{kLaterScanSection};
};
SectionColours sectionColours(bool currentIsEarlier);

// The point comparison: gradient type 1, layout 2, the plane set, the second model's kept
// faces, then the current model's (its registration reset to identity), blended into the
// five views; each scan depth tested against itself (its hidden surfaces stay hidden, the
// two scans add up where they overlap); depth test on afterwards. False without the renderers or a
// current model (nothing drawn); a missing second model is left out.
bool drawCrossPoint(const Renderers& r, MeshOperationCls* current, MeshOperationCls* second, const Plane& plane);

// The line comparison: plane set, gradient type 1, layout 2; per model (current, then
// second) a cross-mode clip pass, its kept faces (drawn when `showMeshes`, depth tested
// against that scan alone as in the point comparison, so its cavities stay hidden) and its
// section segments in its colour with the depth test off (over both scans); flush, depth
// test on again. `afterSection`, when
// set, is called after each model's clip pass (0 current, 1 second) while its section is
// still captured. False without the renderers or a current model.
bool drawCrossLines(const Renderers& r, MeshOperationCls* current, MeshOperationCls* second, const Plane& plane,
                    const SectionColours& colours, bool showMeshes,
                    const std::function<void(int model)>& afterSection = {});

}  // namespace multiview
