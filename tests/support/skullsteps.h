#pragma once
// The steps of the skull panel (颅骨对齐 › 颅骨, resources/toolViews/1-4.qml) shared by the
// end-to-end tests: the matching's split views as the program logs them, a mesh through the
// panel's file dialog, the three clicks on each side of a pairing.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"

namespace skullsteps {

using namespace programdriver;
using toolframe::kTitleHeight;

// The split views of the matching as the program logs them ("skull split view: from column
// L, sub-views w x h", device pixels = window pixels here): two picking views side by side
// in the upper half right of the panel, the overlay below; clipped to what the title bar and
// the frame counter leave free. Empty rectangles when the line is missing.
struct SplitViews {
    QRect left, right;
};
inline SplitViews splitViews(const QRect& area, const QString& logLine) {
    const QRegularExpressionMatch m =
        QRegularExpression("from column ([0-9.]+), sub-views ([0-9.]+) x ([0-9.]+)").match(logLine);
    if (!m.hasMatch()) return {};
    const int left = int(m.captured(1).toDouble()), w = int(m.captured(2).toDouble()), h = int(m.captured(3).toDouble());
    const int top = area.top() + kTitleHeight + 4;
    return {QRect(area.left() + left, top, w, area.top() + h - top),
            QRect(area.left() + left + w, top, w - 120, area.top() + h - top)};
}

inline bool isLit(QRgb p) { return qGray(p) > 60; }
inline bool isSkin(QRgb p) { return qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p); }

// At least `count` pixels of `area` pass `test`.
inline ScreenCondition shows(const QString& what, QRect area, bool (*test)(QRgb), int count) {
    return {what, [=](const QImage& image, QString& seen) {
                int n = 0;
                const QRect box = area & image.rect();
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
                seen = QString("%1 pixels").arg(n);
                return n >= count;
            }};
}

// Three points of `area` that pass `test` with their 5 x 5 neighbourhood, spread from left
// to right (a fifth, a half and four fifths of the way along such points).
inline std::vector<QPoint> spreadPoints(const QImage& image, QRect area, bool (*test)(QRgb)) {
    std::vector<QPoint> inner;
    const QRect box = area.adjusted(2, 2, -2, -2) & image.rect().adjusted(2, 2, -2, -2);
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y) {
            bool all = true;
            for (int dy = -2; dy <= 2 && all; ++dy)
                for (int dx = -2; dx <= 2 && all; ++dx) all = test(image.pixel(x + dx, y + dy));
            if (all) inner.emplace_back(x, y);
        }
    if (inner.size() < 3) return {};
    const size_t n = inner.size();
    return {inner[n / 5], inner[n / 2], inner[4 * n / 5]};
}

// The panel's file dialog (titled `title`, "导入模型" in Chinese) from the button, the path
// typed into it, Return. Screenshots named from `shots`.
inline ::testing::AssertionResult loadThroughDialog(const Screen& screen, Program& program, QPoint button,
                                                    const QString& path, const QString& shots = "skull",
                                                    const QString& title = QString::fromUtf8("导入模型")) {
    const QImage before = screen.screenshot(shots + "-dialog-before.png");
    if (!clickUntil(screen, program, button, "skull: dialog")) return ::testing::AssertionFailure() << "no dialog request";
    return typeIntoFileDialog(screen, title, before, path, shots);
}

