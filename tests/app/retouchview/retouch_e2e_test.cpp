// Texture Beauty end to end on the installation's example head: the panel of the skin tools
// (it runs the skin detection), one whitening (the face gets lighter) and Ctrl+Z (the face as
// before). Screenshots: build/test-artifacts/retouch-before.png, retouch-white.png,
// retouch-undone.png.
#include <gtest/gtest.h>

#include <cmath>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's whitening button (toolViews/5-3.qml), found by its name (support/pagecontrols.h).
const QString kWhitening = QStringLiteral("beautyWhitening");

// Mean grey of the box of half size 50 at the view's centre.
double centreGrey(const QImage& image) {
    const QRect box = picture::centreBox(image, 50);
    double sum = 0.0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += qGray(image.pixel(x, y));
    return box.isEmpty() ? 0.0 : sum / double(box.width() * box.height());
}

}  // namespace

using RetouchEndToEnd = ExampleModelTest;

TEST_F(RetouchEndToEnd, WhiteningOnTheExampleHeadAndCtrlZ) {
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString& window = window_;
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    const QImage noPanel = screen.screenshot("retouch-no-panel.png");
    ASSERT_TRUE(openToolPanel(screen, program, "5-3", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(screen.waitForScreen("retouch-panel.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));
    ASSERT_TRUE(program.waitForLine("detectSkinColor: ")) << program.tail().toStdString();
    int from = program.mark();
    ASSERT_TRUE(program.waitForSettled(0));
    // The face as shown before the whitening: a steady shot of it (a settled frame is logged
    // before the screen shows it).
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("retouch-before.png", showsSkin(60, 0.3), &before));
    const double greyBefore = centreGrey(before);

    // One click: one whitening (a second click would whiten twice).
    from = program.mark();
    click(screen, controlCentre(program, kWhitening));
    ASSERT_TRUE(program.waitForText("whiteCommands: retouch 0 applied", 60000, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const ScreenCondition lighter{QString("the face centre lighter than %1 by 2").arg(greyBefore),
                                  [&](const QImage& s, QString& seen) {
                                      const double g = centreGrey(s);
                                      seen = QString("centre grey %1").arg(g);
                                      return g > greyBefore + 2.0;
                                  }};
    ASSERT_TRUE(screen.waitForScreen("retouch-white.png", lighter));

    // Ctrl+Z: the texture taken before the whitening comes back.
    const bool undone = keyUntil(screen, program, window, "ctrl+z", "whiteCommands: retouch 0 undone", 12000, 5, &from);
    ASSERT_TRUE(undone) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const ScreenCondition asBefore{QString("the face centre within 1 grey level of %1").arg(greyBefore),
                                   [&](const QImage& s, QString& seen) {
                                       const double g = centreGrey(s);
                                       seen = QString("centre grey %1").arg(g);
                                       return std::abs(g - greyBefore) <= 1.0;
                                   }};
    EXPECT_TRUE(screen.waitForScreen("retouch-undone.png", asBefore));
    EXPECT_TRUE(program.running());
}
