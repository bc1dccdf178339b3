#pragma once
// The profile measurement task: the nose measures (core/faceanalysis/profilemeasuregeometry.h) and the
// E-line of a face scan, on sections of its mesh cut on the GPU, for the current model and,
// when one is loaded, the second model.
//
// Results of a measured model:
//   - on the model: profileMeasurePts (20 points) and profileMeasureLabels (5 value labels,
//     texts QString::number(value, 'f', 2)), drawn by facial-analysis option 10;
//   - in the mark renderer, slot of the model: eLinePoints (10 drawing points),
//     analysisLabels 40..43 (feet and signed distances), rickettsValues (only when empty:
//     upper-lip and lower-lip distance), four profile label quads with their textures,
//     drawn by option 9 and read by the report data.
// A step that finds nothing writes nothing (logged); the labels of steps that measured are
// replaced (the old ones deleted here, on the render thread). The task sets the mark
// renderer's profileAnalysisShown at its end and leaves the clip mode at 0 with the uncut
// current model in the clip streams.
#include <array>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

class clipRender;
class markRender;
class MeshOperationCls;

struct ProfileMeasureServices {
    markRender* marks = nullptr;
    clipRender* clip = nullptr;
    // Binds a model to every renderer of the scene (renderHubs::bindModel); empty: the
    // mark and clip renderers here are bound directly.
    std::function<void(MeshOperationCls*)> bindModel;
};

// Render thread: the six steps for `model`; `current` is the hub's current model (its
// landmarks bound the width bands). Nothing without a model with GPU buffers.
void measureProfileOf(const ProfileMeasureServices& services, MeshOperationCls* model, MeshOperationCls* current);
// Render thread: the whole task (current model, second model, completion flag).
void runProfileMeasureTask(const ProfileMeasureServices& services, MeshOperationCls* current, MeshOperationCls* second);
// Any thread: posts the task to the program's render scene; false (logged) when the view
// is not ready.
bool postProfileMeasureTask();

// Render thread: the E-line results of the model's slot from the ten drawing points
// [N', K', Q0, F0, Q1, F1, Q2, F2, Q3, F3] and the four side flags: eLinePoints,
// analysisLabels 40..43, rickettsValues when empty. Returns the signed distances
// v_i = (side_i ? +1 : -1) |F_i - Q_i|.
std::array<double, 4> storeELineResults(markRender& marks, MeshOperationCls* model,
                                        const std::vector<glm::vec3>& drawingPoints, const std::vector<bool>& sides);
// Render thread: appends the four profile label quads of the slot (at drawing points 2, 4,
// 6, 8) with their value textures, placed for the model's current view.
void appendELineValueLabels(markRender& marks, MeshOperationCls* model, const std::vector<glm::vec3>& drawingPoints,
                            const std::array<double, 4>& values);

// Installs the option-10 drawing hooks of the mark renderer (points and labels of a model).
void installProfileMeasureHooks(markRender& marks);
