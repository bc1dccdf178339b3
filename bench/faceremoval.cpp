// Compaction after a clip: a 500,000-vertex model with 20 % of its faces (a band across the
// head) marked removed; FaceRemoval::plan renumbers faces and vertices, builds the
// nearest-vertex search and carries the landmarks over.
//   build with -DORVEX_BUILD_BENCH=ON, run bench_faceremoval; bench/faceremoval_vs_open3d.py
//   runs Open3D's remove_triangles_by_mask + remove_unreferenced_vertices beside it.
// With ORVEX_BENCH_REMOVAL_DIR set, the vertices (float32 x, y, z), the faces without the
// placeholder face 0 (int32 a, b, c) and the removal mask (uint8 per face) are written
// there as raw files for the peer.
#include "core/io/examplemodel.h"
#include "core/mesh/faceremoval.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Fixture {
    std::unique_ptr<MeshOperationCls> mesh;
    Fixture() {
        const ExampleHeadParams p{1000, 500, 64, 32};  // rings, segments, texture; 500,003 vertices, 1,000,001 faces
        mesh = std::move(makeExampleHead(p).mesh);
        MeshOperationCls& m = *mesh;
        m.buildVertFaces();
        m.syncFmiAndUV(false);
        // The faces whose centroid lies in the top fifth of the heights.
        std::vector<float> heights(m.faces.size());
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const FaceItem& face = m.faces[f];
            heights[f] = (m.verts[face.a].vert.y + m.verts[face.b].vert.y + m.verts[face.c].vert.y) / 3.0f;
        }
        std::vector<float> sorted(heights.begin() + 1, heights.end());
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 4 / 5, sorted.end());
        const float cut = sorted[sorted.size() * 4 / 5];
        for (size_t f = 1; f < m.faces.size(); ++f)
            if (heights[f] > cut) m.faces[f].index = -static_cast<int>(f);
        if (const char* dir = std::getenv("ORVEX_BENCH_REMOVAL_DIR")) write(dir);
    }
    void write(const std::string& dir) const {
        const MeshOperationCls& m = *mesh;
        std::FILE* v = std::fopen((dir + "/verts.f32").c_str(), "wb");
        std::FILE* f = std::fopen((dir + "/faces.i32").c_str(), "wb");
        std::FILE* k = std::fopen((dir + "/mask.u8").c_str(), "wb");
        if (!v || !f || !k) std::abort();
        for (const VertItem& vert : m.verts) std::fwrite(&vert.vert[0], 4, 3, v);
        for (size_t i = 1; i < m.faces.size(); ++i) {
            std::fwrite(&m.faces[i].a, 4, 3, f);
            const unsigned char removed = m.faces[i].index < 0 ? 1 : 0;
            std::fwrite(&removed, 1, 1, k);
        }
        std::fclose(v);
        std::fclose(f);
        std::fclose(k);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FaceRemovalPlan(benchmark::State& state) {
    const MeshOperationCls& m = *fixture().mesh;
    size_t kept = 0;
    for (auto _ : state) {
        FaceRemovalPlan plan = FaceRemoval::plan(m);
        kept = plan.verts.size();
        benchmark::DoNotOptimize(plan.faces.data());
    }
    state.counters["verts"] = static_cast<double>(m.verts.size());
    state.counters["kept_verts"] = static_cast<double>(kept);
}
BENCHMARK(BM_FaceRemovalPlan)->Unit(benchmark::kMillisecond);

}  // namespace
