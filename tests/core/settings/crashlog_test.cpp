// Crash traces: a process with crash logging that receives a fatal signal writes the signal
// and a backtrace to its log, then ends by that signal.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <easylogging++.h>

#include <csignal>

#include "core/system/logsetup.h"

namespace {
// Logs an ordinary line before raising, so the test can tell a worker that never got this far from
// one whose crash handler wrote nothing.
void crashingFunctionForTheTrace(int sig) {
    LOG(INFO) << "about to crash";
    std::raise(sig);
}
}  // namespace

// The worker: started by the test below with its log file and signal in the environment.
TEST(DISABLED_CrashWorker, LogsAndDies) {
    const QString logFile = qEnvironmentVariable("ORVEX_CRASH_WORKER_LOG");
    // Without the test's environment the worker stops here, before any signal is raised.
    ASSERT_FALSE(logFile.isEmpty());
    const QString conf = logFile + ".conf";
    ASSERT_TRUE(writeDefaultLoggingConf(conf, logFile));
    ASSERT_TRUE(configureLogging(conf));
    // Comes after the configuration, so that the handlers find the worker's own log file already
    // set when the signal arrives.
    installCrashLogging();
    crashingFunctionForTheTrace(qEnvironmentVariableIntValue("ORVEX_CRASH_WORKER_SIGNAL"));
}

TEST(CrashLog, FatalSignalsLeaveTheSignalAndABacktraceInTheLog) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the sanitizer reports faults itself";
#endif
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString logFile = dir.filePath("logs/crash.log");
        QProcess worker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_CRASH_WORKER_LOG", logFile);
        // Passed as decimal text: on Linux SIGSEGV travels as "11" and the worker reads it back as
        // an integer.
        env.insert("ORVEX_CRASH_WORKER_SIGNAL", QString::number(c.sig));
        env.insert("ORVEX_TEST_LOG", "1");
        worker.setProcessEnvironment(env);
        worker.setProcessChannelMode(QProcess::MergedChannels);
        // The link leads to this test binary itself. The filter selects the worker alone; without
        // it the child would run this test too and start further children.
        worker.start(QFile::symLinkTarget("/proc/self/exe"),
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_CrashWorker.*"});
        ASSERT_TRUE(worker.waitForStarted(10000));
        ASSERT_TRUE(worker.waitForFinished(60000));
        // A worker that fails one of its assertions ends through a normal exit, so it is caught
        // here.
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit) << "the process ends by the signal";
        QFile f(logFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << worker.readAll().toStdString();
        const QString log = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(log.contains("about to crash"));
        EXPECT_TRUE(log.contains("CRASH HANDLED")) << log.toStdString();
        EXPECT_TRUE(log.contains(QString("[%1] signal").arg(c.name))) << log.toStdString();
        const int trace = log.indexOf("Backtrace");
        ASSERT_GE(trace, 0) << log.toStdString();
        // Counting starts at the heading, whose own line end may be one of the three.
        EXPECT_GE(log.mid(trace).count('\n'), 3) << "frames follow\n" << log.toStdString();
    }
}
