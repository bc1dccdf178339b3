/*
 * Measures the current face and keeps what the proportion rules make of it for display. A run has
 * two halves: marker tasks are posted to the mark renderer, each with a ready flag, and a later
 * call waits for both flags, gathers landmark points, searched vertices and the renderer's
 * measures into one input record and runs the rules on it. The posted marks and the remembered
 * chin model decide whether a run must post tasks itself. Results are replaced only after every
 * step has succeeded, so the getters read the last complete run.
 */
#include "faceconstructionanalysis.h"

#include <easylogging++.h>

#include <chrono>
#include <mutex>

#include "core/system/waituntil.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/landmarks/landmarkvertexsearch.h"

namespace {

// The vertex of landmark k or vertex v of the model; nothing when unset or out of range.
std::optional<glm::vec3> vertexOf(const MeshOperationCls& m, int v) {
    // Index 0 counts as unset, so vertex 0 can never serve as a landmark. Negative values, such as
    // the -1 of a failed search, stop here too, before the cast to an unsigned index.
    if (v <= 0 || size_t(v) >= m.verts.size()) return std::nullopt;
    return m.verts[size_t(v)].vert;
}

// Goes through two tables: slot k of fmi holds a vertex index, and that index picks the position.
// An empty slot holds 0 and is turned away by vertexOf.
std::optional<glm::vec3> landmarkOf(const MeshOperationCls& m, int k) {
    if (k < 0 || size_t(k) >= m.fmi.size()) return std::nullopt;
    return vertexOf(m, m.fmi[size_t(k)]);
}

// The glabella: the front-facing vertex on the depth line through the midpoint of the
// inner brow ends.
int glabellaVertex(const MeshOperationCls& m) {
    return findVertByLandmarkMidpoint(21, 22, 1, m.getCsysY(), m.getCsysX(), glm::vec3(0.0f), true, &m);
}

// Turns the model to view `code` (1 front, 0 and 2 the side views) as the shape and forehead
// rules go, so that the user sees it turn; what the rules find does not depend on the view.
void turnTo(MeshOperationCls& model, int code) {
    renderHubs* scene = getRenderHubs();
    {
        // The view changes only while the drawing is held off. When the hold is not obtained the
        // turn is skipped and the measuring goes on, as only the display is affected.
        auto hold = scene->holdDrawing();
        if (hold.owns_lock()) model.setViewMode(code);
    }
    scene->redraw = true;
}

}  // namespace

FaceConstructionAnalysis::FaceConstructionAnalysis(QObject* parent) : QObject(parent) {}

// Each flag is cleared before its task is posted. In the other order a quick task could set its
// flag first and have it wiped, and the wait would run to its time limit.
void FaceConstructionAnalysis::postTasks(MeshOperationCls& model, markRender& marks, bool eLine, bool chin) {
    // A flag left set by an earlier task must not end the wait for this one.
    if (eLine) {
        marks.profileAnalysisShown = false;
        marks.initAnaRickettsLine(&model);
        eLinePosted_ = true;
    }
    if (chin) {
        // Kept in the member because the chin task and the later forehead and chin measures must
        // start from the same glabella. With -1 the chin task is still posted, and gatherInputs
        // searches once more.
        referenceVertex_ = glabellaVertex(model);
        if (referenceVertex_ < 0) LOG(ERROR) << "pretreatment: no glabella vertex found; the chin is not measured";
        marks.chinPointReady = false;
        marks.chinFrontPtCalculation(referenceVertex_);
        chinPosted_ = true;
        chinModel_ = &model;
    }
}

void FaceConstructionAnalysis::pretreatment() {
    markRender* marks = getMarkRender();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!marks || !model) {
        LOG(ERROR) << "pretreatment: no current model or mark renderer; nothing posted";
        return;
    }
    postTasks(*model, *marks, true, true);
}

// Sets the flag a finished chin task would set. The next totalFaceAnalysis then posts no chin task
// and its chin wait ends at once, with the chin point still stored in the mark renderer. The model
// comparison keeps a point measured on one scan from being used for another.
void FaceConstructionAnalysis::setChinAnalysisFlag() {
    markRender* marks = getMarkRender();
    if (!marks) return;
    if (!chinModel_ || chinModel_ != getRenderHubs()->currentModel()) {
        LOG(INFO) << "setChinAnalysisFlag: no chin point of the current model yet; the next run measures it";
        return;
    }
    marks->chinPointReady = true;
}

bool FaceConstructionAnalysis::waitForFlag(std::atomic<bool>& flag, const char* what) {
    // The exchange reads and clears the flag in one step, so one finished task ends one wait only.
    // A later run cannot pass on the same signal and has to have a new task posted or the chin
    // flag set again.
    return waitUntil([&flag] { return flag.exchange(false); }, getRenderHubs()->waitLimits().idle,
                     std::chrono::milliseconds(2), std::string("totalFaceAnalysis: the ") + what + " task did not end",
                     "; the previous results are kept");
}

