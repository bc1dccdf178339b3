// The mark renderer's free measure lines: the dashed measure line with its label quad,
// built by the analysis primitives on a copy of the slot's free lists.
#include "markrender.h"

#include <functional>

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisprimitives.h"

namespace {
// Adds measure lines to a slot's free lists by copying them into an AnalysisSlotData, letting a
// build step extend that copy, and writing it back. The copying is needed because the index and
// range lists use other element types on each side. A label consists of a quad from the build step
// and a texture made afterwards, and the callers do both under the recursive mutex so that the two
// lists keep the same order.
template <class Dst, class Src>
void convertInto(Dst& dst, const Src& src) {
    dst.clear();
    dst.reserve(src.size());
    for (const auto& v : src) dst.push_back(typename Dst::value_type(v));
}
}  // namespace

void markRender::buildFreeLine(MeshOperationCls* model, const std::function<void(FaceAnalysisPrimitives&)>& build) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    const size_t s = size_t(modelSlot(model));
    AnalysisSlotData data;
    data.freeQuadPositions = freeQuadPositions[s];
    data.freeQuadUVs = freeQuadUVs[s];
    convertInto(data.freeQuadIndices, freeQuadIndices[s]);
    data.freeDashPoints = freeDashPoints[s];
    // The earlier entries go in as well, so that new ranges and indices continue behind them.
    for (const glm::ivec2& r : freeDashRanges[s]) data.freeDashRanges.emplace_back(r.x, r.y);
    convertInto(data.freeDashIndices, freeDashIndices[s]);
    data.freeArrowPoints = freeArrowPoints[s];
    convertInto(data.freeArrowIndices, freeArrowIndices[s]);
    data.freeExtensionPoints = freeExtensionPoints[s];
    data.freeLabelColours = freeLabelColours[s];

    FaceAnalysisPrimitives primitives(data);
    primitives.lineOrientation = lineOrientation;
    primitives.labelOffsetMode = labelOffsetMode;
    // Without a model the view keeps the default of the primitives.
    if (model) primitives.view = viewRotationOf(model->baseMatrix, model->modelMatrix);
    // The slot is written only after this returns, so an exception in the build step leaves its
    // lists as they were.
    build(primitives);

    freeQuadPositions[s] = data.freeQuadPositions;
    freeQuadUVs[s] = data.freeQuadUVs;
    convertInto(freeQuadIndices[s], data.freeQuadIndices);
    freeDashPoints[s] = data.freeDashPoints;
    // The copy already holds the earlier ranges, so keeping the old list would double them.
    freeDashRanges[s].clear();
    for (const auto& r : data.freeDashRanges) freeDashRanges[s].emplace_back(r.first, r.second);
    convertInto(freeDashIndices[s], data.freeDashIndices);
    freeArrowPoints[s] = data.freeArrowPoints;
    convertInto(freeArrowIndices[s], data.freeArrowIndices);
    freeExtensionPoints[s] = data.freeExtensionPoints;
    freeLabelColours[s] = data.freeLabelColours;
    requestRedraw();
}

void markRender::addFreeDashedMeasureLine(glm::vec3& P, glm::vec3& Q, double o1, double o2, double o3, double o4,
                                          double fraction, MeshOperationCls* model) {
    // The points go in by reference, so changes made by the primitive reach the caller.
    buildFreeLine(model, [&](FaceAnalysisPrimitives& p) { p.addFreeDashedMeasureLine(P, Q, o1, o2, o3, o4, fraction); });
}

void markRender::addAnalysisMeasureLine(const AnalysisLineRecord& record, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    buildFreeLine(model, [&](FaceAnalysisPrimitives& p) { p.addAnalysisMeasureLine(record); });
    // Made after the quad and for the same resolved model, so quad and texture land in the same
    // slot in matching order.
    createTexture(record.value, model, record.labelFlag);
}

void markRender::addMeasureLine(glm::vec3& P, glm::vec3& Q, const MeasureLineRecord& record, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    // buildFreeLine reads both settings from the members, so they must be set before it runs. They
    // stay in force for later lines.
    lineOrientation = record.lineOrientation;
    labelOffsetMode = record.labelOffsetMode;
    if (record.equalizeAxis == 0) {
        // Levels the line in depth at the mean: z values 2 and 6 both become 4. The caller's
        // points change too. Axis 1 does the same in x, and other values leave the points alone.
        P.z = Q.z = (P.z + Q.z) / 2.0f;
    } else if (record.equalizeAxis == 1) {
        P.x = Q.x = (P.x + Q.x) / 2.0f;
    }
    addFreeDashedMeasureLine(P, Q, record.offset1, record.offset2, record.offset3, record.offset4, record.fraction,
                             model);
    createTexture(record.value, model, true);
}
