// The facial analysis of the mark renderer: runs the analysis geometry for a bound face
// scan, stores its lists in the model's slot, makes the label textures and writes the
// report texts.
#include "markrender.h"

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/passes/gpusection.h"
#include "render/scene/renderhubs.h"
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisreport.h"

#include "core/records/jsonhubs.h"

#include <easylogging++.h>

namespace {

std::vector<AnalysisLabel> reportLabels(const std::vector<markRender::AnalysisLabel>& labels) {
    std::vector<AnalysisLabel> out;
    out.reserve(labels.size());
    for (const auto& l : labels) out.push_back({l.position, l.text});
    return out;
}

template <class Dst, class Src>
void assignConverted(Dst& dst, const Src& src) {
    dst.clear();
    dst.reserve(src.size());
    for (const auto& v : src) dst.push_back(typename Dst::value_type(v));
}

void storeQuads(markRender::LabelQuadSet& dst, const LabelQuadSet& src, int entries) {
    dst.corners = src.corners;
    dst.uvs = src.uvs;
    assignConverted(dst.indices, src.indices);
    dst.textures.assign(size_t(entries), 0u);
}

}  // namespace

void markFaceAnalysisCalculation(markRender& marks, MeshOperationCls* model) {
    if (!model) return;
    std::lock_guard<std::recursive_mutex> lock(marks.mutex());
    const int slot = marks.modelSlot(model);
    const size_t s = size_t(slot);
    marks.analysisMeasures[s].clear();
    marks.analysisLabels[s].clear();
    marks.clearSlotData(slot);

    // Slot 0 is the current model itself; for any other model the current one comes from the
    // hub (its landmark 33 sets the common level of the measures).
    MeshOperationCls* current = model;
    if (slot != 0) current = getRenderHubs()->currentModel();
    FaceAnalysisInput in = faceAnalysisInputOf(*model, current);
    in.setView = [model](int code, bool store) {
        model->setViewMode(code);
        const glm::mat4 toBase = model->baseMatrix * glm::inverse(model->modelMatrix);
        if (store) model->rotationVector = ImgProcessCls::rodriguesToVector(toBase);
        return viewRotationOf(model->baseMatrix, model->modelMatrix);
    };
    // The brow-height section is cut on the GPU when the model has its GPU buffers; the
    // clip state is restored afterwards, so the streams hold the uncut current model again.
    clipRender* clip = marks.sectionClip ? marks.sectionClip() : nullptr;
    bool cutOnGpu = false;
    if (clip && model->faceVao && model->vertSsbo) {
        in.section = [clip, model, &cutOnGpu](const glm::vec3& origin, const glm::vec3& normal) {
            std::vector<glm::vec3> points;
            cutOnGpu = true;
            // The GPU holds the model's own records (bound just now): the pass runs on the
            // faces near the plane only, which are all it can cut.
            if (!model->verts.empty() && !model->faces.empty())
                clip->restrictNextPass(facesNearPlane(&model->verts[0].vert.x, model->verts.size(),
                                                      sizeof(VertItem) / sizeof(float), &model->faces[0][0],
                                                      model->faces.size(), sizeof(FaceItem) / sizeof(int32_t),
                                                      model->rtModel, normal, origin));
            sliceContourOnGpu(*clip, model, normal, origin, points);
            return points;
        };
    }
    AnalysisSlotData data;
    const FaceAnalysisResult result = runFaceAnalysis(in, data);
    if (cutOnGpu) {
        clip->clearClip();
        MeshOperationCls* shown = marks.sceneCurrentModel();
        clip->clipPass(nullptr, clip->clipMode(), shown ? shown : model);
    }
    if (!result.ok) {
        LOG(WARNING) << "facial analysis: model slot " << slot << " left empty (" << result.reason.toStdString() << ")";
        return;
    }

    marks.analysisMeasures[s] = data.measures;
    for (const AnalysisLabel& l : data.labels) marks.analysisLabels[s].push_back({l.position, l.text});
    storeQuads(marks.lineLabels[s], data.lineLabels, kLineLabelCount);
    storeQuads(marks.angleLabels[s], data.angleLabels, kAngleLabelCount);
    storeQuads(marks.courtLabels[s], data.courtLabels, kCourtLabelCount);
    marks.dashPoints[s] = data.dashPoints;
    assignConverted(marks.dashIndices[s], data.dashIndices);
    marks.dashRanges[s].clear();
    for (const auto& r : data.dashRanges) marks.dashRanges[s].emplace_back(r.first, r.second);
    marks.arrowPoints[s] = data.arrowPoints;
    assignConverted(marks.arrowIndices[s], data.arrowIndices);
    marks.extensionPoints[s] = data.extensionPoints;
    marks.angleLegs[s] = data.angleLegs;
    marks.angleArcs[s] = data.angleArcs;
    assignConverted(marks.angleIndices[s], data.angleIndices);

    for (const LabelTextureRequest& t : result.textures) {
        switch (t.kind) {
        case LabelTextureRequest::Line: marks.createTexture(t.value, t.entry, model); break;
        case LabelTextureRequest::Angle: marks.createTexture2(t.value, t.entry, model); break;
        case LabelTextureRequest::Court: marks.createTexture4(t.value, t.entry, model); break;
        }
    }
    marks.courtValues.assign(result.courtValues.begin(), result.courtValues.end());
    marks.fiveEyeValues.assign(result.fiveEyeValues.begin(), result.fiveEyeValues.end());
    marks.angleValues.assign(result.angleValues.begin(), result.angleValues.end());
}

QString markRender::faceAnalysisDataJson() const {
    std::vector<::AnalysisLabel> labels;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        labels = reportLabels(analysisLabels[0]);
    }
    return faceAnalysisReportText(labels, reportClientFieldsOfHub(1), reportPlanTextsOfCurrentScan());
}

QString markRender::diffModelsDataJson() const {
    std::vector<::AnalysisLabel> current, second;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        current = reportLabels(analysisLabels[0]);
        second = reportLabels(analysisLabels[1]);
    }
    jsonHubs* hub = jsonHubs::getInstance();
    const bool currentEarlier = hub ? hub->isJSMEarlierThanDiffMesh() : true;
    return diffModelsReportText(current, second, currentEarlier, reportClientFieldsOfHub(0),
                                reportPlanTextsOfCurrentScan());
}
