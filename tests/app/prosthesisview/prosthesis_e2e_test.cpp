// The chest prosthesis end to end on the installed program with the synthetic chest scan
// opened through the scanner route ("orvex" form, body code 2): the left side view before,
// "圆形" in the front view shows the grey half ball over landmark 2, "应用" lifts the chest
// under it, "删除" takes the prosthesis away, and the side view shows the breast changed
// there and nowhere far from it.
// Screenshots: build/test-artifacts/prosthesis-side-before.png, prosthesis-shown.png,
// prosthesis-side-applied.png (and prosthesis-opened.png, prosthesis-front.png on the way).
#include <QFile>

#include <array>
#include <cmath>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "support/chestfixture.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Screen positions (the window covers the 1920 x 1080 screen; ToolFrame fixes them):
// category buttons 96 x 72 from y 64, tool buttons 48 high every 52 pixels from y 108. The
// C6-1 view's buttons ("圆形", "应用", "删除") are found by their names
// (support/pagecontrols.h).
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::toolButton;
constexpr double kProsthesisRadius = 52.5;  // mm, the half ball's

// Share of the pixels within `radius` of `centre` that show the prosthesis's shade: an even
// grey (the three channels within 3 of each other) between 25 and 60 (0.2 x 0.6 to 0.2 x
// 1.01 of full scale, as the "chestpros" program draws it).
double greyShare(const QImage& image, glm::vec2 centre, double radius) {
    int grey = 0, all = 0;
    for (int y = int(centre.y - radius); y <= int(centre.y + radius); ++y)
        for (int x = int(centre.x - radius); x <= int(centre.x + radius); ++x) {
            if (!image.rect().contains(x, y) || std::hypot(x - centre.x, y - centre.y) > radius) continue;
            const QRgb p = image.pixel(x, y);
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)}), hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            ++all;
            grey += hi - lo <= 3 && lo >= 25 && hi <= 60;
        }
    return all ? double(grey) / all : 0.0;
}

ScreenCondition greyDisc(glm::vec2 centre, double radius, double atLeast) {
    return {QString("grey prosthesis pixels within %1 px of %2,%3 (share > %4)")
                .arg(radius, 0, 'f', 0).arg(centre.x, 0, 'f', 0).arg(centre.y, 0, 'f', 0).arg(atLeast),
            [=](const QImage& image, QString& seen) {
                const double v = greyShare(image, centre, radius);
                seen = QString("grey share %1").arg(v, 0, 'f', 3);
                return v > atLeast;
            }};
}

// Turns the view with the main window's view key ("0" left side, "1" front): the window
// gets the keyboard focus first (the view keys are shortcuts of the main window), and the
// key is pressed again when the tool bar has not logged the view it set; then waits until
// the render scene has drawn the turn.
::testing::AssertionResult pressViewKey(const Screen& screen, Program& program, const QString& window,
                                        const QString& key) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::testing::AssertionResult focused = screen.waitForFocus(window); !focused) return focused;
        const int from = program.mark();
        screen.xdo({"key", key});
        if (program.waitForLine(QStringLiteral("view id: ") + key, from, 15000)) return program.waitForSettled(from);
    }
    return ::testing::AssertionFailure() << "the key " << key.toStdString() << " did not reach the main window; last lines:\n"
                                         << program.tail().toStdString();
}

// Landmarks 0 and 2 of the synthetic chest scan `base` and its front and left side views:
// the model as the program reads it.
struct ChestViews {
    glm::vec3 l0{0.0f}, l2{0.0f};
    glm::mat4 front{1.0f}, side{1.0f};
};
::testing::AssertionResult readChestViews(const QString& base, ChestViews& out) {
    ScopedBodyType chest(2);
    MeshOperationCls m;
    if (!m.loadDtStream(QFile::encodeName(base + ".kiq").toStdString()))
        return ::testing::AssertionFailure() << "the chest scan could not be read";
    out.l0 = m.verts[size_t(m.fmi[0])].vert;
    out.l2 = m.verts[size_t(m.fmi[2])].vert;
    m.setViewMode(1);
    out.front = m.modelMatrix;
    m.setViewMode(0);
    out.side = m.modelMatrix;
    return ::testing::AssertionSuccess();
}

