// The item dispatcher of the analysis list: gathers the current model's points, turns the
// view, measures (core/faceanalysis/analysisitems.h) and installs the item's overlay.
#include "alldataanalistmodel.h"

#include "core/records/jsonhubs.h"
#include "core/records/softtissuekptset.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/analysisitemoverlays.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/faceanalysis/analysisitems.h"

#include <memory>
#include <set>

#include <easylogging++.h>

namespace {

using namespace analysisitems;

constexpr float kLineOffset = 5.0f;  // the four offset lengths of an item's measure line
constexpr double kLabelFraction = 0.5;

// A problem is logged the first time it shows, not on every hover or export.
void logOnce(const QString& key, const std::string& problem) {
    static std::set<std::string> reported;
    if (reported.insert(key.toStdString() + '\n' + problem).second)
        LOG(ERROR) << "analysis item " << key.toStdString() << ": " << problem << "; no value";
}

// The soft-tissue set: the one the key-point display holds (its records carry the current
// positions, also after a drag), else the one stored with the scan.
std::shared_ptr<SoftTissueKptSet> softTissueOf(const MeshOperationCls* model) {
    if (CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay())
        if (std::shared_ptr<SoftTissueKptSet> held = display->softTissueSet()) return held;
    return std::make_shared<SoftTissueKptSet>(jsonHubs::getInstance()->getJsonPath(), model);
}

ItemInputs inputsOf(const MeshOperationCls& model, bool needsSoftTissue, bool needsELine) {
    ItemInputs in;
    if (model.fmi.size() >= size_t(kFmiCount) && model.fmiCoords.size() >= size_t(kFmiCount)) {
        in.landmarks.assign(model.fmiCoords.begin(), model.fmiCoords.begin() + kFmiCount);
        for (int k = 0; k < kFmiCount; ++k) in.landmarkSet.push_back(model.fmi[size_t(k)] != 0);
    }
    in.lateralAxis = model.getCsysX();
    if (needsSoftTissue) {
        // A point still on face 0 was never placed.
        for (const SoftTissueKpt& p : softTissueOf(&model)->points()) {
            in.softTissue.push_back(p.position);
            in.softTissuePlaced.push_back(p.face != 0);
        }
    }
    if (needsELine) {
        if (markRender* marks = getMarkRender()) {
            marks->withMarks([&](markRender& m) { in.eLinePoints = m.eLinePoints[0]; });
        }
    }
    return in;
}

bool usesSoftTissue(const ItemSpec& spec) {
    for (const PointRecipe& p : spec.points)
        for (int r : p.refs)
            if (r >= kSoftTissueRef) return true;
    return spec.signDeeper >= kSoftTissueRef || spec.signShallower >= kSoftTissueRef;
}

AnalysisLineRecord lineRecord(int kind, int labelCode, double value, const glm::vec3& a, const glm::vec3& b) {
    AnalysisLineRecord r;
    r.lineOrientation = kind;
    r.labelOffsetMode = labelCode;
    r.value = value;
    r.offset1 = r.offset2 = r.offset3 = r.offset4 = kLineOffset;
    r.fraction = kLabelFraction;
    r.start = a;
    r.end = b;
    r.colour = glm::vec4(1.0f);
    r.labelFlag = true;
    return r;
}

// Writes the shared measure line (under its lock: the overlays read it at every frame).
void writeSharedLine(int kind, int labelCode, double value, const glm::vec3& a, const glm::vec3& b) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
    ClipLineRecord& line = contrast->currentClipLine;
    line.kind = kind;
    line.state = labelCode;
    line.distance = value;
    line.spare1 = line.spare2 = kLineOffset;
    line.fraction = kLabelFraction;
    line.a = a;
    line.b = b;
}

// The shared line as the items draw it, read whole under its lock.
AnalysisLineRecord readSharedLine() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    ClipLineRecord line;
    {
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        line = contrast->currentClipLine;
    }
    AnalysisLineRecord r = analysisLineRecordOf(line);
    r.offset3 = r.offset4 = kLineOffset;
    return r;
}

void installOverlay(const ItemSpec& spec, const ItemResult& r, MeshOperationCls* model) {
    markRender* marks = getMarkRender();
    switch (spec.measure) {
    case Measure::Distance:
    case Measure::SignedDistance:
        writeSharedLine(spec.kind, spec.labelCode, r.value, r.a, r.b);
        if (marks) marks->setOverlay(analysisoverlays::distanceOverlay(*marks, readSharedLine));
        break;
    case Measure::EPlaneDistance:
        if (marks) analysisoverlays::clearAnalysisSlot(*marks, 0);
        writeSharedLine(spec.kind, spec.labelCode, r.value, r.a, r.b);
        if (marks) marks->setOverlay(analysisoverlays::eLineOverlay(*marks, readSharedLine, model));
        break;
    case Measure::Angle:
        if (marks)
            marks->setOverlay(
                analysisoverlays::angleOverlay(*marks, model, spec.labelCode, r.vertex, r.a, r.b, spec.projection));
        break;
    case Measure::Ratio:
        if (marks)
            marks->setOverlay(analysisoverlays::ratioOverlay(
                *marks, lineRecord(spec.kind, spec.labelCode, r.value1, r.a, r.b),
                lineRecord(spec.kind, spec.labelCode, r.value2, r.a2, r.b2)));
        break;
    }
}

}  // namespace

QString AllDataAnaListModel::runAnaFunctionByKey(const QString& key, bool silent) {
    const ItemSpec* spec = findItem(key);
    if (!spec) {
        logOnce(key, "no such item");
        return QString();
    }
    if (backends* view = getBackends()) view->setViewMode(uint(spec->viewCode));
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        logOnce(key, "no model is open");
        return QString();
    }
    const ItemInputs in = inputsOf(*model, usesSoftTissue(*spec), spec->measure == Measure::EPlaneDistance);
    const ItemResult r = evaluateItem(*spec, in);
    if (!r.measured) {
        logOnce(key, (in.landmarks.empty() && !in.softTissue.empty() ? "the model has no landmarks, missing " :
                                                                         "missing ") + r.missing);
        return QString();
    }
    if (!r.draws) return r.text;  // an aesthetic-line item before that line exists
    if (!silent) installOverlay(*spec, r, model);
    getRenderHubs()->redraw.store(true);
    return r.text;
}
