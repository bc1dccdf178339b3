// The magic hand and undo, end to end. On the real head: exported as OBJ first (基础工具 ›
// 导出OBJ), then 模拟整形 › 注射 › 魔术手, a 70-pixel drag on the cheek, Ctrl+Z and the hand
// off give the view before the drag, and exported again every vertex is where it was; a
// second drag, kept, moves the cheek by what the hand's rule gives (|D| x 70 / 100 mm at the
// seed, |D| = 0.0997356 x 20), not by the drag's length on the screen. The largest deviation
// after the undo goes to build/test-artifacts/third-hour.txt as magic_undo_max_dev
// (magic-undo-*.png). On the example head: the pointer's preview of the region is a faint
// tint, no dark patch over the face (magic-example-*.png). On the real head again: the
// panel's "体积" line follows undo and the magic hand.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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
using namespace programdriver::toolframe;

namespace {

// The OBJ file's vertex positions ("v x y z" lines), in file order.
std::vector<glm::dvec3> objVertices(const QString& path) {
    std::vector<glm::dvec3> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.startsWith("v ")) continue;
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() < 4) continue;
        out.emplace_back(parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
    }
    return out;
}

// The largest distance between the vertices of the same index; -1 when the counts differ.
double maxDeviation(const std::vector<glm::dvec3>& a, const std::vector<glm::dvec3>& b) {
    if (a.size() != b.size() || a.empty()) return -1.0;
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, glm::length(a[i] - b[i]));
    return worst;
}

// The rest of the first line after `from` with `text`; empty when none in time.
QString restOfLine(Program& program, const QString& text, int from, int limitMs) {
    QString rest;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(text, from);
        const int end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end < 0) return false;
        rest = out.mid(at + text.size(), end - at - text.size()).trimmed();
        return true;
    }, limitMs);
    return rest;
}

// 基础工具 › 导出 (view 0-2), then 导出OBJ: the written file copied to `keep`. Empty on failure.
QString exportObj(const Screen& screen, Program& program, const QString& keep) {
    const QStringList categories = toolCategories(program);
    const int basic = categories.indexOf(QString::fromUtf8("基础工具"));
    if (basic < 0) return QString();
    QStringList tools = openToolList(screen, program, categoryButton(basic), QString::fromUtf8("基础工具"));
    for (QString& t : tools) t.remove('!');
    const int tool = tools.indexOf("0-2");
    if (tool < 0 || !clickUntil(screen, program, toolButton(tool), "tool panel opened: 0-2")) return QString();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int from = program.mark();
        click(screen, controlCentre(program, "exportObjButton"));
        const QString obj = restOfLine(program, "export written: ", from, 60000);
        if (obj.endsWith(".obj")) {
            // The "导出成功" alert lies over the cheek until it hides: pictures of the view
            // taken later must not hold it.
            program.waitForText("alert hidden", 30000, from);
            QFile::remove(keep);
            return QFile::copy(obj, keep) ? keep : QString();
        }
    }
    return QString();
}

// 模拟整形 › 注射 (view 2-5) with the magic hand on.
bool openMagicHand(const Screen& screen, Program& program) {
    const QStringList categories = toolCategories(program);
    const int simulation = categories.indexOf(QString::fromUtf8("模拟整形"));
    if (simulation < 0) return false;
    const QStringList tools = openToolList(screen, program, categoryButton(simulation), QString::fromUtf8("模拟整形"));
    const int inject = tools.indexOf("2-5");
    if (inject < 0 || !clickUntil(screen, program, toolButton(inject), "tool panel opened: 2-5")) return false;
    return clickControlUntil(screen, program, "magicHandButton", "magic hand on");
}

// A left drag from `at` 70 pixels to the right in seven steps, until the program logs the
// applied drag (at most three drags).
bool dragSeventyPixels(const Screen& screen, Program& program, glm::vec2 at) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int mark = program.mark();
        screen.xdo({"mousemove", "--sync", QString::number(int(at.x)), QString::number(int(at.y))});
        screen.xdo({"mousedown", "1"});
        for (int k = 1; k <= 7; ++k)
            screen.xdo({"mousemove", "--sync", QString::number(int(at.x) + 10 * k), QString::number(int(at.y))});
        screen.xdo({"mouseup", "1"});
        if (program.waitForText("free-hand drag (style 2) applied", 15000, mark)) return true;
    }
    return false;
}

