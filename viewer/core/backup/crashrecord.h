#pragma once
// The crash record: which scan was open when the crash backup was last written.
//
// Binary, little-endian: three u32 lengths (model folder, marker, scan id), then the bytes
// of the model folder, the marker "orvex" and the scan id (local 8-bit encoding, no
// terminator). A file of 12 + L1 + 5 + L3 bytes. Records of earlier versions held folders of
// at most 255 bytes; they read the same.
#include <cstddef>
#include <string>

// The longest model folder (bytes) a record holds: any folder the system can open (PATH_MAX
// less its terminating zero).
constexpr std::size_t kMaxCrashRecordFolder = 4095;
// The longest scan id and marker (bytes): a file name (NAME_MAX).
constexpr std::size_t kMaxCrashRecordId = 255;

// Whether `folder` and `id` (up to their first zero byte) fit a record.
bool crashRecordFieldsFit(const std::string& folder, const std::string& id);

// Writes the record at `path` (truncating). Returns false, writing nothing, when a field is
// longer than its limit above (the reader would refuse the record, and with it
// the backup); false too when the file cannot be created or written. Texts are cut at
// their first zero byte.
bool writeCrashRecordFile(const std::string& path, const std::string& folder, const std::string& id);

// Reads the record at `path` into `folder` and `id`. Returns false, leaving both unchanged,
// when the file cannot be opened, is shorter than its header, or a header length exceeds
// its limit above (an invalid record). A record whose lengths exceed what the file holds yields
// the bytes that could be read.
bool readCrashRecordFile(const std::string& path, std::string& folder, std::string& id);
