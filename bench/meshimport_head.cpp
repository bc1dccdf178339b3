// OBJ import of the real head scan subdivided to scan size, against a bare tinyobjloader
// parse of the same file, in one run.
//
// The head (shared data, head_scan.obj) is split three times into four triangles per
// triangle (edge midpoints, texture coordinates likewise): 8,844 -> 35,370 -> 141,474 ->
// 565,890 vertices, 1,131,776 faces, written with six decimals beside its MTL and texture.
//
//  - BM_BareParse / BM_Import time one call each; run them with
//    --benchmark_enable_random_interleaving=true --benchmark_repetitions=5 so the two sides
//    alternate (the machine's load then weighs on both alike).
//  - BM_PeakMemory starts this program again per side (alternating, 3 times each) and reports
//    the children's peak resident memory: "parse_MiB", "import_MiB" and "import_over_parse".
//  - BM_ImportOverParse times both sides alternately in-process and reports the ratio of the
//    minima and of the medians.
//  - BM_EstimateOverPeak/0..2 (OBJ, binary STL, binary PLY of the same head): the readers'
//    memory estimate against the growth of a child's resident memory through one import.
//
// `bench_meshimport_head --write-head FOLDER` only writes the subdivided head there.
//
// Skips when the shared data are absent (ORVEX_SHARED_DATA_DIR).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <easylogging++.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <cstdlib>
#include <functional>

#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"

