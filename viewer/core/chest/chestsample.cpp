#include "chestsample.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#include "core/records/jsondocumentcls.h"

namespace chestsample {

namespace {

// Torso point of the parameters (s, h) without the breasts: the cylinder across, the
// sagittal arc up and down (its front-most line at h = kSagittalCentre).
glm::dvec3 torsoPoint(double s, double h) {
    const double a = s / kRadius, dh = h - kSagittalCentre, r = kSagittalRadius;
    const double bulge = std::sqrt(r * r - dh * dh) - r;
    return {kRadius * std::cos(a) - kRadius + bulge, -h, kRadius * std::sin(a)};
}

// Outward normal of the cylinder at arc length s: forward (+x) at the midline, towards the
// subject's left (+z) for s > 0.
glm::dvec3 cylinderNormal(double s) {
    const double a = s / kRadius;
    return {std::cos(a), 0.0, std::sin(a)};
}

// Apex of the breast at arc length cs: the torso point (cs, 0) moved kCapHeight out along
// the cylinder normal.
glm::dvec3 apexOf(double cs) { return torsoPoint(cs, 0.0) + double(kCapHeight) * cylinderNormal(cs); }

// How far the torso point (s, h) moves out along the cylinder normal to reach a breast
// sphere (radius kCapSphere, centred kCapSphere straight behind its apex, -x): the far
// crossing of that line with the sphere when the torso point lies inside it, else 0.
double capPush(double s, double h) {
    const glm::dvec3 t = torsoPoint(s, h), n = cylinderNormal(s);
    double out = 0.0;
    for (const double cs : {-double(kCapOffset), double(kCapOffset)}) {
        const glm::dvec3 d = t - (apexOf(cs) - glm::dvec3(kCapSphere, 0.0, 0.0));
        const double b = glm::dot(d, n), q = glm::dot(d, d) - double(kCapSphere) * kCapSphere;
        if (q < 0.0) out = std::max(out, -b + std::sqrt(b * b - q));
    }
    return out;
}

QRgb mix(QRgb a, QRgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}

// Skin, darker towards the sides and the bottom; areolas (radius 18 mm) and nipples
// (radius 5 mm) around the apexes.
QImage chestTexture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    const QRgb skin = qRgb(233, 196, 172), shade = qRgb(200, 160, 136);
    const QRgb areola = qRgb(176, 112, 96), nipple = qRgb(138, 78, 70);
    for (int row = 0; row < h; ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const float y = kHalfHeight - (row + 0.5f) / h * 2.0f * kHalfHeight;
        for (int col = 0; col < w; ++col) {
            const float s = (col + 0.5f) / w * 2.0f * kHalfWidth - kHalfWidth;
            QRgb c = mix(skin, shade, 0.6f * std::pow(std::abs(s) / kHalfWidth, 3.0f) + 0.2f * (kHalfHeight - y) / (2 * kHalfHeight));
            for (const float cs : {-kCapOffset, kCapOffset}) {
                const float r = std::hypot(s - cs, y);
                if (r < 20.0f) c = mix(c, areola, (20.0f - r) / 2.0f);
                if (r < 6.0f) c = mix(c, nipple, (6.0f - r) / 1.5f);
            }
            line[col] = c;
        }
    }
    return image;
}

}  // namespace

glm::vec3 surfacePoint(float s, float h) {
    return glm::vec3(torsoPoint(s, h) + capPush(s, h) * cylinderNormal(s));
}

glm::vec3 surfaceNormal(float s, float h) {
    const float e = 0.01f;
    const glm::vec3 ds = surfacePoint(s + e, h) - surfacePoint(s - e, h);
    const glm::vec3 dh = surfacePoint(s, h + e) - surfacePoint(s, h - e);
    // (d/ds) x (d/dh): left x up is forward in a right-handed frame.
    return glm::normalize(glm::cross(ds, dh));
}

