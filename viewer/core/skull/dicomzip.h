#pragma once
// A CT series packed in a zip file (one DICOM file per slice, any folder layout) read into
// a volume, and the bone surface of that volume as mesh lists for the skull view's bone
// slot.
//
// Frames and units: patient coordinates in mm as the slices state them (Image Position
// and Orientation, Pixel Spacing); values in Hounsfield units (stored value x Rescale
// Slope + Rescale Intercept).
#include <QString>

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <vector>

struct SkullMeshLists;

struct DicomVolume {
    int nx = 0, ny = 0, nz = 0;        // columns, rows, slices
    std::vector<float> values;         // HU; sample (x, y, z) at x + nx * (y + ny * z)
    glm::dvec3 origin{0.0};            // position of sample (0, 0, 0)
    glm::dvec3 stepX{1.0, 0.0, 0.0};   // from one sample to the next along x (a row), mm
    glm::dvec3 stepY{0.0, 1.0, 0.0};   // along y (down a column), mm
    glm::dvec3 stepZ{0.0, 0.0, 1.0};   // from one slice to the next, mm
    glm::dvec3 position(const glm::vec3& sample) const {
        return origin + double(sample.x) * stepX + double(sample.y) * stepY + double(sample.z) * stepZ;
    }
};

struct DicomZipParams {
    // At most this many samples are kept: a larger series is read with every k-th column,
    // row and slice (k as small as fits).
    int64_t maxSamples = 48ll * 1024 * 1024;
    // What the reading may cost, whatever the zip claims: bytes unpacked from the zip while
    // looking for the series (each entry once; the chosen slices are unpacked once more to
    // decode them, never more than this again), bytes of one entry (a 4096 x 4096 slice of
    // 32 bits is 64 MiB), samples decoded from the chosen slices (every k-th slice, whole),
    // and the number of entries looked at.
    int64_t maxUnpackedBytes = 1ll << 30;
    int64_t maxEntryBytes = 64ll << 20;
    int64_t maxDecodedSamples = 512ll << 20;
    int64_t maxEntries = 100000;
    // Slices whose neighbours' distances differ from the typical one by more than this
    // (mm, plus this share of it) are no series the bone can be built from.
    double gapToleranceMm = 0.01;
    double gapToleranceShare = 0.05;
    // Asked between entries; true ends the reading (refused, "cancelled").
    std::function<bool()> cancelled;
};

// Why a zip was refused, for the user: a key of the "msg" language table.
enum class DicomZipRefusal {
    None,
    Unreadable,     // no zip, no series, damaged or disagreeing slices: "导入文件有误"
    UnevenGaps,     // the slices' distances vary: "CT切片间距不均匀，未导入。"
    MixedSlices,    // no group of agreeing slices holds most of them: "CT切片的尺寸或间距不一致，未导入。"
    OverBudget,     // more to unpack or decode than the import reads: "CT压缩包超出导入上限，未导入。"
};
const char* dicomZipRefusalKey(DicomZipRefusal refusal);

// What a reading met, for the log and the tests.
struct DicomZipReport {
    QString problem;                        // English, for the log; empty when read
    DicomZipRefusal refusal = DicomZipRefusal::None;
    int entries = 0;                        // zip entries looked at (folders too)
    int slices = 0;                         // images with their geometry
    int kept = 0;                           // slices of the series read
    int damaged = 0;                        // DICOM files refused by the check
    int duplicates = 0;                     // entries whose data another entry already holds
    int64_t unpackedBytes = 0;              // all bytes unpacked, both passes
    int64_t decodedSamples = 0;
    int64_t largestEntryBytes = 0;          // the largest entry held at one time
};

// Reads the CT series of a zip into a volume, entry by entry: first every entry is unpacked
// on its own (within the budgets) and its slice header checked (core/skull/dicomslice.h),
// keeping only the headers; then the slices of the series (the largest group that agrees in
// size, orientation and pixel spacing, and holds more than half of the slices) are ordered
// along their normal, their distances checked, and the chosen ones unpacked and decoded
// once more, one at a time, straight into the volume. Entries whose data lie where an entry
// already read lies (one stream named twice, overlapping entries) are ignored; an entry's
// claimed size is checked against the budgets before anything is unpacked, and its data
// must match its size and checksum. False with the reason in `report` (the volume empty)
// when the file is no zip, a budget is exceeded, fewer than two slices agree, the slices
// share a position or their distances vary, or memory runs out.
bool readDicomZip(const QString& zipPath, DicomVolume& out, DicomZipReport& report,
                  const DicomZipParams& params = DicomZipParams());

struct BoneSurfaceParams {
    float levelHU = 300.0f;  // bone: at and above this value
};

// The bone surface of the volume (extractIsoSurface at the level) in patient mm, with
// area-weighted vertex normals. False when no sample reaches the level.
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, const BoneSurfaceParams& params = BoneSurfaceParams());
