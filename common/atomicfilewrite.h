#pragma once
// Safe file writing: a file is never truncated in place. New files are created readable
// and writable by their owner only (they may hold customer data); existing files keep
// their permissions.
#include <QString>

class QByteArray;
class QFile;

// Writes `data` as the whole content of `path`: the bytes go to a temporary file in the
// same folder, which replaces the target only when everything was written (QSaveFile).
//   path       target file; its folder must exist
//   data       the complete new content
//   errorText  optional; receives the reason on failure
//   returns    true when the new content is on disk; on false the old file is unchanged
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText = nullptr);

// Opens `file` (its file name already set) for appending in text mode; a missing file is
// created readable and writable by the owner only. Returns whether it is open.
bool openForOwnerOnlyAppend(QFile& file);

// Creates an empty file at `path`, readable and writable by the owner only, unless a file
// already exists there. Returns true when a file exists at `path` afterwards.
bool createOwnerOnlyFileIfMissing(const QString& path);
