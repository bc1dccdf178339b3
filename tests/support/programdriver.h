#pragma once
// Drives the installed program as a person would: starts it on a private X server (Xvfb)
// in a private environment, reads its log from its output, looks at the screen
// (ImageMagick's `import`) and sends mouse and keyboard input (`xdotool`).
//
// Waiting. Tests never sleep for a fixed time to let the program catch up: a loaded or
// two-core machine with software rendering can take seconds for what takes milliseconds
// elsewhere. They wait for a condition instead, with a generous limit (kWaitLimitMs) and,
// when it passes, a failure that says what was seen last:
//   program.waitForLine("Open Model Success!", 0, kOpenLimitMs)          a log line (after an output offset)
//   program.waitForSettled(from)                        "view settled": the render scene drew
//                                                       every change made before it
//   program.waitForFile(path)                           a file exists (and is not empty)
//   screen.waitForScreen("x.png", viewNotBlack(), &img) screenshots until the condition holds
//                                                       on two shots in a row with the same
//                                                       view centre (the view is steady)
//   screen.shownWindowId(title)                         a window of that title is on the screen
// Each returns a ::testing::AssertionResult: ASSERT_TRUE(program.waitForLine(...)).
// Screen conditions: viewNotBlack, showsSkin, differsFrom, matches, allOf, or a
// ScreenCondition with an own predicate. `from` offsets are program.mark() (the output
// size before the action), so that lines of earlier actions do not count.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "support/screengrab.h"
#include "support/testsupport.h"

namespace programdriver {

// Limit of every condition wait: long enough for a two-core machine with software
// rendering under full load; a wait that holds returns as soon as it holds.
constexpr int kWaitLimitMs = 60000;
// Opening a scan: its GPU steps include the face analysis' surface sections, which take 40 to
// 70 s in the instrumented build on the software renderer when the machine is loaded.
constexpr int kOpenLimitMs = 180000;

// The sanitizer configuration (build-asan/) runs the instrumented program: a report in its
// output (AddressSanitizer, UndefinedBehaviorSanitizer) fails the test that started it, even
// when the report comes after the test's last check (while the program shuts down).
// Returns the report's first lines, or an empty string when there is none.
inline QString sanitizerReport(const QString& output) {
    static const QRegularExpression report("ERROR: AddressSanitizer|: runtime error: |SUMMARY: UndefinedBehaviorSanitizer");
    const QRegularExpressionMatch m = report.match(output);
    if (!m.hasMatch()) return {};
    const int start = std::max(0, int(output.lastIndexOf('\n', m.capturedStart())) + 1);
    return output.mid(start, 6000);
}

// ---------------------------------------------------------------- folders

// The folders of `folders` that do not exist or are not owner-only (0700), each as
// "<path> <octal mode>" ("-" when missing): folders the program makes for a client's files
// are for its user only.
inline QStringList notOwnerOnly(const QStringList& folders) {
    QStringList wrong;
    for (const QString& f : folders) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            wrong << f + " -";
        else if ((st.st_mode & 07777) != 0700)
            wrong << f + " " + QString::number(st.st_mode & 07777, 8);
    }
    return wrong;
}

// ---------------------------------------------------------------- screen conditions

// A condition on a screenshot. `holds` says whether it holds and writes what it measured
// into `seen` (shown when a wait runs out), e.g. "non-black share 0.12".
struct ScreenCondition {
    QString what;  // e.g. "the view centre is not black"
    std::function<bool(const QImage&, QString& seen)> holds;
};

// Measures of a screenshot (in their own namespace, so that tests with helpers of the
// same names keep compiling).
namespace picture {

// Pixels of the box of half size `half` around the screen centre (clipped to the image).
inline QRect centreBox(const QImage& image, int half) {
    const QPoint c(image.width() / 2, image.height() / 2);
    return QRect(c.x() - half, c.y() - half, 2 * half, 2 * half).intersected(image.rect());
}

// Share of the pixels of the centred box brighter than grey 30.
inline double nonBlackShare(const QImage& image, int half) {
    const QRect box = centreBox(image, half);
    if (box.isEmpty()) return 0.0;
    int lit = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(image.pixel(x, y)) > 30) ++lit;
    return double(lit) / (box.width() * box.height());
}

// Share of the pixels of the centred box that show skin (a warm, lit colour).
inline double skinShare(const QImage& image, int half) {
    const QRect box = centreBox(image, half);
    if (box.isEmpty()) return 0.0;
    int skin = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p)) ++skin;
        }
    return double(skin) / (box.width() * box.height());
}

// Mean grey difference of the centred boxes of two pictures of the same size (a large
// value when the sizes differ).
inline double centreDifference(const QImage& a, const QImage& b, int half) {
    if (a.size() != b.size()) return 255.0;
    const QRect box = centreBox(a, half);
    if (box.isEmpty()) return 0.0;
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (box.width() * box.height());
}

}  // namespace picture

// At least `share` of the centred box is not black.
inline ScreenCondition viewNotBlack(int half = 100, double share = 0.9) {
    return {QString("the view centre (+-%1 px) is not black (share > %2)").arg(half).arg(share),
            [=](const QImage& image, QString& seen) {
                const double v = picture::nonBlackShare(image, half);
                seen = QString("non-black share %1").arg(v, 0, 'f', 3);
                return v > share;
            }};
}

// At least `share` of the centred box shows skin.
inline ScreenCondition showsSkin(int half = 60, double share = 0.5) {
    return {QString("the view centre (+-%1 px) shows skin (share > %2)").arg(half).arg(share),
            [=](const QImage& image, QString& seen) {
                const double v = picture::skinShare(image, half);
                seen = QString("skin share %1").arg(v, 0, 'f', 3);
                return v > share;
            }};
}

