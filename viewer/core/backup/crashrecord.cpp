/*
 * Stores a folder and an id in a small binary file and parses them back. The layout is three
 * little-endian 32-bit lengths, then the bytes of folder, marker and id with no separators. Writer
 * and reader both cut the two strings at their first zero byte and check lengths against the
 * shared limits.
 */
#include "crashrecord.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <QFile>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"

namespace {
// The limits of the three fields: folder, marker, id.
constexpr std::uint32_t kMaxFields[3] = {kMaxCrashRecordFolder, kMaxCrashRecordId, kMaxCrashRecordId};
// Written without its terminating zero; the two literal 5s in the writer must change with this
// text.
constexpr char kMarker[] = "orvex";

// strlen stops at the first zero byte: "ab\0cd" becomes "ab".
std::string upToZero(const std::string& s) { return s.substr(0, std::strlen(s.c_str())); }

void putU32(std::ofstream& out, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

// Each byte is widened to unsigned before its shift, since a promoted int would overflow at b[3]
// >= 128. Bytes 2C 01 00 00 give 300.
std::uint32_t getU32(const unsigned char* b) {
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}
}  // namespace

bool crashRecordFieldsFit(const std::string& folder, const std::string& id) {
    return upToZero(folder).size() <= kMaxCrashRecordFolder && upToZero(id).size() <= kMaxCrashRecordId;
}

bool writeCrashRecordFile(const std::string& path, const std::string& folder, const std::string& id) {
    const std::string f = upToZero(folder), i = upToZero(id);
    if (!crashRecordFieldsFit(f, i)) {
        LOG(ERROR) << "crash record not written: the model folder (" << f.size() << " bytes) or the scan id ("
                   << i.size() << " bytes) is longer than " << kMaxCrashRecordFolder << " or " << kMaxCrashRecordId
                   << " bytes";
        return false;
    }
    // It names a client's scan: a new record is the user's only.
    createOwnerOnlyFileIfMissing(QFile::decodeName(path.c_str()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    putU32(out, static_cast<std::uint32_t>(f.size()));
    putU32(out, 5);
    putU32(out, static_cast<std::uint32_t>(i.size()));
    out.write(f.data(), static_cast<std::streamsize>(f.size()));
    out.write(kMarker, 5);
    out.write(i.data(), static_cast<std::streamsize>(i.size()));
    return static_cast<bool>(out);
}

bool readCrashRecordFile(const std::string& path, std::string& folder, std::string& id) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12)) {
        LOG(ERROR) << "crash record too short: " << path;
        return false;
    }
    const std::uint32_t lengths[3] = {getU32(header), getU32(header + 4), getU32(header + 8)};
    // The lengths come from the file, so they are bounded before they size an allocation; a
    // damaged one could ask for almost 4 GB.
    for (int k = 0; k < 3; ++k) {
        if (lengths[k] > kMaxFields[k]) {
            LOG(ERROR) << "crash record invalid (field length " << lengths[k] << "): " << path;
            return false;
        }
    }
    std::array<std::string, 3> fields;
    for (int k = 0; k < 3; ++k) {
        fields[k].assign(lengths[k], '\0');
        in.read(&fields[k][0], lengths[k]);  // a short read leaves the rest zero
    }
    // Cutting at zero also drops the padding of a short read: length 10 with 4 bytes left gives at
    // most 4 characters, and later fields come out empty.
    folder = upToZero(fields[0]);
    id = upToZero(fields[2]);
    return true;
}
