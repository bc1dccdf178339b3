// The clip passes on a 500,000-vertex model (the generated example head), offscreen on this
// machine's GL (llvmpipe under Xvfb), beside CGAL's Polygon_mesh_slicer on the same plane.
//
//   BM_ClipCrossSection   the GPU section through the nose tip (sliceContourOnGpu: the faces
//                         that reach the plane chosen on the GPU, then the clip pass in the
//                         cross-section mode (11) on those), with the contour read back
//                         (after one warm-up pass, in which the driver builds the code)
//   BM_CgalSlicer         CGAL::Polygon_mesh_slicer on the same plane (the slicer's AABB
//                         tree built once outside the timing, as a slicer that is reused)
//   BM_CgalSlicerWithTree the same, building the slicer (and its tree) in every iteration
//   BM_CpuSection         the CPU section of the facial analysis (sliceMeshByPlane over the
//                         model's vertex and face records) on the same plane
//   BM_SectionRatios      one run of each section method, timed side by side (median of
//                         seven): GPU section with read-back, the same pass over every face,
//                         CPU section, CGAL slicer; counters give the times and the ratios
//   BM_ClipNone           clip pass in mode 0 (every face kept), glFinish
//   BM_ClipSphere         clip pass in the sphere mode (4), radius 20 mm around the nose tip
//
// The first run of BM_ClipCrossSection compares the GPU section with CGAL's: every GPU
// contour point lies within 1e-4 mm of a CGAL polyline vertex and the reverse; the counters
// say so (match = 1) and give the worst distances.
//
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_clipsection
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QVector2D>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "clipbench.h"
#include "core/geometry/meshplanesection.h"
#include "core/io/examplemodel.h"
#include "render/passes/gpusection.h"
#include "render/passes/streamhubs.h"

namespace {

using clipbench::Kernel;
using clipbench::Point;
using clipbench::SurfaceMesh;
using Polyline = std::vector<Point>;

struct Bench : clipbench::ClipBench {
    glm::vec3 point{0.0f};   // nose tip
    int pointVertex = 0;
    glm::vec3 normal{0.0f};
};

Bench& bench() {
    // Left to the end of the process: its GL objects and the application outlive the runs.
    static Bench& b = *new Bench;
    static bool made = false;
    if (made) return b;
    made = true;
    if (!clipbench::openContext(b, "bench_render_clipsection")) return b;
    // 625 rings of 800 vertices: 500,003 vertices with the poles and the placeholder.
    const ExampleHeadParams params{625, 800, 64, 32};  // rings, segments, texture
    ExampleHead head = makeExampleHead(params);
    b.model = std::move(head.mesh);
    b.point = head.landmarks[69];
    // A sagittal plane slightly turned, through the nose tip.
    b.normal = glm::normalize(glm::vec3(1.0f, 0.13f, -0.07f));
    b.pointVertex = b.model->fmi.size() > 69 ? std::abs(b.model->fmi[69]) : 1;
    clipbench::bindModel(b);
    return b;
}

Kernel::Plane_3 plane(const Bench& b) {
    return Kernel::Plane_3(b.normal.x, b.normal.y, b.normal.z, -glm::dot(b.normal, b.point));
}

// Points closer than 1e-4 to each other, via a hash grid of 1e-3 cells.
struct PointIndex {
    std::unordered_map<long long, std::vector<glm::dvec3>> cells;
    static long long key(long long x, long long y, long long z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); }
    void add(const glm::dvec3& p) {
        cells[key(std::llround(p.x * 1e3), std::llround(p.y * 1e3), std::llround(p.z * 1e3))].push_back(p);
    }
    double nearest(const glm::dvec3& p) const {
        double best = 1e30;
        const long long x = std::llround(p.x * 1e3), y = std::llround(p.y * 1e3), z = std::llround(p.z * 1e3);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto it = cells.find(key(x + dx, y + dy, z + dz));
                    if (it == cells.end()) continue;
                    for (const glm::dvec3& q : it->second) best = std::min(best, glm::distance(p, q));
                }
        return best;
    }
};

// The program's GPU section: the faces that reach the plane are chosen on the GPU first,
// then the section pass runs on those.
std::vector<glm::vec3> gpuSection(Bench& b) {
    std::vector<glm::vec3> points;
    sliceContourOnGpu(*b.clip, b.model.get(), b.normal, b.point, points);
    return points;
}

// The section pass over every face, as it ran before faces were chosen.
std::vector<glm::vec3> gpuSectionAllFaces(Bench& b) {
    b.clip->setCrossPlane(b.normal, b.point);
    b.clip->clipPass(nullptr, 11, b.model.get());
    std::vector<glm::vec3> points(static_cast<std::size_t>(getStreamHubs()->writtenCounts[2]));
    getStreamHubs()->readStream(2, points.size() * sizeof(glm::vec3), points.data());
    return points;
}

std::vector<glm::vec3> cpuSection(const Bench& b) {
    const MeshOperationCls& m = *b.model;
    return sliceMeshByPlane(&m.verts[0].vert.x, m.verts.size(), sizeof(VertItem) / sizeof(float), &m.faces[0].a,
                            m.faces.size(), sizeof(FaceItem) / sizeof(int32_t), b.point, b.normal, true);
}

}  // namespace

