// End to end: a client with the real head scanned twice a day apart, the later scan with a
// 4 mm bump on the right cheek and the same texture (support/scanpair.h). Opened on the
// earlier scan: 对比分析 › 纹理追踪, the later scan in the table shows the split view; a
// closed stroke painted around the cheek bump on the left head and 匹配 draw coloured arrows
// on the left head (build/test-artifacts/texturetrack-arrows.png); hovering an arrow's start
// shows its length; closing the panel brings the plain view back and deletes the match.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using TextureTrackEndToEnd = SeededPairTest;

namespace {

// The panel's controls (4-7.qml: the actions left, right, match, animate, then close) are
// found by their names (support/pagecontrols.h).
constexpr int kMatch = 2;

// The bump on the right head of the split view (window pixels; `view`: the 3D view, whose
// halves hold the two heads, right of the panel) and the radius of the loop painted around
// it; the bump on the left head once the view is panned 200 px to the right. Both are
// offsets from the middles of the halves.
QPoint bumpIn(const QRect& view) { return {view.left() + 3 * view.width() / 4 - 147, 590}; }
constexpr int kPaintRadius = 80;
QRect leftCheekBoxIn(const QRect& view) { return QRect(view.left() + view.width() / 4 + 65, 510, 200, 200); }
constexpr int kPanBy = 200;

// A pixel of an arrow: the colour bar's cool hues, which skin (red above green above blue)
// never takes.
bool arrowPixel(QRgb c) { return qGreen(c) > qRed(c) + 30 || qBlue(c) > qRed(c) + 30; }

std::vector<QPoint> arrowPixels(const QImage& image, const QRect& box) {
    std::vector<QPoint> out;
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (arrowPixel(image.pixel(x, y))) out.emplace_back(x, y);
    return out;
}

// Pixels of `box` that are white (text, the split view's divider).
int whitePixels(const QImage& image, const QRect& box) {
    int n = 0;
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) >= 235 && qGreen(c) >= 235 && qBlue(c) >= 235;
        }
    return n;
}

// Text (at least 10 white pixels) in `box`.
ScreenCondition textIn(const QRect& box) {
    return {"a label", [box](const QImage& image, QString& seen) {
                const int n = whitePixels(image, box);
                seen = QString("%1 white pixels").arg(n);
                return n >= 10;
            }};
}

// At least 10 arrow pixels in `box`.
ScreenCondition arrowsIn(const QRect& box) {
    return {"coloured arrows on the cheek", [box](const QImage& image, QString& seen) {
                const size_t n = arrowPixels(image, box).size();
                seen = QString("%1 arrow pixels").arg(n);
                return n >= 10;
            }};
}

void rightDrag(const Screen& screen, int x, int y, int by) {
    screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
    screen.xdo({"mousedown", "3"});
    const int step = by > 0 ? 20 : -20;
    for (int d = step; std::abs(d) <= std::abs(by); d += step)
        screen.xdo({"mousemove", "--sync", QString::number(x + d), QString::number(y)});
    screen.xdo({"mouseup", "3"});
}

