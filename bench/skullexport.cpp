// A skull-view mesh of 500,000 faces (the synthetic horseshoe jaw) written as binary STL by
// the skull export (writeSkullStl, with a matrix applied), beside Open3D writing the same
// mesh, one run each:
//   this program  writeSkullStl to a temporary file, committed (no read)
//   Open3D        o3d.io.write_triangle_mesh of the same vertices and faces as binary STL,
//                 timed inside /usr/bin/python3 around the write only (the interpreter's
//                 start, the import and the mesh set-up are not counted)
// Counters: orvex_ms, open3d_ms and orvex_per_open3d (below 1: this program is faster).
// Run: build/bench/bench_skullexport
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include "core/io/skullmeshwriters.h"
#include "support/jawfixture.h"

namespace {

void BM_SkullStlExportVsOpen3d(benchmark::State& state) {
    QTemporaryDir dir;
    jawfix::JawParams p;
    p.segments = 625;
    p.sides = 400;  // 2 x 625 x 400 = 500,000 faces
    const jawfix::JawMesh jaw = jawfix::makeJaw(p);
    std::vector<SkullFace> faces;
    for (const auto& f : jaw.faces) faces.push_back({f[0], f[1], f[2]});
    std::vector<glm::vec3> normals(jaw.positions.size());
    for (std::size_t i = 0; i < normals.size(); ++i)
        normals[i] = glm::normalize(jaw.positions[i] - jawfix::jawAxisPoint(jaw.positions[i], p));
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    double orvexMs = 0.0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!writeSkullStl(dir.filePath("orvex.stl"), jaw.positions, normals, faces, m, true)) {
            state.SkipWithError("the STL file could not be written");
            return;
        }
        orvexMs = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(orvexMs / 1000.0);
    }
    // The peer gets the same lists through a plain text file it reads before the clock starts.
    const QString lists = dir.filePath("lists.txt");
    {
        QFile f(lists);
        if (!f.open(QIODevice::WriteOnly)) return;
        QByteArray text;
        for (const glm::vec3& v : jaw.positions)
            text += QByteArray::number(v.x + 1) + ' ' + QByteArray::number(v.y + 2) + ' ' + QByteArray::number(v.z + 3) + '\n';
        text += "#\n";
        for (const SkullFace& face : faces)
            text += QByteArray::number(face[0]) + ' ' + QByteArray::number(face[1]) + ' ' + QByteArray::number(face[2]) + '\n';
        f.write(text);
    }
    const QString script = QStringLiteral(
        "import sys, time\nimport numpy as np\nimport open3d as o3d\n"
        "a, b = open(sys.argv[1]).read().split('#\\n')\n"
        "v = np.array([[float(x) for x in l.split()] for l in a.splitlines()])\n"
        "f = np.array([[int(x) for x in l.split()] for l in b.splitlines()])\n"
        "m = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(v), o3d.utility.Vector3iVector(f))\n"
        "m.compute_triangle_normals()\n"
        "t = time.perf_counter()\n"
        "o3d.io.write_triangle_mesh(sys.argv[2], m, write_ascii=False)\n"
        "print((time.perf_counter() - t) * 1000.0)\n");
    QProcess peer;
    peer.start("/usr/bin/python3", {"-c", script, lists, dir.filePath("open3d.stl")});
    double open3dMs = -1.0;
    if (peer.waitForFinished(600000) && peer.exitCode() == 0)
        open3dMs = QString::fromUtf8(peer.readAllStandardOutput()).trimmed().toDouble();
    state.counters["orvex_ms"] = orvexMs;
    state.counters["open3d_ms"] = open3dMs;
    state.counters["orvex_per_open3d"] = open3dMs > 0 ? orvexMs / open3dMs : -1.0;
}
BENCHMARK(BM_SkullStlExportVsOpen3d)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