ChestSample makeChestSample(const ChestSampleParams& params) {
    ChestSample out;
    out.mesh = std::make_unique<MeshOperationCls>();
    MeshOperationCls& m = *out.mesh;

    m.verts.resize(1 + static_cast<size_t>(kColumns) * kRows);
    for (int r = 0; r < kRows; ++r) {
        const float h = -kHalfHeight + kStep * r;
        for (int c = 0; c < kColumns; ++c) {
            const float s = -kHalfWidth + kStep * c;
            VertItem& v = m.verts[static_cast<size_t>(gridVertex(c, r))];
            v.vert = surfacePoint(s, h);
            v.uvs[0] = glm::vec2((s + kHalfWidth) / (2.0f * kHalfWidth), (kHalfHeight - h) / (2.0f * kHalfHeight));
        }
    }

    // Faces counter-clockwise seen from the front; face 0 is the placeholder.
    std::vector<int> faceWithCornerA(m.verts.size(), 0);
    auto addFace = [&](int a, int b, int c) {
        const int index = static_cast<int>(m.faces.size());
        m.faces.push_back(FaceItem{a, b, c, index});
        m.uvSelectors.push_back(makeUVSelector(0));
        if (faceWithCornerA[static_cast<size_t>(a)] == 0) faceWithCornerA[static_cast<size_t>(a)] = index;
    };
    m.faces.reserve(1 + 2 * static_cast<size_t>(kColumns - 1) * (kRows - 1));
    addFace(0, 0, 0);
    faceWithCornerA[0] = 0;
    // Each cell's lower-left vertex is corner a of both its faces, so every landmark
    // (never in the last column or row) has a face with it at corner a.
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c + 1 < kColumns; ++c) {
            const int a = gridVertex(c, r), b = gridVertex(c + 1, r), d = gridVertex(c + 1, r + 1),
                      e = gridVertex(c, r + 1);
            addFace(a, b, d);
            addFace(a, d, e);
        }

    const std::array<glm::ivec2, 5> cells = {glm::ivec2(90, 130), glm::ivec2(45, 75), glm::ivec2(135, 75),
                                             glm::ivec2(45, 40), glm::ivec2(135, 40)};
    for (int k = 0; k < 5; ++k) {
        out.landmarkVerts[k] = gridVertex(cells[k].x, cells[k].y);
        out.landmarks[k] = m.verts[static_cast<size_t>(out.landmarkVerts[k])].vert;
    }
    m.fmi.assign(kFmiCount, 0);
    m.fmiFace.assign(kFmiCount, 0);
    m.fmiUV.assign(kFmiCount, glm::vec2(0.0f));
    m.fmiCoords.assign(kFmiCount, glm::vec3(0.0f));
    if (params.withLandmarks) {
        for (int k = 0; k < 5; ++k) {
            m.fmi[k] = out.landmarkVerts[k];
            m.fmiFace[k] = faceWithCornerA[static_cast<size_t>(out.landmarkVerts[k])];
            m.fmiCoords[k] = out.landmarks[k];
        }
    }

    m.buildVertFaces();
    m.buildVertNeighbors();
    m.updateVertNormals();
    m.verts[0].norm = glm::vec3(0.0f);
    m.texture = chestTexture(std::max(16, params.textureWidth), std::max(16, params.textureHeight));
    return out;
}

bool writeChestSample(const QString& base, const ChestSampleParams& params, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!QDir().mkpath(QFileInfo(base).absolutePath())) return fail("cannot create the folder of " + base);
    ChestSample f = makeChestSample(params);
    if (!f.mesh->saveDtStream(QFile::encodeName(base + ".kiq").toStdString())) return fail("cannot write " + base + ".kiq");
    if (!f.mesh->saveTexture(QFile::encodeName(base + ".jpg").toStdString())) return fail("cannot write " + base + ".jpg");
    if (params.writeObj && !f.mesh->saveOBJFile2DiskWithTex(base, false)) return fail("cannot write " + base + ".obj");
    QSaveFile json(base + ".json");
    if (!json.open(QIODevice::WriteOnly) || json.write(JsonDocumentCls::instance().templateText().toLocal8Bit()) < 0 ||
        !json.commit())
        return fail("cannot write " + base + ".json");
    return true;
}

}  // namespace chestsample
