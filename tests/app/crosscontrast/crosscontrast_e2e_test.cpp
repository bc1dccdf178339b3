// End to end: a client with the real head scanned twice a day apart, the later scan with a
// 4 mm bump (support/scanpair.h). Opened on the earlier scan, 对比分析 › 交叉对比 with the
// later scan chosen:
//   线对比 › 横断面组 cuts both heads by the transverse plane through the nose tip, the
//   earlier scan's section magenta and the later one's green (drawn over it where the
//   scans agree), in the five views (build/test-artifacts/crosscontrast-line.png); a
//   vertical drag on the view slides the plane, so the sections move
//   (crosscontrast-line-moved.png);
//   点对比 overlays both heads with the nose key points (crosscontrast-point.png);
//   鼻梁深度 draws the depth line through the nose ridge, which view drags slide
//   (移动深度线) and turn (旋转深度线) (crosscontrast-ray-moved.png, -turned.png);
//   closing the panel brings the plain view back (crosscontrast-closed.png).
// On a pair whose later scan has a 3 mm bump (sigma 8 mm) on the nose (landmark 29),
// 获取假体 writes the organ between the scans to Desktop/3dPrinter/ and shows it in grey
// over the later scan (organ-view.png); closing the panel brings the plain view back
// (organ-closed.png).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "core/database/queryops.h"
#include "support/artifactkeys.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The section and organ views draw each scan's cut by the GPU in every frame; under the
// instrumented build on a loaded machine a frame takes seconds, so settling gets more room.
constexpr int kSettleLimitMs = 3 * kWaitLimitMs;

// The panel's controls (4-2.qml, OrganExportBar.qml) are found by their names
// (support/pagecontrols.h).

bool isMagenta(QRgb p) { return qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 80; }
bool isGreen(QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; }

// The section pixels of the view (right of the panel).
QVector<QPoint> sectionPixels(const QImage& image, bool (*colour)(QRgb)) {
    QVector<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 440; x < image.width(); ++x)
            if (colour(image.pixel(x, y))) out.push_back({x, y});
    return out;
}

// The registered scans agree off the bump, where the later scan's green line, drawn last,
// covers the earlier one's magenta line: magenta shows only where they part.
ScreenCondition magentaAndGreenSections(int magenta, int green) {
    return {QString("at least %1 magenta and %2 green section pixels in the view").arg(magenta).arg(green),
            [=](const QImage& image, QString& seen) {
                const int m = sectionPixels(image, isMagenta).size(), g = sectionPixels(image, isGreen).size();
                seen = QString("magenta %1, green %2").arg(m).arg(g);
                return m >= magenta && g >= green;
            }};
}

// Most green pixels of `before` are no longer green, and both colours still show.
ScreenCondition sectionsMovedFrom(const QImage& before) {
    const QVector<QPoint> was = sectionPixels(before, isGreen);
    return {"the sections left their place", [=](const QImage& image, QString& seen) {
                int kept = 0;
                for (const QPoint& p : was) kept += isGreen(image.pixel(p)) ? 1 : 0;
                const int green = sectionPixels(image, isGreen).size(), magenta = sectionPixels(image, isMagenta).size();
                seen = QString("%1 of %2 green pixels kept; green %3, magenta %4 now")
                           .arg(kept).arg(was.size()).arg(green).arg(magenta);
                return green > 100 && magenta >= 5 && kept < was.size() / 2;
            }};
}

// The nose ridge depth line's blue pixels in the view.
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80; }
QVector<QPoint> bluePixels(const QImage& image) { return sectionPixels(image, isBlue); }

// The depth line shows: 30 blue pixels at least.
ScreenCondition depthLineShown() {
    return {"the depth line shows (30 blue pixels at least)", [](const QImage& image, QString& seen) {
                const int blue = bluePixels(image).size();
                seen = QString("%1 blue pixels").arg(blue);
                return blue >= 30;
            }};
}

