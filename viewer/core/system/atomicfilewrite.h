#pragma once
// Safe file writing: a file is never truncated in place. New files are created readable
// and writable by their owner only (they may hold customer data); existing files keep
// their permissions.
#include <QString>

#include <string>

class QByteArray;
class QFile;
class QFileDevice;

// Writes `data` as the whole content of `path`: the bytes go to a temporary file in the
// same folder, which replaces the target only when everything was written (QSaveFile).
//   path       target file; its folder must exist
//   data       the complete new content
//   errorText  optional; receives the reason on failure
//   returns    true when the new content is on disk; on false the old file is unchanged
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText = nullptr);

// The same, and the file is readable and writable by its owner only (0600) afterwards, also
// when it existed with wider permissions: for content that holds a client's identity.
bool writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& data, QString* errorText = nullptr);

// Opens `file` (its file name already set) for appending in text mode; a missing file is
// created readable and writable by the owner only. Returns whether it is open.
bool openForOwnerOnlyAppend(QFile& file);

// Creates an empty file at `path`, readable and writable by the owner only, unless a file
// already exists there. Returns true when a file exists at `path` afterwards.
bool createOwnerOnlyFileIfMissing(const QString& path);

// Gives `file`, just opened for writing `path` (a QSaveFile's temporary file, or a new file),
// the permissions of the file already at `path`, or owner-only read and write when there is
// none. Call it after open() and before anything is written.
void keepOrOwnerOnlyPermissions(QFileDevice& file, const QString& path);

// Makes the file at `path` readable and writable by its owner only (0600) when it is open
// to anyone else (a file an earlier version wrote with the umask's mode). Returns whether
// the file is owner-only afterwards (false also when there is no file).
bool restrictFileToOwner(const QString& path);

// Creates `folder` and its missing parents, each new one accessible by the owner only
// (0700, whatever the umask); folders that exist are left as they are. Returns whether
// `folder` exists afterwards.
bool makeOwnerOnlyPath(const QString& folder);

// Why the write of `path` through `file` failed, for the log: "disk full" when the disk
// holding it is (nearly) full (the library then often says only "Unknown error"), else the
// file's own error text.
std::string writeFailureText(const QFileDevice& file, const QString& path);

// Why a write into `folder` failed, as a key of the "msg" language table: "磁盘空间不足"
// (the disk is (nearly) full), "没有写入权限" (the folder cannot be written) or
// "文件无法写入" (another reason).
const char* writeFailureKey(const QString& folder);
