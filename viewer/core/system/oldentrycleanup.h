#pragma once
// Removal of old captures and recordings from a folder: every file and sub-folder that
// was last modified 30 or more days ago.
//
// Safety: symbolic links are never followed and never removed; hidden and system entries
// are neither aged nor removed; nothing outside the folder and never the folder itself is
// removed (an emptied sub-folder is removed, its parents are not).
#include <QString>
#include <QtGlobal>

// Age in whole days of a time stamp, both in seconds since 1970: with s = now - stamp,
// ceil(s / 86400) - 1 for a stamp before now (1..86400 s give 0, 86401..172800 s give 1),
// 0 for a stamp at or after now.
int ageInDays(qint64 stampSecs, qint64 nowSecs);

struct OldEntryCleanupParams {
    int maxAgeDays = 30;  // entries of this age or older are removed
};

struct OldEntryCleanupResult {
    bool ran = false;        // false: empty path, missing folder or a symbolic link
    int removedFiles = 0;    // files removed, counted at every depth
    int removedFolders = 0;  // folders removed, counted at every depth
    int failed = 0;          // entries that could not be removed (they stay)
};

// Removes the old entries directly inside `folder`, judged at `nowSecs` (seconds since
// 1970). An old sub-folder is removed with everything in it that may be removed, whatever
// the age of its contents; it stays when something in it stays (hidden file, link).
OldEntryCleanupResult removeOldEntries(const QString& folder, qint64 nowSecs,
                                       const OldEntryCleanupParams& params = {});
