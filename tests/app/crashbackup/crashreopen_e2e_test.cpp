// End to end: the installed program opens a stored scan, its crash backup is written, the
// program is killed (SIGKILL), and a start with "Crash" shows that scan again
// (build/test-artifacts/crash-reopen.png); the same for a scan at a path longer than 300
// bytes (crash-long-path-reopen.png).
#include <QDir>
#include <QFile>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"
#include "core/backup/crashrecord.h"

using namespace programdriver;

namespace {

const QString kCustomer = QStringLiteral("13800000002");
const QString kScan = QStringLiteral("A_B_C_20240301100000");

// Opens scan kScan of client kCustomer stored under `data` (the program's data folder, set
// in its settings), waits for its crash backup, kills the program and starts it with
// "Crash": the scan is shown again. Screenshots <shots>-before.png and <shots>-reopen.png.
void killAndReopen(const QString& data, const QString& shots) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString dataFolder = data.isEmpty() ? program.folder() + "/data" : program.folder() + "/" + data;
    if (!data.isEmpty()) {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("dataStorageDirectory", dataFolder + "/");
        app.sync();
    }
    // A stored scan of a client: the example model as the scan's files.
    const QString folder = dataFolder + "/ClientModel/" + kCustomer + "/";
    if (!data.isEmpty()) std::printf("[ crash reopen ] scan folder of %d bytes\n", int(QFile::encodeName(folder).size()));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* suffix : {".kiq", ".jpg"})
        ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example" + suffix, folder + kScan + suffix));

    ASSERT_TRUE(program.start({folder, kScan}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen(shots + "-before.png", allOf({viewNotBlack(100, 0.9), showsSkin(100, 0.5)}), &shown));

    // The first backup cycle (5 s) after the opening writes the copy and the record.
    const QString crash = dataFolder + "/crashedModel";
    ASSERT_TRUE(program.waitForFile(crash + "/.dat")) << program.tail().toStdString();
    std::string recFolder, recId;
    ASSERT_TRUE(readCrashRecordFile(QFile::encodeName(crash + "/.dat").toStdString(), recFolder, recId));
    EXPECT_EQ(QString::fromLocal8Bit(recId.c_str()), kScan);
    EXPECT_EQ(QString::fromLocal8Bit(recFolder.c_str()), folder);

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
    EXPECT_TRUE(screen.waitForScreen(shots + "-reopen.png", allOf({viewNotBlack(100, 0.9),
                                                                   matches(shown, "the scan before the crash", 150, 2.0)})))
        << "the scan before the crash is shown again";
    EXPECT_NE(program.output().indexOf(kScan, from), -1) << "the reopened scan is the one of the record";
}

TEST(CrashReopen, KilledProgramReopensTheScanWithCrash) { killAndReopen(QString(), "crash"); }

// A scan whose folder is longer than earlier records held (255 bytes): a data folder deep
// enough that the scan's folder is 300 bytes or more.
TEST(CrashReopen, AScanAtA300BytePathReopensToo) {
    QString deep = "data";
    for (int k = 0; k < 3; ++k) deep += "/" + QString(90, QChar('a' + k));
    ASSERT_GT(QFile::encodeName(QDir::tempPath() + "/x/" + deep + "/ClientModel/13800000002/").size(), 300);
    ASSERT_NO_FATAL_FAILURE(killAndReopen(deep, "crash-long-path"));
}

}  // namespace
