#pragma once
// One DICOM file of a CT series (the bytes of one zip entry) checked by this program's own
// bounded walk of its elements before the DICOM library sees anything, then decoded.
//
// The check accepts only what the bone import uses: a file with the 128-byte preamble and
// "DICM", uncompressed little-endian pixels (implicit or explicit VR), one frame of one
// sample per pixel (8, 16 or 32 bits allocated), and the geometry of the slice (Image
// Position and Orientation, Pixel Spacing). Every element's length is checked against the
// bytes that remain, sequences are walked to a bounded depth, the pixel data's length must
// equal rows x columns x bytes per sample. The library (GDCM, whose assertions end the
// process on some damaged files) is then given only a file written here from the checked
// values and the pixel bytes, never the file as it came.
//
// Frames and units: patient coordinates in mm as the file states them; values in
// Hounsfield units (stored value x Rescale Slope + Rescale Intercept).
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DicomSliceHeader {
    int columns = 0, rows = 0;
    int bitsAllocated = 0;                     // 8, 16 or 32
    int bitsStored = 0;                        // 1 .. bitsAllocated
    bool signedSamples = false;                // Pixel Representation 1
    double slope = 1.0, intercept = 0.0;       // HU = stored x slope + intercept
    glm::dvec3 origin{0.0};                    // Image Position (Patient), mm
    glm::dvec3 rowDir{1, 0, 0};                // along a row (unit)
    glm::dvec3 columnDir{0, 1, 0};             // down a column (unit, perpendicular to rowDir)
    glm::dvec2 spacing{1.0, 1.0};              // x (between columns), y (between rows), mm
    std::size_t pixelOffset = 0;               // the pixel data's bytes within the file
    std::size_t pixelLength = 0;               // rows x columns x bitsAllocated / 8
    int64_t samples() const { return int64_t(columns) * int64_t(rows); }
};

enum class DicomSliceKind {
    Image,        // a slice the import can use: `header` filled
    NotDicom,     // no preamble and "DICM" (a text file, a picture beside the series)
    NoImage,      // DICOM, but no single-frame greyscale image with its geometry (a
                  // DICOMDIR, a report, a multi-frame or colour image)
    Unsupported,  // an image in a transfer syntax this reader does not decode (compressed,
                  // big-endian)
    Damaged,      // a length, a value or the pixel data's size does not fit
};

struct DicomSliceCheck {
    DicomSliceKind kind = DicomSliceKind::NotDicom;
    DicomSliceHeader header;
    std::string reason;  // English, for the log; empty for Image
};

// Walks the file's elements (nothing is allocated for its values but small strings).
//   bytes            the whole file
//   maxSliceSamples  rows x columns above this is refused as Damaged before anything else
DicomSliceCheck checkDicomSlice(std::string_view bytes, int64_t maxSliceSamples);

// Decodes the pixels of a slice checked as Image by the DICOM library, from a file written
// from `header` and the pixel bytes, and hands every kept sample to `keep`:
//   every k-th column and row (k >= 1), keep(x / k, y / k, hu) with hu in HU.
// False when the library refuses the file or its image disagrees with `header`. Allocates
// about three times the pixel data's length.
template <class Keep>
bool decodeDicomSlice(std::string_view bytes, const DicomSliceHeader& header, int k, Keep&& keep);

// The file the library reads: preamble, file meta information and the image's elements,
// explicit VR little endian, written from `header` and the pixel bytes of `bytes`.
std::string canonicalDicomSlice(std::string_view bytes, const DicomSliceHeader& header);

// The decoded samples of the canonical file as HU, row by row (columns x rows values);
// false when the library refuses it or its image differs from `header`. For
// decodeDicomSlice.
bool decodeCanonicalDicomSlice(const std::string& canonical, const DicomSliceHeader& header,
                               std::string& buffer);

// A sample of fewer stored bits than allocated: the stored bits only, sign-extended when
// the samples are signed (bits above them may hold overlays).
double dicomStoredBits(double sample, const DicomSliceHeader& header);

template <class Keep>
bool decodeDicomSlice(std::string_view bytes, const DicomSliceHeader& header, int k, Keep&& keep) {
    std::string buffer;
    if (k < 1 || !decodeCanonicalDicomSlice(canonicalDicomSlice(bytes, header), header, buffer)) return false;
    const int bytesPer = header.bitsAllocated / 8;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer.data());
    for (int y = 0; y < header.rows; y += k)
        for (int x = 0; x < header.columns; x += k) {
            const std::size_t i = (std::size_t(y) * std::size_t(header.columns) + std::size_t(x)) * std::size_t(bytesPer);
            double stored = 0.0;
            if (bytesPer == 1) {
                stored = header.signedSamples ? double(int8_t(p[i])) : double(p[i]);
            } else if (bytesPer == 2) {
                const uint16_t u = uint16_t(p[i] | (p[i + 1] << 8));
                stored = header.signedSamples ? double(int16_t(u)) : double(u);
            } else {
                const uint32_t u = uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) |
                                   (uint32_t(p[i + 3]) << 24);
                stored = header.signedSamples ? double(int32_t(u)) : double(u);
            }
            if (header.bitsStored < header.bitsAllocated) stored = dicomStoredBits(stored, header);
            keep(x / k, y / k, float(stored * header.slope + header.intercept));
        }
    return true;
}
