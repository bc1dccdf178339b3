// The chest prosthesis model: reading, placement on the scan, local axes, ray test.
#include "chestprosthesismesh.h"

#include "meshoperationcls.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace {
constexpr int kPlacementLandmark = 2;          // chest landmark the prosthesis sits on
constexpr float kQuarterTurn = 1.5707964f;     // +90 degrees about the body frame's x axis
constexpr float kParallelThreshold = 1e-4f;    // |det| below this: parallel or degenerate
}  // namespace

// The hook itself may be unset, so it is tested before it is called; an unset hook and a hook that
// returns null end the same way. All checks of the file and of the landmark are left to the
// overload.
bool ChestProsthesisMesh::loadMesh() {
    const MeshHooks& hooks = meshHooks();
    const MeshOperationCls* model = hooks.currentModel ? hooks.currentModel() : nullptr;
    if (!model) {
        LOG(INFO) << "loadChestMesh...";
        LOG(ERROR) << "loadChestMesh: no current model to place the prosthesis on";
        return false;
    }
    return loadMesh(QString::fromLatin1(kResourcePath), *model);
}

bool ChestProsthesisMesh::loadMesh(const QString& path, const MeshOperationCls& model) {
    LOG(INFO) << "loadChestMesh...";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG(ERROR) << "ChestPros open err!";
        return false;
    }
    // The file is read into local lists, and members are written only after the last check has
    // passed, so each failing return leaves the previous prosthesis whole.
    std::vector<glm::vec3> readVertices;
    std::vector<glm::ivec3> readFaces;
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        const QStringList parts = line.split(' ');
        // Splitting an empty line still gives one empty part, so parts[0] exists. Comments, "vn"
        // and "vt" lines are skipped here. Two spaces in a row give an empty part, which fails as
        // a number and makes the line malformed.
        if (parts[0] != "v" && parts[0] != "f") continue;
        bool ok = parts.size() >= 4;
        if (parts[0] == "v") {
            glm::vec3 p(0.0f);
            for (int k = 0; ok && k < 3; ++k) p[k] = parts[k + 1].toFloat(&ok);
            readVertices.push_back(p);
        } else {
            glm::ivec3 f(0);
            // OBJ counts vertices from 1: "f 1 2 3" is stored as (0, 1, 2). A corner written
            // "1/1/1" is no plain integer and rejects the file; "0" becomes -1 and is caught by
            // the range check below.
            for (int k = 0; ok && k < 3; ++k) f[k] = parts[k + 1].toInt(&ok, 10) - 1;
            readFaces.push_back(f);
        }
        if (!ok) {
            LOG(ERROR) << "loadChestMesh: " << path.toStdString() << " line " << lineNo << " is malformed";
            return false;
        }
    }
    // Checked after the whole file is read, so a face may come before the vertices it names.
    for (const glm::ivec3& f : readFaces) {
        for (int k = 0; k < 3; ++k) {
            if (f[k] < 0 || static_cast<std::size_t>(f[k]) >= readVertices.size()) {
                LOG(ERROR) << "loadChestMesh: " << path.toStdString() << " names vertex " << f[k] + 1 << " of "
                           << readVertices.size();
                return false;
            }
        }
    }
    if (readVertices.empty()) {
        LOG(ERROR) << "loadChestMesh: " << path.toStdString() << " has no vertices";
        return false;
    }
    const int landmark = model.fmi.size() > static_cast<std::size_t>(kPlacementLandmark) ? model.fmi[kPlacementLandmark] : -1;
    if (landmark < 0 || static_cast<std::size_t>(landmark) >= model.verts.size()) {
        LOG(ERROR) << "loadChestMesh: the model has no chest landmark " << kPlacementLandmark
                   << " to place the prosthesis on";
        return false;
    }

    vertices = std::move(readVertices);
    faces = std::move(readFaces);

    glm::dvec3 sum(0.0);
    for (const glm::vec3& p : vertices) sum += glm::dvec3(p);
    centre = glm::vec3(sum / static_cast<double>(vertices.size()));

    bodyFrame = model.model_csys;
    placementMatrix = model.modelMatrix;
    // Each glm call multiplies on the right, so a vertex is first turned about the body frame's x
    // axis, then moved to the landmark, then taken through the scan's own matrix. Swapping the two
    // calls would swing the landmark offset round as well.
    placementMatrix = glm::translate(placementMatrix, model.verts[landmark].vert);
    placementMatrix = glm::rotate(placementMatrix, kQuarterTurn, bodyFrame[0]);
    modelMatrix = placementMatrix;

    // The start bounds are crossed over, so the first vertex replaces both, provided coordinates
    // stay within 10000 of zero.
    glm::vec3 lo(10000.0f), hi(-10000.0f);
    for (const glm::vec3& p : vertices) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    bboxCorners = {glm::vec3(lo.x, lo.y, lo.z), glm::vec3(lo.x, hi.y, lo.z), glm::vec3(hi.x, hi.y, lo.z),
                   glm::vec3(hi.x, lo.y, lo.z), glm::vec3(hi.x, lo.y, hi.z), glm::vec3(hi.x, hi.y, hi.z),
                   glm::vec3(lo.x, hi.y, hi.z), glm::vec3(lo.x, lo.y, hi.z)};

    normals.clear();
    normals.reserve(vertices.size());
    for (const glm::vec3& p : vertices) {
        // The direction from the mean serves as the normal, with no use of the faces; a vertex
        // exactly at the mean gets a zero vector instead of a division by zero.
        const glm::vec3 d = p - centre;
        const float length = glm::length(d);
        normals.push_back(length > 0.0f ? d / length : glm::vec3(0.0f));
    }
    return true;
}

glm::vec3 ChestProsthesisMesh::getLocalXDir() const { return glm::vec3(glm::inverse(modelMatrix)[0]); }

glm::vec3 ChestProsthesisMesh::getLocalYDir() const { return glm::vec3(glm::inverse(modelMatrix)[1]); }

bool ChestProsthesisMesh::intersectLine(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                                        const glm::vec3& b, const glm::vec3& c, float& t, float& u, float& v) {
    const glm::vec3 e1 = b - a;
    const glm::vec3 e2 = c - a;
    const glm::vec3 p = glm::cross(direction, e2);
    float det = glm::dot(e1, p);
    glm::vec3 s;
    // When the triangle is met from its other side, det is negative. Flipping s and det together
    // keeps u, v and t the same and lets the bounds below be tested against a positive det.
    if (det > 0.0f) {
        s = origin - a;
    } else {
        s = a - origin;
        det = -det;
    }
    // Written as a negated comparison so that a NaN det is rejected too. det grows with the edges
    // and with the direction's length: a right triangle with legs of 0.005, hit head-on by a unit
    // direction, gives 0.000025 and counts as a miss.
    if (!(det >= kParallelThreshold)) return false;
    u = glm::dot(s, p);
    if (u < 0.0f || u > det) return false;
    // u and v are still scaled by det here, and division waits until the hit is certain. For a
    // (0,0,0), b (1,0,0), c (0,1,0), origin (0.25,0.25,1) and direction (0,0,-1), det is 1, u and
    // v are 0.25 and t is 1.
    const glm::vec3 q = glm::cross(s, e1);
    v = glm::dot(q, direction);
    if (v < 0.0f || u + v > det) return false;
    t = glm::dot(e2, q) / det;
    u /= det;
    v /= det;
    return true;
}

bool ChestProsthesisMesh::intersectRay(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                                       const glm::vec3& b, const glm::vec3& c, float& t, float& u, float& v) {
    return intersectLine(origin, direction, a, b, c, t, u, v) && t >= 0.0f;
}
