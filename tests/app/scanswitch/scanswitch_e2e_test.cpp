// End to end: a client with two scans (support/pairprogram.h), the program started on the
// earlier one; a second start hands the later scan over while a tool panel is open.
//  - 基础工具 › 长度: an angle measured on the earlier scan leaves no value label on the
//    later one, and the next angle there is the later scan's own (the panel shows its value);
//  - 皮肤分析 › 教学: a text label placed on the earlier scan is not shown on the later one,
//    and the next label there is saved alone into the later scan's side file.
// Pictures: build/test-artifacts/scanswitch-*.png.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using ScanSwitchViews = SeededPairTest;

namespace {

bool openTool(Screen& screen, Program& program, const QString& id, const QString& category) {
    const int index = toolCategories(program).indexOf(category);
    if (index < 0) {
        ADD_FAILURE() << "no category " << category.toStdString();
        return false;
    }
    const QPoint at = toolframe::categoryButton(index);
    if (!toolframe::openToolPanel(screen, program, id, at, category)) return false;
    // The tool list closed again: the panel sits beside the category bar.
    return clickUntil(screen, program, at, "tool list : ");
}

// How many controls named `name` are shown (0 when none).
int shownCount(Program& program, const QString& name) {
    int count = 0;
    askControl(program, name, 0, 10000, &count);
    return count;
}

// Waits until exactly `n` controls named `name` are shown.
::testing::AssertionResult waitForShown(Program& program, const QString& name, int n) {
    int seen = -1;
    const bool ok = program.waitFor(
        [&](const QString&) {
            seen = shownCount(program, name);
            return seen == n;
        },
        kWaitLimitMs);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen << " controls \"" << name.toStdString() << "\" shown, " << n
                                         << " expected";
}

// The later scan handed over by a second start; waits until it is open and drawn.
::testing::AssertionResult handOverLaterScan(Program& program, const scanpair::Client& client) {
    const int from = program.mark();
    QString output;
    if (program.runAnother({client.folder, client.afterId}, &output) != 0)
        return ::testing::AssertionFailure() << "the second start failed: " << output.toStdString();
    if (auto opened = program.waitForLine("Open Model Success!", from, kOpenLimitMs); !opened) return opened;
    return program.waitForSettled(from);
}

// The last value the length panel showed for `tool` after `from` ("measure angle: 85.41").
QString shownValue(Program& program, const QString& tool, int from) {
    const QRegularExpression re("measure " + tool + ": ([-0-9.]+)");
    QString value;
    QRegularExpressionMatchIterator it = re.globalMatch(program.output(), from);
    while (it.hasNext()) value = it.next().captured(1);
    return value;
}

// The texts of the labels stored in the side file `path`.
QStringList storedLabels(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList texts;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("txtlabelfree").toArray())
        texts << v.toObject().value("text").toString();
    return texts;
}

}  // namespace

