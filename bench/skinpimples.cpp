// The pimple view's image work on a 4096 x 4096 texture: the pimple region
// (ImgProcessCls::getPimplesMask: blur, flood fills through the skin colour, holes, jaw and
// band polygons, lips, nose and eyes cleared) and the spot marking in the face rectangles
// (ImgProcessCls::drawSpotsInRegions: adaptive threshold, closing, contours, circles, the
// region outline), on the example head with a texture of that size. One untimed warm-up
// run, then one timed run (the peer does the same).
//   build with -DORVEX_BUILD_BENCH=ON, run bench_skinpimples; bench/skinpimples_vs_opencv.py
//   runs the same OpenCV calls from /usr/bin/python3 (python3-opencv) beside it.
// With ORVEX_BENCH_PIMPLES_DIR set, the texture ("texture.png", B, G, R), the skin-colour
// mask ("skin.png") and the outlines, seeds and rectangles in texture pixels
// ("regions.json") are written there for the peer.
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshskindata.h"
#include "core/memory/hugepagematallocator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

struct Fixture {
    std::unique_ptr<MeshOperationCls> mesh;
    cv::Mat texture;  // B, G, R, A
    std::vector<cv::Rect2f> rects;
    Fixture() {
        HugePageMatAllocator::install();  // as the program's start-up wiring does
        const ExampleHeadParams p{200, 300, 4096, 4096};  // rings, segments, texture
        mesh = std::move(makeExampleHead(p).mesh);
        texture = ImgProcessCls::bgraCopy(mesh->texture);
        // The main view's skin detection.
        cv::Mat bgr;
        cv::cvtColor(texture, bgr, cv::COLOR_BGRA2BGR);
        cv::Mat& skin = mesh->skinData->skinColorMat;
        skin = ImgProcessCls::detectSkinColorYCrCb(bgr);
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
        cv::dilate(skin, skin, kernel);
        cv::erode(skin, skin, kernel);
        ImgProcessCls::getQuadRoisInTexture(*mesh, rects, {1, 15, 21, 8}, true, 10, 0);
        if (const char* dir = std::getenv("ORVEX_BENCH_PIMPLES_DIR")) write(dir, bgr);
        run();  // warm-up (OpenCV's thread pool, first touch of the buffers); not timed
    }
    int run() const {
        cv::Mat work = texture.clone();
        const cv::Mat mask = ImgProcessCls::getPimplesMask(*mesh);
        const int spots = ImgProcessCls::drawSpotsInRegions(work, mask, rects, 20, 150, 0);
        benchmark::DoNotOptimize(work.data);
        return spots;
    }
    cv::Point pixel(int mark, int slot) const {
        const glm::vec2 uv = mesh->verts[size_t(mesh->fmi[size_t(mark)])].uvs[slot];
        return cv::Point(int(float(texture.cols) * uv.x), int(float(texture.rows) * uv.y));
    }
    QJsonArray outline(std::initializer_list<int> marks, int slot) const {
        QJsonArray a;
        for (int m : marks) a.append(QJsonArray{pixel(m, slot).x, pixel(m, slot).y});
        return a;
    }
    void write(const std::string& dir, const cv::Mat& bgr) const {
        cv::imwrite(dir + "/texture.png", bgr);
        cv::imwrite(dir + "/skin.png", mesh->skinData->skinColorMat);
        QJsonArray slotList;
        for (int k = 0; k < 2; ++k) {
            auto mid = [&](int a, int b) {
                const glm::vec2 uv = (mesh->verts[size_t(mesh->fmi[size_t(a)])].uvs[k] +
                                      mesh->verts[size_t(mesh->fmi[size_t(b)])].uvs[k]) * 0.5f;
                return QJsonArray{int(float(texture.cols) * uv.x), int(float(texture.rows) * uv.y)};
            };
            const bool right = mesh->verts[size_t(mesh->fmi[16])].uvs[k].y > mesh->verts[size_t(mesh->fmi[0])].uvs[k].y;
            QJsonObject s;
            s["seeds"] = QJsonArray{mid(24, kFmiForehead), right ? mid(26, 16) : mid(17, 0)};
            s["jaw"] = outline({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, k);
            s["band"] = QJsonArray{QJsonArray{pixel(45, k).x, pixel(16, k).y}, QJsonArray{pixel(36, k).x, pixel(0, k).y},
                                   QJsonArray{pixel(0, k).x, pixel(0, k).y}, QJsonArray{pixel(1, k).x, pixel(1, k).y},
                                   QJsonArray{pixel(15, k).x, pixel(15, k).y}, QJsonArray{pixel(16, k).x, pixel(16, k).y}};
            s["lips"] = outline({48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59}, k);
            s["nose"] = outline({31, 27, 35, 33}, k);
            s["eyes"] = QJsonArray{outline({36, 37, 38, 39, 40, 41}, k), outline({42, 43, 44, 45, 46, 47}, k)};
            slotList.append(s);
        }
        QJsonArray rectList;
        for (const cv::Rect2f& r : rects) rectList.append(QJsonArray{r.x, r.y, r.width, r.height});
        QFile f(QString::fromStdString(dir + "/regions.json"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(QJsonObject{{"slots", slotList}, {"rects", rectList}}).toJson());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DetectPimples(benchmark::State& state) {
    Fixture& f = fixture();
    int spots = 0;
    for (auto _ : state) spots = f.run();
    state.counters["spots"] = spots;
    state.counters["pixels"] = double(f.texture.total());
}
BENCHMARK(BM_DetectPimples)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
