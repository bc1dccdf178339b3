// Teaching lines end to end on the installation's example head, one program start: the
// skin tools' "Teaching" panel, a red stroke across the face becomes a line on the surface,
// Ctrl+Z takes it away, and a line drawn and kept shows again when the panel is reopened.
// Screenshots: build/test-artifacts/lines-before.png, lines-drawn.png, lines-undone.png,
// lines-reopened.png.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's rows (toolViews/5-4.qml): 34 high every 42 pixels from y 20, 320 wide from x 20.
QPoint teachingRow(int row) { return panelAt(20 + 160, 20 + 42 * row + 17); }
constexpr int kLineRow = 0;
constexpr int kCloseRow = 15;

// Strongly red pixels (the line's colour; skin is never this saturated) in the band of
// half height 6 around row y between x0 and x1.
int redPixels(const QImage& image, int y, int x0, int x1) {
    int n = 0;
    for (int r = y - 6; r <= y + 6; ++r)
        for (int x = x0; x <= x1; ++x) {
            if (!image.rect().contains(x, r)) continue;
            const QRgb p = image.pixel(x, r);
            if (qRed(p) > 190 && qGreen(p) < 70 && qBlue(p) < 70) ++n;
        }
    return n;
}

// A left-button stroke along row y from x0 to x1 on the view.
void stroke(const Screen& screen, int y, int x0, int x1) {
    screen.xdo({"mousemove", "--sync", QString::number(x0), QString::number(y)});
    screen.xdo({"mousedown", "1"});
    for (int x = x0 + 10; x <= x1; x += 10) screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
    screen.xdo({"mouseup", "1"});
    screen.xdo({"mousemove", "--sync", "1900", "20"});  // the pointer off the line
}

// The typical thickness of the red line crossing the band around row y: the median, over the
// columns x0..x1 that hold red at all, of the red pixels in the column.
int medianRedThickness(const QImage& image, int y, int x0, int x1) {
    std::vector<int> runs;
    for (int x = x0; x <= x1; ++x) {
        const int n = redPixels(image, y, x, x);
        if (n > 0) runs.push_back(n);
    }
    if (runs.empty()) return 0;
    std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

ScreenCondition redBand(int y, int x0, int x1, int atLeast, int atMost) {
    return {QString("%1..%2 red pixels along row %3").arg(atLeast).arg(atMost).arg(y), [=](const QImage& s, QString& seen) {
                const int n = redPixels(s, y, x0, x1);
                seen = QString("%1 red pixels").arg(n);
                return n >= atLeast && n <= atMost;
            }};
}

}  // namespace

using TeachingEndToEnd = ExampleModelTest;

