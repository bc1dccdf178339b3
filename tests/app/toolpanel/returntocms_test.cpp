// Handing the desk back to the client-management program, in a child process of this test
// executable: the program is a stub script that writes its arguments into a file.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/system/companionprogram.h"
#include "core/system/execontrol.h"
#include "core/system/softwaretypecls.h"
#include "app/scan/commonbackends.h"

namespace {

// ---------------------------------------------------------------- the child

// Runs only in the child: the variant and the program path come from the environment.
// Prints "returnToCMS returned" when the call came back, then "still running" when the
// event loop went on after it; the process exit code tells how it ended.
TEST(ReturnToCmsChild, DISABLED_Run) {
    const QString variant = qEnvironmentVariable("ORVEX_CHILD_VARIANT");
    const QString program = qEnvironmentVariable("ORVEX_CHILD_CMS");
    const QString crashFolder = qEnvironmentVariable("ORVEX_CHILD_CRASH");
    ExeControl::writeDeviceSettingValue(SoftWareTypeCls::kVariantValueName, variant);
    ExeControl::writeAppSettingValue(CompanionProgram::kCmsPathSetting, program);
    getBackends()->setCrashFolder(crashFolder);
    QTimer::singleShot(0, [] {
        getBackends()->returnToCMS();
        std::printf("returnToCMS returned\n");
        std::fflush(stdout);
        // Runs only when the event loop goes on, i.e. no quit was asked.
        QTimer::singleShot(0, [] {
            std::printf("still running\n");
            std::fflush(stdout);
            QCoreApplication::exit(7);
        });
    });
    const int code = QCoreApplication::exec();
    std::fflush(nullptr);
    std::_Exit(code);
}

// ---------------------------------------------------------------- the parent

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const QString& variant, const QString& program, const QString& crashFolder) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEX_CHILD_VARIANT", variant);
    env.insert("ORVEX_CHILD_CMS", program);
    env.insert("ORVEX_CHILD_CRASH", crashFolder);
    env.insert("ORVEX_TEST_LOG", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ReturnToCmsChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    ChildRun run;
    if (!child.waitForStarted(10000) || !child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        run.output = QString::fromUtf8(child.readAll());
        return run;
    }
    run.output = QString::fromUtf8(child.readAll());
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

// The stub client-management program: writes its arguments (one line) into `out`.
QString writeStub(const QString& installRoot, const QString& out) {
    QDir().mkpath(installRoot + "/bin");
    const QString path = installRoot + "/bin/cms.exe";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QString("#!/bin/sh\necho \"$#:$*\" > '%1.part' && mv '%1.part' '%1'\n").arg(out).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Waits (with a limit) for the stub's output file; its content, or empty.
QString waitForStubOutput(const QString& out, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        QFile f(out);
        if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll()).trimmed();
        QThread::msleep(20);
    }
    return QString();
}

TEST(ReturnToCms, StartsTheProgramWithTheVariantArgumentAndEnds) {
    struct Case {
        const char* variant;
        const char* argument;
        bool endsAtOnce;  // the process ends inside returnToCMS
    };
    const Case cases[] = {{"scan", "ScanType", true}, {"realtime", "RT", true}, {"standard", "XAV", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        QTemporaryDir root, crash;
        const QString out = root.path() + "/cms-arguments.txt";
        const QString program = writeStub(root.path() + "/install", out);
        // A crash-backup record as a running scan leaves it.
        QFile record(crash.path() + "/.dat");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("record");
        record.close();

        const ChildRun run = runChild(c.variant, program, crash.path());
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_EQ(waitForStubOutput(out), QString("1:") + c.argument);
        EXPECT_TRUE(run.output.contains("returnToCMS")) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("still running")) << run.output.toStdString();
        EXPECT_EQ(run.output.contains("returnToCMS returned"), !c.endsAtOnce) << run.output.toStdString();
        if (c.endsAtOnce) EXPECT_FALSE(QFile::exists(crash.path() + "/.dat")) << "crash record left behind";
    }
}

TEST(ReturnToCms, WithoutTheProgramTheViewerKeepsRunning) {
    QTemporaryDir root, crash;
    for (const char* variant : {"scan", "standard"}) {
        SCOPED_TRACE(variant);
        const ChildRun run = runChild(variant, root.path() + "/install/bin/cms.exe", crash.path());
        EXPECT_EQ(run.exitCode, 7) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("client-management program not found")) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("still running")) << run.output.toStdString();
    }
}

}  // namespace
