// The point-to-line switch of the "Length" panel end to end on the installed program: the
// real head opened through the import route shows the four points, the two line pieces,
// the arrow and its value; dragging the nose-tip point with the mouse changes the shown
// distance; switching off removes the measure. The surface angle of three clicks shows the
// angle the landmarks make and draws its legs; the surface trace draws its line over the
// surface until the panel closes.
// Pictures: build/test-artifacts/measure-*.png.
//
// Expected screen positions and the expected distance come from the scan files (the real
// head in the scan axes) and the camera's documented set-up (support/headscan.h).
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;
using headscan::HeadScan;
using headscan::frontMatrix;
using headscan::project;

namespace {

// The basic category, its third tool "Length" (tool buttons 52 apart from y 132), and the
// point-to-line switch of that panel (panel from x 320, view from y 100, buttons 34 high
// every 42 pixels from y 20 of the view; the switch is row 7).
const glm::vec2 kLengthTool(208, 236);
const glm::vec2 kSwitch(420, 137 + 42 * 7);

bool near(QRgb p, int r, int g, int b, int tol) {
    return std::abs(qRed(p) - r) <= tol && std::abs(qGreen(p) - g) <= tol && std::abs(qBlue(p) - b) <= tol;
}
int countAround(const QImage& image, glm::vec2 at, int radius, int r, int g, int b, int tol) {
    int n = 0;
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y)
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && near(image.pixel(x, y), r, g, b, tol)) ++n;
    return n;
}
bool colourAround(const QImage& image, glm::vec2 at, int radius, int r, int g, int b, int tol) {
    return countAround(image, at, radius, r, g, b, tol) > 0;
}

// The distance the program logged after `from` for `what` ("shown" or "moved").
std::optional<double> loggedDistance(Program& program, const QString& what, int from) {
    const QRegularExpression re("vertical measure " + what + ": point-to-line distance ([-0-9.]+)");
    std::optional<double> value;
    program.waitFor([&](const QString& out) {
        QRegularExpressionMatchIterator it = re.globalMatch(out, from);
        while (it.hasNext()) value = it.next().captured(1).toDouble();
        return value.has_value();
    }, kWaitLimitMs);
    return value;
}

glm::vec3 foot(const glm::vec3& a, const glm::vec3& b, const glm::vec3& p) {
    const glm::dvec3 d = glm::dvec3(b) - glm::dvec3(a);
    return glm::vec3(glm::dvec3(a) + glm::dot(glm::dvec3(p) - glm::dvec3(a), d) / glm::dot(d, d) * d);
}

bool openLength(const Screen& screen, Program& program) {
    if (openToolList(screen, program, kBasicCategory, QString::fromUtf8("基础工具"))
            .isEmpty())
        return false;
    // Opening a tool does not toggle, so the click is repeated until the panel answers.
    for (int attempt = 0; attempt < 15; ++attempt) {
        const int from = program.mark();
        click(screen, kLengthTool);
        if (program.waitForText("point-to-line switch shown", 10000, from)) return true;
    }
    return false;
}

// Share of the points along the screen polyline through `corners` (ten on each piece, the
// corners left out) that have the drawn line's white within 3 pixels.
double whiteAlong(const QImage& image, const std::vector<glm::vec2>& corners) {
    int samples = 0, white = 0;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i)
        for (int k = 1; k < 10; ++k) {
            ++samples;
            if (colourAround(image, corners[i] + (corners[i + 1] - corners[i]) * (float(k) / 10), 3, 255, 255, 255, 30)) ++white;
        }
    return samples > 0 ? double(white) / samples : 0.0;
}
// The same share on the piece of the polyline that shows least of the line.
double weakestPiece(const QImage& image, const std::vector<glm::vec2>& corners) {
    double least = 1.0;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) least = std::min(least, whiteAlong(image, {corners[i], corners[i + 1]}));
    return least;
}

}  // namespace

