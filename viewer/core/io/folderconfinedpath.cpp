/*
 * Joins a name to a folder and checks the result twice, as cleaned text and, for an existing file,
 * with symbolic links resolved.
 */
#include "folderconfinedpath.h"

#include <QDir>
#include <QFileInfo>

QString fileInsideFolder(const QString& folder, QString name) {
    name.replace('\\', '/');
    if (name.isEmpty() || QDir::isAbsolutePath(name)) return QString();
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString full = QDir::cleanPath(base + '/' + name);
    // The added slash keeps /a/bc from passing as inside /a/b.
    if (!full.startsWith(base + '/')) return QString();
    const QFileInfo info(full);
    if (info.exists()) {
        const QString canonicalBase = QFileInfo(base).canonicalFilePath();
        if (!info.canonicalFilePath().startsWith(canonicalBase + '/')) return QString();
    }
    return full;
}
