// The main road, end to end: the installed program opens a scan, shows it, and a person
// turns, zooms and picks it with the mouse and opens a broken file. The pictures go to
// build/test-artifacts/facade-*.png.
//
// The expected screen positions are computed here from the scan file and the camera's
// documented set-up (perspective, 16 degrees, eye at (0, 0, 7) looking along -z) and the
// front matrix of a mesh from another source (x and z exchanged, scaled to 250 units high
// times 0.006, moved down by 0.1), independently of the program's code.
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextStream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "support/headscan.h"
#include "support/jawfixture.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using headscan::HeadScan;
using headscan::frontMatrix;
using headscan::project;

namespace {

glm::mat4 rotateY(float radians) { return glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0, 1, 0)); }

// Pictures are measured with the driver's picture:: helpers and waited for with its
// screen conditions (support/programdriver.h).

// ---------------------------------------------------------------- input

// Double-clicks at a window position and reads the picked point from the program's log.
std::optional<glm::vec3> pickAt(const Screen& screen, Program& program, glm::vec2 at) {
    const int from = program.mark();
    screen.xdo({"mousemove", QString::number(int(at.x)), QString::number(int(at.y))});
    // The two clicks are 80 ms apart, well inside the double-click interval.
    screen.xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    const QRegularExpression re("vert:\\t\\(([-+0-9.eE]+),\\t([-+0-9.eE]+),\\t([-+0-9.eE]+)\\)");
    std::optional<glm::vec3> point;
    program.waitFor([&](const QString& out) {
        const QRegularExpressionMatch m = re.match(out, from);
        if (m.hasMatch()) point = glm::vec3(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat());
        return point.has_value();
    }, kWaitLimitMs);
    if (!point) std::printf("no pick logged; last lines:\n%s\n", program.tail().toStdString().c_str());
    return point;
}

// A left-button drag from `start` by `steps` moves of (dx, dy) pixels. The X server queues
// the events in order; the turn depends only on the pointer positions, not on their timing.
void drag(const Screen& screen, glm::vec2 start, int steps, int dx, int dy) {
    screen.xdo({"mousemove", QString::number(int(start.x)), QString::number(int(start.y))});
    screen.xdo({"mousedown", "1"});
    for (int i = 0; i < steps; ++i) screen.xdo({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
    screen.xdo({"mouseup", "1"});
}

// The picked point lies on landmark 30 (nose) as the camera math places it.
void expectPickedLandmark(const Screen& screen, Program& program, const HeadScan& head, const glm::mat4& model,
                          float fov, QSize view, const char* what) {
    SCOPED_TRACE(what);
    const glm::vec3 nose = head.landmarks[30];
    const glm::vec2 at = project(nose, model, view, fov);
    const std::optional<glm::vec3> picked = pickAt(screen, program, at);
    ASSERT_TRUE(picked.has_value()) << "no pick logged";
    const float mm = glm::distance(*picked, nose);
    const float px = glm::distance(project(*picked, model, view, fov), at);
    std::printf("%s: picked point %.2f mm from landmark 30, %.2f px from its projection\n", what, mm, px);
    EXPECT_LT(mm, 2.0f) << "picked (" << picked->x << ", " << picked->y << ", " << picked->z << ")";
    EXPECT_LT(px, 3.0f);
}

}  // namespace

TEST(MainRoad, ExampleModelIsShownAndTurns) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("facade-example.png", allOf({viewNotBlack(100, 0.9), showsSkin(100, 0.5)}), &shown))
        << "the example model fills the view centre";

    int from = program.mark();
    drag(screen, glm::vec2(shown.width() / 2 - 150, shown.height() / 2), 5, 40, 0);
    EXPECT_TRUE(program.waitForSettled(from));
    QImage turned;
    EXPECT_TRUE(screen.waitForScreen("facade-example-turned.png",
                                     allOf({differsFrom(shown, "the example as opened", 150, 4.0), viewNotBlack(60, 0.9)}),
                                     &turned))
        << "the picture changed";

    // The turn pad over the view's lower-left corner (the tool bar's left end is at x 96 with
    // no tool list open, its top 72 pixels above the screen's bottom): a typed +30 degrees
    // turns the model, -30 turns it back; one press of each arrow turns by one degree and
    // the four presses together leave the model as it was.
    const int barLeft = 96, barTop = 1080 - 28 - 44;
    const auto cell = [&](int column, int row) { return QPoint(barLeft + 18 + 36 * column + 16, barTop - 150 + 36 * row + 16); };
    const QPoint horizontalField(barLeft + 18 + 25, barTop - 42 + 14);
    const auto typeDegrees = [&](const QString& degrees) {
        const int mark = program.mark();
        click(screen, horizontalField);
        screen.xdo({"key", "ctrl+a"});
        // A leading minus goes as a key: xdotool would read "-30" as an option.
        QString digits = degrees;
        if (digits.startsWith('-')) {
            screen.xdo({"key", "minus"});
            digits.remove(0, 1);
        }
        screen.xdo({"type", "--delay", "80", digits});
        screen.xdo({"key", "Return"});
        EXPECT_TRUE(program.waitForLine("setViewHorizIm: " + degrees + " degrees", mark)) << degrees.toStdString();
        EXPECT_TRUE(program.waitForSettled(mark));
    };
    typeDegrees("30");
    EXPECT_TRUE(screen.waitForScreen("facade-example-turned-30.png",
                                     allOf({differsFrom(turned, "the example before the typed turn", 150, 4.0), viewNotBlack(60, 0.9)})))
        << "a typed 30 degrees turns the model";
    typeDegrees("-30");
    EXPECT_TRUE(screen.waitForScreen("facade-example-turned-back.png", matches(turned, "the example before the typed turn", 150, 1.0)))
        << "-30 degrees turns it back";
    struct Arrow {
        QPoint at;
        const char* effect;
    };
    for (const Arrow& arrow : {Arrow{cell(2, 1), "setViewHorizIm: 1 degrees"}, Arrow{cell(0, 1), "setViewHorizIm: -1 degrees"},
                               Arrow{cell(1, 0), "setViewVertiIm: 1 degrees"}, Arrow{cell(1, 2), "setViewVertiIm: -1 degrees"}}) {
        from = program.mark();
        click(screen, arrow.at);
        EXPECT_TRUE(program.waitForLine(arrow.effect, from)) << arrow.effect;
        EXPECT_TRUE(program.waitForSettled(from));
    }
    EXPECT_TRUE(screen.waitForScreen("facade-example-arrows.png", matches(turned, "the example before the arrows", 150, 1.0)))
        << "the four arrows together leave the model as it was";
    // Alt+T: the texture weights (nothing to reassign; the call is logged).
    from = program.mark();
    screen.xdo({"key", "alt+t"});
    EXPECT_TRUE(program.waitForLine("reassignTextureWeights:", from));

    // Opening a model file through the open dialog replaces the shown model (the replaced
    // one is released on the render thread) and shows the new one in its front view.
    from = program.mark();
    const QString example = program.installation().exampleModel();
    ASSERT_TRUE(openThroughDialog(screen, window, example, "facade"));
    EXPECT_TRUE(program.waitForLine("current file located in :" + example, from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("facade-example-reopened.png", matches(shown, "the example as first opened", 150, 1.0)))
        << "the front view again";
    EXPECT_EQ(program.output().indexOf("could not be read", from), -1);
    EXPECT_TRUE(program.running());
}

