// The chest tools end to end on the installed program with the synthetic chest scan opened
// through the scanner route ("orvex" form, body code 2): the five landmarks clicked on their
// spots in the Key points panel (prompts shown, the placement completes, "恢复定点" takes it
// back from its backup and shows it), "乳房上拉" shows its
// regions and a slider drag moves the chest, "魔术手" lets a drag on a breast move it, the Data
// display's "深度色" and "等高线" colour it.
// Screenshots: build/test-artifacts/chest-landmarks.png, chest-preset-before.png,
// chest-preset-after.png, chest-magic-hand.png, chest-depth.png, chest-contour.png.
#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdio>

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
// chest views' controls are found by their names (support/pagecontrols.h).
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::toolButton;
constexpr int kViewLeft = 690;  // the 3D view right of the open panel

// Clicks the "魔术手" toggle until the newest "magic hand on" / "magic hand off" line the view
// logged is the wanted one: a slow click that lands after its repeat toggles back, which the
// log shows, and the next round toggles again.
bool switchMagicHand(const Screen& screen, Program& program, QPoint at, bool on) {
    const QString onLine = QStringLiteral("magic hand on"), offLine = QStringLiteral("magic hand off");
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int mark = program.mark();
        click(screen, at);
        bool newestOn = !on;
        if (!program.waitFor([&](const QString& out) {
                const int a = out.lastIndexOf(onLine), b = out.lastIndexOf(offLine);
                if (std::max(a, b) < mark) return false;
                newestOn = a > b;
                return true;
            }, 45000))
            continue;
        if (newestOn == on) return true;
    }
    return false;
}

// Saturated pixels of the view by hue sector (six sectors of 60 degrees from red).
std::array<int, 6> hueSectors(const QImage& image) {
    std::array<int, 6> n{};
    for (int y = 60; y < image.height(); ++y)
        for (int x = kViewLeft; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (c.hsvSaturation() < 110 || c.value() < 80 || c.hsvHue() < 0) continue;
            ++n[size_t(c.hsvHue() / 60)];
        }
    return n;
}
int sectorsWith(const std::array<int, 6>& n, int atLeast) {
    int k = 0;
    for (int v : n) k += v >= atLeast;
    return k;
}

// The synthetic chest scan written into the program's own folder (`base` + ".kiq", ".jpg"),
// the screen and the program (not started).
class ChestEndToEnd : public ProgramOnScreenTest {
protected:
    void SetUp() override {
        ProgramOnScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        base = program_->folder() + "/scan/chest";
        ASSERT_TRUE(chestfix::writeChestFixture(base));
    }
    QString base;
};

}  // namespace

