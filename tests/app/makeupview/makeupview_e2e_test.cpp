// End to end: the eyebrow make-up of the "Eye" view on the installed program with its
// example head. "右" and eyebrow 3 paint a dark brow picture over the right brow (the
// subject's right, on the left of the front view, above the middle of the head) and leave
// the other half of the face alone; "取消" gives the picture back. Screenshots:
// build/test-artifacts/makeup-before.png, makeup-eyebrow-3.png, makeup-cancel.png.
// 双眼皮 › 眼部放大 › 原图: the eye as the scan's texture file holds it, and back
// (eye-crop-original.png).
// On the real head: eyebrow 3 on the right brow leaves the right eye as it was on the
// screen (eyebrow_eye_pixels_changed in build/test-artifacts/third-hour.txt), and the alpha
// buttons draw the brow again lighter (makeup-head-*.png).
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Window pixels of the frame (ToolFrame.qml: category buttons 96 x 72 from y 8 of the bar,
// tools 48 high every 52 pixels from y 52 of the list; TitleBar.qml 56 high) and of the Eye
// view (2-2.qml: the eyebrow panel at (10, 604) of the view, which starts at x 96 + 224 and
// y 56 + 44 and shows without scrolling at 1920 x 1080; MakeupPanel.qml: side buttons
// 150 x 34 at (0, 0) and (170, 0), icons 64 x 40 one every 68 x 44 from y 44, five a row,
// 20 icons, then the alpha row and the OK / Cancel row 150 x 34 at x 0 and 170).
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::toolButton;
constexpr int kPanelX = 96 + 224 + 10, kPanelY = kTitleHeight + 44 + 604;
const QPoint kRight(kPanelX + 75, kPanelY + 17);
QPoint icon(int n) { return {kPanelX + ((n - 1) % 5) * 68 + 32, kPanelY + 44 + ((n - 1) / 5) * 44 + 20}; }
constexpr int kGridHeight = 4 * 40 + 3 * 4;
const QPoint kCancel(kPanelX + 170 + 75, kPanelY + 44 + kGridHeight + 10 + 44 + 17);
// The alpha row: the value 110 wide, then "▲" and "▼" 60 x 34, 10 apart.
const QPoint kAlphaDown(kPanelX + 110 + 10 + 60 + 10 + 30, kPanelY + 44 + kGridHeight + 10 + 17);
// The 3D view right of the open panel, between the fps label and the view's bottom bar.
constexpr int kViewLeft = 96 + 224 + 360 + 10;
constexpr int kViewTop = kTitleHeight + 40;
constexpr int kBottomMargin = 120;

bool differs(QRgb p, QRgb q, int tolerance) {
    return std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
           std::abs(qBlue(p) - qBlue(q)) > tolerance;
}
// Pixels of `area` that differ by more than `tolerance`, and how many of them have such a
// pixel among their eight neighbours. The view is drawn again after the model's data were
// rebuilt (the panel's reset does that), which can move the silhouette and the texture
// sampling by a fraction of a pixel: lone pixels; a picture left behind shows as patches.
struct Scatter {
    int count = 0, clustered = 0;
};
Scatter scatterOf(const QImage& a, const QImage& b, const QRect& area, int tolerance) {
    Scatter s;
    const QRect r = area.intersected(a.rect()).intersected(b.rect());
    auto off = [&](int x, int y) { return r.contains(x, y) && differs(a.pixel(x, y), b.pixel(x, y), tolerance); };
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!off(x, y)) continue;
            ++s.count;
            bool beside = false;
            for (int dy = -1; dy <= 1 && !beside; ++dy)
                for (int dx = -1; dx <= 1 && !beside; ++dx) beside = (dx || dy) && off(x + dx, y + dy);
            if (beside) ++s.clustered;
        }
    return s;
}
// The key-point sprites are blue: pixels within `radius` of a blue pixel of `image`.
bool nearBlue(const QImage& image, int x, int y, int radius) {
    for (int v = std::max(0, y - radius); v <= std::min(image.height() - 1, y + radius); ++v)
        for (int u = std::max(0, x - radius); u <= std::min(image.width() - 1, x + radius); ++u) {
            const QRgb p = image.pixel(u, v);
            if (qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 10) return true;
        }
    return false;
}
// Where the model shows in the view of `image` (not black): its rows and, on each row, the
// middle between its leftmost and rightmost pixel.
struct Silhouette {
    int top = -1, bottom = -1;
    std::vector<double> middle;  // per image row, -1 where the model does not show
};
Silhouette silhouetteOf(const QImage& image, const QRect& area) {
    Silhouette s;
    s.middle.assign(size_t(image.height()), -1.0);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 40) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left < 0) continue;
        if (s.top < 0) s.top = y;
        s.bottom = y;
        s.middle[size_t(y)] = 0.5 * (left + right);
    }
    return s;
}
// The pixels that changed from `before` to `after` beyond `tolerance`, apart from the
// key-point sprites: how many, how many left of the model's middle, their mean row.
struct Change {
    int count = 0, leftOfMiddle = 0;
    double meanRow = 0.0;
};
Change changeOf(const QImage& before, const QImage& after, const QRect& area, const Silhouette& s, int tolerance) {
    Change c;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!differs(before.pixel(x, y), after.pixel(x, y), tolerance) || nearBlue(after, x, y, 6)) continue;
            ++c.count;
            c.meanRow += y;
            if (s.middle[size_t(y)] >= 0.0 && x < s.middle[size_t(y)]) ++c.leftOfMiddle;
        }
    if (c.count) c.meanRow /= c.count;
    return c;
}

