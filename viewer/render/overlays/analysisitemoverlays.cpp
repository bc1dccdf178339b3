/*
 * Builds closures that the mark renderer runs as its current overlay. A frame first finds the
 * model to draw on, then replaces the previous frame's lines with freshly computed ones, and then
 * draws them. The closures hold the mark renderer by reference, so it must outlive them. Those
 * given a captured model stop drawing once the scene has moved on to another one.
 */
#include "analysisitemoverlays.h"

#include "core/mesh/meshoperationcls.h"
#include "core/faceanalysis/faceanalysisgeometry.h"

#include <atomic>
#include <memory>

#include <easylogging++.h>

namespace analysisoverlays {
namespace {

const glm::vec4 kWhite(1.0f);

// Copies element by element with an explicit conversion, for lists whose index types differ. The
// target is emptied first, so source and target must not be the same list.
template <class Dst, class Src>
void assignConverted(Dst& dst, const Src& src) {
    dst.clear();
    dst.reserve(src.size());
    for (const auto& v : src) dst.push_back(typename Dst::value_type(v));
}

// The captured model while it is still the scene's current model, else null (logged once
// per overlay).
MeshOperationCls* liveModel(markRender& marks, MeshOperationCls* captured, std::atomic<bool>& reported,
                            const char* what) {
    if (captured && captured == marks.sceneCurrentModel()) return captured;
    // The exchange returns the earlier value, so only the first frame with a stale model logs. The
    // flag is not reset, even if the model becomes current again.
    if (!reported.exchange(true)) LOG(INFO) << what << ": its model is no longer the current one; nothing drawn";
    return nullptr;
}

}  // namespace

void clearAnalysisSlot(markRender& marks, int slot) {
    marks.withMarks([slot](markRender& m) {
        m.analysisMeasures[size_t(slot)].clear();
        m.analysisLabels[size_t(slot)].clear();
        m.clearSlotData(slot);
    });
}

markRender::Overlay distanceOverlay(markRender& marks, LineReader line) {
    return [&marks, line] {
        MeshOperationCls* model = marks.sceneCurrentModel();
        if (!model) return;
        // The rebuild happens inside a frame; a redraw request from it would make each frame ask
        // for the next one. Clearing first keeps the lines from piling up frame after frame.
        marks.withoutRedrawRequests([&] {
            marks.clearDrawLinesFreeData();
            marks.addAnalysisMeasureLine(line(), model);
        });
        marks.drawMeasureLines(model);
    };
}

markRender::Overlay ratioOverlay(markRender& marks, const AnalysisLineRecord& first, const AnalysisLineRecord& second) {
    // Both records are copied at installation, so the ratio keeps its two lines when the shared
    // record changes later. The distance overlay instead reads its record anew in every frame.
    return [&marks, first, second] {
        MeshOperationCls* model = marks.sceneCurrentModel();
        if (!model) return;
        marks.withoutRedrawRequests([&] {
            marks.clearDrawLinesFreeData();
            marks.addAnalysisMeasureLine(first, model);
            marks.addAnalysisMeasureLine(second, model);
        });
        marks.drawMeasureLines(model);
    };
}

markRender::Overlay eLineOverlay(markRender& marks, LineReader line, MeshOperationCls* captured) {
    // An overlay is a std::function, which needs a copyable target, and an atomic cannot be
    // copied. Behind the shared pointer, all copies of the overlay use one flag.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    return [&marks, line, captured, reported] {
        MeshOperationCls* model = liveModel(marks, captured, *reported, "aesthetic-line item overlay");
        if (!model) return;
        marks.withoutRedrawRequests([&] {
            marks.clearDrawLinesFreeData();
            marks.addAnalysisMeasureLine(line(), model);
        });
        marks.drawMeasureLines(model);
        const std::vector<glm::vec3> points = marks.eLinePoints[size_t(marks.modelSlot(model))];
        marks.drawLinesWithLabels(points, model, kWhite, true);
        marks.drawPoints(points, model, kWhite);
    };
}

markRender::Overlay angleOverlay(markRender& marks, MeshOperationCls* captured, int labelCode, const glm::vec3& vertex,
                                 const glm::vec3& a, const glm::vec3& b, int projection) {
    auto reported = std::make_shared<std::atomic<bool>>(false);
    return [&marks, captured, labelCode, vertex, a, b, projection, reported] {
        MeshOperationCls* model = liveModel(marks, captured, *reported, "angle item overlay");
        if (!model) return;
        // Emptying, filling and drawing the slot happen in one withMarks call, so the draw uses
        // the data just built. clearAnalysisSlot calls withMarks again from inside, so withMarks
        // has to allow nesting.
        marks.withMarks([&](markRender& m) {
            m.withoutRedrawRequests([&] {
                const int slot = 0;
                const size_t s = 0;
                clearAnalysisSlot(m, slot);
                // The label turns with the model's current view (taken from its matrices here; the
                // model's stored rotation vector belongs to its view transitions and is left alone).
                AnalysisSlotData data;
                FaceAnalysisPrimitives primitives(data);
                primitives.labelOffsetMode = labelCode;
                primitives.view = viewRotationOf(model->baseMatrix, model->modelMatrix);
                const double angle = primitives.addAngleMark(vertex, a, b, 0, projection);
                // The indices are replaced by a plain run over legs and then arcs: 4 leg entries
                // and 30 arc entries would give 0 to 33, with the arcs starting at 4.
                data.angleIndices.clear();
                const size_t n = data.angleLegs.size() + data.angleArcs.size();
                for (size_t i = 0; i < n; ++i) data.angleIndices.push_back(int(i));

                m.angleLegs[s] = data.angleLegs;
                m.angleArcs[s] = data.angleArcs;
                assignConverted(m.angleIndices[s], data.angleIndices);
                markRender::LabelQuadSet& quads = m.angleLabels[s];
                quads.corners = data.angleLabels.corners;
                quads.uvs = data.angleLabels.uvs;
                assignConverted(quads.indices, data.angleLabels.indices);
                // The label has a single texture entry, reset here before createTexture2 is called
                // with the angle that addAngleMark returned.
                quads.textures.assign(1, 0u);
                m.createTexture2(angle, 0, model);
            });
            m.drawAnalysisAngles(model);
        });
    };
}

}  // namespace analysisoverlays
