/*
 * Generates a horseshoe-shaped tube mesh and writes it in OBJ, STL and PLY form, odd variants
 * included. writeJawFiles builds the mesh once with makeJaw and hands it to the format writers, so
 * the full-mesh files describe the same triangles. Text formats are composed in a QString and
 * saved by writeText; the binary STL is assembled as bytes. A writer reports failure as false, and
 * writeJawFiles then adds a reason and stops, leaving earlier files in place.
 */
#include "support/jawfixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace jawfix {

namespace {
constexpr float kPi = 3.14159265358979f;

// Opens without QIODevice::Text, so newlines are written as they stand. An empty string writes 0
// bytes, which equals its size and counts as success; the empty fixture files rely on that.
bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size();
}

glm::vec3 faceNormal(const JawMesh& jaw, const std::array<int, 3>& f) {
    const glm::vec3 a = jaw.positions[f[0]], b = jaw.positions[f[1]], c = jaw.positions[f[2]];
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float l = glm::length(n);
    return l > 0.0f ? n / l : glm::vec3(0.0f);
}

QString mtlFor(const QString& mapLine) { return "newmtl jawSkin\nKd 1 1 1\n" + mapLine + "\n"; }
}  // namespace

// Needs segments and sides of at least 1: both are divisors, and the winding check reads the first
// face. The defaults give 49 x 17 = 833 vertices and 1536 faces.
JawMesh makeJaw(const JawParams& p) {
    JawMesh jaw;
    // One column more than there are cells, because the seam is stored twice: with 16 sides, j = 0
    // and j = 16 coincide up to rounding but differ in texture coordinate.
    const int columns = p.sides + 1;
    for (int i = 0; i <= p.segments; ++i) {
        const float t = kPi * float(i) / float(p.segments);
        const glm::vec3 n(std::cos(t), 0.0f, std::sin(t));
        const glm::vec3 c = p.centre + p.archRadius * n;
        for (int j = 0; j <= p.sides; ++j) {
            const float a = 2.0f * kPi * float(j) / float(p.sides);
            jaw.positions.push_back(c + p.tubeRadius * (std::cos(a) * n + std::sin(a) * glm::vec3(0.0f, 1.0f, 0.0f)));
            jaw.texcoords.emplace_back(float(i) / float(p.segments), float(j) / float(p.sides));
        }
    }
    for (int i = 0; i < p.segments; ++i) {
        for (int j = 0; j < p.sides; ++j) {
            const int v00 = i * columns + j, v01 = v00 + 1, v10 = v00 + columns, v11 = v10 + 1;
            // Wound so that the cross product of the edges points away from the centre line.
            jaw.faces.push_back({v00, v01, v11});
            jaw.faces.push_back({v00, v11, v10});
        }
    }
    // Check the winding on the first face; flip all when it points inwards.
    const auto& f0 = jaw.faces.front();
    // Centroid minus its nearest centre-line point is the outward direction the normal is compared
    // with. One face is enough, because the loops above wind every cell alike.
    const glm::vec3 centroid = (jaw.positions[f0[0]] + jaw.positions[f0[1]] + jaw.positions[f0[2]]) / 3.0f;
    if (glm::dot(faceNormal(jaw, f0), centroid - jawAxisPoint(centroid, p)) < 0.0f)
        for (auto& f : jaw.faces) std::swap(f[1], f[2]);
    return jaw;
}

// Ignores the height and takes the angle of p around the arch's centre. A negative angle lies
// behind the open ends, where the half circle has no point, so t clamps to the nearer end: an
// offset of (-25, 0, -1) gives about -3.10 and becomes pi.
glm::vec3 jawAxisPoint(const glm::vec3& p, const JawParams& params) {
    const glm::vec3 d = p - params.centre;
    float t = std::atan2(d.z, d.x);
    if (t < 0.0f) t = d.x >= 0.0f ? 0.0f : kPi;
    return params.centre + params.archRadius * glm::vec3(std::cos(t), 0.0f, std::sin(t));
}

