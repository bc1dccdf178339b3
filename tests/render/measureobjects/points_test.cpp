// The point set on a 1 mm grid through real GPU picks: the selection table, drags onto the
// surface, the pick time limit, index guards, and the sprites with and without depth test.
#include <QOpenGLShaderProgram>

#include <thread>

#include "measurefixture.h"
#include "render/objects/spatialpointstool.h"
#include "render/scene/camera.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {
const glm::vec4 kGreen(0.0f, 0.941f, 0.459f, 1.0f);
}

// Tests on the flat grid place their points relative to `hit`, the surface point the pick really
// answers for pixel (100, 100). Distances from a press there are then exact model millimetres,
// with no pixel rounding in them.
class PointsOnGrid : public MeasureFixture {
protected:
    void SetUp() override {
        MeasureFixture::SetUp();
        grid = flatGrid();
        frame();
        const PickResult r = pickAt(100, 100);
        // `ok` comes first because an unanswered pick gives an empty result with no ids to read. A
        // failure here is fatal in SetUp, so the test body does not run with a meaningless `hit`.
        ASSERT_TRUE(r.ok && r.ids[0] >= 0.0f);
        hit = r.points[0];
    }
    MeshOperationCls* grid = nullptr;
    glm::vec3 hit{0.0f};  // the surface point under (100, 100)
};

// Brackets the selection radius from both sides: 14.9 selects, 15.05 does not, and the limit of 15
// itself counts as outside. On equal distances the lower index wins, and points with state 0 take
// no part in the search.
TEST_F(PointsOnGrid, PressSelectsTheNearestShownPointWithin15) {
    struct Case {
        const char* what;
        std::vector<glm::vec3> points;
        std::vector<int32_t> states;  // empty: all 1
        bool result;
        int selected;
    };
    const glm::vec3 dx(1, 0, 0), dy(0, 1, 0);
    const Case cases[] = {
        {"one point 14.9 away", {hit + 14.9f * dx}, {}, true, 0},
        {"one point just over 15 away", {hit + 15.05f * dy}, {}, false, -1},
        {"every point 15 or more away", {hit + 20.0f * dx, hit - 15.0f * dy}, {}, false, -1},
        {"nearer of two", {hit + 9.0f * dx, hit + 3.0f * dy}, {}, true, 1},
        {"equal distances: lower index", {hit + 40.0f * dx, hit + 2.0f * dy, hit + 2.0f * dy}, {}, true, 1},
        {"hidden point under the click is skipped", {hit, hit + 6.0f * dx}, {0, 1}, true, 1},
        {"only a hidden point", {hit}, {0}, false, -1},
    };
    // Each case gets its own tool, so no selection or state carries over. The recorded labels
    // belong to the fixture and add up over the cases, hence the count taken before each press.
    for (const Case& c : cases) {
        SpatialPointsTool tool(c.points, kGreen, grid);
        for (size_t i = 0; i < c.states.size(); ++i) tool.setState(static_cast<int>(i), c.states[i]);
        const size_t labelsBefore = labels.size();
        // -7 is neither a face index nor the -1 of the background, so a value of 0 or more
        // afterwards can only have been written by this press.
        marks->pickedFaceId = -7.0f;
        EXPECT_EQ(tool.selectPoint(100, 100, false), c.result) << c.what;
        EXPECT_EQ(tool.selected(), c.selected) << c.what;
        EXPECT_GE(marks->pickedFaceId, 0.0f) << c.what << ": the picked face is kept for the mark renderer";
        if (c.result) {
            ASSERT_EQ(labels.size(), labelsBefore + 1) << c.what;
            // The label text is the index of the selected point.
            EXPECT_EQ(labels.back(), QString::number(c.selected)) << c.what;
            // The label stands 25 pixels to the left of the press: 100 - 25 = 75, on the same row.
            EXPECT_EQ(lastLabel, glm::ivec2(75, 100)) << c.what;
            // State 3 marks the selected point, 1 a shown one and 0 a hidden one. The index is
            // converted only in this branch, since `selected()` is -1 when nothing was chosen.
            EXPECT_EQ(tool.states()[static_cast<size_t>(c.selected)], 3) << c.what;
        } else {
            EXPECT_EQ(labels.size(), labelsBefore) << c.what << ": no label";
        }
    }
}

