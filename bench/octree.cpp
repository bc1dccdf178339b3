// Nearest-point queries and builds of the point octree against nanoflann's k-d tree, on the
// vertices of the real head scan (8,844 points) and of the same mesh split once and twice more
// into four triangles per triangle (edge midpoints added: 141,474 and 565,890 points).
//
// Each size is queried with the same 100,000 points near the surface (random points of random
// triangles, moved up to 0.5 mm off it, in random order), one query at a time on one thread;
// a build is one tree over all the points (nanoflann with leaves of 10, as the queries use).
// The two sides run as separate benchmarks with Google Benchmark's random interleaving and
// repetitions (both on by default here), so that a change in the machine's load falls on
// both; at the end the ratio octree / nanoflann is printed per size and task over the paired
// repetitions (min and median), from the working thread's processor time.
//
//   ./build/bench/bench_octree [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/geometry/pointoctree.h"
#include "nanoflanncloud.h"

namespace {

struct Mesh {
    std::vector<glm::vec3> verts;
    std::vector<std::array<uint32_t, 3>> faces;
};

Mesh readHead() {
    Mesh m;
    std::ifstream in(std::string(ORVEX_SHARED_DATA_DIR) + "/head/head_mm.obj");
    if (!in) {
        std::fprintf(stderr, "head_mm.obj not found under %s\n", ORVEX_SHARED_DATA_DIR);
        std::exit(1);
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line.substr(std::min<std::size_t>(2, line.size())));
        if (line.rfind("v ", 0) == 0) {
            glm::vec3 p;
            f >> p.x >> p.y >> p.z;
            m.verts.push_back(p);
        } else if (line.rfind("f ", 0) == 0) {
            std::array<uint32_t, 3> t{};
            std::string corner;
            for (int k = 0; k < 3 && f >> corner; ++k) t[std::size_t(k)] = uint32_t(std::stoul(corner) - 1);
            m.faces.push_back(t);
        }
    }
    return m;
}

// Every triangle into four, through its edge midpoints (shared between neighbours).
Mesh split(const Mesh& in) {
    Mesh out;
    out.verts = in.verts;
    std::unordered_map<uint64_t, uint32_t> midpoint;
    auto mid = [&](uint32_t a, uint32_t b) {
        const uint64_t key = uint64_t(std::min(a, b)) << 32 | std::max(a, b);
        auto it = midpoint.find(key);
        if (it != midpoint.end()) return it->second;
        out.verts.push_back(0.5f * (in.verts[a] + in.verts[b]));
        return midpoint[key] = uint32_t(out.verts.size() - 1);
    };
    for (const auto& t : in.faces) {
        const uint32_t ab = mid(t[0], t[1]), bc = mid(t[1], t[2]), ca = mid(t[2], t[0]);
        out.faces.push_back({t[0], ab, ca});
        out.faces.push_back({ab, t[1], bc});
        out.faces.push_back({ca, bc, t[2]});
        out.faces.push_back({ab, bc, ca});
    }
    return out;
}

// Level 0: the scan, 1 and 2: split twice and three times.
const Mesh& meshAt(int level) {
    static std::map<int, Mesh> cache;
    auto it = cache.find(level);
    if (it != cache.end()) return it->second;
    Mesh m = readHead();
    for (int i = 0; i < (level == 0 ? 0 : level + 1); ++i) m = split(m);
    return cache.emplace(level, std::move(m)).first->second;
}

const std::vector<glm::vec3>& queriesAt(int level) {
    static std::map<int, std::vector<glm::vec3>> cache;
    auto it = cache.find(level);
    if (it != cache.end()) return it->second;
    const Mesh& m = meshAt(level);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f), off(-0.5f, 0.5f);
    std::uniform_int_distribution<std::size_t> face(0, m.faces.size() - 1);
    std::vector<glm::vec3> q(100000);
    for (glm::vec3& p : q) {
        const auto& t = m.faces[face(rng)];
        float a = u(rng), b = u(rng);
        if (a + b > 1.0f) {
            a = 1.0f - a;
            b = 1.0f - b;
        }
        const glm::vec3 &p0 = m.verts[t[0]], &p1 = m.verts[t[1]], &p2 = m.verts[t[2]];
        p = p0 + a * (p1 - p0) + b * (p2 - p0) + glm::vec3(off(rng), off(rng), off(rng));
    }
    return cache.emplace(level, std::move(q)).first->second;
}

