// The "Measuring Point" view end to end on the installed program: the landmarks of the real
// head appear as green sprites where the scan's own landmark file puts them, a landmark
// dragged with the mouse lands on the surface under the cursor with its number beside it,
// the move survives saving and reopening the model file, labels come and go, and opening
// another scan while the landmarks are shown is safe; the view's restore, state line and
// orthographic front switch do what they say. Pictures: build/test-artifacts/landmarks-*.png.
//
// Expected screen positions come from the scan files (the real head in the scan axes) and
// the camera's documented set-up (support/headscan.h), independently of the program's code.
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;
using headscan::HeadScan;
using headscan::frontMatrix;
using headscan::project;

namespace {

// The frame's category "基础工具" (first category), its first tool "Measuring Point", and the
// buttons of that view (panel from x 320, its view from y 100; buttons 34 high every 42
// pixels from y 20 of the view).
const glm::vec2 kMeasuringPointTool(208, 132);
glm::vec2 panelButton(int row) { return glm::vec2(500, 137 + 42 * row); }
enum PanelRow { kContour = 0, kNose = 3, kLabelSwitch = 5, kReset = 6, kSave = 7, kClose = 8 };

bool near(QRgb p, int r, int g, int b, int tol) {
    return std::abs(qRed(p) - r) <= tol && std::abs(qGreen(p) - g) <= tol && std::abs(qBlue(p) - b) <= tol;
}
// Some pixel within `radius` of `at` has the colour.
bool colourAround(const QImage& image, glm::vec2 at, int radius, int r, int g, int b, int tol) {
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y)
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && near(image.pixel(x, y), r, g, b, tol))
                return true;
    return false;
}
// White (text) pixels in the box [x0, x0 + w) × [y0, y0 + h).
int whitePixels(const QImage& image, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x0 + w); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) > 200) ++n;
    return n;
}

// Presses at `from`, moves in steps to `to` with the button held, leaves it pressed.
void pressAndMove(const Screen& screen, glm::vec2 from, glm::vec2 to, int steps = 8) {
    screen.xdo({"mousemove", QString::number(int(from.x)), QString::number(int(from.y))});
    screen.xdo({"mousedown", "1"});
    for (int i = 1; i <= steps; ++i) {
        const glm::vec2 p = from + (to - from) * (float(i) / steps);
        screen.xdo({"mousemove", QString::number(int(std::round(p.x))), QString::number(int(std::round(p.y)))});
    }
}

// Where the program says a dragged landmark was let go: the model-space point and the face
// with the (u, v) pair that locate it on the surface.
struct Placement {
    glm::vec3 point{0.0f};
    int face = -1;
    glm::vec2 uv{0.0f};
};
std::optional<Placement> placement(Program& program, int index, int from) {
    const QString n = "([-+0-9.eE]+)";
    const QRegularExpression re(QString("landmark %1 placed at \\(%2, %2, %2\\) on face %2 \\(%2, %2\\)").arg(index).arg(n));
    std::optional<Placement> placed;
    program.waitFor([&](const QString& out) {
        const QRegularExpressionMatch m = re.match(out, from);
        if (m.hasMatch())
            placed = Placement{glm::vec3(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat()),
                               m.captured(4).toInt(), glm::vec2(m.captured(5).toFloat(), m.captured(6).toFloat())};
        return placed.has_value();
    }, kWaitLimitMs);
    return placed;
}
std::optional<glm::vec3> placedLandmark(Program& program, int index, int from) {
    const std::optional<Placement> p = placement(program, index, from);
    return p ? std::optional<glm::vec3>(p->point) : std::nullopt;
}

