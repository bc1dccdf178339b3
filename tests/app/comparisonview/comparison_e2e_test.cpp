// End to end: a client with the real head scanned twice a day apart (support/scanpair.h).
// Opened on the earlier scan, 对比分析 › 分屏对比 shows the later scan beside it, the client's
// name and number under the dates (build/test-artifacts/comparison-split.png), the one-screen view's column follows a drag
// on the view, 数据对比 draws the five-eyes analysis on both heads (comparison-data.png) and
// takes it off again when the option is pressed once more (comparison-data-cleared.png), and
// closing the panel brings the plain view back (comparison-closed.png).
#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include "databaseops/dbops/scanrecordtable.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using ComparisonViews = SeededPairTest;

namespace {

// Geometry of ToolFrame.qml (the tool list closed: the panel's view starts at (96, 100)),
// ScanTable.qml, 4-1.qml and 4-3.qml on a 1920 x 1080 screen.
QPoint panelAt(int x, int y) { return {96 + x, toolframe::kTitleHeight + 44 + y}; }
constexpr int kTableY = 40;
constexpr int kTableHeight = 30 + 2 * 32;
constexpr int kButtonsY = kTableY + kTableHeight + 16;
QPoint scanRow(int row) { return panelAt(20 + 160, kTableY + 30 + row * 32 + 16); }
QPoint button41(int k) { return panelAt(20 + 160, kButtonsY + k * 42 + 17); }         // split, area, one screen, exchange, close
QPoint option43(int k) { return panelAt(20 + (k % 2) * 160 + 75, kButtonsY + (k / 2) * 42 + 17); }
QPoint close43() { return panelAt(20 + 155, kButtonsY + 4 * 42 + 17); }


TEST_F(ComparisonViews, SplitOneScreenDataAndClose) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("comparison-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 分屏对比, then the list closed so that the panel sits beside the category bar.
    const int category = toolCategories(program).indexOf(QString::fromUtf8("对比分析"));
    ASSERT_GE(category, 0);
    const QPoint categoryAt = toolframe::categoryButton(category);
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-1", categoryAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1"));
    ASSERT_TRUE(clickUntil(screen, program, categoryAt, "tool list : "));

    // The "after" scan (the newest, row 0), then 分屏对比.
    ASSERT_TRUE(clickUntil(screen, program, scanRow(client->afterIndexDescending()), "scan chosen: 0"));
    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, button41(0), "comparison split: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    // Under the two dates: the client's name (王五) and customer number (P-057).
    EXPECT_TRUE(program.waitForLine("comparison caption: 2 + 5 characters", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    const QRect view = controlRect(program, "view3d");
    EXPECT_GT(view.left(), controlRect(program, "scanTable").right()) << "the split view lies right of the panel";
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("comparison-split.png", headInEachHalf(view)));

    // 单屏对比: the column starts in the middle (960); a 200 px drag on the view moves it 200 px.
    ASSERT_TRUE(clickUntil(screen, program, button41(2), "comparison one screen: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("one-screen contrast view shown", from));
    EXPECT_TRUE(program.waitForSettled(from));
    from = program.mark();
    screen.xdo({"mousemove", "--sync", "1100", "700"});
    screen.xdo({"mousedown", "1"});
    for (int x = 1120; x <= 1300; x += 20) screen.xdo({"mousemove", "--sync", QString::number(x), "700"});
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(program.waitForLine("one-screen column: 1160", from));
    screen.screenshot("comparison-onescreen.png");

    // 数据对比: the pair again, "H-Fifths" on both heads.
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", categoryAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, categoryAt, "tool list : "));
    ASSERT_TRUE(clickUntil(screen, program, scanRow(client->afterIndexDescending()), "data contrast pair: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    screen.xdo({"mousemove", "1000", "20"});
    QImage split;
    ASSERT_TRUE(screen.waitForScreen("comparison-data-split.png", headInEachHalf(view), &split));
    // The band around row 450 of each head.
    const QRect leftBand(view.left() + 40, 410, view.width() / 2 - 80, 80),
        rightBand(view.left() + view.width() / 2 + 40, 410, view.width() / 2 - 80, 80);
    ASSERT_TRUE(clickUntil(screen, program, option43(1), "data contrast option: 1", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    // The dimension lines run across the eyes of both heads.
    EXPECT_TRUE(screen.waitForScreen(
        "comparison-data.png",
        allOf({areaDiffersFrom(split, "the left head without marks", leftBand, 1.5),
               areaDiffersFrom(split, "the right head without marks", rightBand, 1.5)})));
    // The chosen option pressed again takes the lines off both heads.
    ASSERT_TRUE(clickUntil(screen, program, option43(1), "data contrast option cleared", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen(
        "comparison-data-cleared.png",
        allOf({areaMatches(split, "the left head without marks", leftBand, 0.5),
               areaMatches(split, "the right head without marks", rightBand, 0.5)})));

    // Closing the panel: the plain view of the open scan.
    ASSERT_TRUE(clickUntil(screen, program, close43(), "tool panel closed: 4-3", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("comparison-closed.png", matches(plain, "the plain view", 100, 2.0)));
    EXPECT_TRUE(program.running());
}

// The several-models panel in its one-screen mode: the client's two scans one at a time,
// stepped with "next", then ended (build/test-artifacts/comparison-onescreen-mode.png).
TEST_F(ComparisonViews, SeveralModelsPanelOneAtATime) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("comparison-onescreen-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // Geometry of main.qml, ViewToolBar.qml and MultiModelPanel.qml (two scans, one-screen mode).
    const int barCentreY = 1080 - 28 - 22, panelBottom = 1080 - 28 - 44 - 8, panelLeft = 1920 - 16 - 320;
    const QPoint multiButton(1920 - 16 - 60, barCentreY);
    const int panelTop = panelBottom - (48 + 2 * 36 + 60 + 40);
    const QPoint modeSwitch(panelLeft + 184 + 60, panelBottom - (48 + 2 * 36 + 60) + 8 + 13);
    auto row = [&](int k) { return QPoint(panelLeft + 16 + 144, panelTop + 48 + k * 36 + 17); };
    const QPoint next(panelLeft + 16 + 4 * 50 + 22, panelBottom - 86 + 15);
    const QPoint start(panelLeft + 16 + 68, panelBottom - 46 + 17), end(panelLeft + 16 + 136 + 16 + 68, panelBottom - 46 + 17);
    const ScreenCondition any{"a picture", [](const QImage&, QString& seen) {
                                  seen = "taken";
                                  return true;
                              }};

    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        click(screen, multiButton);
        open = static_cast<bool>(screen.waitForScreen(
            "comparison-onescreen-panel.png",
            areaDiffersFrom(plain, "the view without the panel", QRect(panelLeft, panelBottom - 120, 320, 40), 8.0)));
    }
    ASSERT_TRUE(open);
    // The mode switch makes the panel taller (its controls row): its top moves up.
    QImage before;
    screen.waitForScreen("comparison-onescreen-panel.png", any, &before);
    bool switched = false;
    for (int attempt = 0; attempt < 5 && !switched; ++attempt) {
        click(screen, modeSwitch);
        screen.xdo({"mousemove", "1000", "900"});
        switched = static_cast<bool>(screen.waitForScreen(
            "comparison-onescreen-panel.png",
            areaDiffersFrom(before, "the panel in its first mode", QRect(panelLeft, panelTop, 320, 30), 3.0)));
    }
    ASSERT_TRUE(switched);
    for (int k = 0; k < 2; ++k) {
        screen.waitForScreen("comparison-onescreen-row.png", any, &before);
        bool chosen = false;
        for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
            click(screen, row(k));
            screen.xdo({"mousemove", "1000", "900"});
            chosen = static_cast<bool>(screen.waitForScreen(
                "comparison-onescreen-row.png",
                areaDiffersFrom(before, "the row", QRect(panelLeft + 16, panelTop + 48 + k * 36, 288, 34), 3.0)));
        }
        ASSERT_TRUE(chosen) << "row " << k;
    }
    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, start, "one-screen start: ", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("comparison-onescreen-mode.png", showsSkin(60, 0.5)));
    EXPECT_TRUE(clickUntil(screen, program, next, "one-screen next", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(clickUntil(screen, program, end, "one-screen view removed"));
    EXPECT_TRUE(program.running());
}

}  // namespace

// Nine more scans of the client taken 30 s apart just after the earlier scan (database rows
// only): the scan table of 分屏对比 tags them as the open scan's collection ("同组"), the
// later scan of the next day not (build/test-artifacts/comparison-collection.png).
TEST_F(ComparisonViews, ScanTableTagsTheOpenScansCollection) {
    seed();
    if (HasFatalFailure()) return;
    QVector<ScanRecordTable> rows;
    ASSERT_TRUE(ScanRecordTableOps::instance().queryById(rows, client->beforeId));
    ASSERT_EQ(rows.size(), 1);
    const QDateTime taken = QDateTime::fromString(rows[0].value("createdate"), "yyyy-MM-dd hh:mm:ss");
    ASSERT_TRUE(taken.isValid());
    for (int k = 1; k <= 9; ++k) {
        ScanRecordTable scan = rows[0];
        scan.setValue("id", client->beforeId + QString("_%1").arg(k));
        scan.setValue("createdate", taken.addSecs(30 * k).toString("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(scan));
    }
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Screen& screen = *screen_;
    Program& program = *program_;

    // Newest first: the later scan, the nine, the open scan (row 10).
    const int category = toolCategories(program).indexOf(QString::fromUtf8("对比分析"));
    ASSERT_GE(category, 0);
    const int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-1", toolframe::categoryButton(category),
                                         QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 11 rows, current 10", from));
    EXPECT_TRUE(program.waitForLine("scan table collection: 10 of 11 scans", from));
    screen.screenshot("comparison-collection.png");
    EXPECT_TRUE(program.running());
}
