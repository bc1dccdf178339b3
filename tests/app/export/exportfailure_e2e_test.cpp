// An export onto a full disk says why and stays said: the program's Desktop is a 128 KiB file
// system of its own (a private mount, so the test needs the right to mount; skipped
// otherwise), the OBJ export of the example head runs out of room. The log names "disk
// full" (not the library's "Unknown error"), the alert says 导出失败 and 磁盘空间不足 and stays
// on the screen until it is clicked away. Screenshots: export-full-held.png,
// export-full-dismissed.png.
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

TEST(ExportOntoAFullDisk, SaysDiskFullAndTheAlertStaysUntilClicked) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = program.folder() + "/home", desktop = home + "/Desktop";
    ASSERT_TRUE(QDir().mkpath(desktop));
    // A mount namespace of this test process (and the program it starts): the small file
    // system is seen by nobody else and goes with the process.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace (" << std::strerror(errno) << ")";
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(desktop).constData(), "tmpfs", 0, "size=128k,mode=0700"), 0)
        << std::strerror(errno);
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(desktop)};
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(program.waitForLine("tool categories: "));

    ASSERT_TRUE(openToolPanel(screen, program, "0-2"));
    const QImage before = screen.screenshot("export-full-before.png");
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, stackedButton(0), "alert held: ", 60000, 3, &from)) << program.tail().toStdString();
    const QString held = program.restAfter("alert held: ", from);
    EXPECT_TRUE(held.startsWith(QString::fromUtf8("导出失败"))) << held.toStdString();
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("磁盘空间不足"), from)) << "the alert's second line";
    EXPECT_TRUE(program.output().indexOf("disk full", from) >= 0) << program.tail().toStdString();
    EXPECT_EQ(program.output().indexOf("Unknown error", from), -1);

    // Still there three seconds after the frame that first shows it (a passing alert goes
    // after 1.5 s; the log line comes before that frame). Not a wait for the program: the test
    // watches the screen for that long.
    const QRect box(960 - 60, 540 - 30, 120, 60);
    const ScreenCondition alertShown = areaDiffersFrom(before, "the view before the export", box, 8.0);
    ASSERT_TRUE(screen.waitForScreen("export-full-shown.png", alertShown)) << "the alert never showed";
    QElapsedTimer watched;
    watched.start();
    int shots = 0;
    while (watched.elapsed() < 3000) {
        const QImage shot = screen.screenshot("export-full-held.png");
        QString seen;
        ASSERT_TRUE(alertShown.holds(shot, seen)) << "the alert went after " << watched.elapsed() << " ms: " << seen.toStdString();
        ++shots;
    }
    EXPECT_GT(shots, 1);
    // A click takes it away.
    ASSERT_TRUE(clickUntil(screen, program, box.center(), "alert dismissed", 12000, 3, &from));
    EXPECT_TRUE(screen.waitForScreen("export-full-dismissed.png", areaMatches(before, "the view before the export", box, 8.0)));
    EXPECT_TRUE(program.running());
}
