// The view facade: picking points on the current model and the landmark invokables.
#include <QMetaObject>

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"

namespace {
// Result of the four faceMark select methods when their service is not set; it differs from the -1
// that activeIndex gives for no active landmark.
constexpr int kNothingSelected = -100;

// The GPU pick of one screen point; unanswered without a current model or a pick service.
FacadePickAnswer pickOne(int x, int y) {
    const FacadeServices& services = facadeServices();
    if (!services.pickPoints) {
        LOG(ERROR) << "pick at (" << x << ", " << y << "): no pick buffer";
        // A default answer is returned here and below; callers must test answered before they read
        // ids or points.
        return {};
    }
    if (!getRenderHubs()->currentModel()) return {};  // nothing to pick, no frame would answer
    FacadePickAnswer answer = services.pickPoints({glm::ivec2(x, y)});
    // An answer that lacks its id or its point is marked unanswered, so callers that have tested
    // answered may read element 0 of both lists.
    if (answer.answered && (answer.ids.empty() || answer.points.empty())) answer.answered = false;
    return answer;
}

bool insideView(int x, int y) {
    const Camera* camera = getCamera();
    // The right and lower edges are outside: with a width of 800, x may run from 0 to 799.
    return x >= 0 && y >= 0 && static_cast<float>(x) < camera->width && static_cast<float>(y) < camera->height;
}

// Replaces the floating label of the active landmark (a label of the label delegate).
void labelConstruction(uint x, uint y, const QString& text) {
    QObject* delegate = getLabelDelegate();
    // The signal is found by its text signature at run time, so a change of its parameter types
    // must be made here too; otherwise the label is silently no longer updated.
    if (delegate->metaObject()->indexOfSignal("labelConstruction(uint,uint,QString)") < 0) return;
    // The direct connection runs the receiver's side of the call in this thread, before
    // labelConstruction returns.
    QMetaObject::invokeMethod(delegate, "labelConstruction", Qt::DirectConnection, Q_ARG(uint, x), Q_ARG(uint, y),
                              Q_ARG(QString, text));
}

int activeIndex() {
    const FacadeServices& services = facadeServices();
    // A missing service reads the same as no active landmark, so callers need only test for an
    // index of 0 or more.
    return services.activeMarkIndex ? services.activeMarkIndex() : -1;
}

void logMissing(const char* what) { LOG(ERROR) << what << ": the landmark renderer is not available"; }
}  // namespace

// ---------------------------------------------------------------- picking

glm::vec3 backends::mousePickFor3D(int x, int y) {
    // A zero vector stands for a point outside the view and for an unanswered pick, so it cannot
    // be told from a real point at the origin. Callers that need to know use the overload with the
    // bool result.
    if (!insideView(x, y)) return glm::vec3(0.0f);
    const FacadePickAnswer answer = pickOne(x, y);
    return answer.answered ? answer.points[0] : glm::vec3(0.0f);
}

// pt is written only on a hit; after a false result it still holds what the caller put there.
bool backends::mousePickFor3D(int x, int y, glm::vec3& pt) {
    if (!insideView(x, y)) return false;
    const FacadePickAnswer answer = pickOne(x, y);
    if (!answer.answered || answer.ids[0] < 0.0f) return false;
    pt = answer.points[0];
    return true;
}

// Changes neither the model nor the landmarks: the picked face, its texture coordinates and its
// normals go to the log only.
void backends::mousePick(int x, int y) {
    if (!insideView(x, y)) return;
    const FacadePickAnswer answer = pickOne(x, y);
    if (!answer.answered || !(answer.ids[0] > 0.0f)) return;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    const int f = static_cast<int>(answer.ids[0]);
    // The model is fetched again after the pick, so the id is checked against the face count of
    // the model that is about to be read.
    if (!model || f >= static_cast<int>(model->faces.size())) {
        LOG(ERROR) << "mousePick: face " << f << " is not a face of the current model";
        return;
    }
    const glm::vec3 p = answer.points[0];
    LOG(INFO) << "vert:\t(" << p.x << ",\t" << p.y << ",\t" << p.z << ")";

    const FaceItem& face = model->faces[static_cast<size_t>(f)];
    const auto vertexOf = [&](int corner) -> const VertItem* {
        // The sign of the corner index is dropped before the range check; an index past the vertex
        // list gives a null pointer, which each use below tests.
        const int v = std::abs(face[corner]);
        return v < static_cast<int>(model->verts.size()) ? &model->verts[static_cast<size_t>(v)] : nullptr;
    };
    const VertItem* first = vertexOf(0);
    // The selector list may be shorter than the face list; a face without an entry logs zeros.
    const UVSelector selector =
        f < static_cast<int>(model->uvSelectors.size()) ? model->uvSelectors[static_cast<size_t>(f)] : UVSelector(0.0f);
    if (first) {
        // Texture coordinates are scaled to pixels for the log: 0.25 on a texture 2048 wide prints
        // 512. Without an image the width and height are 0, and so are the printed positions.
        const float w = static_cast<float>(model->texture.width());
        const float h = static_cast<float>(model->texture.height());
        // These are the three coordinate slots of the face's first vertex, not the coordinates of
        // its three corners.
        const glm::vec2* uv = first->uvs;
        LOG(INFO) << "\nvt0_x: " << uv[0].x * w << "\tvt0_y: " << uv[0].y * h << "\tfaces_ex[0]: " << selector[0]
                  << "  \nvt1_x: " << uv[1].x * w << "\tvt1_y: " << uv[1].y * h << "\tfaces_ex[1]: " << selector[1]
                  << "  \nvt2_x: " << uv[2].x * w << "\tvt2_y: " << uv[2].y * h << "\tfaces_ex[2]: " << selector[2];
    }
    LOG(INFO) << "facesIndex: " << f << " facesDetails: " << face.a << face.b << face.c << face.index;
    if (first) LOG(INFO) << "verts:\t" << first->vert.x << " " << first->vert.y << " " << first->vert.z;
    for (int corner = 0; corner < 3; ++corner) {
        const VertItem* v = vertexOf(corner);
        // A corner with a bad index is left out, and the other corners are still logged.
        if (!v) continue;
        LOG(INFO) << "norm " << corner + 1 << ":\t" << v->norm.x << " " << v->norm.y << " " << v->norm.z;
    }
}

