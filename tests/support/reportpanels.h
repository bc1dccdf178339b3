#pragma once
// The report steps of the comparison and analysis panels, as a person takes them in the
// window: the panels' geometry (ToolFrame.qml with the tool list closed: the panel's view
// starts at (96, 100); ScanTable.qml, 4-3.qml, 3-5.qml on a 1920 x 1080 screen), 对比分析 ›
// 数据对比 with a scan, and 预览 with the preview window it opens.
#include <QPoint>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"

namespace reportpanels {

inline QPoint panelAt(int x, int y) { return {96 + x, programdriver::toolframe::kTitleHeight + 44 + y}; }
constexpr int kTableY = 40;
constexpr int kTableHeight = 30 + 2 * 32;
constexpr int kButtonsY = kTableY + kTableHeight + 16;
// Row `row` of the scan table.
inline QPoint scanRow(int row) { return panelAt(20 + 160, kTableY + 30 + row * 32 + 16); }
// 预览 of 数据对比 (4-3) and of 数据展示 (3-5).
inline QPoint preview43() { return panelAt(20 + 75, kButtonsY + 5 * 42 + 17); }
inline QPoint preview35() { return panelAt(20 + 75, 502 + 17); }

// 对比分析 › 数据对比 with the scan in row `row` of the table, until the split view is shown
// right of the panel and the view has settled. Use with ASSERT_NO_FATAL_FAILURE.
inline void showDataContrast(const programdriver::Screen& screen, programdriver::Program& program, int row) {
    using namespace programdriver;
    const int comparison = toolCategories(program).indexOf(QString::fromUtf8("对比分析"));
    ASSERT_GE(comparison, 0);
    const QPoint comparisonAt = toolframe::categoryButton(comparison);
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", comparisonAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, comparisonAt, "tool list : "));
    ASSERT_TRUE(clickUntil(screen, program, scanRow(row), "data contrast pair: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
}

// The preview window of a report: its area on the screen and the page it shows (its
// address as the log names it). Empty when it did not open.
struct Preview {
    QRect window;
    QString page;
};

// Clicks 预览 at `button` (the panel notes `panelEffect`) and waits for the page.
inline Preview openPreview(const programdriver::Screen& screen, programdriver::Program& program, QPoint button,
                           const QString& panelEffect) {
    using namespace programdriver;
    int from = program.mark();
    if (!clickUntil(screen, program, button, panelEffect, 120000, 1, &from)) return {};
    if (!program.waitForLine("report page shown: ", from, 120000)) return {};
    Preview p;
    p.page = program.restAfter("report page shown: ", from);
    const QString id = screen.shownWindowId("ORVEX Report");
    if (!id.isEmpty()) p.window = screen.windowArea(id);
    return p;
}

// Closes the preview window by its 关闭 button.
inline void closePreview(const programdriver::Screen& screen, programdriver::Program& program, QRect window) {
    ASSERT_TRUE(programdriver::clickUntil(screen, program, QPoint(window.right() - 8 - 60, window.top() + 5 + 17),
                                          "report preview closed", 12000, 5));
}

}  // namespace reportpanels