// The surface point of a face at (u, v): P0 + u (P2 - P0) + v (P1 - P0), corners a, b, c.
glm::vec3 onFace(const MeshOperationCls& m, int face, glm::vec2 uv) {
    const FaceItem& f = m.faces[static_cast<size_t>(face)];
    const glm::vec3 P0 = m.verts[static_cast<size_t>(std::abs(f.a))].vert, P1 = m.verts[static_cast<size_t>(std::abs(f.b))].vert,
                    P2 = m.verts[static_cast<size_t>(std::abs(f.c))].vert;
    return P0 + uv.x * (P2 - P0) + uv.y * (P1 - P0);
}

// Opens "Measuring Point" through the frame as a person does, once the window takes
// input: the category, then its first tool. Each click is repeated (up to a limit) until
// the program's log shows its effect.
bool openMeasuringPoint(const Screen& screen, Program& program) {
    const QPoint category = kBasicCategory;
    const QStringList tools = openToolList(screen, program, category, QString::fromUtf8("基础工具"));
    if (tools.isEmpty()) return false;
    // Opening a tool does not toggle: repeating the click is safe.
    const int from = program.mark();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kWaitLimitMs) {
        click(screen, kMeasuringPointTool);
        if (program.waitForText("activeMark(-100)", 10000, from)) return true;
    }
    screen.screenshot("landmarks-no-measuring-point.png");
    ADD_FAILURE() << "the measuring point did not open; the basic tools: " << tools.join(' ').toStdString()
                  << "; last lines:\n" << program.tail().toStdString();
    return false;
}

const int kReduced[28] = {0, 8, 16, 68, 17, 19, 21, 36, 37, 38, 39, 22, 24, 26, 42, 43, 44, 45, 27, 30, 31, 33, 35, 69, 48, 51, 54, 57};

}  // namespace

