// The mesh display on a 500,000-vertex textured model, offscreen on this machine's GL
// (llvmpipe under Xvfb), side by side with Debian's f3d rendering the same OBJ to a PNG.
//
//   BM_OrvexFirstFrame  OBJ import, GPU upload (buffers, texture, clip pass), one frame,
//                       read-back and PNG file: the time to the written picture; counters
//                       clip_ms (the load's clip pass of mode none) and draw_ms (the frame)
//   BM_OrvexFrame       one frame of the mesh display of the loaded model (glFinish)
//   BM_F3dOutput        `f3d --output` on the same OBJ: the time to its written PNG
//
// BM_OrvexFirstFrame takes the load's clip pass as argument: 0 = through the clip program
// 19 (a geometry stage per face), 1 = the vertex-only pass of mode none (program 29).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_meshdisplay \
//          --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The pictures go to <temp>/orvex_bench_render/.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QProcess>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/drawhubs.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {

constexpr int kSize = 800;  // picture width and height, pixels

QString outFolder() {
    const QString dir = QDir::tempPath() + "/orvex_bench_render";
    QDir().mkpath(dir);
    return dir;
}

// The application, an offscreen 4.5 core context and the benchmark model's OBJ, once.
struct Setup {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    QString objPath;
    QString error;
};
Setup& setup() {
    static Setup s = [] {
        Setup r;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
        QSurfaceFormat format;
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        QSurfaceFormat::setDefaultFormat(format);
        static int argc = 1;
        static char name[] = "bench_render_meshdisplay";
        static char* argv[] = {name, nullptr};
        r.app = std::make_unique<QGuiApplication>(argc, argv);
        r.surface = std::make_unique<QOffscreenSurface>();
        r.surface->setFormat(format);
        r.surface->create();
        r.context = std::make_unique<QOpenGLContext>();
        r.context->setFormat(format);
        if (!r.context->create() || !r.context->makeCurrent(r.surface.get())) {
            r.error = "no 4.5 core GL context (run under Xvfb)";
            return r;
        }
        // 625 rings of 800 vertices: 500,003 vertices with the poles and the placeholder.
        ExampleHeadParams params;
        params.latitudeRings = 625;
        params.longitudeSegments = 800;
        const QString base = outFolder() + "/head500k";
        if (!QFileInfo::exists(base + ".obj")) {
            ExampleHead head = makeExampleHead(params);
            if (!head.mesh->saveOBJFile2DiskWithTex(base, true)) r.error = "cannot write " + base + ".obj";
        }
        r.objPath = base + ".obj";
        return r;
    }();
    return s;
}

// The loaded model and the renderers, made by the first-frame benchmark.
struct Scene {
    renderHubs hub;
    std::unique_ptr<MeshOperationCls> model;
    std::unique_ptr<meshRender> mesh;
    std::unique_ptr<clipRender> clip;
    std::unique_ptr<QOpenGLFramebufferObject> target;
};
std::unique_ptr<Scene>& scene() {
    static std::unique_ptr<Scene> s;
    return s;
}

}  // namespace

static void BM_OrvexFirstFrame(benchmark::State& state) {
    Setup& su = setup();
    if (!su.error.isEmpty()) {
        state.SkipWithError(su.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto s = std::make_unique<Scene>();
        s->model = std::make_unique<MeshOperationCls>();
        if (!s->model->loadMeshFromDisc(su.objPath)) {
            state.SkipWithError("OBJ import failed");
            return;
        }
        s->model->setViewMode(0);  // the imported head faces the viewer
        const double loadMs = timer.nsecsElapsed() / 1e6;
        MeshOperationCls* model = s->model.get();
        s->hub.setModelSource({[model] { return model; }, {}, {}});
        getShaderHubs()->initShaders();
        getCamera()->setViewport(kSize, kSize, 0);
        s->mesh = std::make_unique<meshRender>(s->hub, programDrawHubs());
        s->clip = std::make_unique<clipRender>(s->hub, programDrawHubs());
        s->target = std::make_unique<QOpenGLFramebufferObject>(kSize, kSize, QOpenGLFramebufferObject::Depth);
        const bool copy = state.range(0) != 0;
        s->clip->keepByCopy = copy;
        s->mesh->genModelBuffers(*model);
        meshRender::createGlTexture(*model);
        s->mesh->bindModel(model);
        auto* f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_4_5_Core>();
        const qint64 clipStart = timer.nsecsElapsed();
        s->clip->clipPass(nullptr, 0, model);
        f->glFinish();
        const double clipMs = (timer.nsecsElapsed() - clipStart) / 1e6;

        const qint64 drawStart = timer.nsecsElapsed();
        s->target->bind();
        f->glViewport(0, 0, kSize, kSize);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s->mesh->render();
        f->glFinish();
        const double drawMs = (timer.nsecsElapsed() - drawStart) / 1e6;
        const QImage picture = s->target->toImage(true);
        const QString path = outFolder() + QString("/orvex_first_frame_%1.png").arg(copy ? "copy" : "program19");
        const bool saved = picture.save(path);
        const double totalMs = timer.nsecsElapsed() / 1e6;
        if (!saved) state.SkipWithError("cannot write the picture");
        state.counters["load_ms"] = loadMs;
        state.counters["clip_ms"] = clipMs;
        state.counters["draw_ms"] = drawMs;
        state.counters["faces"] = static_cast<double>(model->faces.size());
        state.counters["first_frame_ms"] = totalMs;
        state.counters["vertices"] = static_cast<double>(model->verts.size());
        if (scene()) meshRender::releaseModelBuffers(*scene()->model);
        scene() = std::move(s);
    }
}
BENCHMARK(BM_OrvexFirstFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OrvexFrame(benchmark::State& state) {
    Scene* s = scene().get();
    if (!s) {
        state.SkipWithError("no model (BM_OrvexFirstFrame did not run)");
        return;
    }
    auto* f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_4_5_Core>();
    s->target->bind();
    f->glViewport(0, 0, kSize, kSize);
    // One untimed frame: the driver's shader variants.
    s->mesh->render();
    f->glFinish();
    for (auto _ : state) {
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s->mesh->render();
        f->glFinish();
    }
}
BENCHMARK(BM_OrvexFrame)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

static void BM_F3dOutput(benchmark::State& state) {
    Setup& su = setup();
    const QString f3d = QStandardPaths::findExecutable("f3d");
    if (f3d.isEmpty() || !su.error.isEmpty()) {
        state.SkipWithError(f3d.isEmpty() ? "f3d not installed" : su.error.toStdString().c_str());
        return;
    }
    const QString path = outFolder() + "/f3d_output.png";
    for (auto _ : state) {
        QFile::remove(path);
        QProcess process;
        process.start(f3d, {"--output", path, "--resolution", QString("%1,%2").arg(kSize).arg(kSize), su.objPath});
        if (!process.waitForFinished(600000) || process.exitCode() != 0 || !QFileInfo::exists(path)) {
            state.SkipWithError("f3d failed");
            return;
        }
    }
}
BENCHMARK(BM_F3dOutput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
