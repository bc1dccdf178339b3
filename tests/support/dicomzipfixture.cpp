#include "support/dicomzipfixture.h"

#include <zip.h>

#include <gdcmAttribute.h>
#include <gdcmImageWriter.h>
#include <gdcmMediaStorage.h>
#include <gdcmUIDGenerator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace dicomzipfixture {
namespace {

std::string sliceFile(const Ball& ball, int k) {
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(2);
    const unsigned dims[2] = {unsigned(ball.columns), unsigned(ball.rows)};
    image.SetDimensions(dims);
    image.SetPixelFormat(gdcm::PixelFormat::INT16);
    image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetSpacing(0, ball.pixelSpacing.x);
    image.SetSpacing(1, ball.pixelSpacing.y);
    const glm::dvec3 origin = ball.firstOrigin + glm::dvec3(0.0, 0.0, ball.sliceGap * k);
    image.SetOrigin(0, origin.x);
    image.SetOrigin(1, origin.y);
    image.SetOrigin(2, origin.z);
    const double cosines[6] = {1, 0, 0, 0, 1, 0};
    image.SetDirectionCosines(cosines);
    image.SetIntercept(-1024.0);
    image.SetSlope(1.0);

    std::vector<int16_t> stored(size_t(ball.columns) * size_t(ball.rows));
    for (int y = 0; y < ball.rows; ++y)
        for (int x = 0; x < ball.columns; ++x) {
            const glm::dvec3 p = origin + glm::dvec3(x * ball.pixelSpacing.x, y * ball.pixelSpacing.y, 0.0);
            const double hu = std::clamp(300.0 + 700.0 * (ball.radius - glm::length(p - ball.centre)), -1000.0, 1300.0);
            stored[size_t(x) + size_t(ball.columns) * size_t(y)] = int16_t(std::lround(hu + 1024.0));
        }
    gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
    pixels.SetByteValue(reinterpret_cast<const char*>(stored.data()), uint32_t(stored.size() * sizeof(int16_t)));
    image.SetDataElement(pixels);

    gdcm::File& file = writer.GetFile();
    gdcm::DataSet& ds = file.GetDataSet();
    gdcm::MediaStorage ct(gdcm::MediaStorage::CTImageStorage);
    gdcm::DataElement sopClass(gdcm::Tag(0x0008, 0x0016));
    const char* uid = gdcm::MediaStorage::GetMSString(gdcm::MediaStorage::CTImageStorage);
    sopClass.SetByteValue(uid, uint32_t(std::strlen(uid)));
    ds.Insert(sopClass);
    gdcm::Attribute<0x0008, 0x0060> modality = {"CT"};
    ds.Insert(modality.GetAsDataElement());
    std::ostringstream out;
    writer.SetStream(out);
    if (!writer.Write()) return {};
    return out.str();
}

}  // namespace

bool writeBallZip(const QString& zipPath, const Ball& ball) {
    zipFile zip = zipOpen64(zipPath.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (int i = 0; i < ball.slices && ok; ++i) {
        const int k = ball.reversedOrder ? ball.slices - 1 - i : i;
        const std::string data = sliceFile(ball, k);
        const std::string name = "series/IM" + std::to_string(1000 + k) + ".dcm";
        zip_fileinfo info{};
        ok = !data.empty() &&
             zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace dicomzipfixture
