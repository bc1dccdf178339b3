// Companion processes, remote-control tool, kiosk lock and the disk-space clean-up job.
// Only processes this test starts itself are ever signalled.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/execontrol.h"
#include "core/system/getfreespaceondisk.h"
#include "core/system/languagessetting.h"
#include "core/system/oldentrycleanup.h"
#include "support/testsupport.h"

namespace {

// ---------------------------------------------------------------- stopping by name

// A copy of sleep under `name` in `dir`, started for 60 s.
std::unique_ptr<QProcess> startDummy(const QString& dir, const QString& name) {
    const QString exe = dir + "/" + name;
    // A second call with the same folder and name reuses the copy already there, since QFile::copy
    // refuses to overwrite an existing file and the call would end in nullptr.
    if (!QFile::exists(exe)) {
        const QString sleep = QFile::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
        if (!QFile::copy(sleep, exe)) return nullptr;
    }
    auto p = std::make_unique<QProcess>();
    p->start(exe, {"60"});
    // The process id is valid only once the process runs, so callers can compare ids right after
    // this returns.
    if (!p->waitForStarted(60000)) return nullptr;
    return p;
}

// Three children: two with the same name and one whose name differs only in the case of its first
// letter. The search must match case exactly, find the pair and leave the third running.
TEST(CompanionProcesses, StopsOnlySameNamedProcesses) {
    // Declared before the processes and so destroyed after them: a QProcess still alive at the end
    // of the test is killed by its destructor before its folder goes.
    QTemporaryDir a, b;
    auto first = startDummy(a.path(), "vizeruzEvi.exe");
    auto second = startDummy(a.path(), "vizeruzEvi.exe");
    // A folder of its own keeps the two spellings apart even on a file system that ignores case.
    auto otherCase = startDummy(b.path(), "VizeruzEvi.exe");
    ASSERT_TRUE(first && second && otherCase);

    const QList<qint64> found = ExeControl::findProcessesByName("vizeruzEvi.exe");
    EXPECT_TRUE(found.contains(first->processId()));
    EXPECT_TRUE(found.contains(second->processId()));
    EXPECT_FALSE(found.contains(otherCase->processId()));
    // This must be an ASSERT and stand before the kill. The kill goes by name alone, so with a
    // third match the test has to stop here instead of signalling a process it did not start.
    ASSERT_EQ(found.size(), 2) << "another process named vizeruzEvi.exe runs; not touching it";

    testsupport::LogCapture log;
    EXPECT_EQ(ExeControl::killProcessByName("vizeruzEvi.exe"), 2);
    EXPECT_TRUE(log.contains("vizeruzEvi.exe"));
    // The wait collects the ended child and updates the QProcess. Without it exitStatus() below
    // would not yet show how the child ended, and the second kill could come before both are gone.
    EXPECT_TRUE(first->waitForFinished(60000));
    EXPECT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);  // ended by the signal

    EXPECT_EQ(otherCase->state(), QProcess::Running);
    // Both matches have ended, so the count is 0 although the differently spelled process still
    // runs.
    EXPECT_EQ(ExeControl::killProcessByName("vizeruzEvi.exe"), 0);
    otherCase->kill();
    otherCase->waitForFinished(60000);
}

// An empty name must match no process, not every process; a name nobody uses gives a count of 0.
TEST(CompanionProcesses, EmptyOrUnknownNameSignalsNothing) {
    EXPECT_TRUE(ExeControl::findProcessesByName("").isEmpty());
    EXPECT_EQ(ExeControl::killProcessByName("no-such-program-7f3a.exe"), 0);
}

// ---------------------------------------------------------------- remote-control tool

void setInstPath(const QString& value) {
    // Lives only for this function: its destructor writes the value out, so the next call into
    // ExeControl can read it from the same INI file.
    QSettings s(ExeControl::systemSettingsFilePath(), QSettings::IniFormat);
    s.setValue("ToDesk/InstPath", value);
}

