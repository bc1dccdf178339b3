#pragma once
// Worker job that measures the free space of the disk holding a folder and, when started
// in mode 0, removes the folder's entries older than 30 days (viewer/core/system/oldentrycleanup.h).
// The creator decides from getFreeSpaceGB whether to start it.
#include <QString>
#include <QThread>

class GetFreeSpaceonDisk : public QThread {
    Q_OBJECT
public:
    // Stores both and measures the disk of `path` (QStorageInfo). mode 0: clean up;
    // any other mode: run() does nothing.
    GetFreeSpaceonDisk(const QString& path, int mode, QObject* parent = nullptr);

    // Free space in GiB (2^30 bytes). When the disk could not be measured (for example
    // the folder does not exist) it answers the largest float, so that no caller starts a
    // clean-up on a guess.
    float getFreeSpaceGB() const;
    bool diskMeasured() const { return m_measured; }
    float freeBytes() const { return m_freeBytes; }
    float totalBytes() const { return m_totalBytes; }

protected:
    // Mode 0 with a measured disk: removeOldEntries(path, now); otherwise nothing.
    void run() override;

private:
    int m_mode;
    QString m_path;
    bool m_measured = false;
    float m_freeBytes = 0.f;
    float m_totalBytes = 0.f;
};