void leftDrag(const Screen& screen, const std::vector<QPoint>& points) {
    screen.xdo({"mousemove", "--sync", QString::number(points.front().x()), QString::number(points.front().y())});
    screen.xdo({"mousedown", "1"});
    for (const QPoint& p : points) screen.xdo({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    screen.xdo({"mouseup", "1"});
}


}  // namespace

TEST_F(TextureTrackEndToEnd, PaintedCheekMatchArrowsProbeAndClose) {
    // The match file goes to the Desktop of a home of the program's own.
    const QString home = usePrivateHome("Desktop");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("texturetrack-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 纹理追踪, then the list closed so that the panel sits beside the category bar.
    ASSERT_NO_FATAL_FAILURE(openPairPanel("4-7"));

    // The "after" scan: the split view.
    int from = 0;
    ASSERT_NO_FATAL_FAILURE(chooseLaterScan("texture track pair: 0", &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    EXPECT_TRUE(waitForSplitLayout(program, from));
    const QRect view = controlRect(program, "view3d");
    const QPoint bump = bumpIn(view);
    const QRect cheekBox = leftCheekBoxIn(view);
    screen.xdo({"mousemove", "1000", "20"});
    QImage split;
    ASSERT_TRUE(screen.waitForScreen("texturetrack-split.png", headInEachHalf(view), &split));
    // A closed stroke around the bump on the right head (the same region of both scans),
    // then 匹配.
    bool painted = false;
    for (int attempt = 0; attempt < 5 && !painted; ++attempt) {
        from = program.mark();
        std::vector<QPoint> loop;
        for (int k = 0; k <= 32; ++k) {
            const double a = 2.0 * M_PI * k / 32.0;
            loop.emplace_back(bump.x() + int(std::lround(kPaintRadius * std::cos(a))),
                              bump.y() + int(std::lround(kPaintRadius * std::sin(a))));
        }
        leftDrag(screen, loop);
        painted = program.waitForText("MaskPainter: 1 strokes written", 15000, from);
    }
    ASSERT_TRUE(painted) << program.tail().toStdString();
    screen.screenshot("texturetrack-painted.png");
    ASSERT_TRUE(clickControlUntil(screen, program, QString("textureTrackAction%1").arg(kMatch), "texture track action: 2", 12000, 5, &from));
    // The command ends with "built" or with the reason it built nothing.
    program.waitFor([from](const QString& out) {
        return out.indexOf("featureMatchCommand: texture feature match", from) >= 0 ||
               out.indexOf("featureMatchCommand: no region", from) >= 0;
    }, kOpenLimitMs);
    ASSERT_GE(program.output().indexOf("featureMatchCommand: texture feature match built", from), 0)
        << program.tail().toStdString();
    const QRegularExpression arrowsLine("texture track: ([0-9]+) arrows");
    const QRegularExpressionMatch arrowCount = arrowsLine.match(program.output().mid(from));
    ASSERT_TRUE(arrowCount.hasMatch());
    const int arrows = arrowCount.captured(1).toInt();
    std::printf("arrows: %d\n", arrows);
    EXPECT_GT(arrows, 0);
    EXPECT_TRUE(program.waitForSettled(from));

    // No arrow colours on the right head; the left head's cheek, panned to the right: the
    // arrows.
    EXPECT_TRUE(arrowPixels(screen.screenshot("texturetrack-matched.png"), QRect(bump.x() - 100, bump.y() - 100, 200, 200)).empty());
    from = program.mark();
    rightDrag(screen, 1000, 500, kPanBy);
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("texturetrack-arrows.png", arrowsIn(cheekBox), &shown));

    // The match file on the Desktop: a header and one line per arrow.
    const QStringList files = QDir(home + "/Desktop/ORVEX").entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    QFile matchFile(home + "/Desktop/ORVEX/" + files[0]);
    ASSERT_TRUE(matchFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(matchFile.readAll()).split('\n', Qt::SkipEmptyParts).size(), arrows + 1);

    // Hovering an arrow: its length beside the pointer. The arrows are the pixels that took
    // a colour the cheek did not have; the pointer goes to them one by one until the probe
    // answers (within 2 mm of a start). A hover is answered on the GUI thread once a frame
    // has served its pick, however long frames take: the pointer moves on only when the
    // program has handled the hover (its GUI thread idle again), not after a time of its own.
    const std::vector<QPoint> marks = arrowPixels(shown, cheekBox);
    ASSERT_FALSE(marks.empty());
    const QRegularExpression probeLine("texture track probe: ([0-9]+\\.[0-9]{2})mm at ([0-9]+) ([0-9]+)");
    QRegularExpressionMatch probe;
    const size_t stride = std::max<size_t>(1, marks.size() / 40);
    const int hoverStart = program.mark();
    for (size_t k = 0; k < marks.size() && !probe.hasMatch(); k += stride) {
        from = program.mark();
        screen.xdo({"mousemove", "--sync", QString::number(marks[k].x()), QString::number(marks[k].y())});
        program.waitForIdleGui();
        if (program.output().indexOf("texture track probe: ", from) >= 0) probe = probeLine.match(program.output().mid(from));
    }
    // A slow machine may answer an earlier hover after the pointer moved on.
    if (!probe.hasMatch() && program.waitForText("texture track probe: ", kWaitLimitMs, hoverStart))
        probe = probeLine.match(program.output().mid(hoverStart));
    ASSERT_TRUE(probe.hasMatch()) << program.tail().toStdString();
    const double probed = probe.captured(1).toDouble();
    std::printf("probe: %.2f mm\n", probed);
    EXPECT_GT(probed, 0.2);
    // The label right of the pointer: white text at (x + 25, y) of the view (the renderer item
    // of MainView3D.qml, below the title bar).
    const QRect renderer = controlRect(program, "renderer");
    const QRect labelBox(probe.captured(2).toInt() + renderer.left() + 15, probe.captured(3).toInt() + renderer.top() - 60,
                         120, 80);
    EXPECT_EQ(whitePixels(shown, labelBox), 0);
    EXPECT_TRUE(screen.waitForScreen("texturetrack-probe.png", textIn(labelBox)));

    // Closing the panel: the match deleted, one view again (no divider in the middle), the
    // label gone.
    ASSERT_TRUE(clickControlUntil(screen, program, "textureTrackClose", "tool panel closed: 4-7", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("texture track: match deleted", from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    const QRect divider(view.left() + view.width() / 2, 100, 1, 900);
    ASSERT_GT(whitePixels(split, divider), 800) << "the split view's divider";
    const ScreenCondition oneView{"one view without the divider and the label", [&](const QImage& image, QString& seen) {
                                      const int line = whitePixels(image, divider), text = whitePixels(image, labelBox);
                                      seen = QString("%1 divider pixels, %2 label pixels").arg(line).arg(text);
                                      return line < 90 && text == 0;
                                  }};
    EXPECT_TRUE(screen.waitForScreen("texturetrack-closed.png", oneView));
    EXPECT_TRUE(program.running());
}