// Starts the program on the chest scan `base` (the window's id into `window`) and, once it
// is shown, opens the "假体隆胸" panel of the chest tools.
::testing::AssertionResult startOnProsthesisPanel(Screen& screen, Program& program, const QString& base, QString& window,
                                                  const QString& openedPicture) {
    if (!program.start({base + ".kiq", base + ".jpg", "orvex", "2"}) || !program.waitForText("Open Model Success!", kOpenLimitMs))
        return ::testing::AssertionFailure() << "the chest scan did not open; last lines:\n" << program.tail().toStdString();
    window = screen.windowId("ORVEX");
    if (window.isEmpty()) return ::testing::AssertionFailure() << "no window";
    if (::testing::AssertionResult shown = screen.waitForScreen(openedPicture, viewNotBlack(60, 0.5)); !shown) return shown;
    if (!program.waitForLine("tool categories: ")) return ::testing::AssertionFailure() << "no tool categories";
    const QStringList categories = toolCategories(program);
    const int chest = categories.indexOf(QString::fromUtf8("胸部工具"));
    if (chest < 0) return ::testing::AssertionFailure() << "no chest tools: " << categories.join(' ').toStdString();
    QStringList tools = openToolList(screen, program, categoryButton(chest), QString::fromUtf8("胸部工具"));
    for (QString& t : tools) t.remove('!');
    const int prosthesisTool = tools.indexOf("C6-1");
    if (prosthesisTool < 0) return ::testing::AssertionFailure() << "no C6-1: " << tools.join(' ').toStdString();
    if (!clickUntil(screen, program, toolButton(prosthesisTool), "tool panel opened: C6-1"))
        return ::testing::AssertionFailure() << "the panel did not open";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ProsthesisEndToEnd, RoundProsthesisAppliedLiftsTheBreastSeenFromTheSide) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString base = program.folder() + "/scan/chest";
    ASSERT_TRUE(chestfix::writeChestFixture(base));

    // Where landmarks 0 and 2 lie on the screen in the front and the left side view.
    ChestViews c;
    ASSERT_TRUE(readChestViews(base, c));
    const glm::vec3 l0 = c.l0, l2 = c.l2, up = glm::normalize(l0 - l2);
    QString window;
    ASSERT_TRUE(startOnProsthesisPanel(screen, program, base, window, "prosthesis-opened.png"));
    const QSize view = screen.windowSize(window);
    const glm::vec2 l2Front = headscan::project(l2, c.front, view), l2Side = headscan::project(l2, c.side, view);
    const glm::vec2 l0Side = headscan::project(l0, c.side, view);
    // The half ball's radius on the screen (the cap faces the viewer in the front view).
    const double radius = glm::distance(l2Front, headscan::project(l2 + float(kProsthesisRadius) * up, c.front, view));
    ASSERT_GT(radius, 40.0);

    QImage opened;
    ASSERT_TRUE(screen.waitForScreen("prosthesis-front.png", viewNotBlack(60, 0.5), &opened));

    // ---- the left side view before
    ASSERT_TRUE(pressViewKey(screen, program, window, "0"));
    QImage sideBefore;
    ASSERT_TRUE(screen.waitForScreen("prosthesis-side-before.png",
                                     areaDiffersFrom(opened, "the front view", boxAround(l2Side, 120), 4.0), &sideBefore));

    // ---- front view, "圆形": the grey half ball over landmark 2
    ASSERT_TRUE(pressViewKey(screen, program, window, "1"));
    QImage frontAgain;
    ASSERT_TRUE(screen.waitForScreen("prosthesis-front.png", areaMatches(opened, "the front view as opened",
                                                                         boxAround(l2Front, int(radius)), 1.0),
                                     &frontAgain));
    EXPECT_LT(greyShare(frontAgain, l2Front, 0.6 * radius), 0.05) << "grey there before the prosthesis";
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisRound", "chest prosthesis loaded (left)"))
        << program.tail().toStdString();
    ASSERT_TRUE(screen.waitForScreen("prosthesis-shown.png", greyDisc(l2Front, 0.6 * radius, 0.9)));

    // ---- "应用": the job draws the footprint and lifts the surface under it
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisApply", "prosthesis: apply", 12000, 5, &from))
        << program.tail().toStdString();
    const QString lifted = program.restAfter("chestProsthesisCommand: ", from);
    const QStringList counts = lifted.split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(counts.size(), 3) << program.tail().toStdString();
    EXPECT_GT(counts[0].toInt(), 100) << lifted.toStdString();
    ASSERT_TRUE(program.waitForLine("prosthesis: applied", from));

    // ---- "删除", the side view again: the breast of landmark 2 stands out further
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisDelete", "chest prostheses deleted")) << program.tail().toStdString();
    ASSERT_TRUE(pressViewKey(screen, program, window, "0"));
    const QRect breast = boxAround(l2Side, int(radius * 1.3));
    // Landmark 0, 110 mm above the breasts, lies outside the footprint: unchanged.
    const QRect above = boxAround(l0Side, 25);
    ASSERT_FALSE(breast.intersects(above));
    EXPECT_TRUE(screen.waitForScreen(
        "prosthesis-side-applied.png",
        allOf({areaDiffersFrom(sideBefore, "the side view before", breast, 4.0),
               areaMatches(sideBefore, "the side view before", above, 1.0)})));
    EXPECT_TRUE(program.running());
}

