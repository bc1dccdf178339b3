// End to end: the "Face" reshaping panel on the example model. Chin turns the model to the
// side view and tints the chin green; the slider pulled to its end and released moves the
// chin's side outline out; "取消" puts it back (the front view as before, and Chin again shows
// the side outline of the start), "确定" keeps it (Chin again shows it moved out)
// (build/test-artifacts/simulation-chin-*.png).
#include <QImage>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Window pixels of the frame (ToolFrame.qml, TitleBar.qml) and of the panel's body
// (toolViews/SimulationPanel.qml): the panel's view starts at x 96 + 224, y 56 + 44.
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::toolButton;
constexpr int kViewX = 96 + 224, kViewY = kTitleHeight + 44;
const QPoint kChin(kViewX + 20 + 77, kViewY + 20 + 17);
const int kSliderY = kViewY + 310 + 17;
const int kSliderLeft = kViewX + 20, kSliderRight = kViewX + 340;
const QPoint kOk(kViewX + 20 + 77, kViewY + 410 + 17);
const QPoint kCancel(kViewX + 185 + 77, kViewY + 410 + 17);
const QString kChinReady = QStringLiteral("chinDeformateReady: 1 tools ready, view 2");
// The 3D view right of the open panel, and right of the tool list when no panel is open;
// rows between the fps label and the view's bottom bar.
constexpr int kViewLeftPanel = 96 + 224 + 360 + 10;
constexpr int kViewLeftList = 96 + 224 + 10;
constexpr int kTop = kTitleHeight + 40;
constexpr int kBottomMargin = 120;
// Screen waits: a turn of the view to the side and the tint are drawn in software; on a
// loaded machine a steady picture can take long.
constexpr int kScreenLimitMs = 3 * kWaitLimitMs;

// The outline of the model in the 3D view from `left` on: per row the leftmost and rightmost
// pixel that differs from the background (black), per column the topmost and bottommost
// (-1 where the model does not show).
struct Outline {
    std::vector<int> left, right, top, bottom;
};
Outline outlineOf(const QImage& image, int left) {
    auto isModel = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qRed(p) + qGreen(p) + qBlue(p) > 40;
    };
    const int right = image.width() - 20, bottom = image.height() - kBottomMargin;
    Outline o;
    o.left.assign(size_t(image.height()), -1);
    o.right.assign(size_t(image.height()), -1);
    o.top.assign(size_t(image.width()), -1);
    o.bottom.assign(size_t(image.width()), -1);
    for (int y = kTop; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (isModel(x, y)) {
                if (o.left[size_t(y)] < 0) o.left[size_t(y)] = x;
                o.right[size_t(y)] = x;
                if (o.top[size_t(x)] < 0) o.top[size_t(x)] = y;
                o.bottom[size_t(x)] = y;
            }
    return o;
}
// How far the outline `b` lies outside `a` at most (pixels, where both show the model), and
// how far it differs at most either way. Rows and columns that touch the edges of the
// measured area are left out (the model is cut there, not outlined).
struct OutlineChange {
    int outward = 0;
    int largest = 0;
};
OutlineChange compare(const Outline& a, const Outline& b, int left, int width, int height) {
    OutlineChange c;
    auto note = [&c](int out) {
        c.outward = std::max(c.outward, out);
        c.largest = std::max(c.largest, std::abs(out));
    };
    for (size_t y = 0; y < a.left.size() && y < b.left.size(); ++y) {
        if (a.left[y] < 0 || b.left[y] < 0) continue;
        if (a.left[y] > left && b.left[y] > left) note(a.left[y] - b.left[y]);
        if (a.right[y] < width - 21 && b.right[y] < width - 21) note(b.right[y] - a.right[y]);
    }
    for (size_t x = 0; x < a.top.size() && x < b.top.size(); ++x) {
        if (a.top[x] < 0 || b.top[x] < 0) continue;
        if (a.top[x] > kTop && b.top[x] > kTop) note(a.top[x] - b.top[x]);
        if (a.bottom[x] < height - kBottomMargin - 1 && b.bottom[x] < height - kBottomMargin - 1)
            note(b.bottom[x] - a.bottom[x]);
    }
    return c;
}

