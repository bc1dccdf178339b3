// The injection brightening of the "Inject" panel end to end on the installed program with
// the real head opened through the import route: with "注射提亮" on, a click on the cheek
// picks the point and records the region, "应用" with 0.5 ml injects and lightens the skin
// around the point, and Ctrl+Z brings the surface and the texture back. Truth: the screen
// before the injection (the cheek is lighter after it, as before after the undo) and, for
// the lightening alone, the nose and the other cheek, which keep their pixels throughout.
// Pictures: build/test-artifacts/inject-texture-*.png.
#include <cmath>
#include <cstdio>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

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

// Mean of (R + G + B) / 3 over `box`.
double meanLevel(const QImage& image, QRect box) {
    box = box.intersected(image.rect());
    if (box.isEmpty()) return 0.0;
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        }
    return sum / (box.width() * box.height());
}

// The mean level of `area` is above that of `reference` by at least `atLeast`.
ScreenCondition lighterThan(const QImage& reference, const QString& name, QRect area, double atLeast) {
    return {QString("the area %1,%2 %3x%4 is lighter than in %5 by %6 levels or more")
                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()).arg(name).arg(atLeast),
            [=](const QImage& image, QString& seen) {
                const double d = meanLevel(image, area) - meanLevel(reference, area);
                seen = QString("lighter than %1 by %2").arg(name).arg(d, 0, 'f', 2);
                return d >= atLeast;
            }};
}

// The number in the last "<prefix><n>" line after output offset `from`; -1 when none.
int lastCount(const QString& out, const QString& prefix, int from) {
    const QRegularExpression line(QRegularExpression::escape(prefix) + "([0-9]+)");
    int n = -1;
    for (auto it = line.globalMatch(out, from); it.hasNext();) n = it.next().captured(1).toInt();
    return n;
}

}  // namespace

TEST(InjectTexture, RealHeadCheekIsLightenedByTheInjectionAndBackAfterUndo) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_FALSE(openToolList(screen, program, kSimulationCategory, QString::fromUtf8("模拟整形")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, kInjectTool, "tool panel opened: 2-5")) << program.tail().toStdString();

    // The switch makes the record of the texture as it is now.
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "injectTextureSwitch", "inject texture on", 12000, 5, &from))
        << program.tail().toStdString();
    EXPECT_GE(program.output().indexOf("injection texture record: ", from), 0) << program.tail().toStdString();

    // A cheek point: a third of the way from the left nose wing (35) to the jaw (13); the
    // nose tip (30) and the other cheek stay out of the injection's reach.
    const glm::vec3 cheek3d = run.head.snapped[35] + (run.head.snapped[13] - run.head.snapped[35]) / 3.0f;
    glm::vec3 otherCheek3d = cheek3d;
    otherCheek3d.z = -otherCheek3d.z;  // z runs to the subject's left
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    const glm::vec2 otherCheek = headscan::project(otherCheek3d, run.model, run.view);
    const glm::vec2 nose = run.at(30);
    std::printf("cheek on the screen: (%.1f, %.1f)\n", cheek.x, cheek.y);

    ASSERT_TRUE(clickUntil(screen, program, cheek, "inject point picked at", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("injection texture region: ", 60000, from)) << program.tail().toStdString();
    const int regionVertices = lastCount(program.output(), "injection texture region: ", from);
    std::printf("injection texture region: %d vertices\n", regionVertices);
    EXPECT_GT(regionVertices, 10);
    ASSERT_TRUE(program.waitForSettled(from));
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("inject-texture-before.png", showsSkin(60, 0.3), &before));

    ASSERT_TRUE(clickControlUntil(screen, program, "injectApply", "inject volume shown", 12000, 5, &from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("deformateAction: value", 60000, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    QImage after;
    ASSERT_TRUE(screen.waitForScreen(
        "inject-texture-after.png",
        allOf({lighterThan(before, "the view before the injection", boxAround(cheek, 12), 4.0),
               areaMatches(before, "the view before the injection", boxAround(nose, 20), 1.0),
               areaMatches(before, "the view before the injection", boxAround(otherCheek, 30), 1.0)}),
        &after));
    std::printf("cheek level: before %.2f, after %.2f\n", meanLevel(before, boxAround(cheek, 12)),
                meanLevel(after, boxAround(cheek, 12)));

    ASSERT_TRUE(keyUntil(screen, program, run.window, "ctrl+z", "undo stack: undone", 12000, 10)) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("inject-texture-undone.png",
                                     areaMatches(before, "the view before the injection", boxAround(cheek, 40), 1.0)))
        << program.tail(60).toStdString();
    EXPECT_TRUE(program.running());
}