TEST(MeasurePanel, PointToLineOnTheRealHead) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString& window = run.window;
    const QSize view = run.view;
    const glm::mat4 model = run.model;

    ASSERT_TRUE(openLength(screen, program)) << "the Length panel did not open";

    // Switch on (repeated until the program answers).
    int from = program.output().size();
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        click(screen, kSwitch);
        shown = program.waitForText("vertical measure shown", 6000, from);
    }
    ASSERT_TRUE(shown) << program.output().mid(from).toStdString();
    const std::optional<double> before = loggedDistance(program, "shown", from);
    ASSERT_TRUE(before.has_value());
    // The landmarks as the program holds them (on their nearest vertices), the foot and the
    // distance computed here.
    const glm::vec3 p0 = head.snapped[68], p1 = head.snapped[8], p2 = head.snapped[30];
    const glm::vec3 p3 = foot(p0, p1, p2);
    const double expected = glm::distance(glm::dvec3(p2), glm::dvec3(p3));
    std::printf("point-to-line distance shown %.2f, expected %.2f mm\n", *before, expected);
    EXPECT_NEAR(*before, expected, 0.011);

    const glm::vec2 s0 = project(p0, model, view), s1 = project(p1, model, view), s2 = project(p2, model, view),
                    s3 = project(p3, model, view);
    auto pointsShown = [&](const QImage& s) {
        int n = 0;
        for (glm::vec2 p : {s0, s1, s2, s3}) n += colourAround(s, p, 5, 0, 240, 117, 30) ? 1 : 0;
        return n;
    };
    // Line pieces (white) halfway between p0 and p3 and between p3 and p1; the shaft (0, 0.7,
    // 0.7) between p2 and p3 is short in the front view (it runs towards the viewer), so its
    // colour is looked for around p3; the text (200, 200, 0) beside the arrow.
    auto piecesShown = [&](const QImage& s) {
        return colourAround(s, (s0 + s3) * 0.5f, 4, 255, 255, 255, 40) && colourAround(s, (s3 + s1) * 0.5f, 4, 255, 255, 255, 40);
    };
    auto arrowShown = [&](const QImage& s) { return colourAround(s, (s2 + s3) * 0.5f, 8, 0, 178, 178, 40); };
    auto textShown = [&](const QImage& s) { return countAround(s, (s2 + s3) * 0.5f, 60, 200, 200, 0, 50) >= 10; };
    const QImage shot = screenUntil(screen, "measure-pt2line.png", [&](const QImage& s) {
        return pointsShown(s) == 4 && piecesShown(s) && arrowShown(s) && textShown(s);
    });
    EXPECT_EQ(pointsShown(shot), 4) << "the four points";
    EXPECT_TRUE(piecesShown(shot)) << "the two line pieces";
    EXPECT_TRUE(arrowShown(shot)) << "the arrow";
    EXPECT_TRUE(textShown(shot)) << "the distance text";

    // Drag the nose-tip point sideways along the face: the distance changes.
    from = program.output().size();
    const glm::vec2 to = s2 + glm::vec2(40.0f, 10.0f);
    screen.xdo({"mousemove", QString::number(int(s2.x)), QString::number(int(s2.y))});
    screen.xdo({"mousedown", "1"});
    for (int i = 1; i <= 8; ++i) {
        const glm::vec2 p = s2 + (to - s2) * (float(i) / 8);
        screen.xdo({"mousemove", QString::number(int(std::round(p.x))), QString::number(int(std::round(p.y)))});
    }
    const std::optional<double> after = loggedDistance(program, "moved", from);
    screen.xdo({"mouseup", "1"});
    ASSERT_TRUE(after.has_value()) << "no drag reached the tool";
    std::printf("after the drag: %.2f mm\n", *after);
    EXPECT_GT(std::abs(*after - *before), 0.5);
    screenUntil(screen, "measure-pt2line-dragged.png",
                [&](const QImage& s) { return colourAround(s, to, 6, 0, 240, 117, 30) || colourAround(s, to, 6, 239, 155, 160, 30); });

    // Switch off: the measure goes away.
    from = program.output().size();
    bool removed = false;
    for (int attempt = 0; attempt < 10 && !removed; ++attempt) {
        click(screen, kSwitch);
        removed = program.waitForText("vertical measure removed", 6000, from);
    }
    ASSERT_TRUE(removed) << program.output().mid(from).toStdString();
    const QImage off = screenUntil(screen, "measure-pt2line-off.png", [&](const QImage& s) { return pointsShown(s) == 0; });
    EXPECT_EQ(pointsShown(off), 0);
    EXPECT_TRUE(program.running());
}

