// The readers' memory estimate against the memory an import really takes: a mid-size
// sphere in every format and layout the readers handle, imported while the growth of the
// process's resident memory is measured.
#include "meshiotestutil.h"

#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"

namespace {

using meshio::binaryStl;
using meshio::writeFile;

// A "key: N kB" field of /proc/self/status.
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Growth of the resident memory (bytes, peak minus before) through one import of `path`;
// -1 when the system cannot reset the peak. Freed memory is handed back first, so that
// the import cannot hide in memory the process already holds.
long long importGrowth(const QString& path, bool& imported) {
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5")) return -1;
    }
    const long before = statusKiB("VmRSS:");
    {
        MeshOperationCls mesh;
        imported = mesh.loadMeshFromDisc(path);
    }
    return (statusKiB("VmHWM:") - before) * 1024LL;
}

uint64_t estimateOf(const QString& path, bool (*read)(const QString&, ImportedGeometry&, std::string&, const ReadLimits&)) {
    uint64_t need = 0;
    ImportedGeometry g;
    std::string error;
    EXPECT_FALSE(read(path, g, error, ReadLimits{1, &need}));  // refused after the estimate
    return need;
}

// A UV sphere of rings x segments quads (two triangles each), 60,002 vertices.
struct Sphere {
    std::vector<glm::vec3> v;
    std::vector<glm::vec2> vt;
    std::vector<glm::ivec4> quads;  // corners, also the texture corners
};
Sphere makeSphere(int rings = 200, int segments = 300) {
    Sphere s;
    for (int r = 0; r <= rings; ++r)
        for (int k = 0; k <= segments; ++k) {
            const double t = M_PI * r / rings, p = 2.0 * M_PI * k / segments;
            s.v.emplace_back(80.0 * std::sin(t) * std::cos(p), 80.0 * std::sin(t) * std::sin(p), 80.0 * std::cos(t));
            s.vt.emplace_back(float(k) / segments, float(r) / rings);
        }
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            const int a = r * (segments + 1) + k, b = a + 1, c = a + segments + 1, d = c + 1;
            s.quads.emplace_back(a, c, d, b);
        }
    return s;
}

QByteArray objText(const Sphere& s, bool texcoords, bool quads, bool line) {
    QByteArray out;
    for (const auto& p : s.v) out += QByteArray("v ") + QByteArray::number(p.x, 'f', 6) + ' ' + QByteArray::number(p.y, 'f', 6) + ' ' + QByteArray::number(p.z, 'f', 6) + '\n';
    if (texcoords)
        for (const auto& t : s.vt) out += QByteArray("vt ") + QByteArray::number(t.x, 'f', 6) + ' ' + QByteArray::number(t.y, 'f', 6) + '\n';
    if (line) out += "l 1 2\n";
    auto corner = [&](int i) {
        const QByteArray n = QByteArray::number(i + 1);
        return texcoords ? n + '/' + n : n;
    };
    for (const auto& q : s.quads) {
        if (quads) {
            out += "f " + corner(q[0]) + ' ' + corner(q[1]) + ' ' + corner(q[2]) + ' ' + corner(q[3]) + '\n';
        } else {
            out += "f " + corner(q[0]) + ' ' + corner(q[1]) + ' ' + corner(q[2]) + '\n';
            out += "f " + corner(q[0]) + ' ' + corner(q[2]) + ' ' + corner(q[3]) + '\n';
        }
    }
    return out;
}

std::vector<glm::vec3> triangleCorners(const Sphere& s) {
    std::vector<glm::vec3> c;
    for (const auto& q : s.quads)
        for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) c.push_back(s.v[size_t(i)]);
    return c;
}

QByteArray plyBytes(const Sphere& s, bool ascii, bool soup) {
    const std::vector<glm::vec3> corners = triangleCorners(s);
    const std::vector<glm::vec3>& verts = soup ? corners : s.v;
    const size_t faces = corners.size() / 3;
    QByteArray out = QByteArray("ply\nformat ") + (ascii ? "ascii" : "binary_little_endian") +
                     " 1.0\nelement vertex " + QByteArray::number(qulonglong(verts.size())) +
                     "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                     QByteArray::number(qulonglong(faces)) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& p : verts) {
        if (ascii) out += QByteArray::number(p.x) + ' ' + QByteArray::number(p.y) + ' ' + QByteArray::number(p.z) + '\n';
        else out.append(reinterpret_cast<const char*>(&p), 12);
    }
    size_t f = 0;
    for (const auto& q : s.quads)
        for (const glm::ivec3 t : {glm::ivec3(q[0], q[1], q[2]), glm::ivec3(q[0], q[2], q[3])}) {
            const glm::ivec3 idx = soup ? glm::ivec3(int(3 * f), int(3 * f + 1), int(3 * f + 2)) : t;
            ++f;
            if (ascii) {
                out += "3 " + QByteArray::number(idx.x) + ' ' + QByteArray::number(idx.y) + ' ' + QByteArray::number(idx.z) + '\n';
            } else {
                out += char(3);
                out.append(reinterpret_cast<const char*>(&idx), 12);
            }
        }
    return out;
}

// Every layout: the estimate is at least the measured growth, so that a file the check lets
// through does not take more memory than it was allowed. (How close the estimate comes is
// measured in fresh processes by bench/meshimport_head: memory this process freed before
// can hide part of the growth here.)
// g++ names AddressSanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST(ImportMemory, EstimateBoundsTheMeasuredGrowth) {
#if defined(UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "under AddressSanitizer an import takes the sanitizer allocator's memory (shadow, redzones, "
                    "quarantine), not the memory the estimate is made for";
#endif
    QTemporaryDir dir;
    const Sphere s = makeSphere();
    using Reader = bool (*)(const QString&, ImportedGeometry&, std::string&, const ReadLimits&);
    const struct {
        const char* name;
        QByteArray bytes;
        Reader read;
    } cases[] = {
        {"triangles.obj", objText(s, false, false, false), readObjGeometry},
        {"textured.obj", objText(s, true, false, false), readObjGeometry},
        {"quads.obj", objText(s, true, true, false), readObjGeometry},
        {"withline.obj", objText(s, true, false, true), readObjGeometry},
        {"binary.ply", plyBytes(s, false, false), readPlyGeometry},
        {"ascii.ply", plyBytes(s, true, false), readPlyGeometry},
        {"soup.ply", plyBytes(s, false, true), readPlyGeometry},
        {"binary.stl", binaryStl(triangleCorners(s)), readStlGeometry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const uint64_t estimate = estimateOf(path, c.read);
        bool imported = false;
        const long long growth = importGrowth(path, imported);
        if (growth < 0) GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
        ASSERT_TRUE(imported);
        ASSERT_GT(growth, 0);
        EXPECT_GE(double(estimate), double(growth)) << "estimate " << estimate << ", growth " << growth;
    }
}

}  // namespace
