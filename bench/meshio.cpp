// Mesh import and the point octree at scan size.
//
//  - Import of a generated, textured 500,000-vertex OBJ (a latitude-longitude sphere with a
//    texture seam, plus its MTL file and a small JPG) through MeshOperationCls::
//    loadMeshFromDisc, against tinyobjloader's bare parse of the same file. The counter
//    "import_over_parse" is the import's time over the bare parse's; what the import adds
//    to the parse (checks, UV slots, normals, adjacency) should cost less than the parse,
//    so the goal is a ratio below 2.
//  - Point octree build and nearest-point queries against nanoflann's k-d tree over the same
//    500,000 points (/0: uniform in a box, random order; /1: the generated sphere's vertices
//    in scan order, queried near the surface); counters "octree_over_nanoflann" give the
//    time ratios (goal: 1 or less).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <tiny_obj_loader.h>
#include <nanoflann.hpp>
#include <easylogging++.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/geometry/pointoctree.h"
#include "nanoflanncloud.h"
#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"

namespace {

// ---------------------------------------------------------------- the OBJ

constexpr int kRows = 707;  // latitude rings (poles excluded)
constexpr int kCols = 707;  // points per ring: 707 * 707 + 2 = 499,851 vertices

const QString& objPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path() + "/sphere.obj";
        std::ofstream out(p.toStdString());
        out << "mtllib sphere.mtl\nusemtl skin\n";
        char line[128];
        const double pi = std::acos(-1.0);
        std::snprintf(line, sizeof line, "v 0 %.6f 0\n", 100.0);
        out << line;
        for (int r = 0; r < kRows; ++r) {
            const double theta = pi * (r + 1) / (kRows + 1);
            for (int c = 0; c < kCols; ++c) {
                const double phi = 2 * pi * c / kCols;
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", 100 * std::sin(theta) * std::cos(phi),
                              100 * std::cos(theta), 100 * std::sin(theta) * std::sin(phi));
                out << line;
            }
        }
        std::snprintf(line, sizeof line, "v 0 %.6f 0\n", -100.0);
        out << line;
        // Texture coordinates: one per grid point, the seam column twice (u = 0 and u = 1).
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c <= kCols; ++c) {
                std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(c) / kCols, 1.0 - double(r + 1) / (kRows + 1));
                out << line;
            }
        out << "vt 0.5 1\nvt 0.5 0\n";
        const int north = 1, south = kRows * kCols + 2;
        const int vtNorth = kRows * (kCols + 1) + 1, vtSouth = vtNorth + 1;
        auto vid = [](int r, int c) { return 2 + r * kCols + (c % kCols); };
        auto tid = [](int r, int c) { return 1 + r * (kCols + 1) + c; };
        for (int c = 0; c < kCols; ++c)
            out << "f " << north << '/' << vtNorth << ' ' << vid(0, c + 1) << '/' << tid(0, c + 1) << ' ' << vid(0, c)
                << '/' << tid(0, c) << '\n';
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                out << "f " << vid(r, c) << '/' << tid(r, c) << ' ' << vid(r, c + 1) << '/' << tid(r, c + 1) << ' '
                    << vid(r + 1, c) << '/' << tid(r + 1, c) << '\n';
                out << "f " << vid(r, c + 1) << '/' << tid(r, c + 1) << ' ' << vid(r + 1, c + 1) << '/'
                    << tid(r + 1, c + 1) << ' ' << vid(r + 1, c) << '/' << tid(r + 1, c) << '\n';
            }
        for (int c = 0; c < kCols; ++c)
            out << "f " << south << '/' << vtSouth << ' ' << vid(kRows - 1, c) << '/' << tid(kRows - 1, c) << ' '
                << vid(kRows - 1, c + 1) << '/' << tid(kRows - 1, c + 1) << '\n';
        std::ofstream(QString(dir.path() + "/sphere.mtl").toStdString()) << "newmtl skin\nmap_Kd sphere.jpg\n";
        QImage texture(256, 256, QImage::Format_RGB32);
        texture.fill(Qt::darkYellow);
        texture.save(dir.path() + "/sphere.jpg");
        return p;
    }();
    return path;
}

