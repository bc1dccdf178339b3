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
};

// Reads every DICOM image of the zip (files that are no single-frame, one-sample image are
// skipped), keeps the slices of the size of the first one, orders them along the slice
// normal. False with the reason in `problem` (English, for the log) when the file is no
// zip, holds fewer than two slices, or the slices disagree (size, orientation) or share a
// position.
bool readDicomZip(const QString& zipPath, DicomVolume& out, QString& problem,
                  const DicomZipParams& params = DicomZipParams());

struct BoneSurfaceParams {
    float levelHU = 300.0f;  // bone: at and above this value
};

// The bone surface of the volume (extractIsoSurface at the level) in patient mm, with
// area-weighted vertex normals. False when no sample reaches the level.
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, const BoneSurfaceParams& params = BoneSurfaceParams());
