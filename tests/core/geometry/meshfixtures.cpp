/*
 * Builds small triangle meshes as zero-based position, UV and face arrays, and turns such a mesh
 * into the mesh object the tests work on. The generators and the OBJ reader each return a fresh
 * PlainMesh, which can be joined to another before the conversion shifts its indices by one.
 * Within a generator the order in which vertices are pushed is a contract: the index lambdas and
 * the hemisphere's cut rely on it.
 */
#include "meshfixtures.h"

#include <QFile>
#include <QTextStream>
#include <cmath>

#include "core/mesh/meshoperationcls.h"

namespace fixtures {

std::unique_ptr<MeshOperationCls> toMeshObject(const PlainMesh& m) {
    auto mesh = std::make_unique<MeshOperationCls>();
    mesh->verts.resize(m.positions.size() + 1);
    // Vertex i lands in slot i + 1 and its v_id repeats that slot, so position 0 becomes vertex 1.
    for (size_t i = 0; i < m.positions.size(); ++i) {
        VertItem& v = mesh->verts[i + 1];
        v.vert = m.positions[i];
        v.v_id = float(i + 1);
        // A mesh without UVs, such as a strip, gets the no-texture marker in every slot instead of
        // a read past the end.
        const glm::vec2 uv = i < m.uvs.size() ? m.uvs[i] : glm::vec2(kNoTextureUV);
        for (auto& slot : v.uvs) slot = uv;
    }
    // The placeholder goes in before the loop because each face takes its index from the current
    // list size: the first real face then gets index 1. The selector list grows in step, one entry
    // per face.
    mesh->faces.push_back({0, 0, 0, 0});
    mesh->uvSelectors.push_back(makeUVSelector(0));
    for (const auto& f : m.faces) {
        mesh->faces.push_back({f[0] + 1, f[1] + 1, f[2] + 1, int(mesh->faces.size())});
        mesh->uvSelectors.push_back(makeUVSelector(0));
    }
    mesh->buildVertFaces();
    mesh->buildVertNeighbors();
    mesh->updateVertNormals();
    return mesh;
}

// Gives (nx + 1) * (ny + 1) vertices and 2 * nx * ny triangles, so a 2 x 2 grid has 9 and 8. Both
// counts must be positive, as the UVs divide by them.
PlainMesh grid(int nx, int ny, float cell, float x0, float y0) {
    PlainMesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            m.positions.emplace_back(x0 + i * cell, y0 + j * cell, 0.0f);
            m.uvs.emplace_back(float(i) / float(nx), float(j) / float(ny));
        }
    // Row-major, matching the push order above: with nx = 2, the vertex at (1, 1) is 1 * 3 + 1 =
    // 4.
    auto id = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and wind
            // counter-clockwise seen from +z.
            m.faces.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            m.faces.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return m;
}

