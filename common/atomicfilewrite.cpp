/*
 * Replaces or creates files so that permissions are settled before content becomes visible.
 * Whole-file writes go through a QSaveFile and take effect only at commit, while appends first
 * make sure an owner-only file exists.
 */
#include "common/atomicfilewrite.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText) {
    // Read before the commit, since afterwards the path exists in both cases and the choice of
    // permissions below would be lost.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText) *errorText = file.errorString();
        return false;
    }
    // The temporary file is renamed onto the target: its permissions become the file's.
    if (existed)
        file.setPermissions(QFile::permissions(path));
    else
        file.setPermissions(kOwnerOnly);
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

bool openForOwnerOnlyAppend(QFile& file) {
    // Creation comes first because an append open would itself create a missing file, with the
    // default permissions instead.
    if (!createOwnerOnlyFileIfMissing(file.fileName())) return false;
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

bool createOwnerOnlyFileIfMissing(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    QFile file(path);
    // NewOnly: never touch a file that appeared in the meantime.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFileInfo::exists(path);
    // The file is still empty here, so no content is ever written under wider permissions.
    file.setPermissions(kOwnerOnly);
    file.close();
    return true;
}
