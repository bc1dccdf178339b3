// End to end: a client with the real head scanned twice a day apart, the later scan with a
// 4 mm bump over the cheek (support/scanpair.h). Opened on the earlier scan, 体积 › 差异图 ›
// 自动体积 finds one set where the later scan lies outside, measures it within 3 % of the
// bump's volume and labels it over the cheek (build/test-artifacts/volumesets-auto.png,
// volumesets.txt "auto_ml=<v> truth_ml=<v>"); a click on the label's point activates the set;
// a stroke around it, 添加, a turn of the view and a click on the stroke's row bring the
// stroke's view back (volumesets-added.png, volumesets-restored.png).
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"
#include "support/volumeroute.h"

using namespace programdriver;

using VolumeSetsEndToEnd = SeededPairTest;

namespace {

using volumeroute::drag;
using volumeroute::kAutoLimitMs;
using volumeroute::ringAround;
using volumeroute::showDifferenceMap;

// The row `row` of the volume list (320 x 30): its place also before it is listed.
QRect volumeRow(Program& program, int row) {
    const QRect list = controlRect(program, "volumeList", 0, kWaitLimitMs, ControlSize::Any);
    return QRect(list.left(), list.top() + row * 30, 320, 30);
}

// Share of the pixels of `area` that are background (black) in one picture and not in the
// other: how far the model's outline moved between two views.
double outlineChange(const QImage& a, const QImage& b, QRect area) {
    int changed = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const bool ba = qGray(a.pixel(x, y)) < 12, bb = qGray(b.pixel(x, y)) < 12;
            changed += ba != bb ? 1 : 0;
            ++n;
        }
    return n ? double(changed) / n : 0.0;
}

}  // namespace

