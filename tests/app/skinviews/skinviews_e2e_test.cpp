// Skin analysis end to end: the real head (through the "transfer" import route), the Skin
// Analysis panel of the skin tools, the patch view (green region outlines appear on the
// face), "restore" (the face as before), then the wrinkle view and closing the panel (the
// face as before again). Screenshots: build/test-artifacts/skin-before.png,
// skin-patches.png, skin-restored.png, skin-closed.png.
#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's buttons (toolViews/5-1.qml), found by their names (support/pagecontrols.h).
const QString kPatches = QStringLiteral("detectPatches"), kWrinkles = QStringLiteral("detectWrinkle"),
              kRestore = QStringLiteral("restoreTexture"), kClose = QStringLiteral("closeSkinAnalysis");

// Pixels of an area whose green clearly exceeds red and blue (the region outline as lit).
int greenish(const QImage& image, QRect area) {
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGreen(p) > qRed(p) + 50 && qGreen(p) > qBlue(p) + 50) ++n;
        }
    return n;
}

}  // namespace

TEST(SkinViewsEndToEnd, PatchOutlinesOnTheRealHeadAndRestore) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    Screen& screen = run.screen;
    Program& program = run.program;
    run.privateHome();
    ASSERT_TRUE(run.start(true, program.folder() + "/stage"));
    ASSERT_TRUE(screen.waitForScreen("skin-opened.png", showsSkin(60, 0.5)));
    const QRect face = run.faceBox();
    ASSERT_GT(face.width(), 50);

    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    const QImage noPanel = screen.screenshot("skin-no-panel.png");
    ASSERT_TRUE(openToolPanel(screen, program, "5-1", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(screen.waitForScreen("skin-panel.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));
    EXPECT_TRUE(program.waitForLine("detectSkinColor: "));
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("skin-before.png", showsSkin(60, 0.5), &before));
    const int greenBefore = greenish(before, face);

    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, kPatches, "detectPatches: ", 30000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("detectPatches: texture uploaded", from));
    const ScreenCondition outlined{QString("more than %1 green pixels on the face").arg(greenBefore + 40),
                                   [&](const QImage& s, QString& seen) {
                                       const int g = greenish(s, face);
                                       seen = QString("%1 green pixels on the face").arg(g);
                                       return g > greenBefore + 40;
                                   }};
    ASSERT_TRUE(screen.waitForScreen("skin-patches.png", outlined));

    ASSERT_TRUE(clickControlUntil(screen, program, kRestore, "restoreTexture: texture uploaded", 30000, 3, &from))
        << program.tail().toStdString();
    const ScreenCondition asBefore{QString("at most %1 green pixels on the face").arg(greenBefore + 5),
                                   [&](const QImage& s, QString& seen) {
                                       const int g = greenish(s, face);
                                       seen = QString("%1 green pixels on the face").arg(g);
                                       return g <= greenBefore + 5;
                                   }};
    EXPECT_TRUE(screen.waitForScreen("skin-restored.png", asBefore));

    // Closing the panel while a view is shown puts the texture back too.
    ASSERT_TRUE(clickControlUntil(screen, program, kWrinkles, "detectWrinkle: texture uploaded", 30000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, kClose, "restoreTexture: texture uploaded", 30000, 3, &from))
        << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("skin-closed.png", asBefore));
    EXPECT_TRUE(program.running());
}

// The installation's example head has a texture twice as wide as high: the panel shows its
// message and its view buttons do nothing. Screenshot: build/test-artifacts/skin-disabled.png.
TEST(SkinViewsEndToEnd, AWideTextureDisablesTheViews) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    const QImage noPanel = screen.screenshot("skin-disabled-no-panel.png");
    ASSERT_TRUE(openToolPanel(screen, program, "5-1", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(screen.waitForScreen("skin-disabled.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));
    const int from = program.mark();
    click(screen, controlCentre(program, kPatches));
    ASSERT_TRUE(clickControlUntil(screen, program, kClose, "tool panel closed: 5-1"));
    const QString after = program.output().mid(from);
    EXPECT_FALSE(after.contains("detectPatches")) << after.toStdString();
    EXPECT_FALSE(after.contains("restoreTexture")) << after.toStdString();
    EXPECT_FALSE(after.contains("detectSkinColor")) << after.toStdString();
    EXPECT_TRUE(program.running());
}
