#pragma once
// The steps of 基础工具 › 体积 (resources/toolViews/3-4.qml) shared by the end-to-end tests on
// a client with two scans (support/pairprogram.h): the difference map with the other scan,
// and a person's way from there to the automatic sets (a look around, 对比体积 with nothing
// painted, 自动体积) with what each step showed.
//
//   seed(volumeroute::raisedAreaPair());
//   ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("plain.png"));
//   volumeroute::RaisedAreaRoute route;
//   ASSERT_NO_FATAL_FAILURE(volumeroute::walkToTheSets(screen, program, client->afterIndexDescending(), route, "shots"));
//   const auto [key, value] = volumeroute::autoSetFinding(route, client->truth.bumpVolumeMm3 / 1000.0);
#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/scanpair.h"

namespace volumeroute {

using namespace programdriver;

constexpr int kAutoLimitMs = 600000;  // the region passes and the sets on the software renderer

// A pair whose scans differ by a raised area of about 1 ml, wide enough for a set (more than
// 250 faces beyond 0.05 mm). The scan opened is the later one (the raised area was taken
// away since the earlier scan): the difference view then draws the second scan last in
// every frame.
inline scanpair::Options raisedAreaPair() {
    scanpair::Options options;
    options.bumpHeight = 1.0;
    options.bumpSigma = 12.6;
    options.swappedDates = true;
    return options;
}

// A closed stroke of 12 steps round `centre` (pixels).
inline std::vector<QPoint> ringAround(QPoint centre, int radius) {
    std::vector<QPoint> ring;
    for (int k = 0; k <= 12; ++k) {
        const double a = k * 2.0 * M_PI / 12.0;
        ring.push_back(centre + QPoint(int(std::lround(radius * std::cos(a))), int(std::lround(radius * std::sin(a)))));
    }
    return ring;
}

// A left-button drag through `points` (four steps between two points).
inline void drag(const Screen& screen, const std::vector<QPoint>& points) {
    const auto move = [&](QPointF p) {
        screen.xdo({"mousemove", QString::number(qRound(p.x())), QString::number(qRound(p.y()))});
    };
    move(points.front());
    screen.xdo({"mousedown", "1"});
    for (size_t i = 1; i < points.size(); ++i)
        for (int k = 1; k <= 4; ++k) move(QPointF(points[i - 1]) + QPointF(points[i] - points[i - 1]) * (k / 4.0));
    screen.xdo({"mouseup", "1"});
}

// 基础工具 › 体积, the scan in row `afterRow` of its table (of two; the scan opened is the
// other row), 差异图: until the difference view is shown (`from`: the log offset of the
// map's click). Use with ASSERT_NO_FATAL_FAILURE.
inline void showDifferenceMap(const Screen& screen, Program& program, int afterRow, int& from) {
    const QString row = QString::number(afterRow), openRow = QString::number(1 - afterRow);
    const int opened = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "3-4"));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current " + openRow, opened));
    ASSERT_TRUE(clickUntil(screen, program, toolframe::kBasicCategory, "tool list : "));
    from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "scanRow" + row, "scan chosen: " + row, 12000, 5, &from));
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeDiffMap", "difference map: " + row, 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("difference view shown", from));
}

// What a person's steps from the difference map to the automatic sets showed.
struct RaisedAreaRoute {
    bool mapMeasured = false;     // the map's own region was measured between the scans
    double mapMl = 0.0;           // its volume (ml, unsigned)
    bool numberShown = false;     // 对比体积 with nothing painted showed a value
    std::vector<double> setsMl;   // the automatic sets listed, in their order (ml, unsigned)
    QString run;                  // the log from the 自动体积 click on
    int autoFrom = 0;             // the log offset of that click
};

// 体积 › the scan in row `afterRow` › 差异图, a look around (a turn of the view and back,
// which draws the map again), 对比体积 with nothing painted, then 自动体积 until its sets are
// shown. Screenshots <shots>-no-region.png, <shots>-auto.png. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void walkToTheSets(const Screen& screen, Program& program, int afterRow, RaisedAreaRoute& route,
                          const QString& shots) {
    int from = 0;
    ASSERT_NO_FATAL_FAILURE(showDifferenceMap(screen, program, afterRow, from));
    // The region of the map's automatic mask is measured (nothing when the mask is empty).
    ASSERT_TRUE(program.waitFor([&](const QString& out) {
        return out.indexOf("volume value twoScans: ", from) >= 0 || out.indexOf("volume between the scans not measured", from) >= 0;
    }, kWaitLimitMs)) << program.tail().toStdString();
    static const QRegularExpression valueLine("volume value twoScans: (-?[0-9.]+)");
    const QRegularExpressionMatch mapValue = valueLine.match(program.output().mid(from));
    route.mapMeasured = mapValue.hasMatch();
    route.mapMl = route.mapMeasured ? std::abs(mapValue.captured(1).toDouble()) : 0.0;

    // A look around: the view turned a little and back, the map drawn again each time.
    from = program.mark();
    drag(screen, {QPoint(1500, 600), QPoint(1560, 600)});
    EXPECT_TRUE(program.waitForSettled(from));
    from = program.mark();
    drag(screen, {QPoint(1560, 600), QPoint(1500, 600)});
    EXPECT_TRUE(program.waitForSettled(from));

    // 对比体积 with nothing painted.
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeTwoScans", "volume measure refused: nothing painted", 12000, 5,
                                  &from));
    route.numberShown = program.output().indexOf("volume value", from) >= 0;
    screen.xdo({"mousemove", "1900", "20"});
    screen.screenshot(shots + "-no-region.png");

    // 自动体积.
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeAuto", "auto volume started", 12000, 5, &from));
    route.autoFrom = from;
    ASSERT_TRUE(program.waitFor([&](const QString& out) {
        return out.indexOf("sets shown and measured", from) >= 0;
    }, kAutoLimitMs)) << program.tail().toStdString();
    if (program.output().indexOf("sets shown and measured", from) >= 0 &&
        program.output().indexOf("automatic volume: 0 sets shown", from) < 0) {
        // The panel lists each measured set when its measurement reaches it.
        ASSERT_TRUE(program.waitForLine("auto volume set ", from)) << program.tail().toStdString();
    }
    route.run = program.output().mid(from);
    static const QRegularExpression setLine("auto volume set (\\d+): (-?[0-9.]+)");
    for (auto it = setLine.globalMatch(route.run); it.hasNext();)
        route.setsMl.push_back(std::abs(it.next().captured(2).toDouble()));
    screen.xdo({"mousemove", "1900", "20"});
    screen.screenshot(shots + "-auto.png");
}

// The finding of the automatic run against the raised area's `truthMl`: "auto_set_err_pct"
// with the first set's error in percent, or "auto_set" with "none_below_size_rule" when the
// run found none because of the size rule ("none" otherwise).
inline std::pair<QString, QString> autoSetFinding(const RaisedAreaRoute& route, double truthMl) {
    if (route.setsMl.empty())
        return {"auto_set", route.run.contains("(size rule)") ? "none_below_size_rule" : "none"};
    return {"auto_set_err_pct", QString::number(100.0 * (route.setsMl[0] - truthMl) / truthMl)};
}

}  // namespace volumeroute