TEST_F(VolumeSetsEndToEnd, AutoVolumeListsTheBumpWithItsLabelAndAClickActivatesIt) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("volumesets-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 基础工具 › 体积 › the later scan › 差异图.
    int from = 0;
    ASSERT_NO_FATAL_FAILURE(showDifferenceMapWithLaterScan(&from));
    ASSERT_TRUE(program.waitForLine("volume value twoScans: ", from, kWaitLimitMs));

    // 自动体积: one set, measured and listed.
    screen.xdo({"mousemove", "1900", "20"});
    const QImage beforeAuto = screen.screenshot("volumesets-map.png");
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeAuto", "auto volume started", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("sets shown and measured", from, kAutoLimitMs)) << program.tail().toStdString();
    // The panel lists each measured set when its measurement reaches it.
    ASSERT_TRUE(program.waitForLine("auto volume set ", from)) << program.tail().toStdString();
    ASSERT_GE(program.output().indexOf("automatic volume: 1 sets shown and measured", from), 0)
        << program.tail().toStdString();
    const QString run = program.output().mid(from);
    static const QRegularExpression setLine("auto volume set (\\d+): (-?[0-9.]+)");
    std::vector<double> volumes;
    for (auto it = setLine.globalMatch(run); it.hasNext();) volumes.push_back(it.next().captured(2).toDouble());
    ASSERT_EQ(volumes.size(), 1u) << program.tail().toStdString();
    const double truth = client->truth.bumpVolumeMm3 / 1000.0;
    {
        QFile out(testsupport::artifactsDir() + "/volumesets.txt");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&out) << "auto_ml=" << volumes[0] << " truth_ml=" << truth << "\n";
    }
    EXPECT_NEAR(volumes[0], truth, 0.03 * truth) << "ml";

    // The label shows the listed volume at the set's peak.
    ASSERT_TRUE(program.waitFor([&](const QString& out) {
        return out.indexOf(QString("automatic volume labels: "), from) >= 0 &&
               out.mid(from).contains(QRegularExpression("automatic volume labels: [-0-9.e]+;[-0-9.e]+;[1-9]"));
    }, kWaitLimitMs)) << program.tail().toStdString();
    static const QRegularExpression labelLine("automatic volume labels: ([-0-9.e]+);([-0-9.e]+);([-0-9.e]+);");
    QRegularExpressionMatch label;
    for (auto it = labelLine.globalMatch(program.output().mid(from)); it.hasNext();) label = it.next();
    ASSERT_TRUE(label.hasMatch());
    EXPECT_NEAR(label.captured(3).toDouble(), std::round(volumes[0] * 100.0) / 100.0, 0.006);
    const QPoint peak(int(std::lround(label.captured(1).toDouble())) + 20, int(std::lround(label.captured(2).toDouble())) + 20);
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1900", "20"});
    QImage shot;
    EXPECT_TRUE(screen.waitForScreen("volumesets-auto.png",
                                     areaDiffersFrom(beforeAuto, "the empty volume list", volumeRow(program, 0), 4.0), &shot));
    EXPECT_TRUE(QRect(0, 0, shot.width(), shot.height()).contains(peak)) << peak.x() << "," << peak.y();

    // A click on the set's peak activates the set.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, peak, "auto volume click: ", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("automatic volume: set 0 activated", from, kWaitLimitMs)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));

    // A stroke around the set on the map is measured between the scans; 添加 lists it.
    ASSERT_TRUE(clickControlUntil(screen, program, "volumePaint", "volume paint: on", 12000, 5, &from));
    from = program.mark();
    const int stroke = from;
    drag(screen, ringAround(peak, 45));
    ASSERT_TRUE(program.waitForLine("volume region painted", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("volume value twoScans: ", from, kWaitLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeAdd", "manual volume added: 0", 12000, 5, &from));
    ASSERT_TRUE(clickControlUntil(screen, program, "volumePaint", "volume paint: off", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(stroke));
    screen.xdo({"mousemove", "1900", "20"});
    const QImage added = screen.screenshot("volumesets-added.png");
    const QRect viewArea(480, 80, 1400, 900);

    // A turn of the view, then the row: the view of the stroke again (the model's outline
    // where it was; the map keeps colours only inside the stroke's region).
    from = program.mark();
    drag(screen, {QPoint(1700, 900), QPoint(1850, 900)});
    // The drag's moves reach the program one at a time, and a settled frame is logged
    // before the screen shows it: the shots are ones that show the turn, then the stroke's
    // view again.
    const auto outline = [&](const char* what, const std::function<bool(double)>& holds) {
        return ScreenCondition{what, [&added, viewArea, holds](const QImage& shot, QString& seen) {
                                   const double change = outlineChange(added, shot, viewArea);
                                   seen = QString("outline change %1").arg(change, 0, 'f', 4);
                                   return holds(change);
                               }};
    };
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1900", "20"});
    EXPECT_TRUE(screen.waitForScreen("volumesets-turned.png",
                                     outline("the outline moved (change > 0.02)", [](double c) { return c > 0.02; })));
    ASSERT_TRUE(clickUntil(screen, program, volumeRow(program, 1).center(), "volume row chosen: manual 0", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1900", "20"});
    EXPECT_TRUE(screen.waitForScreen("volumesets-restored.png",
                                     outline("the outline as after the stroke (change < 0.005)", [](double c) { return c < 0.005; })));

    // Closing the panel ends the tool.
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeClose", "tool panel closed: 3-4", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(program.running());
}

// A person's steps on a pair a day apart whose scans differ by a raised area of about 1 ml,
// opened on the later scan:
// 差异图, a look around (a turn of the view, which draws the map again), 对比体积 with nothing
// painted, then 自动体积. The value shown for the map's region is the volume between the
// scans; 对比体积 without a region shows no number; the automatic run finds the raised area
// and measures it within 3 % (or, when none is found, says so). Writes
// build/test-artifacts/volume-window-route.txt.
TEST_F(VolumeSetsEndToEnd, APersonsStepsFindAndMeasureTheRaisedArea) {
    seed(volumeroute::raisedAreaPair());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("volume-route-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;
    const double truth = client->truth.bumpVolumeMm3 / 1000.0;

    volumeroute::RaisedAreaRoute route;
    ASSERT_NO_FATAL_FAILURE(volumeroute::walkToTheSets(screen, program, client->afterIndexDescending(), route, "volume-route"));
    EXPECT_FALSE(route.run.contains("bind it first")) << program.tail().toStdString();
    int from = route.autoFrom;
    {
        QFile out(testsupport::artifactsDir() + "/volume-window-route.txt");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream text(&out);
        text << "truth_ml=" << truth << "\n";
        if (route.mapMeasured)
            text << "map_mask_two_scan_ml=" << route.mapMl << "\n";
        else
            text << "map_mask_two_scan=not_measured\n";
        text << "two_scan_no_region_number=" << (route.numberShown ? 1 : 0) << "\n";
        const auto [key, value] = volumeroute::autoSetFinding(route, truth);
        text << key << "=" << value << "\n";
    }
    EXPECT_FALSE(route.numberShown) << "a value was shown for a two-scan volume without a region";
    ASSERT_EQ(route.setsMl.size(), 1u) << "the raised area is one set: " << program.tail().toStdString();
    EXPECT_NEAR(route.setsMl[0], truth, 0.03 * truth) << "ml";

    // Paint a stroke beside the set, activate the set with a click, then 添加: the row holds
    // the stroke's volume, not the set's measured after it.
    static const QRegularExpression labelLine("automatic volume labels: ([-0-9.e]+);([-0-9.e]+);([-0-9.e]+);");
    QRegularExpressionMatch label;
    ASSERT_TRUE(program.waitFor([&](const QString& out) {
        return out.mid(from).contains(QRegularExpression("automatic volume labels: [-0-9.e]+;[-0-9.e]+;(?!0;)[-0-9.e]+;"));
    }, kWaitLimitMs)) << program.tail().toStdString();
    for (auto it = labelLine.globalMatch(program.output().mid(from)); it.hasNext();) label = it.next();
    ASSERT_TRUE(label.hasMatch());
    const QPoint peak(int(std::lround(label.captured(1).toDouble())) + 20, int(std::lround(label.captured(2).toDouble())) + 20);
    EXPECT_TRUE(program.waitForSettled(from));
    ASSERT_TRUE(clickControlUntil(screen, program, "volumePaint", "volume paint: on", 12000, 5, &from));
    from = program.mark();
    drag(screen, ringAround(peak, 25));
    ASSERT_TRUE(program.waitForLine("volume region painted", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("volume value twoScans: ", from, kWaitLimitMs)) << program.tail().toStdString();
    static const QRegularExpression valueLine("volume value twoScans: (-?[0-9.]+)");
    const QRegularExpressionMatch strokeValue = valueLine.match(program.output().mid(from));
    ASSERT_TRUE(strokeValue.hasMatch());
    const double strokeMl = strokeValue.captured(1).toDouble();
    ASSERT_TRUE(clickControlUntil(screen, program, "volumePaint", "volume paint: off", 12000, 5, &from));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, peak, "auto volume click: ", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("automatic volume: set 0 measured", from, kWaitLimitMs)) << program.tail().toStdString();
    static const QRegularExpression setMeasured("automatic volume: set 0 measured (-?[0-9.e]+) ml");
    const QRegularExpressionMatch setValue = setMeasured.match(program.output().mid(from));
    ASSERT_TRUE(setValue.hasMatch());
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeAdd", "manual volume added: 0", 12000, 5, &from));
    static const QRegularExpression addedLine("manual volume added: 0 \\((-?[0-9.]+)\\)");
    const QRegularExpressionMatch added = addedLine.match(program.output().mid(from));
    ASSERT_TRUE(added.hasMatch()) << program.tail().toStdString();
    {
        QFile out(testsupport::artifactsDir() + "/volume-window-route.txt");
        ASSERT_TRUE(out.open(QIODevice::Append));
        QTextStream(&out) << "stroke_ml=" << strokeMl << " set_ml=" << setValue.captured(1) << " added_ml=" << added.captured(1)
                          << "\n";
    }
    EXPECT_NEAR(added.captured(1).toDouble(), std::round(strokeMl * 100.0) / 100.0, 0.006) << "the row holds the stroke's volume";
    EXPECT_TRUE(program.running());
}
