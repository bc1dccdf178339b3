#pragma once
// The overlays of the analysis items, installed as the mark renderer's current overlay (one
// at a time; installing replaces the one before under the renderer's lock). They run on the
// render thread at every frame while installed and rebuild their lines and labels from a
// handful of points (nothing is cached between frames).
//
// Points are in model coordinates of the model drawn (mm). An overlay never keeps a model
// alive: a captured model is only compared with the scene's current model, and nothing is
// drawn (logged once) when it is no longer that one.
#include "markrender.h"
#include "core/faceanalysis/faceanalysisprimitives.h"

#include <functional>

class MeshOperationCls;

namespace analysisoverlays {

// Reads the shared measure line as one whole record (the reader takes the record's lock, so
// a frame sees the old or the new record, never a mix).
using LineReader = std::function<AnalysisLineRecord()>;

// The straight, vertical or lateral measure line of the shared record on the current model.
markRender::Overlay distanceOverlay(markRender& marks, LineReader line);
// The two lines of a ratio, each with its own record, on the current model.
markRender::Overlay ratioOverlay(markRender& marks, const AnalysisLineRecord& first, const AnalysisLineRecord& second);
// The shared record's line with the model's aesthetic line and its points (white).
markRender::Overlay eLineOverlay(markRender& marks, LineReader line, MeshOperationCls* model);
// The angle at `vertex` between the arms a and b: legs, arc and label in slot 0.
//   labelCode   placement code of the value label
//   projection  1 frontal plane (arms at the vertex's depth), 0 sagittal (at its z)
markRender::Overlay angleOverlay(markRender& marks, MeshOperationCls* model, int labelCode, const glm::vec3& vertex,
                                 const glm::vec3& a, const glm::vec3& b, int projection);

// Empties a slot's analysis data (measures, labels, quads, lines) before an item draws in it.
void clearAnalysisSlot(markRender& marks, int slot);

}  // namespace analysisoverlays
