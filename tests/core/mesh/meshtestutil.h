#pragma once
// Small meshes and helpers for the mesh object tests.
#include "core/mesh/meshoperationcls.h"
#include "support/scopedbodytype.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace meshtest {

// Sets the body type for a test's duration and puts the outside services back after it.
using HooksGuard = ScopedBodyType;

// A mesh from positions (vertex 0 included) and triangles (face 0 included); each face's
// index is its position, one selector (1, 0, 0, 0) per face.
inline std::unique_ptr<MeshOperationCls> makeMesh(const std::vector<glm::vec3>& positions,
                                                  const std::vector<glm::ivec3>& triangles) {
    auto m = std::make_unique<MeshOperationCls>();
    for (const glm::vec3& p : positions) {
        VertItem v;
        v.vert = p;
        for (glm::vec2& uv : v.uvs) uv = glm::vec2(kNoTextureUV);
        m->verts.push_back(v);
    }
    for (const glm::ivec3& t : triangles) {
        m->faces.push_back(FaceItem{t.x, t.y, t.z, static_cast<int>(m->faces.size())});
        m->uvSelectors.push_back(makeUVSelector(0));
    }
    return m;
}

// Regular octahedron of radius r around the origin: vertex 0 the placeholder at the
// centre, vertices 1..6 = +x, -x, +y, -y, +z, -z; face 0 placeholder and 8 faces
// counter-clockwise seen from outside.
inline std::unique_ptr<MeshOperationCls> makeOctahedron(float r = 1.0f) {
    const std::vector<glm::vec3> p = {{0, 0, 0}, {r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    std::vector<glm::ivec3> f = {{0, 0, 0}};
    for (int sx : {1, 2})
        for (int sy : {3, 4})
            for (int sz : {5, 6}) {
                // Orientation: outward when (x, y, z) of the chosen corners is right-handed.
                const float s = (sx == 1 ? 1.f : -1.f) * (sy == 3 ? 1.f : -1.f) * (sz == 5 ? 1.f : -1.f);
                f.push_back(s > 0 ? glm::ivec3(sx, sy, sz) : glm::ivec3(sx, sz, sy));
            }
    return makeMesh(p, f);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline std::string str(const QString& s) { return s.toLocal8Bit().toStdString(); }

}  // namespace meshtest