TEST(LandmarkUi, RealHeadLandmarksShownDraggedAndLabelled) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    const headscan::HeadScan& head = run.head;
    Screen& screen = run.screen;
    Program& program = run.program;
    const QString& window = run.window;
    const QSize view = run.view;
    const glm::mat4 model = run.model;

    // "Measuring Point": the 28 landmarks of the reduced table as green sprites.
    ASSERT_TRUE(openMeasuringPoint(screen, program)) << "the view did not open";
    int from = program.output().size();
    auto greenCount = [&](const QImage& shot) {
        int n = 0;
        for (int k : kReduced) n += colourAround(shot, project(head.snapped[k], model, view), 5, 0, 240, 117, 30) ? 1 : 0;
        return n;
    };
    const QImage shown = screenUntil(screen, "landmarks-shown.png", [&](const QImage& s) { return greenCount(s) >= 20; });
    const int green = greenCount(shown);
    std::printf("%d of 28 projected landmarks show a green sprite\n", green);
    EXPECT_GE(green, 20);

    // Drag landmark 30 (nose tip; shown on its nearest vertex) onto the projection of
    // landmark 51 (upper lip): it lands on the surface point under the cursor, and its
    // number follows it.
    const glm::vec2 p30 = project(head.snapped[30], model, view);
    const glm::vec2 lip = project(head.landmarks[51], model, view);
    from = program.output().size();
    pressAndMove(screen, p30, lip);
    const QImage dragging = screenUntil(screen, "landmarks-dragging.png", [&](const QImage& s) {
        return whitePixels(s, int(lip.x) - 30, int(lip.y) - 4, 30, 26) >= 8;
    });
    EXPECT_GE(whitePixels(dragging, int(lip.x) - 30, int(lip.y) - 4, 30, 26), 8) << "the number 30 beside the cursor";
    screen.xdo({"mouseup", "1"});
    const std::optional<glm::vec3> placed = placedLandmark(program, 30, from);
    ASSERT_TRUE(placed.has_value()) << "no placement logged";
    const float mm = glm::distance(*placed, head.landmarks[51]);
    std::printf("landmark 30 placed %.2f mm from the surface point under the cursor (landmark 51)\n", mm);
    EXPECT_LT(mm, 2.0f);
    screenUntil(screen, "landmarks-moved.png", [&](const QImage& s) {
        return colourAround(s, lip, 5, 0, 240, 117, 30) || colourAround(s, lip, 5, 239, 155, 160, 30);
    });

    // Labels: a click on the background shows none, one on the face shows one, "Reset" clears.
    click(screen, panelButton(kLabelSwitch));
    const glm::vec2 background(view.width() - 200, 200);
    const glm::vec2 cheek = project(head.landmarks[2] * 0.5f + head.landmarks[31] * 0.5f, model, view);
    from = program.output().size();
    click(screen, background);
    ASSERT_TRUE(program.waitForText("addLabel", kWaitLimitMs, from));
    click(screen, cheek);
    // Away from the label, which shows another colour under the mouse.
    screen.xdo({"mousemove", QString::number(view.width() - 60), QString::number(view.height() / 2)});
    const QImage labelled = screenUntil(screen, "landmarks-label.png", [&](const QImage& s) {
        return whitePixels(s, int(cheek.x) - 5, int(cheek.y) - 5, 80, 30) >= 10;
    });
    EXPECT_GE(whitePixels(labelled, int(cheek.x) - 5, int(cheek.y) - 5, 80, 30), 10) << "a label on the face";
    EXPECT_EQ(whitePixels(labelled, int(background.x) - 5, int(background.y) - 5, 80, 30), 0) << "none on the background";
    click(screen, panelButton(kReset));
    const QImage reset = screenUntil(screen, "landmarks-reset.png", [&](const QImage& s) {
        return whitePixels(s, int(cheek.x) - 5, int(cheek.y) - 5, 80, 30) == 0;
    });
    EXPECT_EQ(whitePixels(reset, int(cheek.x) - 5, int(cheek.y) - 5, 80, 30), 0) << "Reset cleared the label";
    click(screen, panelButton(kLabelSwitch));

    // Another scan opened while the landmarks are shown.
    from = program.output().size();
    const QString example = program.installation().exampleModel();
    ASSERT_TRUE(openThroughDialog(screen, window, example, "landmarks"));
    EXPECT_TRUE(program.waitForText("current file located in :" + example, kWaitLimitMs, from));
    const QImage after = screenUntil(screen, "landmarks-other-scan.png", [&](const QImage& s) {
        int green = 0;
        for (int y = 0; y < s.height(); y += 2)
            for (int x = 0; x < s.width(); x += 2) green += near(s.pixel(x, y), 0, 240, 117, 30) ? 1 : 0;
        return green > 10;
    });
    EXPECT_FALSE(after.isNull());
    EXPECT_TRUE(program.running()) << "the program ended";
}