// Works in stages that can each end the run: all landmarks, the renderer's values, the measure
// table, then the vertex searches. Only a missing chin point is tolerated.
std::optional<FaceProportionInputs> FaceConstructionAnalysis::gatherInputs(MeshOperationCls& model,
                                                                          markRender& marks) {
    const auto fail = [](const char* why) {
        LOG(ERROR) << "totalFaceAnalysis: " << why << "; the previous results are kept";
        return std::nullopt;
    };
    // Every slot has to be set, although only a few are used directly below; a single unset
    // landmark refuses the whole run.
    std::array<glm::vec3, kFmiCount> V;
    for (int k = 0; k < kFmiCount; ++k) {
        const auto v = landmarkOf(model, k);
        if (!v) return fail("a landmark of the current model is not set");
        V[size_t(k)] = *v;
    }
    glm::vec3 lateral, vertical, depth, chinPoint;
    // Zero stands for no chin front point. The chin entry of the inputs then stays unfilled while
    // shape, forehead and the table measures are still judged.
    int chinSide = 0;
    std::vector<glm::vec4> table;
    FaceProportionInputs in;
    // Everything needed from the renderer is copied in one withMarks call, so the vertex searches
    // below work on local values and run outside it.
    marks.withMarks([&](markRender& m) {
        lateral = m.frameLateral, vertical = m.frameVertical, depth = m.frameDepth;
        table = m.analysisMeasures[0];
        in.ricketts = m.rickettsValues;
        chinPoint = m.chinFrontPoint;
        chinSide = m.chinSide;
    });
    // Second try when the search at posting time gave -1. If this one fails too, the check of G
    // below ends the run.
    if (referenceVertex_ < 0) referenceVertex_ = glabellaVertex(model);
    in.measures = proportionMeasures(table);
    if (in.measures.empty()) return fail("the measure table of the current model is not built");
    const glm::vec3 X = model.getCsysX(), Y = model.getCsysY(), Z = model.getCsysZ(), none(0.0f);
    const glm::vec3 level = V[33];
    // Shared form for lengths: the last argument 0 asks calDisOrAngle for a distance, while the
    // forehead calls pass 1 for an angle. Landmark 33 is the common level point of both.
    const auto measure = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& n, const glm::vec3& d) {
        return calDisOrAngle(a, b, n, d, level, 0.0f, 0);
    };

    // Facial shape: face height, cheek, temple and jaw widths.
    const double m1 = measure(V[68], V[8], lateral, lateral);
    const double m2 = measure(V[1], V[15], depth, vertical);
    turnTo(model, 0);
    const int vR = findVertByLandmarkMidpoint(17, 0, 0, Y, X, none, true, &model);
    turnTo(model, 2);
    const int vL = findVertByLandmarkMidpoint(26, 16, 2, Y, X, none, true, &model);
    turnTo(model, 1);
    // The flag before the model tells how the first argument is meant: false goes with a vertex
    // index found by an earlier search (vR, vL, a, c), true with a landmark number such as 68
    // below. The offsets -10 and 10 mirror each other for the two sides of the face.
    const int a = findVertByLandmarkDepth(vR, -10, 1, Y, X, false, &model);
    const int b = findVertBelowLandmark(a, 20, 1, Y, X, false, &model);
    const int c = findVertByLandmarkDepth(vL, 10, 1, Y, X, false, &model);
    const int d = findVertBelowLandmark(c, 20, 1, Y, X, false, &model);
    turnTo(model, 0);
    const int e = findVertByLandmarkPair(54, 16, 1, Y, Z, &model);
    turnTo(model, 2);
    const int f = findVertByLandmarkPair(48, 0, 1, Y, Z, &model);
    turnTo(model, 1);  // the forehead rule's view
    // A third of the height between landmarks 27 and 68 along the model's vertical axis. If they
    // lie 60 apart, h is 20 and F is searched 20 below landmark 68.
    const double h = double(glm::dot(V[68] - V[27], Y)) / 3.0;
    const int F = findVertBelowLandmark(68, float(h), 1, Y, X, true, &model);
    const int N2 = findVertByLandmarkMidpoint(33, 51, 1, Y, X, none, true, &model);
    const auto pb = vertexOf(model, b), pd = vertexOf(model, d), pe = vertexOf(model, e), pf = vertexOf(model, f),
               pF = vertexOf(model, F), pN2 = vertexOf(model, N2), G = vertexOf(model, referenceVertex_);
    // The results are checked only here, after the last turn, so a failed search still leaves the
    // model in the front view.
    if (!pb || !pd || !pe || !pf || !pF || !pN2) return fail("a landmark line search found no vertex");
    if (!G) return fail("no glabella vertex (pretreatment found none)");
    // The vertices b and d span the temple width, e and f the jaw width; a and c are only steps on
    // the way to b and d.
    in.shape = faceShapeIndices(m1, m2, measure(*pb, *pd, depth, vertical), measure(*pe, *pf, depth, vertical));

    // Forehead angles at the glabella.
    const glm::vec3 up = *G - glm::vec3(0, 50, 0), w(0, 50, 0);
    in.forehead.a = calDisOrAngle(up, *pF, lateral, w, level, 0.0f, 1);
    in.forehead.b = calDisOrAngle(up, V[68], lateral, w, level, 0.0f, 1);
    in.forehead.c = calDisOrAngle(*pF, V[68], lateral, *G - *pF, level, 0.0f, 1);

    // Chin depths.
    if (chinSide != 0)
        in.chin = ChinMeasure{chinSide, measure(chinPoint, *G, lateral, vertical), measure(chinPoint, *pN2, lateral, vertical)};
    else
        LOG(ERROR) << "totalFaceAnalysis: the chin task found no chin front point; the chin is not judged";
    return in;
}

