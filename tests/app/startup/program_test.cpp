// Starts the installed program as a person would (under Xvfb), looks at its window and
// starts it a second time.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {
const QString kInstall = QStringLiteral(ORVEX_INSTALL_DIR);

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (done()) return true;
        QThread::msleep(100);
    }
    return done();
}

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A private environment: settings, data folder, local-socket folder and runtime folder.
struct Sandbox {
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Sandbox() {
        const QString settings = root.path() + "/settings", data = root.path() + "/data",
                      tmp = root.path() + "/tmp", runtime = root.path() + "/runtime";
        for (const QString& d : {settings, data, tmp, runtime}) QDir().mkpath(d);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings app(settings + "/RZN.ini", QSettings::IniFormat);
        app.setValue("dataStorageDirectory", data + "/");
        app.sync();
        env.insert("ORVEX_SETTINGS_DIR", settings);
        env.insert("TMPDIR", tmp);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QSG_RENDER_LOOP", "threaded");
    }
    std::unique_ptr<QProcess> start(const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(kInstall + "/bin/ORVEX", args);
        return p;
    }
};

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}
}  // namespace

TEST(Program, StartsShowsItsWindowAndRefusesASecondCopy) {
    if (!QFile::exists(kInstall + "/bin/ORVEX")) GTEST_SKIP() << "no installation at " << kInstall.toStdString();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    Sandbox box;
    auto first = box.start();
    ASSERT_TRUE(first->waitForStarted(10000));
    QString output;
    ASSERT_TRUE(waitFor([&] {
        first->waitForReadyRead(100);
        output += QString::fromUtf8(first->readAll());
        return output.contains("main window shown") || first->state() == QProcess::NotRunning;
    }, 60000)) << output.toStdString();
    ASSERT_EQ(first->state(), QProcess::Running) << output.toStdString();
    EXPECT_TRUE(output.contains("argc:1"));

    // Let it draw, then take a screenshot of the whole screen.
    QThread::msleep(1500);
    const QString shot = testsupport::artifactsDir() + "/startup-window.png";
    QFile::remove(shot);
    ASSERT_EQ(QProcess::execute("import", {"-window", "root", shot}), 0);
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The window covers the screen: black view (beside the model in its centre) above a
    // lighter status line.
    const QRgb top = image.pixel(20, image.height() / 3);
    const QRgb status = image.pixel(image.width() / 2, image.height() - 10);
    EXPECT_LT(qGray(top), 20);
    EXPECT_GT(qGray(status), qGray(top) + 10);

    auto second = box.start({"/no/such/file.obj"});
    ASSERT_TRUE(second->waitForFinished(40000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardOutput()).contains("EXIT_SUCCESS"));
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}
