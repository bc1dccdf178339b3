// End to end: the views of two scans side by side lie right of the tool panel. In each of
// 分屏对比, 色差对比 (both of panel 4-1) and 数据对比 (panel 4-3) the left scan is drawn where
// the screen shows it: the scan (lit pixels: its skin, or the colour contrast's hues; the
// panel is dark) at the middle of the left half of the view and on both of its cheeks (150 px
// to either side), all right of the panel (before, the left half started at the window's edge,
// under the panel). Screenshots build/test-artifacts/splitlayout-*.png.
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/reportpanels.h"
#include "support/testsupport.h"

using namespace programdriver;

using SplitLayout = SeededPairTest;

namespace {

// The scan drawn (mean grey above 80 in a 40 x 40 box) around the middle of the left half
// of `view` and both its cheeks, each box right of `panelRight` (the panel's right edge).
ScreenCondition leftScanRightOfPanel(const QRect& view, int panelRight) {
    return {"the left scan right of the panel", [view, panelRight](const QImage& image, QString& seen) {
                const int cx = view.left() + view.width() / 4, cy = image.height() / 2;
                bool all = true;
                seen.clear();
                for (int x : {cx - 150, cx, cx + 150}) {
                    double grey = 0.0;
                    for (int dy = -20; dy < 20; ++dy)
                        for (int dx = -20; dx < 20; ++dx) grey += qGray(image.pixel(x + dx, cy + dy));
                    grey /= 1600.0;
                    seen += QString("x %1: grey %2; ").arg(x).arg(grey, 0, 'f', 0);
                    all = all && x - 20 > panelRight && grey > 80.0;
                }
                return all;
            }};
}

}  // namespace

TEST_F(SplitLayout, TheLeftScanIsNotUnderThePanelInTheThreeViews) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("splitlayout-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 分屏对比 with the later scan.
    ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());
    int panelRight = controlRect(program, "scanTable").right();
    QRect view = controlRect(program, "view3d");
    screen.xdo({"mousemove", "1900", "20"});
    EXPECT_TRUE(screen.waitForScreen("splitlayout-split.png", leftScanRightOfPanel(view, panelRight)));

    // 色差对比: the same halves.
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastColor", "comparison colour contrast: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("colour contrast shown", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    view = controlRect(program, "view3d");
    screen.xdo({"mousemove", "1900", "20"});
    EXPECT_TRUE(screen.waitForScreen("splitlayout-colour.png", leftScanRightOfPanel(view, panelRight)));

    // 数据对比 (panel 4-3) with the later scan.
    ASSERT_NO_FATAL_FAILURE(reportpanels::showDataContrast(screen, program, client->afterIndexDescending()));
    panelRight = controlRect(program, "scanTable").right();
    view = controlRect(program, "view3d");
    screen.xdo({"mousemove", "1900", "20"});
    EXPECT_TRUE(screen.waitForScreen("splitlayout-data.png", leftScanRightOfPanel(view, panelRight)));
    EXPECT_TRUE(program.running());
}