// The adjustment mode's turn switch: with the lock and "旋转假体" on, a horizontal drag on the
// view turns the half ball about the centre of its cap: the grey shape changes while the
// cap's centre over landmark 2 stays covered.
TEST(ProsthesisEndToEnd, TurnSwitchTurnsTheProsthesisAboutItsCap) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString base = program.folder() + "/scan/chest";
    ASSERT_TRUE(chestfix::writeChestFixture(base));
    ChestViews c;
    ASSERT_TRUE(readChestViews(base, c));
    QString window;
    ASSERT_TRUE(startOnProsthesisPanel(screen, program, base, window, "prosthesis-turn-opened.png"));
    const QSize view = screen.windowSize(window);
    const glm::vec2 l2Front = headscan::project(c.l2, c.front, view);
    const double radius = glm::distance(
        l2Front, headscan::project(c.l2 + float(kProsthesisRadius) * glm::normalize(c.l0 - c.l2), c.front, view));
    ASSERT_GT(radius, 40.0);
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisRound", "chest prosthesis loaded (left)"))
        << program.tail().toStdString();
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("prosthesis-turn-shown.png", greyDisc(l2Front, 0.6 * radius, 0.9), &shown));
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisLock", "prosthesis: adjust on"));
    ASSERT_TRUE(clickControlUntil(screen, program, "prosthesisTurn", "prosthesis: turn on"));

    // A drag of 260 pixels to the right, beside the prosthesis: 0.78 rad about the vertical.
    const QPoint start(int(l2Front.x + 1.5 * radius), int(l2Front.y));
    screen.xdo({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())});
    screen.xdo({"mousedown", "1"});
    for (int dx = 20; dx <= 260; dx += 20)
        screen.xdo({"mousemove", "--sync", QString::number(start.x() + dx), QString::number(start.y())});
    screen.xdo({"mouseup", "1"});
    QImage turned;
    EXPECT_TRUE(screen.waitForScreen(
        "prosthesis-turned.png",
        allOf({areaDiffersFrom(shown, "the prosthesis before the turn", boxAround(l2Front, int(radius)), 2.0),
               greyDisc(l2Front, 0.25 * radius, 0.9)}),
        &turned));
    EXPECT_TRUE(program.running());
}