// Green-tinted pixels of the 3D view (green above red and blue): their count and mean row.
struct Tint {
    int count = 0;
    double meanRow = 0.0;
};
Tint tintOf(const QImage& image, int left) {
    Tint t;
    for (int y = kTop; y < image.height() - kBottomMargin; ++y)
        for (int x = left; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGreen(p) > qRed(p) + 10 && qGreen(p) > qBlue(p) + 10) {
                ++t.count;
                t.meanRow += y;
            }
        }
    if (t.count) t.meanRow /= t.count;
    return t;
}
// The rows the model covers: first and last.
std::pair<int, int> modelRows(const Outline& o) {
    int first = -1, last = -1;
    for (size_t y = 0; y < o.left.size(); ++y)
        if (o.left[y] >= 0) {
            if (first < 0) first = int(y);
            last = int(y);
        }
    return {first, last};
}

class SimulationView : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = missingPrerequisite();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        program = std::make_unique<Program>(screen);
        ASSERT_FALSE(startOnExampleModel(screen, *program).isEmpty());
        categories = toolCategories(*program);
    }
    // Opens the "Face" panel and chooses Chin: the side view with the tint.
    // (The simulation tools are listed.)
    void openChin(const char* shotName, QImage* shot) {
        ASSERT_TRUE(clickUntil(screen, *program, toolButton(0), "tool panel opened: 2-1", kWaitLimitMs)) << program->tail().toStdString();
        int from = 0;
        ASSERT_TRUE(clickUntil(screen, *program, kChin, kChinReady, kWaitLimitMs, 5, &from))
            << program->tail().toStdString();
        // The turn to the side is animated frame by frame; the tint shows in its first frame,
        // still from the front. On a slow renderer (a few frames a second) the shot below
        // would otherwise take the front view for the side.
        ASSERT_TRUE(program->waitForSettled(program->output().indexOf(kChinReady, from)));
        screen.xdo({"mousemove", "1900", "1000"});
        ASSERT_TRUE(screen.waitForScreen(shotName,
                                         {"the chin is tinted green",
                                          [](const QImage& image, QString& seen) {
                                              const Tint t = tintOf(image, kViewLeftPanel);
                                              const auto rows = modelRows(outlineOf(image, kViewLeftPanel));
                                              seen = QString("%1 green pixels, mean row %2, model rows %3..%4")
                                                         .arg(t.count).arg(t.meanRow).arg(rows.first).arg(rows.second);
                                              return t.count > 100 && rows.first >= 0 &&
                                                     t.meanRow > (rows.first + rows.second) / 2.0;
                                          }},
                                         shot, kScreenLimitMs));
    }
    // Pulls the slider from its middle to its right end and lets go, until the release is logged.
    void pullSliderToTheEnd() {
        bool applied = false;
        for (int attempt = 0; attempt < 5 && !applied; ++attempt) {
            const int from = program->mark();
            screen.xdo({"mousemove", "--sync", QString::number((kSliderLeft + kSliderRight) / 2), QString::number(kSliderY)});
            screen.xdo({"mousedown", "1"});
            for (int x = (kSliderLeft + kSliderRight) / 2 + 20; x <= kSliderRight + 20; x += 20)
                screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(kSliderY)});
            screen.xdo({"mouseup", "1"});
            applied = program->waitForText("simulation applied: chinDeformateReady 50", kWaitLimitMs, from);
        }
        ASSERT_TRUE(applied) << program->tail().toStdString();
        screen.xdo({"mousemove", "1900", "1000"});
    }
    // Waits for the outline of the view (measured from `left`) against `base`: at least 3 px
    // outside it (`out`) or the same within 1 px.
    ::testing::AssertionResult outlineAgainst(const char* name, const Outline& base, int left, bool out, QImage* shot) {
        return screen.waitForScreen(
            name,
            {out ? "the outline lies at least 3 px outside the earlier one" : "the outline is the earlier one within 1 px",
             [&](const QImage& image, QString& seen) {
                 const OutlineChange c = compare(base, outlineOf(image, left), left, image.width(), image.height());
                 seen = QString("outward %1 px, largest change %2 px").arg(c.outward).arg(c.largest);
                 return out ? c.outward >= 3 : c.largest <= 1;
             }},
            shot, kScreenLimitMs);
    }
    Screen screen;
    std::unique_ptr<Program> program;
    QStringList categories;
};

