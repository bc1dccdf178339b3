// End to end: a client with the real head scanned twice a day apart, the later scan with a
// 4 mm bump (support/scanpair.h). Opened on the earlier scan:
//   分屏对比 › 色差对比 colours the left head by the depth difference to the right one
//   (build/test-artifacts/diff-colour.png) and hovering it shows the distance "x.xxmm";
//   体积 › 差异图 colours the scan by the difference and measures the volume of the region
//   where the scans differ (diff-map.png): a positive value, at most the bump's volume;
//   closing the panels brings the plain view back (diff-closed.png).
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using DiffViewsEndToEnd = SeededPairTest;

namespace {

// The panels' controls (4-1.qml, 3-4.qml) are found by their names (support/pagecontrols.h).

std::optional<double> volumeAfter(Program& program, int from) {
    static const QRegularExpression line("volume value twoScans: (-?[0-9.]+)");
    const QRegularExpressionMatch m = line.match(program.output().mid(from));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
}

}  // namespace

TEST_F(DiffViewsEndToEnd, ColourContrastLabelDifferenceMapVolumeAndClose) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("diff-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 分屏对比 with the list closed; the later scan (row 0); the split view first.
    ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());
    int from = 0;
    screen.xdo({"mousemove", "1000", "20"});
    const QImage split = screen.screenshot("diff-split.png");

    // 色差对比: the left head takes the colour bar's hues (the mid-bar colour where the scans
    // agree), the right head stays as it was.
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastColor", "comparison colour contrast: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("colour contrast shown", from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    // The left head's middle: a quarter of the view (which lies right of the panel).
    const QRect view = controlRect(program, "view3d");
    const int leftMiddle = view.left() + view.width() / 4, cy = split.height() / 2;
    EXPECT_TRUE(screen.waitForScreen(
        "diff-colour.png", areaDiffersFrom(split, "the plain left head", QRect(leftMiddle - 60, cy - 60, 120, 120), 4.0)));

    // Hovering the left head: a distance label "x.xxmm".
    from = program.mark();
    bool labelled = false;
    for (int y = cy - 40; y <= cy + 80 && !labelled; y += 40)
        for (int x = leftMiddle - 120; x <= leftMiddle + 120 && !labelled; x += 20) {
            screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
            labelled = program.output().indexOf("colour contrast label: ", from) >= 0;
        }
    if (!labelled) labelled = program.waitForLine("colour contrast label: ", from);
    ASSERT_TRUE(labelled) << program.tail().toStdString();
    const QRegularExpression label("colour contrast label: -?[0-9]+\\.[0-9]{2}mm");
    EXPECT_TRUE(label.match(program.output().mid(from)).hasMatch()) << program.tail().toStdString();
    screen.screenshot("diff-colour-label.png");

    // Closing the panel: the plain view.
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastClose", "tool panel closed: 4-1", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("diff-colour-closed.png", matches(plain, "the plain view", 100, 2.0)));

    // 基础工具 › 体积 › 差异图 with the later scan: the map, and a positive volume of the
    // region where the scans differ (the bump).
    ASSERT_NO_FATAL_FAILURE(showDifferenceMapWithLaterScan(&from));
    ASSERT_TRUE(program.waitForLine("difference map mask written", from));
    std::optional<double> volume;
    program.waitFor([&](const QString&) { return (volume = volumeAfter(program, from)).has_value(); }, kWaitLimitMs);
    ASSERT_TRUE(volume.has_value()) << program.tail().toStdString();
    EXPECT_GT(*volume, 0.0);
    EXPECT_LE(*volume, client->truth.bumpVolumeMm3 / 1000.0) << "ml; the bump over a flat surface";
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("diff-map.png", differsFrom(plain, "the plain view", 100, 2.0)));
    // The colour bar's scale comes from the frames the map was drawn in: a positive distance.
    const QRegularExpression scale("difference map scale: ([0-9]+\\.[0-9]{2}) mm");
    double scaleMm = 0.0;
    program.waitFor([&](const QString&) {
        const auto m = scale.match(program.output().mid(from));
        if (m.hasMatch()) scaleMm = m.captured(1).toDouble();
        return scaleMm > 0.0;
    }, kWaitLimitMs);
    EXPECT_GT(scaleMm, 0.0) << program.tail().toStdString();

    // Closing the panel: the plain view again.
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeClose", "tool panel closed: 3-4", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("diff-closed.png", matches(plain, "the plain view", 100, 2.0)));
    EXPECT_TRUE(program.running());
}