// "Surface angle": clicks on the outer eye corners (landmarks 36, 45) with the nose tip
// (30) between them show the angle at the nose tip that the scan's landmarks make (the
// program takes the picked faces' first vertices: within a few degrees).
TEST(MeasurePanel, SurfaceAngleOnTheRealHead) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(openLength(screen, program)) << "the Length panel did not open";

    ASSERT_TRUE(clickControlUntil(screen, program, "measure_surfaceAngle", "measure tool: surfaceAngle"));
    int from = program.mark();
    for (int k : {36, 30, 45}) click(screen, run.at(k));
    const QString shown = program.restAfter("measure surfaceAngle: ", from);
    ASSERT_FALSE(shown.isEmpty()) << program.tail().toStdString();
    const glm::dvec3 a = glm::dvec3(head.snapped[36]) - glm::dvec3(head.snapped[30]),
                     b = glm::dvec3(head.snapped[45]) - glm::dvec3(head.snapped[30]);
    const double expected = std::acos(glm::dot(a, b) / (glm::length(a) * glm::length(b))) * 180.0 / 3.14159265358979;
    std::printf("surface angle shown %s, expected %.2f degrees\n", qPrintable(shown), expected);
    EXPECT_NEAR(shown.toDouble(), expected, 4.0);
    // The angle's two legs are drawn over the surface.
    const std::vector<glm::vec2> legs{run.at(36), run.at(30), run.at(45)};
    const QImage drawn = screenUntil(screen, "measure-surface-angle.png", [&](const QImage& s) { return weakestPiece(s, legs) > 0.5; });
    std::printf("surface angle legs drawn at %.0f%% of the points along them (the weaker leg %.0f%%)\n",
                100.0 * whiteAlong(drawn, legs), 100.0 * weakestPiece(drawn, legs));
    EXPECT_GT(weakestPiece(drawn, legs), 0.5);

    EXPECT_TRUE(program.running());
}

// "Surface trace": clicks on the outer eye corner, the nose tip and the two mouth corners
// draw a line over the surface through the picked points; closing the panel removes it.
TEST(MeasurePanel, SurfaceTraceOnTheRealHead) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(openLength(screen, program)) << "the Length panel did not open";

    const std::vector<int> landmarks{36, 30, 54, 48};
    std::vector<glm::vec2> path;
    for (int k : landmarks) path.push_back(run.at(k));
    const double before = whiteAlong(screen.screenshot("measure-trace-before.png"), path);

    ASSERT_TRUE(clickControlUntil(screen, program, "measure_trace", "measure tool: trace"));
    for (int k : landmarks) {
        const int from = program.mark();
        click(screen, run.at(k));
        ASSERT_TRUE(program.waitForText("measure trace point", 6000, from)) << program.tail().toStdString();
    }
    // Every piece shows (the line is hidden where the nose stands in front of it).
    const QImage drawn = screenUntil(screen, "measure-trace.png", [&](const QImage& s) { return weakestPiece(s, path) > 0.4; });
    const double along = whiteAlong(drawn, path);
    std::printf("trace drawn at %.0f%% of the points along it, the weakest piece %.0f%% (%.0f%% before)\n", 100.0 * along,
                100.0 * weakestPiece(drawn, path), 100.0 * before);
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        std::printf("  piece (%.0f, %.0f) to (%.0f, %.0f): %.0f%%\n", path[i].x, path[i].y, path[i + 1].x, path[i + 1].y,
                    100.0 * whiteAlong(drawn, {path[i], path[i + 1]}));
    EXPECT_LT(before, 0.1);
    EXPECT_GT(along, 0.6);
    EXPECT_GT(weakestPiece(drawn, path), 0.4);

    ASSERT_TRUE(clickControlUntil(screen, program, "measureClose", "tool panel closed: 3-1"));
    const QImage closed = screenUntil(screen, "measure-trace-closed.png", [&](const QImage& s) { return whiteAlong(s, path) < 0.1; });
    EXPECT_LT(whiteAlong(closed, path), 0.1) << "the trace stays after the panel closed";
    EXPECT_TRUE(program.running());
}
