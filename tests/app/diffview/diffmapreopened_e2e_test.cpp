// End to end: the difference map on a pair opened again from the client's stored scans, the
// program started on the later scan this time (the earlier one chosen in the table), as a
// person reopens a client: 体积 › 差异图 measures the region where the scans differ, or the
// panel says why it could not; a region painted on the map is measured, or the panel says
// why not. Never a silent empty value. Writes reopened_pair_volume_shown into
// build/test-artifacts/third-hour.txt; pictures diff-reopened-*.png.
#include <QRegularExpression>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"
#include "support/volumeroute.h"

using namespace programdriver;

using DiffMapReopened = SeededPairTest;

namespace {

using volumeroute::ringAround;

// What the panel showed for the two-scan volume after `from`: "value <ml>", "reason <text
// key>" or empty when it showed nothing within the limit.
QString shownTwoScanVolume(Program& program, int from) {
    static const QRegularExpression line("volume value twoScans: ([^\\n]*)");
    QString shown;
    program.waitFor([&](const QString& out) {
        const QRegularExpressionMatch m = line.match(out, from);
        if (!m.hasMatch()) return false;
        shown = m.captured(1).trimmed();
        return true;
    }, kWaitLimitMs);
    return shown;
}

}  // namespace

TEST_F(DiffMapReopened, TheMapsRegionAndAPaintedRegionAreMeasuredOrTheReasonShown) {
    const QString report = testsupport::artifactsDir() + "/third-hour.txt";
    testsupport::updateReport(report, "reopened_pair_volume_shown=0\n");
    seed();
    ASSERT_FALSE(HasFatalFailure());
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    Screen& screen = *screen_;
    Program& program = *program_;
    int from = program.mark();
    ASSERT_TRUE(program.start({client->folder, client->afterId}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs));
    ASSERT_TRUE(program.waitForLine("tool categories: ", from));
    window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));
    ASSERT_TRUE(screen.waitForScreen("diff-reopened-plain.png", showsSkin(60, 0.5)));

    // 体积 › the earlier scan › 差异图: the map's own region.
    ASSERT_NO_FATAL_FAILURE(volumeroute::showDifferenceMap(screen, program, client->beforeIndexDescending(), from));
    const QString mapShown = shownTwoScanVolume(program, from);
    screen.screenshot("diff-reopened-map.png");
    std::printf("the map's region: %s\n", qPrintable(mapShown));
    EXPECT_FALSE(mapShown.isEmpty()) << "the panel showed nothing for the map's region:\n" << program.tail(40).toStdString();

    // A ring painted around the bump (the map's colours show it in the view's middle).
    EXPECT_TRUE(program.waitForSettled(from));
    ASSERT_TRUE(clickControlUntil(screen, program, "volumePaint", "volume paint: on", 12000, 5, &from));
    const QRect view = controlRect(program, "view3d");
    from = program.mark();
    volumeroute::drag(screen, ringAround(view.center(), 60));
    ASSERT_TRUE(program.waitForLine("volume region painted", from)) << program.tail().toStdString();
    const QString paintedShown = shownTwoScanVolume(program, from);
    screen.screenshot("diff-reopened-painted.png");
    std::printf("the painted region: %s\n", qPrintable(paintedShown));
    EXPECT_FALSE(paintedShown.isEmpty()) << "the panel showed nothing for the painted region:\n"
                                         << program.tail(40).toStdString();
    testsupport::updateReport(report, QString("reopened_pair_volume_shown=%1\n")
                                          .arg(!mapShown.isEmpty() && !paintedShown.isEmpty() ? 1 : 0));
    EXPECT_TRUE(program.running());
}

// Two scans that are the same scan: the difference map's region covers no face (no pixel
// differs), and the panel says so in its own words ("选区未覆盖模型表面"), not "从外面看不到"
// (a region seen from nowhere outside) nor "未测量". Picture diff-same-scan-map.png.
TEST_F(DiffMapReopened, ARegionOverNoFaceSaysItCoversNoSurface) {
    scanpair::Options options;
    options.bump = false;
    options.move = false;
    ASSERT_NO_FATAL_FAILURE(seed(options));
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Screen& screen = *screen_;
    Program& program = *program_;
    int from = 0;
    ASSERT_NO_FATAL_FAILURE(volumeroute::showDifferenceMap(screen, program, client->afterIndexDescending(), from));
    const QString shown = shownTwoScanVolume(program, from);
    screen.screenshot("diff-same-scan-map.png");
    std::printf("the map's region of two same scans: %s\n", qPrintable(shown));
    EXPECT_TRUE(shown.startsWith("not measured (-Infinity)")) << shown.toStdString() << "\n" << program.tail(30).toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("选区未覆盖模型表面"))) << shown.toStdString();
    EXPECT_NE(program.output().indexOf("the region covers no face", from), -1);
    EXPECT_TRUE(program.running());
}