TEST(RemoteControl, PathFromInstallFolder) {
    // Quotes around the folder are dropped, the space inside it is kept, and the program name is
    // appended.
    EXPECT_EQ(ExeControl::remoteControlToolPathFor("\"/opt/To Desk\""), "/opt/To Desk/ToDesk.exe");
    EXPECT_EQ(ExeControl::remoteControlToolPathFor(""), ExeControl::kDefaultRemoteControlTool);
    // Backslashes come out as forward slashes, also on a platform where they are no separators.
    EXPECT_EQ(ExeControl::remoteControlToolPathFor("C:\\Program Files (x86)\\ToDesk"),
              "C:/Program Files (x86)/ToDesk/ToDesk.exe");
}

// Walks through four states in order: nothing configured, a folder without the tool, a folder with
// a stub, and a relative folder. Each step builds on the settings and files left by the one
// before.
TEST(RemoteControl, StartsTheConfiguredTool) {
    // The settings file outlives a single test, so it is emptied here and again at the end.
    testsupport::clearSettings();
    QString path;
    // Whether the default tool is installed depends on the machine, so the result is compared with
    // the file's existence. The path is filled in either way.
    EXPECT_EQ(ExeControl::getRemoteControlToolPath(path), QFile::exists(ExeControl::kDefaultRemoteControlTool));
    EXPECT_EQ(path, ExeControl::kDefaultRemoteControlTool);

    QTemporaryDir dir;
    setInstPath("\"" + dir.path() + "\"");
    // The folder exists but holds no tool yet, so both the query and the start must answer false.
    EXPECT_FALSE(ExeControl::haveRemoteControlTool());
    EXPECT_FALSE(ExeControl::startRemoteControlTool());

    // A stub tool that leaves a marker file beside itself.
    const QString stub = dir.path() + "/ToDesk.exe";
    {
        // The block closes the file before the stub is started. Until then the script may still
        // sit in the write buffer, and the system may refuse to execute a file that is open for
        // writing.
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Taking the folder from $0 puts the marker into the temporary folder whatever working
        // directory the tool is started in.
        f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    }
    // A newly created file is not executable, so without ExeOwner the stub could not be started.
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The setting is the same as before and only the file is new, so the answer has to follow the
    // disk and not an earlier result.
    EXPECT_TRUE(ExeControl::getRemoteControlToolPath(path));
    EXPECT_EQ(path, stub);
    LanguagesSetting settings;
    EXPECT_TRUE(settings.haveRemoteControl());
    testsupport::LogCapture log;
    settings.openRemoteControl();
    EXPECT_TRUE(log.contains("openRemoteControl:\t" + stub));
    // The stub runs as a process of its own and may write its marker after openRemoteControl() has
    // returned. The loop polls for up to 60 s, and the check after it gives the verdict.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(dir.path() + "/started") && t.elapsed() < 60000) QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(dir.path() + "/started"));

    // A relative install folder is never started.
    setInstPath("ToDesk");
    EXPECT_FALSE(ExeControl::haveRemoteControlTool());
    testsupport::clearSettings();
}

// ---------------------------------------------------------------- kiosk lock

TEST(KioskLock, RoundTripThroughSettings) {
    testsupport::clearSettings();
    LanguagesSetting s;
    // With no stored value the getter returns the text "error", not an empty string.
    EXPECT_EQ(ExeControl::logonShell(), "error");
    EXPECT_TRUE(s.isDsektopLocked());  // missing value counts as locked

    s.setDsektopLocked(true);
    const QString shell = ExeControl::logonShell();
    // The stored shell has to equal the one derived from the program's own folder.
    EXPECT_EQ(shell, ExeControl::kioskShellFor(QCoreApplication::applicationDirPath()));
    EXPECT_TRUE(shell.endsWith("\\UninterruptedORVEX.exe"));
    EXPECT_FALSE(shell.contains('/'));
    EXPECT_TRUE(s.isDsektopLocked());

    // Called without an argument it unlocks, by storing the plain desktop shell.
    s.setDsektopLocked();
    EXPECT_EQ(ExeControl::logonShell(), "explorer.exe");
    EXPECT_FALSE(s.isDsektopLocked());

    // Only the exact text "explorer.exe" counts as unlocked. Another case, a trailing space or an
    // empty value all read as locked.
    const std::pair<const char*, bool> values[] = {
        {"Explorer.exe", true}, {"explorer.exe ", true}, {"", true}, {"explorer.exe", false}};
    for (const auto& v : values) {
        ExeControl::setLogonShell(v.first);
        EXPECT_EQ(s.isDsektopLocked(), v.second) << v.first;
    }
    EXPECT_EQ(ExeControl::kioskShellFor("/opt/orvex/bin"), "\\opt\\orvex\\bin\\UninterruptedORVEX.exe");
    testsupport::clearSettings();
}

