// The volume panel end to end on the installed program with the real head in scan axes:
// strokes painted over the cheek, "closed volume" shows a value
// (build/test-artifacts/freearea-volume.png); "record region", a turn of the view and
// "apply region" measure the same region again in the recorded pose: the same value.
//
// The strokes' screen position comes from the scan's landmarks and the camera's documented
// set-up (tests/support/headscan.h), independently of the program.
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

// The frame's first category and its fourth tool "Volume"; the panel's buttons (panel from
// x 320, its view from y 100; buttons from x 20, every 42 pixels from y 20).
glm::vec2 panelButton(int row) { return glm::vec2(440, 137 + 42 * row); }
constexpr int kPaintRow = 0, kClosedVolumeRow = 3, kRecordRow = 5, kApplyRow = 6;

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}

// A left-button drag through `points`.
void drag(const Screen& screen, const std::vector<glm::vec2>& points) {
    moveTo(screen, points.front());
    screen.xdo({"mousedown", "1"});
    for (size_t i = 1; i < points.size(); ++i) {
        const glm::vec2 a = points[i - 1], b = points[i];
        for (int k = 1; k <= 4; ++k) moveTo(screen, a + (b - a) * (float(k) / 4.0f));
    }
    screen.xdo({"mouseup", "1"});
}

// The value of the first "volume value <kind>: v" line after `from`.
std::optional<double> valueAfter(Program& program, const QString& kind, int from) {
    static const QRegularExpression line("volume value (\\w+): (-?[0-9.]+)");
    auto it = line.globalMatch(program.output().mid(from));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == kind) return m.captured(2).toDouble();
    }
    return std::nullopt;
}

// Clicks `at` until a value line of `kind` follows (the click is retried when it did not
// reach the panel).
std::optional<double> measureUntil(const Screen& screen, Program& program, glm::vec2 at, const QString& kind) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int from = program.mark();
        click(screen, at);
        const bool reached = program.waitFor([&](const QString& out) {
            return out.indexOf("volume measure: " + kind, from) >= 0 || out.indexOf("volume region applied: " + kind, from) >= 0;
        }, 8000);
        if (!reached) continue;
        std::optional<double> v;
        program.waitFor([&](const QString&) { return (v = valueAfter(program, kind, from)).has_value(); }, kWaitLimitMs);
        if (v) return v;
    }
    return std::nullopt;
}

QImage steadyShot(const Screen& screen, const QString& name, const QRect& box) {
    QElapsedTimer t;
    t.start();
    QImage previous;
    while (t.elapsed() < kWaitLimitMs) {
        const QImage shot = screen.grab();
        if (!shot.isNull() && !previous.isNull() && shot.copy(box) == previous.copy(box)) {
            Screen::keep(shot, name);  // the last shot only
            return shot;
        }
        previous = shot;
        QThread::msleep(300);  // polling interval; the loop ends when two shots agree
    }
    Screen::keep(previous, name);
    return previous;
}

double meanDifference(const QImage& a, const QImage& b, const QRect& box) {
    double sum = 0.0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / double(box.width() * box.height());
}

}  // namespace

TEST(VolumePanel, ClosedVolumeOfAPaintedCheekAndTheSameValueInTheRecordedPose) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    // The scan without its landmark file: the import leaves the landmarks unplaced.
    ASSERT_TRUE(run.start(false));
    Screen& screen = run.screen;
    Program& program = run.program;
    const QSize view = run.view;

    const int opened = program.mark();
    ASSERT_TRUE(openToolPanel(screen, program, "3-4"));
    // Opening the panel shows the texture alone and binds the model afresh in the front view.
    EXPECT_TRUE(program.waitForLine("updatMeshData: front view, the model bound again", opened));
    EXPECT_TRUE(program.waitForSettled(opened));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kPaintRow), "volume paint: on"));

    // The cheek: around the point halfway between the jaw line (landmark 3) and the nose
    // wing (31); three strokes of the 40-pixel brush cover a patch of it.
    const glm::vec2 cheek = 0.5f * (run.at(3) + run.at(31));
    std::printf("cheek patch at (%.0f, %.0f)\n", cheek.x, cheek.y);
    bool painted = false;
    for (int attempt = 0; attempt < 10 && !painted; ++attempt) {
        const int from = program.mark();
        drag(screen, {cheek + glm::vec2(-25, -20), cheek + glm::vec2(25, -20), cheek + glm::vec2(25, 0),
                      cheek + glm::vec2(-25, 0), cheek + glm::vec2(-25, 20), cheek + glm::vec2(25, 20)});
        painted = program.waitForText("volume region painted", 15000, from);
    }
    ASSERT_TRUE(painted) << program.tail().toStdString();

    const std::optional<double> first = measureUntil(screen, program, panelButton(kClosedVolumeRow), "volume");
    ASSERT_TRUE(first.has_value()) << program.tail().toStdString();
    std::printf("closed volume of the cheek patch: %.4f ml\n", *first);
    EXPECT_GT(std::abs(*first), 1e-3) << "the painted patch encloses some volume";
    EXPECT_LT(std::abs(*first), 50.0) << "a cheek patch holds a few millilitres at most";
    moveTo(screen, glm::vec2(1500, 900));
    const QImage shown = steadyShot(screen, "freearea-volume.png", QRect(320, 100, 360, 420));
    ASSERT_FALSE(shown.isNull());

    // Record the pose and the region.
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kRecordRow), "backupfreemaskbmp: the painted region is kept"))
        << program.tail().toStdString();

    // Turn the view (painting off: the left button turns).
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kPaintRow), "volume paint: off"));
    const QRect headBox(int(cheek.x) - 200, int(cheek.y) - 200, 400, 400);
    const QImage before = steadyShot(screen, "freearea-before-turn.png", headBox);
    bool turned = false;
    for (int attempt = 0; attempt < 8 && !turned; ++attempt) {
        drag(screen, {glm::vec2(1250, 400), glm::vec2(1330, 430)});
        moveTo(screen, glm::vec2(1500, 900));
        const QImage after = steadyShot(screen, "freearea-turned.png", headBox);
        turned = !after.isNull() && meanDifference(before, after, headBox.intersected(after.rect())) > 3.0;
    }
    ASSERT_TRUE(turned) << "the view did not turn";

    const std::optional<double> again = measureUntil(screen, program, panelButton(kApplyRow), "volume");
    ASSERT_TRUE(again.has_value()) << program.tail().toStdString();
    std::printf("closed volume in the recorded pose: %.4f ml\n", *again);
    EXPECT_NEAR(*again, *first, 0.005 * std::abs(*first));
    moveTo(screen, glm::vec2(1500, 900));
    steadyShot(screen, "freearea-volume-applied.png", QRect(320, 100, 360, 420));
}
