// The prosthesis lift's line tests: 50,000 surface vertices (a 224 x 224 sheet across the
// prosthesis's footprint, 120 mm wide) against the 3,644 faces of the half ball, each line
// along the prosthesis axis, thickness = distance between its first two crossings.
//   BM_LiftLines          the program's tester (faces bucketed across the line direction)
//   BM_LiftLinesAllFaces  every face tested for every line, in face order
//   BM_LiftLinesCgalAabb  CGAL's AABB tree over the same triangles (built in each run), every
//                         crossing of each whole line, the thickness from the first two; the
//                         "agree" counter counts lines whose thickness is the program's within
//                         1e-3 mm
// Build with -DORVEX_BUILD_BENCH=ON; bench/prosthesislift_vs_open3d.py runs Open3D's
// RaycastingScene on the same lines beside it. With ORVEX_BENCH_PROSTHESIS_DIR set, the
// line origins and the direction (float32), the prosthesis corners (float32) and faces
// (int32) and the program's thicknesses (float32) are written there for the peer.
#include "core/mesh/chestprosthesismesh.h"
#include "core/chest/chestprosthesislift.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Fixture {
    std::vector<glm::vec3> corners;
    std::vector<glm::ivec3> faces;
    std::vector<glm::vec3> origins;
    glm::vec3 direction{0.0f, 1.0f, 0.0f};
    Fixture() {
        QFile file(QStringLiteral(ORVEX_SOURCE_DIR "/resources/mesh/halfBall300cc.obj"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "halfBall300cc.obj not found\n");
            std::exit(1);
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QStringList parts = in.readLine().split(' ');
            if (parts.size() < 4) continue;
            if (parts[0] == "v") corners.emplace_back(parts[1].toFloat(), parts[2].toFloat(), parts[3].toFloat());
            if (parts[0] == "f") faces.emplace_back(parts[1].toInt() - 1, parts[2].toInt() - 1, parts[3].toInt() - 1);
        }
        const int side = 224;  // 50,176 lines
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                origins.emplace_back(-60.0f + 120.0f * (i + 0.5f) / side, 10.0f, -60.0f + 120.0f * (j + 0.5f) / side);
        if (const char* dir = std::getenv("ORVEX_BENCH_PROSTHESIS_DIR")) write(dir);
    }
    template <class T>
    static void dump(const std::string& path, const std::vector<T>& data) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(data.data(), sizeof(T), data.size(), f);
        std::fclose(f);
    }
    void write(const std::string& dir) const {
        dump(dir + "/origins.f32", origins);
        dump(dir + "/direction.f32", std::vector<glm::vec3>{direction});
        dump(dir + "/corners.f32", corners);
        dump(dir + "/faces.i32", faces);
        const ProsthesisLineTester tester(corners, faces, direction);
        std::vector<float> chords;
        for (const glm::vec3& o : origins) chords.push_back(tester.chord(o));
        dump(dir + "/chords.f32", chords);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_LiftLines(benchmark::State& state) {
    const Fixture& f = fixture();
    double crossed = 0;
    for (auto _ : state) {
        const ProsthesisLineTester tester(f.corners, f.faces, f.direction);
        crossed = 0;
        for (const glm::vec3& o : f.origins) crossed += tester.chord(o) > 0.0f;
        benchmark::DoNotOptimize(crossed);
    }
    state.counters["lines"] = double(f.origins.size());
    state.counters["crossed"] = crossed;
}
BENCHMARK(BM_LiftLines)->Unit(benchmark::kMillisecond);

void BM_LiftLinesAllFaces(benchmark::State& state) {
    const Fixture& f = fixture();
    double crossed = 0;
    for (auto _ : state) {
        crossed = 0;
        for (const glm::vec3& o : f.origins) {
            int hits = 0;
            float t1 = 0.0f, chord = 0.0f;
            for (const glm::ivec3& face : f.faces) {
                float t, u, v;
                if (!ChestProsthesisMesh::intersectLine(o, f.direction, f.corners[face.x], f.corners[face.y],
                                                        f.corners[face.z], t, u, v))
                    continue;
                if (hits++ == 0) {
                    t1 = t;
                } else if (std::fabs(t - t1) > 1e-3f) {
                    chord = std::fabs(t - t1);
                    break;
                }
            }
            crossed += chord > 0.0f;
        }
        benchmark::DoNotOptimize(crossed);
    }
    state.counters["lines"] = double(f.origins.size());
    state.counters["crossed"] = crossed;
}
BENCHMARK(BM_LiftLinesAllFaces)->Unit(benchmark::kMillisecond)->Iterations(1);

using Kernel = CGAL::Simple_cartesian<double>;
using Triangles = std::vector<Kernel::Triangle_3>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CGAL::AABB_triangle_primitive<Kernel, Triangles::const_iterator>>>;

void BM_LiftLinesCgalAabb(benchmark::State& state) {
    const Fixture& f = fixture();
    const ProsthesisLineTester reference(f.corners, f.faces, f.direction);
    std::vector<float> expected;
    for (const glm::vec3& o : f.origins) expected.push_back(reference.chord(o));
    const Kernel::Vector_3 d(f.direction.x, f.direction.y, f.direction.z);
    double crossed = 0, agree = 0;
    std::vector<double> ts;
    for (auto _ : state) {
        Triangles triangles;
        triangles.reserve(f.faces.size());
        auto point = [&](int i) { return Kernel::Point_3(f.corners[i].x, f.corners[i].y, f.corners[i].z); };
        for (const glm::ivec3& face : f.faces) triangles.emplace_back(point(face.x), point(face.y), point(face.z));
        Tree tree(triangles.cbegin(), triangles.cend());
        crossed = agree = 0;
        std::vector<Tree::Intersection_and_primitive_id<Kernel::Line_3>::Type> hits;
        for (size_t k = 0; k < f.origins.size(); ++k) {
            const Kernel::Point_3 o(f.origins[k].x, f.origins[k].y, f.origins[k].z);
            hits.clear();
            tree.all_intersections(Kernel::Line_3(o, d), std::back_inserter(hits));
            ts.clear();
            for (const auto& h : hits)
                if (const Kernel::Point_3* p = boost::get<Kernel::Point_3>(&h.first)) ts.push_back((*p - o) * d);
            std::sort(ts.begin(), ts.end());
            // Crossings on a shared edge come once per face: the thickness is between the
            // first two distinct ones.
            float chord = 0.0f;
            for (size_t i = 1; i < ts.size(); ++i)
                if (ts[i] - ts[0] > 1e-3) {
                    chord = float(ts[i] - ts[0]);
                    break;
                }
            crossed += chord > 0.0f;
            agree += std::fabs(chord - expected[k]) < 1e-3f;
        }
        benchmark::DoNotOptimize(crossed);
    }
    state.counters["lines"] = double(f.origins.size());
    state.counters["crossed"] = crossed;
    state.counters["agree"] = agree;
}
BENCHMARK(BM_LiftLinesCgalAabb)->Unit(benchmark::kMillisecond);

}  // namespace