// Near-black pixels (all channels below 40) of `area`: an opaque patch over the face.
int darkPixels(const QImage& image, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40 ? 1 : 0;
        }
    return n;
}

// The example head's right cheek (the subject's left) on the screen: from the head's
// silhouette in the front view right of the tool frame (rows 100 to 250 above the bottom),
// 0.79 of its width from its left and 0.65 of its height from its top.
QPoint exampleCheek(const QImage& image, int frameRight) {
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 100; y < image.height() - 250; ++y)  // below the frame rate, above the turn pad
        for (int x = frameRight + 4; x < image.width() - 20; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) < 120) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            if (top < 0) top = y;
            bottom = y;
        }
    if (right < 0) return QPoint();
    return QPoint(left + (right - left) * 79 / 100, top + (bottom - top) * 65 / 100);
}

}  // namespace

// On the real head (an imported mesh: switching panels does not rebuild its frame, so its
// vertices can be compared bit for bit through two exports): drag, undo, every vertex back.
TEST(MagicHandUndo, ADragOnTheCheekThenUndoLeavesEveryVertexWhereItWas) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    run.privateHome();
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(screen.waitForScreen("magic-undo-opened.png", showsSkin(60, 0.5)));
    const QString report = testsupport::artifactsDir() + "/third-hour.txt";
    testsupport::updateReport(report, "magic_undo_max_dev=not measured\n");

    const QString dir = program.folder();
    const QString start = exportObj(screen, program, dir + "/start.obj");
    ASSERT_FALSE(start.isEmpty()) << program.tail().toStdString();
    const std::vector<glm::dvec3> a = objVertices(start);
    ASSERT_GT(a.size(), 1000u);

    // The cheek: a third of the way from the left nose wing (35) to the jaw (13).
    const glm::vec3 cheek3d = run.head.snapped[35] + (run.head.snapped[13] - run.head.snapped[35]) / 3.0f;
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    ASSERT_TRUE(openMagicHand(screen, program)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("magic-undo-plain.png", showsSkin(60, 0.3), &plain));
    ASSERT_TRUE(dragSeventyPixels(screen, program, cheek)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(screen.waitForScreen("magic-undo-dragged.png",
                                     areaDiffersFrom(plain, "the cheek before the drag", boxAround(cheek, 60), 1.0)));
    int from = 0;
    ASSERT_TRUE(keyUntil(screen, program, run.window, "ctrl+z", "undo stack: undone, 0 applied", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    // The hand off: its selection tint goes; the view is the one before the drag.
    ASSERT_TRUE(clickControlUntil(screen, program, "magicHandButton", "magic hand off", 12000, 5, &from));
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(screen.waitForScreen("magic-undo-undone.png",
                                     areaMatches(plain, "the cheek before the drag", boxAround(cheek, 60), 0.5)));

    const QString undone = exportObj(screen, program, dir + "/undone.obj");
    ASSERT_FALSE(undone.isEmpty()) << program.tail().toStdString();
    const double deviation = maxDeviation(a, objVertices(undone));
    std::printf("largest vertex deviation after the undo: %.6f\n", deviation);
    testsupport::updateReport(report, QString("magic_undo_max_dev=%1\n").arg(deviation, 0, 'g', 6));
    EXPECT_EQ(deviation, 0.0);

    // A drag that is kept: the seed moves by |D| x 70 / 100 with |D| = 0.0997356 x 20 (the
    // hand's tool), about 1.4 mm, the rest of the region less.
    ASSERT_TRUE(openMagicHand(screen, program)) << program.tail().toStdString();
    ASSERT_TRUE(dragSeventyPixels(screen, program, cheek)) << program.tail().toStdString();
    const QString kept = exportObj(screen, program, dir + "/kept.obj");
    ASSERT_FALSE(kept.isEmpty()) << program.tail().toStdString();
    const double moved = maxDeviation(a, objVertices(kept));
    std::printf("largest vertex movement of a kept 70-pixel drag: %.4f\n", moved);
    const double seed = 0.0997356 * 20.0 * 70.0 / 100.0;
    EXPECT_GT(moved, 0.5 * seed);
    EXPECT_LT(moved, 1.5 * seed);
    EXPECT_TRUE(program.running());
}

// On the example head: the pointer's preview of the region is a faint tint (no dark patch
// over the cheek, before, during or after the drag); undo and the hand off give the view
// before the drag.
using MagicHandOnTheExample = ExampleModelTest;

TEST_F(MagicHandOnTheExample, ThePreviewIsATintAndUndoGivesTheViewBack) {
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_TRUE(openMagicHand(screen, program)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("magic-example-plain.png", showsSkin(60, 0.3), &plain));
    const QPoint cheekAt = exampleCheek(plain, controlRect(program, "toolFrame").right());
    ASSERT_FALSE(cheekAt.isNull());
    const glm::vec2 cheek(float(cheekAt.x()), float(cheekAt.y()));
    const QRect cheekBox = boxAround(cheek, 60);
    ASSERT_EQ(darkPixels(plain, cheekBox), 0);

    int from = program.mark();
    screen.xdo({"mousemove", "--sync", QString::number(cheekAt.x()), QString::number(cheekAt.y())});
    ASSERT_TRUE(program.waitForLine("free-hand preview: ", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    EXPECT_EQ(darkPixels(screen.screenshot("magic-example-preview.png"), cheekBox), 0) << "the preview covers the cheek";

    ASSERT_TRUE(dragSeventyPixels(screen, program, cheek)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    QImage dragged;
    EXPECT_TRUE(screen.waitForScreen("magic-example-dragged.png",
                                     areaDiffersFrom(plain, "the cheek before the drag", cheekBox, 0.5), &dragged));
    EXPECT_EQ(darkPixels(dragged, cheekBox), 0) << "a dark patch over the cheek after the drag";

    ASSERT_TRUE(keyUntil(screen, program, window_, "ctrl+z", "undo stack: undone, 0 applied", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    ASSERT_TRUE(clickControlUntil(screen, program, "magicHandButton", "magic hand off", 12000, 5, &from));
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(screen.waitForScreen("magic-example-undone.png",
                                     areaMatches(plain, "the cheek before the drag", cheekBox, 0.5)));
    EXPECT_TRUE(program.running());
}

// The panel's "体积" line follows the model: 0.50 ml after "应用", 0.00 after Ctrl+Z, 0.50
// again after a second "应用" and 0.00 once the magic hand is on (the injection has become
// part of the model and the hand's drags sweep no injection volume).
TEST(MagicHandUndo, TheShownVolumeFollowsUndoAndTheMagicHand) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    const glm::vec3 cheek3d = run.head.snapped[35] + (run.head.snapped[13] - run.head.snapped[35]) / 3.0f;
    const glm::vec2 cheek = headscan::project(cheek3d, run.model, run.view);
    const QStringList categories = toolCategories(program);
    const int simulation = categories.indexOf(QString::fromUtf8("模拟整形"));
    ASSERT_GE(simulation, 0);
    const QStringList tools = openToolList(screen, program, categoryButton(simulation), QString::fromUtf8("模拟整形"));
    const int inject = tools.indexOf("2-5");
    ASSERT_GE(inject, 0);
    ASSERT_TRUE(clickUntil(screen, program, toolButton(inject), "tool panel opened: 2-5"));
    ASSERT_TRUE(screen.waitForScreen("magic-volume-opened.png", showsSkin(60, 0.3)));
    ASSERT_TRUE(clickUntil(screen, program, cheek, "inject point picked at")) << program.tail().toStdString();

    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "injectApply", "deformateAction: value", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(keyUntil(screen, program, run.window, "ctrl+z", "undo stack: undone, 0 applied", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("inject volume shown 0.000 ml", from)) << program.tail().toStdString();

    ASSERT_TRUE(clickControlUntil(screen, program, "injectApply", "deformateAction: value", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "magicHandButton", "magic hand on", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("inject volume shown 0.000 ml", from)) << program.tail().toStdString();
    screen.screenshot("magic-volume-hand-on.png");
    EXPECT_TRUE(program.running());
}
