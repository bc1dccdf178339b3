/*
 * Shared helpers for tests: folder lookup, a report file merged across processes, log capture,
 * waiting with a live event loop, and making or probing test files. A LogCapture registers its own
 * callback with the logger; logging threads append messages to it under its mutex, and readers
 * take a copy under the same mutex. Its destructor unregisters the callback, so lines must be read
 * while the capture lives. Some helpers report problems as test failures themselves, others only
 * through their return value.
 */
#include "testsupport.h"

#include <QLockFile>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace testsupport {

// The environment variable ORVEX_SHARED_DATA_DIR, when set, names the folder instead (a
// checkout that does not sit beside ../shared, such as a second worktree).
QString sharedDataDir() {
    // A variable that is set but empty counts as unset, so the path built into the program is
    // used.
    const QString fromEnv = qEnvironmentVariable("ORVEX_SHARED_DATA_DIR");
    return QDir::cleanPath(fromEnv.isEmpty() ? QStringLiteral(ORVEX_SHARED_DATA_DIR) : fromEnv);
}

// One file stands for the whole folder: nothing else in it is checked.
bool haveSharedData() { return QFileInfo::exists(sharedDataDir() + "/head/head.obj"); }

QString artifactsDir() {
    const QString dir = QStringLiteral(ORVEX_TEST_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString sourceDir() { return QStringLiteral(ORVEX_SOURCE_DIR); }

QString installDir() { return QStringLiteral(ORVEX_INSTALL_DIR); }

// Merges by key: an old line whose key appears in the new lines is dropped, the other old lines
// stay in order, and the new ones follow. With "a=1" and "b=2" in the file, writing "a=3" leaves
// "b=2", "a=3". Lines starting with # go only when repeated exactly.
void updateReport(const QString& path, const QString& lines) {
    // Tests of several processes share a report file: one merge at a time.
    QLockFile lock(path + ".lock");
    // After 30 seconds without the lock the running test is marked failed and the report stays
    // untouched.
    if (!lock.tryLock(30000)) {
        ADD_FAILURE() << "the report file stays locked: " << path.toStdString();
        return;
    }
    QStringList kept;
    QFile in(path);
    // A report that does not exist yet simply leaves nothing to keep.
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList mine = lines.split('\n', Qt::SkipEmptyParts);
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // The added "=" stops key "fps" from matching "fps_min=3". A line without "=" would
            // gain a false key here, hence the contains('=') test below.
            const QString key = line.section('=', 0, 0) + "=";
            const bool replaced = mine.contains(line) ||
                                  (line.contains('=') && !line.startsWith('#') &&
                                   std::any_of(mine.begin(), mine.end(), [&key](const QString& m) { return m.startsWith(key); }));
            if (!replaced) kept << line;
        }
        in.close();
    }
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) out.write((kept.join('\n') + (kept.isEmpty() ? "" : "\n") + lines + (lines.endsWith('\n') ? "" : "\n")).toUtf8());
}

QString settingsDir() { return qEnvironmentVariable("ORVEX_SETTINGS_DIR"); }

void clearSettings() {
    const QString dir = settingsDir();
    // Without this return an empty path would make QDir mean the current directory, and its .ini
    // files would be deleted.
    if (dir.isEmpty()) return;
    QDir d(dir);
    for (const QString& f : d.entryList(QStringList{"*.ini"}, QDir::Files)) d.remove(f);
}

}  // namespace testsupport

#include <easylogging++.h>
#include <algorithm>
#include <mutex>

namespace testsupport {

namespace {
class CaptureCallback : public el::LogDispatchCallback {
public:
    std::mutex mutex;
    QStringList lines;
protected:
    void handle(const el::LogDispatchData* data) override {
        // The logging thread runs this while a test may be reading the list from another one.
        std::lock_guard<std::mutex> lock(mutex);
        lines << QString::fromStdString(data->logMessage()->message());
    }
};
// Gives each capture a distinct callback name, so captures alive together keep separate lists and
// each removes only its own.
int gCaptureSerial = 0;
}  // namespace

// The logger's callback table is a plain map that a LOG on any thread walks while it holds
// the logger's global lock; adding or removing a capture changes that map, so it takes the
// same lock (else a thread logging at that moment walks a changing map and crashes).
struct LogCapture::Impl {
    std::string name;
    // Owned by the logger's table, not by this struct; valid until the destructor uninstalls it.
    CaptureCallback* callback = nullptr;
};

LogCapture::LogCapture() : d(new Impl) {
    d->name = "testcapture" + std::to_string(++gCaptureSerial);
    el::base::threading::ScopedLock lock(ELPP->lock());
    el::Helpers::installLogDispatchCallback<CaptureCallback>(d->name);
    d->callback = el::Helpers::logDispatchCallback<CaptureCallback>(d->name);
    d->callback->setEnabled(true);
}

LogCapture::~LogCapture() {
    el::base::threading::ScopedLock lock(ELPP->lock());
    el::Helpers::uninstallLogDispatchCallback<CaptureCallback>(d->name);
}

QStringList LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(d->callback->mutex);
    return d->callback->lines;
}

bool LogCapture::contains(const QString& text) const {
    // Searches a snapshot, so the mutex is not held during the search and logging can go on.
    for (const QString& l : lines())
        if (l.contains(text)) return true;
    return false;
}

// The condition is tested before the time, so one that already holds succeeds even with a limit of
// 0. The limit is checked only between rounds: a slow event handler can overrun it.
bool pumpEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short sleep keeps the wait from using a full core when no events are pending.
        QThread::msleep(2);
    }
    return true;
}

}  // namespace testsupport

namespace testsupport {

VideoProbe probeVideo(const QString& file) {
    QProcess p;
    // Counting frames makes ffprobe read the whole stream rather than trust the header, hence the
    // long wait below. If it cannot start, the output is empty and the result keeps its initial
    // values.
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", file});
    p.waitForFinished(60000);
    VideoProbe r;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QStringList kv = line.trimmed().split('=');
        // Expects lines like "width=1280"; the empty piece after the last newline is skipped here.
        if (kv.size() != 2) continue;
        if (kv[0] == "width") r.width = kv[1].toInt();
        if (kv[0] == "height") r.height = kv[1].toInt();
        if (kv[0] == "nb_read_frames") r.frames = kv[1].toInt();
    }
    return r;
}

}  // namespace testsupport

#include "core/io/examplemodel.h"

namespace testsupport {

bool writeSmallExampleModel(const QString& folder) {
    ExampleHeadParams params;
    params.latitudeRings = 60;
    params.longitudeSegments = 80;
    params.textureWidth = 512;
    params.textureHeight = 256;
    const ExampleHead head = makeExampleHead(params);
    const std::string base = QDir(folder).filePath(QStringLiteral("example")).toStdString();
    // The folder has to exist before the saves, and the chain stops at the first step that fails.
    const bool ok = QDir().mkpath(folder) && head.mesh->saveDtStream(base + ".kiq") && head.mesh->saveTexture(base + ".jpg");
    if (!ok) ADD_FAILURE() << "cannot write the example model into " << folder.toStdString();
    return ok;
}

}  // namespace testsupport
