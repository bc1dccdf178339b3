// The "Length" panel end to end on the installed program with the real head in scan axes:
// the angle of three clicked landmarks, an ellipse area, and the undo button greying when
// the area is undone with Ctrl+Z. Pictures: build/test-artifacts/measure-*.png.
//
// Expected screen positions and the expected angle come from the scan files and the
// camera's documented set-up (tests/support/headscan.h), independently of the program.
#include <cmath>
#include <cstdio>
#include <optional>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The frame's first category, its third tool "Length", and the buttons of that view
// (panel from x 320, its view from y 100; buttons 200 x 34 from x 20, every 42 pixels).
glm::vec2 panelButton(int row) { return glm::vec2(440, 137 + 42 * row); }
enum PanelRow { kAngle = 0, kLine = 1, kKeep = 2, kEllipse = 3 };
// The undo picture in the panel's top bar (panel x 320..680, bar y 56..100).
const QRect kUndoIcon(574, 65, 26, 26);

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}

// Waits for "measure <tool>: <value>" after `from`.
std::optional<double> measured(Program& program, const QString& tool, int from) {
    const QRegularExpression re("measure " + tool + ": ([-0-9.]+)");
    std::optional<double> value;
    program.waitFor([&](const QString& out) {
        QRegularExpressionMatchIterator it = re.globalMatch(out, from);
        while (it.hasNext()) value = it.next().captured(1).toDouble();
        return value.has_value();
    }, kWaitLimitMs);
    return value;
}

// Light pixels (the enabled picture) in a box of the screen.
int lightPixels(const QImage& image, const QRect& box) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.valid(x, y) && qGray(image.pixel(x, y)) > 170) ++n;
    return n;
}

double angleAt(const glm::vec3& a, const glm::vec3& vertex, const glm::vec3& b) {
    const glm::dvec3 u = glm::normalize(glm::dvec3(a - vertex)), v = glm::normalize(glm::dvec3(b - vertex));
    return std::acos(std::max(-1.0, std::min(1.0, glm::dot(u, v)))) * 180.0 / 3.141592653589793;
}

}  // namespace

TEST(MeasureLength, AngleOfLandmarksEllipseAreaAndUndo) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    // The scan without its landmark file: the import leaves the landmarks unplaced.
    ASSERT_TRUE(run.start(false));
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString& window = run.window;

    // "Length" through the frame.
    ASSERT_TRUE(openToolPanel(screen, program, "3-1"));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kAngle), "measure tool: angle"));

    // The angle at the nose tip (30) between the outer eye corners (36, 45).
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, run.at(36), "angleArea: point 1 taken", 30000));
    ASSERT_TRUE(clickUntil(screen, program, run.at(30), "angleArea: point 2 taken", 30000));
    ASSERT_TRUE(clickUntil(screen, program, run.at(45), "angleArea: point 3 taken", 30000));
    const std::optional<double> angle = measured(program, "angle", from);
    ASSERT_TRUE(angle.has_value()) << "no angle shown: " << program.output().mid(from).toStdString();
    const double expected = angleAt(run.head.snapped[36], run.head.snapped[30], run.head.snapped[45]);
    std::printf("angle 36-30-45: shown %.2f, landmarks %.2f degrees\n", *angle, expected);
    EXPECT_NEAR(*angle, expected, 0.5);
    screenUntil(screen, "measure-angle.png", [](const QImage&) { return true; });

    // A drag with the surface line from the outer corner of one eye (36) to the other's (45):
    // one line over the surface, at least as long as the straight way between them and not
    // much longer (it runs over the nose bridge).
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kLine), "measure tool: line"));
    std::optional<double> line;
    for (int attempt = 0; attempt < 5 && !line; ++attempt) {
        from = program.mark();
        const glm::vec2 a = run.at(36), b = run.at(45);
        moveTo(screen, a);
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 8; ++i) moveTo(screen, a + (b - a) * (float(i) / 8.0f));
        screen.xdo({"mouseup", "1"});
        if (program.waitForText("line ended", 30000, from)) line = measured(program, "line", from);
    }
    ASSERT_TRUE(line.has_value()) << program.tail().toStdString();
    const double straight = glm::length(glm::dvec3(run.head.snapped[45] - run.head.snapped[36]));
    std::printf("surface line 36-45: shown %.2f, straight %.2f mm\n", *line, straight);
    EXPECT_GE(*line, straight - 0.5);
    EXPECT_LE(*line, straight * 1.5);
    screenUntil(screen, "measure-line.png", [](const QImage&) { return true; });

    // An ellipse dragged out from the nose tip: an area, then an undoable edit.
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kEllipse), "measure tool: ellipse"));
    const glm::vec2 centre = run.at(30);
    bool pushed = false;
    for (int attempt = 0; attempt < 10 && !pushed; ++attempt) {
        from = program.mark();
        moveTo(screen, centre);
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 8; ++i) moveTo(screen, centre + glm::vec2(10.0f * i, 5.0f * i));
        screen.xdo({"mouseup", "1"});
        pushed = program.waitForText("measurement gesture ended: command pushed", 30000, from);
    }
    ASSERT_TRUE(pushed) << "no ellipse pushed";
    const std::optional<double> area = measured(program, "ellipse", from);
    ASSERT_TRUE(area.has_value());
    std::printf("ellipse area %.2f mm2\n", *area);
    EXPECT_GT(*area, 10.0);
    moveTo(screen, glm::vec2(1500, 900));  // off the undo picture (no hover)
    const QImage enabled = screenUntil(screen, "measure-ellipse.png", [](const QImage& s) { return lightPixels(s, kUndoIcon) >= 15; });
    EXPECT_GE(lightPixels(enabled, kUndoIcon), 15) << "the undo picture is enabled";

    // Ctrl+Z undoes it and greys the undo picture.
    const bool undone = keyUntil(screen, program, window, "ctrl+z", "undo stack: undone, 0 applied", 4000, 15, &from);
    ASSERT_TRUE(undone) << "Ctrl+Z did not undo";
    const QImage greyed = screenUntil(screen, "measure-undone.png", [](const QImage& s) { return lightPixels(s, kUndoIcon) == 0; });
    EXPECT_EQ(lightPixels(greyed, kUndoIcon), 0) << "the undo picture is greyed";
}
