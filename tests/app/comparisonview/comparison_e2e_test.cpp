// End to end: a client with the real head scanned twice a day apart (support/scanpair.h).
// Opened on the earlier scan, 对比分析 › 分屏对比 shows the later scan beside it, the client's
// name and number under the dates (build/test-artifacts/comparison-split.png), a drag turns
// the heads and 转到正面 turns both to the front again (comparison-split-turned.png,
// comparison-split-front.png), the one-screen view's column follows a drag
// on the view, 数据对比 draws the five-eyes analysis on both heads (comparison-data.png) and
// takes it off again when the option is pressed once more (comparison-data-cleared.png), and
// closing the panel brings the plain view back (comparison-closed.png).
#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include "core/database/scanrecordtable.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using ComparisonViews = SeededPairTest;

namespace {

// The panels' controls (4-1.qml, 4-3.qml, ScanTable.qml, MultiModelPanel.qml) are found by
// their names (support/pagecontrols.h).


TEST_F(ComparisonViews, SplitOneScreenDataAndClose) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("comparison-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 分屏对比 with the list closed; the "after" scan (the newest, row 0), then 分屏对比.
    int from = program.mark();
    ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());
    // Under the two dates: the client's name (王五) and customer number (P-057).
    EXPECT_TRUE(program.waitForLine("comparison caption: 2 + 5 characters", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    const QRect view = controlRect(program, "view3d");
    EXPECT_GT(view.left(), controlRect(program, "scanTable").right()) << "the split view lies right of the panel";
    screen.xdo({"mousemove", "1000", "20"});
    QImage atFront;
    EXPECT_TRUE(screen.waitForScreen("comparison-split.png", headInEachHalf(view), &atFront));

    // A sideways drag on the split view turns the heads; 转到正面 turns both to the front again
    // once the other scan is there with its texture.
    const QRect leftHead(view.left() + 40, 300, view.width() / 2 - 80, 480),
        rightHead(view.left() + view.width() / 2 + 40, 300, view.width() / 2 - 80, 480);
    from = program.mark();
    screen.xdo({"mousemove", "--sync", "1300", "600"});
    screen.xdo({"mousedown", "1"});
    for (int x = 1320; x <= 1500; x += 20) screen.xdo({"mousemove", "--sync", QString::number(x), "600"});
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    const auto bothHeads = [&](auto condition) { return allOf({condition(leftHead), condition(rightHead)}); };
    EXPECT_TRUE(screen.waitForScreen("comparison-split-turned.png", bothHeads([&](QRect head) {
                                         return areaDiffersFrom(atFront, "the head at the front", head, 2.0);
                                     })));
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastFront", "comparison to the front", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("updatMeshData: front view, both models bound again", from))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("comparison-split-front.png", bothHeads([&](QRect head) {
                                         return areaMatches(atFront, "the head at the front", head, 1.5);
                                     })));

    // 单屏对比: the column starts in the middle (960); a 200 px drag on the view moves it 200 px.
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastOneScreen", "comparison one screen: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("one-screen contrast view shown", from));
    EXPECT_TRUE(program.waitForSettled(from));
    from = program.mark();
    screen.xdo({"mousemove", "--sync", "1100", "700"});
    screen.xdo({"mousedown", "1"});
    for (int x = 1120; x <= 1300; x += 20) screen.xdo({"mousemove", "--sync", QString::number(x), "700"});
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(program.waitForLine("one-screen column: 1160", from));
    screen.screenshot("comparison-onescreen.png");
    // Dragged to the right edge the earlier scan, the open one, fills the view and the caption
    // names it alone; a little back, both scans and both names again.
    auto dragColumn = [&](int fromX, int toX) {
        screen.xdo({"mousemove", "--sync", QString::number(fromX), "700"});
        screen.xdo({"mousedown", "1"});
        const int step = toX > fromX ? 40 : -40;
        for (int x = fromX + step; step > 0 ? x < toX : x > toX; x += step)
            screen.xdo({"mousemove", "--sync", QString::number(x), "700"});
        screen.xdo({"mousemove", "--sync", QString::number(toX), "700"});
        screen.xdo({"mouseup", "1"});
    };
    from = program.mark();
    dragColumn(600, 1919);
    EXPECT_TRUE(program.waitForLine("one-screen column: 1920", from));
    EXPECT_TRUE(program.waitForLine("one-screen comparison caption: the open scan", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("comparison-onescreen-edge.png");
    from = program.mark();
    dragColumn(1500, 1400);
    EXPECT_TRUE(program.waitForLine("one-screen comparison caption: both scans", from)) << program.tail().toStdString();

    // 数据对比: the pair again, "H-Fifths" on both heads.
    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-3"));
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan("data contrast pair: 0", &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    screen.xdo({"mousemove", "1000", "20"});
    QImage split;
    ASSERT_TRUE(screen.waitForScreen("comparison-data-split.png", headInEachHalf(view), &split));
    // The band around row 450 of each head.
    const QRect leftBand(view.left() + 40, 410, view.width() / 2 - 80, 80),
        rightBand(view.left() + view.width() / 2 + 40, 410, view.width() / 2 - 80, 80);
    ASSERT_TRUE(clickControlUntil(screen, program, "dataContrastOption1", "data contrast option: 1", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    // The dimension lines run across the eyes of both heads.
    EXPECT_TRUE(screen.waitForScreen(
        "comparison-data.png",
        allOf({areaDiffersFrom(split, "the left head without marks", leftBand, 1.5),
               areaDiffersFrom(split, "the right head without marks", rightBand, 1.5)})));
    // The chosen option pressed again takes the lines off both heads.
    ASSERT_TRUE(clickControlUntil(screen, program, "dataContrastOption1", "data contrast option cleared", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen(
        "comparison-data-cleared.png",
        allOf({areaMatches(split, "the left head without marks", leftBand, 0.5),
               areaMatches(split, "the right head without marks", rightBand, 0.5)})));

    // Closing the panel: the plain view of the open scan.
    ASSERT_TRUE(clickControlUntil(screen, program, "dataContrastClose", "tool panel closed: 4-3", 12000, 5, &from));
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

    // The panel's place with two scans, before and after its mode switch (one-screen mode).
    const QRect panel = multiModelPanelArea(program, 2, false), oneScreenPanel = multiModelPanelArea(program, 2, true);
    ASSERT_FALSE(panel.isEmpty());
    const ScreenCondition any{"a picture", [](const QImage&, QString& seen) {
                                  seen = "taken";
                                  return true;
                              }};

    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        click(screen, controlCentre(program, "multiModelButton"));
        open = static_cast<bool>(screen.waitForScreen(
            "comparison-onescreen-panel.png",
            areaDiffersFrom(plain, "the view without the panel", QRect(panel.left(), panel.bottom() + 1 - 120, 320, 40), 8.0)));
    }
    ASSERT_TRUE(open);
    // The mode switch makes the panel taller (its controls row): its top moves up.
    QImage before;
    screen.waitForScreen("comparison-onescreen-panel.png", any, &before);
    bool switched = false;
    for (int attempt = 0; attempt < 5 && !switched; ++attempt) {
        click(screen, controlCentre(program, "multiModelMode"));
        screen.xdo({"mousemove", "1000", "900"});
        switched = static_cast<bool>(screen.waitForScreen(
            "comparison-onescreen-panel.png",
            areaDiffersFrom(before, "the panel in its first mode", QRect(oneScreenPanel.topLeft(), QSize(320, 30)), 3.0)));
    }
    ASSERT_TRUE(switched);
    for (int k = 0; k < 2; ++k) {
        screen.waitForScreen("comparison-onescreen-row.png", any, &before);
        const QRect row = controlRect(program, QString("multiModelScan%1").arg(k));
        ASSERT_FALSE(row.isEmpty());
        bool chosen = false;
        for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
            click(screen, row.center());
            screen.xdo({"mousemove", "1000", "900"});
            chosen = static_cast<bool>(
                screen.waitForScreen("comparison-onescreen-row.png", areaDiffersFrom(before, "the row", row, 3.0)));
        }
        ASSERT_TRUE(chosen) << "row " << k;
    }
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "multiModelStart", "one-screen start: ", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("comparison-onescreen-mode.png", showsSkin(60, 0.5)));
    EXPECT_TRUE(clickControlUntil(screen, program, "oneScreenControl4", "one-screen next", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    // The pause button follows the view's state: it starts paused, plays, pauses again.
    EXPECT_TRUE(clickControlUntil(screen, program, "oneScreenControl2", "one-screen playing", 12000, 5, &from));
    EXPECT_TRUE(clickControlUntil(screen, program, "oneScreenControl2", "one-screen paused", 12000, 5, &from));
    EXPECT_TRUE(clickControlUntil(screen, program, "multiModelEnd", "one-screen view removed"));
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
