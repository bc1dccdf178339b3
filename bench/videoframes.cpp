// Screen-recording frames: the recorder's writeFrame (BGRA → BGR, two captions drawn with
// FreeType, "mp4v" encoding at 24 fps into an .mp4) per 1540 × 960 frame, side by side with
// Debian's ffmpeg encoding the same frames, given as raw BGRA (-f rawvideo), with the same
// codec (MPEG-4 part 2) in one process run.
//
//   BM_WriteFrameWithCaptions   one writeFrame of the recorder (no eye blur, no watermark)
//   BM_FfmpegRawvideo           ffmpeg encoding the same 96 frames; time per frame
//
// Run: build/bench/bench_videoframes (no display needed: the fonts come from the offscreen
// platform). At the end the ratio recorder / ffmpeg per frame is printed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/video/videowriter.h"

namespace {

constexpr int kFrames = 96;
constexpr int kW = ViewFrameRecorder::kWidth;
constexpr int kH = ViewFrameRecorder::kHeight;

// Frames with a moving gradient and a disc, like a turning head over black.
const std::vector<QImage>& frames() {
    static const std::vector<QImage> all = [] {
        std::vector<QImage> v;
        for (int i = 0; i < kFrames; ++i) {
            QImage f(kW, kH, QImage::Format_ARGB32);
            f.fill(Qt::black);
            QPainter p(&f);
            QRadialGradient g(QPointF(kW / 2 + 4 * i, kH / 2), 380);
            g.setColorAt(0, QColor(235, 190, 160));
            g.setColorAt(1, QColor(120, 80, 60));
            p.setBrush(g);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(kW / 2 + 4 * i, kH / 2), 300, 380);
            v.push_back(f);
        }
        return v;
    }();
    return all;
}

QString tempFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

void BM_WriteFrameWithCaptions(benchmark::State& state) {
    videoWriter writer("bench.mp4", tempFolder());
    writer.sources.mosaicOn = [] { return false; };
    writer.sources.watermarkOn = [] { return false; };
    const QStringList captions{"1\n王小明\n20230301090503\n术前\nP0001", "2\n王小明\n20230901090503\n术后三个月\nP0001"};
    writer.sources.captions = [&] { return captions; };
    if (!writer.setSize(kW, kH, true)) {
        state.SkipWithError("the video writer could not open its file");
        return;
    }
    std::vector<QImage> copies = frames();
    int i = 0;
    for (auto _ : state) {
        QImage& frame = copies[i++ % kFrames];
        writer.writeFrame(frame);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FfmpegRawvideo(benchmark::State& state) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg not installed (scripts/setup.sh)");
        return;
    }
    const QString raw = tempFolder() + "/frames.bgra";
    if (!QFile::exists(raw)) {
        QFile f(raw);
        f.open(QIODevice::WriteOnly);
        for (const QImage& frame : frames()) f.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    }
    for (auto _ : state) {
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                         QString("%1x%2").arg(kW).arg(kH), "-r", "24", "-i", raw, "-c:v", "mpeg4",
                         tempFolder() + "/ffmpeg.mp4"});
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_WriteFrameWithCaptions)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FfmpegRawvideo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints the runs and keeps the real time per frame of each.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            const double msPerIteration = r.real_accumulated_time * 1000.0 / double(r.iterations);
            const bool ffmpeg = r.benchmark_name().find("Ffmpeg") != std::string::npos;
            msPerFrame[ffmpeg ? "ffmpeg" : "writeFrame"] = ffmpeg ? msPerIteration / kFrames : msPerIteration;
        }
    }
    std::map<std::string, double> msPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.msPerFrame.count("writeFrame") && reporter.msPerFrame.count("ffmpeg")) {
        const double a = reporter.msPerFrame["writeFrame"], b = reporter.msPerFrame["ffmpeg"];
        std::printf("ms per 1540x960 frame: writeFrame with captions %.2f, ffmpeg rawvideo (mpeg4) %.2f, ratio %.2f\n",
                    a, b, a / b);
    }
    return 0;
}
