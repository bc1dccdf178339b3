// Region smoothing: 9 passes of regionmorphs::smoothRegion over every vertex of a
// 100,003-vertex example head (neighbour sets built beforehand, as the model keeps them).
//   build with -DORVEX_BUILD_BENCH=ON, run bench_regionsmooth; bench/regionsmooth_vs_open3d.py
//   runs Open3D's filter_smooth_simple (9 iterations) on the same mesh beside it.
// With ORVEX_BENCH_SMOOTH_DIR set, the vertices (float32 x, y, z) and the faces without the
// placeholder face 0 (int32 a, b, c) are written there as raw files for the peer.
#include "core/deformation/regionmorphs.h"
#include "core/io/examplemodel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Fixture {
    std::unique_ptr<MeshOperationCls> mesh;
    std::vector<int> region;
    Fixture() {
        const ExampleHeadParams p{400, 250, 64, 32};  // rings, segments, texture; 100,003 vertices
        mesh = std::move(makeExampleHead(p).mesh);
        mesh->buildVertFaces();
        mesh->buildVertNeighbors();
        for (int v = 1; v < int(mesh->verts.size()); ++v) region.push_back(v);
        if (const char* dir = std::getenv("ORVEX_BENCH_SMOOTH_DIR")) write(dir);
    }
    void write(const std::string& dir) const {
        if (FILE* f = std::fopen((dir + "/verts.f32").c_str(), "wb")) {
            for (const VertItem& v : mesh->verts) std::fwrite(&v.vert, sizeof(float), 3, f);
            std::fclose(f);
        }
        if (FILE* f = std::fopen((dir + "/faces.i32").c_str(), "wb")) {
            for (size_t i = 1; i < mesh->faces.size(); ++i) std::fwrite(&mesh->faces[i].a, sizeof(int32_t), 3, f);
            std::fclose(f);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RegionSmooth9(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<VertItem> verts = f.mesh->verts;
        state.ResumeTiming();
        regionmorphs::smoothRegion(verts, f.mesh->vertNeighbors, f.region, 9);
        benchmark::DoNotOptimize(verts.data());
    }
    state.counters["vertices"] = double(f.region.size());
}
BENCHMARK(BM_RegionSmooth9)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