// The landmark save writes into the file the model hub names, which opening a file through
// the dialog points at that file.
TEST(LandmarkUi, AMovedLandmarkIsSavedIntoTheModelFile) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    // A copy of the example model in the test's folder.
    const QString copy = program.folder() + "/copy/example.kiq";
    QDir().mkpath(program.folder() + "/copy");
    ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example.kiq", copy));
    ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example.jpg", program.folder() + "/copy/example.jpg"));
    MeshOperationCls before;
    ASSERT_TRUE(before.loadDtStream(copy.toLocal8Bit().toStdString()));
    before.setViewMode(1);
    ASSERT_GE(before.fmiCoords.size(), 70u);

    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);
    int from = program.output().size();
    ASSERT_TRUE(openThroughDialog(screen, window, copy, "landmarks"));
    ASSERT_TRUE(program.waitForText("current file located in :" + copy, kWaitLimitMs, from));
    // The copy's GPU step holds the window (clicks sent meanwhile queue up) until it is shown.
    from = program.mark();
    ASSERT_TRUE(program.waitForLine("openFile: " + copy + " shown", from, kOpenLimitMs));
    ASSERT_TRUE(program.waitForSettled(from));

    ASSERT_TRUE(openMeasuringPoint(screen, program)) << "the view did not open";
    const glm::vec2 p30 = project(before.fmiCoords[30], before.modelMatrix, view);
    screenUntil(screen, "landmarks-example-shown.png",
                [&](const QImage& s) { return colourAround(s, p30, 5, 0, 240, 117, 30); });

    from = program.output().size();
    pressAndMove(screen, p30, p30 + glm::vec2(24.0f, 30.0f));
    screen.xdo({"mouseup", "1"});
    const std::optional<Placement> placed = placement(program, 30, from);
    ASSERT_TRUE(placed.has_value()) << "no placement logged";
    EXPECT_GT(glm::distance(placed->point, before.fmiCoords[30]), 3.0f) << "the landmark moved";

    from = program.output().size();
    click(screen, panelButton(kSave));
    ASSERT_TRUE(program.waitForText("update key points success!" + copy, kWaitLimitMs, from)) << program.output().mid(from).toStdString();

    // Reopened from the file: the landmark lies on the surface where it was put. (Positions
    // are compared through the surface: the reopened scan is aligned by its landmarks, so its
    // frame follows the move.)
    MeshOperationCls after;
    ASSERT_TRUE(after.loadDtStream(copy.toLocal8Bit().toStdString()));
    ASSERT_GE(after.fmiCoords.size(), 70u);
    ASSERT_GE(placed->face, 1);
    EXPECT_EQ(after.fmiFace[30], placed->face);
    EXPECT_LT(glm::distance(after.fmiCoords[30], onFace(after, placed->face, placed->uv)), 1e-3f);
    // In the program's frame (the scan as it was opened) the saved surface point is the placed point.
    EXPECT_LT(glm::distance(onFace(before, after.fmiFace[30], after.fmiUV[30]), placed->point), 1e-3f);
    EXPECT_GT(glm::distance(after.fmiCoords[30], onFace(after, before.fmiFace[30], before.fmiUV[30])), 3.0f)
        << "not back at the old place";
    for (int k : {0, 8, 29, 31}) {
        EXPECT_EQ(after.fmiFace[k], before.fmiFace[k]) << k;
        EXPECT_LT(glm::distance(after.fmiUV[k], before.fmiUV[k]), 1e-5f) << k;
    }
    EXPECT_TRUE(program.running());
}