// ---------------------------------------------------------------- landmarks

void backends::activeMark(int option) {
    const FacadeServices& services = facadeServices();
    if (!services.doActiveMark) return logMissing("activeMark");
    services.doActiveMark(option);
}

// The option chooses which overlay call is made; 0 and 1 differ only in the third pair, {4, 7}
// against {0, 3}. An unknown option, or one whose service is missing, still clears the floating
// label and asks for a redraw.
void backends::kWDactiveMark(int option) {
    const FacadeServices& services = facadeServices();
    switch (option) {
    case -2:
        if (services.kWDactiveMark) services.kWDactiveMark();
        break;
    case -1:
        if (services.clearOverlay) services.clearOverlay();
        break;
    case 0:
        if (services.showKWDMarkPlane) services.showKWDMarkPlane({{4, 7}, {0, 3}, {4, 7}}, -1);
        break;
    case 1:
        if (services.showKWDMarkPlane) services.showKWDMarkPlane({{4, 7}, {0, 3}, {0, 3}}, -1);
        break;
    default: break;
    }
    labelConstruction(0, 0, QStringLiteral(" "));
    requestRedraw();
}

// This method and the three select methods after it hand their arguments to a service and return
// its result unchanged; none of them checks the position against the view first.
int backends::faceMarkSelect(uint faceMarkType, uint x, uint y, bool changed) {
    const FacadeServices& services = facadeServices();
    return services.doFaceMarkSelect ? services.doFaceMarkSelect(faceMarkType, x, y, changed) : kNothingSelected;
}

int backends::faceMarkSelect1(uint faceMarkType, uint x, uint y, bool changed) {
    const FacadeServices& services = facadeServices();
    return services.doFaceMarkSelect1 ? services.doFaceMarkSelect1(faceMarkType, x, y, changed) : kNothingSelected;
}

int backends::faceMarkCoordSelect(uint x, uint y, bool changed) {
    const FacadeServices& services = facadeServices();
    return services.doFaceMarkCoordSelect ? services.doFaceMarkCoordSelect(x, y, changed) : kNothingSelected;
}

int backends::faceMarkCoordSetSelect(uint x, uint y, bool changed) {
    const FacadeServices& services = facadeServices();
    return services.doFaceMarkCoordSetSelect ? services.doFaceMarkCoordSetSelect(x, y, changed) : kNothingSelected;
}

void backends::setActiveIDforMark() {
    const int index = activeIndex();
    // With no active landmark the index is -1, which must not reach the colour service.
    if (index >= 0 && facadeServices().setMarkColor) facadeServices().setMarkColor(index, 3);
}

// Ends the work on the active landmark: its final place is logged first, while the index is still
// known, and then the index is set to -1.
void backends::releaseActiveId() {
    const int index = activeIndex();
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    if (index >= 0 && current && static_cast<size_t>(index) < current->fmiCoords.size()) {
        const size_t i = static_cast<size_t>(index);
        const glm::vec3 p = current->fmiCoords[i];
        // Face and texture coordinate lists may be shorter than the position list. A landmark
        // without entries there is logged with face -1 and (0, 0).
        const int face = i < current->fmiFace.size() ? current->fmiFace[i] : -1;
        const glm::vec2 uv = i < current->fmiUV.size() ? current->fmiUV[i] : glm::vec2(0.0f);
        LOG(INFO) << QString::asprintf("landmark %d placed at (%.6f, %.6f, %.6f) on face %d (%.6f, %.6f)", index, p.x, p.y,
                                       p.z, face, uv.x, uv.y)
                         .toStdString();
    }
    // The index is reset even when the landmark could not be logged, for instance because no model
    // is shown; the floating label is blanked in every case.
    if (index >= 0 && facadeServices().setActiveMarkIndex) facadeServices().setActiveMarkIndex(-1);
    labelConstruction(0, 0, QStringLiteral(" "));
}

void backends::restoreFaceMarkPts() {
    MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current) return;
    // The shown landmark overlay reads the positions every frame: a redraw shows them back.
    if (current->restoreFmi()) LOG(INFO) << "restoreFaceMarkPts: " << current->fmi.size() << " landmarks as opened";
    requestRedraw();
}

int backends::chestMarkIdx() { return activeIndex(); }

// A landmark value of 0 counts as not set, and only the first four matter: {12, 5, 7, 9, 0} gives
// true, {12, 0, 7, 9} gives false, and a list of three gives false.
bool backends::isJSMHasInitKpts() {
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    if (!current || current->fmi.size() < 4) return false;
    for (int k = 0; k < 4; ++k)
        if (current->fmi[static_cast<size_t>(k)] == 0) return false;
    return true;
}

bool backends::isJSMKeyPtsLocated() {
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    return current && current->keyPtsLocated;
}

bool backends::isJSMThirdParty() {
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    return current && current->thirdParty;
}
