// Texture retouch end to end: the real head (through the "transfer" import route), the
// Texture Retouch panel of the skin tools, the whitening slider up (the face gets brighter)
// and back to 0 (as before), and a spot-removal click on the face. Screenshots:
// build/test-artifacts/cosmetology-before.png, -white.png, -restored.png, -spot.png.
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's controls (toolViews/5-2.qml) are found by their names
// (support/pagecontrols.h). The whitening track: value -20 at x 10, +20 at x 310 of the
// 320-wide track.
QPoint whiteningAt(Program& program, int value) {
    const QRect track = controlRect(program, "whiteningSlider");
    return QPoint(track.left() + 10 + (value + 20) * 300 / 40, track.center().y());
}

// Mean grey value of an area of a screenshot.
double meanGrey(const QImage& image, QRect area) {
    area &= image.rect();
    double sum = 0.0;
    long n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    return n ? sum / double(n) : 0.0;
}

}  // namespace

TEST(CosmetologyEndToEnd, WhiteningUpAndBackAndASpotClickOnTheRealHead) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    Screen& screen = run.screen;
    Program& program = run.program;
    run.privateHome();
    ASSERT_TRUE(run.start(true, program.folder() + "/stage"));
    const QSize view = run.view;
    ASSERT_TRUE(screen.waitForScreen("cosmetology-opened.png", showsSkin(60, 0.5)));

    const QRect face = run.faceBox().adjusted(10, 10, -10, -10);
    ASSERT_GT(face.width(), 50);
    ASSERT_GT(face.height(), 50);

    // The Texture Retouch tool (view 5-2) of the skin tools.
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    QStringList tools = openToolList(screen, program, categoryButton(skin), QString::fromUtf8("皮肤分析"));
    for (QString& t : tools) t.remove('!');
    const int tool = tools.indexOf("5-2");
    ASSERT_GE(tool, 0) << tools.join(' ').toStdString();
    const QImage noPanel = screen.screenshot("cosmetology-no-panel.png");
    ASSERT_TRUE(clickUntil(screen, program, toolButton(tool), "tool panel opened: 5-2"));
    ASSERT_TRUE(screen.waitForScreen("cosmetology-panel.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("cosmetology-before.png", showsSkin(60, 0.5), &before));
    const double greyBefore = meanGrey(before, face);

    // Slider to +20: the face gets brighter.
    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, whiteningAt(program, 20), "textureCosmetologyWhiteSld: strength 20", 30000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("texture retouch whitening: uploaded", from));
    QImage white;
    const ScreenCondition brighter{QString("the face box brighter than %1 by 10").arg(greyBefore),
                                   [&](const QImage& s, QString& seen) {
                                       const double g = meanGrey(s, face);
                                       seen = QString("face box grey %1").arg(g);
                                       return g > greyBefore + 10.0;
                                   }};
    ASSERT_TRUE(screen.waitForScreen("cosmetology-white.png", brighter, &white));

    // Back to 0: as before, within 2 grey levels.
    ASSERT_TRUE(clickUntil(screen, program, whiteningAt(program, 0), "textureCosmetologyWhiteSld: strength 0", 30000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("texture retouch whitening: uploaded", from));
    QImage restored;
    const ScreenCondition asBefore{QString("the face box grey within 2 of %1").arg(greyBefore),
                                   [&](const QImage& s, QString& seen) {
                                       const double g = meanGrey(s, face);
                                       seen = QString("face box grey %1").arg(g);
                                       return std::abs(g - greyBefore) <= 2.0;
                                   }};
    EXPECT_TRUE(screen.waitForScreen("cosmetology-restored.png", asBefore, &restored));

    // Spot removal on, then a click on the cheek: texels around the picked point change.
    ASSERT_TRUE(clickControlUntil(screen, program, "spotSwitch", "textureCosmetologyFreckle: spot radius 5"));
    const glm::vec2 cheek = headscan::project((run.head.landmarks[2] + run.head.landmarks[31]) * 0.5f, run.model, view);
    ASSERT_TRUE(clickUntil(screen, program, QPoint(int(cheek.x), int(cheek.y)), "textureCosmetologyFreckle: face ", 30000, 3, &from))
        << program.tail().toStdString();
    const QString spot = program.restAfter("textureCosmetologyFreckle: face ", from);
    EXPECT_FALSE(spot.contains(", 0 squares")) << spot.toStdString();
    EXPECT_TRUE(program.waitForLine("texture retouch spot: uploaded", from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("cosmetology-spot.png");
    EXPECT_TRUE(program.running());
}