namespace {

QString sharedHeadDir() {
    const QByteArray env = qgetenv("ORVEX_SHARED_DATA_DIR");
    return (env.isEmpty() ? QString(ORVEX_SHARED_DATA_DIR) : QString::fromLocal8Bit(env)) + "/head";
}

struct Mesh {
    std::vector<std::array<double, 3>> v;
    std::vector<std::array<double, 2>> vt;
    std::vector<std::array<int, 6>> f;  // v0 v1 v2 t0 t1 t2 (0-based)
};

bool readHead(const QString& path, Mesh& m) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::ifstream in(path.toStdString());
    if (!in || !tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, true, false)) return false;
    for (std::size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        m.v.push_back({attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
    for (std::size_t i = 0; i + 1 < attrib.texcoords.size(); i += 2)
        m.vt.push_back({attrib.texcoords[i], attrib.texcoords[i + 1]});
    for (const auto& s : shapes)
        for (std::size_t i = 0; i + 2 < s.mesh.indices.size(); i += 3) {
            const auto& a = s.mesh.indices;
            m.f.push_back({a[i].vertex_index, a[i + 1].vertex_index, a[i + 2].vertex_index, a[i].texcoord_index,
                           a[i + 1].texcoord_index, a[i + 2].texcoord_index});
        }
    return !m.f.empty();
}

// One split of every triangle into four at its edge midpoints (positions and texture
// coordinates each keyed by their own edge).
Mesh subdivide(const Mesh& m) {
    Mesh out{m.v, m.vt, {}};
    std::map<std::pair<int, int>, int> vMid, tMid;
    auto mid = [](auto& list, std::map<std::pair<int, int>, int>& cache, int a, int b) {
        const auto key = std::minmax(a, b);
        const auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        auto p = list[a];
        for (std::size_t k = 0; k < p.size(); ++k) p[k] = 0.5 * (list[a][k] + list[b][k]);
        list.push_back(p);
        return cache[key] = int(list.size()) - 1;
    };
    for (const auto& f : m.f) {
        const int a = f[0], b = f[1], c = f[2], ta = f[3], tb = f[4], tc = f[5];
        const int ab = mid(out.v, vMid, a, b), bc = mid(out.v, vMid, b, c), ca = mid(out.v, vMid, c, a);
        const int tab = mid(out.vt, tMid, ta, tb), tbc = mid(out.vt, tMid, tb, tc), tca = mid(out.vt, tMid, tc, ta);
        out.f.push_back({a, ab, ca, ta, tab, tca});
        out.f.push_back({ab, b, bc, tab, tb, tbc});
        out.f.push_back({ca, bc, c, tca, tbc, tc});
        out.f.push_back({ab, bc, ca, tab, tbc, tca});
    }
    return out;
}

// Writes the subdivided head as `folder`/head566k.obj with its MTL and texture; its path,
// empty when the shared data are absent.
QString writeHead(const QString& folder) {
    Mesh m;
    if (!readHead(sharedHeadDir() + "/head_scan.obj", m)) return QString();
    for (int i = 0; i < 3; ++i) m = subdivide(m);
    const QString p = folder + "/head566k.obj";
    FILE* out = std::fopen(p.toLocal8Bit().constData(), "w");
    std::fprintf(out, "mtllib head566k.mtl\nusemtl head\n");
    for (const auto& v : m.v) std::fprintf(out, "v %.6f %.6f %.6f\n", v[0], v[1], v[2]);
    for (const auto& t : m.vt) std::fprintf(out, "vt %.6f %.6f\n", t[0], t[1]);
    for (const auto& f : m.f)
        std::fprintf(out, "f %d/%d %d/%d %d/%d\n", f[0] + 1, f[3] + 1, f[1] + 1, f[4] + 1, f[2] + 1, f[5] + 1);
    std::fclose(out);
    std::ofstream(QString(folder + "/head566k.mtl").toStdString()) << "newmtl head\nmap_Kd head.jpg\n";
    QFile::copy(sharedHeadDir() + "/head.jpg", folder + "/head.jpg");
    return p;
}

// The subdivided head in a temporary folder; empty when the shared data are absent.
const QString& headPath() {
    static QTemporaryDir dir;
    static const QString path = writeHead(dir.path());
    return path;
}

void bareParse(const QString& path) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::ifstream in(path.toStdString());
    tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
    benchmark::DoNotOptimize(attrib.vertices.data());
}

bool import(const QString& path, std::size_t* verts = nullptr, std::string* error = nullptr) {
    MeshOperationCls mesh;
    const bool ok = mesh.loadMeshFromDisc(path);
    if (verts) *verts = mesh.verts.size();
    if (error) *error = mesh.importError;
    return ok;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BareParse(benchmark::State& state) {
    if (headPath().isEmpty()) return state.SkipWithError("shared head data absent");
    for (auto _ : state) bareParse(headPath());
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Import(benchmark::State& state) {
    if (headPath().isEmpty()) return state.SkipWithError("shared head data absent");
    std::size_t verts = 0;
    std::string error;
    for (auto _ : state)
        if (!import(headPath(), &verts, &error)) state.SkipWithError(("import failed: " + error).c_str());
    state.counters["vertices"] = double(verts);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides alternately, five times each: the ratio of the minima and of the medians.
void BM_ImportOverParse(benchmark::State& state) {
    if (headPath().isEmpty()) return state.SkipWithError("shared head data absent");
    std::vector<double> parse, imp;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            parse.push_back(seconds([] { bareParse(headPath()); }));
            imp.push_back(seconds([] { import(headPath()); }));
        }
    }
    std::sort(parse.begin(), parse.end());
    std::sort(imp.begin(), imp.end());
    state.counters["parse_min_s"] = parse.front();
    state.counters["import_min_s"] = imp.front();
    state.counters["min_ratio"] = imp.front() / parse.front();
    state.counters["median_ratio"] = imp[imp.size() / 2] / parse[parse.size() / 2];
}
BENCHMARK(BM_ImportOverParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Peak resident memory (MiB) of this program run once as a child doing `mode` on the head:
// the child prints its own VmHWM (a fresh address space after exec, so the parent's memory
// does not count).
double childPeakMiB(const char* mode) {
    const std::string cmd = "'" + QCoreApplication::applicationFilePath().toStdString() + "' --peak-child " + mode +
                            " '" + headPath().toStdString() + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1.0;
    double kb = -1.0;
    if (std::fscanf(pipe, "%lf", &kb) != 1) kb = -1.0;
    return ::pclose(pipe) == 0 && kb > 0 ? kb / 1024.0 : -1.0;
}

// VmHWM of this process in kB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void BM_PeakMemory(benchmark::State& state) {
    if (headPath().isEmpty()) return state.SkipWithError("shared head data absent");
    double parse = 1e30, imp = 1e30;
    for (auto _ : state)
        for (int i = 0; i < 3; ++i) {
            parse = std::min(parse, childPeakMiB("parse"));
            imp = std::min(imp, childPeakMiB("import"));
        }
    if (parse <= 0 || imp <= 0) return state.SkipWithError("child run failed");
    state.counters["parse_MiB"] = parse;
    state.counters["import_MiB"] = imp;
    state.counters["import_over_parse"] = imp / parse;
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// VmRSS of this process in kB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The readers' memory estimate for the file at `path` (bytes; 0 when it gives none).
uint64_t importEstimate(const QString& path) {
    uint64_t need = 0;
    ImportedGeometry g;
    std::string error;
    const ReadLimits probe{1, &need};  // refused after the estimate, before the geometry is read
    if (path.endsWith(".obj")) readObjGeometry(path, g, error, probe);
    else if (path.endsWith(".stl")) readStlGeometry(path, g, error, probe);
    else readPlyGeometry(path, g, error, probe);
    return need;
}

// The head as binary STL and binary PLY beside the OBJ (same vertices and triangles).
QString headCopy(const char* suffix) {
    Mesh m;
    const QString obj = headPath();
    const QString out = obj.left(obj.size() - 4) + suffix;
    if (QFile::exists(out)) return out;
    if (!readHead(obj, m)) return QString();
    FILE* f = std::fopen(out.toLocal8Bit().constData(), "wb");
    if (std::strcmp(suffix, ".stl") == 0) {
        char header[80] = {};
        std::fwrite(header, 1, 80, f);
        const uint32_t n = uint32_t(m.f.size());
        std::fwrite(&n, 4, 1, f);
        for (const auto& t : m.f) {
            float rec[12] = {};
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k) rec[3 + 3 * c + k] = float(m.v[size_t(t[size_t(c)])][size_t(k)]);
            const uint16_t attr = 0;
            std::fwrite(rec, 4, 12, f);
            std::fwrite(&attr, 2, 1, f);
        }
    } else {
        std::fprintf(f, "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                        "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                     m.v.size(), m.f.size());
        for (const auto& v : m.v) {
            const float p[3] = {float(v[0]), float(v[1]), float(v[2])};
            std::fwrite(p, 4, 3, f);
        }
        for (const auto& t : m.f) {
            const uint8_t three = 3;
            const int32_t idx[3] = {t[0], t[1], t[2]};
            std::fwrite(&three, 1, 1, f);
            std::fwrite(idx, 4, 3, f);
        }
    }
    std::fclose(f);
    return out;
}

// The import's memory against the readers' estimate, per format: a child imports the file
// and reports the growth of its resident memory (peak minus before; the file's mapped
// pages count) and the estimate. "estimate_over_peak" must stay at or above 1.
void BM_EstimateOverPeak(benchmark::State& state) {
    if (headPath().isEmpty()) return state.SkipWithError("shared head data absent");
    const char* suffixes[] = {".obj", ".stl", ".ply"};
    const QString path = state.range(0) == 0 ? headPath() : headCopy(suffixes[state.range(0)]);
    double peak = 1e30, estimate = 0.0;
    for (auto _ : state)
        for (int i = 0; i < 3; ++i) {
            const std::string cmd = "'" + QCoreApplication::applicationFilePath().toStdString() + "' --import-growth '" +
                                    path.toStdString() + "'";
            FILE* pipe = ::popen(cmd.c_str(), "r");
            double kb = -1.0, est = 0.0;
            if (!pipe || std::fscanf(pipe, "%lf %lf", &kb, &est) != 2) kb = -1.0;
            if (pipe && ::pclose(pipe) != 0) kb = -1.0;
            if (kb <= 0) return state.SkipWithError("child run failed");
            peak = std::min(peak, kb / 1024.0);
            estimate = est / (1024.0 * 1024.0);
        }
    state.SetLabel(suffixes[state.range(0)]);
    state.counters["peak_growth_MiB"] = peak;
    state.counters["estimate_MiB"] = estimate;
    state.counters["estimate_over_peak"] = estimate / peak;
}
BENCHMARK(BM_EstimateOverPeak)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--import-growth") == 0) {
        // One import, for BM_EstimateOverPeak: "growth_kB estimate_bytes".
        QCoreApplication app(argc, argv);
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        const QString path = QString::fromLocal8Bit(argv[2]);
        const uint64_t estimate = importEstimate(path);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak so far is forgotten
        const long before = residentKiB();
        const bool ok = import(path);
        std::printf("%ld %llu\n", peakKiB() - before, static_cast<unsigned long long>(estimate));
        return ok ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-head") == 0) {
        // The subdivided head into a folder, for the start-up comparison (bench/startup_vs_f3d.py).
        QCoreApplication app(argc, argv);
        const QString path = writeHead(QString::fromLocal8Bit(argv[2]));
        std::printf("%s\n", path.toLocal8Bit().constData());
        return path.isEmpty() ? 1 : 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0) {
        // One side once, for BM_PeakMemory; the exit status tells success.
        QCoreApplication app(argc, argv);
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        const QString path = QString::fromLocal8Bit(argv[3]);
        bool ok = true;
        if (std::strcmp(argv[2], "parse") == 0)
            bareParse(path);
        else
            ok = import(path);
        std::printf("%ld\n", peakKiB());
        return ok ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("BENCH_LOG")) el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
