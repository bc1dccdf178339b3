// The "Inject" panel end to end on the installed program with the real head opened through
// the import route: a click on the cheek picks the injection point (the region is tinted),
// "应用" with the default 0.5 ml injects and the panel shows the swept volume (0.50 ml), and
// with the magic hand on a drag on the cheek moves it; the personality hand moves a painted
// region. Pictures: build/test-artifacts/inject-*.png.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <QRegularExpression>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The simulation category ("模拟整形", the third) and its Inject tool (the fifth); the
// panel's controls (toolViews/2-5.qml) are found by their names (support/pagecontrols.h).
const QPoint kSimulationCategory = toolframe::categoryButton(2);
const QPoint kInjectTool = toolframe::toolButton(4);
const QString kApply = QStringLiteral("injectApply"), kMagicHand = QStringLiteral("magicHandButton"),
              kPersonalityHand = QStringLiteral("personalityHandButton"),
              kPersonalityDesign = QStringLiteral("personalityDesignButton");

// The last "inject volume shown <v> ml" value after output offset `from`; NaN when none.
double lastShownVolume(const QString& out, int from) {
    static const QRegularExpression line("inject volume shown (-?[0-9.]+) ml");
    double v = std::nan("");
    for (auto it = line.globalMatch(out, from); it.hasNext();) v = it.next().captured(1).toDouble();
    return v;
}

// Drags with the left button from `at` 200 pixels to the right (eight steps) until the
// program logs `effect` (at most five drags).
bool dragRightUntil(const Screen& screen, Program& program, glm::vec2 at, const QString& effect, int waitMs) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int mark = program.mark();
        screen.xdo({"mousemove", "--sync", QString::number(int(at.x)), QString::number(int(at.y))});
        screen.xdo({"mousedown", "1"});
        for (int k = 1; k <= 8; ++k)
            screen.xdo({"mousemove", "--sync", QString::number(int(at.x) + 25 * k), QString::number(int(at.y))});
        screen.xdo({"mouseup", "1"});
        if (program.waitForText(effect, waitMs, mark)) return true;
    }
    return false;
}

// Opens 模拟整形 › 注射 (the panel 2-5).
bool openInjectPanel(const Screen& screen, Program& program) {
    return !openToolList(screen, program, kSimulationCategory, QString::fromUtf8("模拟整形")).isEmpty() &&
           clickUntil(screen, program, kInjectTool, "tool panel opened: 2-5");
}

// A cheek point: a third of the way from the left nose wing (35) to the jaw (13).
glm::vec3 cheekPoint(const headscan::HeadScan& head) {
    return head.snapped[35] + (head.snapped[13] - head.snapped[35]) / 3.0f;
}

}  // namespace

