// The nearest face-mask pixel of 70 detected points (Manhattan distance), as the automatic
// landmark snapping finds it: the point octree over the mask's pixels (build and 70 queries),
// beside OpenCV's L1 distance transform with pixel labels over the same mask (the transform,
// then 70 look-ups of the labelled pixel).
//
// The mask is a view-sized (1920 x 1080) face coverage: a filled ellipse of 700 x 900 pixels
// with a neck below it; the points lie around the face, a third of them outside the mask.
// One run of each (Google Benchmark's single iteration), then the ratio octree / OpenCV.
//
//   ./build/bench/bench_maskpixels
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/landmarks/facelandmarkdetection.h"

namespace {

cv::Mat faceMask() {
    cv::Mat mask(1080, 1920, CV_8UC1, cv::Scalar(0));
    cv::ellipse(mask, cv::Point(960, 480), cv::Size(350, 450), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(760, 800, 400, 280), cv::Scalar(255), cv::FILLED);
    return mask;
}

std::vector<cv::Point> detectedPoints() {
    std::mt19937 rng(70);
    std::uniform_int_distribution<int> x(500, 1420), y(50, 1000);
    std::vector<cv::Point> out;
    for (int i = 0; i < 70; ++i) out.emplace_back(x(rng), y(rng));
    return out;
}

double octreeSeconds = 0.0, transformSeconds = 0.0;

void OctreeNearestPixels(benchmark::State& state) {
    const cv::Mat mask = faceMask();
    const std::vector<cv::Point> points = detectedPoints();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<cv::Point> nearest = nearestMaskPixels(mask, points);
        octreeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(nearest.data());
    }
}

void OpenCvL1DistanceTransform(benchmark::State& state) {
    const cv::Mat mask = faceMask();
    const std::vector<cv::Point> points = detectedPoints();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        cv::Mat source = mask == 0;  // zero on the mask's pixels: the transform's sources
        cv::Mat distance, labels;
        cv::distanceTransform(source, distance, labels, cv::DIST_L1, 3, cv::DIST_LABEL_PIXEL);
        // Label -> its source pixel.
        std::vector<cv::Point> pixelOf(size_t(mask.total()) + 1);
        for (int r = 0; r < mask.rows; ++r) {
            const uchar* m = mask.ptr<uchar>(r);
            const int* l = labels.ptr<int>(r);
            for (int c = 0; c < mask.cols; ++c)
                if (m[c]) pixelOf[size_t(l[c])] = cv::Point(c, r);
        }
        std::vector<cv::Point> nearest;
        for (const cv::Point& p : points) nearest.push_back(pixelOf[size_t(labels.at<int>(p.y, p.x))]);
        transformSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(nearest.data());
    }
}

BENCHMARK(OctreeNearestPixels)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvL1DistanceTransform)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Ratio {
    ~Ratio() {
        if (octreeSeconds > 0 && transformSeconds > 0)
            std::printf("octree %.2f ms, OpenCV L1 transform %.2f ms, ratio octree / OpenCV %.2f\n",
                        1e3 * octreeSeconds, 1e3 * transformSeconds, octreeSeconds / transformSeconds);
    }
} ratio;

}  // namespace
