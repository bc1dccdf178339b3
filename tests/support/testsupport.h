#pragma once
// Shared helpers for the test executables.
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

// The folder with the real head scan (../shared/data beside the repository, or the
// environment variable ORVEX_SHARED_DATA_DIR when set).
QString sharedDataDir();
// True when ../shared/data/head/head.obj exists.
bool haveSharedData();
// Folder for screenshots and files a person may want to look at after a run
// (build/test-artifacts/); created on first use.
QString artifactsDir();
// The repository root (for files of the source tree) and the installation the end-to-end
// tests drive (build/install), as configured. Only the support library is compiled with
// these paths, so the other test sources compile the same in every clone (the compiler
// cache keeps one entry for all of them).
QString sourceDir();
QString installDir();
// Writes `lines` ("key=value" lines) into the report file `path`, in place of the lines of
// the same keys; the other lines (other tests write theirs) stay. Test processes running
// side by side merge one at a time (a lock file beside it).
void updateReport(const QString& path, const QString& lines);
// A settings folder private to this test process (set as ORVEX_SETTINGS_DIR by the test
// main); clearSettings() removes every value stored so far.
QString settingsDir();
void clearSettings();
// Writes "example.kiq" and "example.jpg" of the example head at a coarser tessellation and
// texture than the installation's (about 4,800 vertices, a 512 x 256 image) into `folder`:
// a stored scan for tests that follow scans through the hub and the views, where each model
// opened is read and prepared in full. False (with a test failure) when a file cannot be
// written.
bool writeSmallExampleModel(const QString& folder);

}  // namespace testsupport

// Skips the current test, with a clear message, when ../shared/data is absent.
#define ORVEX_REQUIRE_SHARED_DATA()                                                         \
    do {                                                                                    \
        if (!testsupport::haveSharedData())                                                 \
            GTEST_SKIP() << "real scan not found in " << testsupport::sharedDataDir().toStdString() \
                         << " (../shared/data beside the repository); test skipped";         \
    } while (0)

#include <functional>
#include <memory>
#include <QStringList>

namespace testsupport {

// Runs the event loop of this (GUI) thread until `done` returns true or `limitMs` pass;
// returns whether `done` became true.
bool pumpEventsUntil(const std::function<bool()>& done, int limitMs = 60000);

// ffprobe's answer for the first video stream of a file: width, height and the frames
// counted by decoding (all 0 when ffprobe cannot read it).
struct VideoProbe {
    int width = 0, height = 0, frames = 0;
};
VideoProbe probeVideo(const QString& file);

// Collects the log lines (message text only) written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;  // some line contains `text`
private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace testsupport
