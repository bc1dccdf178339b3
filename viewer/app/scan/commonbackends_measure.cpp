// The view facade: angle and surface-line picks, label picks, the face marker and the
// measurement and label lists of the mark renderer.
#include <easylogging++.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/landmarks/facefrontpoint.h"

namespace {
// Face ids of screen points (negative off the model); empty without an answer.
std::vector<float> pickIds(const std::vector<glm::ivec2>& points) {
    const FacadeServices& services = facadeServices();
    if (!services.pickPoints || !getRenderHubs()->currentModel()) return {};
    FacadePickAnswer answer = services.pickPoints(points);
    // A reply of another length counts as no answer, so callers may index the result by the
    // positions of the points they asked for.
    if (!answer.answered || answer.ids.size() != points.size()) return {};
    return answer.ids;
}

// First vertex of a face of the model; false when the id is not a face.
bool firstVertex(const MeshOperationCls& m, float id, glm::vec3& out) {
    // The cast drops the fraction: 12.0 is face 12, while the -1.0 of a miss stays negative and
    // fails the range check.
    const int f = static_cast<int>(id);
    if (f < 0 || static_cast<size_t>(f) >= m.faces.size()) return false;
    // A stored corner index may be negative; its absolute value is used as the vertex index, as in
    // mousePick, and is checked before the read.
    const size_t v = static_cast<size_t>(std::abs(m.faces[static_cast<size_t>(f)].a));
    if (v >= m.verts.size()) return false;
    out = m.verts[v].vert;
    return true;
}
}  // namespace

// One angle is built over three calls, with pn as the number of the click; pn is taken modulo 3,
// so click 3 starts the next angle in slot 0. The result tells whether this click hit the model,
// not whether an angle was measured.
bool backends::angleSelect(int x, int y, int pn) {
    if (pn < 0) return false;
    pn %= 3;
    // Static, because the points and ids of the earlier clicks must survive until the third one
    // arrives.
    static std::array<glm::ivec2, 3> requests{};
    static std::array<float, 3> ids{-1.0f, -1.0f, -1.0f};
    // The click fills its own slot and the later ones, so the list always has three entries: pn 0
    // sets all three slots, pn 1 keeps slot 0 and sets 1 and 2, pn 2 sets only the last.
    for (int k = pn; k < 3; ++k) requests[static_cast<size_t>(k)] = glm::ivec2(x, y);
    // Only the requests set now are read; the others keep their earlier answers.
    std::vector<glm::ivec2> asked(requests.begin() + pn, requests.end());
    const std::vector<float> answer = pickIds(asked);
    if (answer.empty()) return false;
    for (size_t k = 0; k < answer.size(); ++k) ids[static_cast<size_t>(pn) + k] = answer[k];
    // The first answer belongs to slot pn, which is this click. A negative id left in an earlier
    // slot keeps the line from being set, yet this hit still returns true.
    const bool taken = answer[0] >= 0.0f;
    for (float id : ids)
        if (id < 0.0f) return taken;  // a click off the model adds nothing
    const std::vector<float> list(ids.begin(), ids.end());
    if (facadeServices().setAngleLine) facadeServices().setAngleLine(list);
    requestRedraw();
    if (pn != 2) return true;
    const MeshOperationCls* m = getRenderHubs()->currentModel();
    glm::vec3 P0, P1, P2;
    // The corners are the first vertices of the picked faces, not the exact points clicked, so two
    // clicks on one face give the same corner and end in the error below.
    if (!m || !firstVertex(*m, ids[0], P0) || !firstVertex(*m, ids[1], P1) || !firstVertex(*m, ids[2], P2)) return true;
    const glm::vec3 a = P2 - P1, b = P0 - P1;
    const float la = glm::length(a), lb = glm::length(b);
    // Both sides are divisors in the cosine; the negated comparison also turns away a NaN length.
    if (!(la > 0.0f) || !(lb > 0.0f)) {
        LOG(ERROR) << "angleSelect: two of the three points coincide; no angle";
        return true;
    }
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN, hence the clamp. Sides
    // (1, 0, 0) and (0, 1, 0) have a dot product of 0, which gives 90 degrees.
    const float E = std::acos(std::max(-1.0f, std::min(1.0f, glm::dot(a, b) / (la * lb)))) * 180.0f / 3.1415927f;
    emit mesureValueChanged(E >= 180.0f ? E : E - 180.0f, false);
    return true;
}

void backends::lineSelect(int x, int y) {
    const std::vector<float> ids = pickIds({glm::ivec2(x, y)});
    if (ids.empty() || ids[0] < 0.0f) return;
    if (facadeServices().setSurfaceLine) facadeServices().setSurfaceLine(ids);
}

// Stores no label: it only tells the caller whether the point lies on the model.
bool backends::addLabel(int x, int y) {
    const Camera* camera = getCamera();
    if (x < 0 || y < 0 || static_cast<float>(x) >= camera->width || static_cast<float>(y) >= camera->height) return false;
    const std::vector<float> ids = pickIds({glm::ivec2(x, y)});
    const bool onModel = !ids.empty() && ids[0] >= 0.0f;
    LOG(INFO) << "addLabel (" << x << ", " << y << "): " << (onModel ? "on the model" : "off the model");
    return onModel;
}

void backends::draw3DPoint() {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    markRender* marks = getMarkRender();
    if (!m || !marks) return;
    const std::optional<glm::vec3> p = calFaceFrontPoint(*m);
    if (!p) {
        LOG(ERROR) << "draw3DPoint: the current model has no face landmarks to place the point by";
        return;
    }
    marks->postDrawPoints({*p}, m, glm::vec4(0.0f, 0.9411765f, 0.4588235f, 1.0f));
    requestRedraw();
}

void backends::clearDrawLinesData() {
    if (markRender* marks = getMarkRender()) marks->clearDrawLinesData();
}

void backends::clearDrawLinesFreeData() {
    if (markRender* marks = getMarkRender()) marks->clearDrawLinesFreeData();
}

void backends::resetLabels() {
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([](markRender& m) {
            m.analysisLabels[0].clear();
            m.measurePoints.clear();
            m.measureArcPoints.clear();
            m.surfaceLines.clear();
            m.committedLinePoints.clear();
        });
    }
    // Sent even without a mark renderer, so the label delegate is reset in either case.
    emit getLabelDelegate()->multiLableConstruction(QStringLiteral(" "));
    requestRedraw();
}

void backends::setFontColor(int r, int g, int b) {
    if (markRender* marks = getMarkRender()) {
        // The lambda captures the arguments by reference, so it must have run by the time this
        // method returns.
        marks->withMarks([&](markRender& m) { m.labelPenColor = QColor(r, g, b, 255); });
    }
}

void backends::setFontFamily(QString family, int fontSize) {
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([&](markRender& m) {
            m.labelFontFamily = family;
            m.labelFontPixelSize = fontSize;
        });
    }
}
