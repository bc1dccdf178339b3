// Reading a 500,000-vertex model file, against the physical limit of reading the same
// bytes with one fread, and the rebuild (updateMeshData) that ends every load.
//   build with -DORVEX_BUILD_BENCH=ON, run bench_modelstream
#include "core/io/examplemodel.h"
#include "core/io/modelstream.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Generates one large head, saves it to a temporary folder, and has each benchmark work on that
// same file through a single shared fixture. Two plain fread loops give the baseline, one with a
// reused buffer and one with a new one; readModelStream, loadDtStream and updateMeshData are then
// timed separately. The file size measured during setup turns the four reading benchmarks into
// bytes per second, so their rates compare directly.
struct Fixture {
    // Owns the folder holding the file and removes it on destruction, so path is valid only while
    // the fixture lives.
    QTemporaryDir dir;
    std::string path;
    uint64_t size = 0;
    Fixture() {
        const ExampleHeadParams p{1000, 500, 64, 32};  // rings, segments, texture; 500,003 vertices, 1,000,001 faces
        const ExampleHead head = makeExampleHead(p);
        path = QDir(dir.path()).filePath("big.kiq").toStdString();
        head.mesh->saveDtStream(path);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        size = static_cast<uint64_t>(std::ftell(f));
        std::fclose(f);
    }
};

Fixture& fixture() {
    // Built on the first call; each benchmark calls this before its loop, so generating and saving
    // stay untimed.
    static Fixture f;
    return f;
}

void BM_FreadWholeFile(benchmark::State& state) {
    Fixture& fx = fixture();
    // Allocated and zeroed before the loop, so the timed reads write into memory that has already
    // been touched.
    std::vector<char> buffer(fx.size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(fx.path.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.size));
}
BENCHMARK(BM_FreadWholeFile)->Unit(benchmark::kMillisecond);

// The same with a new (untouched) buffer each time, as a reader that allocates must.
void BM_FreadIntoNewBuffer(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        // Plain new char[] leaves the bytes uninitialised; make_unique would zero them first and
        // add a second pass over the memory.
        std::unique_ptr<char[]> buffer(new char[fx.size]);
        std::FILE* f = std::fopen(fx.path.c_str(), "rb");
        const size_t n = std::fread(buffer.get(), 1, fx.size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.size));
}
BENCHMARK(BM_FreadIntoNewBuffer)->Unit(benchmark::kMillisecond);

void BM_ReadModelStream(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        ModelStreamContent c;
        std::string error;
        const bool ok = readModelStream(fx.path, c, error);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.size));
}
BENCHMARK(BM_ReadModelStream)->Unit(benchmark::kMillisecond);

void BM_LoadDtStream(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        // A fresh mesh per pass, so its construction and destruction are timed too.
        MeshOperationCls m;
        benchmark::DoNotOptimize(m.loadDtStream(fx.path));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.size));
}
BENCHMARK(BM_LoadDtStream)->Unit(benchmark::kMillisecond);

void BM_UpdateMeshData(benchmark::State& state) {
    Fixture& fx = fixture();
    MeshOperationCls m;
    m.loadDtStream(fx.path);
    const bool full = state.range(0) != 0;
    for (auto _ : state) m.updateMeshData(full);
    // Items are vertices, so the reported rate is vertices per second, not bytes.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.verts.size()));
}
BENCHMARK(BM_UpdateMeshData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace


