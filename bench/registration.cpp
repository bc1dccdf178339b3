// Trimmed ICP on point sets sampled from the real head scan (100,000 and 500,000 points).
//
// The fixed set and the moving set are two independent samplings of the surface; the moving
// set is moved by a known motion (5 degrees about a tilted axis, 3 mm) and gets 0.1 mm noise.
// Each benchmark reports the final RMSE and the error against the known motion.
//
// ORVEX_BENCH_PAIR_DIR=<folder> writes every pair as raw float32 x, y, z files
// ("fixed_<n>.f32", "moving_<n>.f32") and the motion ("motion.txt", 16 numbers, row-major) so
// that bench/icp_vs_open3d.py can run a peer on the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <tiny_obj_loader.h>  // the parser is compiled into the core library

#include <glm/gtc/matrix_transform.hpp>

#include "core/geometry/pointkdtree.h"
#include "core/registration/trimmedicp.h"

namespace {

// Measures how well and how fast ICP recovers a motion that is known in advance. The scan is
// loaded once and sampled by area into fixed and moving sets, which are cached with their tree and
// normals so that setup stays outside the timed loops. Two benchmarks use a small fixed motion at
// two point counts, and a third turns a smaller set by growing angles to find where the search
// stops converging to the right pose. Accuracy is judged by multiplying the found transform with
// the applied motion, which gives the identity for a perfect result.
struct Surface {
    std::vector<glm::vec3> verts;
    std::vector<std::array<int, 3>> faces;
};

const Surface& headSurface() {
    static const Surface s = [] {
        Surface out;
        tinyobj::ObjReader reader;
        tinyobj::ObjReaderConfig config;
        if (!reader.ParseFromFile(std::string(ORVEX_SHARED_DATA_DIR) + "/head/head_mm.obj", config)) {
            std::fprintf(stderr, "head_mm.obj not found under %s\n", ORVEX_SHARED_DATA_DIR);
            std::exit(1);
        }
        const auto& v = reader.GetAttrib().vertices;
        // The attribute array is flat, x y z per vertex; the bound i + 2 keeps an incomplete last
        // triple from being read.
        for (std::size_t i = 0; i + 2 < v.size(); i += 3) out.verts.emplace_back(v[i], v[i + 1], v[i + 2]);
        // The reader triangulates by default, so three consecutive indices form one face; all
        // shapes are merged into one list.
        for (const auto& shape : reader.GetShapes())
            for (std::size_t i = 0; i + 2 < shape.mesh.indices.size(); i += 3)
                out.faces.push_back({shape.mesh.indices[i].vertex_index, shape.mesh.indices[i + 1].vertex_index,
                                     shape.mesh.indices[i + 2].vertex_index});
        return out;
    }();
    return s;
}

// Draws points uniformly over the area: a face is chosen with probability proportional to its
// area, then a point inside it. The same seed repeats the same points, and different seeds give
// independent sets. Needs at least one face.
std::vector<glm::vec3> sampleSurface(const Surface& s, std::size_t count, unsigned seed) {
    std::vector<double> cumulative;
    double total = 0.0;
    for (const auto& f : s.faces) {
        total += 0.5 * glm::length(glm::cross(s.verts[std::size_t(f[1])] - s.verts[std::size_t(f[0])],
                                              s.verts[std::size_t(f[2])] - s.verts[std::size_t(f[0])]));
        // Running sum of areas, so each face owns an interval as long as its area. Areas 1 and 3
        // give 1 and 4; a draw of 0.5 * 4 = 2 then lands in the second face, as three draws in
        // four do.
        cumulative.push_back(total);
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<glm::vec3> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t f = std::size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng) * total) -
                                          cumulative.begin());
        // The clamp keeps the index in range should the search return the end position.
        const auto& t = s.faces[std::min(f, s.faces.size() - 1)];
        double a = u(rng), b = u(rng);
        // Two free draws cover a parallelogram; folding the far half back keeps the point inside
        // the triangle without changing the density. For example 0.8 and 0.6 become 0.2 and 0.4.
        if (a + b > 1.0) { a = 1.0 - a; b = 1.0 - b; }
        const glm::dvec3 p0(s.verts[std::size_t(t[0])]), p1(s.verts[std::size_t(t[1])]), p2(s.verts[std::size_t(t[2])]);
        out.emplace_back(p0 + a * (p1 - p0) + b * (p2 - p0));
    }
    return out;
}