TEST(InjectPanel, RealHeadCheekTakesHalfAMillilitreAndFollowsTheMagicHand) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString& window = run.window;
    ASSERT_TRUE(openInjectPanel(screen, program)) << program.tail().toStdString();

    const glm::vec3 cheek3d = cheekPoint(head);
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    std::printf("cheek on the screen: (%.1f, %.1f)\n", cheek.x, cheek.y);
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("inject-before.png", showsSkin(60, 0.3), &before));

    ASSERT_TRUE(clickUntil(screen, program, cheek, "inject point picked at")) << program.tail().toStdString();
    QImage picked;
    EXPECT_TRUE(screen.waitForScreen("inject-picked.png", areaDiffersFrom(before, "the view before the pick", boxAround(cheek, 30)),
                                     &picked));

    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, kApply, "inject volume shown", 12000, 5, &from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const double shown = lastShownVolume(program.output(), from);
    std::printf("shown volume: %.4f ml\n", shown);
    EXPECT_NEAR(shown, 0.50, 0.01);
    // The panel's volume line turns from 0.00 to 0.50 (its digits from x 375 of the screen).
    QImage applied;
    EXPECT_TRUE(screen.waitForScreen("inject-applied.png",
                                     areaDiffersFrom(picked, "the panel before the injection", QRect(370, 256, 70, 26), 1.0),
                                     &applied));

    // The magic hand: switching it on leaves the head where it is (the other cheek and the
    // nose show as before), then a drag from the cheek towards the screen's right.
    ASSERT_TRUE(clickControlUntil(screen, program, kMagicHand, "magic hand on")) << program.tail().toStdString();
    glm::vec3 otherCheek3d = cheek3d;
    otherCheek3d.z = -otherCheek3d.z;  // z runs to the subject's left
    const glm::vec2 otherCheek =
        headscan::project(otherCheek3d, run.model, run.view);
    const glm::vec2 nose = headscan::project(head.snapped[30], run.model, run.view);
    QImage handBefore;
    ASSERT_TRUE(screen.waitForScreen(
        "inject-magic-before.png",
        allOf({showsSkin(60, 0.3), areaMatches(applied, "the view before the switch", boxAround(otherCheek, 40), 1.0),
               areaMatches(applied, "the view before the switch", boxAround(nose, 25), 1.0)}),
        &handBefore));
    // 200 pixels: a pixel of drag moves the point under the pointer by |D| / 100 mm (about
    // 0.02 mm), so the cheek's centre slides some 4 mm to the right.
    const int pressed = program.mark();
    const bool dragged = dragRightUntil(screen, program, cheek, "free-hand drag (style 2) applied", 15000);
    ASSERT_TRUE(dragged) << program.tail().toStdString();
    // The press asked for the point snapped to the outline: deep in the cheek it stays put.
    EXPECT_TRUE(program.waitForLine("autoAdsorptVert: (", pressed));
    EXPECT_EQ(program.output().indexOf("magic hand snapped to the outline", pressed), -1);
    EXPECT_TRUE(screen.waitForScreen("inject-magic-after.png",
                                     areaDiffersFrom(handBefore, "the view before the drag", boxAround(cheek, 60), 1.0)));
    EXPECT_TRUE(program.running());
}

// With the magic hand on, the pointer over the cheek (no button) previews the region a press
// would take: the program's view mouse hands the move to the hand, which asks for the
// free-hand preview of the face under it. Off, a move previews nothing. A press just inside
// the head's outline snaps to the outline.
// Picture: build/test-artifacts/inject-magic-preview.png.
TEST(InjectPanel, MagicHandPreviewsTheRegionUnderThePointer) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(openInjectPanel(screen, program)) << program.tail().toStdString();
    const glm::vec3 cheek3d = cheekPoint(head);
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    ASSERT_TRUE(screen.waitForScreen("inject-magic-preview-before.png", showsSkin(60, 0.3)));

    // Off: moves over the face preview nothing.
    int from = program.mark();
    for (int k = 0; k < 4; ++k)
        screen.xdo({"mousemove", "--sync", QString::number(int(cheek.x) + 10 * k), QString::number(int(cheek.y))});
    ASSERT_TRUE(clickControlUntil(screen, program, kMagicHand, "magic hand on")) << program.tail().toStdString();
    EXPECT_FALSE(program.output().mid(from).contains("free-hand preview:"));

    // On: a move over the cheek shows the faces around the face under the pointer.
    QRegularExpressionMatch m;
    for (int attempt = 0; attempt < 5 && !m.hasMatch(); ++attempt) {
        from = program.mark();
        screen.xdo({"mousemove", "--sync", QString::number(int(cheek.x) + 8 * attempt), QString::number(int(cheek.y))});
        screen.xdo({"mousemove", "--sync", QString::number(int(cheek.x) + 8 * attempt + 12), QString::number(int(cheek.y))});
        if (program.waitForText("free-hand preview: ", 10000, from))
            m = QRegularExpression("free-hand preview: ([0-9]+) faces within ([0-9]+) rings").match(program.output(), from);
    }
    ASSERT_TRUE(m.hasMatch()) << program.tail().toStdString();
    EXPECT_GT(m.captured(1).toInt(), 10) << "a region, not a face or two";
    EXPECT_EQ(m.captured(2).toInt(), 8) << "one ring per 5 mm of the hand's 40 mm";
    ASSERT_TRUE(program.waitForSettled(from));
    screen.screenshot("inject-magic-preview.png");

    // A press 4 pixels inside the head's outline on the cheek's row (found on the screenshot
    // from the black background 350 pixels beyond the cheek, away from the nose, inwards):
    // the press point snaps to the outline and the hand picks its region there again before
    // it moves.
    const QImage shot = screen.grab();
    ASSERT_FALSE(shot.isNull());
    const glm::vec2 nose = headscan::project(head.snapped[30], run.model, run.view);
    const int away = cheek.x < nose.x ? -1 : 1;
    const auto brightest = [&](int x) {
        const QRgb c = shot.pixel(x, int(cheek.y));
        return std::max({qRed(c), qGreen(c), qBlue(c)});
    };
    const int outside = int(cheek.x) + 350 * away;
    ASSERT_TRUE(outside > 0 && outside < shot.width() && brightest(outside) < 8) << "no background beyond the cheek";
    int edge = -1;
    for (int x = outside; x != int(cheek.x); x -= away)
        if (brightest(x) > 30) {
            edge = x;
            break;
        }
    ASSERT_GT(edge, 0) << "no outline along the cheek's row";
    from = program.mark();
    screen.xdo({"mousemove", "--sync", QString::number(edge - 4 * away), QString::number(int(cheek.y))});
    screen.xdo({"mousedown", "1"});
    EXPECT_TRUE(program.waitForLine("magic hand snapped to the outline at (", from));
    screen.xdo({"mouseup", "1"});
    // The view as reset: a pixel of drag is one mm (the model's scale on screen is 1).
    EXPECT_TRUE(program.waitForLine("magic hand drag applied (model scale 1.000)", from)) << program.tail().toStdString();
}