static void BM_CpuSection(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    std::vector<glm::vec3> points;
    for (auto _ : state) {
        points = cpuSection(b);
        benchmark::DoNotOptimize(points.data());
    }
    // The same segments as the GPU pass (every CPU point within 1e-4 of a GPU point).
    PointIndex gpuPoints;
    const std::vector<glm::vec3> gpu = gpuSection(b);
    for (const glm::vec3& p : gpu) gpuPoints.add(glm::dvec3(p));
    double worst = 0.0;
    for (const glm::vec3& p : points) worst = std::max(worst, gpuPoints.nearest(glm::dvec3(p)));
    state.counters["cpu_points"] = static_cast<double>(points.size());
    state.counters["gpu_points"] = static_cast<double>(gpu.size());
    state.counters["worst_cpu_to_gpu_mm"] = worst;
}
BENCHMARK(BM_CpuSection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

static void BM_SectionRatios(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    auto median = [](const std::function<void()>& run) {
        std::vector<double> ms;
        for (int i = 0; i < 7; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            run();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        return ms[3];
    };
    gpuSection(b);  // warm-up
    gpuSectionAllFaces(b);
    double gpu = 0, gpuAll = 0, cpu = 0, cgal = 0;
    for (auto _ : state) {
        gpu = median([&] { benchmark::DoNotOptimize(gpuSection(b).data()); });
        gpuAll = median([&] { benchmark::DoNotOptimize(gpuSectionAllFaces(b).data()); });
        cpu = median([&] { benchmark::DoNotOptimize(cpuSection(b).data()); });
        cgal = median([&] {
            std::vector<Polyline> lines;
            (*b.slicer)(plane(b), std::back_inserter(lines));
            benchmark::DoNotOptimize(lines.data());
        });
    }
    state.counters["gpu_ms"] = gpu;
    state.counters["gpu_all_faces_ms"] = gpuAll;
    state.counters["gpu_over_cgal"] = gpu / cgal;
    state.counters["gpu_all_faces_over_cgal"] = gpuAll / cgal;
    state.counters["cpu_ms"] = cpu;
    state.counters["cgal_ms"] = cgal;
    state.counters["cpu_over_gpu"] = cpu / gpu;
    state.counters["cgal_over_gpu"] = cgal / gpu;
}
BENCHMARK(BM_SectionRatios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

static void BM_ClipCrossSection(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    std::vector<glm::vec3> points = gpuSection(b);  // warm-up: the driver builds the program's code
    for (auto _ : state) {
        points = gpuSection(b);
        benchmark::DoNotOptimize(points.data());
    }
    // The comparison with CGAL's polylines.
    std::vector<Polyline> lines;
    (*b.slicer)(plane(b), std::back_inserter(lines));
    PointIndex cgalPoints, gpuPoints;
    std::size_t cgalCount = 0;
    for (const Polyline& l : lines)
        for (const Point& p : l) {
            cgalPoints.add(glm::dvec3(p.x(), p.y(), p.z()));
            ++cgalCount;
        }
    for (const glm::vec3& p : points) gpuPoints.add(glm::dvec3(p));
    double worstGpu = 0.0, worstCgal = 0.0;
    for (const glm::vec3& p : points) worstGpu = std::max(worstGpu, cgalPoints.nearest(glm::dvec3(p)));
    for (const Polyline& l : lines)
        for (const Point& p : l) worstCgal = std::max(worstCgal, gpuPoints.nearest(glm::dvec3(p.x(), p.y(), p.z())));
    state.counters["vertices"] = static_cast<double>(b.model->verts.size());
    state.counters["gpu_points"] = static_cast<double>(points.size());
    state.counters["cgal_points"] = static_cast<double>(cgalCount);
    state.counters["cgal_polylines"] = static_cast<double>(lines.size());
    state.counters["worst_gpu_to_cgal_mm"] = worstGpu;
    state.counters["worst_cgal_to_gpu_mm"] = worstCgal;
    state.counters["match"] = (worstGpu < 1e-4 && worstCgal < 1e-4 && !points.empty()) ? 1 : 0;
}
BENCHMARK(BM_ClipCrossSection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_CgalSlicer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<Polyline> lines;
        (*b.slicer)(plane(b), std::back_inserter(lines));
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_CgalSlicer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

static void BM_CgalSlicerWithTree(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    for (auto _ : state) {
        CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel> slicer(b.cgal);
        std::vector<Polyline> lines;
        slicer(plane(b), std::back_inserter(lines));
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_CgalSlicerWithTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_ClipNone(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.clip->clearClip();
    b.clip->clipPass(nullptr, 0, b.model.get());  // warm-up
    for (auto _ : state) {
        b.clip->clipPass(nullptr, 0, b.model.get());
        b.context->functions()->glFinish();
    }
    state.counters["kept"] = getStreamHubs()->writtenCounts[0];
}
BENCHMARK(BM_ClipNone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

namespace {
struct SphereOwner : ClipPassOwner {
    int centre = 0;
    void setClipUniforms(QOpenGLShaderProgram& p) override { p.setUniformValue("sphere", QVector2D(float(centre), 20.0f)); }
    int clipMode() const override { return 4; }
};
}  // namespace

static void BM_ClipSphere(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.clip->clearClip();
    SphereOwner owner;
    owner.centre = b.pointVertex;
    b.clip->clipPass(&owner, 4, b.model.get());  // warm-up
    for (auto _ : state) {
        b.clip->clipPass(&owner, 4, b.model.get());
        b.context->functions()->glFinish();
    }
    state.counters["selected"] = getStreamHubs()->writtenCounts[1];
}
BENCHMARK(BM_ClipSphere)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