TEST_F(TeachingEndToEnd, AStrokeOnTheFaceIsDrawnUndoneAndKept) {
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString& window = window_;
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(program.waitForSettled(0));
    const QImage before = screen.screenshot("lines-before.png");
    const int cx = before.width() / 2 + 60, cy = before.height() / 2;
    const int x0 = cx - 100, x1 = cx + 100;
    const int redBefore = redPixels(before, cy, x0, x1), redBefore2 = redPixels(before, cy + 60, x0, x1);

    int from = program.mark();
    ASSERT_TRUE(openToolPanel(screen, program, "5-4", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(program.waitForLine("teaching lines shown", from)) << program.tail().toStdString();
    ASSERT_TRUE(clickUntil(screen, program, teachingRow(kLineRow), "teaching mode: line"));

    // A stroke across the face: one line of the surface, saved at once. Every shot from the
    // stroke's end on that shows the line (the stroke's trace until the surface line is
    // drawn, then that line) shows it as wide as the panel's width (3 at the start), not one
    // or two pixels. The view settles on the line after its save is logged (a frame that
    // served the stroke's pick settles before).
    std::vector<int> widths;
    auto measure = [&](const QImage& shot) {
        if (shot.isNull() || redPixels(shot, cy, x0, x1) < redBefore + 150) return;
        widths.push_back(medianRedThickness(shot, cy, x0 + 20, x1 - 20));
    };
    from = program.mark();
    stroke(screen, cy, x0, x1);
    {
        int saved = -1, settled = -1;
        QElapsedTimer waited;
        waited.start();
        while (settled < 0 && waited.elapsed() < 60000 && program.running()) {
            measure(screen.grab());  // the shots are the loop's pace
            const QString& out = program.output();
            if (saved < 0) saved = int(out.indexOf("saveTeachingLines: 1 lines saved", from));
            if (saved >= 0) settled = int(out.indexOf("view settled: frame", saved));
        }
        ASSERT_GE(saved, 0) << program.tail().toStdString();
        ASSERT_GE(settled, 0) << program.tail().toStdString();
    }
    ScreenCondition drawn = redBand(cy, x0, x1, redBefore + 150, 1 << 20);
    drawn.holds = [measure, inBand = drawn.holds](const QImage& shot, QString& seen) {
        measure(shot);
        return inBand(shot, seen);
    };
    ASSERT_TRUE(screen.waitForScreen("lines-drawn.png", drawn));
    measure(screen.screenshot("lines-drawn-width.png"));
    {
        ASSERT_FALSE(widths.empty());
        const auto [thinnest, widest] = std::minmax_element(widths.begin(), widths.end());
        EXPECT_GE(*thinnest, 3) << widths.size() << " shots of the line";
        EXPECT_LE(*widest, 4) << widths.size() << " shots of the line";
        QFile report(QDir(testsupport::artifactsDir()).filePath("teaching-line-width.txt"));
        if (report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            report.write(QString("panel_width=3\nmeasured=%1\nshots=%2\nthinnest=%3\nwidest=%4\n")
                             .arg(widths.back()).arg(widths.size()).arg(*thinnest).arg(*widest)
                             .toUtf8());
    }

    // A text label typed in its box and taken with Enter, away from the lines' rows: the box
    // lets go of the keys, so Ctrl+Z below undoes the line (not the box's typing).
    ASSERT_TRUE(clickControlUntil(screen, program, "teachingLabel", "teaching mode: label"));
    ASSERT_TRUE(clickUntil(screen, program, QPoint(cx - 300, cy - 200), "teaching label box open", 12000, 5, &from));
    ASSERT_FALSE(controlRect(program, "teachingLabelEditor").isNull());
    screen.xdo({"type", "--delay", "80", "note"});
    from = program.mark();
    screen.xdo({"key", "Return"});
    ASSERT_TRUE(program.waitForLine("teaching label saved", from)) << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "teachingLine", "teaching mode: line"));

    // Ctrl+Z: the line goes (and the side file holds none).
    const bool undone = keyUntil(screen, program, window, "ctrl+z", "saveTeachingLines: 0 lines saved", 12000, 5, &from);
    ASSERT_TRUE(undone) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(int(program.output().indexOf("saveTeachingLines: 0 lines saved", from))));
    EXPECT_TRUE(screen.waitForScreen("lines-undone.png", redBand(cy, x0, x1, 0, redBefore + 20)));

    // A second line, kept: closing and reopening the panel shows it again from the scan's file.
    from = program.mark();
    stroke(screen, cy + 60, x0, x1);
    ASSERT_TRUE(program.waitForText("saveTeachingLines: 1 lines saved", 60000, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(int(program.output().indexOf("saveTeachingLines: 1 lines saved", from))));

    // "选择": a click on the line chooses it (the only line, index 0; "擦除" is enabled now),
    // a click on the bare cheek chooses none.
    ASSERT_TRUE(clickControlUntil(screen, program, "teachingChoose", "teaching mode: choose"));
    ASSERT_TRUE(clickUntil(screen, program, QPoint(cx, cy + 60), "teaching line chosen: ", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("teaching line chosen: 0", from)) << program.tail().toStdString();
    ASSERT_TRUE(clickUntil(screen, program, QPoint(cx, cy - 120), "teaching line chosen: ", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("teaching line chosen: -1", from)) << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "teachingChoose", "teaching mode: "));
    ASSERT_TRUE(clickUntil(screen, program, teachingRow(kCloseRow), "tool panel closed: 5-4", 12000, 5, &from));
    ASSERT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("lines-closed.png", redBand(cy + 60, x0, x1, 0, redBefore2 + 20)));
    from = program.mark();
    ASSERT_TRUE(openToolPanel(screen, program, "5-4", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(program.waitForLine("teaching lines shown", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("lines-reopened.png", redBand(cy + 60, x0, x1, redBefore2 + 150, 1 << 20)));
    EXPECT_TRUE(program.running());
}