glm::dmat4 knownMotion() {
    const glm::dvec3 axis = glm::normalize(glm::dvec3(0.3, 1.0, 0.4));
    // The vector (1, 1, -1) has length sqrt(3), so the scaling makes the shift exactly 3 mm long,
    // about 1.73 mm per axis.
    const glm::dvec3 shift = glm::dvec3(1.0, 1.0, -1.0) * (3.0 / std::sqrt(3.0));
    // The rotation acts first, about the origin, and the shift follows.
    return glm::translate(glm::dmat4(1.0), shift) * glm::rotate(glm::dmat4(1.0), glm::radians(5.0), axis);
}

struct Pair {
    std::vector<glm::vec3> fixed, moving, fixedNormals;
    PointKdTree tree;
    double treeSeconds = 0.0, normalSeconds = 0.0;
};

// Writes the vectors' memory as it stands, 12 bytes per point with no header, so 100,000 points
// make 1,200,000 bytes and a reader gets the count from the file size.
void writeRaw(const std::string& path, const std::vector<glm::vec3>& pts) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pts.data()), std::streamsize(pts.size() * sizeof(glm::vec3)));
}

// Builds the pair for n points on the first request and returns the cached one afterwards, so
// benchmarks with the same n share identical data and the preparation is paid once.
const Pair& pairOf(std::size_t n) {
    static std::map<std::size_t, std::unique_ptr<Pair>> cache;
    auto& slot = cache[n];
    if (slot) return *slot;
    slot = std::make_unique<Pair>();
    Pair& p = *slot;
    const Surface& s = headSurface();
    p.fixed = sampleSurface(s, n, 1);
    const glm::dmat4 m = knownMotion();
    std::mt19937 rng(3);
    // The deviation is per axis: three axes of 0.1 / sqrt(3), about 0.058 mm, combine to a root
    // mean square displacement of 0.1 mm.
    std::normal_distribution<double> noise(0.0, 0.1 / std::sqrt(3.0));
    // Seed 2 differs from the fixed set's seed 1, so the points have no exact partners and the
    // RMSE does not fall to zero even at the true pose. Noise is added after the motion.
    for (const glm::vec3& q : sampleSurface(s, n, 2))
        p.moving.emplace_back(glm::dvec3(m * glm::dvec4(glm::dvec3(q), 1.0)) +
                              glm::dvec3(noise(rng), noise(rng), noise(rng)));
    auto t0 = std::chrono::steady_clock::now();
    // The tree must be built before the normals, which are estimated from it; the two are timed
    // apart and reported as separate counters.
    p.tree.build(p.fixed);
    auto t1 = std::chrono::steady_clock::now();
    p.fixedNormals = estimatePointNormals(p.tree, 12);
    auto t2 = std::chrono::steady_clock::now();
    p.treeSeconds = std::chrono::duration<double>(t1 - t0).count();
    p.normalSeconds = std::chrono::duration<double>(t2 - t1).count();
    if (const char* dir = std::getenv("ORVEX_BENCH_PAIR_DIR")) {
        writeRaw(std::string(dir) + "/fixed_" + std::to_string(n) + ".f32", p.fixed);
        writeRaw(std::string(dir) + "/moving_" + std::to_string(n) + ".f32", p.moving);
        std::ofstream motion(std::string(dir) + "/motion.txt");
        // 17 significant digits let a double survive the round trip through text unchanged.
        motion.precision(17);
        // glm indexes column first, so m[c][r] with r in the outer loop writes the matrix row by
        // row.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) motion << m[c][r] << (c == 3 ? "\n" : " ");
    }
    return p;
}

