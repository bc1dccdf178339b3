#pragma once
// A synthetic CT series for the tests of the skull view's DICOM import: a ball of bone in
// air, one DICOM file per slice (16-bit, Rescale Intercept -1024), packed in a zip file.
//
// The values fall linearly across the ball's rim: HU(r) = 300 + 700 x (radius - r), kept
// within -1000 and 1300, so the bone level 300 lies exactly on the sphere of `radius` around
// `centre` (patient mm).
#include <QString>

#include <glm/glm.hpp>

namespace dicomzipfixture {

struct Ball {
    glm::dvec3 centre{10.0, -20.0, 35.0};
    double radius = 20.0;
    int columns = 64, rows = 64, slices = 40;
    glm::dvec2 pixelSpacing{1.0, 1.0};  // x (between columns), y (between rows)
    double sliceGap = 1.5;
    glm::dvec3 firstOrigin{-22.0, -52.0, 5.0};  // Image Position of the first slice
    bool reversedOrder = true;                 // files in the zip from the last slice down
};

// Writes the zip; false when a file could not be written.
bool writeBallZip(const QString& zipPath, const Ball& ball = Ball());

}  // namespace dicomzipfixture