ExampleHeadParams smallExampleHeadParams() {
    ExampleHeadParams p;
    p.latitudeRings = 120;
    p.longitudeSegments = 160;
    p.textureWidth = 64;
    p.textureHeight = 32;
    return p;
}

ExampleHead smallExampleHead() { return makeExampleHead(smallExampleHeadParams()); }

// Vertex 100 gets red 700 % 256 = 188 and green 255 - (300 % 256) = 211. For non-negative indices
// the channels stay within the 0..255 of a uchar.
glm::ivec3 jawVertexColour(int vertex) { return {vertex * 7 % 256, 255 - vertex * 3 % 256, 90}; }

// A null mtlText skips the .mtl file, though the OBJ still names it. Coordinates are rounded to
// QTextStream's default six significant digits, while the ASCII STL and PLY writers ask for nine.
bool writeJawObj(const QString& folder, const QString& name, const JawMesh& jaw, const QString& mtlText) {
    QString obj;
    QTextStream out(&obj);
    out << "# horseshoe jaw\nmtllib " << name << ".mtl\n";
    for (const glm::vec3& v : jaw.positions) out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
    for (const glm::vec2& t : jaw.texcoords) out << "vt " << t.x << ' ' << t.y << '\n';
    out << "usemtl jawSkin\n";
    for (const auto& f : jaw.faces)
        out << "f " << f[0] + 1 << '/' << f[0] + 1 << ' ' << f[1] + 1 << '/' << f[1] + 1 << ' ' << f[2] + 1 << '/'
            << f[2] + 1 << '\n';
    out.flush();
    return writeText(folder + "/" + name + ".obj", obj) &&
           (mtlText.isNull() || writeText(folder + "/" + name + ".mtl", mtlText));
}

bool writeBinaryStl(const QString& path, const JawMesh& jaw) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Spaces keep the header from starting with "solid", the word that opens an ASCII STL.
    QByteArray bytes(80, ' ');
    const uint32_t count = static_cast<uint32_t>(jaw.faces.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : jaw.faces) {
        // Holds the normal, then the three corners at offsets 3, 6 and 9. The copies rely on
        // glm::vec3 being three packed floats, 12 bytes.
        float record[12];
        const glm::vec3 n = faceNormal(jaw, face);
        std::memcpy(record, &n, 12);
        for (int k = 0; k < 3; ++k) std::memcpy(record + 3 + 3 * k, &jaw.positions[face[k]], 12);
        bytes.append(reinterpret_cast<const char*>(record), 48);
        bytes.append(2, '\0');
    }
    return f.write(bytes) == bytes.size();
}

