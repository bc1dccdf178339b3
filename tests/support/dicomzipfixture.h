#pragma once
// A synthetic CT series for the tests of the skull view's DICOM import: a ball of bone in
// air, one DICOM file per slice (16-bit, Rescale Intercept -1024), packed in a zip file.
//
// The values fall linearly across the ball's rim: HU(r) = 300 + 700 x (radius - r), kept
// within -1000 and 1300, so the bone level 300 lies exactly on the sphere of `radius` around
// `centre` (patient mm).
#include <QString>

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dicomzipfixture {

struct Ball {
    glm::dvec3 centre{10.0, -20.0, 35.0};
    double radius = 20.0;
    int columns = 64, rows = 64, slices = 40;
    glm::dvec2 pixelSpacing{1.0, 1.0};  // x (between columns), y (between rows)
    double sliceGap = 1.5;
    glm::dvec3 firstOrigin{-22.0, -52.0, 5.0};  // Image Position of the first slice
    bool reversedOrder = true;                 // files in the zip from the last slice down
    bool explicitVr = false;                   // the data set in explicit VR (else implicit)
};

// Writes the zip; false when a file could not be written.
bool writeBallZip(const QString& zipPath, const Ball& ball = Ball());

// The DICOM file of slice `k` (0 = the first), explicit VR little endian, with Image
// Position firstOrigin + k x sliceGap along z (`z` in place of that when given).
std::string ballSliceFile(const Ball& ball, int k);
std::string ballSliceFileAt(const Ball& ball, int k, double z);
// A slice of the ball's size, spacing and orientation at `z` whose values (HU) are hu(x, y).
std::string sliceFileWith(const Ball& geometry, double z, const std::function<double(int x, int y)>& hu);

// `file` with the first occurrence of `from` replaced by `to` (same length); unchanged when
// `from` does not occur.
std::string patched(std::string file, const std::string& from, const std::string& to);
// The bytes that start the element (group, element) of a DICOM file, for patched(): tag,
// VR and 16-bit length in explicit VR (the file meta information); tag and 32-bit length
// when `vr` is null (the slices' data set, which the writer puts in implicit VR).
std::string elementHeader(uint16_t group, uint16_t element, const char* vr, uint16_t length);

// Writes `files` (name, content) deflated into a zip; false when it could not be written.
bool writeZip(const QString& zipPath, const std::vector<std::pair<std::string, std::string>>& files);

// A zip built byte by byte, for zips no zip library writes: entries whose data several
// entries name, entries that overlap, sizes that lie.
class RawZip {
public:
    // A local header and `data` (already compressed by `method`: 0 stored, 8 deflate),
    // claiming `crc` and `uncompressedSize`; returns the header's offset.
    uint32_t addLocal(const std::string& name, uint16_t method, const std::string& data, uint32_t crc,
                      uint32_t uncompressedSize);
    // An entry of the central directory naming the local header at `offset`.
    void addCentral(const std::string& name, uint32_t offset, uint16_t method, uint32_t crc, uint32_t compressedSize,
                    uint32_t uncompressedSize);
    // Bytes appended as they are (no header).
    void append(const std::string& bytes) { bytes_ += bytes; }
    uint32_t size() const { return uint32_t(bytes_.size()); }
    // The zip: what was added, the central directory, its end record.
    std::string bytes() const;

private:
    std::string bytes_, central_;
    uint16_t count_ = 0;
};

// The local header RawZip::addLocal writes, for quoting it inside another entry's data.
std::string localHeader(const std::string& name, uint16_t method, uint32_t crc, uint32_t compressedSize,
                        uint32_t uncompressedSize);

// Raw deflate (no zlib header) of `count` zero bytes, ended with a final block; and their
// CRC-32.
std::string deflatedZeros(uint64_t count);
uint32_t zerosCrc(uint64_t count);

// Hostile zips of the reliability reports, made small where that changes nothing:
//   two slices claiming 60000 x 60000 pixels; four entries of 1 GiB of zeros (4 MB); four
//   entries of one 1 GiB stream (1 MB); 64 entries overlapping on one stream of zeros
//   (`overlapZeros` bytes each); a series with one slice's transfer-syntax VR "UI" -> "WI".
std::string claimedHugeZip(const Ball& ball);
std::string zerosZip(int entries, uint64_t bytesEach);
std::string oneStreamManyEntriesZip(int entries, uint64_t bytes);
std::string overlappingZip(int entries, uint64_t overlapZeros);
std::string damagedSyntaxZip(const Ball& ball, int damagedSlice);
// Series that bound the bone surface and the reading (deflated, one file per slice, 1 mm
// apart, the geometry's first origin): slices of `geometry` with the values hu(x, y, k);
// a checkerboard of bone (1000 HU) and air (-1000 HU) from sample to sample; noise uniform
// in -1000 .. 1600 HU from a fixed seed.
std::string volumeZip(const Ball& geometry, const std::function<double(int x, int y, int k)>& hu);
std::string checkerboardZip(int columns, int rows, int slices);
std::string noiseZip(int columns, int rows, int slices, uint32_t seed = 1);
// `entries` entries that claim `claimedBytes` each and hold an empty deflate stream.
std::string claimedEmptyEntriesZip(int entries, uint32_t claimedBytes);
// The ball's series (stored) with one slice's file 100 bytes short (its pixel data shorter
// than their length), or with one entry's checksum wrong.
std::string truncatedSliceZip(const Ball& ball, int damagedSlice);
std::string badChecksumZip(const Ball& ball, int failingSlice);
bool writeBytes(const QString& path, const std::string& bytes);

}  // namespace dicomzipfixture
