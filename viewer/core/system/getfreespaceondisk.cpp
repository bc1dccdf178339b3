/*
 * Measures the disk once, in the constructor and so on the creator's thread, which lets the
 * getters answer before the thread is started; run() later uses the same result to clean up only a
 * folder whose disk was really measured.
 */
#include "getfreespaceondisk.h"

#include <QDateTime>
#include <QStorageInfo>
#include <limits>

#include "oldentrycleanup.h"

GetFreeSpaceonDisk::GetFreeSpaceonDisk(const QString& path, int mode, QObject* parent)
    : QThread(parent), m_mode(mode), m_path(path) {
    // An empty path stays unmeasured, so getFreeSpaceGB() answers the largest float.
    if (path.isEmpty()) return;
    const QStorageInfo storage(path);
    if (storage.isValid() && storage.isReady() && storage.bytesTotal() > 0) {
        m_measured = true;
        m_freeBytes = float(storage.bytesAvailable());
        m_totalBytes = float(storage.bytesTotal());
    }
}

float GetFreeSpaceonDisk::getFreeSpaceGB() const {
    if (!m_measured) return std::numeric_limits<float>::max();
    return m_freeBytes / 1024.f / 1024.f / 1024.f;
}

void GetFreeSpaceonDisk::run() {
    if (m_mode == 0 && m_measured) removeOldEntries(m_path, QDateTime::currentSecsSinceEpoch());
}
