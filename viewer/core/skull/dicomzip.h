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
#include <utility>
#include <vector>

#include "core/geometry/isosurface.h"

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
    // and the number of entries looked at. Only bytes actually unpacked count and take
    // memory: an entry's buffer grows with its data, never to the size the entry claims.
    int64_t maxUnpackedBytes = 1ll << 30;
    int64_t maxEntryBytes = 64ll << 20;
    int64_t maxDecodedSamples = 512ll << 20;
    int64_t maxEntries = 100000;
    // The work of looking for the series, whatever the entries hold: every entry looked at
    // counts entryWorkBytes beside the bytes it unpacks, and the search ends (over budget)
    // when the work passes maxSearchWorkBytes (65536 empty entries, or 1 GiB unpacked).
    int64_t entryWorkBytes = 16 << 10;
    int64_t maxSearchWorkBytes = 1ll << 30;
    // Slices whose neighbours' distances differ from the typical one by more than this
    // (mm, plus this share of it) are no series the bone can be built from.
    double gapToleranceMm = 0.01;
    double gapToleranceShare = 0.05;
    // Asked between entries; true ends the reading (refused, "cancelled").
    std::function<bool()> cancelled;
};

// Why a zip was refused, for the user: a key of the "msg" language table. The texts of
// DamagedSlices and DamagedEntries hold "%1", the number of them (DicomZipReport's
// refusalCount).
enum class DicomZipRefusal {
    None,
    Unreadable,      // no zip, no series, disagreeing slices, no bone: "导入文件有误"
    UnevenGaps,      // the slices' distances vary: "CT切片间距不均匀，未导入。"
    MixedSlices,     // no group of agreeing slices holds most of them: "CT切片的尺寸或间距不一致，未导入。"
    OverBudget,      // more to unpack or decode than the import reads: "CT压缩包超出导入上限，未导入。"
    DamagedSlices,   // damaged DICOM files left no series: "CT压缩包中有%1个损坏的DICOM切片，未导入。"
    DamagedEntries,  // entries whose data fail their size or checksum left no series:
                     // "CT压缩包中有%1个文件校验失败，未导入。"
    SurfaceTooLarge, // the bone surface does not fit its limits even coarser:
                     // "CT骨面过于细碎，超出导入上限，未导入。"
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
    int checksumFailures = 0;               // entries whose data do not match their size or checksum
    int refusalCount = 0;                   // the number the refusal's text names (damaged, failures)
    int duplicates = 0;                     // entries whose data another entry already holds
    int64_t unpackedBytes = 0;              // all bytes unpacked, both passes
    int64_t workBytes = 0;                  // the search's work: its bytes unpacked, entryWorkBytes per entry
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
// must match its size and checksum (a failing one is skipped and counted). False with the
// reason in `report` (the volume empty) when the file is no zip, a budget is exceeded, fewer
// than two slices agree, the slices share a position or their distances vary, or memory
// runs out; when damaged DICOM files or failing entries left too few slices or a hole in the
// series, the refusal names them (DamagedEntries before DamagedSlices) with their number.
bool readDicomZip(const QString& zipPath, DicomVolume& out, DicomZipReport& report,
                  const DicomZipParams& params = DicomZipParams());

struct BoneSurfaceParams {
    float levelHU = 300.0f;  // bone: at and above this value
    // What the surface may hold: above this it is built from every 2nd, 3rd, ... sample
    // along each axis, up to every maxStep-th; when even that is too much it is refused
    // (SurfaceTooLarge). A surface of 4 M triangles (about 2 M vertices) takes about
    // 150 MB while it is built, each vertex more up to the limit about 50 bytes, and about
    // as much again in the skull view; the series' volume (at most
    // DicomZipParams::maxSamples floats, 192 MB) comes on top while the surface is built.
    int64_t maxTriangles = 4000000;
    int64_t maxVertices = 4000000;  // bounded by the grid edges the surface crosses
    int maxStep = 4;
    // Asked between the layers of cells (any thread may make it true): true ends the surface
    // (refused, "cancelled").
    std::function<bool()> cancelled;
};

// The coarsest detail the bone surface needs: the first step (1, 2, ... maxStep) whose
// counted surface (countIsoSurface, exact) fits the limits and is not empty. A step at which
// the surface vanishes (thin bone between the samples kept) is passed over.
struct BoneSurfaceChoice {
    int step = 0;             // 0: none fits (or no surface at all, or cancelled)
    IsoSurfaceCount count;    // at `step`
    bool tooLarge = false;    // some step had a surface, none fitted
    bool cancelled = false;
    std::vector<std::pair<int, IsoSurfaceCount>> tried;  // each step counted, in order
};
BoneSurfaceChoice chooseBoneSurfaceStep(const DicomVolume& volume, const BoneSurfaceParams& params = BoneSurfaceParams());

struct BoneSurfaceReport {
    int step = 0;  // every step-th sample along each axis was used (0: none built)
    int64_t triangles = 0, vertices = 0;
    DicomZipRefusal refusal = DicomZipRefusal::None;
    QString problem;  // English, for the log; empty when built
    bool cancelled = false;
};

// The bone surface of the volume (extractIsoSurface at the level, at the step
// chooseBoneSurfaceStep gives) in patient mm, with area-weighted vertex normals; the step is
// logged. False with the reason in `report` when no sample crosses the level (Unreadable),
// the surface does not fit even at maxStep (SurfaceTooLarge) or it was cancelled.
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, BoneSurfaceReport& report,
                 const BoneSurfaceParams& params = BoneSurfaceParams());
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, const BoneSurfaceParams& params = BoneSurfaceParams());
