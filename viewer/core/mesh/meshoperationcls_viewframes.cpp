// Model matrices, view modes and the body frame of a mesh.
#include "meshoperationcls.h"
#include "bodyframe.h"

#include <easylogging++.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr float kDegToRad = 0.017453292f;

bool isFinite(const glm::mat3& m) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// Rotation vector (unit axis * angle, radians) of the transposed upper 3x3 of `m`;
// components below 1e-5 in magnitude are set to 0.
glm::vec3 rotationVectorOf(const glm::mat4& m) {
    cv::Matx33f r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r(row, col) = m[row][col];
    cv::Vec3f v;
    cv::Rodrigues(r, v);
    glm::vec3 out(v[0], v[1], v[2]);
    for (int k = 0; k < 3; ++k)
        if (std::abs(out[k]) < 1e-5f || !std::isfinite(out[k])) out[k] = 0.0f;
    return out;
}

// The frame tilted about its own x axis by `angle` radians.
glm::mat3 tiltAboutX(const glm::mat3& frame, float angle) {
    return glm::mat3(glm::rotate(glm::mat4(1.0f), angle, frame[0])) * frame;
}

glm::vec3 cameraEyeOrZero(bool shown) {
    const MeshHooks& h = meshHooks();
    const auto& f = shown ? h.cameraShownEye : h.cameraEye;
    return f ? f() : glm::vec3(0.0f);
}

// The body frame from the landmarks (calBodyCsys); nothing when they give none (body type 4
// and unknown types, landmarks missing or coincident).
std::optional<glm::mat3> landmarkFrame(const MeshOperationCls& m) {
    glm::mat3 frame(NAN);
    m.calBodyCsys(frame);
    if (!isFinite(frame)) return std::nullopt;
    return frame;
}

glm::mat3 landmarkFrameOr(const MeshOperationCls& m, const glm::mat3& fallback) {
    return landmarkFrame(m).value_or(fallback);
}

// A scan of the program's own format whose landmarks give no frame (an imported mesh saved
// as a scan, or its crash backup) in the front view an imported mesh has: the default frame,
// its height shown as kDefaultFrontHeight view units, moved down by kDefaultFrontDrop. False
// (nothing changed) for an imported mesh (its own rule) and a mesh without height.
bool placeWithoutLandmarkFrame(MeshOperationCls& m) {
    if (m.thirdParty) return false;
    const float h = glm::distance(m.bboxCorners[2], m.bboxCorners[3]);
    if (!(h > 0.0f) || !std::isfinite(h)) return false;
    m.model_csys = defaultBodyFrame();
    // The drop is along the view's vertical, which the default frame's turn keeps.
    m.alignMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, kDefaultFrontDrop, 0.0f)) *
                    glm::scale(glm::mat4(1.0f), glm::vec3(kDefaultFrontHeight / h));
    m.baseMatrix = glm::mat4(glm::inverse(m.model_csys)) * m.alignMatrix;
    return true;
}

void resetCamera() {
    const MeshHooks& h = meshHooks();
    if (h.resetCamera) h.resetCamera();
}

// Steps shared by setModelMatrix and setAnalysisViewMode once the new modelMatrix is in
// place: rotation from the old matrix, axis guard, transition flags, camera offset.
// `guarded` is the hub's current model, whose transition axis the guard adjusts.
void startTransition(MeshOperationCls& m, MeshOperationCls* guarded) {
    m.rotationVector = rotationVectorOf(m.transitionMatrix * glm::inverse(m.modelMatrix));
    MeshOperationCls::calJSMEulerAngles(guarded);
    m.rotationAngle = glm::length(m.rotationVector);
    m.rotationSines = glm::vec3(std::sin(m.rotationVector.x), std::sin(m.rotationVector.y),
                                std::sin(m.rotationVector.z));
    m.transitionPending = 1;
    m.cameraOffset = cameraEyeOrZero(false) - cameraEyeOrZero(true);
    m.cameraOffsetLength = glm::length(m.cameraOffset);
}

}  // namespace

// ---------------------------------------------------------------- body frame

