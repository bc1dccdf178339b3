// A skull-view mesh of 500,000 faces (the synthetic horseshoe jaw as binary STL), loaded and
// drawn once offscreen on this machine's GL (llvmpipe under Xvfb), beside two peers on the
// same file, one run each:
//   this program  SkullMesh::loadMeshFromDisc (read, weld, area-weighted normals, box), the
//                 GPU set-up (program, buffers) and one draw read back (glFinish, glReadPixels)
//   Open3D        o3d.io.read_triangle_mesh on the file, timed inside /usr/bin/python3
//                 (the interpreter's start and the import are not counted)
//   f3d           `f3d --output <png> --resolution 800,800 <stl>`: the time to its written
//                 picture (process start, read, one frame, PNG)
// Counters: orvex_ms, open3d_ms, f3d_ms and the ratios orvex/open3d and orvex/f3d (below 1:
// this program is faster). Open3D reads only; f3d reads and draws.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render_skullmesh
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/objects/skullmesh.h"
#include "support/jawfixture.h"

namespace {
constexpr int kSize = 800;

double runPeer(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1.0;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return ms;
}

void BM_SkullMeshVsPeers(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_render_skullmesh";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    jawfix::JawParams p;
    p.segments = 625;
    p.sides = 400;  // 2 x 625 x 400 = 500,000 faces
    const QString stl = dir.filePath("jaw500k.stl");
    if (!jawfix::writeBinaryStl(stl, jawfix::makeJaw(p))) {
        state.SkipWithError("the STL file could not be written");
        return;
    }
    QSurfaceFormat format;
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no 4.5 core context (run under Xvfb)");
        return;
    }
    auto* f = context.versionFunctions<QOpenGLFunctions_4_5_Core>();
    f->initializeOpenGLFunctions();
    QOpenGLFramebufferObject target(kSize, kSize, QOpenGLFramebufferObject::Depth);

    double orvexMs = 0.0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        SkullMesh mesh;
        if (!mesh.loadMeshFromDisc(stl) || !mesh.initShader() || !mesh.initBuffers()) {
            state.SkipWithError("the mesh did not load or upload");
            return;
        }
        target.bind();
        f->glViewport(0, 0, kSize, kSize);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glEnable(GL_DEPTH_TEST);
        SkullDrawScene scene;
        scene.camera = glm::ortho(-120.0f, 120.0f, -120.0f, 120.0f, -200.0f, 200.0f);
        scene.viewOption = {{1, 0, 0, 0}};
        mesh.modelMatrix = glm::mat4(1.0f);
        mesh.renderWith(scene, 1.0f, glm::vec3(0.9f));
        std::vector<unsigned char> pixels(std::size_t(kSize) * kSize * 4);
        f->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        f->glFinish();
        orvexMs = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(orvexMs / 1000.0);
        mesh.releaseGL();
    }
    QString out;
    const QString script = QStringLiteral(
        "import sys, time\nimport open3d as o3d\nt = time.perf_counter()\nm = o3d.io.read_triangle_mesh(sys.argv[1])\n"
        "print((time.perf_counter() - t) * 1000.0, len(m.triangles))\n");
    double open3dMs = -1.0;
    if (runPeer("/usr/bin/python3", {"-c", script, stl}, &out) >= 0.0) open3dMs = out.split(' ').value(0).toDouble();
    const double f3dMs = runPeer("f3d", {"--output", dir.filePath("f3d.png"), "--resolution", "800,800", stl});
    state.counters["orvex_ms"] = orvexMs;
    state.counters["open3d_ms"] = open3dMs;
    state.counters["f3d_ms"] = f3dMs;
    state.counters["orvex_per_open3d"] = open3dMs > 0 ? orvexMs / open3dMs : -1.0;
    state.counters["orvex_per_f3d"] = f3dMs > 0 ? orvexMs / f3dMs : -1.0;
}
BENCHMARK(BM_SkullMeshVsPeers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
