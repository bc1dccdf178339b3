#pragma once
// The start shared by the end-to-end tests on a client with two scans (support/scanpair.h):
// the client seeded into the program's own data folder, the program started on the earlier
// scan, the window focused and the plain view on the screen.
//
//   using ComparisonViews = programdriver::SeededPairTest;   // keeps the suite's name
//   TEST_F(ComparisonViews, Split) {
//       ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("comparison-plain.png"));
//       Screen& screen = *screen_;
//       Program& program = *program_;
//       ... client->afterIndexDescending(), plain ...
//       ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());   // or openPairPanel, chooseLaterScan,
//                                                            // showDifferenceMapWithLaterScan
//   }
//
// A test source using it still includes "support/programdriver.h" itself: that include is
// what makes its TESTs end-to-end tests (tests/CMakeLists.txt).
#include <QDir>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "core/database/queryops.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace programdriver {

// Both halves of the split view (`view`: the 3D view, right of the tool panel) show a head:
// skin around the middle of each half.
inline ScreenCondition headInEachHalf(const QRect& view) {
    return {"a head in each half of the view", [view](const QImage& image, QString& seen) {
                const auto skinAround = [&image](int cx, int cy) {
                    return picture::skinShare(image.copy(QRect(cx - 40, cy - 40, 80, 80)), 40);
                };
                const int cy = image.height() / 2;
                const double left = skinAround(view.left() + view.width() / 4, cy),
                             right = skinAround(view.left() + 3 * view.width() / 4, cy);
                seen = QString("skin left %1, right %2").arg(left, 0, 'f', 2).arg(right, 0, 'f', 2);
                return left > 0.5 && right > 0.5;
            }};
}

class SeededPairTest : public ::testing::Test {
protected:
    // Skipped without the shared scan or what drives the program; the screen and the
    // program (not started) otherwise.
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        const QString missing = missingPrerequisite();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        screen_ = std::make_unique<Screen>();
        ASSERT_TRUE(screen_->ok()) << "Xvfb did not start";
        program_ = std::make_unique<Program>(*screen_);
    }

    // A home of the program's own (HOME and XDG_CONFIG_HOME) with the folder `subfolder`
    // (relative, may be empty) made in it; before start. Returns the home's path.
    QString usePrivateHome(const QString& subfolder = QString()) {
        const QString home = program_->folder() + "/home";
        QDir().mkpath(subfolder.isEmpty() ? home : home + "/" + subfolder);
        program_->setEnv("HOME", home);
        program_->setEnv("XDG_CONFIG_HOME", home + "/.config");
        return home;
    }

    // Seeds the client into the program's data folder. The database connection is left at
    // the client's database (for rows a test adds) until startOnEarlierScan.
    void seed(const scanpair::Options& options = {}) {
        QString error;
        client = scanpair::seed(program_->folder() + "/data", options, &error);
        ASSERT_TRUE(client) << error.toStdString();
    }

    // Seeds the client (unless seed() did), closes the database connection and starts the
    // program on the earlier scan; waits until the model is open, the tool panels are listed
    // and the window has the focus, then, unless `plainShot` is empty, for skin in the middle
    // of the view (the screenshot `plainShot`, kept in `plain`). Use with
    // ASSERT_NO_FATAL_FAILURE.
    void startOnEarlierScan(const QString& plainShot) {
        if (!client) {
            seed();
            if (HasFatalFailure()) return;
        }
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        Program& program = *program_;
        const int from = program.mark();
        ASSERT_TRUE(program.start({client->folder, client->beforeId}));
        ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs));
        ASSERT_TRUE(program.waitForLine("tool categories: ", from));
        window = screen_->windowId("ORVEX");
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(screen_->waitForFocus(window));
        if (!plainShot.isEmpty()) ASSERT_TRUE(screen_->waitForScreen(plainShot, showsSkin(60, 0.5), &plain));
    }

    // Opens the tool panel `panelId` of category `categoryKey` (its button's place kept in
    // `categoryAt`), waits until its scan table lists the pair, then closes the tool list so
    // that the panel sits beside the category bar. Use with ASSERT_NO_FATAL_FAILURE.
    void openPairPanel(const QString& panelId, const QString& categoryKey = QString::fromUtf8("对比分析")) {
        Program& program = *program_;
        const int category = toolCategories(program).indexOf(categoryKey);
        ASSERT_GE(category, 0) << categoryKey.toStdString();
        categoryAt = toolframe::categoryButton(category);
        const int from = program.mark();
        ASSERT_TRUE(toolframe::openToolPanel(*screen_, program, panelId, categoryAt, categoryKey));
        // The scan opened is the other row of the two.
        const QString openRow = QString::number(1 - client->afterIndexDescending());
        ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current " + openRow, from));
        ASSERT_TRUE(clickUntil(*screen_, program, categoryAt, "tool list : "));
    }

    // The centre of the later scan's row in the open panel's scan table (ScanTable.qml).
    QPoint laterScanRow() {
        return controlCentre(*program_, QString("scanRow%1").arg(client->afterIndexDescending()));
    }

    // Clicks the later scan's row until the log shows `effect` (`from`: see clickUntil).
    // Use with ASSERT_NO_FATAL_FAILURE.
    void chooseLaterScan(const QString& effect, int* from = nullptr) {
        ASSERT_TRUE(clickUntil(*screen_, *program_, laterScanRow(), effect, 12000, 5, from));
    }

    // 对比分析 › 分屏对比 with the later scan, then 分屏对比: the split view shown right of the
    // panel and the view settled. Use with ASSERT_NO_FATAL_FAILURE.
    void showSplitWithLaterScan() {
        ASSERT_NO_FATAL_FAILURE(openPairPanel("4-1"));
        ASSERT_NO_FATAL_FAILURE(chooseLaterScan("scan chosen: 0"));
        int from = 0;
        ASSERT_TRUE(clickControlUntil(*screen_, *program_, "contrastSplit", "comparison split: 0", 12000, 5, &from));
        ASSERT_TRUE(program_->waitForLine("split view shown", from));
        EXPECT_TRUE(waitForSplitLayout(*program_, from));
    }

    // 基础工具 › 体积 with the later scan, then 差异图: the difference view shown (`from`: the
    // log offset of the map's click). Use with ASSERT_NO_FATAL_FAILURE.
    void showDifferenceMapWithLaterScan(int* from) {
        const QString row = QString::number(client->afterIndexDescending());
        ASSERT_NO_FATAL_FAILURE(openPairPanel("3-4", QString::fromUtf8("基础工具")));
        ASSERT_NO_FATAL_FAILURE(chooseLaterScan("scan chosen: " + row, from));
        ASSERT_TRUE(clickControlUntil(*screen_, *program_, "volumeDiffMap", "difference map: " + row, 12000, 5, from));
        ASSERT_TRUE(program_->waitForLine("difference view shown", from ? *from : 0));
    }

    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Program> program_;
    std::optional<scanpair::Client> client;
    QPoint categoryAt;  // the category button of the panel openPairPanel opened last
    QString window;  // the program's window
    QImage plain;    // the plain view of the earlier scan
};

}  // namespace programdriver