TEST_F(PointsOnGrid, FarPressClearsTheSelectionWithoutSignal) {
    // Seen from the later press 45 below `hit`, the points are about 45.3 and 60.2 away, so
    // neither comes near the limit of 15.
    SpatialPointsTool tool({hit + 5.0f * glm::vec3(1, 0, 0), hit + glm::vec3(40, 0, 0)}, kGreen, grid);
    ASSERT_TRUE(tool.selectPoint(100, 100, false));
    ASSERT_EQ(tool.selected(), 0);
    const size_t labelsBefore = labels.size();
    // A press about 45 mm below: more than 15 from both points.
    const QPoint far = pickPixel(*grid, hit + glm::vec3(0, -45, 0));
    EXPECT_FALSE(tool.selectPoint(static_cast<unsigned>(far.x()), static_cast<unsigned>(far.y()), false));
    EXPECT_EQ(tool.selected(), -1);
    EXPECT_EQ(labels.size(), labelsBefore);
    EXPECT_EQ(moves, 0);
    // The states stay as they were (a release resets them).
    EXPECT_EQ(tool.states()[0], 3);
    // The release sets both states back to 1 and blanks the label by sending a single space at (0,
    // 0).
    tool.resetSelection();
    EXPECT_EQ(tool.states(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(labels.back(), " ");
    EXPECT_EQ(lastLabel, glm::ivec2(0, 0));
}

TEST_F(PointsOnGrid, OutsideTheViewOnTheBackgroundAndDragsWithoutSelectionChangeNothing) {
    SpatialPointsTool tool({hit}, kGreen, grid);
    // Valid columns end at W - 1 and valid rows at H - 1, so W and H are the first values that
    // must be refused.
    EXPECT_FALSE(tool.selectPoint(static_cast<unsigned>(W), 100, false));
    EXPECT_FALSE(tool.selectPoint(100, static_cast<unsigned>(H), false));
    EXPECT_FALSE(tool.selectPoint(2, 2, false)) << "background";
    EXPECT_EQ(marks->pickedFaceId, -1.0f) << "the background's face id is kept";
    // A drag moves the selected point only, so with `selected()` at -1 it has nothing to move even
    // though a point exists.
    EXPECT_FALSE(tool.selectPoint(120, 90, true)) << "drag without a selection";
    EXPECT_EQ(tool.getPoint(0), hit);
    EXPECT_EQ(tool.selected(), -1);
    EXPECT_TRUE(labels.empty());
}

TEST_F(PointsOnGrid, DragMovesTheSelectedPointOntoThePickedSurfacePoint) {
    // The second point is about 2.24 from the press (2 across, 1 up) and the first is 30 away, so
    // index 1 is the one dragged.
    SpatialPointsTool tool({hit + glm::vec3(30, 0, 0), hit + glm::vec3(2, 1, 0)}, kGreen, grid);
    ASSERT_TRUE(tool.selectPoint(100, 100, false));
    ASSERT_EQ(tool.selected(), 1);
    ASSERT_TRUE(tool.selectPoint(140, 70, true));
    // Asking for the same pixel again gives the expected position straight from the pick buffer,
    // independent of what the tool stored.
    const PickResult there = pickAt(140, 70);
    ASSERT_TRUE(there.ok);
    EXPECT_LT(glm::distance(tool.getPoint(1), there.points[0]), 1e-5f);
    EXPECT_EQ(tool.getPoint(0), hit + glm::vec3(30, 0, 0)) << "the other point stays";
    EXPECT_EQ(lastLabel, glm::ivec2(115, 70));
    // The press creates the label and the drag moves it, so one drag counts as one movement.
    EXPECT_EQ(moves, 1);
}

TEST_F(PointsOnGrid, PickTimeOutReturnsFalseAndChangesNothing) {
    SpatialPointsTool tool({hit, hit + glm::vec3(30, 0, 0)}, kGreen, grid);
    ASSERT_TRUE(tool.selectPoint(100, 100, false));
    // A real blocking pick that no frame serves.
    pick->setWaitLimit(100ms);
    // Swapped in only after the first selection, which needed a served pick. This one blocks the
    // thread that would have to serve it, so both calls below run into the wait limit.
    marks->pickFunction = [this](const std::vector<PickPoint>& p) { return pick->pickPoints(p); };
    // A marker value: it must survive both calls, because a pick without an answer has no face id
    // to store.
    marks->pickedFaceId = 5.0f;
    const size_t labelsBefore = labels.size();
    EXPECT_FALSE(tool.selectPoint(140, 70, true));
    EXPECT_FALSE(tool.selectPoint(100, 100, false));
    EXPECT_EQ(tool.getPoint(0), hit);
    EXPECT_EQ(tool.selected(), 0);
    EXPECT_EQ(tool.states()[0], 3);
    EXPECT_EQ(marks->pickedFaceId, 5.0f);
    EXPECT_EQ(labels.size(), labelsBefore);
}

TEST_F(PointsOnGrid, IndexGuards) {
    SpatialPointsTool tool({hit, hit + glm::vec3(1, 2, 3)}, kGreen, grid);
    // The nearest invalid indices on either side of 0 and 1. Reading yields the zero vector and
    // writing returns false; the full comparison after the loop shows that no point was altered.
    for (int i : {-1, 2}) {
        EXPECT_EQ(tool.getPoint(i), glm::vec3(0.0f)) << i;
        EXPECT_FALSE(tool.setPoint(glm::vec3(9.0f), i)) << i;
    }
    EXPECT_EQ(tool.getPoints(), (std::vector<glm::vec3>{hit, hit + glm::vec3(1, 2, 3)}));
    EXPECT_TRUE(tool.setPoint(glm::vec3(9.0f), 1));
    EXPECT_EQ(tool.getPoint(1), glm::vec3(9.0f));
}

// ------------------------------------------------------------------ pixels

namespace {
// True when one pixel of the 5 by 5 block around `at` has the colour within a tolerance of 3. The
// block absorbs the rounding of a projected point to whole pixels, and parts outside the image are
// skipped.
bool spriteAround(const QImage& image, QPoint at, const QColor& colour) {
    for (int y = at.y() - 2; y <= at.y() + 2; ++y)
        for (int x = at.x() - 2; x <= at.x() + 2; ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                colourNear(image.pixelColor(x, y), colour, 3))
                return true;
    return false;
}
}  // namespace

TEST_F(PointsOnGrid, PointsWithoutDepthTestStayVisibleBehindTheSurface) {
    const glm::vec3 behind = hit + glm::vec3(0, 0, -5);  // 5 mm behind the grid
    const glm::vec3 front = hit + glm::vec3(20, 0, 0);   // on the grid
    SpatialPointsTool tool({behind, front}, kGreen, grid);
    // The overlay runs inside `frame()`, so the expectation in it is checked on each frame drawn
    // below. It holds the local tool by reference.
    marks->setOverlay([&] {
        tool.updateBuffers();
        tool.render();
        EXPECT_TRUE(glharness::gl()->glIsEnabled(GL_DEPTH_TEST)) << "depth test on after the draw";
    });
    const QColor green(0, 240, 117), pink(239, 155, 160);
    const QPoint pb = pickPixel(*grid, behind), pf = pickPixel(*grid, front);
    QImage image = frame();
    EXPECT_FALSE(spriteAround(image, pb, green)) << "depth-tested: hidden by the grid";
    EXPECT_TRUE(spriteAround(image, pf, green));
    tool.setDepthTest(0);
    image = frame();
    // Rows are in framebuffer order, as `pickPixel` gives them, so the checks use the image
    // unflipped; it is mirrored just for the saved picture.
    image.mirrored().save(testsupport::artifactsDir() + "/measureobjects_points_over_surface.png");
    EXPECT_TRUE(spriteAround(image, pb, green)) << "drawn over the surface";
    // A selected point turns pink, a hidden one disappears.
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(pf.x()), static_cast<unsigned>(pf.y()), false));
    // Hides the point behind the grid while the front one stays selected, so the next frame shows
    // both state changes at once.
    tool.setState(0, 0);
    image = frame();
    EXPECT_TRUE(spriteAround(image, pf, pink));
    EXPECT_FALSE(spriteAround(image, pb, green));
    // Depth testing is on after a draw that began with it off.
    marks->setOverlay([&] {
        // `frame()` enables depth testing before the overlay runs, so it has to be switched off
        // here to give the draw a different starting state.
        glharness::gl()->glDisable(GL_DEPTH_TEST);
        tool.updateBuffers();
        tool.render();
        EXPECT_TRUE(glharness::gl()->glIsEnabled(GL_DEPTH_TEST));
    });
    frame();
    // Taken down while the tool it refers to still exists.
    marks->clearOverlay();
}

TEST_F(MeasureFixture, ToolDeletedBeforeItsGlTaskRanIsNotTouched) {
    auto grid = flatGrid();
    (void)grid;
    // Counted after the grid is set up, so that tasks already waiting are not taken for the tool's
    // own.
    const size_t before = toolScene.pendingTaskCount();
    {
        SpatialPointsTool gone({glm::vec3(0.0f)}, kGreen, current);
        // The constructor only queues its GL work; it runs in a later frame, by which time this
        // tool has been destroyed.
        EXPECT_EQ(toolScene.pendingTaskCount(), before + 1);
    }
    SpatialPointsTool kept({glm::vec3(0.0f)}, kGreen, current);
    runTasks();  // the first task finds its object gone and does nothing
    EXPECT_EQ(toolScene.pendingTaskCount(), 0u);
    // A vertex array exists only once the second task has run, so the dead tool's task did not
    // stop the queue.
    EXPECT_NE(kept.vertexArray(), 0u);
}