void MeshOperationCls::calBodyCsys(glm::mat3& frame) const {
    const int type = bodyType();
    const std::vector<int>& L = activeFmi();
    auto pos = [this](int slot) { return fmiCoords[static_cast<size_t>(slot)]; };

    glm::mat3 result;
    if (bodytype::isFace(type)) {
        if (fmiCoords.size() < 48 || L.size() < 48) {
            LOG(ERROR) << "calBodyCsys: " << fmiCoords.size() << " landmark positions, face frame unchanged";
            return;
        }
        auto meanOf = [&](std::initializer_list<int> slotList) {
            glm::vec3 sum(0.0f);
            int n = 0;
            for (int s : slotList)
                if (L[static_cast<size_t>(s)] != -1) {
                    sum += pos(s);
                    ++n;
                }
            return n > 0 ? sum / float(n) : glm::vec3(NAN);
        };
        const glm::vec3 e1 = meanOf({40, 41});
        const glm::vec3 e2 = meanOf({46, 47});
        const glm::vec3 nose = meanOf({32, 33, 34});
        const glm::vec3 x = glm::normalize(e2 - e1);
        const glm::vec3 z = glm::normalize(glm::cross(e2 - nose, e1 - nose));
        const glm::vec3 y = glm::normalize(glm::cross(x, z));
        const MeshHooks& h = meshHooks();
        const float frontViewXAxis = h.frontViewXAxis ? h.frontViewXAxis() : 0.0f;
        result = tiltAboutX(glm::mat3(x, y, z), (frontViewXAxis + 15.0f) * kDegToRad);
    } else if (bodytype::isChest(type) || bodytype::isHip(type)) {
        const bool noFaces = fmiFace.size() < 5 || (fmiFace[3] == 0 && fmiFace[4] == 0 && fmiFace[0] == 0);
        if (noFaces) {
            const glm::vec3 x(-0.0396128f, -0.934891f, 0.352716f);
            const glm::vec3 z(-0.0207416f, -0.352148f, -0.935714f);
            result = glm::mat3(x, glm::normalize(glm::cross(x, z)), z);
        } else {
            if (fmiCoords.size() < 5) {
                LOG(ERROR) << "calBodyCsys: " << fmiCoords.size() << " landmark positions, body frame unchanged";
                return;
            }
            const glm::vec3 p0 = pos(0), p3 = pos(3), p4 = pos(4);
            const glm::vec3 x = glm::normalize(p4 - p3);
            const glm::vec3 z = -glm::normalize(glm::cross(p4 - p0, p3 - p0));
            const glm::vec3 y = glm::normalize(glm::cross(x, z));
            result = tiltAboutX(glm::mat3(x, y, z), 0.0872665f);
        }
    } else {
        return;  // no landmark frame for this body type
    }
    // Coincident or missing landmarks give no frame: keep the old one.
    if (!isFinite(result)) {
        LOG(ERROR) << "calBodyCsys: landmarks give no frame (coincident or missing), frame unchanged";
        return;
    }
    frame = result;
}

void MeshOperationCls::calFrontViewTransform() {
    // Without a landmark frame the default one: after the exchange below it is the identity,
    // so the vertices are neither turned nor mirrored.
    glm::mat3 f = landmarkFrameOr(*this, defaultBodyFrame());
    std::swap(f[0], f[2]);  // body forward -> model x, side -> model z
    const glm::mat3 r = glm::inverse(f);
    const long long n = static_cast<long long>(verts.size());
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) verts[i].vert = r * verts[i].vert;

    // Re-centre on the mean of every face's second corner.
    glm::dvec3 sum(0.0);
    size_t count = 0;
    for (const FaceItem& face : faces) {
        const size_t b = static_cast<size_t>(std::abs(face.b));
        if (b >= verts.size()) continue;
        sum += glm::dvec3(verts[b].vert);
        ++count;
    }
    if (count == 0) return;
    const glm::vec3 c(sum / double(count));
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) verts[i].vert -= c;
}

namespace {
// Front alignment scale: the fixed one, or 1.8 / height for imported meshes.
double alignScale(const MeshOperationCls& m, double fixed) {
    if (!m.thirdParty) return fixed;
    const double h = glm::distance(m.bboxCorners[2], m.bboxCorners[3]);
    if (!(h > 0.0) || !std::isfinite(h)) {
        LOG(ERROR) << "front alignment: mesh height " << h << ", fixed scale used";
        return fixed;
    }
    return 1.8 / h;
}
}  // namespace

void MeshOperationCls::updateFrontViewMatrix() {
    const std::optional<glm::mat3> frame = landmarkFrame(*this);
    unitScale = 250.0;
    if (!frame && placeWithoutLandmarkFrame(*this)) return;
    model_csys = frame.value_or(defaultBodyFrame());
    glm::dvec3 sum(0.0);
    for (const VertItem& v : verts) sum += glm::dvec3(v.vert);
    const glm::vec3 c = verts.empty() ? glm::vec3(0.0f) : glm::vec3(sum / double(verts.size()));
    const glm::vec3 y = model_csys[1];
    const glm::vec3 m = fmiCoords.size() >= 3 ? (fmiCoords[1] + fmiCoords[2]) * 0.5f : c;
    const float e = glm::dot(m - c, y);
    const float s = static_cast<float>(alignScale(*this, 0.004));
    alignMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(s)) * glm::translate(glm::mat4(1.0f), -c - e * y);
    baseMatrix = glm::mat4(glm::inverse(model_csys)) * alignMatrix;
}

