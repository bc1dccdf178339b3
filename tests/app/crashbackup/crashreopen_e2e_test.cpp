// End to end: the installed program opens a stored scan, its crash backup is written, the
// program is killed (SIGKILL), and a start with "Crash" shows that scan again
// (build/test-artifacts/crash-reopen.png).
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"
#include "utils/crashrecord.h"

using namespace programdriver;

namespace {

const QString kCustomer = QStringLiteral("13800000002");
const QString kScan = QStringLiteral("A_B_C_20240301100000");

TEST(CrashReopen, KilledProgramReopensTheScanWithCrash) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    // A stored scan of a client: the example model as the scan's files.
    const QString folder = program.folder() + "/data/ClientModel/" + kCustomer + "/";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* suffix : {".kiq", ".jpg"})
        ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example" + suffix, folder + kScan + suffix));

    ASSERT_TRUE(program.start({folder, kScan}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("crash-before.png", allOf({viewNotBlack(100, 0.9), showsSkin(100, 0.5)}), &shown));

    // The first backup cycle (5 s) after the opening writes the copy and the record.
    const QString crash = program.folder() + "/data/crashedModel";
    ASSERT_TRUE(program.waitForFile(crash + "/.dat"));
    std::string recFolder, recId;
    ASSERT_TRUE(readCrashRecordFile(QFile::encodeName(crash + "/.dat").toStdString(), recFolder, recId));
    EXPECT_EQ(QString::fromLocal8Bit(recId.c_str()), kScan);

    // kill -9: the process of the program's window.
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(screen.run("xdotool", {"getwindowpid", window}).trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 1) << "no process id for the window";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !program.running(); }, kWaitLimitMs) || !program.running());
    EXPECT_TRUE(QFile::exists(crash + "/.dat")) << "a crash leaves the record";

    const int from = program.mark();
    ASSERT_TRUE(program.start({"Crash"}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("crash-reopen.png", allOf({viewNotBlack(100, 0.9),
                                                                 matches(shown, "the scan before the crash", 150, 2.0)})))
        << "the scan before the crash is shown again";
    EXPECT_NE(program.output().indexOf(kScan, from), -1) << "the reopened scan is the one of the record";
}

}  // namespace
