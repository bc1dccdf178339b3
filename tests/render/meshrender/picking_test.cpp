// GPU picking on a grid plane whose face id follows from the position: face ids and
// model-space positions per pixel, the mirrored view, the time limit of the wait.
#include <QElapsedTimer>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "meshfixtures.h"
#include "render/scene/camera.h"
#include "renderfixture.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

// The grid has 128 real faces, with ids 1 to 128.
constexpr int kCells = 8;

// What the view shows at a pixel, from the camera's definition alone: eye (0, 0, 7) looking
// along -z, vertical field of view 16°, the grid in the plane z = 0 drawn with `model`.
struct Expected {
    int face = -1;
    glm::dvec3 point{0.0};  // model space
};
// Undoes the projection by hand: the pixel centre becomes normalized coordinates, then a point on
// the plane z = 0, then a model point whose face gridFaceAt names. At distance 7 the half height
// of the view is 7 tan 8°, about 0.984. With `flip`, yView counts from the top, so yView 0 of 200
// rows is row 199.
Expected expectedAt(int x, int yView, bool flip, int w, int h, const glm::mat4& model) {
    const int row = flip ? h - 1 - yView : yView;
    const double tanHalf = std::tan(glm::radians(8.0));
    const double ndcX = (x + 0.5) / w * 2.0 - 1.0, ndcY = (row + 0.5) / h * 2.0 - 1.0;
    const glm::dvec4 world(7.0 * ndcX * tanHalf * w / h, 7.0 * ndcY * tanHalf, 0.0, 1.0);
    Expected e;
    e.point = glm::dvec3(glm::inverse(glm::dmat4(model)) * world);
    e.face = fixtures::gridFaceAt(kCells, glm::vec2(e.point));
    return e;
}

// The view position (x, y from the top when flipped) of a world point.
PickPoint viewPointOf(const glm::vec3& world, bool flip, int w, int h) {
    const double tanHalf = std::tan(glm::radians(8.0));
    const double ndcX = world.x / (7.0 * tanHalf * w / h), ndcY = world.y / (7.0 * tanHalf);
    // floor picks the pixel that contains the point, whose centre may be up to half a pixel away
    // on each axis. Results are therefore compared with expectedAt() of the pixel and not with the
    // point that was passed in here.
    const int x = static_cast<int>(std::floor((ndcX + 1.0) / 2.0 * w));
    const int row = static_cast<int>(std::floor((ndcY + 1.0) / 2.0 * h));
    return PickPoint{x, flip ? h - 1 - row : row, 1};
}

}  // namespace

// Puts the grid, moved and enlarged, into a 240 × 200 view and plays both sides of a pick on one
// thread through serve().
class Picking : public RenderFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp, which sizes the camera, pick buffer and target from W and H.
        W = 240;
        H = 200;
        RenderFixture::SetUp();
        grid = keep(fixtures::makeGrid(kCells));
        // Scaled first, then moved: model corner (0.5, 0.5) lands at (0.8, 0.65). The view reaches
        // about 1.18 by 0.98, so its corners stay background.
        grid->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.05f, 0.0f)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(1.4f));
        current = grid;
        loadToGpu(*grid);
    }
    // Serves one request on this thread, into the test's framebuffer.
    PickResult serve(const std::vector<PickPoint>& points) {
        // The order is fixed: post, serve, then take. The wait is 0 ms because this same thread
        // has already served the request; nothing else could answer it later. A missing answer
        // fails the test and hands back a default result.
        const uint64_t ticket = pick->postRequest(points);
        EXPECT_NE(ticket, 0u);
        target->bind();
        pick->servePick();
        std::optional<PickResult> result = pick->takeAnswer(ticket, 0ms);
        EXPECT_TRUE(result.has_value());
        return result.value_or(PickResult{});
    }
    // Triangle centroids of a spread of faces, as world points.
    std::vector<glm::vec3> sampleCentroids() const {
        std::vector<glm::vec3> out;
        // Starts at 1 to skip the placeholder. The odd step alternates between upper-left and
        // lower-right triangles and yields 19 faces: 1, 8, 15 up to 127.
        for (std::size_t f = 1; f < grid->faces.size(); f += 7) {
            const FaceItem& face = grid->faces[f];
            // A cell is nearly 18 pixels wide on screen, so a centroid lies about 4 pixels or more
            // from the edges of its triangle and rounding to a pixel cannot change the face.
            const glm::vec3 c = (grid->verts[face.a].vert + grid->verts[face.b].vert + grid->verts[face.c].vert) / 3.0f;
            out.push_back(glm::vec3(grid->modelMatrix * glm::vec4(c, 1.0f)));
        }
        return out;
    }
    MeshOperationCls* grid = nullptr;  // kept by the fixture
};

