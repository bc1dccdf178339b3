/*
 * Builds test meshes as MeshOperationCls objects in which slot 0 of the vertex and face arrays is
 * a placeholder and real elements count from 1. plainGrid and the add functions append piece by
 * piece, with a UV selector per face, and build no adjacency. fillMesh instead replaces vertices
 * and faces from 0-based lists, shifts the indices by one and then builds adjacency and normals;
 * grid, sphere and headMm all go through it.
 */
#include "support/meshfixtures.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cmath>

#include "support/headscanfile.h"
#include "support/testsupport.h"

#include <tiny_obj_loader.h>

namespace meshfix {

VertItem plainVertex(const glm::vec3& p, const glm::vec3& n) {
    VertItem v;
    v.vert = p;
    v.norm = n;
    for (glm::vec2& slot : v.uvs) slot = glm::vec2(kNoTextureUV);
    return v;
}

// The fourth field is the face's own index, read before the push. Faces and uvSelectors grow
// together to stay parallel. Call addPlaceholders first, or the first real face lands in slot 0.
void addPlainFace(MeshOperationCls& m, int a, int b, int c) {
    m.faces.push_back(FaceItem{a, b, c, static_cast<int>(m.faces.size())});
    m.uvSelectors.push_back(makeUVSelector(0));
}

void addPlaceholders(MeshOperationCls& m) {
    m.verts.push_back(plainVertex(glm::vec3(0.0f), glm::vec3(0, 0, 1)));
    m.faces.push_back(FaceItem{0, 0, 0, 0});
    m.uvSelectors.push_back(makeUVSelector(0));
}

int addAnchor(MeshOperationCls& m, const glm::vec3& p) {
    m.verts.push_back(plainVertex(p, glm::vec3(0, 0, 1)));
    return static_cast<int>(m.verts.size()) - 1;
}

std::unique_ptr<MeshOperationCls> plainGrid(int n, float step, const glm::vec2& origin, float z, bool clockwise) {
    auto m = std::make_unique<MeshOperationCls>();
    addPlaceholders(*m);
    // The leading 1 skips the placeholder: for n = 2, vertex (1, 1) is 1 + 3 + 1 = 5.
    auto id = [n](int i, int j) { return 1 + j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            m->verts.push_back(plainVertex({origin.x + i * step, origin.y + j * step, z}, {0, 0, 1}));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            // With a positive step, the else branch runs counter-clockwise seen from +z. The
            // clockwise branch turns the face normals to -z, while the stored vertex normals stay
            // at +z.
            if (clockwise) {
                addPlainFace(*m, a, d, c);
                addPlainFace(*m, a, c, b);
            } else {
                addPlainFace(*m, a, b, c);
                addPlainFace(*m, a, c, d);
            }
        }
    return m;
}

void fillMesh(MeshOperationCls& m, const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces) {
    // One element more than the input, so that slot 0 stays a default. assign discards the mesh's
    // earlier vertices; uvSelectors is left untouched.
    m.verts.assign(positions.size() + 1, VertItem{});
    for (size_t i = 0; i < positions.size(); ++i) m.verts[i + 1].vert = positions[i];
    m.faces.assign(faces.size() + 1, FaceItem{});
    for (size_t f = 0; f < faces.size(); ++f) {
        m.faces[f + 1] = FaceItem{faces[f].x + 1, faces[f].y + 1, faces[f].z + 1, int32_t(f + 1)};
    }
    m.buildVertFaces();
    m.buildVertNeighbors();
    m.updateVertNormals();
    // Slot 0 is no real vertex, so its normal is zeroed whatever updateVertNormals left there;
    // this must follow that call.
    m.verts[0].norm = glm::vec3(0.0f);
}

std::unique_ptr<MeshOperationCls> makeMesh(const std::vector<glm::vec3>& positions,
                                           const std::vector<glm::ivec3>& faces) {
    auto m = std::make_unique<MeshOperationCls>();
    fillMesh(*m, positions, faces);
    return m;
}

void fillGrid(MeshOperationCls& m, int nx, int ny, float x0, float y0) {
    std::vector<glm::vec3> p;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) p.emplace_back(x0 + float(i), y0 + float(j), 0.0f);
    std::vector<glm::ivec3> f;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Indices are 0-based here, as fillMesh adds the one. For nx = 2, cell (1, 1) has a =
            // 4, b = 5, c = 7, d = 8.
            const int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            f.emplace_back(a, b, d);
            f.emplace_back(a, d, c);
        }
    fillMesh(m, p, f);
}

