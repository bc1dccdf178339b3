// The screenshots the end-to-end tests take: the picture of a private X server's screen,
// read over one connection through shared memory, checked against ImageMagick's `import`
// and against what was drawn; a shot a test keeps is not overwritten by the next one.
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/screengrab.h"

// Last: its macros (Bool, Status, None) would break the Qt headers.
#include <X11/Xlib.h>

using namespace programdriver;

namespace {

// Fills a rectangle of the root window of `display` with `rgb` (0xRRGGBB) and waits until
// the server has done it.
void fillRoot(const QString& display, QRect box, unsigned long rgb) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    GC gc = XCreateGC(x, root, 0, nullptr);
    XSetForeground(x, gc, rgb);
    XFillRectangle(x, root, gc, box.x(), box.y(), unsigned(box.width()), unsigned(box.height()));
    XFreeGC(x, gc);
    XSync(x, False);
    XCloseDisplay(x);
}

}  // namespace

TEST(ScreenGrab, SharedMemoryShotsMatchImportAndWhatWasDrawn) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
        GTEST_SKIP() << "needs Xvfb and ImageMagick (scripts/setup.sh)";
    programdriver::Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    // Connected first: when its last client leaves, the server starts afresh with a blank screen.
    screengrab::ScreenGrabber grabber(screen.display());
    fillRoot(screen.display(), QRect(100, 120, 300, 200), 0xd04020);
    fillRoot(screen.display(), QRect(1700, 900, 50, 40), 0x10e0a0);

    EXPECT_TRUE(grabber.sharedMemory()) << "Xvfb offers MIT-SHM: shots should not go through the socket";
    const QImage shot = grabber.grab();
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    EXPECT_EQ(shot.pixel(101, 121), 0xffd04020u);
    EXPECT_EQ(shot.pixel(399, 319), 0xffd04020u);
    EXPECT_EQ(shot.pixel(1749, 939), 0xff10e0a0u);
    EXPECT_NE(shot.pixel(400, 320), 0xffd04020u);

    // The same pixels as ImageMagick reads them, every one.
    QTemporaryDir dir;
    const QString path = dir.path() + "/import.png";
    int code = -1;
    screen.run("import", {"-window", "root", path}, &code, kWaitLimitMs);
    ASSERT_EQ(code, 0);
    const QImage imported = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(imported.size(), shot.size());
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != imported.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(ScreenGrab, AKeptShotStaysAsItWasWhileLaterShotsShowTheChanges) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "needs Xvfb (scripts/setup.sh)";
    programdriver::Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    const QRect box(500, 500, 80, 60);
    ASSERT_FALSE(screen.grab().isNull());  // the screen's connection, which keeps the server from starting afresh
    fillRoot(screen.display(), box, 0xff0000);
    const QImage red = screen.grab();
    ASSERT_FALSE(red.isNull());

    fillRoot(screen.display(), box, 0x00ff00);
    const QImage green = screen.grab();
    fillRoot(screen.display(), box, 0x0000ff);
    {
        // A shot nobody keeps: its buffer is the one the next shot reuses.
        const QImage passing = screen.grab();
        EXPECT_EQ(passing.pixel(510, 510), 0xff0000ffu);
    }
    fillRoot(screen.display(), box, 0xffffff);
    const QImage white = screen.grab();

    EXPECT_EQ(red.pixel(510, 510), 0xffff0000u);
    EXPECT_EQ(green.pixel(510, 510), 0xff00ff00u);
    EXPECT_EQ(white.pixel(510, 510), 0xffffffffu);
}

TEST(ScreenGrab, NoServerGivesANullShot) {
    EXPECT_TRUE(screengrab::grabScreen(":4711").isNull());
    screengrab::ScreenGrabber grabber(":4711");
    EXPECT_FALSE(grabber.sharedMemory());
    EXPECT_TRUE(grabber.grab().isNull());
}