// The centred box differs from `before` by more than `atLeast` grey levels on average.
inline ScreenCondition differsFrom(const QImage& before, const QString& name, int half = 150, double atLeast = 4.0) {
    return {QString("the view centre (+-%1 px) differs from %2 (mean grey difference > %3)").arg(half).arg(name).arg(atLeast),
            [=](const QImage& image, QString& seen) {
                const double v = picture::centreDifference(before, image, half);
                seen = QString("difference from %1: %2").arg(name).arg(v, 0, 'f', 2);
                return v > atLeast;
            }};
}

// The centred box matches `reference` within `below` grey levels on average.
inline ScreenCondition matches(const QImage& reference, const QString& name, int half = 150, double below = 1.0) {
    return {QString("the view centre (+-%1 px) matches %2 (mean grey difference < %3)").arg(half).arg(name).arg(below),
            [=](const QImage& image, QString& seen) {
                const double v = picture::centreDifference(reference, image, half);
                seen = QString("difference from %1: %2").arg(name).arg(v, 0, 'f', 2);
                return v < below;
            }};
}

// The mean grey difference of the box `area` (screen pixels) between `a` and `b`; -1 with
// `seen` set when the box is off the screen or the sizes differ.
inline double areaDifference(const QImage& a, const QImage& b, QRect area, QString& seen) {
    const QRect box = area.intersected(b.rect());
    if (box.isEmpty() || a.size() != b.size()) {
        seen = "the area is outside the screen or the screen size changed";
        return -1.0;
    }
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (box.width() * box.height());
}

// The box `area` (screen pixels) differs from the same box of `before` by more than
// `atLeast` grey levels on average: something was drawn there (e.g. a window that opened).
inline ScreenCondition areaDiffersFrom(const QImage& before, const QString& name, QRect area, double atLeast = 2.0) {
    return {QString("the area %1,%2 %3x%4 differs from %5 (mean grey difference > %6)")
                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()).arg(name).arg(atLeast),
            [=](const QImage& image, QString& seen) {
                const double v = areaDifference(before, image, area, seen);
                if (v < 0) return false;
                seen = QString("difference from %1 there: %2").arg(name).arg(v, 0, 'f', 2);
                return v > atLeast;
            }};
}

// The box `area` matches the same box of `reference` within `below` grey levels on average.
inline ScreenCondition areaMatches(const QImage& reference, const QString& name, QRect area, double below = 1.0) {
    return {QString("the area %1,%2 %3x%4 matches %5 (mean grey difference < %6)")
                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()).arg(name).arg(below),
            [=](const QImage& image, QString& seen) {
                const double v = areaDifference(reference, image, area, seen);
                if (v < 0) return false;
                seen = QString("difference from %1 there: %2").arg(name).arg(v, 0, 'f', 2);
                return v < below;
            }};
}

// The square box of half side `half` around `at` (window pixels).
inline QRect boxAround(glm::vec2 at, int half) { return QRect(int(at.x) - half, int(at.y) - half, 2 * half, 2 * half); }

// Every condition holds.
inline ScreenCondition allOf(std::vector<ScreenCondition> conditions) {
    QStringList whats;
    for (const ScreenCondition& c : conditions) whats << c.what;
    return {whats.join(" and "), [conditions](const QImage& image, QString& seen) {
                bool all = true;
                QStringList parts;
                for (const ScreenCondition& c : conditions) {
                    QString one;
                    all = c.holds(image, one) && all;
                    parts << one;
                }
                seen = parts.join("; ");
                return all;
            }};
}

inline QString installDir() { return testsupport::installDir(); }
inline QString programPath() { return installDir() + "/bin/ORVEX"; }

// A private copy of the installation for one program: the program writes beside itself (the
// example model's side file, the custom tool list, the masks of its working folder), so
// programs that run side by side must not share one. The executable is hard-linked (copied
// where that fails), the rest is copied; what the program writes at run time is left out.
class PrivateInstallation {
public:
    PrivateInstallation() : root_(parentFolder() + "/XXXXXX") {
        if (!root_.isValid()) return;
        const QString from = installDir(), to = root_.path();
        ok_ = QDir().mkpath(to + "/bin/logs") && linkOrCopy(from + "/bin/ORVEX", to + "/bin/ORVEX") &&
              copyLogSettings(from + "/bin/logger_conf.conf", to + "/bin/logger_conf.conf") &&
              copyTree(from + "/bin/kiq", to + "/bin/kiq", {}) &&
              copyTree(from + "/meshdesk", to + "/meshdesk", {"*.bmp"});
    }
    bool ok() const { return ok_; }
    QString dir() const { return root_.path(); }
    QString program() const { return root_.path() + "/bin/ORVEX"; }
    QString exampleModel() const { return root_.path() + "/bin/kiq/example.kiq"; }
    // The example's side file as the program writes it: the installation is never written,
    // the user's own copy lives in the data folder (`dataFolder`, below "examples/").
    static QString exampleSideFileIn(const QString& dataFolder) { return dataFolder + "/examples/kiq/example.json"; }

private:
    // Beside the installation, so that a hard link stays on one file system.
    static QString parentFolder() {
        const QString parent = installDir() + "/../test-installations";
        QDir().mkpath(parent);
        return parent;
    }
    static bool linkOrCopy(const QString& from, const QString& to) {
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
        return QFile::copy(from, to) &&
               QFile::setPermissions(to, QFile::permissions(from));
    }
    // The log settings, writing into the copy's own log folder.
    static bool copyLogSettings(const QString& from, const QString& to) {
        QFile in(from), out(to);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
        QByteArray text = in.readAll();
        text.replace(QFile::encodeName(QFileInfo(from).absolutePath() + "/logs"),
                     QFile::encodeName(QFileInfo(to).absolutePath() + "/logs"));
        return out.write(text) == text.size();
    }
    // Copies the folder's files and subfolders; top-level files matching `skip` are left out.
    static bool copyTree(const QString& from, const QString& to, const QStringList& skip) {
        QDir source(from);
        if (!source.exists() || !QDir().mkpath(to)) return false;
        const QStringList skipped = skip.isEmpty() ? QStringList() : source.entryList(skip, QDir::Files);
        for (const QFileInfo& e : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (skipped.contains(e.fileName())) continue;
            const QString target = to + "/" + e.fileName();
            if (e.isDir() ? !copyTree(e.filePath(), target, {}) : !QFile::copy(e.filePath(), target)) return false;
        }
        return true;
    }

