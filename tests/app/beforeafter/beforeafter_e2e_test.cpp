// End to end on the installed program with the example model: the chin pulled out in the
// "Face" panel, then the before/after switch: the model shows in the visible part of the
// large left view and in all four quarter views on the right (the edited model in the two
// left quarters, the stored one in the two right quarters); the switch again: one view,
// the right quarter columns empty (build/test-artifacts/beforeafter-*.png).
#include <QElapsedTimer>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Window pixels of the frame and of the simulation panel's body (SimulationPanel.qml): the
// panel's view starts at x 96 + 224, y 56 + 44 and is 360 wide.
using toolframe::categoryButton;
using toolframe::kTitleHeight;
// Screen waits: the before/after view draws the model five times in software; on a loaded
// machine a steady picture can take long.
constexpr int kScreenLimitMs = 3 * kWaitLimitMs;
constexpr int kViewX = 96 + 224, kViewY = kTitleHeight + 44;
constexpr int kPanelRight = kViewX + 360;
const QPoint kChin(kViewX + 20 + 77, kViewY + 20 + 17);
const int kSliderY = kViewY + 310 + 17;
const int kSliderLeft = kViewX + 20, kSliderRight = kViewX + 340;
const QPoint kSwitch(kViewX + 20 + 160, kViewY + 460 + 17);
// Rows between the top bar and the view's bottom bar.
constexpr int kTop = kTitleHeight + 40;
constexpr int kBottomMargin = 120;

bool isSkin(QRgb p) { return qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p); }

// Skin pixels in `area` (clipped to the picture and to the rows of the view), leaving a
// margin of 4 pixels inside it (the separator lines).
int skinIn(const QImage& image, QRect area) {
    area = area.adjusted(4, 4, -4, -4).intersected(QRect(0, kTop, image.width(), image.height() - kTop - kBottomMargin));
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += isSkin(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The switch toggles the view, so a click is repeated only when it left no trace: each
// click's own note ("before/after switch: <state>", logged as the click is handled) is awaited
// with a generous limit, then the icon's answer ("before/after switch icon: multi|single",
// logged when the view is shown, refused or closed). A click repeated while an earlier one
// was merely slow would toggle the view back. True, with `from` at the log position before
// the successful click, once the icon answers `multi` and `effect` is logged.
bool switchTo(const Screen& screen, Program& p, bool multi, const QString& effect, int* from) {
    const QString icon = QStringLiteral("before/after switch icon: ");
    const QString wanted = icon + (multi ? "multi" : "single");
    QElapsedTimer t;
    t.start();
    for (int attempt = 0; attempt < 6 && t.elapsed() < 4 * kWaitLimitMs; ++attempt) {
        const int mark = p.mark();
        click(screen, kSwitch);
        if (!p.waitForText(QStringLiteral("before/after switch: "), kWaitLimitMs / 2, mark)) continue;
        if (!p.waitForText(icon, kScreenLimitMs, mark)) return false;
        const QString out = p.output();
        const int last = out.lastIndexOf(icon);
        if (out.mid(last, out.indexOf('\n', last) - last).trimmed() == wanted && p.waitForText(effect, kWaitLimitMs, mark)) {
            *from = mark;
            return true;
        }
    }
    return false;
}

class BeforeAfterView : public ::testing::Test {
protected:
    void SetUp() override {
        // The built-in example model, not the imported scan: an imported mesh has no stored
        // model to compare with, and the switch refuses it.
        const QString missing = missingPrerequisite();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        program = std::make_unique<Program>(screen);
        window = startOnExampleModel(screen, *program);
        ASSERT_FALSE(window.isEmpty());
        categories = toolCategories(*program);
    }
    Screen screen;
    std::unique_ptr<Program> program;
    QString window;
    QStringList categories;
};

}  // namespace

TEST_F(BeforeAfterView, ChinThenFiveViewsThenOneView) {
    Program& p = *program;
    const int c = categories.indexOf("模拟整形");
    ASSERT_GE(c, 0) << "no simulation category among " << categories.join(' ').toStdString();
    ASSERT_TRUE(toolframe::openToolPanel(screen, p, "2-1", categoryButton(c), QString::fromUtf8("模拟整形")));
    ASSERT_TRUE(clickUntil(screen, p, kChin, "chinDeformateReady: 1 tools ready, view 2", 20000, 6))
        << p.tail().toStdString();

    // The slider from its middle to its right end: the chin out.
    bool applied = false;
    for (int attempt = 0; attempt < 6 && !applied; ++attempt) {
        const int from = p.mark();
        screen.xdo({"mousemove", "--sync", QString::number((kSliderLeft + kSliderRight) / 2), QString::number(kSliderY)});
        screen.xdo({"mousedown", "1"});
        for (int x = (kSliderLeft + kSliderRight) / 2 + 20; x <= kSliderRight + 20; x += 20)
            screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(kSliderY)});
        screen.xdo({"mouseup", "1"});
        applied = p.waitForText("simulation applied: chinDeformateReady 50", kWaitLimitMs, from);
    }
    ASSERT_TRUE(applied) << p.tail().toStdString();

    // The switch: five views.
    int from = 0;
    ASSERT_TRUE(switchTo(screen, p, true, "morphView: before/after view shown", &from)) << p.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage five;
    const QSize size = screen.windowSize(window);
    const int w = size.width() / 2, h = size.height();
    const QRect left(kPanelRight, 0, w - kPanelRight, h);
    const QRect quarters[4] = {QRect(w, 0, w / 2, h / 2), QRect(w, h / 2, w / 2, h / 2),
                               QRect(w + w / 2, 0, w / 2, h / 2), QRect(w + w / 2, h / 2, w / 2, h / 2)};
    EXPECT_TRUE(screen.waitForScreen(
        "beforeafter-five.png",
        {"the model in the visible part of the left view and in the four quarter views",
         [&](const QImage& image, QString& seen) {
             const int l = skinIn(image, left);
             int least = 1 << 30;
             seen = QString("left view %1 skin pixels; quarters").arg(l);
             for (const QRect& q : quarters) {
                 const int n = skinIn(image, q);
                 least = std::min(least, n);
                 seen += QString(" %1").arg(n);
             }
             return l > 300 && least > 1500;
         }},
        &five, kScreenLimitMs));

    // The switch again: one view, nothing in the right quarter columns.
    ASSERT_TRUE(switchTo(screen, p, false, "deleteMeshDiffWhileRenderingThread: the before/after view is closed", &from))
        << p.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage single;
    const QRect rightColumn(w + w / 2, 0, w / 2, h);
    const QRect centre(w - 200, 0, 400, h);
    EXPECT_TRUE(screen.waitForScreen("beforeafter-single.png",
                                     {"one view: the model at the centre, the right quarter column empty",
                                      [&](const QImage& image, QString& seen) {
                                          const int r = skinIn(image, rightColumn), m = skinIn(image, centre);
                                          seen = QString("right column %1, centre %2 skin pixels").arg(r).arg(m);
                                          return r == 0 && m > 5000;
                                      }},
                                     &single, kScreenLimitMs));
    EXPECT_TRUE(p.running());
}
