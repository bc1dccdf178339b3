// One ARAP deformation of a 100,000-vertex region: set-up with factorisation, and one
// local/global iteration with the stored factorisation, timed separately.
#include "core/deformation/arapdeformationcls.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kSide = 317;  // 317 x 317 = 100,489 vertices

// Flat grid (1 mm) with its outer two rows fixed and a ring of radius 40 mm lifted 10 mm.
ArapMesh makeRegion() {
    ArapMesh m;
    m.V.resize(kSide * kSide, 3);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) m.V.row(r * kSide + c) << float(c), float(r), 0.0f;
    m.F.resize(2 * (kSide - 1) * (kSide - 1), 3);
    int f = 0;
    for (int r = 0; r + 1 < kSide; ++r)
        for (int c = 0; c + 1 < kSide; ++c) {
            const int v = r * kSide + c;
            m.F.row(f++) << v, v + 1, v + kSide + 1;
            m.F.row(f++) << v, v + kSide + 1, v + kSide;
        }
    return m;
}

void setHandles(ArapDeformationCls& arap, const ArapMesh& m) {
    const float mid = (kSide - 1) / 2.0f;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const int v = r * kSide + c;
            const bool rim = r < 2 || c < 2 || r >= kSide - 2 || c >= kSide - 2;
            const float d = std::hypot(r - mid, c - mid);
            if (rim) arap.setHandle(v, m.V.row(v).transpose());
            else if (std::abs(d - 40.0f) < 0.5f) arap.setHandle(v, m.V.row(v).transpose() + Eigen::Vector3f(0, 0, 10));
        }
}

// Weights, free-vertex numbering, system assembly and its LDL^T factorisation.
void BM_ArapSetUpAndFactorise(benchmark::State& state) {
    const ArapMesh region = makeRegion();
    for (auto _ : state) {
        state.PauseTiming();
        ArapMesh m = region;
        ArapDeformationCls arap(m);
        setHandles(arap, m);
        state.ResumeTiming();
        if (!arap.solve(0)) state.SkipWithError("set-up failed");
    }
    state.counters["vertices"] = static_cast<double>(region.V.rows());
}
BENCHMARK(BM_ArapSetUpAndFactorise)->Unit(benchmark::kMillisecond);

// One local step (a rotation per vertex) and one global step (three solves).
void BM_ArapIteration(benchmark::State& state) {
    ArapMesh m = makeRegion();
    ArapDeformationCls arap(m);
    setHandles(arap, m);
    if (!arap.solve(0)) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
        if (!arap.solve(1)) state.SkipWithError("iteration failed");
    state.counters["free"] = arap.freeVertexCount();
}
BENCHMARK(BM_ArapIteration)->Unit(benchmark::kMillisecond);

}  // namespace
