// The "Morph" panel and the mirrors of "Measuring Point" end to end on the installed program
// with the real head in scan axes: a sphere dragged out on the nose changes the picture only
// around the nose, Ctrl+Z gives the first picture back, and a left mirror followed by "no
// mirror" gives the picture before the mirror back. Pictures: build/test-artifacts/morph-*.png.
#include <cmath>
#include <cstdio>
#include <optional>

#include <QElapsedTimer>
#include <QThread>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The frame's first category and its seventh tool "Morph" (tools every 52 pixels from y 132),
// its first tool "Measuring Point"; panel buttons 320 wide from x 340, every 42 pixels from
// y 120 (centres at 137 + 42 row).
const glm::vec2 kBasicCategory(48, 100);
const glm::vec2 kMorphTool(208, 132 + 6 * 52);
const glm::vec2 kMeasuringPointTool(208, 132);
glm::vec2 panelButton(int row, float x = 500.0f) { return glm::vec2(x, 137 + 42 * row); }
constexpr int kSphereRow = 0;
constexpr int kMirrorRow = 9;   // in "Measuring Point": left 390, right 500, none 610
// The 3D view right of the panel.
constexpr int kViewLeft = 700;

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}
void click(const Screen& screen, glm::vec2 at, int button = 1) {
    moveTo(screen, at);
    screen.xdo({"click", QString::number(button)});
}
bool clickUntil(const Screen& screen, Program& program, glm::vec2 at, const QString& effect, int waitMs = 4000) {
    for (int attempt = 0; attempt < 15; ++attempt) {
        const int from = program.mark();
        click(screen, at);
        if (program.waitForText(effect, waitMs, from)) return true;
    }
    return false;
}


struct Change {
    int changed = 0;          // view pixels whose grey level differs by more than 8
    double farthest = 0.0;    // the largest distance of such a pixel from `centre`
    double within2 = 1.0;     // share of the view's pixels within 2 grey levels
};
Change compare(const QImage& a, const QImage& b, glm::vec2 centre) {
    Change c;
    if (a.size() != b.size()) return {1 << 30, 1e9, 0.0};
    long total = 0, close = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = kViewLeft; x < a.width(); ++x) {
            const int d = std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            ++total;
            close += d <= 2;
            if (d > 8) {
                ++c.changed;
                c.farthest = std::max(c.farthest, double(glm::distance(glm::vec2(x, y), centre)));
            }
        }
    c.within2 = total ? double(close) / total : 1.0;
    return c;
}

// Screenshots until `done` holds for one that equals the one taken 300 ms before it in the
// view (the picture has stopped changing), or the limit passes; the last one.
QImage shotWhen(const Screen& screen, const QString& name, const std::function<bool(const QImage&)>& done) {
    QElapsedTimer t;
    t.start();
    QImage last = screen.screenshot(name), shot;
    while (t.elapsed() < kWaitLimitMs) {
        QThread::msleep(300);  // polling interval; the loop ends on the condition
        shot = screen.screenshot(name);
        if (!shot.isNull() && compare(last, shot, glm::vec2(0.0f)).changed == 0 && done(shot)) return shot;
        last = shot;
    }
    return shot;
}

}  // namespace

