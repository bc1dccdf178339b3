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

#include "beforeafterscreen.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

using namespace beforeafterscreen;
using toolframe::categoryButton;
// The chin row and the slider of the simulation panel.
const QPoint kChin(kViewX + 20 + 77, kViewY + 20 + 17);
const int kSliderY = kViewY + 310 + 17;
const int kSliderLeft = kViewX + 20, kSliderRight = kViewX + 340;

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
    // The large view lies wholly right of the tool panel.
    const FiveViews views = fiveViewsBesidePanel(p, from);
    ASSERT_FALSE(views.left.isEmpty()) << "the view did not move right of the panel: " << p.tail().toStdString();
    const QRect& left = views.left;
    const QRect(&quarters)[4] = views.quarters;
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
