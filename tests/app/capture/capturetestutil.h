#pragma once
// Helpers of the capture tests: a temporary home folder (so that Pictures, Movies and
// Desktop are temporary) and the wait for conversion jobs.
#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

#include "support/testsupport.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace capturetest {

class TemporaryHome {
public:
    TemporaryHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
    }
    ~TemporaryHome() {
        qputenv("HOME", oldHome_);
        if (oldConfig_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString path() const { return dir_.path(); }
    // The Movies location under this home ("Videos" on this system).
    static QString movies() { return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldConfig_;
};

// Waits until `n` conversions have ended (each logs "f.remove():"), so that no job
// outlives the test.
inline bool waitForConversions(const testsupport::LogCapture& log, int n, int limitMs = 30000) {
    return testsupport::pumpEventsUntil([&] { return log.lines().filter("f.remove():").size() >= n; }, limitMs);
}

}  // namespace capturetest
