// Lines, planes and the distance arrow on the offscreen context: segments drawn per flag,
// the depth offset of the line program, depth testing after every draw, the shape guards,
// the arrow's endpoint order, text and texels, and the zero-length arrow.
#include <QOpenGLShaderProgram>

#include <cmath>

#include "measurefixture.h"
#include "render/objects/spatialarrowlinestool.h"
#include "render/objects/spatiallinestool.h"
#include "render/objects/spatialplanestool.h"
#include "render/scene/camera.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"

namespace {
// Some pixel within 2 of `at` is brighter than `level` in every channel.
bool brightAround(const QImage& image, QPoint at, int level = 120) {
    // The window is 5 by 5 pixels, so a line that lands a pixel or two beside the computed
    // position still counts.
    for (int y = at.y() - 2; y <= at.y() + 2; ++y)
        for (int x = at.x() - 2; x <= at.x() + 2; ++x) {
            // Positions off the image are skipped, so a point far outside it gives false, the same
            // answer as a dark spot.
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QColor c = image.pixelColor(x, y);
            // All three channels must pass, so this finds whitish pixels only: the arrow's shaft
            // colour (0, 178, 178) fails on red.
            if (c.red() > level && c.green() > level && c.blue() > level) return true;
        }
    return false;
}
bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

class LinesOnGrid : public MeasureFixture {
protected:
    void SetUp() override {
        MeasureFixture::SetUp();
        // Runs before each test, so every test gets its grid from a new flatGrid() call.
        grid = flatGrid();
    }
    MeshOperationCls* grid = nullptr;
};

TEST_F(LinesOnGrid, SeparateSegmentsDrawOnlyWholePairs) {
    // Corners of a rectangle: a-b is the top edge, b-c the right edge, and d stands alone as a
    // line of one point.
    const glm::vec3 a(-30, 20, 0), b(30, 20, 0), c(30, -20, 0), d(-30, -20, 0);
    SpatialLinesTool tool({{a, b, c}, {d}}, grid);
    // One flag per line. With false the points are taken two at a time: (a, b) makes a segment and
    // c is left without a partner.
    ASSERT_TRUE(tool.setWholeLineFlags({false, false}));
    marks->setOverlay([&] { tool.render(); });
    const QImage image = frame(false);
    // mirrored() returns a flipped copy for the saved file; the checks below read the unflipped
    // image, which is what pickPixel positions refer to.
    image.mirrored().save(testsupport::artifactsDir() + "/measureobjects_segments.png");
    EXPECT_TRUE(brightAround(image, pickPixel(*grid, (a + b) * 0.5f))) << "segment (0, 1)";
    EXPECT_FALSE(brightAround(image, pickPixel(*grid, (b + c) * 0.5f))) << "no segment (1, 2)";
    EXPECT_FALSE(brightAround(image, pickPixel(*grid, d))) << "a one-point line draws nothing";
    // Drawn in one call, the three points make two segments.
    ASSERT_TRUE(tool.setWholeLineFlags({true, true}));
    // The new flags show only in a newly drawn frame; `image` still holds the earlier one.
    const QImage whole = frame(false);
    EXPECT_TRUE(brightAround(whole, pickPixel(*grid, (b + c) * 0.5f)));
    // The overlay refers to the local tool, so it has to be cleared before the tool goes out of
    // scope.
    marks->clearOverlay();
}

TEST_F(LinesOnGrid, TwoPointLineWithSeparateSegmentsIsOneSegmentOverTheSurface) {
    const glm::vec3 a(-30, 0, -4), b(30, 0, -4);  // behind the grid
    SpatialLinesTool tool({{a, b}}, grid);
    ASSERT_TRUE(tool.setWholeLineFlags({false}));
    marks->setOverlay([&] {
        // Switched off first, so that finding it on after render() proves the draw enabled it and
        // it was not just left on.
        glharness::gl()->glDisable(GL_DEPTH_TEST);
        tool.render();
        EXPECT_TRUE(glharness::gl()->glIsEnabled(GL_DEPTH_TEST)) << "depth test on after the draw";
    });
    const QImage image = frame(true);
    // Samples x = -15, 0 and 15 along the segment, at a stricter level than the default 120.
    for (float t : {0.25f, 0.5f, 0.75f})
        EXPECT_TRUE(brightAround(image, pickPixel(*grid, a + t * (b - a)), 200)) << "visible through the grid at " << t;
    marks->clearOverlay();
}

TEST_F(LinesOnGrid, DepthOffsetIsOneThousandthOrthographicAndTenMillionthPerspective) {
    SpatialLinesTool tool({{glm::vec3(-10, 0, 0), glm::vec3(10, 0, 0)}}, grid);
    QOpenGLShaderProgram* program = getShaderHubs()->program(shaderHubs::LineObject);
    ASSERT_NE(program, nullptr);
    for (bool orth : {true, false}) {
        getCamera()->isOrth = orth;
        marks->setOverlay([&] { tool.render(); });
        frame(false);
        // No offset is negative, so if the uniform is missing and GL writes nothing, -1 stays and
        // the check fails.
        float value = -1.0f;
        // A program keeps its uniform values after drawing, so this reads back what the last
        // render() set.
        glharness::gl()->glGetUniformfv(program->programId(), program->uniformLocation("deepth"), &value);
        EXPECT_FLOAT_EQ(value, orth ? 0.001f : 1e-7f) << (orth ? "orthographic" : "perspective");
    }
    getCamera()->isOrth = false;
    marks->clearOverlay();
}

// The shape is the number of lines and the number of points in each; new data must match it
// exactly.
TEST_F(LinesOnGrid, OtherShapesAreRefused) {
    const glm::vec3 a(0.0f), b(1, 0, 0), c(2, 0, 0);
    SpatialLinesTool tool({{a, b}, {b, c}}, grid);
    testsupport::LogCapture log;
    // In turn: too few lines, a first line with three points instead of two, too many lines, and
    // one flag for two lines.
    EXPECT_FALSE(tool.setLines({{a, b}}));
    EXPECT_FALSE(tool.setLines({{a, b, c}, {b, c}}));
    EXPECT_FALSE(tool.setLines({{a, b}, {b, c}, {a, c}}));
    EXPECT_FALSE(tool.setWholeLineFlags({false}));
    EXPECT_TRUE(log.contains("refused"));
    // A refused call leaves the old points and flags whole, with nothing partly copied. The flags
    // are still true, their value from construction.
    EXPECT_EQ(tool.lines(), (std::vector<SpatialLinesTool::Polyline>{{a, b}, {b, c}}));
    EXPECT_EQ(tool.wholeLineFlags(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(tool.setLines({{c, a}, {a, b}}));
    EXPECT_EQ(tool.lines(), (std::vector<SpatialLinesTool::Polyline>{{c, a}, {a, b}}));
    EXPECT_EQ(tool.count(), 2);
}

TEST_F(LinesOnGrid, PlaneIndexGuards) {
    SpatialPlanesTool planes({PlaneRecord{glm::vec3(1, 2, 3), glm::vec3(0, 0, 1)}}, grid);
    // With one plane only index 0 is valid; -1 and 1 are the nearest values on either side.
    for (int i : {-1, 1}) EXPECT_FALSE(planes.setPlane(PlaneRecord{glm::vec3(9.0f), glm::vec3(1, 0, 0)}, i)) << i;
    EXPECT_EQ(planes.plane(0).origin, glm::vec3(1, 2, 3));
    EXPECT_TRUE(planes.setPlane(PlaneRecord{glm::vec3(9.0f), glm::vec3(1, 0, 0)}, 0));
    EXPECT_EQ(planes.plane(0).normal, glm::vec3(1, 0, 0));
}

// ------------------------------------------------------------------ arrow

TEST_F(LinesOnGrid, ArrowOrdersItsEndpointsByZ) {
    struct Case {
        glm::vec3 first, second, A, B;
    };
    const glm::vec3 p(1, 2, 3), q(4, 5, 6), r(7, 8, 3);
    // The end with the lower z becomes A: p (z 3) comes before q (z 6) in either order. p and r
    // share z 3, and a tie keeps the order given.
    for (const Case& c : {Case{p, q, p, q}, Case{q, p, p, q}, Case{p, r, p, r}, Case{r, p, r, p}}) {
        SpatialArrowLinesTool arrow(c.first, c.second, grid);
        EXPECT_EQ(arrow.endpointA(), c.A);
        EXPECT_EQ(arrow.endpointB(), c.B);
        EXPECT_EQ(arrow.arrowhead().front(), c.A) << "the head is at A";
    }
}

TEST_F(LinesOnGrid, ArrowTextIsTheLengthWithTwoDecimalsAndFillsTheTexture) {
    const glm::vec3 a(-10, 0, 0);
    SpatialArrowLinesTool arrow(a, a + glm::vec3(0, 12.25f, 0), grid);
    runTasks();
    EXPECT_EQ(arrow.shownText(), "12.25");
    ASSERT_NE(arrow.texture(), 0u);
    // Room for 100 by 100 RGBA texels, 40000 bytes; GL reports an error instead of writing if the
    // texture needs more.
    std::vector<uint8_t> texels(100 * 100 * 4);
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTextureImage(arrow.texture(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
    // Counts texels with nonzero alpha, starting at byte 3 and stepping over four bytes per texel.
    int opaque = 0;
    for (size_t i = 3; i < texels.size(); i += 4)
        if (texels[i] > 0) ++opaque;
    EXPECT_GT(opaque, 20) << "the text's texels";
    EXPECT_LT(opaque, 100 * 100 / 2) << "the rest is transparent";

    // setEndpoint with an unknown end posts nothing.
    const size_t pending = toolScene.pendingTaskCount();
    EXPECT_FALSE(arrow.setEndpoint(glm::vec3(5.0f), 2));
    EXPECT_EQ(toolScene.pendingTaskCount(), pending);
    EXPECT_EQ(arrow.endpointA(), a);
    // A new end: the text follows after the task.
    EXPECT_TRUE(arrow.setEndpoint(a + glm::vec3(3, 4, 0), 1));
    EXPECT_EQ(toolScene.pendingTaskCount(), pending + 1);
    runTasks();
    EXPECT_EQ(arrow.shownText(), "5.00");
}

TEST_F(LinesOnGrid, ArrowDrawsShaftHeadAndTextAndLeavesDepthTestOn) {
    SpatialArrowLinesTool arrow(glm::vec3(-30, -10, 0), glm::vec3(30, 10, 0), grid);
    marks->setOverlay([&] {
        glharness::gl()->glDisable(GL_DEPTH_TEST);
        arrow.draw();
        EXPECT_TRUE(glharness::gl()->glIsEnabled(GL_DEPTH_TEST));
    });
    // The text is made in a queued task, so the queue is run before the frame is drawn.
    runTasks();
    const QImage image = frame(false);
    image.mirrored().save(testsupport::artifactsDir() + "/measureobjects_arrow.png");
    ASSERT_TRUE(arrow.hasArrowhead());
    for (const glm::vec3& v : arrow.arrowhead()) EXPECT_TRUE(finite(v));
    // The head: 3 mm long, 3 mm to either side, crossing along the shaft.
    const glm::vec3 A = arrow.endpointA(), u = glm::normalize(A - arrow.endpointB());
    const std::vector<glm::vec3>& h = arrow.arrowhead();
    // h[1] and h[2] are the base corners of one head triangle: their midpoint lies 3 behind the
    // tip, and they are 6 apart.
    EXPECT_NEAR(glm::distance((h[1] + h[2]) * 0.5f, A - 3.0f * u), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(h[1], h[2]), 6.0f, 1e-4f);
    EXPECT_NEAR(glm::dot(h[1] - h[2], u), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::dot(h[4] - h[5], u), 0.0f, 1e-4f);
    // The second pair, h[4] and h[5], is perpendicular to the first as well as to the shaft, so
    // the head shows from more than one side.
    EXPECT_NEAR(glm::dot(h[4] - h[5], h[1] - h[2]), 0.0f, 1e-3f);
    // Shaft pixels in the shaft colour (0, 0.7, 0.7).
    const QPoint mid = pickPixel(*grid, glm::vec3(-15, -5, 0));
    bool shaft = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) shaft = shaft || colourNear(image.pixelColor(mid.x() + dx, mid.y() + dy), QColor(0, 178, 178), 6);
    EXPECT_TRUE(shaft);
    marks->clearOverlay();
}

TEST_F(LinesOnGrid, ZeroLengthArrowHasNoHeadAndShowsZero) {
    const glm::vec3 p(5, 5, 0);
    SpatialArrowLinesTool arrow(p, p, grid);
    marks->setOverlay([&] { arrow.draw(); });
    runTasks();
    EXPECT_FALSE(arrow.hasArrowhead());
    EXPECT_EQ(arrow.shownText(), "0.00");
    // Normalising a zero vector would give NaN, so no such value may reach the vertices.
    for (const glm::vec3& v : arrow.arrowhead()) EXPECT_TRUE(finite(v));
    frame(false);  // draws without a head
    // A side direction that cannot be formed (d.z + 1e-5 = 0) drops the head too.
    ASSERT_TRUE(arrow.setEndpoint(glm::vec3(0.0f), 0));
    // With end 0 at the origin, the difference to end 1 is exactly (1, 0, -1e-5). The length is
    // about 1, so this case is separate from the zero-length one.
    ASSERT_TRUE(arrow.setEndpoint(glm::vec3(1.0f, 0.0f, -1e-5f), 1));
    runTasks();
    EXPECT_FALSE(arrow.hasArrowhead());
    for (const glm::vec3& v : arrow.arrowhead()) EXPECT_TRUE(finite(v));
    frame(false);
    marks->clearOverlay();
}