// The view area: right of the panel, between the fps label and the turn pad. The pad and the
// bottom bar stand at the tool frame's right edge, so they move when the frame widens for the
// panel; on a loaded machine a picture soon after the opening can still show them where they
// were, which is no change of the model.
QRect viewArea(const QImage& image, Program& program) {
    int bottom = image.height() - kBottomMargin - 1;
    const QRect pad = controlRect(program, "turnPad");
    if (!pad.isEmpty()) bottom = std::min(bottom, pad.top() - 1);
    return QRect(QPoint(kViewLeft, kViewTop), QPoint(image.width() - 21, bottom));
}

// The simulation category, then its "Eye" tool (view 2-2).
void openEyeTool(const Screen& screen, Program& program) {
    const QStringList categories = toolCategories(program);
    const int c = categories.indexOf(QString::fromUtf8("模拟整形"));
    ASSERT_GE(c, 0) << "no simulation category among " << categories.join(' ').toStdString();
    const QStringList tools = openToolList(screen, program, categoryButton(c), QString::fromUtf8("模拟整形"));
    const int eye = int(tools.indexOf("2-2"));
    ASSERT_GE(eye, 0) << "no Eye tool among " << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(eye), "tool panel opened: 2-2")) << program.tail().toStdString();
}

}  // namespace

using MakeupView = ExampleModelTest;

TEST_F(MakeupView, EyebrowOnTheRightBrowAndCancelGivesThePictureBack) {
    Screen& screen = *screen_;
    Program& program = *program_;

    // The simulation category, then its "Eye" tool (view 2-2), then "右".
    ASSERT_NO_FATAL_FAILURE(openEyeTool(screen, program));
    ASSERT_TRUE(clickUntil(screen, program, kRight, "make-up side 1")) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("makeup-before.png", showsSkin(60, 0.3), &before));
    const QRect area = viewArea(before, program);
    const Silhouette model = silhouetteOf(before, area);
    ASSERT_GE(model.top, 0) << "the model does not show";

    // Eyebrow 3: the texture is uploaded with the picture in it.
    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, icon(3), "make-up eyebrow: picture 3, side 1", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("make-up eyebrow: texture uploaded", from));
    screen.xdo({"mousemove", "1900", "1000"});
    QImage painted;
    ASSERT_TRUE(screen.waitForScreen(
        "makeup-eyebrow-3.png",
        {"a change left of the model's middle (the subject's right) in the upper half of the head",
         [&](const QImage& image, QString& seen) {
             const Change ch = changeOf(before, image, area, model, 12);
             seen = QString("%1 changed pixels, %2 left of the middle, mean row %3 (model rows %4..%5)")
                        .arg(ch.count).arg(ch.leftOfMiddle).arg(ch.meanRow).arg(model.top).arg(model.bottom);
             return ch.count > 300 && ch.leftOfMiddle >= ch.count * 95 / 100 &&
                    ch.meanRow < 0.5 * (model.top + model.bottom);
         }},
        &painted));

    // "取消": the picture is given back; the view is the first one within 2 per channel.
    ASSERT_TRUE(clickUntil(screen, program, kCancel, "make-up dropped", 12000, 5, &from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("make-up restore: texture uploaded", from));
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(screen.waitForScreen("makeup-cancel.png",
                                     {"the view equals makeup-before.png within 2 per channel (apart from lone pixels)",
                                      [&](const QImage& image, QString& seen) {
                                          const Scatter d = scatterOf(before, image, area, 2);
                                          seen = QString("%1 pixels of the view differ by more than 2, %2 of them "
                                                         "beside another one")
                                                     .arg(d.count).arg(d.clustered);
                                          return d.clustered == 0 && d.count <= 100;
                                      }}));
    EXPECT_TRUE(program.running());
}

namespace {
// The size in the last "eye crop picture: W x H" line after `from`.
QSize eyeCropPicture(Program& program, int from) {
    const QString rest = program.restAfter("eye crop picture: ", from);
    const QRegularExpressionMatch m = QRegularExpression("^(\\d+) x (\\d+)").match(rest);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}
}  // namespace

