/*
 * Turns a typed name into a free file name in an export folder. nextExportBaseName only proposes a
 * base, from a file count and existence tests, and creates nothing. reserveExportFile claims a
 * name by creating the file, so a base taken since it was proposed still gets a further number.
 */
#include "exportnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QStandardPaths>

#include <easylogging++.h>

#include "core/system/logpath.h"

#include "core/system/filepathfun.h"
#include "core/mesh/meshoperationcls.h"

namespace ExportNames {

QString safeFileComponent(const QString& name) {
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    QString out;
    for (const QChar ch : name.trimmed()) {
        const bool bad = ch.unicode() < 0x20 || ch.unicode() == 0x7f || reserved.contains(ch) ||
                         ch.category() == QChar::Other_Format;
        out += bad ? QChar('_') : ch;
    }
    // No hidden file, no "." or ".." component.
    for (int i = 0; i < out.size() && out[i] == QChar('.'); ++i) out[i] = QChar('_');
    // Cut last: each replacement above is one for one, so the length is still that of the trimmed
    // name.
    if (out.size() > 100) out.truncate(100);
    return out;
}

QString nextExportBaseName(const QString& folder, const QString& name, const QString& fallback,
                           const QString& suffix, const QStringList& occupied) {
    QString stem = safeFileComponent(name);
    // The fallback (the scan's id; for a mesh of another format its file name) without a
    // file suffix.
    if (stem.isEmpty()) stem = safeFileComponent(QFileInfo(fallback).completeBaseName());
    if (stem.isEmpty()) stem = QStringLiteral("export");
    QStringList suffixes = occupied;
    if (!suffixes.contains(suffix)) suffixes.prepend(suffix);
    const QDir dir(folder);
    const auto taken = [&](const QString& base) {
        for (const QString& s : suffixes)
            if (QFileInfo::exists(dir.filePath(base + QLatin1Char('.') + s))) return true;
        return false;
    };
    // The count is only a starting point: Li.obj and Lisa.obj both begin with Li, so the next base
    // is Li_2 although Li_1 is free. With no .obj but an occupied Li.stl, n is 0 and the loop
    // steps from Li to Li_1.
    int n = countFilesWithPrefixAndSuffix(folder, stem, suffix);
    QString base = n == 0 ? stem : stem + QLatin1Char('_') + QString::number(n);
    while (taken(base)) base = stem + QLatin1Char('_') + QString::number(++n);
    return base;
}

QString reserveExportFile(const QString& folder, const QString& base, const QString& suffix) {
    const QDir dir(folder);
    for (int k = 0; k < 1000; ++k) {
        const QString name = (k == 0 ? base : base + QLatin1Char('_') + QString::number(k)) + QLatin1Char('.') + suffix;
        const QString path = dir.absoluteFilePath(name);
        QFile file(path);
        // NewOnly makes the open fail on an existing file, so testing and claiming the name are
        // one step.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // An export is the client's: readable by its owner only (its writer keeps these).
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return path;
        }
        // If the file exists, the name was merely taken and the next k is tried; if not, the
        // folder refused it and further numbers would not help.
        if (!file.exists()) {
            LOG(ERROR) << "export: " << logPathStr(path) << " cannot be made (" << file.errorString().toStdString() << ")";
            return QString();
        }
    }
    LOG(ERROR) << "export: no free file name for " << logPathStr(dir.filePath(base)) << "." << suffix.toStdString();
    return QString();
}

QString desktopFolder() {
    const auto& desktopOf = meshHooks().desktopFolder;
    return desktopOf ? desktopOf() : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString exportFilesFolder() { return desktopFolder() + QStringLiteral("/ORVEXFiles/"); }

}  // namespace ExportNames