TEST_F(ChestEndToEnd, LandmarksPresetSliderDepthAndContours) {
    Screen& screen = *screen_;
    Program& program = *program_;

    // Where the landmarks lie on the screen: the model as the program reads it, front view.
    std::array<glm::vec3, 5> marks{};
    glm::mat4 front(1.0f);
    {
        ScopedBodyType chest(2);
        MeshOperationCls m;
        ASSERT_TRUE(m.loadDtStream(QFile::encodeName(base + ".kiq").toStdString()));
        m.setViewMode(1);
        front = m.modelMatrix;
        for (int k = 0; k < 5; ++k) marks[size_t(k)] = m.verts[size_t(m.fmi[size_t(k)])].vert;
    }

    ASSERT_TRUE(program.start({base + ".kiq", base + ".jpg", "orvex", "2"}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);
    ASSERT_TRUE(screen.waitForScreen("chest-opened.png", viewNotBlack(60, 0.5)));

    int chest = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("胸部工具"), &chest));
    QStringList tools = openToolList(screen, program, categoryButton(chest), QString::fromUtf8("胸部工具"));
    for (QString& t : tools) t.remove('!');
    const int keyPoints = tools.indexOf("C1-1-1"), shaping = tools.indexOf("C2-1"), data = tools.indexOf("C3-5");
    ASSERT_TRUE(keyPoints >= 0 && shaping >= 0 && data >= 0) << tools.join(' ').toStdString();

    // ---- five clicks on the landmark spots
    ASSERT_TRUE(clickUntil(screen, program, toolButton(keyPoints), "tool panel opened: C1-1-1"));
    ASSERT_TRUE(clickControlUntil(screen, program, "chestStartMarks", "chest placement started"));
    int lastClick = 0;
    for (int k = 0; k < 5; ++k) {
        const glm::vec2 p = headscan::project(marks[size_t(k)], front, view);
        const QPoint at(int(std::lround(p.x)), int(std::lround(p.y)));
        const int from = program.mark();
        lastClick = from;
        ASSERT_TRUE(clickUntil(screen, program, at, "chest key point at", 45000, 3, nullptr))
            << "landmark " << k << " at " << at.x() << "," << at.y() << "\n" << program.tail().toStdString();
        EXPECT_EQ(program.restAfter(QString("chest key point at %1,%2: ").arg(at.x()).arg(at.y()), from), "true")
            << "landmark " << k;
        ASSERT_TRUE(program.waitForText("chest tips:", 45000, from)) << program.tail().toStdString();
    }
    ASSERT_TRUE(program.waitForText("chest placement complete", 45000)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("chest tips: 关键点选取完毕"), 45000));
    // The frame that settles after the last click may be logged before this line runs: look
    // from the last click on, not from now.
    ASSERT_TRUE(program.waitForSettled(lastClick));
    screen.screenshot("chest-landmarks.png");
    // "恢复定点" brings the placement just confirmed back (its backup has the same size).
    int restored = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "chestRestoreMarks", "chest landmarks restored", 15000, 5, &restored))
        << program.tail().toStdString();
    EXPECT_FALSE(program.output().mid(restored).contains("restorecFmi Err!"));
    // The restored landmarks are the scan's landmarks again and are shown: a blue point on
    // each spot.
    const auto bluePoints = [&](const QImage& image) {
        int n = 0;
        for (const glm::vec3& mark : marks) {
            const glm::vec2 p = headscan::project(mark, front, view);
            bool blue = false;
            for (int y = int(p.y) - 5; y <= int(p.y) + 5 && !blue; ++y)
                for (int x = int(p.x) - 5; x <= int(p.x) + 5 && !blue; ++x) {
                    if (!image.rect().contains(x, y)) continue;
                    const QRgb c = image.pixel(x, y);
                    blue = std::abs(qRed(c) - 0) <= 30 && std::abs(qGreen(c) - 124) <= 30 && std::abs(qBlue(c) - 195) <= 30;
                }
            n += blue;
        }
        return n;
    };
    const QImage restoredShot = screenUntil(screen, "chest-landmarks-restored.png",
                                            [&](const QImage& image) { return bluePoints(image) == 5; });
    EXPECT_EQ(bluePoints(restoredShot), 5) << "the restored landmarks shown blue";

    // ---- "乳房上拉": its regions, then a slider drag
    ASSERT_TRUE(clickUntil(screen, program, toolButton(shaping), "tool panel opened: C2-1"));
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("chest-preset-plain.png", viewNotBlack(60, 0.5), &plain));
    ASSERT_TRUE(clickControlUntil(screen, program, "chestPreset_chestUpDeformationReady", "chest preset: chestUpDeformationReady"))
        << program.tail().toStdString();
    QImage regions;
    ASSERT_TRUE(screen.waitForScreen("chest-preset-before.png",
                                     areaDiffersFrom(plain, "the tinted regions", QRect(kViewLeft, 100, 1920 - kViewLeft, 900), 1.0),
                                     &regions));
    const QRect slider = controlRect(program, "chestPresetSlider");
    const QPoint track(slider.left(), slider.center().y());
    const int dragFrom = program.mark();
    bool applied = false;
    for (int attempt = 0; attempt < 3 && !applied; ++attempt) {
        screen.xdo({"mousemove", "--sync", QString::number(track.x() + 170), QString::number(track.y())});
        screen.xdo({"mousedown", "1"});
        for (int x = 170; x <= 300; x += 26)
            screen.xdo({"mousemove", "--sync", QString::number(track.x() + x), QString::number(track.y())});
        screen.xdo({"mouseup", "1"});
        applied = program.waitForText("chest preset applied: chestUpDeformationReady", 30000, dragFrom);
    }
    ASSERT_TRUE(applied) << program.tail().toStdString();
    // The breast of landmark 2 (the other one lies partly under the panel) moved.
    const glm::vec2 apex = headscan::project(marks[2], front, view);
    const QRect breast = QRect(int(apex.x) - 140, int(apex.y) - 140, 280, 280) & QRect(kViewLeft, 60, 1920, 1080);
    QImage afterPreset;
    EXPECT_TRUE(screen.waitForScreen("chest-preset-after.png", areaDiffersFrom(regions, "the moved chest", breast, 1.0),
                                     &afterPreset));

    // ---- "魔术手": a drag that starts on the breast of landmark 2 moves it with the hand
    ASSERT_TRUE(switchMagicHand(screen, program, controlCentre(program, "chestMagicHand"), true)) << program.tail().toStdString();
    const int handFrom = program.mark();
    bool handApplied = false;
    for (int attempt = 0; attempt < 3 && !handApplied; ++attempt) {
        const QPoint start(int(apex.x), int(apex.y));
        screen.xdo({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())});
        screen.xdo({"mousedown", "1"});
        for (int step = 1; step <= 6; ++step)
            screen.xdo({"mousemove", "--sync", QString::number(start.x() + 8 * step), QString::number(start.y() - 6 * step)});
        screen.xdo({"mouseup", "1"});
        handApplied = program.waitForText("magic hand drag applied", 30000, handFrom);
    }
    ASSERT_TRUE(handApplied) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("chest-magic-hand.png", areaDiffersFrom(afterPreset, "the breast moved by hand", breast, 1.0)));
    ASSERT_TRUE(switchMagicHand(screen, program, controlCentre(program, "chestMagicHand"), false)) << program.tail().toStdString();

    // ---- data display: depth colour and contours
    ASSERT_TRUE(clickUntil(screen, program, toolButton(data), "tool panel opened: C3-5"));
    QImage beforeDepth;
    ASSERT_TRUE(screen.waitForScreen("chest-data.png", viewNotBlack(60, 0.5), &beforeDepth));
    const auto before = hueSectors(beforeDepth);
    int from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "chestAnalysis3", "chest analysis: 3"))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText("chest depthColor: depth colour map drawn", kWaitLimitMs, from))
        << program.tail().toStdString();
    const ScreenCondition colours{"saturated pixels in two more hue sectors than before",
                                  [&](const QImage& image, QString& seen) {
                                      const auto n = hueSectors(image);
                                      seen = QString("sectors %1 %2 %3 %4 %5 %6").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).arg(n[4]).arg(n[5]);
                                      return sectorsWith(n, 300) >= sectorsWith(before, 300) + 2;
                                  }};
    QImage depth;
    EXPECT_TRUE(screen.waitForScreen("chest-depth.png", colours, &depth));

    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "chestAnalysis4", "chest analysis: 4"))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText("chestAnalysis: contour plane through", kWaitLimitMs, from)) << program.tail().toStdString();
    // Contour lines coloured through the bar over the textured chest: new hues, and not the
    // depth map any more.
    const ScreenCondition lines{"saturated pixels in a hue sector more than before",
                                [&](const QImage& image, QString& seen) {
                                    const auto n = hueSectors(image);
                                    seen = QString("sectors %1 %2 %3 %4 %5 %6").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).arg(n[4]).arg(n[5]);
                                    return sectorsWith(n, 100) >= sectorsWith(before, 100) + 1;
                                }};
    EXPECT_TRUE(screen.waitForScreen(
        "chest-contour.png",
        allOf({areaDiffersFrom(depth, "the contour lines", QRect(kViewLeft, 100, 1920 - kViewLeft, 900), 1.0), lines})));
    EXPECT_TRUE(program.running());
}