TEST_F(Picking, FaceIdAndModelPointOfEveryPixelInTheMirroredAndPlainView) {
    for (bool flip : {true, false}) {
        pick->setFlipY(flip);
        std::vector<PickPoint> points;
        for (const glm::vec3& c : sampleCentroids()) points.push_back(viewPointOf(c, flip, W, H));
        // Index of the first extra point; the checks after the loop rely on the order of the three
        // pushes below.
        const std::size_t hits = points.size();
        points.push_back({0, 0, 1});          // background (a corner of the view)
        points.push_back({W + 3, 5, 1});      // outside the view
        // The view centre lies over the grid, so an id of 0 here comes from the inactive flag and
        // not from the position.
        points.push_back({W / 2, H / 2, 0});  // inactive
        ASSERT_GE(hits, 15u);

        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        target->bind();
        GLint before = 0, after = 0;
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
        const PickResult r = serve(points);
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
        EXPECT_EQ(before, after) << "the frame's framebuffer is bound again after the pick";
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.ids.size(), points.size());
        ASSERT_EQ(r.points.size(), points.size());

        for (std::size_t i = 0; i < hits; ++i) {
            const Expected e = expectedAt(points[i].x, points[i].y, flip, W, H, grid->modelMatrix);
            ASSERT_GE(e.face, 1);
            EXPECT_EQ(static_cast<int>(r.ids[i]), e.face) << "flip " << flip << ", point " << i;
            // A pixel covers about 0.007 model units, so this tolerance also catches a result that
            // is one column or row off.
            EXPECT_NEAR(r.points[i].x, e.point.x, 1e-3) << "flip " << flip << ", point " << i;
            EXPECT_NEAR(r.points[i].y, e.point.y, 1e-3) << "flip " << flip << ", point " << i;
            EXPECT_NEAR(r.points[i].z, 0.0, 1e-3) << "flip " << flip << ", point " << i;
        }
        EXPECT_EQ(r.ids[hits], -1.0f) << "background";
        EXPECT_EQ(r.ids[hits + 1], -1.0f) << "outside the view";
        EXPECT_EQ(r.ids[hits + 2], 0.0f) << "inactive";
        EXPECT_EQ(pick->pickState(), 2);
    }
}

TEST_F(Picking, RequestingThreadWaitsForTheRenderThreadsAnswer) {
    pick->setFlipY(true);
    const glm::vec3 c = sampleCentroids()[3];
    const PickPoint p = viewPointOf(c, true, W, H);
    std::atomic<bool> done{false};
    PickResult result;
    std::vector<glm::vec3> hitPoints, missPoints{glm::vec3(9.0f)};
    // Both flags start at the opposite of the expected value, so a call that never ran would fail
    // the checks.
    bool hit = false, miss = true;
    // The three calls run one after another, each waiting for the loop below to serve it. The
    // plain result variables are read only after join(); `done` just ends the loop.
    std::thread requester([&] {
        result = pick->pickPoints({p});
        hit = pick->pickPointsIfHit({p, {0, 0, 1}}, hitPoints);
        miss = pick->pickPointsIfHit({{0, 0, 1}, p}, missPoints);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 60000) {  // this thread plays the render thread
        target->bind();
        pick->servePick();
        std::this_thread::sleep_for(1ms);
    }
    requester.join();
    ASSERT_TRUE(result.ok);
    const Expected e = expectedAt(p.x, p.y, true, W, H, grid->modelMatrix);
    EXPECT_EQ(static_cast<int>(result.ids[0]), e.face);
    EXPECT_NEAR(glm::distance(glm::dvec3(result.points[0]), e.point), 0.0, 1e-3);
    EXPECT_TRUE(hit);
    ASSERT_EQ(hitPoints.size(), 2u) << "a later point on the background still gets a position";
    EXPECT_NEAR(glm::distance(glm::dvec3(hitPoints[0]), e.point), 0.0, 1e-3);
    EXPECT_FALSE(miss) << "the first point is on the background";
    EXPECT_EQ(missPoints, std::vector<glm::vec3>{glm::vec3(9.0f)}) << "output untouched";
}

TEST_F(Picking, WaitRunsOutCleanlyWhenNoFrameIsDrawn) {
    pick->setWaitLimit(200ms);
    testsupport::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    // Starts true, so the check below proves that the call cleared it.
    bool ok = true;
    const std::vector<float> ids = pick->pickIds({{10, 10, 1}, {20, 20, 1}}, &ok);
    const qint64 waited = timer.elapsed();
    EXPECT_FALSE(ok);
    EXPECT_EQ(ids, std::vector<float>({-1.0f, -1.0f}));
    // Leaves 10 ms of slack below the 200 ms limit for timer differences.
    EXPECT_GE(waited, 190);
    EXPECT_LT(waited, 10000) << "the given limit, not the default";
    EXPECT_EQ(pick->pickState(), 2) << "the unanswered request was withdrawn";
    EXPECT_TRUE(log.contains("no frame answered"));
    std::vector<glm::vec3> out{glm::vec3(1.0f)};
    EXPECT_FALSE(pick->pickPointsIfHit({{10, 10, 1}}, out));
    EXPECT_EQ(out.size(), 1u);

    // A frame after the time-out does not answer a later request with the old points.
    target->bind();
    pick->servePick();
    const PickResult late = serve({viewPointOf(sampleCentroids()[0], true, W, H)});
    EXPECT_TRUE(late.ok);
    EXPECT_GE(late.ids[0], 1.0f);
}

TEST_F(Picking, WholeBufferReadsHeightsAndDepths) {
    grid->center = glm::vec3(0.0f, 0.0f, -0.25f);  // heights along model z from the centre: 0.25
    target->bind();
    // Draws the ids without a request: begin the pass, draw, then read the whole buffer.
    pick->beginPickPass();
    mesh->drawPickIds(grid);
    std::vector<float> heights, depths;
    pick->readAll(heights, true);
    pick->beginPickPass();
    mesh->drawPickIds(grid);
    pick->readAll(depths, false);
    ASSERT_EQ(heights.size(), static_cast<std::size_t>(W * H));
    // Values are stored row by row: 100 * 240 + 120 = 24120. Index 0 is a corner of the view,
    // which the grid does not reach.
    const std::size_t centre = static_cast<std::size_t>((H / 2) * W + W / 2);
    EXPECT_NEAR(heights[centre], 0.25f, 1e-5f);
    EXPECT_EQ(heights[0], 0.0f) << "background";
    EXPECT_LT(depths[centre], 1.0f);
    // Background keeps the cleared depth, 1.0, while the surface lies nearer.
    EXPECT_EQ(depths[0], 1.0f);
}
