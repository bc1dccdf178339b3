/*
 * Sizes and empties the per-slot vertex, index and label lists, so that a run can start from empty
 * lists and then write its label quads by entry.
 */
#include "faceanalysisbuffers.h"

void LabelQuadSet::resize(int entries) {
    // A negative count becomes zero; cast to size_t it would be huge.
    const size_t n = entries > 0 ? size_t(entries) : 0;
    corners.resize(4 * n, glm::vec3(0.0f));
    uvs.resize(4 * n, glm::vec2(0.0f));
    indices.resize(6 * n, 0u);
}

void AnalysisSlotData::clear() {
    *this = AnalysisSlotData();
}

void AnalysisSlotData::resizeAnalysisBuffers() {
    courtLabels.resize(kCourtLabelCount);
    angleLabels.resize(kAngleLabelCount);
    lineLabels.resize(kLineLabelCount);
}

void AnalysisSlotData::clearFreeLines() {
    freeQuadPositions.clear();
    freeQuadUVs.clear();
    freeQuadIndices.clear();
    freeDashPoints.clear();
    freeDashRanges.clear();
    freeDashIndices.clear();
    freeArrowPoints.clear();
    freeArrowIndices.clear();
    freeExtensionPoints.clear();
    freeLabelColours.clear();
}