// The view's own landmark controls on the imported head: the panel says that the imported
// landmarks are not confirmed yet; a landmark in hand turns pink and its number shows in the
// panel; "Restore landmarks" puts a moved landmark back where the scan's file has it; the
// "Orthographic front" switch shows the face without perspective and, switched off, brings
// the perspective view back; "Front point" shows the point in front of the face in place of
// the landmarks.
TEST(LandmarkUi, RestoreSelectionStateOrthographicFrontAndFrontPoint) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    int from = program.mark();
    ASSERT_TRUE(openMeasuringPoint(screen, program)) << "the view did not open";
    // An imported mesh whose landmarks came from its text file: placed, not yet confirmed.
    EXPECT_EQ(program.restAfter("landmark state: ", from), QString::fromUtf8("关键点未确认")) << program.tail().toStdString();
    const glm::vec2 p30 = run.at(30), lip = project(run.head.landmarks[51], run.model, run.view);
    const QImage shown = screenUntil(screen, "landmarks-state-shown.png",
                                     [&](const QImage& s) { return colourAround(s, p30, 5, 0, 240, 117, 30); });
    ASSERT_TRUE(colourAround(shown, p30, 5, 0, 240, 117, 30)) << "landmark 30 green before the move";

    // The landmark in hand: its number in the panel, pink where it is let go.
    from = program.mark();
    pressAndMove(screen, p30, lip);
    ASSERT_TRUE(program.waitForText("landmark selected: 30", kWaitLimitMs, from)) << program.tail().toStdString();
    screen.xdo({"mouseup", "1"});
    ASSERT_TRUE(placedLandmark(program, 30, from).has_value()) << "no placement logged";
    const QImage moved = screenUntil(screen, "landmarks-selected-pink.png", [&](const QImage& s) {
        return colourAround(s, lip, 5, 239, 155, 160, 30);
    });
    EXPECT_TRUE(colourAround(moved, lip, 5, 239, 155, 160, 30)) << "the moved landmark pink";

    // "Restore landmarks": landmark 30 back on the nose tip, none left on the lip.
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "restoreMarks", "landmarks restored", 12000, 5, &from))
        << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText("restoreFaceMarkPts: 70 landmarks as opened", kWaitLimitMs, from)) << program.tail().toStdString();
    const QImage restored = screenUntil(screen, "landmarks-restored.png", [&](const QImage& s) {
        return colourAround(s, p30, 5, 0, 240, 117, 30) && !colourAround(s, lip, 3, 239, 155, 160, 30);
    });
    EXPECT_TRUE(colourAround(restored, p30, 5, 0, 240, 117, 30)) << "landmark 30 back on the nose tip";
    EXPECT_FALSE(colourAround(restored, lip, 3, 239, 155, 160, 30)) << "nothing left on the lip";

    // "Orthographic front": the face drawn without perspective, then the perspective back.
    const QRect face = run.faceBox();
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "frontOrtho", "landmark front view: orthographic", 12000, 5, &from));
    EXPECT_TRUE(program.waitForText("initViewType4Activemark", kWaitLimitMs, from));
    EXPECT_TRUE(screen.waitForScreen("landmarks-front-orthographic.png", areaDiffersFrom(restored, "the perspective view", face, 4.0)));
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "frontOrtho", "landmark front view: restored", 12000, 5, &from));
    EXPECT_TRUE(program.waitForText("restoreViewType: perspective", kWaitLimitMs, from)) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("landmarks-front-perspective.png", areaMatches(restored, "the perspective view", face, 1.0)));

    // "Front point": one green point in front of the face in place of the landmarks. Where:
    // with R, L, M the means of the right eye, left eye and mouth landmarks, E = (R + L) / 2
    // and d = |E - M|, at (E + M) / 2 + d u, u the eye-mouth triangle's unit normal on the
    // side of the nose tip.
    const auto mean = [&](int first, int last) {
        glm::vec3 sum(0.0f);
        for (int k = first; k <= last; ++k) sum += run.head.snapped[size_t(k)];
        return sum / float(last - first + 1);
    };
    const glm::vec3 R = mean(36, 41), L = mean(42, 47), M = mean(48, 67), E = (R + L) * 0.5f, mid = (E + M) * 0.5f;
    glm::vec3 u = glm::normalize(glm::cross(R - L, R - M));
    if (glm::dot(u, run.head.snapped[30] - mid) < 0.0f) u = -u;
    const glm::vec2 frontPoint = project(mid + glm::distance(E, M) * u, run.model, run.view), eye = run.at(36);
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "facePoint", "face front point: shown", 12000, 5, &from));
    const QImage pointShown = screenUntil(screen, "landmarks-front-point.png", [&](const QImage& s) {
        return colourAround(s, frontPoint, 6, 0, 240, 117, 30) && !colourAround(s, eye, 3, 0, 240, 117, 30);
    });
    EXPECT_TRUE(colourAround(pointShown, frontPoint, 6, 0, 240, 117, 30)) << "the point in front of the face";
    EXPECT_FALSE(colourAround(pointShown, eye, 3, 0, 240, 117, 30)) << "the landmarks gave it their place";
    ASSERT_TRUE(clickControlUntil(screen, program, "facePoint", "face front point: hidden", 12000, 5, &from));
    const QImage landmarksBack = screenUntil(screen, "landmarks-front-point-off.png",
                                             [&](const QImage& s) { return colourAround(s, eye, 5, 0, 240, 117, 30); });
    EXPECT_TRUE(colourAround(landmarksBack, eye, 5, 0, 240, 117, 30)) << "the landmarks back";
    EXPECT_TRUE(program.running());
}
