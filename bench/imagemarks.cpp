// The per-picture cost of the image marks on a 4096 × 2160 capture and a 1540 × 960
// recorded frame: the watermark resized to the frame, the blend, and the eye blur of two
// eye rectangles. Synthetic pictures (no fonts, no embedded images needed).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "core/image/imagemarks.h"

namespace {

cv::Mat noise(int w, int h) {
    cv::Mat m(h, w, CV_8UC4);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

void WatermarkForFrame(benchmark::State& state) {
    const cv::Mat pattern = noise(4096, 2160), logo = noise(144, 144);
    cv::Mat out;
    for (auto _ : state) {
        imagemarks::preapareWaterMark(out, 1540, 960, QString(), pattern, logo);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(WatermarkForFrame)->Unit(benchmark::kMillisecond);

void BlendCapture(benchmark::State& state) {
    const cv::Mat watermark = noise(4096, 2160);
    cv::Mat picture = noise(4096, 2160);
    for (auto _ : state) {
        imagemarks::setWaterMarkWeighted(watermark, picture);
        benchmark::DoNotOptimize(picture.data);
    }
}
BENCHMARK(BlendCapture)->Unit(benchmark::kMillisecond);

void EyeBlurCapture(benchmark::State& state) {
    cv::Mat picture = noise(4096, 2160);
    const cv::Rect eyes[2] = {{1500, 900, 260, 120}, {2300, 900, 260, 120}};
    for (auto _ : state) {
        for (const cv::Rect& r : eyes) imagemarks::blurRect(picture, r);
        benchmark::DoNotOptimize(picture.data);
    }
}
BENCHMARK(EyeBlurCapture)->Unit(benchmark::kMillisecond);

}  // namespace
