// Trimming end to end on the installed program with the real head in scan axes: in
// "Mesh Clip" with the trim switch on, a brush stroke over the cheek and Enter remove the
// cheek's surface under the stroke and change the picture only there; Ctrl+Z brings it
// back. Pictures: build/test-artifacts/trim-before.png, trim-applied.png, trim-undone.png.
// A trimmed scan saved as a new scan holds only the kept faces and opens again
// (trim-saved-reopened.png).
//
// The stroke's screen position comes from the scan's landmarks and the camera's documented
// set-up (tests/support/headscan.h), independently of the program.
#include <cmath>
#include <cstdio>
#include <optional>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The frame's first category and its second tool "Mesh Clip"; the panel's buttons (panel
// from x 320, its view from y 100; buttons from x 20, every 42 pixels from y 20).
glm::vec2 panelButton(int row) { return glm::vec2(440, 137 + 42 * row); }
constexpr int kTrimSwitchRow = 4;
constexpr float kBrush = 40.0f;  // the canvas's brush width (device pixels = screen pixels here)

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}

// A steady screenshot: two shots in a row with the same pixels in `box`.
QImage steadyShot(const Screen& screen, const QString& name, const QRect& box) {
    QElapsedTimer t;
    t.start();
    QImage previous;
    while (t.elapsed() < kWaitLimitMs) {
        const QImage shot = screen.grab();
        if (!shot.isNull() && !previous.isNull() && shot.copy(box) == previous.copy(box)) {
            Screen::keep(shot, name);  // the last shot only
            return shot;
        }
        previous = shot;
        QThread::msleep(300);  // polling interval; the loop ends when two shots agree
    }
    Screen::keep(previous, name);
    return previous;
}

// Pixels of `box` whose grey level differs by more than `threshold` between the pictures.
int changedPixels(const QImage& a, const QImage& b, const QRect& box, int threshold) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > threshold) ++n;
    return n;
}
double meanDifference(const QImage& a, const QImage& b, const QRect& box) {
    double sum = 0.0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / double(box.width() * box.height());
}
double skin(const QImage& image, const QRect& box) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 90 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p)) ++n;
        }
    return double(n) / double(box.width() * box.height());
}

// The cheek's stroke (see the first test) previewed and applied with Enter.
::testing::AssertionResult trimCheek(headscan::ImportedHeadRun& run) {
    Screen& screen = run.screen;
    Program& program = run.program;
    if (!openToolPanel(screen, program, "1-2")) return ::testing::AssertionFailure() << "no clip panel";
    if (!clickUntil(screen, program, panelButton(kTrimSwitchRow), "mouse mode: 修剪"))
        return ::testing::AssertionFailure() << "the trim switch did not turn on";
    const glm::vec2 cheek = 0.5f * (run.at(3) + run.at(31));
    const glm::vec2 a = cheek - glm::vec2(20, 0), b = cheek + glm::vec2(20, 0);
    bool previewed = false;
    for (int attempt = 0; attempt < 10 && !previewed; ++attempt) {
        const int from = program.mark();
        moveTo(screen, a);
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 8; ++i) moveTo(screen, a + (b - a) * (float(i) / 8.0f));
        screen.xdo({"mouseup", "1"});
        previewed = program.waitForText("freeFaceClip: trim previewed", 20000, from);
    }
    if (!previewed) return ::testing::AssertionFailure() << "no preview:\n" << program.tail().toStdString();
    if (!keyUntil(screen, program, run.window, "Return", "faces trimmed", 8000, 15))
        return ::testing::AssertionFailure() << "not trimmed:\n" << program.tail().toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Trim, AStrokeOverTheCheekThenEnterRemovesItAndCtrlZBringsItBack) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    // The scan without its landmark file: the import leaves the landmarks unplaced.
    ASSERT_TRUE(run.start(false));
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString& window = run.window;
    const QSize view = run.view;

    ASSERT_TRUE(openToolPanel(screen, program, "1-2"));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kTrimSwitchRow), "mouse mode: 修剪"));

    // The cheek: halfway between the jaw line (landmark 3) and the nose wing (31), a short
    // stroke across it.
    const glm::vec2 cheek = 0.5f * (run.at(3) + run.at(31));
    const glm::vec2 a = cheek - glm::vec2(20, 0), b = cheek + glm::vec2(20, 0);
    std::printf("cheek stroke at (%.0f, %.0f)\n", cheek.x, cheek.y);
    const QRect near = QRect(QPoint(int(a.x - kBrush), int(a.y - kBrush)), QPoint(int(b.x + kBrush), int(b.y + kBrush)));
    const QRect core(int(cheek.x - 10), int(cheek.y - 6), 20, 12);
    const QRect wide = near.adjusted(-150, -150, 150, 150).intersected(QRect(QPoint(0, 0), view));
    moveTo(screen, glm::vec2(1500, 900));
    const QImage before = steadyShot(screen, "trim-before.png", wide);
    ASSERT_FALSE(before.isNull());
    ASSERT_GT(skin(before, core), 0.5) << "the stroke lies on the cheek";

    // The stroke: previewed when released.
    bool previewed = false;
    for (int attempt = 0; attempt < 10 && !previewed; ++attempt) {
        const int from = program.mark();
        moveTo(screen, a);
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 8; ++i) moveTo(screen, a + (b - a) * (float(i) / 8.0f));
        screen.xdo({"mouseup", "1"});
        previewed = program.waitForText("freeFaceClip: trim previewed", 20000, from);
    }
    ASSERT_TRUE(previewed) << program.tail().toStdString();

    // Enter applies it.
    ASSERT_TRUE(keyUntil(screen, program, window, "Return", "faces trimmed", 8000, 15)) << program.tail().toStdString();
    // The view draws on request: the trimmed mesh is on the screen once a frame after the
    // trim has settled (a steady screen alone may still be the frame before it).
    ASSERT_TRUE(program.waitForSettled(program.output().lastIndexOf("faces trimmed")));
    moveTo(screen, glm::vec2(1500, 900));
    const QImage applied = steadyShot(screen, "trim-applied.png", wide);
    ASSERT_FALSE(applied.isNull());
    const int inside = changedPixels(before, applied, near, 12);
    const int all = changedPixels(before, applied, wide, 12);
    std::printf("changed pixels: %d next to the stroke, %d around it\n", inside, all - inside);
    EXPECT_GT(inside, 200) << "the stroke's region changed";
    EXPECT_LE(all - inside, 20) << "nothing changed away from the stroke";
    EXPECT_LT(skin(applied, core), 0.2) << "the cheek's texture is gone under the stroke";

    // Ctrl+Z brings it back.
    ASSERT_TRUE(keyUntil(screen, program, window, "ctrl+z", "faces restored", 8000, 15)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(program.output().lastIndexOf("faces restored")));
    moveTo(screen, glm::vec2(1500, 900));
    const QImage undone = steadyShot(screen, "trim-undone.png", wide);
    ASSERT_FALSE(undone.isNull());
    const double back = meanDifference(before, undone, wide);
    std::printf("mean grey difference after undo: %.3f\n", back);
    EXPECT_LE(back, 2.0);
    EXPECT_GT(skin(undone, core), 0.5);
}

