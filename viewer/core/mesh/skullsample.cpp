// The installation's sample skull and jaws (core/mesh/skullsample.h).
#include "skullsample.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <functional>

namespace {
constexpr double kPi = 3.14159265358979323846;

// A grid of `rings` + 1 rings of `columns` positions, each ring a closed loop (column
// `columns` is column 0 again): `at(s, t)` gives the position for s along the rings and t
// around the loop, both in 0..1. Texture coordinates (t, s), columns + 1 per ring.
SkullSampleMesh loopGrid(int rings, int columns, const std::function<glm::dvec3(double, double)>& at) {
    SkullSampleMesh m;
    for (int i = 0; i <= rings; ++i) {
        const double s = double(i) / rings;
        for (int j = 0; j < columns; ++j) m.positions.push_back(glm::vec3(at(s, double(j) / columns)));
        // The loop's last column reuses the positions of column 0 but needs its own texture
        // coordinate, t = 1. With t = 0 shared, the closing strip would run the whole texture
        // backwards.
        for (int j = 0; j <= columns; ++j) m.texcoords.emplace_back(float(double(j) / columns), float(s));
    }
    // Position indices wrap at the seam and texture indices do not: with 64 columns, i = 1 and j =
    // 64 give position 64 but texture coordinate 129.
    auto v = [columns](int i, int j) { return int32_t(i * columns + j % columns); };
    auto t = [columns](int i, int j) { return int32_t(i * (columns + 1) + j); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < columns; ++j) {
            // Two triangles fill a grid cell, split along the diagonal from (i, j) to (i + 1, j +
            // 1). The first and last rings are not capped, so the surface stays open there.
            m.faces.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            m.faceTexcoords.push_back({t(i, j), t(i + 1, j), t(i + 1, j + 1)});
            m.faces.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
            m.faceTexcoords.push_back({t(i, j), t(i + 1, j + 1), t(i, j + 1)});
        }
    return m;
}

// Every face turned so that its normal points away from `inside(p)` (the nearest point of
// the shape's core).
void windOutwards(SkullSampleMesh& m, const std::function<glm::vec3(const glm::vec3&)>& inside) {
    for (std::size_t k = 0; k < m.faces.size(); ++k) {
        auto& f = m.faces[k];
        const glm::vec3 a = m.positions[std::size_t(f[0])], b = m.positions[std::size_t(f[1])],
                        c = m.positions[std::size_t(f[2])];
        const glm::vec3 centroid = (a + b + c) / 3.0f;
        // A negative dot product means the normal points towards the core. Swapping two corners
        // reverses it, and the texture corners must swap with them to stay matched to their
        // positions.
        if (glm::dot(glm::cross(b - a, c - a), centroid - inside(centroid)) < 0.0f) {
            std::swap(f[1], f[2]);
            std::swap(m.faceTexcoords[k][1], m.faceTexcoords[k][2]);
        }
    }
}

const glm::dvec3 kSkullCentre(0.0, 20.0, -4.0);

struct JawShape {
    double y, radius, tube;
};
// With tube radius 5, the upper jaw's lowest point is at y = -43 and the lower jaw's highest at
// -47, which leaves a gap of 4 between them.
JawShape jawShape(bool upper) { return upper ? JawShape{-38.0, 28.0, 5.0} : JawShape{-52.0, 25.0, 5.0}; }
constexpr double kJawFrontZ = 40.0;  // z of the arches' centres

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QFile f(path);
    // A short write counts as failure too, since the number of bytes written must equal the size
    // asked for.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()) return true;
    if (error) *error = path + ": " + f.errorString();
    return false;
}

// A bone-coloured texture with darker bands, so that the texture shows on the skull.
QImage boneTexture() {
    QImage image(256, 128, QImage::Format_RGB32);
    image.fill(QColor(226, 214, 186));
    // Rows 8 to 13 of every 32 are darkened, which makes four bands over the 128 rows.
    for (int y = 0; y < image.height(); ++y)
        if (y % 32 >= 8 && y % 32 < 14)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(196, 182, 150));
    return image;
}
}  // namespace