// 颅骨对齐 › 颅骨 opened from the program's tool bar (the panel shown), then the mesh at
// `path` through the panel's dialog (titled `title` in the UI's language) from the button
// named `buttonName` ("skullLoadSkull", "skullLoadUpper", ...), until the panel notes
// `loadedNote` ("skull: load <slot> ok") and a frame with it settled. Screenshots from `shots`.
inline ::testing::AssertionResult openPanelAndLoad(const Screen& screen, Program& program, const QString& buttonName,
                                                   const QString& path, const QString& loadedNote,
                                                   const QString& shots, const QString& title) {
    const int skull = toolCategories(program).indexOf(QString::fromUtf8("颅骨对齐"));
    if (skull < 0) return ::testing::AssertionFailure() << "no category 颅骨对齐";
    int from = program.mark();
    if (!toolframe::openToolPanel(screen, program, "1-4", toolframe::categoryButton(skull), QString::fromUtf8("颅骨对齐")))
        return ::testing::AssertionFailure() << "the skull panel did not open";
    if (::testing::AssertionResult shown = program.waitForLine("skull: panel shown", from); !shown) return shown;
    from = program.mark();
    if (::testing::AssertionResult loaded =
            loadThroughDialog(screen, program, controlCentre(program, buttonName), path, shots, title);
        !loaded)
        return loaded;
    if (::testing::AssertionResult noted = program.waitForLine(loadedNote, from); !noted) return noted;
    return program.waitForSettled(from) ? ::testing::AssertionSuccess()
                                        : ::testing::AssertionFailure() << "no frame settled after the load";
}

// A click at `at` in a split view that adds a point ("skull: pick added"; `mark`, when given,
// gets the log offset before the click that did). A click the program drops because no
// frame of the split view came in time ("no frame of the split view": a loaded machine) is
// made again, as a person clicks again when nothing happened; any other click that adds
// nothing fails.
inline ::testing::AssertionResult clickAddsPoint(const Screen& screen, Program& program, QPoint at, int* mark = nullptr) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int from = program.mark();
        click(screen, at);
        if (!program.waitForLine("skull: pick ", from)) break;
        if (program.waitForLine("skull: pick added", from, 2000)) {
            if (mark) *mark = from;
            return ::testing::AssertionSuccess();
        }
        if (!program.output().mid(from).contains("no frame of the split view")) break;
    }
    return ::testing::AssertionFailure() << "the click at " << at.x() << ", " << at.y() << " added nothing\n"
                                         << program.tail().toStdString();
}

// The clicks of a pairing: `button` opens the split view (its panel note `note`), then three
// clicks on each side: points of the left view passing `leftTest`, then of the right one
// passing `rightTest`; every click adds a point and passes `check` (side 1 left, 2 right;
// an empty text when it holds, else why not), and the pairs are counted by the panel when
// `readyNote` is given. Screenshots <shots>-split.png.
using ClickCheck = std::function<QString(int side, QPoint at, int mark)>;
inline ::testing::AssertionResult clickPairs(const Screen& screen, Program& program, const QRect& area, QPoint button,
                                             const QString& note, bool (*leftTest)(QRgb), bool (*rightTest)(QRgb),
                                             const QString& shots, const ClickCheck& check = {}, const QString& readyNote = {}) {
    int mark = program.mark();
    if (!clickUntil(screen, program, button, note)) return ::testing::AssertionFailure() << "no " << note.toStdString();
    const SplitViews split = splitViews(area, program.restAfter("skull split view: ", mark));
    if (split.left.isEmpty()) return ::testing::AssertionFailure() << "no split view geometry";
    program.waitForSettled(mark);
    QImage shown;
    if (!screen.waitForScreen(shots + "-split.png",
                              allOf({shows("the left split view", split.left, leftTest, 400),
                                     shows("the right split view", split.right, rightTest, 40)}),
                              &shown))
        return ::testing::AssertionFailure() << "the split views do not show both meshes";
    const std::vector<QPoint> left = spreadPoints(shown, split.left, leftTest);
    const std::vector<QPoint> right = spreadPoints(shown, split.right, rightTest);
    if (left.size() != 3 || right.size() != 3) return ::testing::AssertionFailure() << "no three points on each side";
    for (size_t i = 0; i < 3; ++i)
        for (int side : {1, 2}) {
            const QPoint at = side == 1 ? left[i] : right[i];
            if (::testing::AssertionResult added = clickAddsPoint(screen, program, at, &mark); !added) return added;
            const QString wrong = check ? check(side, at, mark) : QString();
            if (!wrong.isEmpty()) return ::testing::AssertionFailure() << wrong.toStdString();
        }
    if (!readyNote.isEmpty() && !program.waitForLine(readyNote, mark))
        return ::testing::AssertionFailure() << "no " << readyNote.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace skullsteps