void MeshOperationCls::updateFrontViewMatrixByCenter() {
    const std::optional<glm::mat3> frame = landmarkFrame(*this);
    if (!frame && placeWithoutLandmarkFrame(*this)) {
        unitScale = 150.0;
        return;
    }
    model_csys = frame.value_or(defaultBodyFrame());
    const glm::vec3 y = model_csys[1];
    float e = 0.0f;
    if (fmiCoords.size() >= 30) {
        center = fmiCoords[27] - 50.0f * model_csys[2];
        e = glm::dot(fmiCoords[29], y);
    } else {
        LOG(ERROR) << "updateFrontViewMatrixByCenter: " << fmiCoords.size() << " landmark positions, no centre";
    }
    unitScale = 150.0;
    const float s = static_cast<float>(alignScale(*this, 0.006666667));
    alignMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(s)) * glm::translate(glm::mat4(1.0f), -e * y);
    baseMatrix = glm::mat4(glm::inverse(model_csys)) * alignMatrix;
}

// ---------------------------------------------------------------- views

glm::mat4 MeshOperationCls::viewIdRotation(int code) {
    struct Turn {
        glm::vec3 axis;
        float angle;  // radians
    };
    static const Turn kTurns[13] = {
        {{0, 1, 0}, -1.5707964f}, {{0, 1, 0}, 0.0f},        {{0, 1, 0}, 1.5707964f},
        {{0, 1, 0}, 0.2617994f},  {{0, 1, 0}, -0.2617994f}, {{0, 1, 0}, 0.7853982f},
        {{0, 1, 0}, -0.7853982f}, {{1, 1, 0}, 0.5235988f},  {{-1, 1, 0}, -0.5235988f},
        {{1, 1, 0}, 0.2617994f},  {{-1, 1, 0}, -0.2617994f}, {{1, 0, 0}, 0.7853982f},
        {{1, 0, 0}, 0.2617994f},
    };
    if (code < 0 || code >= 13 || code == 1) return glm::mat4(1.0f);
    return glm::rotate(glm::mat4(1.0f), kTurns[code].angle, kTurns[code].axis);
}

void MeshOperationCls::setViewMode(int code) {
    modelMatrix = baseMatrix;
    zoomScale = 1.0;
    resetCamera();
    modelMatrix = viewIdRotation(code) * modelMatrix;
}

void MeshOperationCls::setViewHorizIm(int degrees) {
    modelMatrix = glm::rotate(glm::mat4(1.0f), float(degrees) * kDegToRad, glm::vec3(0, 1, 0)) * modelMatrix;
}

void MeshOperationCls::setViewVertiIm(int degrees) {
    modelMatrix = glm::rotate(glm::mat4(1.0f), float(degrees) * kDegToRad, glm::vec3(1, 0, 0)) * modelMatrix;
}

void MeshOperationCls::setModelMatrix(const glm::mat4& m) {
    transitionMatrix = modelMatrix;
    modelMatrix = baseMatrix;
    resetCamera();
    modelMatrix = m;
    targetMatrix = m;
    const MeshHooks& h = meshHooks();
    startTransition(*this, h.currentModel ? h.currentModel() : this);
    if (h.requestRedraw) h.requestRedraw();
}

void MeshOperationCls::placeModelMatrix(const glm::mat4& m) {
    modelMatrix = m;
    targetMatrix = m;
    transitionMatrix = m;
    transitionPending = 0;
    transitionFrame = 0;
}

void MeshOperationCls::setAnalysisViewMode(int code) {
    const MeshHooks& h = meshHooks();
    MeshOperationCls* current = h.currentModel ? h.currentModel() : this;
    MeshOperationCls* second = h.secondModel ? h.secondModel() : nullptr;
    setAnalysisViewMode(code, current, second);
}

void MeshOperationCls::setAnalysisViewMode(int code, MeshOperationCls* current, MeshOperationCls* second) {
    if (!current) return;
    current->transitionMatrix = current->modelMatrix;
    current->setViewMode(code);
    current->targetMatrix = current->modelMatrix;
    startTransition(*current, current);
    if (!second || second == current) return;
    second->transitionMatrix = second->modelMatrix;
    second->setViewMode(code);
    second->targetMatrix = second->modelMatrix;
    second->transitionPending = current->transitionPending;
    second->rotationVector = current->rotationVector;
    second->rotationAngle = current->rotationAngle;
    second->rotationSines = current->rotationSines;
    second->cameraOffset = current->cameraOffset;
    second->cameraOffsetLength = current->cameraOffsetLength;
}

void MeshOperationCls::calJSMEulerAngles() {
    const MeshHooks& h = meshHooks();
    calJSMEulerAngles(h.currentModel ? h.currentModel() : this);
}

void MeshOperationCls::calJSMEulerAngles(MeshOperationCls* current) {
    if (!current) return;
    const glm::vec3 r = rotationVectorOf(current->baseMatrix * glm::inverse(current->modelMatrix));
    float& ry = current->rotationVector.y;
    if (std::abs(r.y - 1.5708f) < 1e-5f)
        ry = std::abs(ry) - 1e-5f;
    else if (std::abs(r.y + 1.5708f) < 1e-5f)
        ry = -std::abs(ry) + 1e-5f;
}