double secondsOf(const std::function<void()>& f, int runs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void bareParse() {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::ifstream in(objPath().toStdString());
    tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
    benchmark::DoNotOptimize(attrib.vertices.data());
}

void BM_TinyObjBareParse(benchmark::State& state) {
    objPath();
    for (auto _ : state) bareParse();
}
BENCHMARK(BM_TinyObjBareParse)->Unit(benchmark::kMillisecond);

// The geometry reader alone (the bare parse plus its checks and triangle lists).
void BM_ReadObjGeometry(benchmark::State& state) {
    objPath();
    for (auto _ : state) {
        ImportedGeometry g;
        std::string error;
        if (!readObjGeometry(objPath(), g, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(g.positions.data());
    }
}
BENCHMARK(BM_ReadObjGeometry)->Unit(benchmark::kMillisecond);

void BM_ImportObj500k(benchmark::State& state) {
    objPath();
    std::size_t verts = 0;
    for (auto _ : state) {
        MeshOperationCls mesh;
        if (!mesh.loadMeshFromDisc(objPath())) state.SkipWithError("import failed");
        verts = mesh.verts.size();
    }
    const double importSeconds = secondsOf([] { MeshOperationCls m; m.loadMeshFromDisc(objPath()); }, 2);
    const double parseSeconds = secondsOf(bareParse, 2);
    state.counters["vertices"] = double(verts);
    state.counters["import_over_parse"] = importSeconds / parseSeconds;
}
BENCHMARK(BM_ImportObj500k)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- octree against nanoflann

// Two point sets of 500,000 points: uniform in a box, in random order (the hardest case for
// memory access), and the vertices of the generated sphere in scan order (as the program
// uses the tree: over a mesh's vertices, queried with points on or near the surface).
bool gSurface = false;

const std::vector<glm::vec3>& boxPoints() {
    static const std::vector<glm::vec3> pts = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-150.0f, 150.0f);
        std::vector<glm::vec3> p(500000);
        for (glm::vec3& q : p) q = glm::vec3(d(rng), d(rng), d(rng) * 0.5f);
        return p;
    }();
    return pts;
}

const std::vector<glm::vec3>& surfacePoints() {
    static const std::vector<glm::vec3> pts = [] {
        std::vector<glm::vec3> p;
        const double pi = std::acos(-1.0);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const double theta = pi * (r + 1) / (kRows + 1), phi = 2 * pi * c / kCols;
                p.emplace_back(100 * std::sin(theta) * std::cos(phi), 100 * std::cos(theta),
                               100 * std::sin(theta) * std::sin(phi));
            }
        return p;
    }();
    return pts;
}

const std::vector<glm::vec3>& cloudPoints() { return gSurface ? surfacePoints() : boxPoints(); }

const std::vector<glm::vec3>& queryPoints() {
    static std::vector<glm::vec3> box, surface;
    std::vector<glm::vec3>& q = gSurface ? surface : box;
    if (q.empty()) {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(-160.0f, 160.0f), n(-1.0f, 1.0f);
        std::uniform_int_distribution<std::size_t> pick(0, surfacePoints().size() - 1);
        q.resize(100000);
        for (glm::vec3& x : q)
            x = gSurface ? surfacePoints()[pick(rng)] + glm::vec3(n(rng), n(rng), n(rng))
                         : glm::vec3(d(rng), d(rng), d(rng) * 0.5f);
    }
    return q;
}

// Range argument 0: the box, 1: the sphere's vertices.
void selectCloud(const benchmark::State& state) { gSurface = state.range(0) == 1; }

void octreeQueries(const pointOctree<std::vector<glm::vec3>>& tree) {
    int64_t sum = 0;
    for (const glm::vec3& q : queryPoints()) sum += tree.findNeighbor(q, -1.0f);
    benchmark::DoNotOptimize(sum);
}

void kdQueries(const KdTree& tree) {
    int64_t sum = 0;
    for (const glm::vec3& q : queryPoints()) sum += nearestIndex(tree, q);
    benchmark::DoNotOptimize(sum);
}

void BM_OctreeBuild(benchmark::State& state) {
    selectCloud(state);
    for (auto _ : state) {
        pointOctree<std::vector<glm::vec3>> tree;
        tree.initialize(cloudPoints());
        benchmark::DoNotOptimize(tree.root());
    }
    const Cloud cloud{&cloudPoints()};
    const double octree = secondsOf([] { pointOctree<std::vector<glm::vec3>> t; t.initialize(cloudPoints()); }, 3);
    const double kd = secondsOf([&] { KdTree t(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)); t.buildIndex(); }, 3);
    state.counters["octree_over_nanoflann"] = octree / kd;
}
BENCHMARK(BM_OctreeBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NanoflannBuild(benchmark::State& state) {
    selectCloud(state);
    const Cloud cloud{&cloudPoints()};
    for (auto _ : state) {
        KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        benchmark::DoNotOptimize(&tree);
    }
}
BENCHMARK(BM_NanoflannBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OctreeQueries100k(benchmark::State& state) {
    selectCloud(state);
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(cloudPoints());
    for (auto _ : state) octreeQueries(tree);
    const Cloud cloud{&cloudPoints()};
    KdTree kd(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    kd.buildIndex();
    state.counters["octree_over_nanoflann"] =
        secondsOf([&] { octreeQueries(tree); }, 3) / secondsOf([&] { kdQueries(kd); }, 3);
}
BENCHMARK(BM_OctreeQueries100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NanoflannQueries100k(benchmark::State& state) {
    selectCloud(state);
    const Cloud cloud{&cloudPoints()};
    KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    for (auto _ : state) kdQueries(tree);
}
BENCHMARK(BM_NanoflannQueries100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
