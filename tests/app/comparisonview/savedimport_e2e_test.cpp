// End to end: a mesh file that was saved as a scan of a client, opened again from its file
// (the import route of the command line). 对比分析 › 分屏对比: the scan table shows both
// scans' dates (also the saved import's, whose id has fewer fields) and marks the scan the
// file was saved as as the open one; compared with the other scan, the two views are named by
// the scans' dates, not by the file name. Screenshot build/test-artifacts/savedimport-split.png.
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "support/headscanfile.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using SavedImportReopened = SeededPairTest;

TEST_F(SavedImportReopened, TheTableMarksTheSavedScanAndTheViewsShowDates) {
    scanpair::Options options;
    options.savedImport = "head_scan.obj";
    seed(options);
    ASSERT_FALSE(HasFatalFailure());
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString folder = program.folder() + "/import";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString scan = headscan::stageForImport(folder);
    ASSERT_FALSE(scan.isEmpty());
    ASSERT_TRUE(program.start({scan, scanpair::kCustomer, "K0001", "1", "transfer"}));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!", 0, kOpenLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));

    // The split panel: the saved scan is the open one, both rows show their dates.
    const int category = toolCategories(program).indexOf(QString::fromUtf8("对比分析"));
    ASSERT_GE(category, 0);
    categoryAt = toolframe::categoryButton(category);
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-1", categoryAt, QString::fromUtf8("对比分析")));
    const QString open = QString::number(client->afterIndexDescending());
    EXPECT_TRUE(program.waitForLine("scan table: 2 rows, current " + open, from)) << program.tail().toStdString();
    const QString dates = program.restAfter("scan table dates: ", from);
    EXPECT_EQ(dates, "2024-03-02 10:00, 2024-03-01 10:00");
    ASSERT_TRUE(clickUntil(screen, program, categoryAt, "tool list : "));

    // 分屏对比 with the other scan: the views are named by the two dates.
    const QString other = QString::number(client->beforeIndexDescending());
    ASSERT_TRUE(clickControlUntil(screen, program, "scanRow" + other, "scan chosen: " + other));
    from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "contrastSplit", "comparison split: " + other, 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from)) << program.tail().toStdString();
    const QString bound = program.restAfter("comparison: pair bound (", from);
    const QRegularExpressionMatch names = QRegularExpression("^(\\S+) before, (\\S+) after\\)").match(bound);
    ASSERT_TRUE(names.hasMatch()) << bound.toStdString();
    EXPECT_EQ((QSet<QString>{names.captured(1), names.captured(2)}),
              (QSet<QString>{"20240301100000", "20240302100000"}))
        << bound.toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1900", "20"});
    screen.screenshot("savedimport-split.png");
    EXPECT_TRUE(program.running());
}
