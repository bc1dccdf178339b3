// libFuzzer target for the skull view's CT zip reader. The first input byte picks what the
// rest is: even, a zip file read whole (readDicomZip, then the bone surface of what it
// read); odd, one DICOM file checked and, when it passes, decoded (checkDicomSlice,
// decodeDicomSlice). Any input ends in an answer: a refusal with its reason, or a volume
// (a slice) whose size and values agree with what was claimed. The zip's surface is built
// as the program builds it (counted first, coarser or refused above its limits), at the
// program's own budgets and limits scaled down by one factor (kScale): the same ratios of
// samples, triangles and bytes, so every step the program can reach is reached, and each
// run stays short.
#include "core/io/skullmeshfile.h"
#include "core/skull/dicomslice.h"
#include "core/skull/dicomzip.h"

#include <easylogging++.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// The reader logs through easylogging++ (compiled with its logs disabled here).
INITIALIZE_EASYLOGGINGPP

namespace {

const std::string& scratchZip() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/ctzip_fuzz_" + std::to_string(getpid()) + ".zip";
    }();
    return path;
}

// The program's limits divided by this.
constexpr int64_t kScale = 8;

void readZip(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratchZip().c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    DicomZipParams params;
    params.maxSamples /= kScale;
    params.maxUnpackedBytes /= kScale;
    params.maxEntryBytes /= kScale;
    params.maxDecodedSamples /= kScale;
    params.maxEntries /= kScale;
    params.maxSearchWorkBytes /= kScale;
    BoneSurfaceParams surfaceParams;
    surfaceParams.maxTriangles /= kScale;
    surfaceParams.maxVertices /= kScale;
    DicomVolume volume;
    DicomZipReport report;
    if (!readDicomZip(QString::fromStdString(scratchZip()), volume, report, params)) {
        if (report.problem.isEmpty() || !volume.values.empty() || report.refusal == DicomZipRefusal::None) std::abort();
        if (report.unpackedBytes > params.maxUnpackedBytes * 2) std::abort();
        return;
    }
    if (volume.nx < 1 || volume.ny < 1 || volume.nz < 2 ||
        volume.values.size() != size_t(volume.nx) * size_t(volume.ny) * size_t(volume.nz))
        std::abort();
    if (int64_t(volume.values.size()) > params.maxSamples * 2 || report.unpackedBytes > params.maxUnpackedBytes * 2)
        std::abort();
    SkullMeshLists bone;
    BoneSurfaceReport surface;
    if (!boneSurface(volume, bone, surface, surfaceParams)) {
        if (surface.problem.isEmpty() || !bone.faces.empty() || surface.refusal == DicomZipRefusal::None) std::abort();
        return;
    }
    if (surface.step < 1 || surface.step > surfaceParams.maxStep || bone.faces.empty() ||
        int64_t(bone.faces.size()) > surfaceParams.maxTriangles || int64_t(bone.vertices.size()) > surfaceParams.maxVertices ||
        bone.normals.size() != bone.vertices.size())
        std::abort();
    for (const auto& f : bone.faces)
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || size_t(f[k]) >= bone.vertices.size()) std::abort();
}

void readSlice(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DicomSliceCheck check = checkDicomSlice(bytes, 1 << 20);
    if (check.kind != DicomSliceKind::Image) {
        if (check.reason.empty()) std::abort();
        return;
    }
    const DicomSliceHeader& h = check.header;
    if (h.columns < 2 || h.rows < 2 || h.samples() > (1 << 20) ||
        h.pixelOffset + h.pixelLength > size || h.pixelLength != size_t(h.samples()) * size_t(h.bitsAllocated / 8))
        std::abort();
    int64_t kept = 0;
    const bool decoded = decodeDicomSlice(bytes, h, 2, [&](int x, int y, float) {
        if (x < 0 || y < 0 || x >= (h.columns + 1) / 2 || y >= (h.rows + 1) / 2) std::abort();
        ++kept;
    });
    if (decoded && kept != int64_t((h.columns + 1) / 2) * ((h.rows + 1) / 2)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) readZip(data + 1, size - 1);
    else readSlice(data + 1, size - 1);
    return 0;
}