// Rotation angle of m, from 0 to 180 degrees. The trace gives the cosine and the antisymmetric
// part the sine; atan2 of both stays accurate near zero, where acos of the cosine alone would lose
// the small errors measured here.
double angleDegrees(const glm::dmat4& m) {
    const double cosine = (m[0][0] + m[1][1] + m[2][2] - 1.0) / 2.0;
    const glm::dvec3 skew(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0]);
    return glm::degrees(std::atan2(glm::length(skew) / 2.0, cosine));
}

void report(benchmark::State& state, const IcpResult& r, double seconds, const Pair& p) {
    // The found transform takes the moving points back to the fixed set, so applied after the
    // known motion it should give the identity; what remains is the error.
    const glm::dmat4 residual = r.transform * knownMotion();
    state.counters["rmse_mm"] = r.rmse;
    state.counters["rot_err_deg"] = angleDegrees(residual);
    // The last column is where the residual sends the origin, so this is the error at the origin,
    // not at the centre of the head.
    state.counters["trans_err_mm"] = glm::length(glm::dvec3(residual[3]));
    state.counters["iterations"] = r.iterations;
    // Uses the iterations actually reported, at least 1 to avoid dividing by zero: 1.5 s over 30
    // iterations gives 50 ms.
    state.counters["ms_per_iter"] = 1000.0 * seconds / std::max(1, r.iterations);
    state.counters["tree_ms"] = 1000.0 * p.treeSeconds;
    state.counters["normals_ms"] = 1000.0 * p.normalSeconds;
}

// Fixed iteration count and correspondence distance, no trimming: the peer's settings.
void BM_IcpFixedIterations(benchmark::State& state) {
    const Pair& p = pairOf(std::size_t(state.range(0)));
    IcpParams params;
    params.pointToPlane = state.range(1) != 0;
    params.maxIterations = 30;
    // Both stopping thresholds are zero to go with the fixed count of 30.
    params.relativeRmseStop = 0.0;
    params.minStep = 0.0;
    params.maxSamples = 0;
    params.trimFraction = 1.0;
    params.maxPairDistance = 25.0;
    IcpResult r;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        r = icpRun(p.tree, p.fixedNormals, p.moving, glm::dmat4(1.0), params, 1);
        // Timed by hand because report needs the seconds for its per-iteration counter; the value
        // kept is that of the last pass.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(r);
    }
    report(state, r, seconds, p);
}

// The program's own settings: five sampled runs of trimmed ICP, best error.
void BM_TrimmedIcpDefaults(benchmark::State& state) {
    // Tree and normals come from the cached pair, so the loop times the registration alone.
    const Pair& p = pairOf(std::size_t(state.range(0)));
    IcpResult r;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        r = trimmedIcp(p.tree, p.fixedNormals, p.moving);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(r);
    }
    report(state, r, seconds, p);
}

// ---------------------------------------------------------------- start-angle sweep

constexpr std::size_t kSweepPoints = 30000;

// Two independent samplings of the scan (the moving one with 0.1 mm noise), not yet turned.
struct SweepPair {
    std::vector<glm::vec3> fixed, moving, fixedNormals;
    PointKdTree tree;
    glm::dvec3 centroid{0.0};  // of the moving points: the turns are about it
};