// The depth line changed its place: at least a third of the blue pixels of `before` (and
// 30 at least) are gone or new, and the line still shows. A slide moves the whole line; a
// turn in a side view shortens or lengthens it on the screen.
ScreenCondition depthLineMovedFrom(const QImage& before) {
    const QVector<QPoint> was = bluePixels(before);
    return {"the depth line changed its place", [=](const QImage& image, QString& seen) {
                int kept = 0;
                for (const QPoint& p : was) kept += isBlue(image.pixel(p)) ? 1 : 0;
                const int blue = bluePixels(image).size();
                const int changed = (was.size() - kept) + (blue - kept);
                seen = QString("%1 of %2 blue pixels kept; blue %3 now").arg(kept).arg(was.size()).arg(blue);
                return blue >= 30 && changed >= std::max(30, int(was.size()) / 3);
            }};
}

// The plain view again (turned to the side by the point comparison): skin, no sections.
ScreenCondition noSectionsAndSkin() {
    return {"no section pixels and skin in the view centre", [](const QImage& image, QString& seen) {
                const int m = sectionPixels(image, isMagenta).size(), g = sectionPixels(image, isGreen).size();
                const double skin = picture::skinShare(image, 60);
                seen = QString("magenta %1, green %2, skin share %3").arg(m).arg(g).arg(skin, 0, 'f', 3);
                return m == 0 && g < 5 && skin > 0.5;
            }};
}

// The organ's colour: a lit neutral grey (the skin of the scans is warm).
bool isOrganGrey(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return std::max({r, g, b}) - std::min({r, g, b}) <= 6 && g >= 80 && g <= 200;
}

// Skin as picture::skinShare sees it (a warm, lit colour).
bool isSkin(QRgb p) { return qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p); }

// View pixels (right of the panel) grey in `image` that showed skin in `plain`: the organ
// drawn over the face.
int organOverFace(const QImage& image, const QImage& plain) {
    if (image.size() != plain.size()) return 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 440; x < image.width(); ++x) n += isOrganGrey(image.pixel(x, y)) && isSkin(plain.pixel(x, y)) ? 1 : 0;
    return n;
}

// The organ over the later scan: at least `organ` grey pixels where the plain view showed
// skin, and the later scan's skin around them in the view centre.
ScreenCondition organOverSecondScan(const QImage& plain, int organ) {
    return {QString("at least %1 grey organ pixels over the face and skin in the view centre").arg(organ),
            [=](const QImage& image, QString& seen) {
                const int grey = organOverFace(image, plain);
                const double skin = picture::skinShare(image, 150);
                seen = QString("organ pixels over the face %1, skin share %2").arg(grey).arg(skin, 0, 'f', 3);
                return grey >= organ && skin > 0.2;
            }};
}

// The plain view again: no more organ-grey pixels over the face than the plain view itself
// has (grey-brown skin) plus `organLeft`, the view centre as it was.
ScreenCondition plainAgain(const QImage& plain, int organLeft) {
    const int own = organOverFace(plain, plain);
    return {QString("at most %1 + %2 organ-grey pixels over the face and the view centre as in the plain view")
                .arg(own).arg(organLeft),
            [=](const QImage& image, QString& seen) {
                const int grey = organOverFace(image, plain) - own;
                const double difference = picture::centreDifference(plain, image, 150);
                seen = QString("organ-grey pixels over the face beyond the plain view's %1, difference from the plain view %2")
                           .arg(grey).arg(difference, 0, 'f', 2);
                return grey < organLeft && difference < 3.0;
            }};
}

}  // namespace

using CrossContrastEndToEnd = SeededPairTest;