std::unique_ptr<MeshOperationCls> grid(int nx, int ny, float x0, float y0) {
    auto m = std::make_unique<MeshOperationCls>();
    fillGrid(*m, nx, ny, x0, y0);
    return m;
}

// A closed surface needs at least 2 rings and 3 segments. The poles are single vertices with rings
// - 1 circles between them: 4 rings of 8 segments give 2 + 3 * 8 = 26 vertices.
std::unique_ptr<MeshOperationCls> sphere(float r, int rings, int segments) {
    const double pi = std::acos(-1.0);
    std::vector<glm::vec3> p{{0.0f, r, 0.0f}};  // north pole
    for (int k = 1; k < rings; ++k) {
        const double phi = pi * k / rings;
        for (int s = 0; s < segments; ++s) {
            // Angle measured from +z so that the segments pair up as x -> -x mirrors.
            const double th = 2.0 * pi * s / segments;
            p.emplace_back(float(r * std::sin(phi) * std::sin(th)), float(r * std::cos(phi)),
                           float(r * std::sin(phi) * std::cos(th)));
        }
    }
    p.emplace_back(0.0f, -r, 0.0f);
    const int south = int(p.size()) - 1;
    // The modulo closes each circle: with 8 segments, at(1, 8) equals at(1, 0) = 1. k starts at 1,
    // below the pole.
    auto at = [segments](int k, int s) { return 1 + (k - 1) * segments + (s % segments); };
    std::vector<glm::ivec3> f;
    // Caps and bands run their shared edges in opposite directions, which keeps the winding
    // consistent; reversing one loop alone would break that.
    for (int s = 0; s < segments; ++s) f.emplace_back(0, at(1, s + 1), at(1, s));
    for (int k = 1; k + 1 < rings; ++k)
        for (int s = 0; s < segments; ++s) {
            f.emplace_back(at(k, s), at(k, s + 1), at(k + 1, s + 1));
            f.emplace_back(at(k, s), at(k + 1, s + 1), at(k + 1, s));
        }
    for (int s = 0; s < segments; ++s) f.emplace_back(south, at(rings - 1, s), at(rings - 1, s + 1));
    auto m = makeMesh(p, f);
    // Analytic normals: a check of outwardness independent of the winding.
    for (size_t i = 1; i < m->verts.size(); ++i) m->verts[i].norm = glm::normalize(m->verts[i].vert);
    return m;
}

std::unique_ptr<MeshOperationCls> headMm() {
    if (!testsupport::haveSharedData()) return nullptr;
    const std::string dir = (testsupport::sharedDataDir() + "/head/").toStdString();
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    if (!reader.ParseFromFile(dir + "head_mm.obj", config)) return nullptr;
    const std::vector<float>& v = reader.GetAttrib().vertices;
    std::vector<glm::vec3> p;
    for (size_t i = 0; i + 2 < v.size(); i += 3) p.emplace_back(v[i], v[i + 1], v[i + 2]);
    std::vector<glm::ivec3> f;
    for (const tinyobj::shape_t& s : reader.GetShapes())
        for (size_t i = 0; i + 2 < s.mesh.indices.size(); i += 3)
            f.emplace_back(s.mesh.indices[i].vertex_index, s.mesh.indices[i + 1].vertex_index,
                           s.mesh.indices[i + 2].vertex_index);
    auto m = makeMesh(p, f);
    const std::optional<std::vector<headscan::LandmarkRow>> rows = headscan::readLandmarks("landmarks.csv");
    if (!rows) return nullptr;
    // Landmarks absent from the file keep index 0, the placeholder vertex.
    m->fmi.assign(kFmiCount, 0);
    m->fmiCoords.assign(kFmiCount, glm::vec3(0.0f));
    for (const headscan::LandmarkRow& r : *rows) {
        const int k = r.index;
        if (k < 0 || k >= kFmiCount) continue;
        // The file counts vertices from 0, so the added one matches the shift in fillMesh. If a
        // landmark number repeats, the last row wins.
        m->fmi[size_t(k)] = r.vertex + 1;
        m->fmiCoords[size_t(k)] = glm::vec3(r.file);
    }
    return m;
}

}  // namespace meshfix