const SweepPair& sweepPair() {
    static const SweepPair pair = [] {
        SweepPair p;
        const Surface& s = headSurface();
        // Seeds 11, 12 and 13 keep the two samplings and the noise independent of each other and
        // repeatable between runs.
        p.fixed = sampleSurface(s, kSweepPoints, 11);
        std::mt19937 rng(13);
        std::normal_distribution<double> noise(0.0, 0.1 / std::sqrt(3.0));
        for (const glm::vec3& q : sampleSurface(s, kSweepPoints, 12))
            p.moving.emplace_back(glm::dvec3(q) + glm::dvec3(noise(rng), noise(rng), noise(rng)));
        // Summed in double over the noisy points, the same ones that are turned later.
        for (const glm::vec3& q : p.moving) p.centroid += glm::dvec3(q);
        p.centroid /= double(p.moving.size());
        p.tree.build(p.fixed);
        p.fixedNormals = estimatePointNormals(p.tree, 12);
        if (const char* dir = std::getenv("ORVEX_BENCH_PAIR_DIR")) {
            writeRaw(std::string(dir) + "/sweep_fixed.f32", p.fixed);
            writeRaw(std::string(dir) + "/sweep_moving.f32", p.moving);
        }
        return p;
    }();
    return pair;
}

// The moving points turned by `degrees` about axis x (0) or y (1) through their centroid.
glm::dmat4 sweepMotion(double degrees, int axis, const glm::dvec3& centroid) {
    const glm::dvec3 a = axis == 0 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    // Read from right to left: centroid to the origin, turn, and back. The centroid stays where it
    // was, so the start differs by a turn alone, however far the scan lies from the origin.
    return glm::translate(glm::dmat4(1.0), centroid) * glm::rotate(glm::dmat4(1.0), glm::radians(degrees), a) *
           glm::translate(glm::dmat4(1.0), -centroid);
}

// The program's settings (trimmedIcp defaults; wide:0 the earlier ones, without the wide
// iterations and with 50 iterations) from a start turned by the angle.
void BM_IcpStartAngle(benchmark::State& state) {
    const SweepPair& p = sweepPair();
    const glm::dmat4 motion = sweepMotion(double(state.range(0)), int(state.range(1)), p.centroid);
    std::vector<glm::vec3> moving;
    moving.reserve(p.moving.size());
    // The turned copy is made before the loop, from the unturned shared points, so no angle builds
    // on an earlier one.
    for (const glm::vec3& q : p.moving) moving.emplace_back(motion * glm::dvec4(glm::dvec3(q), 1.0));
    IcpParams params;
    params.pointToPlane = state.range(2) != 0;
    if (state.range(3) == 0) {
        params.wideIterations = 0;
        params.maxIterations = 50;
    }
    IcpResult r;
    for (auto _ : state) {
        r = trimmedIcp(p.tree, p.fixedNormals, moving, params);
        benchmark::DoNotOptimize(r);
    }
    const glm::dmat4 residual = r.transform * motion;
    // An angle or a length cannot be negative, so -1 marks a failed run and cannot be mistaken for
    // a perfect 0.
    state.counters["rot_err_deg"] = r.success ? angleDegrees(residual) : -1.0;
    state.counters["trans_err_mm"] = r.success ? glm::length(glm::dvec3(residual[3])) : -1.0;
    state.counters["rmse_mm"] = r.rmse;
    state.counters["iterations"] = r.iterations;
    state.counters["converged"] = r.converged ? 1 : 0;
}

}  // namespace

// The lists follow the order in which state.range is read: degrees, axis, plane, wide. Their
// product is 7 * 2 * 2 * 2 = 56 cases of one run each. At 0 degrees both axes give the same start.
BENCHMARK(BM_IcpStartAngle)
    ->ArgsProduct({{0, 15, 30, 45, 60, 75, 90}, {0, 1}, {1, 0}, {1, 0}})
    ->ArgNames({"degrees", "axis", "plane", "wide"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The second argument picks point-to-plane (1) or the other error measure (0), giving four cases
// over the two sizes.
BENCHMARK(BM_IcpFixedIterations)
    ->ArgsProduct({{100000, 500000}, {1, 0}})
    ->ArgNames({"points", "plane"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TrimmedIcpDefaults)->Arg(100000)->Arg(500000)->ArgName("points")->Unit(benchmark::kMillisecond)->Iterations(1);

