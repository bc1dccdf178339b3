// The depth colour map and the bounding box end to end on the installed program with the
// real head opened through the import route: Facial analysis -> Data Display -> "Depth"
// colours the face through the colour bar (several hues where the skin had one) until the
// next option replaces it, and the key B shows the bounding box with its axes (magenta box,
// green y axis, blue z axis; the x axis points at the viewer) and hides it again.
// Pictures: build/test-artifacts/analysis-depth.png, build/test-artifacts/bbox.png.
#include <algorithm>
#include <array>
#include <cstdio>

#include <QColor>
#include <QFile>
#include <QTextStream>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Frame geometry (see resources/ToolFrame.qml and toolViews/3-5.qml): "面部分析" is the second
// category, "Data Display" its second tool.
const QPoint kFaceAnalysisCategory = toolframe::categoryButton(1);
const QPoint kDataDisplayTool = toolframe::toolButton(1);
constexpr int kViewLeft = 690;  // the 3D view right of the open panel
constexpr int kDepthOption = 7;

// Saturated pixels of the view by hue sector (six sectors of 60 degrees from red).
std::array<int, 6> hueSectors(const QImage& image, int left) {
    std::array<int, 6> n{};
    for (int y = 60; y < image.height(); ++y)
        for (int x = left; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (c.hsvSaturation() < 110 || c.value() < 80 || c.hsvHue() < 0) continue;
            ++n[size_t(c.hsvHue() / 60)];
        }
    return n;
}
int sectorsWith(const std::array<int, 6>& n, int atLeast) {
    int k = 0;
    for (int v : n) k += v >= atLeast;
    return k;
}

ScreenCondition severalHues(int sectors, int pixelsEach) {
    return {QString("saturated pixels in at least %1 hue sectors, %2 each").arg(sectors).arg(pixelsEach),
            [=](const QImage& image, QString& seen) {
                const auto n = hueSectors(image, kViewLeft);
                seen = QString("sectors %1 %2 %3 %4 %5 %6").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).arg(n[4]).arg(n[5]);
                return sectorsWith(n, pixelsEach) >= sectors;
            }};
}

int countIn(const QImage& image, int left, bool (*test)(QRgb)) {
    int n = 0;
    for (int y = 60; y < image.height(); ++y)
        for (int x = left; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}
// The view draws one-pixel lines with coverage: a stroke's pixels carry its colour mixed
// with what lies under it, so the tests look for the stroke's channel well above the others.
bool magenta(QRgb p) { return qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) + 80 < std::min(qRed(p), qBlue(p)); }
bool greenish(QRgb p) { return qGreen(p) > std::max(qRed(p), qBlue(p)) + 50; }
bool bluish(QRgb p) { return qBlue(p) > std::max(qRed(p), qGreen(p)) + 50; }


}  // namespace

TEST(DepthMap, DataDisplayDepthColoursTheFaceThroughTheBar) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(headscan::startOnImportedHead(screen, program).isEmpty());
    ASSERT_FALSE(openToolList(screen, program, kFaceAnalysisCategory, QString::fromUtf8("面部分析")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, kDataDisplayTool, "tool panel opened: 3-5")) << program.tail().toStdString();
    QImage none;
    ASSERT_TRUE(screen.waitForScreen("analysis-depth-before.png", showsSkin(60, 0.3), &none));
    const auto before = hueSectors(none, kViewLeft);
    std::printf("before: hue sectors %d %d %d %d %d %d\n", before[0], before[1], before[2], before[3], before[4], before[5]);

    const int from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, QString("analysisOption%1").arg(kDepthOption), "faceAnalysis: option 7"))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText("depthColor: depth colour map drawn", 60000, from)) << program.tail().toStdString();
    QImage shot;
    EXPECT_TRUE(screen.waitForScreen("analysis-depth.png", severalHues(sectorsWith(before, 300) + 2, 300), &shot));
    const auto after = hueSectors(shot, kViewLeft);
    std::printf("depth map: hue sectors %d %d %d %d %d %d\n", after[0], after[1], after[2], after[3], after[4], after[5]);

    // The next option (three courts) removes the map: the skin's hues again.
    ASSERT_TRUE(clickControlUntil(screen, program, QString("analysisOption%1").arg(0), "faceAnalysis: option 0")) << program.tail().toStdString();
    const int sectorsBefore = sectorsWith(before, 300);
    const ScreenCondition skinAgain{
        QString("saturated pixels in at most %1 hue sectors").arg(sectorsBefore), [=](const QImage& image, QString& seen) {
            const auto n = hueSectors(image, kViewLeft);
            seen = QString("sectors %1 %2 %3 %4 %5 %6").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).arg(n[4]).arg(n[5]);
            return sectorsWith(n, 300) <= sectorsBefore;
        }};
    EXPECT_TRUE(screen.waitForScreen("analysis-depth-then-0.png", skinAgain));
    EXPECT_TRUE(program.running());
}

TEST(DepthMap, KeyBShowsTheBoundingBoxWithItsAxes) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(headscan::startOnImportedHead(screen, program).isEmpty());
    const QString window = screen.windowId("ORVEX");
    QImage opened;
    ASSERT_TRUE(screen.waitForScreen("bbox-before.png", showsSkin(60, 0.3), &opened));
    const int magentaBefore = countIn(opened, 0, magenta), greenBefore = countIn(opened, 0, greenish),
              blueBefore = countIn(opened, 0, bluish);

    // The key toggles the box: a lost press is repeated, a slow one is not.
    const bool shown = keyUntil(screen, program, window, "b", "showBBox: box shown");
    ASSERT_TRUE(shown) << program.tail().toStdString();
    const ScreenCondition boxAndAxes{
        "the box's magenta strokes and the y (green) and z (blue) axes", [=](const QImage& image, QString& seen) {
            const int m = countIn(image, 0, magenta), g = countIn(image, 0, greenish), b = countIn(image, 0, bluish);
            seen = QString("magenta %1, green %2, blue %3 (before %4, %5, %6)")
                       .arg(m).arg(g).arg(b).arg(magentaBefore).arg(greenBefore).arg(blueBefore);
            // The x axis points at the viewer in the front view: only its letter shows.
            return m >= magentaBefore + 400 && g >= greenBefore + 100 && b >= blueBefore + 100;
        }};
    EXPECT_TRUE(screen.waitForScreen("bbox.png", boxAndAxes));

    // The same key again removes it.
    const bool removed = keyUntil(screen, program, window, "b", "showBBox: box removed");
    EXPECT_TRUE(removed) << program.tail().toStdString();
    const ScreenCondition gone{"no magenta strokes", [=](const QImage& image, QString& seen) {
                                   const int m = countIn(image, 0, magenta);
                                   seen = QString("magenta %1").arg(m);
                                   return m <= magentaBefore + 20;
                               }};
    EXPECT_TRUE(screen.waitForScreen("bbox-removed.png", gone));
    EXPECT_TRUE(program.running());
}
