/*
 * Reads a head mesh with its landmarks from disk and supplies it to the registration tests, along
 * with rigid motions of known size to apply to it. The files are parsed into plain 0-based arrays,
 * which are kept once per process and handed out read-only. From these a test can have a mesh
 * object built, with indices shifted by one and the vertices moved. The measuring functions at the
 * end tell how far a recovered matrix is from the identity.
 */
#include "headscan.h"

#include <QFile>
#include <QTextStream>

#include <cmath>

#include <tiny_obj_loader.h>  // the parser is compiled into the core library

#include <glm/gtc/matrix_transform.hpp>

#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

// On a false return the scan may be partly filled, so the caller has to discard it, as headScan()
// does.
bool loadHeadScan(HeadScan& scan) {
    const std::string dir = (testsupport::sharedDataDir() + "/head/").toStdString();
    tinyobj::ObjReaderConfig config;
    // Polygons with more corners are split by the parser, which is what allows the index loop
    // below to step by three.
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(dir + "head_mm.obj", config)) return false;
    const std::vector<float>& v = reader.GetAttrib().vertices;
    scan.verts.clear();
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) scan.verts.emplace_back(v[i], v[i + 1], v[i + 2]);
    scan.faces.clear();
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        const auto& idx = shape.mesh.indices;
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            scan.faces.push_back({idx[i].vertex_index, idx[i + 1].vertex_index, idx[i + 2].vertex_index});
    }

    QFile csv(QString::fromStdString(dir + "landmarks.csv"));
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&csv);
    in.readLine();  // header
    scan.landmarkVerts.clear();
    scan.landmarkPoints.clear();
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        // Nine fields are needed because f[8] is read below; blank or shorter lines are skipped.
        if (f.size() < 9) continue;
        scan.landmarkVerts.push_back(f[1].toInt());
        scan.landmarkPoints.emplace_back(f[6].toFloat(), f[7].toFloat(), f[8].toFloat());
    }
    // The exact counts make a truncated or different data set count as a failed load.
    return scan.verts.size() == 8844 && scan.faces.size() == 17684 && scan.landmarkVerts.size() == 70;
}

// The static is initialised once, even with several threads calling. A failed load is remembered
// too, so later calls return null without another try. The static owns the scan, so callers must
// not delete the pointer.
const HeadScan* headScan() {
    static std::unique_ptr<HeadScan> scan = [] {
        auto s = std::make_unique<HeadScan>();
        if (!loadHeadScan(*s)) s.reset();
        return s;
    }();
    return scan.get();
}

std::unique_ptr<MeshOperationCls> makeHeadMesh(const HeadScan& scan, const glm::mat4& transform) {
    auto mesh = std::make_unique<MeshOperationCls>();
    mesh->verts.resize(scan.verts.size() + 1);
    for (std::size_t i = 0; i < scan.verts.size(); ++i)
        mesh->verts[i + 1].vert = glm::vec3(transform * glm::vec4(scan.verts[i], 1.0f));
    mesh->faces.resize(scan.faces.size() + 1);
    // Corners shift by one along with the vertices: scan face {0, 1, 2} becomes {1, 2, 3}.
    for (std::size_t f = 0; f < scan.faces.size(); ++f)
        mesh->faces[f + 1] = FaceItem{scan.faces[f][0] + 1, scan.faces[f][1] + 1, scan.faces[f][2] + 1,
                                      int(f + 1)};
    mesh->fmi.resize(scan.landmarkVerts.size());
    for (std::size_t i = 0; i < scan.landmarkVerts.size(); ++i) mesh->fmi[i] = scan.landmarkVerts[i] + 1;
    // Area-weighted normals.
    std::vector<glm::vec3> n(mesh->verts.size(), glm::vec3(0.0f));
    for (std::size_t f = 1; f < mesh->faces.size(); ++f) {
        const FaceItem& t = mesh->faces[f];
        const glm::vec3 a = mesh->verts[std::size_t(t.a)].vert, b = mesh->verts[std::size_t(t.b)].vert,
                        c = mesh->verts[std::size_t(t.c)].vert;
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger triangles weigh more in the sums.
        const glm::vec3 w = glm::cross(b - a, c - a);
        n[std::size_t(t.a)] += w;
        n[std::size_t(t.b)] += w;
        n[std::size_t(t.c)] += w;
    }
    // A vertex with a zero sum keeps its default normal, as normalising it would divide by zero.
    for (std::size_t i = 1; i < n.size(); ++i)
        if (glm::length(n[i]) > 0.0f) mesh->verts[i].norm = glm::normalize(n[i]);
    return mesh;
}

// The rotation is about the origin and acts first; the translation is then added unrotated.
glm::dmat4 rigidMotion(double degrees, glm::dvec3 axis, glm::dvec3 translation) {
    const glm::dmat4 R = glm::rotate(glm::dmat4(1.0), glm::radians(degrees), glm::normalize(axis));
    return glm::translate(glm::dmat4(1.0), translation) * R;
}

double rotationDegrees(const glm::dmat4& m) {
    // atan2 of the skew and symmetric parts: accurate for small angles too.
    const double cosine = (m[0][0] + m[1][1] + m[2][2] - 1.0) / 2.0;
    // For an angle t the trace is 1 + 2 cos t and this vector has length 2 sin t. A quarter turn
    // about z gives cosine 0 and length 2, so atan2(1, 0) is 90 degrees. The length has no sign,
    // so results lie between 0 and 180.
    const glm::dvec3 skew(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0]);
    return glm::degrees(std::atan2(glm::length(skew) / 2.0, cosine));
}

double translationLength(const glm::dmat4& m) { return glm::length(glm::dvec3(m[3])); }