TEST(MainRoad, RealHeadTurnZoomPickAndBrokenFile) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const std::optional<HeadScan> head = headscan::read();
    ASSERT_TRUE(head.has_value());

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString scan = testsupport::sharedDataDir() + "/head/head_scan.obj";
    ASSERT_TRUE(program.start({scan, "C0001", "K0001", "1", "transfer"}));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!"));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);  // the view item fills the window
    ASSERT_GT(view.width(), 0);

    // A mesh from another source opens facing the camera.
    QImage opened;
    ASSERT_TRUE(screen.waitForScreen("facade-head-opened.png", showsSkin(60, 0.5), &opened))
        << "textured head in the view centre";
    glm::mat4 model = frontMatrix(head->height);
    float fov = 16.0f;
    expectPickedLandmark(screen, program, *head, model, fov, view, "opened");

    // Key "0": view id 0 shows the profile; key "1" the front again.
    ASSERT_TRUE(screen.waitForFocus(window));
    int from = program.mark();
    screen.xdo({"key", "0"});
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("facade-head-side.png", differsFrom(opened, "the head as opened", 150, 4.0)));
    from = program.mark();
    screen.xdo({"key", "1"});
    EXPECT_TRUE(program.waitForSettled(from));
    QImage front;
    EXPECT_TRUE(screen.waitForScreen("facade-head-front.png", matches(opened, "the head as opened", 150, 1.0), &front));
    expectPickedLandmark(screen, program, *head, model, fov, view, "front");

    // A horizontal drag of 5 x 20 pixels turns the head by 0.003 rad per pixel. The pick
    // after it is answered only after the program has handled every drag event, so the
    // screen is waited for after the pick: once it is steady it shows the whole turn.
    const glm::vec2 nose = project(head->landmarks[30], model, view, fov);
    drag(screen, nose + glm::vec2(-60.0f, 80.0f), 5, 20, 0);
    model = rotateY(100 * 0.003f) * model;
    expectPickedLandmark(screen, program, *head, model, fov, view, "turned by 0.3 rad");
    QImage turned;
    EXPECT_TRUE(screen.waitForScreen("facade-head-turned.png", differsFrom(front, "the front view", 150, 2.0), &turned));

    // One wheel step towards the user widens the field of view by half a degree.
    screen.xdo({"click", "5"});
    fov = 16.5f;
    expectPickedLandmark(screen, program, *head, model, fov, view, "zoomed out one step");
    QImage zoomed;
    EXPECT_TRUE(screen.waitForScreen("facade-head-zoomed.png", differsFrom(turned, "the turned head", 150, 0.2), &zoomed));

    // A broken model file through the open dialog: a message, an error in the log, and the
    // head stays on screen as it was.
    const QString broken = program.folder() + "/broken.kiq";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, '\x5a'));
    }
    from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, broken, "facade"));
    EXPECT_TRUE(program.waitForLine(broken + " could not be read; the current model stays", from));
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("模型文件无法打开"), from));
    // The message window's area is read once it is shown: before that it may still have
    // the place and size it was created with.
    const QString box = screen.shownWindowId(QString::fromUtf8("温馨提示"));
    EXPECT_FALSE(box.isEmpty()) << "no message window shown";
    if (!box.isEmpty()) {
        // The message window drawn over the view, for a person to look at.
        EXPECT_TRUE(screen.waitForScreen("facade-broken-file-message.png",
                                         areaDiffersFrom(zoomed, "the zoomed head", screen.windowArea(box)), nullptr,
                                         kWaitLimitMs, false));
        EXPECT_TRUE(screen.dismiss(box, QString::fromUtf8("温馨提示")));
    }
    EXPECT_TRUE(screen.waitForScreen("facade-after-broken-file.png",
                                     allOf({showsSkin(60, 0.5), matches(zoomed, "the zoomed head", 150, 1.0)})))
        << "the picture is as before";
    EXPECT_EQ(program.output().indexOf("loadThirdPartyMesh Success!", from), -1);
    expectPickedLandmark(screen, program, *head, model, fov, view, "after the broken file");
    EXPECT_TRUE(program.running());
}

