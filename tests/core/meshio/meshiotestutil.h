#pragma once
// Fixture files and checks shared by the mesh import and export tests.
#include "core/mesh/meshoperationcls.h"

#include "core/mesh/meshtestutil.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace meshio {

using meshtest::HooksGuard;

inline QString headDir() { return testsupport::sharedDataDir() + "/head"; }

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The regular octahedron of radius 1: vertices +x, -x, +y, -y, +z, -z and eight faces,
// counter-clockwise seen from outside (0-based, no placeholder).
inline const std::vector<glm::vec3>& octaVertices() {
    static const std::vector<glm::vec3> v = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    return v;
}
inline const std::vector<glm::ivec3>& octaFaces() {
    static const std::vector<glm::ivec3> f = {{0, 2, 4}, {0, 5, 2}, {0, 4, 3}, {0, 3, 5},
                                              {1, 4, 2}, {1, 2, 5}, {1, 3, 4}, {1, 5, 3}};
    return f;
}

// Binary STL of triangles given by corner positions (three per facet), zero normals.
inline QByteArray binaryStl(const std::vector<glm::vec3>& corners) {
    QByteArray b(80, 'x');
    auto u32 = [&b](uint32_t v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto f32 = [&u32](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    };
    u32(static_cast<uint32_t>(corners.size() / 3));
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        for (int k = 0; k < 3; ++k) f32(0.0f);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) f32(corners[i + c][k]);
        b.append(2, '\0');
    }
    return b;
}

inline QByteArray asciiStl(const std::vector<glm::vec3>& corners) {
    QByteArray b = "solid fixture\n";
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        b += "  facet normal 0 0 0\n    outer loop\n";
        for (int c = 0; c < 3; ++c) {
            char line[160];
            std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n", corners[i + c].x, corners[i + c].y,
                          corners[i + c].z);
            b += line;
        }
        b += "    endloop\n  endfacet\n";
    }
    b += "endsolid fixture\n";
    return b;
}

// The octahedron's facets as corner positions; `jitter` moves the zero coordinates of
// every second facet's corners by that much (a near duplicate for the weld).
inline std::vector<glm::vec3> octaCorners(float jitter = 0.0f) {
    std::vector<glm::vec3> out;
    for (std::size_t f = 0; f < octaFaces().size(); ++f)
        for (int c = 0; c < 3; ++c) {
            glm::vec3 p = octaVertices()[octaFaces()[f][c]];
            if (f % 2 == 1)
                for (int k = 0; k < 3; ++k)
                    if (p[k] == 0.0f) p[k] = jitter;
            out.push_back(p);
        }
    return out;
}

struct NamedBytes {
    const char* name;
    QByteArray bytes;
};

// Writes the file into `dir` and imports it into a new mesh; null when the import fails.
inline std::unique_ptr<MeshOperationCls> importFile(const QString& dir, const NamedBytes& file) {
    const QString path = dir + "/" + file.name;
    if (!writeFile(path, file.bytes)) return nullptr;
    auto m = std::make_unique<MeshOperationCls>();
    return m->loadMeshFromDisc(path) ? std::move(m) : nullptr;
}

// Every face corner names a vertex, face 0 is the placeholder, positions are finite.
inline void expectConsistentImport(const MeshOperationCls& m) {
    ASSERT_GE(m.verts.size(), 3u);
    ASSERT_GE(m.faces.size(), 2u);
    EXPECT_EQ(m.faces[0], (FaceItem{0, 0, 0, 0}));
    EXPECT_EQ(m.uvSelectors.size(), m.faces.size());
    EXPECT_EQ(m.fmi.size(), static_cast<std::size_t>(kFmiCount));
    for (std::size_t f = 1; f < m.faces.size(); ++f) {
        ASSERT_EQ(m.faces[f].index, static_cast<int>(f));
        for (int k = 0; k < 3; ++k) {
            ASSERT_GT(m.faces[f][k], 0) << "face " << f;
            ASSERT_LT(static_cast<std::size_t>(m.faces[f][k]), m.verts.size()) << "face " << f;
        }
    }
    for (const VertItem& v : m.verts)
        ASSERT_TRUE(std::isfinite(v.vert.x) && std::isfinite(v.vert.y) && std::isfinite(v.vert.z));
}

}  // namespace meshio
