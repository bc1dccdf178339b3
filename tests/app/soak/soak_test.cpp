// Soak: the installed program started on the real head scan, turned with the mouse and
// closed through its window, many times over; every cycle shows the head, turns it and ends
// cleanly, without a crash trace. Then a fatal signal sent to a running program leaves the
// signal and a backtrace in its log. ORVEX_SOAK_CYCLES sets the number of cycles (20).
#include <QImage>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>

#include "support/programdriver.h"
#include "support/testsupport.h"
#include "windowclose.h"

using namespace programdriver;

namespace {

// Mean grey difference of the centred 300 x 300 box of two screenshots.
double centreDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 0.0;
    const QPoint c(a.width() / 2, a.height() / 2);
    double sum = 0;
    int n = 0;
    for (int y = c.y() - 150; y < c.y() + 150; ++y)
        for (int x = c.x() - 150; x < c.x() + 150; ++x, ++n) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / n;
}

// Takes screenshots until `changed` holds for one (false when `timeoutMs` ran out).
bool waitForPicture(const Screen& screen, const QString& name, const std::function<bool(const QImage&)>& changed,
                    int timeoutMs, QImage* last) {
    QElapsedTimer t;
    t.start();
    do {
        *last = screen.screenshot(name);
        if (!last->isNull() && changed(*last)) return true;
    } while (t.elapsed() < timeoutMs);
    return false;
}

// Share of lit pixels in the centred 200 x 200 box.
double litShare(const QImage& image) {
    if (image.isNull()) return 0.0;
    const QPoint c(image.width() / 2, image.height() / 2);
    int lit = 0, all = 0;
    for (int y = c.y() - 100; y < c.y() + 100; ++y)
        for (int x = c.x() - 100; x < c.x() + 100; ++x, ++all)
            if (qGray(image.pixel(x, y)) > 30) ++lit;
    return double(lit) / all;
}

int cycles() {
    const int n = qEnvironmentVariableIntValue("ORVEX_SOAK_CYCLES");
    return n > 0 ? n : 20;
}

}  // namespace

TEST(Soak, StartOpenTurnQuitCyclesOnTheRealHead) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const QString scan = testsupport::sharedDataDir() + "/head/head_mm.obj";
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    for (int cycle = 1; cycle <= cycles(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        Program program(screen);
        ASSERT_TRUE(program.start({scan}));
        ASSERT_TRUE(program.waitForText("loadThirdPartyMesh Success!", 120000)) << program.output().toStdString();
        ASSERT_TRUE(program.waitForText("main window shown", 60000)) << program.output().toStdString();
        const QString window = screen.windowId("ORVEX");
        ASSERT_FALSE(window.isEmpty());

        QImage shown;
        ASSERT_TRUE(waitForPicture(screen, "soak-shown.png", [](const QImage& i) { return litShare(i) > 0.5; }, kWaitLimitMs,
                                   &shown))
            << "the head is not shown";
        // Turn: a horizontal drag over the view.
        screen.xdo({"mousemove", QString::number(shown.width() / 2 - 100), QString::number(shown.height() / 2 + 80)});
        screen.xdo({"mousedown", "1"});
        for (int i = 0; i < 5; ++i) screen.xdo({"mousemove_relative", "--", "20", "0"});
        screen.xdo({"mouseup", "1"});
        QImage turned;
        EXPECT_TRUE(waitForPicture(screen, "soak-turned.png",
                                   [&](const QImage& i) { return centreDifference(shown, i) > 2.0; }, kWaitLimitMs, &turned))
            << "the head did not turn";

        // Quit through the window's close request; the event loop ends and the program with it.
        ASSERT_TRUE(askWindowToClose(screen.display(), window.toULong()));
        program.waitFor([](const QString&) { return false; }, 60000);
        ASSERT_FALSE(program.running()) << "the program did not end after its window was closed";
        const QString out = program.output();
        EXPECT_TRUE(out.contains("event loop ended: 0")) << out.right(3000).toStdString();
        EXPECT_FALSE(out.contains("CRASH HANDLED")) << out.right(6000).toStdString();
        EXPECT_FALSE(out.contains("ERROR: AddressSanitizer")) << out.right(6000).toStdString();
        if (HasFatalFailure()) return;
    }
}

TEST(Soak, FatalSignalLeavesATraceInTheLog) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the sanitizer reports faults itself";
#endif
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("main window shown", 120000)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const qint64 pid = screen.run("xdotool", {"getwindowpid", window}).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSEGV), 0);
    EXPECT_TRUE(program.waitForText("CRASH HANDLED", kWaitLimitMs)) << program.output().right(3000).toStdString();
    program.waitFor([](const QString&) { return false; }, 30000);
    EXPECT_FALSE(program.running());
    const QString out = program.output();
    EXPECT_TRUE(out.contains("[SIGSEGV] signal")) << out.right(3000).toStdString();
    EXPECT_TRUE(out.contains("Backtrace")) << out.right(3000).toStdString();
}