SkullSampleMesh makeSampleSkull() {
    // Angles from the upward axis, 7.2 to 144 degrees. Stopping short of both poles keeps the
    // rings from shrinking to a point and leaves an opening at the top and a wider one below.
    const double top = 0.04 * kPi, bottom = 0.8 * kPi;
    SkullSampleMesh m = loopGrid(36, 64, [=](double s, double t) {
        const double theta = top + s * (bottom - top);
        const double phi = 2.0 * kPi * t;  // 0 at the back, pi at the front
        const glm::dvec3 d(std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi));
        glm::dvec3 p = kSkullCentre + glm::dvec3(66.0 * d.x, 80.0 * d.y, 84.0 * d.z);
        // The brow ridge: a bulge in front, a little above the middle.
        const double front = std::max(0.0, d.z);
        const double band = std::exp(-std::pow((d.y - 0.15) / 0.12, 2.0));
        // The bulge fades with height through band and towards the sides through front squared,
        // which is 0 on the back half. At d.y = 0.15 in the middle of the front it adds about 5.9.
        p.z += 6.0 * front * front * band;
        return p;
    });
    // One core point is enough here because the shell surrounds the centre.
    windOutwards(m, [](const glm::vec3&) { return glm::vec3(kSkullCentre); });
    return m;
}

SkullSampleMesh makeSampleJaw(bool upper) {
    const JawShape shape = jawShape(upper);
    // Subtracting the radius puts the front of both arches' centre lines at z = 40: the upper
    // centre is at z = 12 with radius 28, the lower at 15 with radius 25.
    const glm::dvec3 centre(0.0, shape.y, kJawFrontZ - shape.radius);
    SkullSampleMesh m = loopGrid(40, 16, [=](double s, double t) {
        const double along = kPi * s, around = 2.0 * kPi * t;
        const glm::dvec3 n(std::cos(along), 0.0, std::sin(along));
        // The tube's cross-section lies in the plane of n and the y axis. For the upper jaw, s =
        // 0.5 and t = 0 give n = (0, 0, 1) and the foremost point, z = 12 + 28 + 5 = 45.
        return centre + shape.radius * n + shape.tube * (std::cos(around) * n + std::sin(around) * glm::dvec3(0, 1, 0));
    });
    // The core is the arch's centre line, not its centre: faces on the inner side of the tube must
    // point towards the centre, so a fixed point would turn them the wrong way.
    windOutwards(m, [=](const glm::vec3& p) {
        const glm::dvec3 d = glm::dvec3(p) - centre;
        const double a = std::atan2(d.z, d.x);
        return glm::vec3(centre + shape.radius * glm::dvec3(std::cos(a), 0.0, std::sin(a)));
    });
    return m;
}

QString skullSampleObjText(const SkullSampleMesh& mesh, bool textured, const QString& materialFile,
                           const QString& material) {
    QString text = "# ORVEX sample mesh for the skull view\n";
    if (textured) text += "mtllib " + materialFile + "\n";
    for (const glm::vec3& p : mesh.positions)
        text += QString("v %1 %2 %3\n").arg(p.x, 0, 'f', 6).arg(p.y, 0, 'f', 6).arg(p.z, 0, 'f', 6);
    if (textured) {
        for (const glm::vec2& t : mesh.texcoords) text += QString("vt %1 %2\n").arg(t.x, 0, 'f', 6).arg(t.y, 0, 'f', 6);
        // Must come before the faces, because a material applies to the faces that follow it.
        text += "usemtl " + material + "\n";
    }
    for (std::size_t k = 0; k < mesh.faces.size(); ++k) {
        text += "f";
        for (int c = 0; c < 3; ++c) {
            // OBJ indices count from 1. Positions 0, 64, 65 with texture coordinates 0, 65, 66
            // become "f 1/1 65/66 66/67", or "f 1 65 66" when untextured.
            text += " " + QString::number(mesh.faces[k][c] + 1);
            if (textured) text += "/" + QString::number(mesh.faceTexcoords[k][c] + 1);
        }
        text += "\n";
    }
    return text;
}

bool writeSkullSamples(const QString& folder, QString* error) {
    if (!QDir().mkpath(folder)) {
        if (error) *error = folder + ": the folder cannot be made";
        return false;
    }
    const SkullSampleMesh skull = makeSampleSkull();
    if (!boneTexture().save(folder + "/skull.png", "PNG")) {
        if (error) *error = folder + "/skull.png: the texture cannot be written";
        return false;
    }
    // The chain stops at the first file that fails, with its message in error; files written
    // before it stay on disk. The material and texture are referred to by bare name, so they have
    // to stay in the same folder as the mesh.
    return writeFile(folder + "/skull.mtl", "newmtl bone\nKd 1 1 1\nmap_Kd skull.png\n", error) &&
           writeFile(folder + "/skull.obj", skullSampleObjText(skull, true, "skull.mtl", "bone").toUtf8(), error) &&
           writeFile(folder + "/skull_plain.obj", skullSampleObjText(skull, false).toUtf8(), error) &&
           writeFile(folder + "/upper_jaw.obj", skullSampleObjText(makeSampleJaw(true), false).toUtf8(), error) &&
           writeFile(folder + "/lower_jaw.obj", skullSampleObjText(makeSampleJaw(false), false).toUtf8(), error);
}
