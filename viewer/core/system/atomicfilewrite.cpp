/*
 * Replaces whole files through a temporary file, and creates new files and folders closed to other
 * users. Both whole-file writers go through writeAtomically, which opens, sets the permissions,
 * writes and commits in that order, so a failure on the way leaves the target as it was. Appending
 * cannot work that way: there a missing file is first created empty with its permissions, then
 * opened.
 */
#include "atomicfilewrite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <cstring>

#include <sys/stat.h>

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

void keepOrOwnerOnlyPermissions(QFileDevice& file, const QString& path) {
    // A QSaveFile's temporary file is renamed onto the target: its permissions become the file's.
    file.setPermissions(QFileInfo::exists(path) ? QFile::permissions(path) : kOwnerOnly);
}

bool restrictFileToOwner(const QString& path) {
    QFile file(path);
    if (!file.exists()) return false;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt also reports the current user's own rights (ReadUser, WriteUser), so those bits are
    // masked out with the owner's; any other bit left, execute included, leads to the change.
    if ((file.permissions() & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)) == 0) return true;
    return file.setPermissions(owner);
}

bool makeOwnerOnlyPath(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QStringList missing;
    QString existing = clean;
    // Climbs to the nearest existing folder and collects the missing names in path order: for
    // /a/b/c with only /a present, missing becomes b, c. At the root the parent equals the path
    // itself, which ends the loop.
    while (!QFileInfo(existing).exists()) {
        missing.prepend(QFileInfo(existing).fileName());
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) break;
        existing = parent;
    }
    QString path = existing;
    for (const QString& part : missing) {
        path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
        // mkdir's mode is reduced by the umask; the usual ones leave 0700 whole.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir()) return false;
    }
    return QFileInfo(clean).isDir();
}

std::string writeFailureText(const QFileDevice& file, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // The key doubles as the result code: this literal must stay equal to the one writeFailureKey
    // returns, or a full disk is logged with the file's own error text.
    if (std::strcmp(writeFailureKey(folder), "磁盘空间不足") == 0) {
        const QStorageInfo storage(folder);
        return "disk full (" + std::to_string(storage.isValid() ? storage.bytesAvailable() : 0) + " bytes free)";
    }
    return file.errorString().toStdString();
}

const char* writeFailureKey(const QString& folder) {
    const QStorageInfo storage(QFileInfo(folder).exists() ? folder : QFileInfo(folder).path());
    // Under 1 MiB left: the write ran out of room (a file system may keep a few blocks back).
    if (storage.isValid() && storage.bytesAvailable() < (qint64(1) << 20)) return "磁盘空间不足";
    const QFileInfo info(folder);
    if (info.isDir() && !info.isWritable()) return "没有写入权限";
    return "文件无法写入";
}

namespace {
bool writeAtomically(const QString& path, const QByteArray& data, QString* errorText, bool ownerOnly) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText) *errorText = file.errorString();
        return false;
    }
    // Set while the temporary file is still empty, so no content lies there under wider
    // permissions than the final ones.
    if (ownerOnly) file.setPermissions(kOwnerOnly);
    else keepOrOwnerOnlyPermissions(file, path);
    if (file.write(data) != data.size()) {
        if (errorText) *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (errorText) *errorText = file.errorString();
        return false;
    }
    return true;
}
}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText) {
    return writeAtomically(path, data, errorText, false);
}

bool writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& data, QString* errorText) {
    return writeAtomically(path, data, errorText, true);
}

bool openForOwnerOnlyAppend(QFile& file) {
    // Opening alone would create a missing file with the umask's mode, so it is made here first.
    if (!createOwnerOnlyFileIfMissing(file.fileName())) return false;
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

bool createOwnerOnlyFileIfMissing(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    QFile file(path);
    // NewOnly: never touch a file that appeared in the meantime.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFileInfo::exists(path);
    file.setPermissions(kOwnerOnly);
    file.close();
    return true;
}