TEST(Trim, SaveAsAfterATrimWritesOnlyTheKeptFacesAndTheScanOpensAgain) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    // With its landmarks, so that the saved scan has the face frame it is shown in.
    ASSERT_TRUE(run.start(true));
    Screen& screen = run.screen;
    Program& program = run.program;
    ASSERT_TRUE(trimCheek(run));

    // Save as (the bottom bar's button, 96 wide, 144 in from its right end), confirmed
    // with Return.
    const QPoint saveAs(1920 - 144 - 48, 1080 - 28 - 22);
    ASSERT_TRUE(clickUntil(screen, program, saveAs, QString::fromUtf8("message box: 确定将模型另存为新模型吗?")));
    QString saved;
    int from = 0;
    for (int attempt = 0; attempt < 3 && saved.isEmpty(); ++attempt) {
        from = program.mark();
        screen.xdo({"key", "Return"});
        saved = program.restAfter("save as written: ", from, 60000);
    }
    ASSERT_TRUE(saved.endsWith(".kiq")) << program.tail(40).toStdString();
    // A new scan of the import's customer "C0001", named by its place in the data folder.
    saved = program.dataFile(saved, "C0001");
    // The removal ran before the save: "applyRemovement: faces <before> -> <after>".
    const QRegularExpression removal("applyRemovement: faces (\\d+) -> (\\d+)");
    const QRegularExpressionMatch m = removal.match(program.output());
    ASSERT_TRUE(m.hasMatch()) << program.tail(40).toStdString();
    const int before = m.captured(1).toInt(), after = m.captured(2).toInt();
    EXPECT_LT(after, before);
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 模型另存为成功"), 60000)) << program.tail().toStdString();

    // The file holds the kept faces only, none of them marked removed.
    MeshOperationCls reread;
    ASSERT_TRUE(reread.loadDtStream(saved.toStdString())) << saved.toStdString();
    std::printf("faces: %d imported, %d kept, %zu in the saved scan\n", before, after, reread.faces.size());
    EXPECT_LT(static_cast<int>(reread.faces.size()), before);
    EXPECT_LE(static_cast<int>(reread.faces.size()), after + 1) << "at most the placeholder face more";
    int marked = 0;
    for (const FaceItem& f : reread.faces) marked += f.index < 0;
    EXPECT_EQ(marked, 0);

    // Opened again, it shows (the cut in the cheek: trim-saved-reopened.png).
    program.stop();
    const QFileInfo file(saved);
    ASSERT_TRUE(program.start({file.absolutePath() + "/", file.completeBaseName()}));
    from = program.mark();
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs, from)) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("trim-saved-reopened.png", viewNotBlack(100, 0.5)));
    EXPECT_TRUE(program.running());
}
