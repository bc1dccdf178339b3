// Blemish removal (core/skin/skinretouch.h: brighten to 230 and smooth, blend with the texture,
// dark-blob detection, a seamless clone over every blemish in the skin) on the example head
// with a 4096 x 4096 texture and 60 dark discs in its skin, after the main view's skin detection. One untimed warm-up run,
// then one timed run (the peer does the same).
//   build with -DORVEX_BUILD_BENCH=ON, run bench_blemishremoval; bench/blemishremoval_vs_opencv.py
//   runs the same OpenCV steps from /usr/bin/python3 (python3-opencv) beside it.
// With ORVEX_BENCH_BLEMISH_DIR set, the texture ("texture.png", B, G, R), the skin region
// ("skin.png") and the nose-bridge points, face ellipse and body type ("inputs.json") are
// written there for the peer.
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshskindata.h"
#include "core/skin/skinretouch.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Fixture {
    std::unique_ptr<MeshOperationCls> mesh;
    cv::Mat bgr;
    BlemishInputs in;
    Fixture() {
        const ExampleHeadParams p{200, 300, 4096, 4096};  // rings, segments, texture
        mesh = std::move(makeExampleHead(p).mesh);
        const QImage argb = mesh->texture.convertToFormat(QImage::Format_ARGB32);  // the matrix is a view of it
        const cv::Mat bgra = ImgProcessCls::QImage2cvMat(argb);
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        // The main view's skin detection.
        MeshSkinData& skin = *mesh->skinData;
        skin.textureBgrMat = bgr;
        skin.skinColorMat = ImgProcessCls::detectSkinColorYCrCb(bgr);
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
        cv::dilate(skin.skinColorMat, skin.skinColorMat, kernel);
        cv::erode(skin.skinColorMat, skin.skinColorMat, kernel);
        ImgProcessCls::skinRegionMask(*mesh);
        // The generated skin is clean: 60 dark discs (diameter 7 or 9) in the skin region.
        std::vector<cv::Point> inside;
        cv::findNonZero(skin.skinRegionMat, inside);
        cv::RNG rng(64);
        for (int i = 0; i < 60 && !inside.empty(); ++i)
            cv::circle(bgr, inside[size_t(rng.uniform(0, int(inside.size())))], 3 + rng.uniform(0, 2),
                       cv::Scalar(45, 60, 95), cv::FILLED);
        skin.textureBgrMat = bgr;
        in.textureBgr = bgr;
        in.skinRegion = skin.skinRegionMat;
        in.noseBridgePts = skin.noseBridgePts;
        in.faceEllipses = skin.faceEllipses;
        in.bodyType = 1;
        if (const char* dir = std::getenv("ORVEX_BENCH_BLEMISH_DIR")) write(dir);
        run();  // warm-up (OpenCV's thread pool, first touch of the buffers); not timed
    }
    BlemishResult run() const {
        BlemishResult r = removeBlemishes(bgr, in);
        benchmark::DoNotOptimize(r.image.data);
        return r;
    }
    void write(const std::string& dir) const {
        cv::imwrite(dir + "/texture.png", bgr);
        cv::imwrite(dir + "/skin.png", in.skinRegion);
        QJsonArray nose;
        for (const cv::Point2f& q : in.noseBridgePts) nose.append(QJsonArray{q.x, q.y});
        const cv::RotatedRect& e = in.faceEllipses.at(0);
        const QJsonObject o{{"noseBridge", nose},
                            {"ellipse", QJsonArray{e.center.x, e.center.y, e.size.width, e.size.height, e.angle}},
                            {"bodyType", in.bodyType}};
        QFile f(QString::fromStdString(dir + "/inputs.json"));
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(o).toJson());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RemoveBlemishes(benchmark::State& state) {
    Fixture& f = fixture();
    BlemishResult r;
    for (auto _ : state) r = f.run();
    state.counters["blemishes"] = r.detected;
    state.counters["patched"] = r.patched;
    state.counters["pixels"] = double(f.bgr.total());
}
BENCHMARK(BM_RemoveBlemishes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