TEST(MorphPanel, SphereOnTheNoseUndoAndMirrors) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const std::optional<headscan::HeadScan> head = headscan::read();
    ASSERT_TRUE(head.has_value());

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    for (const char* name : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        QFile::copy(headscan::folder() + name, program.folder() + "/" + name);
    ASSERT_TRUE(program.start({program.folder() + "/head_scan.obj", "C0001", "K0001", "1", "transfer"}));
    ASSERT_TRUE(program.waitForText("loadThirdPartyMesh Success!", kWaitLimitMs)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);
    const glm::mat4 model = headscan::frontMatrix(head->height);
    const glm::vec2 nose = headscan::project(head->snapped[30], model, view);

    ASSERT_FALSE(openToolList(screen, program, QPoint(int(kBasicCategory.x), int(kBasicCategory.y)),
                              QString::fromUtf8("基础工具")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, kMorphTool, "tool panel opened: 1-3"));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kSphereRow), "morph tool: sphere"));
    moveTo(screen, glm::vec2(1500, 1000));
    const QImage before = shotWhen(screen, "morph-before.png", [](const QImage&) { return true; });
    int from = program.mark();

    // Drag up 100 pixels from the nose tip: the sphere of radius 40 pulled out with strength 1.
    bool pushed = false;
    for (int attempt = 0; attempt < 10 && !pushed; ++attempt) {
        from = program.mark();
        moveTo(screen, nose);
        screen.xdo({"mousedown", "1"});
        if (!program.waitForText("sphereMorph: centre vertex", 8000, from)) {
            screen.xdo({"mouseup", "1"});
            continue;
        }
        for (int i = 1; i <= 10; ++i) moveTo(screen, nose - glm::vec2(0.0f, 10.0f * i));
        screen.xdo({"mouseup", "1"});
        pushed = program.waitForText("measurement gesture ended: command pushed", 30000, from);
    }
    ASSERT_TRUE(pushed) << "no sphere morph pushed: " << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("sphereMorphCommand: ", kWaitLimitMs, from));
    moveTo(screen, glm::vec2(1500, 1000));
    const QImage morphed = shotWhen(screen, "morph-sphere.png",
                                    [&](const QImage& s) { return compare(before, s, nose).changed > 200; });
    const Change byMorph = compare(before, morphed, nose);
    std::printf("sphere: %d pixels changed, farthest %.0f px from the nose\n", byMorph.changed, byMorph.farthest);
    EXPECT_GT(byMorph.changed, 200) << "the nose changed";
    EXPECT_LT(byMorph.farthest, 260.0) << "only around the nose";

    // Ctrl+Z: the first picture again.
    bool undone = false;
    for (int attempt = 0; attempt < 15 && !undone; ++attempt) {
        from = program.mark();
        screen.xdo({"windowactivate", "--sync", window});
        screen.xdo({"key", "ctrl+z"});
        undone = program.waitForText("undo stack: undone, 0 applied", 4000, from);
    }
    ASSERT_TRUE(undone) << "Ctrl+Z did not undo";
    const QImage restored = shotWhen(screen, "morph-undone.png",
                                     [&](const QImage& s) { return compare(before, s, nose).within2 > 0.999; });
    const Change byUndo = compare(before, restored, nose);
    std::printf("undo: %.4f of the view within 2 grey levels, %d pixels off by more than 8\n", byUndo.within2,
                byUndo.changed);
    EXPECT_GT(byUndo.within2, 0.999);
    EXPECT_LT(byUndo.changed, 20);

    // Left mirror, then none, in "Measuring Point".
    ASSERT_FALSE(openToolList(screen, program, QPoint(int(kBasicCategory.x), int(kBasicCategory.y)),
                              QString::fromUtf8("基础工具")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, kMeasuringPointTool, "tool panel opened: 1-1"));
    moveTo(screen, glm::vec2(1500, 1000));
    const QImage beforeMirror = shotWhen(screen, "morph-before-mirror.png", [](const QImage&) { return true; });
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kMirrorRow, 390), "mirror left: ", 15000));
    moveTo(screen, glm::vec2(1500, 1000));
    shotWhen(screen, "morph-mirror-left.png",
             [&](const QImage& s) { return compare(beforeMirror, s, nose).within2 < 0.999; });
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kMirrorRow, 610), "mirror removed: ", 15000));
    moveTo(screen, glm::vec2(1500, 1000));
    const QImage unmirrored = shotWhen(screen, "morph-mirror-none.png", [&](const QImage& s) {
        return compare(beforeMirror, s, nose).within2 > 0.999;
    });
    const Change byMirror = compare(beforeMirror, unmirrored, nose);
    std::printf("mirror and back: %.4f of the view within 2 grey levels\n", byMirror.within2);
    EXPECT_GT(byMirror.within2, 0.999);
}