// ---------------------------------------------------------------- clean-up

TEST(DiskCleanup, AgeInDays) {
    // A fixed time makes the ages exact to the second, independent of the clock.
    const qint64 now = 1700000000;
    // Pairs of age in seconds and expected days. A day counts only once it is exceeded: 86400 s
    // gives 0 and 86401 s gives 1, so exactly 30 days still gives 29. Times in the future give 0.
    const std::pair<qint64, int> cases[] = {
        {0, 0}, {-5, 0}, {1, 0}, {86400, 0}, {86401, 1}, {172800, 1}, {172801, 2},
        {29 * 86400 + 23 * 3600, 29}, {30 * 86400, 29}, {30 * 86400 + 3600, 30}};
    for (const auto& c : cases) EXPECT_EQ(ageInDays(now - c.first, now), c.second) << c.first;
}

constexpr qint64 kDay = 86400;

void setMtime(const QString& path, qint64 secs) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = secs;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    // With AT_SYMLINK_NOFOLLOW a link gets the time itself. Without it, dating linkDir below would
    // change the folder it points to.
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

void makeFile(const QString& path, qint64 mtime) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    // Closed before the time is set, because writing out the buffered data would move the time
    // back to the present.
    f.close();
    setMtime(path, mtime);
}

TEST(DiskCleanup, AgeTableWithLinksAndHiddenEntries) {
    QTemporaryDir tmp, outside;
    // Taken once and handed to the clean-up, so the ages stay exact however long building the tree
    // takes.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 old = now - 40 * kDay;
    const QString root = tmp.path() + "/ORVEX";
    QDir().mkpath(root);
    // Old enough to be removed, so following a link out of the tree would show as a missing file.
    makeFile(outside.path() + "/precious.png", old);

    // This file and the next sit on either side of the limit: by the table above they are 29 and
    // 30 days old, and only the second goes.
    makeFile(root + "/kept_29d23h.png", now - 29 * kDay - 23 * 3600);
    makeFile(root + "/removed_30d1h.png", now - 30 * kDay - 3600);
    makeFile(root + "/kept_now.png", now);
    makeFile(root + "/kept_future.png", now + 5 * kDay);
    makeFile(root + "/.kept_hidden.png", old);
    // Old folder with newer contents: removed whole.
    QDir().mkpath(root + "/oldDir/inner");
    makeFile(root + "/oldDir/inner/new.png", now);
    makeFile(root + "/oldDir/new.png", now);
    // Creating an entry sets its folder's time to the present, so folders are dated after their
    // contents.
    setMtime(root + "/oldDir/inner", now);
    setMtime(root + "/oldDir", old);
    // Old folder holding a hidden file: emptied, stays.
    QDir().mkpath(root + "/oldWithHidden");
    makeFile(root + "/oldWithHidden/.hidden", now);
    makeFile(root + "/oldWithHidden/visible.png", now);
    setMtime(root + "/oldWithHidden", old);
    // Links pointing outside, themselves old: never followed, never removed.
    ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root + "/linkDir").constData()), 0);
    setMtime(root + "/linkDir", old);
    QDir().mkpath(root + "/oldWithLink");
    ASSERT_EQ(symlink(QFile::encodeName(outside.path() + "/precious.png").constData(),
                      QFile::encodeName(root + "/oldWithLink/link.png").constData()), 0);
    setMtime(root + "/oldWithLink", old);
    // The folder's only old entry, deep inside: its emptied parent (the root) stays.
    setMtime(root, old);

    const OldEntryCleanupResult r = removeOldEntries(root, now);
    EXPECT_TRUE(r.ran);
    EXPECT_TRUE(QFile::exists(root + "/kept_29d23h.png"));
    EXPECT_FALSE(QFile::exists(root + "/removed_30d1h.png"));
    EXPECT_TRUE(QFile::exists(root + "/kept_now.png"));
    EXPECT_TRUE(QFile::exists(root + "/kept_future.png"));
    EXPECT_TRUE(QFile::exists(root + "/.kept_hidden.png"));
    EXPECT_FALSE(QFileInfo::exists(root + "/oldDir"));
    EXPECT_TRUE(QFile::exists(root + "/oldWithHidden/.hidden"));
    EXPECT_FALSE(QFile::exists(root + "/oldWithHidden/visible.png"));
    // isSymLink() looks at the link itself, whereas QFile::exists() would follow it and report on
    // the target.
    EXPECT_TRUE(QFileInfo(root + "/linkDir").isSymLink());
    EXPECT_TRUE(QFileInfo(root + "/oldWithLink/link.png").isSymLink());
    EXPECT_TRUE(QFile::exists(outside.path() + "/precious.png"));
    EXPECT_EQ(r.removedFiles, 4);    // removed_30d1h, oldDir's two, oldWithHidden/visible
    // oldWithHidden and oldWithLink are not counted, as each still holds an entry.
    EXPECT_EQ(r.removedFolders, 2);  // oldDir/inner, oldDir

    // Everything old removed: the cleaned folder itself stays, and so does its parent.
    QTemporaryDir tmp2;
    const QString root2 = tmp2.path() + "/only";
    QDir().mkpath(root2 + "/sub");
    makeFile(root2 + "/sub/a.png", old);
    setMtime(root2 + "/sub", old);
    removeOldEntries(root2, now);
    EXPECT_FALSE(QFileInfo::exists(root2 + "/sub"));
    EXPECT_TRUE(QFileInfo(root2).isDir());

    // A link as the folder to clean is refused.
    EXPECT_FALSE(removeOldEntries(root + "/linkDir", now).ran);
    // QDir takes an empty path as the working directory, so the refusal keeps a missing setting
    // from cleaning that.
    EXPECT_FALSE(removeOldEntries("", now).ran);
}

TEST(DiskCleanup, JobMeasuresAndRunsOnlyInModeZero) {
    QTemporaryDir tmp;
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 40 * kDay;
    makeFile(tmp.path() + "/a.png", old);

    // The disk figures are there before start(), so the constructor measures. Mode 1 then runs
    // without touching the old file, which the mode 0 job below removes from the same folder.
    GetFreeSpaceonDisk other(tmp.path(), 1);
    EXPECT_TRUE(other.diskMeasured());
    EXPECT_GT(other.getFreeSpaceGB(), 0.f);
    EXPECT_LE(other.freeBytes(), other.totalBytes());
    other.start();
    // The file may be looked at only after the run has ended, or a late removal would go
    // unnoticed.
    ASSERT_TRUE(other.wait(10000));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/a.png"));

    GetFreeSpaceonDisk job(tmp.path(), 0);
    job.start();
    ASSERT_TRUE(job.wait(10000));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/a.png"));

    // The disk of a missing folder cannot be measured: the job reports plenty of space
    // and does nothing.
    GetFreeSpaceonDisk missing(tmp.path() + "/not/there", 0);
    EXPECT_FALSE(missing.diskMeasured());
    EXPECT_GE(missing.getFreeSpaceGB(), 10.f);
}

}  // namespace