    QTemporaryDir root_;
    bool ok_ = false;
};

// Why the program cannot be driven here (empty when it can).
inline QString missingPrerequisite() {
    if (!QFile::exists(programPath())) return "no installation at " + installDir();
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return QString("needs %1 (scripts/setup.sh)").arg(tool);
    return QString();
}

// A private X server (Xvfb, 1920 x 1080 x 24) for one test: the program's window, the
// screenshots and the input events stay apart from tests that run at the same time.
class Screen {
public:
    Screen() {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000)) return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        // Several servers start at once when end-to-end tests run side by side; on a fully
        // loaded machine one can take more than ten seconds to name its display.
        while (t.elapsed() < kWaitLimitMs && server_.state() == QProcess::Running && !out.contains('\n')) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok) display_ = ":" + QString::number(number);
    }
    ~Screen() {
        grabber_.reset();  // its connection first
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(2000);
    }
    bool ok() const { return !display_.isEmpty(); }
    const QString& display() const { return display_; }

    // Runs a tool on this display; its standard output, exit code in `code`.
    QString run(const QString& program, const QStringList& args, int* code = nullptr, int timeoutMs = 20000) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start(program, args);
        // A tool still running at the limit has not done its work (a screenshot half
        // written): it is stopped and counts as failed.
        const bool finished = p.waitForFinished(timeoutMs);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (code) *code = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int xdo(const QStringList& args) const {
        int code = -1;
        run("xdotool", args, &code);
        return code;
    }
    // The whole screen, not saved (null when it could not be read). Read by this process
    // from the X server; ImageMagick's `import` only when that fails.
    QImage grab() const {
        if (!grabber_) grabber_ = std::make_unique<screengrab::ScreenGrabber>(display_);
        const QImage image = grabber_->grab();
        if (!image.isNull()) return image;
        QTemporaryDir dir;
        const QString path = dir.path() + "/screen.png";
        int code = -1;
        run("import", {"-window", "root", path}, &code, kWaitLimitMs);
        return code == 0 ? QImage(path) : QImage();
    }
    // Saves a screenshot as artifactsDir()/name (for a person to look at).
    static void keep(const QImage& image, const QString& name) {
        const QString path = testsupport::artifactsDir() + "/" + name;
        QFile::remove(path);
        screengrab::savePng(image, path);
    }
    // The whole screen, saved as artifactsDir()/name.
    QImage screenshot(const QString& name) const {
        const QImage image = grab();
        keep(image, name);
        return image;
    }
    // Takes screenshots until `condition` holds on two shots in a row whose centres are
    // identical (the view has stopped changing) or `limitMs` pass. The last shot goes to
    // `shot` and is saved as artifactsDir()/name, for a person to look at.
    // `steady` false: one shot where the condition holds is enough.
    ::testing::AssertionResult waitForScreen(const QString& name, const ScreenCondition& condition,
                                             QImage* shot = nullptr, int limitMs = kWaitLimitMs,
                                             bool steady = true) const {
        QElapsedTimer t;
        t.start();
        QImage previous;
        QString seen = "no screenshot taken";
        int shots = 0;
        for (;;) {
            const QImage image = grab();
            ++shots;
            if (image.isNull()) {
                seen = "the screenshot failed";
            } else {
                if (shot) *shot = image;
                const bool holds = condition.holds(image, seen);
                // Steady: the centre (where the view shows the model) is as in the previous
                // shot; the rest of the window may change (the fps label does every second).
                const bool still = !steady || (previous.size() == image.size() &&
                                               picture::centreDifference(previous, image, 300) == 0.0);
                if (holds && still) {
                    keep(image, name);
                    return ::testing::AssertionSuccess();
                }
                if (holds) seen += " (the screen was still changing)";
                previous = image;
            }
            if (t.elapsed() >= limitMs) break;
            QThread::msleep(100);  // between shots only; the loop ends on the condition
        }
        keep(previous, name);
        return ::testing::AssertionFailure()
               << "waited " << t.elapsed() << " ms (" << shots << " screenshots) for " << condition.what.toStdString()
               << "; last seen: " << seen.toStdString() << "; last screenshot: "
               << (testsupport::artifactsDir() + "/" + name).toStdString();
    }

    // The X window id of the first window with exactly this title (waits for it).
    QString windowId(const QString& title, int timeoutMs = kWaitLimitMs) const {
        QElapsedTimer t;
        t.start();
        do {
            const QString out = run("xdotool", {"search", "--name", "^" + QRegularExpression::escape(title) + "$"});
            const QString first = out.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
            if (!first.isEmpty()) return first;
            QThread::msleep(100);
        } while (t.elapsed() < timeoutMs);
        return QString();
    }
    // The X window id of the first window with exactly this title that is shown (mapped):
    // waits for it. A window is found by windowId() as soon as it exists, which may be
    // before it has its final place and size; once shown, it has them.
    QString shownWindowId(const QString& title, int timeoutMs = kWaitLimitMs) const {
        QElapsedTimer t;
        t.start();
        do {
            const QString out =
                run("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
            const QString first = out.split('\n', Qt::SkipEmptyParts).value(0).trimmed();
            if (!first.isEmpty()) return first;
            QThread::msleep(100);
        } while (t.elapsed() < timeoutMs);
        return QString();
    }
    // Waits until the window has the keyboard focus (after `xdotool windowfocus`).
    ::testing::AssertionResult waitForFocus(const QString& id, int limitMs = kWaitLimitMs) const {
        QElapsedTimer t;
        t.start();
        QString focused;
        do {
            focused = run("xdotool", {"getwindowfocus"}).trimmed();
            if (focused == id) return ::testing::AssertionSuccess();
            run("xdotool", {"windowfocus", id});
            QThread::msleep(100);
        } while (t.elapsed() < limitMs);
        return ::testing::AssertionFailure() << "window " << id.toStdString() << " did not get the focus within "
                                             << t.elapsed() << " ms; focused: " << focused.toStdString();
    }
    // Whether a window with exactly this title is mapped (visible) now.
    bool visible(const QString& title) const {
        return !run("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                    .trimmed()
                    .isEmpty();
    }
    // Closes a message window with a key (Return: its default button) as a person does: waits
    // until it is shown (the window may exist before it is mapped), then focuses it and
    // presses the key until no window of that title is visible. A key that arrives before the
    // window takes input is lost, so it is pressed again (every 2 s).
    ::testing::AssertionResult dismiss(const QString& id, const QString& title, const QString& key = "Return",
                                       int limitMs = kWaitLimitMs) const {
        QElapsedTimer t;
        t.start();
        while (!visible(title)) {
            if (t.elapsed() >= limitMs)
                return ::testing::AssertionFailure() << "the window \"" << title.toStdString() << "\" was never shown";
            QThread::msleep(100);  // between looks only; the loop ends when the window is shown
        }
        while (visible(title)) {
            if (t.elapsed() >= limitMs)
                return ::testing::AssertionFailure() << "the window \"" << title.toStdString() << "\" is still shown after "
                                                     << t.elapsed() << " ms of pressing " << key.toStdString();
            run("xdotool", {"windowfocus", "--sync", id});
            run("xdotool", {"key", key});
            QElapsedTimer gone;
            gone.start();
            while (visible(title) && gone.elapsed() < 2000) QThread::msleep(100);  // polls; ends when it is gone
        }
        return ::testing::AssertionSuccess();
    }
    // The window's area on the screen (empty when unknown).
    QRect windowArea(const QString& id) const {
        const QString out = run("xdotool", {"getwindowgeometry", "--shell", id});
        auto value = [&](const char* key) {
            return QRegularExpression(QString("(?m)^%1=(-?\\d+)").arg(key)).match(out).captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    QSize windowSize(const QString& id) const {
        const QString out = run("xdotool", {"getwindowgeometry", "--shell", id});
        const QRegularExpressionMatch w = QRegularExpression("WIDTH=(\\d+)").match(out);
        const QRegularExpressionMatch h = QRegularExpression("HEIGHT=(\\d+)").match(out);
        return QSize(w.captured(1).toInt(), h.captured(1).toInt());
    }

private:
    QProcess server_;
    QString display_;
    // One connection for all shots of this screen (made at the first one).
    mutable std::unique_ptr<screengrab::ScreenGrabber> grabber_;
};

// The program on a screen, in a private environment (settings, data folder, runtime folder).
class Program {
public:
    // The data folder the program was given (its records, scans, copies of side files).
    QString dataFolder() const { return root_.path() + "/data"; }

    explicit Program(const Screen& screen) {
        const QString settings = root_.path() + "/settings", data = root_.path() + "/data",
                      tmp = root_.path() + "/tmp", runtime = root_.path() + "/runtime";
        for (const QString& d : {settings, data, tmp, runtime}) QDir().mkpath(d);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings app(settings + "/RZN.ini", QSettings::IniFormat);
        app.setValue("dataStorageDirectory", data + "/");
        app.sync();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", screen.display());
        env_.insert("ORVEX_SETTINGS_DIR", settings);
        env_.insert("TMPDIR", tmp);
        env_.insert("XDG_RUNTIME_DIR", runtime);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("QSG_RENDER_LOOP", "threaded");
        // A session bus that is not there: Qt's accessibility bridge asks for one while the
        // first window is built, on the GUI thread and without a time limit. With no address
        // the D-Bus library forks a child to start a bus instead ("autolaunch"), and a fork of
        // the instrumented program can hang in the child's allocator, and the program with it.
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-session-bus");
        // Where the program answers where its named controls are (support/pagecontrols.h).
        env_.insert("ORVEX_CONTROL_PROBE", controlProbe());
        if (!install_.ok()) ADD_FAILURE() << "no private copy of the installation under " << install_.dir().toStdString();
    }
    ~Program() {
        // Only for a failed test: a wait that ran out in a retry loop of a passing one is
        // no fault.
        if (waitRanOut_ && ::testing::Test::HasFailure()) {
            const QString stacks = saveStacks();
            if (!stacks.isEmpty()) {
                std::printf("the program's threads when the test ended: %s\n", stacks.toUtf8().constData());
                // The GUI thread's stack also goes to the test's output, which a CI log keeps
                // when the file is gone.
                std::printf("%s\n", guiThreadStack(stacks).toUtf8().constData());
            }
        }
        stop();
        const QString report = sanitizerReport(output());
        if (!report.isEmpty()) ADD_FAILURE() << "the program reported a fault:\n" << report.toStdString();
    }

    QString folder() const { return root_.path(); }
    // The local socket where the running program tells where its named controls are.
    QString controlProbe() const { return root_.path() + "/runtime/controls"; }
    // The file a log line names by its place in the data folder (the log writes the client's
    // folder "<client>": "ClientModel/<client>/x.kiq"), with `customer` as that folder.
    QString dataFile(const QString& logged, const QString& customer) const {
        return folder() + "/data/" + QString(logged).replace("<client>", customer);
    }
    // The program's own copy of the installation (its executable, example model, working folder).
    const PrivateInstallation& installation() const { return install_; }
    // Sets a variable of the program's environment (before start).
    void setEnv(const QString& name, const QString& value) { env_.insert(name, value); }
    // The folder the program is started in, as a shell's current folder (before start).
    void setStartFolder(const QString& folder) { process_.setWorkingDirectory(folder); }

    bool start(const QStringList& args) {
        process_.setProcessEnvironment(env_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(install_.program(), args);
        return process_.waitForStarted(10000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // The program's process id (to hold it up with SIGSTOP and let it go on with SIGCONT).
    qint64 processId() const { return process_.processId(); }
    // The environment the program is started in (for a start the test drives itself).
    const QProcessEnvironment& environment() const { return env_; }

    // Starts one more copy in the same environment and waits for it to end; returns its
    // exit code (-1 when it did not end in time or crashed) and its output.
    int runAnother(const QStringList& args, QString* output, int timeoutMs = 40000) {
        QProcess other;
        other.setProcessEnvironment(env_);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(install_.program(), args);
        const bool ended = other.waitForStarted(10000) && other.waitForFinished(timeoutMs);
        const QString out = QString::fromUtf8(other.readAll());
        if (output) *output = out;
        const QString report = sanitizerReport(out);
        if (!report.isEmpty()) ADD_FAILURE() << "the program reported a fault:\n" << report.toStdString();
        if (!ended) {
            other.kill();
            other.waitForFinished(5000);
            return -1;
        }
        return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Everything the program has written so far.
    const QString& output() {
        process_.waitForReadyRead(50);
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    // Waits until `done` holds for the output (false when the time ran out or the program ended).
    // The rest of the first line after `head` written after output offset `from`, trimmed;
    // empty when no such line came within `limitMs`.
    QString restAfter(const QString& head, int from = 0, int limitMs = kWaitLimitMs) {
        QString rest;
        waitFor([&](const QString& out) {
            const int at = out.indexOf(head, from);
            const int end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end < 0) return false;
            rest = out.mid(at + head.size(), end - at - head.size()).trimmed();
            return true;
        }, limitMs);
        return rest;
    }
    bool waitFor(const std::function<bool(const QString&)>& done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (done(output())) return true;
            if (!running()) return false;
            QThread::msleep(50);
        }
        if (done(output())) return true;
        waitRanOut_ = true;
        return false;
    }

    // Waits until the program's GUI thread has slept without using CPU time for `quietMs`,
    // in its event loop's poll: input already sent to the window has then been handled, so
    // a click or key that shows no effect by now was lost, and sending it again cannot make
    // it act twice. A thread that sleeps elsewhere (on a lock, or waiting for the render
    // thread inside a handler) may still have the input queued. Where the kernel does not
    // say where a thread sleeps, sleeping is enough. False when `limitMs` ran out first or
    // the program has ended.
    bool waitForIdleGui(int quietMs = 300, int limitMs = kWaitLimitMs) {
        QElapsedTimer t;
        t.start();
        const QString stat = QString("/proc/%1/task/%1/stat").arg(process_.processId());
        const QString wchan = QString("/proc/%1/task/%1/wchan").arg(process_.processId());
        auto inEventLoop = [&] {
            QFile f(wchan);
            if (!f.open(QIODevice::ReadOnly)) return true;
            const QByteArray where = f.readAll().trimmed();
            return where.isEmpty() || where == "0" || where.contains("poll");
        };
        auto sample = [&](char* state) -> long long {
            QFile f(stat);
            if (!f.open(QIODevice::ReadOnly)) return -1;
            const QByteArray line = f.readAll();
            // pid (name) state ...: the fields after the name, from the state on; the
            // name may hold spaces and parentheses.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13) return -1;
            *state = fields[0].isEmpty() ? '?' : fields[0][0];
            return fields[11].toLongLong() + fields[12].toLongLong();  // utime + stime
        };
        char state = '?';
        long long before = sample(&state);
        QElapsedTimer quiet;
        quiet.start();
        while (running() && t.elapsed() < limitMs) {
            QThread::msleep(50);  // between samples only; the loop ends on the quiet spell
            const long long now = sample(&state);
            if (now < 0) return false;
            if (now != before || state != 'S' || !inEventLoop()) {
                before = now;
                quiet.restart();
            } else if (quiet.elapsed() >= quietMs) {
                return true;
            }
        }
        waitRanOut_ = waitRanOut_ || running();
        return false;
    }
    bool waitForText(const QString& text, int timeoutMs, int from = 0) {
        return waitFor([&](const QString& out) { return out.indexOf(text, from) >= 0; }, timeoutMs);
    }

    // The output offset now: lines written after it belong to what the test does next.
    int mark() { return output().size(); }

    // The last `count` lines of the output, for failure reports.
    QString tail(int count = 25) {
        const QStringList lines = output().split('\n');
        return lines.mid(std::max(0, int(lines.size()) - count)).join('\n');
    }

    // Waits for a log line containing `text` written after output offset `from`.
    ::testing::AssertionResult waitForLine(const QString& text, int from = 0, int limitMs = kWaitLimitMs) {
        QElapsedTimer t;
        t.start();
        if (waitFor([&](const QString& out) { return out.indexOf(text, from) >= 0; }, limitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no line with \"" << text.toStdString() << "\" after offset " << from << " within " << t.elapsed()
               << " ms" << (running() ? "" : " (the program has ended)") << "; last lines:\n"
               << tail().toStdString();
    }

    // Saves the stacks of all the program's threads (gdb) as
    // artifactsDir()/<suite>.<test>-stacks.txt and returns that path; empty when the program
    // does not run or gdb cannot start. The destructor calls it for a test that failed after
    // a wait ran out, so a program that stopped answering shows where it stands.
    QString saveStacks() {
        if (!running()) return QString();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = test ? QString("%1.%2").arg(test->test_suite_name(), test->name()) : QString("program");
        const QString path = testsupport::artifactsDir() + "/" + QString(name).replace('/', '_') + "-stacks.txt";
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.setStandardOutputFile(path);
        gdb.start("gdb", {"-p", QString::number(process_.processId()), "-batch", "-ex", "thread apply all bt"});
        if (!gdb.waitForStarted(5000)) return QString();
        if (!gdb.waitForFinished(60000)) {
            gdb.kill();
            gdb.waitForFinished(5000);
        }
        return path;
    }

    // The main (GUI) thread's part of a file saveStacks wrote: at most 40 frames, each
    // line cut at 240 characters.
    static QString guiThreadStack(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
        const QString all = QString::fromUtf8(f.readAll());
        const int at = all.indexOf(QRegularExpression("^Thread 1 ", QRegularExpression::MultilineOption));
        if (at < 0) return QString("(no main thread in %1)").arg(path);
        QStringList lines = all.mid(at).split('\n');
        lines = lines.mid(0, 41);
        for (QString& line : lines) line.truncate(240);
        return lines.join('\n');
    }

    // Waits until the render scene has drawn every change made before it logs (the
    // "view settled" line after offset `from`). Take `from` = mark() before the action.
    ::testing::AssertionResult waitForSettled(int from, int limitMs = kWaitLimitMs) {
        return waitForLine("view settled: frame", from, limitMs);
    }

    // Waits until the file exists and is not empty (`allowEmpty`: exists).
    ::testing::AssertionResult waitForFile(const QString& path, int limitMs = kWaitLimitMs, bool allowEmpty = false) {
        QElapsedTimer t;
        t.start();
        auto there = [&] {
            const QFileInfo info(path);
            return info.exists() && (allowEmpty || info.size() > 0);
        };
        while (!there() && t.elapsed() < limitMs) QThread::msleep(50);
        if (there()) return ::testing::AssertionSuccess();
        const QFileInfo info(path);
        return ::testing::AssertionFailure()
               << "no file " << path.toStdString() << (info.exists() ? " with content" : "") << " within "
               << t.elapsed() << " ms; its folder holds: "
               << QDir(info.absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(", ").toStdString()
               << (running() ? "" : "; the program has ended") << "; last lines:\n" << tail().toStdString();
    }

private:
    QTemporaryDir root_;
    PrivateInstallation install_;
    QProcessEnvironment env_;
    QProcess process_;
    QString output_;
    bool waitRanOut_ = false;  // a wait ran out (retry loops let waits run out on purpose)
};

// ---------------------------------------------------------------- common actions

// The tool categories the program logs once its tool panels exist ("tool categories: a b c").
inline QStringList toolCategories(Program& program) {
    const QString out = program.output();
    const int at = out.indexOf(QStringLiteral("tool categories: "));
    if (at < 0) return {};
    const int from = at + 17;
    return out.mid(from, out.indexOf('\n', from) - from).split(' ', Qt::SkipEmptyParts);
}

// Starts the program on its example model and waits until the model is open, the tool
// panels are listed and the window has the focus. The window's id; empty, with the failing
// step added as a failure, when a step does not happen in time.
inline QString startOnExampleModel(Screen& screen, Program& program) {
    auto fail = [&](const char* step) {
        ADD_FAILURE() << step << "\n" << program.tail().toStdString();
        return QString();
    };
    if (!program.start({})) return fail("the program did not start");
    if (!program.waitForLine("Open Model Success!", 0, kOpenLimitMs)) return fail("the example model was not opened");
    if (!program.waitForLine("tool categories: ")) return fail("the tool panels were not listed");
    const QString window = screen.windowId("ORVEX");
    if (window.isEmpty()) return fail("no program window");
    if (!screen.waitForFocus(window)) return fail("the window did not get the focus");
    return window;
}

// The index of the tool category `name` among those the program logged at its start
// ("tool categories: a b c"); fails, naming the logged ones, when it is not among them.
inline ::testing::AssertionResult findCategory(Program& program, const QString& name, int* index) {
    const QStringList categories = program.restAfter("tool categories: ", 0).split(' ', Qt::SkipEmptyParts);
    *index = int(categories.indexOf(name));
    if (*index >= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no category " << name.toStdString() << " among "
                                         << categories.join(' ').toStdString();
}

// The opening of an end-to-end test on the program's example model: skipped without what
// drives the program; otherwise a screen of its own and the program started on the model
// (startOnExampleModel) before the test's body. A test keeps its suite's name:
//   using RetouchEndToEnd = programdriver::ExampleModelTest;
//   TEST_F(RetouchEndToEnd, Whitening) {
//       Screen& screen = *screen_;
//       Program& program = *program_;
//       ... window_ ...
//   }
// A screen of its own and the program on it (not started); skipped without what drives the
// program. A derived SetUp calls this one first and returns when it failed or skipped.
class ProgramOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = missingPrerequisite();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        screen_ = std::make_unique<Screen>();
        ASSERT_TRUE(screen_->ok()) << "Xvfb did not start";
        program_ = std::make_unique<Program>(*screen_);
    }

    std::unique_ptr<Screen> screen_;  // before the program, which goes first
    std::unique_ptr<Program> program_;
};

class ExampleModelTest : public ProgramOnScreenTest {
protected:
    void SetUp() override {
        ProgramOnScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window_ = startOnExampleModel(*screen_, *program_);
        ASSERT_FALSE(window_.isEmpty());
    }

    QString window_;
};


// A click of `button` at `at` (screen pixels); xdotool waits until the pointer got there.
inline void click(const Screen& screen, QPoint at, int button = 1) {
    screen.xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    screen.xdo({"click", QString::number(button)});
}

inline QPoint pixel(glm::vec2 at) { return QPoint(int(std::lround(at.x)), int(std::lround(at.y))); }
inline void click(const Screen& screen, glm::vec2 at, int button = 1) { click(screen, pixel(at), button); }

// The loop of clickUntil and keyUntil: `press` (false: give up) until the log shows
// `effect` after the first press. A press that a busy program handles late counts too, and
// the next press waits until the program has handled this one, since a press that acts
// twice (an export that appends, a toggle, an undo) would repeat or undo the action.
inline bool pressUntil(Program& program, const std::function<bool()>& press, const QString& effect, int waitMs,
                       int attempts, int* from) {
    const int first = program.mark();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!press()) return false;
        if (program.waitForText(effect, waitMs, first) ||
            (program.waitForIdleGui() && program.waitForText(effect, 0, first))) {
            if (from) *from = first;
            return true;
        }
    }
    return false;
}

// Clicks at `at` until the log shows `effect` after the first click: `attempts` tries,
// each waiting `waitMs` for the effect and then, while it has not come, until the program
// has handled the click. `from`, when given, receives the log mark before the first click.
inline bool clickUntil(const Screen& screen, Program& program, QPoint at, const QString& effect, int waitMs = 12000,
                       int attempts = 5, int* from = nullptr) {
    return pressUntil(program, [&] { click(screen, at); return true; }, effect, waitMs, attempts, from);
}
inline bool clickUntil(const Screen& screen, Program& program, glm::vec2 at, const QString& effect, int waitMs = 12000,
                       int attempts = 5, int* from = nullptr) {
    return clickUntil(screen, program, pixel(at), effect, waitMs, attempts, from);
}

// Presses `key` (xdotool's name, e.g. "ctrl+z") in `window`, once it has the focus, until
// the log shows `effect` after the first press; as clickUntil, a press is repeated only
// once the program has handled the one before, so an undo or a toggle never acts twice.
// `from` (optional) gets the output offset before the first press.
inline bool keyUntil(const Screen& screen, Program& program, const QString& window, const QString& key,
                     const QString& effect, int waitMs = 12000, int attempts = 5, int* from = nullptr) {
    return pressUntil(
        program,
        [&] {
            if (!screen.waitForFocus(window)) return false;
            screen.xdo({"key", key});
            return true;
        },
        effect, waitMs, attempts, from);
}

// Screenshots until `done` holds or `limitMs` passed; the last one (saved as `name`).
inline QImage screenUntil(const Screen& screen, const QString& name, const std::function<bool(const QImage&)>& done,
                          int limitMs = kWaitLimitMs) {
    QElapsedTimer t;
    t.start();
    QImage shot;
    do {
        shot = screen.grab();
        if (!shot.isNull() && done(shot)) break;
        QThread::msleep(100);  // between shots only; the loop ends on the condition
    } while (t.elapsed() < limitMs);
    Screen::keep(shot, name);
    return shot;
}

// Opens the tool list of category `key` by clicking its button at `at` and returns the ids
// the frame logged for it ("tool list <key>: ids"; "tool list : " when a list closes).
// The category button toggles its list, so a click is repeated only while the newest
// logged list is not this one: a slow click that lands after its repeat closes the list
// again, which the log shows, and the next round opens it. Empty when the limit passed.
inline QStringList openToolList(const Screen& screen, Program& program, QPoint at, const QString& key,
                                int limitMs = 2 * kWaitLimitMs) {
    const QString head = QStringLiteral("tool list ");
    const QString wanted = head + key + QStringLiteral(": ");
    auto newest = [&](int from) {
        const QString& out = program.output();
        const int at = out.lastIndexOf(head);
        if (at < from) return QString();
        const int end = out.indexOf('\n', at);
        return out.mid(at, end < 0 ? -1 : end - at).trimmed() + QStringLiteral(" ");
    };
    const int start = program.mark();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs && program.running()) {
        const int from = program.mark();
        screen.xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        screen.xdo({"click", "1"});
        // Each click that arrives logs a list line; a lost click logs nothing. While the render
        // thread holds the window (a scan's first GPU step), clicks queue up: a second click
        // sent too early would close the list the first one opens.
        program.waitFor([&](const QString& out) { return out.indexOf(head, from) >= 0; }, kWaitLimitMs);
        const QString line = newest(start);
        if (line.startsWith(wanted)) {
            QStringList ids = line.mid(wanted.size()).split(' ', Qt::SkipEmptyParts);
            return ids;
        }
    }
    ADD_FAILURE() << "the tool list " << key.toStdString() << " did not open within " << limitMs << " ms; last lines:\n"
                  << program.tail().toStdString();
    return {};
}

// The tool-panel frame at the program's default window size: the category bar on the left
// (the basic tools' button first), the open category's tool buttons below each other.
// A namespace of its own, so that a test's own names for these places do not clash.
namespace toolframe {
constexpr int kTitleHeight = 56;
const QPoint kBasicCategory(48, 100);
inline QPoint toolButton(int index) { return {96 + 112, kTitleHeight + 52 + index * 52 + 24}; }
// The category buttons, 72 high from the top of the bar (the basic tools first, the
// simulation category third).
inline QPoint categoryButton(int index) { return {48, kTitleHeight + 8 + index * 72 + 36}; }
// A point of the open tool panel's view, which starts at (320, 100).
inline QPoint panelAt(int x, int y) { return {320 + x, kTitleHeight + 44 + y}; }
// Button `index` of a panel whose buttons stand one below the other (32 high every 40
// pixels from y 12 of its view, centred at x 180).
inline QPoint stackedButton(int index) { return panelAt(180, 12 + 40 * index + 16); }
// Option `k` of the face-analysis data panel: two columns 160 apart, rows 42 apart from y 267.
inline QPoint analysisOption(int k) { return panelAt(95 + 160 * (k % 2), 267 + 42 * (k / 2)); }

// Opens the tool panel `panelId` (e.g. "3-4") of category `key` whose button is at
// `category`: the list, then the tool's button until the frame logs "tool panel opened:
// <id>". False, with the failure added, when the list lacks the tool or the panel did not
// open.
inline bool openToolPanel(const Screen& screen, Program& program, const QString& panelId,
                          QPoint category = kBasicCategory, const QString& key = QString::fromUtf8("基础工具")) {
    QStringList ids = openToolList(screen, program, category, key);
    for (QString& id : ids) id.remove('!');
    const int index = int(ids.indexOf(panelId));
    if (index < 0) {
        ADD_FAILURE() << "no tool " << panelId.toStdString() << " in the list " << key.toStdString() << ": "
                      << ids.join(' ').toStdString();
        return false;
    }
    if (clickUntil(screen, program, toolButton(index), QStringLiteral("tool panel opened: ") + panelId)) return true;
    ADD_FAILURE() << "the tool panel " << panelId.toStdString() << " did not open; last lines:\n"
                  << program.tail().toStdString();
    return false;
}

}  // namespace toolframe

// The path typed into the file dialog titled `title` once it is drawn over `before` (the
// screen before it was asked for) and has the keyboard focus, then Return; succeeds once the
// dialog has closed. Screenshot:
// `<shots>-open-dialog.png`.
inline ::testing::AssertionResult typeIntoFileDialog(const Screen& screen, const QString& title, const QImage& before,
                                                     const QString& path, const QString& shots) {
    // The shown one: a dialog opened before may leave an unmapped window of the same title.
    const QString dialog = screen.shownWindowId(title);
    if (dialog.isEmpty()) return ::testing::AssertionFailure() << "no dialog \"" << title.toStdString() << "\" shown";
    if (::testing::AssertionResult focused = screen.waitForFocus(dialog); !focused) return focused;
    const QRect area = screen.windowArea(dialog);
    // Not waiting for a steady screen: the text cursor of the dialog blinks.
    if (::testing::AssertionResult drawn =
            screen.waitForScreen(shots + "-open-dialog.png", areaDiffersFrom(before, "the screen before the dialog", area),
                                 nullptr, kWaitLimitMs, false);
        !drawn)
        return drawn;
    // The dialog closes once it has taken the path. On a fully loaded machine a key can be
    // lost (the dialog stays open): while it still has the focus, the field's text is
    // selected and typed again. The instrumented program can take many seconds for the
    // typed keys (the dialog completes the path at each), so the path is typed again only
    // once the dialog has stayed open for the whole wait.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            if (screen.run("xdotool", {"getwindowfocus"}).trimmed() != dialog) break;
            screen.xdo({"key", "ctrl+a"});
        }
        screen.xdo({"type", "--delay", "10", path});
        screen.xdo({"key", "Return"});
        QElapsedTimer shown;
        shown.start();
        while (screen.visible(title) && shown.elapsed() < kWaitLimitMs) QThread::msleep(100);  // ends when it closes
        if (!screen.visible(title)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the dialog \"" << title.toStdString() << "\" did not take the path "
                                         << path.toStdString();
}

// Ctrl+O in the main window, the path typed into the open dialog ("打开模型文件") once it is
// drawn and has the keyboard focus, Return. Screenshots: `<shots>-before-dialog.png` and
// `<shots>-open-dialog.png`.
inline ::testing::AssertionResult openThroughDialog(const Screen& screen, const QString& window, const QString& path,
                                                    const QString& shots) {
    const QImage before = screen.screenshot(shots + "-before-dialog.png");
    if (!screen.waitForFocus(window)) return ::testing::AssertionFailure() << "the main window has no focus";
    screen.xdo({"key", "ctrl+o"});
    return typeIntoFileDialog(screen, QString::fromUtf8("打开模型文件"), before, path, shots);
}

}  // namespace programdriver