// The head in the program's scan axes opens through the "transfer" form upright and facing
// the viewer: the nose is picked where the normalising matrix (x and z exchanged) puts it,
// in a view that shows world y downwards, so the chin is at the bottom. The program's own
// OBJ export of it, opened the same way, looks the same.
TEST(MainRoad, HeadInScanAxesAndItsObjExportOpenUpright) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    const std::optional<HeadScan> head = headscan::read();
    ASSERT_TRUE(head.has_value());
    const glm::mat4 model = frontMatrix(head->height);
    const float fov = 16.0f;

    // The export, as the program writes it: the imported mesh's model coordinates.
    const QString scan = testsupport::sharedDataDir() + "/head/head_scan.obj";
    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    {
        MeshOperationCls imported;
        ASSERT_TRUE(imported.loadMeshFromDisc(scan));
        ASSERT_TRUE(imported.saveOBJFile2DiskWithTex(exportDir.path() + "/head_export", true));
    }

    QImage first;
    for (const QString& file : {scan, exportDir.path() + "/head_export.obj"}) {
        const bool isExport = file != scan;
        SCOPED_TRACE(isExport ? "the OBJ export" : "the scan");
        Screen screen;
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        Program program(screen);
        ASSERT_TRUE(program.start({file, "C0001", "K0001", "1", "transfer"}));
        ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!"));
        const QString window = screen.windowId("ORVEX");
        ASSERT_FALSE(window.isEmpty());
        const QSize view = screen.windowSize(window);
        ASSERT_GT(view.width(), 0);
        // Upright and facing the viewer, as the camera math places it: the chin below the
        // forehead, the two outer eye corners level, the subject's left on the right.
        const glm::vec2 chin = project(head->landmarks[8], model, view, fov);
        const glm::vec2 forehead = project(head->landmarks[68], model, view, fov);
        const glm::vec2 rightEye = project(head->landmarks[36], model, view, fov);
        const glm::vec2 leftEye = project(head->landmarks[45], model, view, fov);
        EXPECT_GT(chin.y - forehead.y, 100.0f);
        EXPECT_LT(std::abs(leftEye.y - rightEye.y), 10.0f);
        EXPECT_GT(leftEye.x - rightEye.x, 30.0f);

        QImage shown;
        if (!isExport) {
            ASSERT_TRUE(screen.waitForScreen("facade-head-scan-axes.png", showsSkin(60, 0.5), &shown));
            first = shown;
        } else {
            ASSERT_TRUE(screen.waitForScreen("facade-head-export-reopened.png",
                                             allOf({showsSkin(60, 0.5), matches(first, "the scan as opened", 150, 3.0)}),
                                             &shown))
                << "the export looks as the scan did";
        }
        expectPickedLandmark(screen, program, *head, model, fov, view, isExport ? "export" : "scan");
        EXPECT_TRUE(program.running());
    }
}

// An imported mesh without texture coordinates (a binary STL) opened through the open dialog is shown
// with the light on: without it only its flat silhouette would show.
TEST(MainRoad, UntexturedMeshOpensWithTheLightOn) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString jaws = program.folder() + "/jaws";
    ASSERT_TRUE(jawfix::writeJawFiles(jaws));
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const int from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, jaws + "/jaw_binary.stl", "facade-jaw"));
    EXPECT_TRUE(program.waitForLine("jaw_binary.stl has no texture coordinates; light on", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("lightOnforThirdParty: light on for a mesh from another source", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("facade-jaw-lit.png", viewNotBlack(100, 0.2)));
    EXPECT_TRUE(program.running());
}
