/*
 * Turns functions of Hounsfield values into DICOM slices held in strings, and packs them into zips
 * that are either sound or wrong in one chosen way. sliceFileWith encodes a slice with GDCM, and
 * an empty string from it means failure. From there the bytes go through minizip to a file on
 * disk, or into RawZip, which gathers entry data and central directory records in two strings and
 * joins them in bytes(). RawZip writes the sizes and checksums it is told, so a builder can make
 * an entry claim what its data do not hold.
 */
#include "support/dicomzipfixture.h"

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>

#include <gdcmAttribute.h>
#include <gdcmImageWriter.h>
#include <gdcmMediaStorage.h>
#include <gdcmUIDGenerator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dicomzipfixture {

// With the default ball, slice 2 lies at z = 5.0 + 1.5 x 2 = 8.0.
std::string ballSliceFile(const Ball& ball, int k) { return ballSliceFileAt(ball, k, ball.firstOrigin.z + ball.sliceGap * k); }

std::string ballSliceFileAt(const Ball& ball, int k, double z) {
    (void)k;
    const glm::dvec3 origin(ball.firstOrigin.x, ball.firstOrigin.y, z);
    // A sample 1 mm inside the rim gets 300 + 700 = 1000, one 1 mm outside gets -400, and one 2 mm
    // outside would get -1100 and is held at -1000.
    return sliceFileWith(ball, z, [&ball, origin](int x, int y) {
        const glm::dvec3 p = origin + glm::dvec3(x * ball.pixelSpacing.x, y * ball.pixelSpacing.y, 0.0);
        return std::clamp(300.0 + 700.0 * (ball.radius - glm::length(p - ball.centre)), -1000.0, 1300.0);
    });
}

// Calls hu once per pixel, x running fastest and then y. noiseZip relies on this order, because
// its function carries state from one call to the next.
std::string sliceFileWith(const Ball& geometry, double z, const std::function<double(int x, int y)>& hu) {
    const Ball& ball = geometry;
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(2);
    const unsigned dims[2] = {unsigned(ball.columns), unsigned(ball.rows)};
    image.SetDimensions(dims);
    image.SetPixelFormat(gdcm::PixelFormat::INT16);
    image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetSpacing(0, ball.pixelSpacing.x);
    image.SetSpacing(1, ball.pixelSpacing.y);
    const glm::dvec3 origin(ball.firstOrigin.x, ball.firstOrigin.y, z);
    image.SetOrigin(0, origin.x);
    image.SetOrigin(1, origin.y);
    image.SetOrigin(2, origin.z);
    const double cosines[6] = {1, 0, 0, 0, 1, 0};
    image.SetDirectionCosines(cosines);
    // Readers compute HU = stored x 1 - 1024, so the loop below adds 1024 before rounding: -1000
    // is stored as 24 and 1300 as 2324. Change the intercept and that sum together. HU + 1024 must
    // fit in 16 signed bits.
    image.SetIntercept(-1024.0);
    image.SetSlope(1.0);

    std::vector<int16_t> stored(size_t(ball.columns) * size_t(ball.rows));
    for (int y = 0; y < ball.rows; ++y)
        for (int x = 0; x < ball.columns; ++x)
            stored[size_t(x) + size_t(ball.columns) * size_t(y)] = int16_t(std::lround(hu(x, y) + 1024.0));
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
    // Without this the data set is written in implicit VR, the layout whose element headers
    // claimedHugeZip searches for.
    if (ball.explicitVr) image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    std::ostringstream out;
    writer.SetStream(out);
    if (!writer.Write()) return {};
    return out.str();
}

