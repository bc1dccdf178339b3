#pragma once
// Drives the installed program as a person would: starts it on a private X server (Xvfb)
// in a private environment, reads its log from its output, looks at the screen
// (ImageMagick's `import`) and sends mouse and keyboard input (`xdotool`).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "support/testsupport.h"

namespace programdriver {

inline QString installDir() { return QStringLiteral(ORVEX_INSTALL_DIR); }
inline QString programPath() { return installDir() + "/bin/ORVEX"; }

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
        while (t.elapsed() < 10000 && !out.contains('\n')) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok) display_ = ":" + QString::number(number);
    }
    ~Screen() {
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
        p.waitForFinished(timeoutMs);
        if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int xdo(const QStringList& args) const {
        int code = -1;
        run("xdotool", args, &code);
        return code;
    }
    // The whole screen, saved as artifactsDir()/name.
    QImage screenshot(const QString& name) const {
        const QString path = testsupport::artifactsDir() + "/" + name;
        QFile::remove(path);
        int code = -1;
        run("import", {"-window", "root", path}, &code);
        return code == 0 ? QImage(path) : QImage();
    }
    // The X window id of the first window with exactly this title (waits for it).
    QString windowId(const QString& title, int timeoutMs = 10000) const {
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
    QSize windowSize(const QString& id) const {
        const QString out = run("xdotool", {"getwindowgeometry", "--shell", id});
        const QRegularExpressionMatch w = QRegularExpression("WIDTH=(\\d+)").match(out);
        const QRegularExpressionMatch h = QRegularExpression("HEIGHT=(\\d+)").match(out);
        return QSize(w.captured(1).toInt(), h.captured(1).toInt());
    }

private:
    QProcess server_;
    QString display_;
};

// The program on a screen, in a private environment (settings, data folder, runtime folder).
class Program {
public:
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
    }
    ~Program() { stop(); }

    QString folder() const { return root_.path(); }

    bool start(const QStringList& args) {
        process_.setProcessEnvironment(env_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(programPath(), args);
        return process_.waitForStarted(10000);
    }
    bool running() const { return process_.state() == QProcess::Running; }

    // Starts one more copy in the same environment and waits for it to end; returns its
    // exit code (-1 when it did not end in time or crashed) and its output.
    int runAnother(const QStringList& args, QString* output, int timeoutMs = 40000) {
        QProcess other;
        other.setProcessEnvironment(env_);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(programPath(), args);
        const bool ended = other.waitForStarted(10000) && other.waitForFinished(timeoutMs);
        if (output) *output = QString::fromUtf8(other.readAll());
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
    bool waitFor(const std::function<bool(const QString&)>& done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (done(output())) return true;
            if (!running()) return false;
            QThread::msleep(50);
        }
        return done(output());
    }
    bool waitForText(const QString& text, int timeoutMs, int from = 0) {
        return waitFor([&](const QString& out) { return out.indexOf(text, from) >= 0; }, timeoutMs);
    }

private:
    QTemporaryDir root_;
    QProcessEnvironment env_;
    QProcess process_;
    QString output_;
};

}  // namespace programdriver