TEST_F(CrossContrastEndToEnd, LineSectionsDragAndPointComparison) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("crosscontrast-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-2"));
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan("scan chosen: 0"));

    // 线对比, then 横断面组.
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "crossLine", "cross contrast line: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("line comparison shown", from));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossTransverse", "cross contrast plane: 1", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    QImage line;
    ASSERT_TRUE(screen.waitForScreen("crosscontrast-line.png", magentaAndGreenSections(5, 100), &line));

    // An upward drag on the large view slides the transverse plane down towards the bump.
    from = program.mark();
    screen.xdo({"mousemove", "--sync", "1000", "700"});
    screen.xdo({"mousedown", "1"});
    for (int y = 690; y >= 510; y -= 10) screen.xdo({"mousemove", "--sync", "1000", QString::number(y)});
    screen.xdo({"mouseup", "1"});
    ASSERT_TRUE(program.waitForLine("cross plane moved", from));
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("crosscontrast-line-moved.png", sectionsMovedFrom(line)));

    // 点对比: the line view ends, the pair is registered by the face region and overlaid.
    ASSERT_TRUE(clickControlUntil(screen, program, "crossPoint", "cross contrast point: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("nose key points", from));
    ASSERT_TRUE(program.waitForLine("point comparison shown", from, kOpenLimitMs));
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("crosscontrast-point.png", differsFrom(line, "the line comparison", 150, 2.0)));

    // 鼻梁深度: the depth between the registered scans along the depth axis through the nose
    // ridge; the bump lies on the cheek, so there the scans agree.
    ASSERT_TRUE(clickControlUntil(screen, program, "crossNoseDepth", "cross nose depth asked", 12000, 5, &from));
    const QRegularExpression depthLine("cross nose depth: (-?[0-9]+\\.[0-9]+)");
    std::optional<double> depth;
    program.waitFor([&](const QString& out) {
        const QRegularExpressionMatch m = depthLine.match(out, from);
        if (m.hasMatch()) depth = m.captured(1).toDouble();
        return depth.has_value();
    }, kWaitLimitMs);
    ASSERT_TRUE(depth.has_value()) << program.tail().toStdString();
    std::cout << "nose ridge depth between the scans: " << *depth << " mm" << std::endl;
    EXPECT_LT(std::abs(*depth), 1.0) << "mm; the scans agree off the bump";
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("(button: 鼻梁深度  %1 mm)").arg(*depth, 0, 'f', 2), from))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    // The settled frame is logged before the screen shows it: the shot is one that shows the line.
    QImage rayShot;
    EXPECT_TRUE(screen.waitForScreen("crosscontrast-nose-depth.png", depthLineShown(), &rayShot));

    // 移动深度线, then a vertical drag on the view: the depth line slides; 旋转深度线, then a
    // sideways drag: it turns (in this side view it gets shorter on the screen). The line on
    // the view follows each drag (crosscontrast-ray-moved.png, crosscontrast-ray-turned.png).
    const int beforeDrags = program.mark();
    const struct {
        const char* control;
        const char* chosen;
        const char* noted;
        int dx, dy;  // the drag on the view, in 10-pixel steps
        const char* shot;
    } drags[] = {{"crossRayMove", "cross ray drag: move", "cross ray line moved", 0, -30, "crosscontrast-ray-moved.png"},
                 {"crossRayTurn", "cross ray drag: turn", "cross ray line turned", 30, 0, "crosscontrast-ray-turned.png"}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.control);
        ASSERT_GE(bluePixels(rayShot).size(), 30) << "the depth line shows before the drag";
        ASSERT_TRUE(clickControlUntil(screen, program, drag.control, drag.chosen, 12000, 5, &from));
        screen.xdo({"mousemove", "--sync", "1000", "600"});
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 30; ++i)
            screen.xdo({"mousemove", "--sync", QString::number(1000 + i * drag.dx / 3), QString::number(600 + i * drag.dy / 3)});
        screen.xdo({"mouseup", "1"});
        ASSERT_TRUE(program.waitForLine(drag.noted, from)) << program.tail().toStdString();
        EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
        screen.xdo({"mousemove", "1000", "20"});
        QImage after;
        EXPECT_TRUE(screen.waitForScreen(drag.shot, depthLineMovedFrom(rayShot), &after));
        if (!after.isNull()) rayShot = after;
    }
    // The registered scans agree around the nose ridge, so the depth stays below a millimetre
    // wherever the line goes there; the button shows the last one reported.
    QStringList depths;
    for (QRegularExpressionMatchIterator it = depthLine.globalMatch(program.output().mid(beforeDrags)); it.hasNext();) {
        const QString d = it.next().captured(1);
        depths << d;
        EXPECT_LT(std::abs(d.toDouble()), 1.0) << "mm after a drag of the depth line";
    }
    std::cout << "nose ridge depths reported while the line was dragged: " << depths.join(", ").toStdString() << " mm"
              << std::endl;

    // Closing the panel: the plain view again.
    ASSERT_TRUE(clickControlUntil(screen, program, "crossClose", "tool panel closed: 4-2", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("comparison names cleared", from)) << "the two scans' names stay over the plain view";
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("crosscontrast-closed.png", noSectionsAndSkin()));
    EXPECT_TRUE(program.running());
}