void BM_OctreeNearest(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::vector<glm::vec3>& pts = meshAt(level).verts;
    const std::vector<glm::vec3>& queries = queriesAt(level);
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(pts);
    for (auto _ : state) {
        int64_t sum = 0;
        for (const glm::vec3& q : queries) sum += tree.findNeighbor(q, -1.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points"] = double(pts.size());
}

void BM_NanoflannNearest(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::vector<glm::vec3>& pts = meshAt(level).verts;
    const std::vector<glm::vec3>& queries = queriesAt(level);
    const Cloud cloud{&pts};
    KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const glm::vec3& q : queries) sum += nearestIndex(tree, q);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points"] = double(pts.size());
}

void BM_OctreeBuild(benchmark::State& state) {
    const std::vector<glm::vec3>& pts = meshAt(int(state.range(0))).verts;
    for (auto _ : state) {
        pointOctree<std::vector<glm::vec3>> tree;
        tree.initialize(pts);
        benchmark::DoNotOptimize(tree.root());
    }
    state.counters["points"] = double(pts.size());
}

void BM_NanoflannBuild(benchmark::State& state) {
    const std::vector<glm::vec3>& pts = meshAt(int(state.range(0))).verts;
    const Cloud cloud{&pts};
    for (auto _ : state) {
        KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        benchmark::DoNotOptimize(&tree);
    }
    state.counters["points"] = double(pts.size());
}

BENCHMARK(BM_OctreeNearest)->DenseRange(0, 2)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NanoflannNearest)->DenseRange(0, 2)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeBuild)->DenseRange(0, 2)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NanoflannBuild)->DenseRange(0, 2)->ArgName("level")->Unit(benchmark::kMillisecond);

// The console output plus, at the end, octree / nanoflann per task and size over paired
// repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const std::string name = r.benchmark_name();
            const Key key{name.find("Build") != std::string::npos ? "build" : "100000 nearest-point queries",
                          name.back() - '0'};
            const bool octree = name.rfind("BM_Octree", 0) == 0;
            // Processor time of the one working thread: on a shared machine far steadier than
            // the wall clock, which also counts the time the thread waited for a core.
            (octree ? octree_ : nanoflann_)[key].push_back(r.GetAdjustedCPUTime());
            points_[key.second] = r.counters.count("points") ? double(r.counters.at("points")) : 0.0;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\noctree / nanoflann, processor time, paired repetitions:\n");
        std::printf("%-30s %9s %5s %9s %9s %12s %12s\n", "task", "points", "pairs", "min", "median", "octree ms",
                    "nanoflann ms");
        for (const auto& [key, times] : octree_) {
            const std::vector<double>& peer = nanoflann_[key];
            std::vector<double> ratios;
            for (std::size_t i = 0; i < std::min(times.size(), peer.size()); ++i) ratios.push_back(times[i] / peer[i]);
            if (ratios.empty()) continue;
            std::sort(ratios.begin(), ratios.end());
            const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                                    : 0.5 * (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]);
            std::printf("%-30s %9.0f %5zu %9.3f %9.3f %12.2f %12.2f\n", key.first.c_str(), points_[key.second],
                        ratios.size(), ratios.front(), median, *std::min_element(times.begin(), times.end()),
                        *std::min_element(peer.begin(), peer.end()));
        }
    }

private:
    using Key = std::pair<std::string, int>;  // task, level
    std::map<Key, std::vector<double>> octree_, nanoflann_;
    std::map<int, double> points_;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved, repeated runs unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true", repetitions = "--benchmark_repetitions=7";
    bool hasRepetitions = false, hasInterleave = false;
    for (int i = 1; i < argc; ++i) {
        hasRepetitions |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
        hasInterleave |= std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    }
    if (!hasInterleave) args.push_back(interleave.data());
    if (!hasRepetitions) args.push_back(repetitions.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    for (int level = 0; level <= 2; ++level) queriesAt(level);  // outside the timed runs
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