// Gives 2 + (rings - 1) * segments vertices. At least two rings are needed, since the caps index
// ring 1 and ring rings - 1.
PlainMesh sphere(const glm::vec3& centre, float radius, int rings, int segments) {
    PlainMesh m;
    const float pi = 3.14159265358979f;
    m.positions.push_back(centre + glm::vec3(0, 0, radius));  // north pole
    m.uvs.emplace_back(0.5f, 1.0f);
    for (int r = 1; r < rings; ++r) {
        const float theta = pi * float(r) / float(rings);
        // Stops short of the full turn, so no ring has a duplicate seam vertex. The price is that
        // u runs back to 0 across the last column.
        for (int s = 0; s < segments; ++s) {
            const float phi = 2.0f * pi * float(s) / float(segments);
            m.positions.push_back(centre + radius * glm::vec3(std::sin(theta) * std::cos(phi),
                                                              std::sin(theta) * std::sin(phi),
                                                              std::cos(theta)));
            m.uvs.emplace_back(float(s) / float(segments), 1.0f - float(r) / float(rings));
        }
    }
    m.positions.push_back(centre - glm::vec3(0, 0, radius));  // south pole
    m.uvs.emplace_back(0.5f, 0.0f);
    const int south = int(m.positions.size()) - 1;
    // The modulo closes the ring: with 4 segments, id(1, 4) is vertex 1, the same as id(1, 0).
    auto id = [segments](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) m.faces.push_back({0, id(1, s), id(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            m.faces.push_back({id(r, s), id(r + 1, s), id(r + 1, s + 1)});
            m.faces.push_back({id(r, s), id(r + 1, s + 1), id(r, s + 1)});
        }
    for (int s = 0; s < segments; ++s) m.faces.push_back({id(rings - 1, s), south, id(rings - 1, s + 1)});
    return m;
}

PlainMesh hemisphere(float radius, int rings, int segments) {
    // Rings 1..rings of a sphere with 2*rings rings: the last one is the equator.
    PlainMesh full = sphere(glm::vec3(0.0f), radius, 2 * rings, segments);
    PlainMesh m;
    // The sphere stores the pole first and then its rings from top to bottom, so the upper half is
    // a plain prefix: 12 rings of 32 segments keep 1 + 384 = 385 vertices.
    const int keep = 1 + rings * segments;  // pole + rings 1..rings
    m.positions.assign(full.positions.begin(), full.positions.begin() + keep);
    m.uvs.assign(full.uvs.begin(), full.uvs.begin() + keep);
    // A face below the equator has at least one vertex past the prefix and drops out. The others
    // keep their indices unchanged.
    for (const auto& f : full.faces)
        if (f[0] < keep && f[1] < keep && f[2] < keep) m.faces.push_back(f);
    return m;
}

PlainMesh discWithTwoHoles(int rings, int sectors) {
    PlainMesh m;
    const float pi = 3.14159265358979f;
    m.positions.emplace_back(0.0f, 0.0f, 0.0f);
    m.uvs.emplace_back(0.5f, 0.5f);
    for (int r = 1; r <= rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            const float phi = 2.0f * pi * float(s) / float(sectors);
            m.positions.emplace_back(r * std::cos(phi), r * std::sin(phi), 0.0f);
            m.uvs.emplace_back(0.5f + 0.5f * r / rings * std::cos(phi),
                               0.5f + 0.5f * r / rings * std::sin(phi));
        }
    auto id = [sectors](int r, int s) { return 1 + (r - 1) * sectors + (s % sectors); };
    for (int s = 0; s < sectors; ++s) m.faces.push_back({0, id(1, s), id(1, s + 1)});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            // Skips both triangles of the quad between rings 2 and 3, so at least four rings are
            // needed to keep the holes off the outer rim. With 8 sectors the holes are at 0 and 4.
            if (r == 2 && (s == 0 || s == sectors / 2)) continue;  // the two holes
            m.faces.push_back({id(r, s), id(r + 1, s), id(r + 1, s + 1)});
            m.faces.push_back({id(r, s), id(r + 1, s + 1), id(r, s + 1)});
        }
    return m;
}

PlainMesh strip(int quads) {
    PlainMesh m;
    for (int i = 0; i <= quads; ++i) {
        m.positions.emplace_back(float(i), 0.0f, 0.0f);
        m.positions.emplace_back(float(i), 1.0f, 0.0f);
    }
    for (int i = 0; i < quads; ++i) {
        // a and b are the lower and upper vertex of the left column, c and d those of the right.
        // Quad 1 uses 2, 3, 4, 5 and so shares edge 2-3 with quad 0.
        const int a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        m.faces.push_back({a, c, d});
        m.faces.push_back({a, d, b});
    }
    return m;
}

void append(PlainMesh& a, const PlainMesh& b) {
    // Taken before the insert, while it still is the index b's first vertex will get. UVs are
    // matched to positions by index, so either both meshes should carry them or neither.
    const int off = int(a.positions.size());
    a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
    a.uvs.insert(a.uvs.end(), b.uvs.begin(), b.uvs.end());
    for (const auto& f : b.faces) a.faces.push_back({f[0] + off, f[1] + off, f[2] + off});
}

PlainMesh readObj(const QString& path) {
    PlainMesh m;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return m;
    std::vector<glm::vec2> vts;
    // One entry per position: the texture index its first textured face corner names, or -1 until
    // then.
    std::vector<int> uvOf;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.isEmpty()) continue;
        if (parts[0] == "v" && parts.size() >= 4) {
            m.positions.emplace_back(parts[1].toFloat(), parts[2].toFloat(), parts[3].toFloat());
            uvOf.push_back(-1);
        } else if (parts[0] == "vt" && parts.size() >= 3) {
            vts.emplace_back(parts[1].toFloat(), parts[2].toFloat());
        } else if (parts[0] == "f" && parts.size() >= 4) {
            int v[3], t[3];
            // Only the first three corners are used, so the file should hold triangles.
            for (int k = 0; k < 3; ++k) {
                const QStringList idx = parts[k + 1].split('/');
                v[k] = idx[0].toInt() - 1;
                // "5/7/2" gives vertex 4 and UV 6; "5" and "5//2" give no UV, kept as -1.
                t[k] = idx.size() > 1 && !idx[1].isEmpty() ? idx[1].toInt() - 1 : -1;
                if (v[k] >= 0 && v[k] < int(uvOf.size()) && uvOf[size_t(v[k])] < 0) uvOf[size_t(v[k])] = t[k];
            }
            m.faces.push_back({v[0], v[1], v[2]});
        }
    }
    // UVs are looked up only after the whole file is read, so vt lines may come after the faces
    // that use them.
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const int t = uvOf[i];
        m.uvs.push_back(t >= 0 && size_t(t) < vts.size() ? vts[size_t(t)] : glm::vec2(kNoTextureUV));
    }
    return m;
}

}  // namespace fixtures