void FaceConstructionAnalysis::totalFaceAnalysis() {
    // Cleared first, so that each early return below reports a failed run while results_ and
    // scores_ keep their old values.
    lastRunOk_ = false;
    markRender* marks = getMarkRender();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!marks || !model) {
        LOG(ERROR) << "totalFaceAnalysis: no current model or mark renderer; the previous results are kept";
        return;
    }
    // A run without a task posted since the last one posts it here (the flags would never be
    // set otherwise); a chin flag set by setChinAnalysisFlag needs no chin task.
    postTasks(*model, *marks, !eLinePosted_, !chinPosted_ && !marks->chinPointReady);
    // Cleared before the waits, so a run that times out does not count its tasks as still posted.
    // After pretreatment the first run posts nothing itself; a second run straight after it finds
    // both marks false and the chin flag used up, and posts both tasks again.
    eLinePosted_ = false;
    chinPosted_ = false;
    if (!waitForFlag(marks->profileAnalysisShown, "E-line")) return;
    if (!waitForFlag(marks->chinPointReady, "chin")) return;
    // The tasks may have ended with another model current.
    if (getRenderHubs()->currentModel() != model) {
        LOG(ERROR) << "totalFaceAnalysis: the current model changed during the run; the previous results are kept";
        return;
    }
    const std::optional<FaceProportionInputs> in = gatherInputs(*model, *marks);
    if (!in) return;
    // The inputs are copies, so the rules no longer depend on the renderer's lists and the E-line
    // values can be emptied afterwards.
    results_ = runFaceProportionRules(*in);
    // The next E-line task fills the list again (it adds its values only to an empty list).
    marks->withMarks([](markRender& m) { m.rickettsValues.clear(); });
    scores_ = squashSlotScores(results_.slotValues);
    lastRunOk_ = true;
}

double FaceConstructionAnalysis::getFacialShapeData() {
    return displayDeviation(results_.shape.deviation, "wrong value facialShapeData：");
}
QString FaceConstructionAnalysis::getFacialShapeIndex() { return results_.shape.suggestion; }
double FaceConstructionAnalysis::getForeheadData() {
    return displayDeviation(results_.forehead.deviation, "wrong value foreheadData");
}
QString FaceConstructionAnalysis::getForeheadIndex() { return results_.forehead.suggestion; }
double FaceConstructionAnalysis::getEyeData() { return displayDeviation(results_.eyes.deviation, "wrong value eyeData"); }
// Eyes, nose and mouth keep a suggestion code that is turned into text here, whereas shape and
// forehead already store their text.
QString FaceConstructionAnalysis::getEyeIndex() { return proportionCodeText(results_.eyes.suggestion); }
double FaceConstructionAnalysis::getNoseData() { return displayDeviation(results_.nose.deviation, "wrong value noseData"); }
QString FaceConstructionAnalysis::getNoseIndex() { return proportionCodeText(results_.nose.suggestion); }
double FaceConstructionAnalysis::getMouthData() {
    return displayDeviation(results_.mouth.deviation, "wrong value mouthData");
}
QString FaceConstructionAnalysis::getMouthIndex() { return proportionCodeText(results_.mouth.suggestion); }

QVector<QString> FaceConstructionAnalysis::getFaceAnalysisScore() {
    QVector<QString> out;
    for (float s : scores_) out.push_back(displayScore(s));
    return out;
}
