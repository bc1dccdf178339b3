// Automatic volume sets, region form, on a 120,000-vertex head-sized pair: an ellipsoid
// (90 x 120 x 100 mm half axes, 300 x 400 vertices) against a copy with a 4 mm bump (sigma
// 10 mm) on its front, moved by T (4 degrees about (1, 2, 3), then (2, -3, 1.5) mm) and
// registered back by T^-1. The region is the front half.
//
// With ORVEX_BENCH_AUTOVOLUME_DIR set, the pair and the result are also written there for
// bench/autovolume_vs_cloudcompare.py: current.ply (the current vertices with normals, as a
// point cloud), second.ply (the registered second mesh), distances.f32 (one signed distance per
// current vertex, 0 outside the region) and region.u8 (1 for region vertices).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/mesh/meshoperationcls.h"
#include "core/volume/autovolume.h"

namespace {

// Indexed triangle mesh with 0-based lists and no placeholder entries. vertFaces runs parallel to
// verts: vertFaces[v] holds the positions in faces of the triangles that use v, so both must
// change together.
struct Mesh {
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    std::vector<std::vector<int>> vertFaces;
};

// 400 rings of 300 make the 120,000 vertices, and the 399 gaps between rings give 2 * 399 * 300 =
// 239,400 faces.
constexpr int kRings = 400, kSegments = 300;

// The ellipsoid, rings from top to bottom (the poles left open), outward normals.
Mesh ellipsoid() {
    Mesh m;
    const glm::vec3 axes(90.0f, 120.0f, 100.0f);
    for (int r = 0; r < kRings; ++r) {
        // The half step keeps theta off 0 and pi (the first ring sits at pi / 800), so no ring
        // collapses into one point.
        const float theta = 3.14159265f * (float(r) + 0.5f) / float(kRings);
        for (int s = 0; s < kSegments; ++s) {
            const float phi = 2.0f * 3.14159265f * float(s) / float(kSegments);
            // phi = 0 points along +z, which makes z > 0 the front half that pair() selects.
            const glm::vec3 u(std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi));
            VertItem v;
            v.vert = u * axes;
            // The gradient of an ellipsoid at u * axes is proportional to u / axes; u itself would
            // only be normal to a sphere.
            v.norm = glm::normalize(u / axes);
            m.verts.push_back(v);
        }
    }
    // Must come before the first add(), which indexes this list by vertex.
    m.vertFaces.resize(m.verts.size());
    const auto add = [&](int a, int b, int c) {
        FaceItem f;
        f.a = a;
        f.b = b;
        f.c = c;
        // Read before the push_back, so it equals the position the face is about to take.
        f.index = int(m.faces.size());
        for (int v : {a, b, c}) m.vertFaces[size_t(v)].push_back(f.index);
        m.faces.push_back(f);
    };
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // The modulo closes each ring: for s = 299, b is the ring's vertex 0 again.
            const int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
            const int c = a + kSegments, d = b + kSegments;
            // Both triangles run counter-clockwise seen from outside, which agrees with the
            // outward vertex normals.
            add(a, c, d);
            add(a, d, b);
        }
    return m;
}

struct Pair {
    Mesh current;
    Mesh second;
    glm::mat4 t{1.0f};
    std::set<int> region;
};

