// Contour lines of the facial analysis on the generated example head, offscreen on this
// machine's GL (llvmpipe under Xvfb), beside CGAL's Polygon_mesh_slicer over the same planes.
//
//   BM_ContourPassAllFaces  the clip pass in the contour mode (3) over every face, through
//                    the nose tip along the face's depth axis, segment count read back
//   BM_ContourPass   the contour display's pass (runContourPass: the faces a level can cut
//                    chosen on the GPU, then the clip pass on those), with the segments and
//                    levels read back (each after one warm-up pass)
//   BM_CgalSlicer    CGAL::Polygon_mesh_slicer cutting the same levels one plane after the
//                    other (its AABB tree built once outside the timing)
//
// Levels are 0, 2.1, 4.3, 6.6 ... mm behind the nose tip, down to the back of the head.
// Counters: segments / polylines found, and "gpu_over_cgal", the ratio of the two mean
// times (measured in the second benchmark, which runs after the first).
//
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_isohypse
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "clipbench.h"
#include "core/io/examplemodel.h"
#include "render/passes/isohypsedraw.h"
#include "render/passes/streamhubs.h"

namespace {

using clipbench::Kernel;
using clipbench::Point;

struct Bench : clipbench::ClipBench {
    glm::vec3 tip{0.0f}, normal{0.0f, 0.0f, 1.0f};
    std::vector<double> levels;
    double gpuSeconds = 0.0;          // mean of BM_ContourPass
    double gpuAllFacesSeconds = 0.0;  // mean of BM_ContourPassAllFaces
};

Bench& bench() {
    static Bench& b = *new Bench;  // left to the end of the process
    static bool made = false;
    if (made) return b;
    made = true;
    if (!clipbench::openContext(b, "bench_render_isohypse")) return b;
    const ExampleHeadParams params{300, 400, 64, 32};  // rings, segments, texture
    ExampleHead head = makeExampleHead(params);
    b.model = std::move(head.mesh);
    b.model->updateMeshData(true);
    b.tip = head.landmarks[30];
    b.normal = glm::normalize(b.model->getCsysZ());
    double deepest = 0.0;
    for (const VertItem& v : b.model->verts) deepest = std::max(deepest, double(glm::dot(b.normal, b.tip - v.vert)));
    for (int n = 0;; ++n) {
        const double level = 2.1 * n + 0.05 * n * (n - 1);
        if (level > deepest) break;
        b.levels.push_back(level);
    }
    clipbench::bindModel(b);
    return b;
}

// The contour display's pass: the faces a level can cut chosen on the GPU, then the contour
// clip pass on those (runContourPass).
int contourPass(Bench& b) {
    b.clip->setIsohypsePlane(b.normal, b.tip);
    runContourPass(*b.clip, b.model.get());
    streamHubs* s = getStreamHubs();
    std::vector<glm::vec3> points(std::size_t(s->writtenCounts[2])), levels(std::size_t(s->writtenCounts[3]));
    s->readStream(2, points.size() * 12, points.data());
    s->readStream(3, levels.size() * 12, levels.data());
    return int(points.size() / 2);
}

// The same pass over every face, as it ran before faces were chosen.
int contourPassAllFaces(Bench& b) {
    b.clip->setIsohypsePlane(b.normal, b.tip);
    b.clip->clipPass(nullptr, 3, b.model.get());
    return getStreamHubs()->writtenCounts[2] / 2;
}

// Mean seconds of `pass` over the state's iterations, after one warm-up run.
template <class Pass>
double timeContour(benchmark::State& state, Pass pass, int& segments) {
    segments = pass();
    double total = 0.0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        segments = pass();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    return runs ? total / runs : 0.0;
}

}  // namespace

static void BM_ContourPassAllFaces(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    int segments = 0;
    b.gpuAllFacesSeconds = timeContour(state, [&b] { return contourPassAllFaces(b); }, segments);
    state.counters["segments"] = segments;
}
BENCHMARK(BM_ContourPassAllFaces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_ContourPass(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    int segments = 0;
    b.gpuSeconds = timeContour(state, [&b] { return contourPass(b); }, segments);
    state.counters["vertices"] = double(b.model->verts.size());
    state.counters["levels"] = double(b.levels.size());
    state.counters["segments"] = segments;
}
BENCHMARK(BM_ContourPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_CgalSlicer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    std::size_t polylines = 0, points = 0;
    double total = 0.0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        polylines = points = 0;
        for (double level : b.levels) {
            // n·P = n·tip − level
            std::vector<std::vector<Point>> lines;
            (*b.slicer)(Kernel::Plane_3(b.normal.x, b.normal.y, b.normal.z, -double(glm::dot(b.normal, b.tip)) + level),
                        std::back_inserter(lines));
            polylines += lines.size();
            for (const auto& l : lines) points += l.size();
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    const double cgalSeconds = runs ? total / runs : 0.0;
    state.counters["polylines"] = double(polylines);
    state.counters["polyline_points"] = double(points);
    state.counters["gpu_over_cgal"] = cgalSeconds > 0.0 ? b.gpuSeconds / cgalSeconds : 0.0;
    state.counters["gpu_all_faces_over_cgal"] = cgalSeconds > 0.0 ? b.gpuAllFacesSeconds / cgalSeconds : 0.0;
}
BENCHMARK(BM_CgalSlicer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