// 智能标注 in the point comparison: switched on, the nose key points are measured and
// 定点对比.txt in ORVEX on the Desktop gets an empty line, the header (client name, phone,
// the two scans' notes, "_" between them) and one line per measured point, a number with
// two digits after the point; switched off, nothing is written.
TEST_F(CrossContrastEndToEnd, SmartLabelsWriteThePointComparisonText) {
    const QString home = usePrivateHome("Desktop");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-2"));
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan("scan chosen: 0"));
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "crossPoint", "cross contrast point: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("point comparison shown", from, kOpenLimitMs));
    const QString text = home + "/Desktop/ORVEX/" + QString::fromUtf8("定点对比.txt");
    EXPECT_FALSE(QFile::exists(text));

    ASSERT_TRUE(clickControlUntil(screen, program, "crossAutoLabel", "cross auto label: on", 120000, 1, &from));
    const QRegularExpression run("doCommandNoseLineParams: ([0-9]+) of ([0-9]+) key points run");
    const QRegularExpressionMatch ran = run.match(program.output(), from);
    ASSERT_TRUE(ran.hasMatch()) << program.tail().toStdString();
    const int measured = ran.captured(1).toInt();
    std::cout << "smart labels: " << ran.captured(0).toStdString() << std::endl;
    EXPECT_GT(measured, 0);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << text.toStdString();
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
    file.close();
    ASSERT_GE(lines.size(), 2 + measured);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1].count('_'), 3) << lines[1].toStdString();
    int numbers = 0;
    const QRegularExpression number("^-?[0-9]+\\.[0-9]{2}$");
    for (int i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        EXPECT_TRUE(number.match(lines[i]).hasMatch()) << "line " << i << ": " << lines[i].toStdString();
        ++numbers;
    }
    EXPECT_EQ(numbers, measured) << "one line per measured point";
    const bool written = lines.size() >= 2 + measured && lines[1].count('_') == 3 && numbers == measured && measured > 0;

    // Off: nothing more is written (the file is taken away first).
    ASSERT_TRUE(QFile::remove(text));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossAutoLabel", "cross auto label: off", 60000, 1, &from));
    EXPECT_FALSE(QFile::exists(text)) << "switched off, the text file is written";
    EXPECT_TRUE(artifactkeys::write("controls", "measure",
                                    {{"measure_text_written", written && !QFile::exists(text) ? "1" : "0"}}));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossClose", "tool panel closed: 4-2", 12000, 5, &from));
    EXPECT_TRUE(program.running());
}

// 智能标注 on two pairs of the real head: the same scan rigidly moved (no bump), where every
// nose key point reads 0 within 0.05 mm, and a pair whose later scan has a 3 mm bump
// (sigma 8 mm) pushed out along the normals around landmark 29, where that key point (the
// third) reads the bump's height. The values are those written to 定点对比.txt.
struct PointPair {
    const char* name;
    bool bump;
};

class CrossContrastPointValues : public SeededPairTest, public ::testing::WithParamInterface<PointPair> {};

