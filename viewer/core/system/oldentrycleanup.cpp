#include "oldentrycleanup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

namespace {

// Files and folders only: no hidden or system entries, no links, no "." and "..".
const QDir::Filters kListed = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;

bool removeFolder(const QString& path, OldEntryCleanupResult& result);

// Removes one listed entry: a file directly, a real folder with its contents. Links are
// left alone.
void removeEntry(const QFileInfo& fi, OldEntryCleanupResult& result) {
    if (fi.isSymLink()) return;
    if (fi.isDir()) {
        removeFolder(fi.absoluteFilePath(), result);
    } else if (QFile::remove(fi.absoluteFilePath())) {
        ++result.removedFiles;
    } else {
        ++result.failed;
    }
}

// Empties and removes one real folder (never a link); true when it is gone.
bool removeFolder(const QString& path, OldEntryCleanupResult& result) {
    const QFileInfoList entries = QDir(path).entryInfoList(kListed);
    for (const QFileInfo& fi : entries) removeEntry(fi, result);
    // rmdir of this folder only: parents that became empty stay.
    if (QDir().rmdir(path)) {
        ++result.removedFolders;
        return true;
    }
    ++result.failed;
    return false;
}

}  // namespace

int ageInDays(qint64 stampSecs, qint64 nowSecs) {
    const qint64 s = nowSecs - stampSecs;
    if (s <= 0) return 0;
    return int((s + 86399) / 86400 - 1);
}

OldEntryCleanupResult removeOldEntries(const QString& folder, qint64 nowSecs, const OldEntryCleanupParams& params) {
    OldEntryCleanupResult result;
    if (folder.isEmpty()) return result;
    const QFileInfo root(folder);
    if (root.isSymLink() || !root.isDir()) {
        LOG(INFO) << "removeOldEntries: not a folder, nothing removed: " << folder.toStdString();
        return result;
    }
    result.ran = true;
    const QFileInfoList entries = QDir(root.absoluteFilePath()).entryInfoList(kListed);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink()) continue;
        if (ageInDays(fi.lastModified().toSecsSinceEpoch(), nowSecs) < params.maxAgeDays) continue;
        removeEntry(fi, result);
    }
    return result;
}