TEST_F(ScanSwitchViews, AnAngleOfTheEarlierScanIsNotShownOrCountedOnTheLaterOne) {
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("scanswitch-plain.png"));
    ASSERT_TRUE(openTool(screen, program, "3-1", QString::fromUtf8("基础工具")));
    const QRect view = controlRect(program, "view3d");
    ASSERT_FALSE(view.isEmpty());
    const QPoint c = view.center();
    // Three clicks on the face, the middle one the vertex; the earlier scan's angle.
    auto measure = [&](const std::vector<QPoint>& clicks, int* from) {
        ASSERT_TRUE(clickControlUntil(screen, program, "measure_angle", "measure tool: angle"));
        *from = program.mark();
        for (const QPoint& p : clicks)
            ASSERT_TRUE(clickUntil(screen, program, p, "angleArea: point ", 12000, 5)) << "no pick at " << p.x() << "," << p.y();
    };
    int from = 0;
    ASSERT_NO_FATAL_FAILURE(measure({c + QPoint(-70, -50), c + QPoint(0, 30), c + QPoint(60, -60)}, &from));
    ASSERT_TRUE(program.waitForText("measure angle: ", kWaitLimitMs, from)) << program.tail().toStdString();
    const QString angleA = shownValue(program, "angle", from);
    std::printf("angle on the earlier scan: %s\n", qPrintable(angleA));
    ASSERT_TRUE(waitForShown(program, "multiLabel0", 1)) << "the angle's label on the earlier scan";
    screen.screenshot("scanswitch-angle-earlier.png");

    // The later scan opens while the panel is open: the earlier scan's label goes.
    ASSERT_TRUE(handOverLaterScan(program, *client));
    EXPECT_TRUE(waitForShown(program, "multiLabel0", 0)) << "the earlier scan's angle label stays over the later scan";
    screen.screenshot("scanswitch-angle-later-open.png");

    // A panel that is still open measures the later scan's own angle (a panel closed by the
    // opening is opened again).
    if (shownCount(program, "measure_angle") == 0) ASSERT_TRUE(openTool(screen, program, "3-1", QString::fromUtf8("基础工具")));
    ASSERT_NO_FATAL_FAILURE(measure({c + QPoint(-40, -70), c + QPoint(10, 40), c + QPoint(80, -20)}, &from));
    ASSERT_TRUE(program.waitForText("measure angle: ", kWaitLimitMs, from))
        << "the later scan's angle was not shown (the panel kept " << angleA.toStdString() << ")";
    const QString angleB = shownValue(program, "angle", from);
    std::printf("angle on the later scan: %s\n", qPrintable(angleB));
    EXPECT_NE(angleB, angleA);
    EXPECT_TRUE(waitForShown(program, "multiLabel0", 1));
    EXPECT_EQ(shownCount(program, "multiLabel1"), 0);
    screen.screenshot("scanswitch-angle-later.png");
    EXPECT_TRUE(program.running());
}

TEST_F(ScanSwitchViews, ATextLabelOfTheEarlierScanIsNotShownOrSavedOnTheLaterOne) {
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("scanswitch-labels-plain.png"));
    const QString skin = QString::fromUtf8("皮肤分析");
    ASSERT_TRUE(openTool(screen, program, "5-4", skin));
    const QRect view = controlRect(program, "view3d");
    ASSERT_FALSE(view.isEmpty());
    const QPoint c = view.center();
    // 文字标注, a click on the face, the text typed and Return.
    auto placeLabel = [&](const QPoint& at, const QString& text) {
        ASSERT_TRUE(clickControlUntil(screen, program, "teachingLabel", "teaching mode: label"));
        click(screen, at);
        ASSERT_FALSE(controlRect(program, "teachingLabelEditor").isEmpty());
        const int from = program.mark();
        screen.xdo({"type", "--delay", "80", text});
        screen.xdo({"key", "Return"});
        ASSERT_TRUE(program.waitForLine("teaching label saved", from)) << program.tail().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(placeLabel(c + QPoint(-30, -40), "earlier"));
    ASSERT_TRUE(waitForShown(program, "teachingLabel0", 1));
    const QString sideA = client->folder + client->beforeId + ".json";
    const QString sideB = client->folder + client->afterId + ".json";
    EXPECT_EQ(storedLabels(sideA), QStringList{"earlier"});
    screen.screenshot("scanswitch-label-earlier.png");

    ASSERT_TRUE(handOverLaterScan(program, *client));
    EXPECT_TRUE(waitForShown(program, "teachingLabel0", 0)) << "the earlier scan's label is shown on the later scan";
    screen.screenshot("scanswitch-label-later-open.png");

    if (shownCount(program, "teachingLabel") == 0) ASSERT_TRUE(openTool(screen, program, "5-4", skin));
    ASSERT_NO_FATAL_FAILURE(placeLabel(c + QPoint(20, -60), "later"));
    EXPECT_EQ(storedLabels(sideB), QStringList{"later"}) << "the earlier scan's label was saved into the later scan";
    EXPECT_EQ(storedLabels(sideA), QStringList{"earlier"});
    EXPECT_TRUE(waitForShown(program, "teachingLabel0", 1));
    EXPECT_EQ(shownCount(program, "teachingLabel1"), 0);
    screen.screenshot("scanswitch-label-later.png");
    EXPECT_TRUE(program.running());
}
