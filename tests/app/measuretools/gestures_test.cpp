// The measuring gestures of morphBackends with a pick that answers from a rule (a point at
// x >= 1000 misses the model; otherwise it hits face 1 + x mod 20 at (x, y, 0) / 100) and a
// render thread whose renderers only record: what the gestures keep, build, show and push.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/undostack/renderthread.h"
#include "app/commands/ellipseareacommand.h"
#include "app/commands/euclideandistancecommand.h"
#include "app/commands/lineareacommand.h"
#include "app/commands/polygonareacommand.h"
#include "app/commands/undobackends.h"
#include "app/scan/commonbackends.h"
#include "app/simulation/morphbackends.h"
#include "measurefixture.h"
#include "tests/render/renderscene/fakerenderers.h"

using namespace std::chrono_literals;

namespace {

// Hits stay within faces 1 to 20: x = 0 and x = 20 both give face 1, x = 19 gives face 20. So a
// hit can't name the placeholder face 0 and stays inside the 32-face grid.
float faceOf(const PickPoint& p) { return p.x >= 1000 ? -1.0f : float(1 + p.x % 20); }

// Each test drives the gestures directly and then reads the kept points, the open command, the
// undo stack and the reported values. The scene, undo stack and signal source come from global
// getters, so SetUp and TearDown must leave them without ties to this fixture.
class Gestures : public ::testing::Test {
protected:
    void SetUp() override {
        model = measuretest::makeGrid(4, 1.0f, glm::vec2(0.0f));  // 32 faces
        scene = getRenderHubs();
        scene->setWaitLimits({20000ms, 20000ms});
        // The source captures this fixture, so TearDown has to replace it with one that returns
        // null before the model goes away.
        scene->setModelSource({[this] { return model.get(); }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(render->ready());
        getUndoBackends()->clear();
        mb.pickIdsService = [this](const std::vector<PickPoint>& pts) {
            ++picks;
            std::vector<float> ids;
            for (const PickPoint& p : pts) ids.push_back(faceOf(p));
            return ids;
        };
        // Ids and points stay parallel: a miss gets id -1 and still adds a point. Pixel (100, 0)
        // becomes (1, 0, 0), which the line test relies on.
        mb.pickPointsService = [this](const std::vector<PickPoint>& pts) {
            ++picks;
            PickResult r;
            r.ok = true;
            for (const PickPoint& p : pts) {
                r.ids.push_back(faceOf(p));
                r.points.push_back(glm::vec3(float(p.x), float(p.y), 0.0f) / 100.0f);
            }
            return r;
        };
        // There is no receiver object, so Qt calls the lambda directly in the emitting thread and
        // won't drop the connection with the fixture. It has to be cut by hand through the stored
        // handle.
        connection = QObject::connect(getBackends(), &backends::mesureValueChanged,
                                      [this](float v, bool) { values.push_back(v); });
    }
    // The order matters: the signal is cut first so that clean-up can't add values, and the
    // commands are dropped and the scene drained while the render thread still exists. Only then
    // is the thread destroyed and the model source emptied.
    void TearDown() override {
        QObject::disconnect(connection);
        mb.clearPickxy();
        getUndoBackends()->clear();
        ASSERT_TRUE(scene->waitIdle(60000ms));
        render.reset();
        ClipMorphCommand::purgeDisposed();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    // Strips and ellipse centres hold vertex ids, not face ids, so expected values go through the
    // first corner of the picked face.
    int firstVertex(int face) const { return model->faces[size_t(face)].a; }
    int stackCount() const { return getUndoBackends()->undoStack.count(); }
    const QUndoCommand* top() const { return getUndoBackends()->lastCommand(); }

    std::unique_ptr<MeshOperationCls> model;
    renderHubs* scene = nullptr;
    CallLog calls;
    std::unique_ptr<TestRenderThread> render;
    morphBackends mb;
    int picks = 0;
    std::vector<float> values;
    QMetaObject::Connection connection;
};

// Only the number of points counts, so identical points will do. The cases sit on both sides of
// the special counts: 1 gives 15, 30 gives 1, 31 gives 2, and the neighbours 0, 2, 29 and 32 give
// 0.
TEST_F(Gestures, PickxyNumCodes) {
    struct Case {
        size_t points;
        int code;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 15}, Case{2, 0}, Case{29, 0}, Case{30, 1}, Case{31, 2}, Case{32, 0}}) {
        mb.screenPoints.assign(c.points, PickPoint{1, 1, 1});
        EXPECT_EQ(mb.pickxyNum(), c.code) << c.points << " points";
    }
}

TEST_F(Gestures, PolygonTakesAtMostFifteenPointsThenPushes) {
    for (int i = 0; i < 15; ++i) mb.polygonArea(unsigned(i), 5, false);
    ASSERT_EQ(mb.screenPoints.size(), 15u);
    auto* open = dynamic_cast<polygonAreaCommand*>(mb.currentCommand);
    ASSERT_NE(open, nullptr);
    // While a gesture is open its command is held only as the current command; it reaches the undo
    // stack when the gesture ends.
    EXPECT_EQ(stackCount(), 0);
    // The end flag is false, so the full list alone triggers the push. Fifteen points plus the
    // closing vertex fill the 16 strip slots; x = 77 would have been face 18.
    mb.polygonArea(77, 5, false);  // the 16th: pushed without its point
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(mb.currentCommand, nullptr);
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const polygonAreaCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pushed->polygonStrip[i], firstVertex(1 + i % 20)) << i;
    EXPECT_EQ(pushed->polygonStrip[15], firstVertex(1)) << "closed by its first vertex";
}

TEST_F(Gestures, PolygonDropsAPointOffTheModel) {
    mb.polygonArea(3, 5, false);
    mb.polygonArea(1500, 5, false);  // misses
    mb.polygonArea(4, 5, false);
    ASSERT_EQ(mb.screenPoints.size(), 2u);
    EXPECT_EQ(mb.screenPoints[1].x, 4);
    // The ending call adds its own point before the push, unlike the call on a full list. The
    // picks at x = 3, 4 and 6 give faces 4, 5 and 7, and the miss leaves no gap between them.
    mb.polygonArea(6, 5, true);
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const polygonAreaCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->polygonStrip[0], firstVertex(4));
    EXPECT_EQ(pushed->polygonStrip[1], firstVertex(5));
    EXPECT_EQ(pushed->polygonStrip[2], firstVertex(7));
    EXPECT_EQ(pushed->polygonStrip[3], firstVertex(4));
}

