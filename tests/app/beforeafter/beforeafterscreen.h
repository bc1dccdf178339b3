#pragma once
// The before/after view on the installed program's screen, for the end-to-end tests of this
// area: where the simulation panel's switch lies, skin pixels in a part of the window, and
// the switch clicked until the view answers.
#include <QElapsedTimer>
#include <QImage>
#include <QRect>

#include "support/pagecontrols.h"
#include "support/programdriver.h"

namespace beforeafterscreen {

using namespace programdriver;
// Window pixels of the frame and of the simulation panel's body (SimulationPanel.qml): the
// panel's view starts at x 96 + 224, y 56 + 44 and is 360 wide.
using toolframe::kTitleHeight;
// Screen waits: the before/after view draws the model five times in software; on a loaded
// machine a steady picture can take long.
inline constexpr int kScreenLimitMs = 3 * kWaitLimitMs;
// The five views' first settled frame: the view turns to the front in twenty frames, each
// drawing the model five times; the instrumented program on two loaded cores has taken
// over three minutes for them.
inline constexpr int kFiveViewsLimitMs = 2 * kOpenLimitMs;
constexpr int kViewX = 96 + 224, kViewY = kTitleHeight + 44;
constexpr int kPanelRight = kViewX + 360;
inline const QPoint kSwitch(kViewX + 20 + 160, kViewY + 460 + 17);
// Rows between the top bar and the view's bottom bar.
constexpr int kTop = kTitleHeight + 40;
constexpr int kBottomMargin = 120;

inline bool isSkin(QRgb p) { return qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p); }

// Skin pixels in `area` (clipped to the picture and to the rows of the view), leaving a
// margin of 4 pixels inside it (the separator lines).
inline int skinIn(const QImage& image, QRect area) {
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
inline bool switchTo(const Screen& screen, Program& p, bool multi, const QString& effect, int* from) {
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

// The large left view and the four quarter views on the right of the 3D view `view`
// (window pixels; it lies right of the tool panel while the before/after view shows):
// left column first, top first.
struct FiveViews {
    QRect left;
    QRect quarters[4];
};
inline FiveViews fiveViews(const QRect& view) {
    const int x = view.left(), w = view.width() / 2, h = view.bottom() + 1;
    return {QRect(x, 0, w, h),
            {QRect(x + w, 0, w / 2, h / 2), QRect(x + w, h / 2, w / 2, h / 2), QRect(x + w + w / 2, 0, w / 2, h / 2),
             QRect(x + w + w / 2, h / 2, w / 2, h / 2)}};
}
// The five views once the 3D view has moved right of the tool frame (the window lays it out
// from the frame's right edge: the whole large view beside the panel, none of it under it);
// an empty left view, with the reason added as a failure, when it did not move in time.
inline FiveViews fiveViewsBesidePanel(Program& p, int from) {
    if (const ::testing::AssertionResult laidOut = waitForSplitLayout(p, from, kFiveViewsLimitMs); !laidOut) {
        ADD_FAILURE() << laidOut.message();
        return {};
    }
    const QRect view = controlRect(p, "view3d");
    if (view.left() <= 0) return {};
    return fiveViews(view);
}

}  // namespace beforeafterscreen