bool writeAsciiStl(const QString& path, const JawMesh& jaw) {
    QString text;
    QTextStream out(&text);
    out.setRealNumberPrecision(9);
    out << "solid jaw\n";
    for (const auto& face : jaw.faces) {
        const glm::vec3 n = faceNormal(jaw, face);
        out << " facet normal " << n.x << ' ' << n.y << ' ' << n.z << "\n  outer loop\n";
        for (int k = 0; k < 3; ++k) {
            const glm::vec3& v = jaw.positions[face[k]];
            out << "   vertex " << v.x << ' ' << v.y << ' ' << v.z << '\n';
        }
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid jaw\n";
    out.flush();
    return writeText(path, text);
}

bool writeJawPly(const QString& path, const JawMesh& jaw, bool red, bool green, bool blue) {
    QString text;
    QTextStream out(&text);
    out.setRealNumberPrecision(9);
    out << "ply\nformat ascii 1.0\nelement vertex " << jaw.positions.size()
        << "\nproperty float x\nproperty float y\nproperty float z\n";
    // Each flag must switch the header property here and the value in the vertex loop together, or
    // the columns no longer match the header.
    if (red) out << "property uchar red\n";
    if (green) out << "property uchar green\n";
    if (blue) out << "property uchar blue\n";
    out << "element face " << jaw.faces.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (std::size_t i = 0; i < jaw.positions.size(); ++i) {
        const glm::vec3& v = jaw.positions[i];
        const glm::ivec3 c = jawVertexColour(int(i));
        out << v.x << ' ' << v.y << ' ' << v.z;
        if (red) out << ' ' << c.r;
        if (green) out << ' ' << c.g;
        if (blue) out << ' ' << c.b;
        out << '\n';
    }
    for (const auto& f : jaw.faces) out << "3 " << f[0] << ' ' << f[1] << ' ' << f[2] << '\n';
    out.flush();
    return writeText(path, text);
}

bool writeJawFiles(const QString& folder, const JawParams& params, QString* error) {
    auto fail = [error](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (!QDir().mkpath(folder)) return fail("cannot create " + folder);
    const JawMesh jaw = makeJaw(params);
    QImage texture(64, 64, QImage::Format_RGB32);
    texture.fill(QColor(kTextureColour[0], kTextureColour[1], kTextureColour[2]));
    if (!texture.save(folder + "/jaw.png")) return fail("cannot write the texture");
    // An image one folder up, for the material that tries to leave the folder.
    QDir up(folder);
    up.cdUp();
    texture.save(up.filePath("x.jpg"));

    if (!writeJawObj(folder, "jaw", jaw, mtlFor("map_Kd jaw.png"))) return fail("cannot write jaw.obj");
    {
        // The last face loses its texture indices.
        if (!writeJawObj(folder, "jaw_fewuv", jaw, mtlFor("map_Kd jaw.png"))) return fail("cannot write jaw_fewuv.obj");
        QFile f(folder + "/jaw_fewuv.obj");
        if (!f.open(QIODevice::ReadOnly)) return fail("cannot reread jaw_fewuv.obj");
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        // Start of the last face line. left(last) also cuts the newline before it, so the
        // replacement begins with one. For the default jaw the new line is "f 815 833 832".
        const int last = text.lastIndexOf("\nf ");
        const auto& lf = jaw.faces.back();
        text = text.left(last) + QString("\nf %1 %2 %3\n").arg(lf[0] + 1).arg(lf[1] + 1).arg(lf[2] + 1);
        if (!writeText(folder + "/jaw_fewuv.obj", text)) return fail("cannot write jaw_fewuv.obj");
    }
    // In jaw_later the map_Kd line follows the second newmtl, so it belongs to "other" and
    // jawSkin, which the faces use, has no texture.
    if (!writeJawObj(folder, "jaw_tab", jaw, mtlFor("map_Kd\tjaw.png")) ||
        !writeJawObj(folder, "jaw_later", jaw,
                     "newmtl jawSkin\nKd 1 1 1\nnewmtl other\nKd 0 0 0\nmap_Kd jaw.png\n") ||
        !writeJawObj(folder, "jaw_escape", jaw, mtlFor("map_Kd ../x.jpg")) ||
        !writeJawObj(folder, "jaw_nomap", jaw, mtlFor("")))
        return fail("cannot write the odd OBJ files");
    {
        // The corners run round the cell's edge, vertices 0, 1, 18 and 17 with 16 sides; swapping
        // the last two would make the quad cross itself.
        const glm::vec3 corners[4] = {jaw.positions[0], jaw.positions[1], jaw.positions[params.sides + 2],
                                      jaw.positions[params.sides + 1]};
        QString text;
        for (const glm::vec3& v : corners) text += QString("v %1 %2 %3\n").arg(v.x).arg(v.y).arg(v.z);
        text += "f 1 2 3 4\n";
        if (!writeText(folder + "/jaw_quad.obj", text)) return fail("cannot write jaw_quad.obj");
    }
    if (!writeBinaryStl(folder + "/jaw_binary.stl", jaw) || !writeAsciiStl(folder + "/jaw_ascii.stl", jaw) ||
        !writeBinaryStl(folder + "/JAW.STL", jaw))
        return fail("cannot write the STL files");
    if (!writeJawPly(folder + "/jaw_colour.ply", jaw, true, true, true) ||
        !writeJawPly(folder + "/jaw_nocolour.ply", jaw, true, true, false))
        return fail("cannot write the PLY files");
    if (!writeText(folder + "/empty.stl", QString()) || !writeText(folder + "/empty.obj", QString()))
        return fail("cannot write the empty files");
    return true;
}

}  // namespace jawfix