TEST_F(Gestures, RectangleCornerOffTheModelReportsZeroAndEnds) {
    mb.rectangleArea(2, 3, false);
    // The first call already stores all four corners, so a later drag moves corners rather than
    // adding points.
    EXPECT_EQ(mb.screenPoints.size(), 4u);
    // A single missed corner is enough to end the gesture, even with the end flag false: the open
    // command is dropped without a push and one 0 is reported.
    mb.rectangleArea(1200, 9, false);  // two corners at x = 1200 miss
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(mb.currentCommand, nullptr);
    EXPECT_EQ(stackCount(), 0);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 0.0f);
}

TEST_F(Gestures, RectangleDragGivesAClosedStripOfItsFourCorners) {
    mb.rectangleArea(2, 3, false);
    mb.rectangleArea(9, 8, false);
    ASSERT_EQ(mb.screenPoints.size(), 4u);
    EXPECT_EQ(mb.screenPoints[1].x, 9);
    EXPECT_EQ(mb.screenPoints[1].y, 3);
    EXPECT_EQ(mb.screenPoints[3].x, 2);
    EXPECT_EQ(mb.screenPoints[3].y, 8);
    mb.rectangleArea(9, 8, true);
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const polygonAreaCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    // The corners run (2, 3), (9, 3), (9, 8), (2, 8). The face depends on x alone, which gives
    // faces 3, 10, 10, 3 and then 3 again to close the strip.
    const int expected[5] = {firstVertex(3), firstVertex(10), firstVertex(10), firstVertex(3), firstVertex(3)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pushed->polygonStrip[i], expected[i]);
}

