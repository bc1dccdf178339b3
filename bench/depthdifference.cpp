// The CPU half of one difference-view draw: the difference map of two pick read-backs
// (depths and heights, w × h each) and the automatic mask (threshold, 3 × 3 erode, 7 × 7
// dilate), at the sub-view sizes of a 1920 × 1080 window (the whole view, half of it for the
// colour contrast) and of a small window. The read-backs are two smooth surfaces 1.5 mm
// apart with a bump, so that every pixel is compared and the mask holds a region.
//
//   ./build/bench/bench_depthdifference
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/comparison/depthdifference.h"

namespace {

struct Pair {
    PickReadback a, b;
};

Pair makePair(int w, int h) {
    Pair p;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    for (PickReadback* r : {&p.a, &p.b}) {
        r->depth.resize(n);
        r->height.resize(n);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const double u = double(x) / w - 0.5, v = double(y) / h - 0.5;
            const double surface = 0.1 + 0.01 * (u * u + v * v);
            const double bump = 4e-4 * std::exp(-((u - 0.1) * (u - 0.1) + v * v) / 0.002);
            p.a.depth[i] = float(surface + 1.5e-4 + bump);
            p.b.depth[i] = float(surface);
            p.a.height[i] = p.b.height[i] = float(100.0 * (u * u + v * v));
        }
    return p;
}

// The difference map of a w × h pair (the benchmark's two arguments) in every iteration;
// withMask: the automatic mask of it too.
void runDifference(benchmark::State& state, bool withMask) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Pair pair = makePair(w, h);
    DepthDifferenceParams params;
    params.scale = depthDifferenceScale(true);
    for (auto _ : state) {
        std::vector<float> map = depthDifferenceMap(w, h, pair.a, pair.b, params);
        if (withMask) {
            cv::Mat mask = autoDifferenceMask(w, h, map, autoMaskThreshold(true));
            benchmark::DoNotOptimize(mask.data);
        } else {
            benchmark::DoNotOptimize(map.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_DifferenceMapAndMask(benchmark::State& state) { runDifference(state, true); }
void BM_DifferenceMapOnly(benchmark::State& state) { runDifference(state, false); }

}  // namespace

BENCHMARK(BM_DifferenceMapAndMask)->Args({1824, 1024})->Args({912, 1024})->Args({800, 600})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DifferenceMapOnly)->Args({1824, 1024})->Args({912, 1024})->Args({800, 600})->Unit(benchmark::kMillisecond);