TEST_F(SimulationView, ChinOutCancelAndKeep) {
    QImage before, selected, after, cancelled, again, kept;
    // The front view with the simulation tools listed.
    const int c = categories.indexOf("模拟整形");
    ASSERT_GE(c, 0) << "no simulation category among " << categories.join(' ').toStdString();
    ASSERT_FALSE(openToolList(screen, *program, categoryButton(c), QString::fromUtf8("模拟整形")).isEmpty())
        << program->tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    ASSERT_TRUE(screen.waitForScreen("simulation-chin-before.png", showsSkin(60, 0.3), &before, kScreenLimitMs));
    const Outline front = outlineOf(before, kViewLeftList);

    // Chin: side view, tinted; the slider's end pushes the chin out.
    ASSERT_NO_FATAL_FAILURE(openChin("simulation-chin-selected.png", &selected));
    const Outline side = outlineOf(selected, kViewLeftPanel);
    ASSERT_NO_FATAL_FAILURE(pullSliderToTheEnd());
    EXPECT_TRUE(outlineAgainst("simulation-chin-after.png", side, kViewLeftPanel, true, &after));

    // "取消": the panel closes, the front view shows the model as before, untinted. (The chin
    // moves towards the viewer of the front view, whose outline hardly changes either way:
    // the side outline below is what shows the edit gone.)
    ASSERT_TRUE(clickUntil(screen, *program, kCancel, "tear-down destructionForQml2_1 done", kWaitLimitMs)) << program->tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(outlineAgainst("simulation-chin-cancel.png", front, kViewLeftList, false, &cancelled));
    EXPECT_LT(tintOf(cancelled, kViewLeftList).count, 20) << "the tint is gone";

    // Chin again: the side outline is the one of the start.
    ASSERT_NO_FATAL_FAILURE(openChin("simulation-chin-selected2.png", &again));
    EXPECT_TRUE(outlineAgainst("simulation-chin-cancel-side.png", side, kViewLeftPanel, false, &again));

    // The slider's end and "确定": the reshaping stays.
    ASSERT_NO_FATAL_FAILURE(pullSliderToTheEnd());
    // The edit is made part of the model before the tear-down ends: look from before the
    // first click (a repeated click starts its own look later).
    const int beforeOk = program->mark();
    ASSERT_TRUE(clickUntil(screen, *program, kOk, "tear-down destructionForQml2_1 done", kWaitLimitMs))
        << program->tail().toStdString();
    EXPECT_TRUE(program->waitForText("vertsSynchronization: style 0 kept", kWaitLimitMs, beforeOk))
        << program->tail().toStdString();

    // Chin once more: the side outline lies out as after the slider.
    ASSERT_NO_FATAL_FAILURE(openChin("simulation-chin-selected3.png", &kept));
    EXPECT_TRUE(outlineAgainst("simulation-chin-kept.png", side, kViewLeftPanel, true, &kept));
    ASSERT_TRUE(clickUntil(screen, *program, kCancel, "tear-down destructionForQml2_1 done", kWaitLimitMs)) << program->tail().toStdString();
    EXPECT_TRUE(program->running());
}

}  // namespace