// 方案设计 › 治疗方案 on a chest scan (the face tags are not offered): the panel offers the
// chest area, a typed plan is saved into the scan's side file (read back by the panel) and
// the user is told (build/test-artifacts/chest-plan.png).
TEST_F(ChestEndToEnd, TreatmentPlanOfAChestScan) {
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_TRUE(program.start({base + ".kiq", base + ".jpg", "orvex", "2"}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(screen.waitForScreen("chest-plan-opened.png", viewNotBlack(60, 0.5)));

    int plan = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("方案设计"), &plan));
    QStringList tools = openToolList(screen, program, categoryButton(plan), QString::fromUtf8("方案设计"));
    for (QString& t : tools) t.remove('!');
    const int treatment = tools.indexOf("6-2");
    ASSERT_GE(treatment, 0) << tools.join(' ').toStdString();
    EXPECT_FALSE(tools.contains("6-3")) << "the face tags are not offered for a chest scan";
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(treatment), "tool panel opened: 6-2", 12000, 5, &from));
    ASSERT_TRUE(program.waitForText("plan area: Chest (0 characters)", kWaitLimitMs, from)) << program.tail().toStdString();

    // 6-2.qml: the text field 320 x 200 at (20, 136), 保存 at (20, 352).
    const QString text = QStringLiteral("lift 2 cm, 300 ml");
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        click(screen, toolframe::panelAt(180, 236));
        screen.xdo({"key", "ctrl+a"});
        screen.xdo({"type", "--delay", "20", text});
        from = program.mark();
        click(screen, toolframe::panelAt(95, 369));
        saved = program.waitForText(QStringLiteral("plan saved: Chest (%1 characters)").arg(text.size()), 20000, from);
    }
    ASSERT_TRUE(saved) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("alert shown: 方案已保存"), kWaitLimitMs, from));
    screen.xdo({"mousemove", "1900", "900"});
    screen.screenshot("chest-plan.png");
    EXPECT_TRUE(program.running());
}
