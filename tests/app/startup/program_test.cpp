// Starts the installed program as a person would (on a private X server), looks at its
// window and starts it a second time.
#include <QImage>
#include <gtest/gtest.h>

#include "support/programdriver.h"

using namespace programdriver;

TEST(Program, StartsShowsItsWindowAndRefusesASecondCopy) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program first(screen);
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(first.waitForText("main window shown", 60000)) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains("argc:1"));

    // The window covers the screen: a dark view (right of the tool bar) above a lighter
    // status line.
    QThread::msleep(1500);
    const QImage image = screen.screenshot("startup-window.png");
    ASSERT_FALSE(image.isNull());
    const QRgb corner = image.pixel(image.width() - 20, image.height() / 3);
    const QRgb status = image.pixel(image.width() / 2, image.height() - 10);
    EXPECT_LT(qGray(corner), 20);
    EXPECT_GT(qGray(status), qGray(corner) + 10);

    QString output;
    EXPECT_EQ(first.runAnother({"/no/such/file.obj"}, &output), 0);
    EXPECT_TRUE(output.contains("EXIT_SUCCESS")) << output.toStdString();
    EXPECT_TRUE(first.running());
}