TEST_F(MakeupView, EyeCropShowsTheEyeOfTheSavedTexture) {
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(openEyeTool(screen, program));
    ASSERT_TRUE(clickControlUntil(screen, program, "makeupDoubleEyelid", "make-up panel: eyelid"));
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "eyelidCropView", "eye crop shown: 0", 12000, 5, &from));
    const QSize working = eyeCropPicture(program, from);
    EXPECT_FALSE(working.isEmpty()) << program.tail().toStdString();

    // 原图: the right eye's piece of the texture file, with a margin of 100 pixels around the
    // eye's corners and lids, so at least 200 each way, and less than the whole texture.
    const QImage texture(program.installation().dir() + "/bin/kiq/example.jpg");
    ASSERT_FALSE(texture.isNull());
    ASSERT_TRUE(clickControlUntil(screen, program, "eyeCropOriginal", "eye crop original shown: 0", 12000, 5, &from));
    const QSize original = eyeCropPicture(program, from);
    EXPECT_FALSE(program.output().mid(from).contains("setTxModelImage:")) << program.tail().toStdString();
    EXPECT_GT(original.width(), 200);
    EXPECT_GT(original.height(), 200);
    EXPECT_LT(original.width() * original.height(), texture.width() * texture.height());
    screen.screenshot("eye-crop-original.png");

    // Again: the working crop is back.
    ASSERT_TRUE(clickControlUntil(screen, program, "eyeCropOriginal", "eye crop shown: 0", 12000, 5, &from));
    EXPECT_EQ(eyeCropPicture(program, from), working);
    EXPECT_TRUE(program.running());
}

namespace {
// The box around landmarks `first`..`last` of the real head in the front view, widened by
// `margin` pixels.
QRect landmarkBox(const headscan::ImportedHeadRun& run, int first, int last, int margin) {
    QRect box;
    for (int k = first; k <= last; ++k) {
        const QPoint p = pixel(run.at(k));
        box = box.isNull() ? QRect(p, QSize(1, 1)) : box.united(QRect(p, QSize(1, 1)));
    }
    return box.adjusted(-margin, -margin, margin, margin);
}
// Pixels of `area` that differ between the two pictures by more than `tolerance`, apart
// from the key-point sprites of `after`.
int changedPixels(const QImage& before, const QImage& after, const QRect& area, int tolerance) {
    int n = 0;
    const QRect r = area.intersected(before.rect()).intersected(after.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (differs(before.pixel(x, y), after.pixel(x, y), tolerance) && !nearBlue(after, x, y, 6)) ++n;
    return n;
}
}  // namespace

TEST(MakeupOnTheHead, EyebrowLeavesTheEyeAndTheAlphaButtonsDrawTheBrowAgain) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString report = testsupport::artifactsDir() + "/third-hour.txt";
    testsupport::updateReport(report, "eyebrow_eye_pixels_changed=not measured\n");
    ASSERT_NO_FATAL_FAILURE(openEyeTool(screen, program));
    ASSERT_TRUE(clickUntil(screen, program, kRight, "make-up side 1")) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("makeup-head-before.png", showsSkin(60, 0.3), &before));
    // The subject's right eye (landmarks 36-41) and brow (17-21) on the screen.
    const QRect eye = landmarkBox(run, 36, 41, 4), brow = landmarkBox(run, 17, 21, 6);
    std::printf("eye box (%d, %d) %d x %d, brow box (%d, %d) %d x %d\n", eye.x(), eye.y(), eye.width(), eye.height(),
                brow.x(), brow.y(), brow.width(), brow.height());
    ASSERT_LT(brow.bottom(), eye.top()) << "the brow lies above the eye";

    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, icon(3), "make-up eyebrow: picture 3, side 1", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("make-up eyebrow: texture uploaded", from)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage painted;
    ASSERT_TRUE(screen.waitForScreen("makeup-head-eyebrow-3.png",
                                     {"the brow drawn again", [&](const QImage& image, QString& seen) {
                                          const int n = changedPixels(before, image, brow, 12);
                                          seen = QString("%1 pixels of the brow box changed").arg(n);
                                          return n > 100;
                                      }},
                                     &painted));
    const int eyeChanged = changedPixels(before, painted, eye, 12);
    std::printf("eye pixels changed: %d of %d\n", eyeChanged, eye.width() * eye.height());
    testsupport::updateReport(report, QString("eyebrow_eye_pixels_changed=%1\n").arg(eyeChanged));
    EXPECT_EQ(eyeChanged, 0);

    // "▼" four times: alpha 0.1, the brow picture drawn again, fainter.
    for (const char* alpha : {"0.4", "0.3", "0.2", "0.1"}) {
        ASSERT_TRUE(clickUntil(screen, program, kAlphaDown, QString("make-up alpha ") + alpha, 12000, 5, &from))
            << program.tail().toStdString();
        ASSERT_TRUE(program.waitForLine("make-up eyebrow: texture uploaded", from)) << program.tail().toStdString();
    }
    screen.xdo({"mousemove", "1900", "1000"});
    QImage faint;
    EXPECT_TRUE(screen.waitForScreen("makeup-head-alpha-1.png",
                                     {"the brow drawn fainter", [&](const QImage& image, QString& seen) {
                                          const int n = changedPixels(painted, image, brow, 12);
                                          seen = QString("%1 pixels of the brow box changed from alpha 0.5").arg(n);
                                          return n > 50;
                                      }},
                                     &faint));
    EXPECT_EQ(changedPixels(before, faint, eye, 12), 0);
    EXPECT_TRUE(program.running());
}
