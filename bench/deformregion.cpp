// The deformation tool's region pick (radius 40, a walk over the vertex neighbours from the
// seed) on a 500,000-vertex curved grid, beside a nanoflann kd-tree radius search from the
// same seed (the tree built once, outside the timing). The counter "pick_over_kdtree" is the
// pick's time over the search's; "region_vertices" / "kdtree_vertices" are what each found
// (the walk finds the vertices within the radius that it can reach over the surface).
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "core/simulation/deformtool.h"

namespace {

constexpr int kSide = 707;  // (kSide + 1)^2 = 501,264 vertices
constexpr int kRadius = 40;

struct Scene {
    MeshOperationCls mesh;
    uint32_t seed = 0;
};

const Scene& scene() {
    static const std::unique_ptr<Scene> s = [] {
        auto out = std::make_unique<Scene>();
        MeshOperationCls& m = out->mesh;
        m.verts.assign(1, VertItem{});
        for (int j = 0; j <= kSide; ++j)
            for (int i = 0; i <= kSide; ++i) {
                VertItem v;
                const float x = float(i) * 0.8f, y = float(j) * 0.8f;
                v.vert = glm::vec3(x, y, 6.0f * std::sin(x / 23.0f) * std::cos(y / 31.0f));
                m.verts.push_back(v);
            }
        m.faces.assign(1, FaceItem{});
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const int a = 1 + j * (kSide + 1) + i, b = a + 1, c = a + kSide + 1, d = c + 1;
                m.faces.push_back(FaceItem{a, b, d, int(m.faces.size())});
                m.faces.push_back(FaceItem{a, d, c, int(m.faces.size())});
            }
        m.buildVertFaces();
        m.buildVertNeighbors();
        m.updateVertNormals();
        out->seed = uint32_t(1 + (kSide / 2) * (kSide + 1) + kSide / 2);
        return out;
    }();
    return *s;
}

struct Cloud {
    const std::vector<VertItem>* verts;
    size_t kdtree_get_point_count() const { return verts->size(); }
    float kdtree_get_pt(size_t i, size_t d) const { return (*verts)[i].vert[int(d)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const { return false; }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3, uint32_t>;

Tree& tree() {
    static Cloud cloud{&scene().mesh.verts};
    static Tree t(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    static bool built = [] {
        t.buildIndex();
        return true;
    }();
    (void)built;
    return t;
}

size_t pick() {
    DeformBands bands;
    DeformTool::pickRegion(scene().mesh, scene().seed, kRadius, bands);
    size_t n = 0;
    for (const auto& b : bands) n += b.size();
    benchmark::DoNotOptimize(bands);
    return n;
}

size_t kdSearch() {
    std::vector<std::pair<uint32_t, float>> found;
    const glm::vec3 q = scene().mesh.verts[scene().seed].vert;
    const float r2 = float(kRadius) * float(kRadius);
    tree().radiusSearch(&q.x, r2, found, nanoflann::SearchParams(32, 0.0f, false));
    // The same strict "closer than the radius" as the pick.
    size_t n = 0;
    for (const auto& f : found) n += f.second < r2 ? 1 : 0;
    benchmark::DoNotOptimize(found);
    return n;
}

template <class F>
double secondsPerRun(F f, int runs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void BM_DeformRegionPick(benchmark::State& state) {
    tree();
    size_t n = 0;
    for (auto _ : state) n = pick();
    state.counters["region_vertices"] = double(n);
    state.counters["kdtree_vertices"] = double(kdSearch());
    state.counters["mesh_vertices"] = double(scene().mesh.verts.size() - 1);
    state.counters["pick_over_kdtree"] = secondsPerRun(pick, 50) / secondsPerRun(kdSearch, 50);
}
BENCHMARK(BM_DeformRegionPick)->Unit(benchmark::kMicrosecond);

void BM_KdTreeRadiusSearch(benchmark::State& state) {
    tree();
    size_t n = 0;
    for (auto _ : state) n = kdSearch();
    state.counters["found"] = double(n);
}
BENCHMARK(BM_KdTreeRadiusSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