TEST_P(CrossContrastPointValues, KeyPointsReadTheDistanceBetweenTheScans) {
    scanpair::Options options;
    options.bump = GetParam().bump;
    options.bumpLandmark = 29;
    options.bumpHeight = 3.0;
    options.bumpSigma = 8.0;
    ASSERT_NO_FATAL_FAILURE(seed(options));
    const QString home = usePrivateHome("Desktop");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-2"));
    const int after = client->afterIndexDescending();
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan(QString("scan chosen: %1").arg(after)));
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "crossPoint", "cross contrast point: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("point comparison shown", from, kOpenLimitMs));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossAutoLabel", "cross auto label: on", 120000, 1, &from));
    const QRegularExpression run("doCommandNoseLineParams: ([0-9]+) of ([0-9]+) key points run");
    ASSERT_TRUE(run.match(program.output(), from).hasMatch()) << program.tail().toStdString();
    QFile file(home + "/Desktop/ORVEX/" + QString::fromUtf8("定点对比.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList values = QString::fromLocal8Bit(file.readAll()).split('\n');
    file.close();
    values = values.mid(2);
    values.removeAll(QString());
    std::cout << GetParam().name << ": key points read " << values.join(", ").toStdString() << " mm" << std::endl;
    ASSERT_EQ(values.size(), 7) << "one value per key point (27, 28, 29, 30, the middle, 69, 33)";
    double worst = 0.0;
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("key point " + std::to_string(i));
        bool number = false;
        const double v = values[i].toDouble(&number);
        ASSERT_TRUE(number) << values[i].toStdString();
        if (GetParam().bump && i == 2) {
            EXPECT_NEAR(v, 3.0, 0.1) << "landmark 29 reads the bump's height";
        } else if (!GetParam().bump) {
            EXPECT_LE(std::abs(v), 0.05);
            worst = std::max(worst, std::abs(v));
        }
    }
    if (!GetParam().bump)
        EXPECT_TRUE(artifactkeys::write("results-in-sight", "point-compare-e2e",
                                        {{"point_compare_same_max_mm", QString::number(worst, 'f', 2)}}));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossClose", "tool panel closed: 4-2", 12000, 5, &from));
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossContrastPointValues,
                         ::testing::Values(PointPair{"SameScanMoved", false}, PointPair{"BumpAtLandmark29", true}),
                         [](const ::testing::TestParamInfo<PointPair>& p) { return std::string(p.param.name); });

using CrossContrastOrganEndToEnd = SeededPairTest;

TEST_F(CrossContrastOrganEndToEnd, OrganOverLaterScanAndClose) {
    scanpair::Options options;
    options.bumpLandmark = 29;
    options.bumpHeight = 3.0;
    options.bumpSigma = 8.0;
    ASSERT_NO_FATAL_FAILURE(seed(options));
    // The organ file goes to the Desktop of a home of the program's own.
    const QString home = usePrivateHome("Desktop");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("organ-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-2"));
    const int after = client->afterIndexDescending();
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan(QString("scan chosen: %1").arg(after)));

    // 获取假体: the pair registered, the organ written and shown over the later scan.
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "organExportButton", QString("organ export: scan %1").arg(after), 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("organ view: ", from, 2 * kOpenLimitMs));
    ASSERT_TRUE(program.waitForLine("organ view: true", from, 1000));
    ASSERT_TRUE(program.waitForLine("organPanelView: the organ is shown", from));
    const QStringList files = QDir(home + "/Desktop/3dPrinter").entryList({"*.obj"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << program.tail().toStdString();
    EXPECT_GT(QFileInfo(home + "/Desktop/3dPrinter/" + files.front()).size(), 0);
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    QImage organ;
    ASSERT_TRUE(screen.waitForScreen("organ-view.png", organOverSecondScan(plain, 5000), &organ, 2 * kWaitLimitMs));
    // The organ is the nose region only: the rest of the face shows the later scan.
    int skin = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 440; x < plain.width(); ++x) skin += isSkin(plain.pixel(x, y)) ? 1 : 0;
    const int organPixels = organOverFace(organ, plain);
    std::cout << "organ pixels over the face: " << organPixels << " of " << skin << " skin pixels" << std::endl;
    EXPECT_LT(organPixels, skin / 10);

    // Closing the panel: the organ view ends, the plain view again.
    ASSERT_TRUE(clickControlUntil(screen, program, "crossClose", "tool panel closed: 4-2", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("organ view closed", from));
    EXPECT_TRUE(program.waitForSettled(from, kSettleLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("organ-closed.png", plainAgain(plain, 200), nullptr, 2 * kWaitLimitMs));
    EXPECT_TRUE(program.running());
}