// The reversed order changes only where a slice sits in the zip, not its name: with 40 slices the
// first entry is slice 39, named IM1039.dcm. Starting at 1000 keeps the numbers four digits wide
// up to slice 8999, so sorting by name gives slice order.
bool writeBallZip(const QString& zipPath, const Ball& ball) {
    zipFile zip = zipOpen64(zipPath.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (int i = 0; i < ball.slices && ok; ++i) {
        const int k = ball.reversedOrder ? ball.slices - 1 - i : i;
        const std::string data = ballSliceFile(ball, k);
        const std::string name = "series/IM" + std::to_string(1000 + k) + ".dcm";
        zip_fileinfo info{};
        // The chain stops at the first failing step, an unencoded slice included, and the loop
        // condition then ends the loop.
        ok = !data.empty() &&
             zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs, and releases the handle, even when ok is already
    // false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace dicomzipfixture

namespace dicomzipfixture {

// Strings of different lengths leave the file as it is: a changed length would shift the bytes
// behind it and contradict the lengths stored in the file.
std::string patched(std::string file, const std::string& from, const std::string& to) {
    const size_t at = file.find(from);
    if (at != std::string::npos && from.size() == to.size()) file.replace(at, from.size(), to);
    return file;
}

// Numbers go low byte first. (0x0028, 0x0010) with a null vr and length 2 gives 28 00 10 00 02 00
// 00 00; (0x0002, 0x0010) with "UI" and length 0 gives 02 00 10 00 55 49 00 00.
std::string elementHeader(uint16_t group, uint16_t element, const char* vr, uint16_t length) {
    const char bytes[8] = {char(group & 0xff), char(group >> 8), char(element & 0xff), char(element >> 8),
                           vr ? vr[0] : char(length & 0xff), vr ? vr[1] : char(length >> 8),
                           vr ? char(length & 0xff) : '\0', vr ? char(length >> 8) : '\0'};
    return std::string(bytes, 8);
}

bool writeZip(const QString& zipPath, const std::vector<std::pair<std::string, std::string>>& files) {
    zipFile zip = zipOpen64(zipPath.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, data] : files) {
        zip_fileinfo info{};
        // After a failure the remaining files are passed over, since ok comes first in the chain.
        ok = ok &&
             zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

namespace {

void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}
// Low half first, as zip fields are little endian: 0x04034b50 becomes 50 4b 03 04.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

// The fixed part is 30 bytes, so the header of "zeros1" takes 36. overlappingZip counts on the
// real length of this string when it works out sizes.
std::string localHeader(const std::string& name, uint16_t method, uint32_t crc, uint32_t compressedSize,
                        uint32_t uncompressedSize) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 20);
    // No flags: the checksum and sizes stand in this header, not in a descriptor after the data.
    put16(h, 0);
    put16(h, method);
    put16(h, 0);
    // The smallest valid DOS date, month 1 and day 1, as neither may be zero.
    put16(h, 0x21);
    put32(h, crc);
    put32(h, compressedSize);
    put32(h, uncompressedSize);
    put16(h, uint32_t(name.size()));
    put16(h, 0);
    return h + name;
}

uint32_t RawZip::addLocal(const std::string& name, uint16_t method, const std::string& data, uint32_t crc,
                          uint32_t uncompressedSize) {
    // Taken before anything is appended, so it is the position of this entry's header.
    const uint32_t offset = size();
    bytes_ += localHeader(name, method, crc, uint32_t(data.size()), uncompressedSize);
    bytes_ += data;
    addCentral(name, offset, method, crc, uint32_t(data.size()), uncompressedSize);
    return offset;
}

// Touches only the directory string, so several records may name one offset, and a record may be
// added long after its header. Each takes 46 bytes plus the name.
void RawZip::addCentral(const std::string& name, uint32_t offset, uint16_t method, uint32_t crc,
                        uint32_t compressedSize, uint32_t uncompressedSize) {
    put32(central_, 0x02014b50);
    put16(central_, 20);
    put16(central_, 20);
    put16(central_, 0);
    put16(central_, method);
    put16(central_, 0);
    put16(central_, 0x21);
    put32(central_, crc);
    put32(central_, compressedSize);
    put32(central_, uncompressedSize);
    put16(central_, uint32_t(name.size()));
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put32(central_, 0);
    put32(central_, offset);
    central_ += name;
    ++count_;
}

// The directory starts right after the entry data, hence bytes_.size() as its offset. Nothing is
// changed here, so more entries can be added afterwards and bytes() called again.
std::string RawZip::bytes() const {
    std::string out = bytes_ + central_;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count_);
    put16(out, count_);
    put32(out, uint32_t(central_.size()));
    put32(out, uint32_t(bytes_.size()));
    put16(out, 0);
    return out;
}

std::string deflatedZeros(uint64_t count) {
    z_stream z{};
    // Negative window bits select raw deflate, the form a zip entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    uint64_t left = count;
    int flush = Z_NO_FLUSH;
    // Testing at the end lets a count of 0 still make one pass with Z_FINISH and give a complete
    // stream. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and only the last one finishes.
    do {
        const uInt n = uInt(std::min<uint64_t>(left, zeros.size()));
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = n;
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output chunk may mean that more is waiting, so deflate is called again until it
        // leaves room. Stopping earlier would lose output.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Feeds the zeros in pieces of up to 1 MiB, carrying the checksum along; a count of 0 gives 0.
uint32_t zerosCrc(uint64_t count) {
    const std::vector<unsigned char> zeros(1 << 20, 0);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t left = count; left > 0;) {
        const uInt n = uInt(std::min<uint64_t>(left, zeros.size()));
        crc = crc32(crc, zeros.data(), n);
        left -= n;
    }
    return uint32_t(crc);
}

namespace {

uint32_t crcOf(const std::string& data) {
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files) {
    RawZip zip;
    for (const auto& [name, data] : files) zip.addLocal(name, 0, data, crcOf(data), uint32_t(data.size()));
    return zip.bytes();
}

}  // namespace

// Needs explicitVr false, otherwise the implicit headers are not found and the slices stay
// unpatched. With 64 rows, the value 40 00 becomes 60 ea (60000) while the pixel data keep their
// real length. The checksums are taken after patching, so the zip itself is consistent.
std::string claimedHugeZip(const Ball& ball) {
    const std::string rows = elementHeader(0x0028, 0x0010, nullptr, 2), columns = elementHeader(0x0028, 0x0011, nullptr, 2);
    const std::string small = {char(ball.rows & 0xff), char(ball.rows >> 8)};
    const std::string smallColumns = {char(ball.columns & 0xff), char(ball.columns >> 8)};
    const std::string huge = {char(60000 & 0xff), char(60000 >> 8)};
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 0; k < 2; ++k) {
        std::string file = patched(ballSliceFile(ball, k), rows + small, rows + huge);
        file = patched(file, columns + smallColumns, columns + huge);
        files.emplace_back("IM" + std::to_string(k) + ".dcm", file);
    }
    return storedZip(files);
}

// The zeros are compressed once and the stream copied into each entry. bytesEach must stay below 4
// GiB to be claimed truly, since the size field has 32 bits.
std::string zerosZip(int entries, uint64_t bytesEach) {
    const std::string stream = deflatedZeros(bytesEach);
    const uint32_t crc = zerosCrc(bytesEach);
    RawZip zip;
    for (int i = 0; i < entries; ++i) zip.addLocal("zeros" + std::to_string(i), 8, stream, crc, uint32_t(bytesEach));
    return zip.bytes();
}

std::string oneStreamManyEntriesZip(int entries, uint64_t bytes) {
    const std::string stream = deflatedZeros(bytes);
    const uint32_t crc = zerosCrc(bytes);
    RawZip zip;
    const uint32_t offset = zip.addLocal("zeros", 8, stream, crc, uint32_t(bytes));
    // Starts at 1 because addLocal has already recorded the first entry. Each further one costs 51
    // bytes of directory and no data.
    for (int i = 1; i < entries; ++i) zip.addCentral("zeros", offset, 8, crc, uint32_t(stream.size()), uint32_t(bytes));
    return zip.bytes();
}

// Needs at least one entry, as slot 1 is filled unconditionally. Sizes are worked out from entry 1
// up, because each header is quoted whole, sizes and checksum included, by the next; the bytes are
// then laid down from the last entry to the first.
std::string overlappingZip(int entries, uint64_t overlapZeros) {
    // Local headers LH_n .. LH_1, then one stream of zeros: entry i's data begin right after
    // LH_i with a stored block quoting LH_(i-1), then the next such block, ..., then the
    // zeros, so every entry holds all the headers below it and the zeros once more.
    const std::string kernel = deflatedZeros(overlapZeros);
    std::vector<std::string> names;
    for (int i = 1; i <= entries; ++i) names.push_back("zeros" + std::to_string(i));
    // Entry i (1-based): compressed and uncompressed sizes and CRC, built from entry 1 up.
    std::vector<std::string> headers(size_t(entries) + 1);
    std::vector<uint32_t> compressed(size_t(entries) + 1), uncompressed(size_t(entries) + 1), crcs(size_t(entries) + 1);
    compressed[1] = uint32_t(kernel.size());
    uncompressed[1] = uint32_t(overlapZeros);
    crcs[1] = zerosCrc(overlapZeros);
    headers[1] = localHeader(names[0], 8, crcs[1], compressed[1], uncompressed[1]);
    for (int i = 2; i <= entries; ++i) {
        const std::string& quoted = headers[size_t(i) - 1];
        // The 5 bytes are the stored block's own header. If the quoted header has 36 bytes,
        // compressed size grows by 41 and uncompressed size by 36.
        compressed[size_t(i)] = uint32_t(5 + quoted.size()) + compressed[size_t(i) - 1];
        uncompressed[size_t(i)] = uint32_t(quoted.size()) + uncompressed[size_t(i) - 1];
        // Joins the checksum of the quoted header with that of the data after it, without running
        // over the zeros again.
        crcs[size_t(i)] = uint32_t(crc32_combine(crcOf(quoted), crcs[size_t(i) - 1], z_off_t(uncompressed[size_t(i) - 1])));
        headers[size_t(i)] = localHeader(names[size_t(i) - 1], 8, crcs[size_t(i)], compressed[size_t(i)], uncompressed[size_t(i)]);
    }
    RawZip zip;
    std::vector<uint32_t> offsets(size_t(entries) + 1);
    for (int i = entries; i >= 1; --i) {
        offsets[size_t(i)] = zip.size();
        zip.append(headers[size_t(i)]);
        // The header appended in the next pass is the content of this block, so the same bytes
        // serve as data of entry i and as the header of entry i - 1. Entry 1 quotes nothing and is
        // followed by the zeros directly.
        if (i > 1) {
            const uint32_t n = uint32_t(headers[size_t(i) - 1].size());
            std::string block(1, '\0');  // not final, stored
            put16(block, n);
            // A stored block gives its length and then the complement: for 36 bytes, 24 00 db ff.
            put16(block, ~n & 0xffff);
            zip.append(block);
        }
    }
    zip.append(kernel);
    for (int i = 1; i <= entries; ++i)
        zip.addCentral(names[size_t(i) - 1], offsets[size_t(i)], 8, crcs[size_t(i)], compressed[size_t(i)], uncompressed[size_t(i)]);
    return zip.bytes();
}

std::string damagedSyntaxZip(const Ball& ball, int damagedSlice) {
    std::vector<std::pair<std::string, std::string>> files;
    // Only tag and VR are kept, since the length that follows depends on the UID in the file.
    const std::string syntax = elementHeader(0x0002, 0x0010, "UI", 0).substr(0, 6);
    for (int k = 0; k < ball.slices; ++k) {
        std::string file = ballSliceFile(ball, k);
        if (k == damagedSlice) file = patched(file, syntax, syntax.substr(0, 4) + "WI");
        files.emplace_back("IM" + std::to_string(k) + ".dcm", file);
    }
    return storedZip(files);
}

std::string volumeZip(const Ball& geometry, const std::function<double(int x, int y, int k)>& hu) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 0; k < geometry.slices; ++k)
        files.emplace_back("IM" + std::to_string(k) + ".dcm",
                           sliceFileWith(geometry, geometry.firstOrigin.z + geometry.sliceGap * k,
                                         [&hu, k](int x, int y) { return hu(x, y, k); }));
    // writeZip needs a path, so the zip passes through a temporary folder. Declared before the
    // file, the folder is removed after the file has closed.
    QTemporaryDir dir;
    const QString path = dir.filePath("volume.zip");
    if (!dir.isValid() || !writeZip(path, files)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string checkerboardZip(int columns, int rows, int slices) {
    Ball geometry;
    geometry.columns = columns;
    geometry.rows = rows;
    geometry.slices = slices;
    geometry.sliceGap = 1.0;
    return volumeZip(geometry, [](int x, int y, int k) { return (x + y + k) % 2 ? 1000.0 : -1000.0; });
}

std::string noiseZip(int columns, int rows, int slices, uint32_t seed) {
    Ball geometry;
    geometry.columns = columns;
    geometry.rows = rows;
    geometry.slices = slices;
    geometry.sliceGap = 1.0;
    // A small linear congruential generator: the same series on every machine.
    uint32_t state = seed;
    // The state is captured by reference and runs on through pixels, rows and slices; a copy per
    // slice would repeat the noise.
    return volumeZip(geometry, [&state](int, int, int) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits give a fraction below 1, so 1600 is not reached. Seed 1 yields about
        // -385.2 first.
        return -1000.0 + double(state >> 8) / double(1u << 24) * 2600.0;
    });
}

std::string claimedEmptyEntriesZip(int entries, uint32_t claimedBytes) {
    // An empty deflate stream (a final fixed block holding only its end) in every entry.
    const std::string empty("\x03\x00", 2);
    RawZip zip;
    for (int i = 0; i < entries; ++i) zip.addLocal("IM" + std::to_string(i) + ".dcm", 8, empty, 0, claimedBytes);
    return zip.bytes();
}

std::string truncatedSliceZip(const Ball& ball, int damagedSlice) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 0; k < ball.slices; ++k) {
        std::string file = ballSliceFile(ball, k);
        // The file must be longer than 100 bytes or the size wraps. storedZip runs afterwards, so
        // the zip's sizes and checksum match the shortened file.
        if (k == damagedSlice) file.resize(file.size() - 100);  // the pixel data shorter than their length
        files.emplace_back("IM" + std::to_string(k) + ".dcm", file);
    }
    return storedZip(files);
}

std::string badChecksumZip(const Ball& ball, int failingSlice) {
    RawZip zip;
    for (int k = 0; k < ball.slices; ++k) {
        const std::string file = ballSliceFile(ball, k);
        // A nonzero mask guarantees a checksum that differs from the true one; the data stay
        // intact.
        const uint32_t crc = crcOf(file) ^ (k == failingSlice ? 0x5a5a5a5au : 0u);
        zip.addLocal("IM" + std::to_string(k) + ".dcm", 0, file, crc, uint32_t(file.size()));
    }
    return zip.bytes();
}

// Replaces what the file held. The flush makes an error in writing buffered bytes count in the
// result.
bool writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && file.flush();
}

}  // namespace dicomzipfixture