// Built on the first call and then shared, so repeated calls of the benchmark function reuse the
// same meshes.
const Pair& pair() {
    static const Pair p = [] {
        Pair p;
        p.current = ellipsoid();
        p.second = p.current;
        // glm multiplies on the right, so a point is rotated first and translated second.
        p.t = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, -3.0f, 1.5f)), glm::radians(4.0f),
                          glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
        // The front tip of the ellipsoid, at the end of its 100 mm z half axis.
        const glm::vec3 centre(0.0f, 0.0f, 100.0f);
        for (VertItem& v : p.second.verts) {
            const float d = glm::distance(v.vert, centre);
            // 200 is 2 * sigma^2 for sigma = 10: the lift is 4 mm at the tip, about 2.4 mm at d =
            // 10 and 0.04 mm near the cut-off at 30. It has to precede the move by T, because
            // centre and normal are given in the unmoved frame.
            if (d < 30.0f) v.vert += 4.0f * std::exp(-d * d / 200.0f) * v.norm;
            v.vert = glm::vec3(p.t * glm::vec4(v.vert, 1.0f));
        }
        for (int i = 0; i < int(p.current.verts.size()); ++i)
            if (p.current.verts[size_t(i)].vert.z > 0.0f) p.region.insert(i);
        return p;
    }();
    return p;
}

void writePly(const std::string& path, const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
              const glm::mat4& m) {
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << verts.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
           "property float nz\n";
    // Without faces the element is left out of the header, and the file reads as a point cloud.
    if (!faces.empty()) out << "element face " << faces.size() << "\nproperty list uchar int vertex_indices\n";
    out << "end_header\n";
    // The 3 x 3 part drops the translation, which must not act on directions.
    const glm::mat3 turn(m);
    for (const VertItem& v : verts) {
        const glm::vec3 p = glm::vec3(m * glm::vec4(v.vert, 1.0f));
        const glm::vec3 n = glm::normalize(turn * v.norm);
        // Same order as the header's properties; the raw bytes fit its little-endian format on a
        // little-endian machine.
        const float values[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        out.write(reinterpret_cast<const char*>(values), sizeof(values));
    }
    for (const FaceItem& f : faces) {
        const unsigned char three = 3;
        const int corners[3] = {f.a, f.b, f.c};
        // Count and corners are written separately, giving 13 packed bytes per face; a struct of
        // both would carry padding.
        out.write(reinterpret_cast<const char*>(&three), 1);
        out.write(reinterpret_cast<const char*>(corners), sizeof(corners));
    }
}

void BM_AutoVolumeRegionForm(benchmark::State& state) {
    const Pair& p = pair();
    const AutoVolumeSurface current{p.current.verts, p.current.faces, p.current.vertFaces};
    const AutoVolumeSurface second{p.second.verts, p.second.faces, p.second.vertFaces};
    const glm::mat4 registration = glm::inverse(p.t);
    int sets = 0;
    // Declared outside the loop so that the last run's distances are still there for the export.
    std::vector<float> distances;
    for (auto _ : state) {
        AutoVolume volume(current, p.region, second, registration, true);
        sets = volume.getSetCount();
        distances = volume.getDistances();
        benchmark::DoNotOptimize(sets);
    }
    state.counters["vertices"] = double(p.current.verts.size());
    state.counters["region"] = double(p.region.size());
    state.counters["sets"] = sets;
    // Placed after the timing loop, so file output does not count. The folder has to exist
    // already, since opening a stream does not create it.
    if (const char* dir = std::getenv("ORVEX_BENCH_AUTOVOLUME_DIR")) {
        const std::string folder(dir);
        writePly(folder + "/current.ply", p.current.verts, {}, glm::mat4(1.0f));
        // The registration is applied to the points here, so the file is already in the frame of
        // current.ply.
        writePly(folder + "/second.ply", p.second.verts, p.second.faces, registration);
        std::ofstream(folder + "/distances.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(distances.data()), std::streamsize(distances.size() * sizeof(float)));
        // Spreads the index set into one byte per vertex, in the same order as current.ply and
        // distances.f32.
        std::vector<unsigned char> inRegion(p.current.verts.size(), 0);
        for (int i : p.region) inRegion[size_t(i)] = 1;
        std::ofstream(folder + "/region.u8", std::ios::binary)
            .write(reinterpret_cast<const char*>(inRegion.data()), std::streamsize(inRegion.size()));
    }
}
BENCHMARK(BM_AutoVolumeRegionForm)->Unit(benchmark::kMillisecond);

}  // namespace