TEST_F(Gestures, RectangleEndedOnItsFirstPointPushesAnEmptyStrip) {
    mb.rectangleArea(2, 3, true);
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const polygonAreaCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    // With no drag no vertex ids are filled in, so every slot keeps 0, the id of the placeholder
    // vertex.
    for (int v : pushed->polygonStrip) EXPECT_EQ(v, 0);
}

TEST_F(Gestures, EllipseCentresOnTheFirstVertexOfThePickedFace) {
    mb.ellipseArea(1500, 5, 10, 10, false);  // misses: nothing open
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(mb.currentCommand, nullptr);
    mb.ellipseArea(6, 5, 100, 50, false);
    auto* open = dynamic_cast<ellipseAreaCommand*>(mb.currentCommand);
    ASSERT_NE(open, nullptr);
    // The vertex id is stored as a float in the vector's first component; x = 6 picks face 7.
    EXPECT_EQ(open->ellipse.x, float(firstVertex(7)));
    mb.ellipseArea(999, 999, 120, 40, true);  // later points only change the radii
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const ellipseAreaCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    // The centre is still that of face 7, although x = 999 would pick face 20. The radii 120 and
    // 40 give y = 120 / 40 = 3 and w = 120 / 100 = 1.2.
    EXPECT_EQ(pushed->ellipse, glm::vec4(float(firstVertex(7)), 3.0f, 1.0f, 1.2f));
    EXPECT_TRUE(mb.screenPoints.empty());
}

// The return value tells whether the click was taken as a point. The hits land at (1, 0, 0), (0,
// 0, 0) and (0, 1, 0); the second opens a preview of the first leg, and the third clears both
// points and command without touching the undo stack.
TEST_F(Gestures, AngleTakesThreePointsAndIsNeverPushed) {
    EXPECT_FALSE(mb.angleArea(1500, 1, false));  // a miss is not taken
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_TRUE(mb.angleArea(100, 0, false));
    EXPECT_EQ(mb.currentCommand, nullptr) << "one point shows nothing";
    EXPECT_TRUE(mb.angleArea(0, 0, false));
    auto* leg = dynamic_cast<euclideanDistanceCommand*>(mb.currentCommand);
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->points.size(), 2u);
    EXPECT_TRUE(mb.angleArea(0, 100, false));
    EXPECT_TRUE(mb.screenPoints.empty()) << "the third point ends the gesture";
    EXPECT_EQ(mb.currentCommand, nullptr);
    EXPECT_EQ(stackCount(), 0);
}

TEST_F(Gestures, LineSegmentsUntilTheRightButton) {
    EXPECT_FALSE(mb.lineArea(5, 5, true)) << "a right click without a point";
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_TRUE(mb.lineArea(0, 0, false));
    EXPECT_EQ(mb.currentCommand, nullptr);
    EXPECT_TRUE(mb.lineArea(100, 0, false));
    auto* first = dynamic_cast<lineAreaCommand*>(mb.currentCommand);
    ASSERT_NE(first, nullptr);
    // Pixel (100, 0) divided by 100 gives this end, so the command holds model points and not
    // screen positions.
    EXPECT_EQ(first->endpoints[1], glm::vec3(1, 0, 0));
    EXPECT_FALSE(mb.lineArea(1500, 0, false)) << "a miss is dropped";
    EXPECT_EQ(mb.screenPoints.size(), 2u);
    EXPECT_TRUE(mb.lineArea(100, 100, false));
    // The right button takes its own point as the last one, then clears the list. As with the
    // angle, nothing goes onto the undo stack.
    EXPECT_TRUE(mb.lineArea(0, 100, true));
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(stackCount(), 0);
}

}  // namespace
