// The E-line tangent search of the profile sampler on the real head's nose and chin
// curves, beside OpenCV's convex hull of the same points (the E-line is one edge of that
// hull). The counter "tangent_over_hull" is the tangent search's time over the hull's; the
// search tries every pair of points and checks every point for each pair, the hull is
// O(n log n), so the ratio says what the simple search costs at the curve sizes the
// landmark bands give.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/profilesampler.h"

namespace {

struct Curves {
    std::vector<ProfileSampler::Pt2> nose, chin;
    bool ok = false;
};

const Curves& curves() {
    static const Curves c = [] {
        Curves out;
        meshHooks().bodyType = [] { return 0; };
        const QString env = qEnvironmentVariable("ORVEX_SHARED_DATA_DIR");
        const QString dir = (env.isEmpty() ? QStringLiteral(ORVEX_SHARED_DATA_DIR) : env) + "/head/";
        MeshOperationCls head;
        if (!head.loadMeshFromDisc(dir + "head_mm.obj")) return out;
        QFile f(dir + "landmarks.csv");
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
        QTextStream in(&f);
        in.readLine();
        head.fmi.assign(kFmiCount, 0);
        while (!in.atEnd()) {
            const QStringList cols = in.readLine().split(',');
            if (cols.size() >= 2 && cols[0].toInt() < kFmiCount) head.fmi[size_t(cols[0].toInt())] = cols[1].toInt() + 1;
        }
        head.fmiFace.clear();
        head.fmiUV.clear();
        head.fmiCoords.clear();
        head.updateMeshData(true);
        const std::vector<glm::vec3>& L = head.fmiCoords;
        const ProfileSampler s(meshPlaneSection(head, L[30], head.getCsysX()), &head);
        out.nose = ProfileSampler::segmentsInHeightBand(s.frontProfile, L[33].y, L[30].y);
        out.chin = ProfileSampler::segmentsInHeightBand(s.frontProfile, 2 * L[57].y - L[62].y, L[8].y);
        out.ok = !out.nose.empty() && !out.chin.empty();
        return out;
    }();
    return c;
}

template <class F>
double secondsPerRun(F f, int runs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void tangent() {
    auto line = ImgProcessCls::getTangentLineOfTwoCurves(curves().nose, curves().chin, false);
    benchmark::DoNotOptimize(line);
}

void hull() {
    std::vector<cv::Point2f> pts;
    pts.reserve(curves().nose.size() + curves().chin.size());
    for (const auto& p : curves().nose) pts.emplace_back(p[0], p[1]);
    for (const auto& p : curves().chin) pts.emplace_back(p[0], p[1]);
    std::vector<cv::Point2f> h;
    cv::convexHull(pts, h);
    benchmark::DoNotOptimize(h);
}

void BM_ELineTangentSearch(benchmark::State& state) {
    if (!curves().ok) {
        state.SkipWithError("real head scan not found (../shared/data/head)");
        return;
    }
    for (auto _ : state) tangent();
    state.counters["nose_points"] = double(curves().nose.size());
    state.counters["chin_points"] = double(curves().chin.size());
    state.counters["tangent_over_hull"] = secondsPerRun(tangent, 20) / secondsPerRun(hull, 2000);
}
BENCHMARK(BM_ELineTangentSearch)->Unit(benchmark::kMicrosecond);

void BM_ConvexHullOfCurves(benchmark::State& state) {
    if (!curves().ok) {
        state.SkipWithError("real head scan not found (../shared/data/head)");
        return;
    }
    for (auto _ : state) hull();
}
BENCHMARK(BM_ConvexHullOfCurves)->Unit(benchmark::kMicrosecond);

}  // namespace