// The personality hand: a closed stroke round the cheek paints its region; the faces seen
// through it are read back (the design button wakes), "设计" makes the region movable and a
// drag moves it, one undoable edit.
// Pictures: build/test-artifacts/inject-personality-*.png.
TEST(InjectPanel, PersonalityHandMovesThePaintedRegion) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(openInjectPanel(screen, program)) << program.tail().toStdString();
    const glm::vec3 cheek3d = cheekPoint(head);
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    ASSERT_TRUE(clickControlUntil(screen, program, kPersonalityHand, "personality hand on")) << program.tail().toStdString();

    // A closed stroke, a circle of 30 pixels round the cheek point.
    bool painted = false;
    int from = 0;
    for (int attempt = 0; attempt < 3 && !painted; ++attempt) {
        const int mark = from = program.mark();
        const double r = 30.0 + 4.0 * attempt;
        auto at = [&](int k) {
            const double a = 2.0 * M_PI * k / 24.0;
            return QStringList{"mousemove", "--sync", QString::number(int(cheek.x + r * std::cos(a))),
                               QString::number(int(cheek.y + r * std::sin(a)))};
        };
        screen.xdo(at(0));
        screen.xdo({"mousedown", "1"});
        for (int k = 1; k <= 24; ++k) screen.xdo(at(k));
        screen.xdo({"mouseup", "1"});
        painted = program.waitForText("personality region ready", 30000, mark);
    }
    ASSERT_TRUE(painted) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    QImage region;
    ASSERT_TRUE(screen.waitForScreen("inject-personality-region.png", showsSkin(60, 0.3), &region));

    ASSERT_TRUE(clickControlUntil(screen, program, kPersonalityDesign, "personalityHandInit: ", 12000, 5, &from))
        << program.tail().toStdString();
    const QRegularExpressionMatch init =
        QRegularExpression("personalityHandInit: ([0-9]+) painted vertices, ([0-9]+) moved").match(program.output());
    ASSERT_TRUE(init.hasMatch()) << program.tail().toStdString();
    EXPECT_GT(init.captured(1).toInt(), 10) << "the painted circle holds a patch of the cheek";
    EXPECT_GE(init.captured(2).toInt(), init.captured(1).toInt()) << "the region and its blend rings move";
    ASSERT_TRUE(program.waitForSettled(from));
    QImage designed;
    ASSERT_TRUE(screen.waitForScreen("inject-personality-design.png", showsSkin(60, 0.3), &designed));

    const bool dragged = dragRightUntil(screen, program, cheek, "free-hand drag (style 4) applied", 30000);
    ASSERT_TRUE(dragged) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("inject-personality-after.png",
                                     areaDiffersFrom(designed, "the view before the drag", boxAround(cheek, 60), 1.0)));

    // Off: the hand ends and the panel's injection comes back.
    ASSERT_TRUE(clickControlUntil(screen, program, kPersonalityHand, "personality hand off")) << program.tail().toStdString();
    EXPECT_TRUE(program.running());
}
