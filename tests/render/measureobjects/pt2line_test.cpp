// The point-to-line tool: on the flat grid (landmark choice by body type, coinciding line
// points, dragging p3 back onto the line, the zero-length measure) and on the real head
// (landmarks 68, 8 and 30 of ../shared/data/head/head_mm.obj: the foot, the shown
// distance, and a drag of the nose tip through real picks).
#include <QFile>
#include <QTextStream>

#include <cmath>

#include "core/system/bodypartchoosebackends.h"
#include "measurefixture.h"
#include "render/objects/distancept2linetool.h"
#include "render/objects/spatialarrowlinestool.h"
#include "render/objects/spatiallinestool.h"
#include "render/objects/spatialplanestool.h"
#include "render/objects/spatialpointstool.h"
#include "support/testsupport.h"

namespace {
// The foot of p on the line through a and b, in double precision (independent of the tool).
glm::dvec3 analyticFoot(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& p) {
    // Projects p - a onto the direction d, as a fraction of d's length, and steps that far from a.
    // The fraction is not clamped, so the foot may lie beyond either end. a and b must differ, or
    // the division is 0 / 0.
    const glm::dvec3 d = b - a;
    return a + glm::dot(p - a, d) / glm::dot(d, d) * d;
}
::testing::AssertionResult within(const glm::vec3& actual, const glm::dvec3& expected, double tolerance) {
    // The float point is widened to double before subtracting, so the error is not rounded again
    // and tolerances as small as 1e-5 remain meaningful.
    const double e = glm::length(glm::dvec3(actual) - expected);
    if (e <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is " << e
                                         << " from (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
}
}  // namespace

class Pt2LineOnGrid : public MeasureFixture {
protected:
    void SetUp() override {
        MeasureFixture::SetUp();
        grid = flatGrid();
        // Landmarks a test does not set lie 1000 mm out, far off the 100 mm grid, so a tool
        // reading a wrong index gives plainly wrong positions. Seventy entries keep the highest
        // index used, 68, in range.
        grid->fmiCoords.assign(70, glm::vec3(1000.0f));
    }
    MeshOperationCls* grid = nullptr;
};

// Codes 0 and 1 take the line from landmarks 68 and 8 and measure landmark 30; codes 2 and 3 take
// the line from 1 and 2 and measure 0. `isFaceScan` is left alone here, so the choice has to come
// from the code.
TEST_F(Pt2LineOnGrid, LandmarksFollowTheBodyType) {
    struct Case {
        int code;  // body-part code of the open scan
        int p0, p1, p2;
    };
    // The code is static state shared by the whole process, so it is put back at the end for later
    // tests.
    const int saved = BodyPartChooseBackends::qelReconType();
    for (const Case c : {Case{1, 68, 8, 30}, Case{0, 68, 8, 30}, Case{2, 1, 2, 0}, Case{3, 1, 2, 0}}) {
        BodyPartChooseBackends::setQelReconType(c.code);
        // Gives each index its own position, so comparing positions also identifies the landmark:
        // 8 is at (-13, -7, 0), 30 at (-2, -1.5, 0) and 68 at (17, 8, 0).
        for (int k = 0; k < 70; ++k) grid->fmiCoords[k] = glm::vec3(k * 0.5f - 17.0f, k * 0.25f - 9.0f, 0.0f);
        DistancePt2LineTool tool;
        tool.init(grid);
        // Fatal on purpose, since the point set is dereferenced right after.
        ASSERT_TRUE(tool.pointsReady());
        const glm::vec3 p0 = grid->fmiCoords[c.p0], p1 = grid->fmiCoords[c.p1], p2 = grid->fmiCoords[c.p2];
        EXPECT_EQ(tool.points()->getPoint(0), p0) << c.code;
        EXPECT_EQ(tool.points()->getPoint(1), p1) << c.code;
        EXPECT_EQ(tool.points()->getPoint(2), p2) << c.code;
        EXPECT_EQ(tool.points()->depthTest(), 0);
    }
    BodyPartChooseBackends::setQelReconType(saved);
}

TEST_F(Pt2LineOnGrid, FootLinesPlaneAndArrowOfTheMeasure) {
    const glm::vec3 p0(-20, 30, 0), p1(10, -30, 0), p2(25, 10, 0);
    grid->fmiCoords[68] = p0;
    grid->fmiCoords[8] = p1;
    grid->fmiCoords[30] = p2;
    DistancePt2LineTool tool;
    // Fixes the choice of landmarks 68, 8 and 30 whatever body-part code is set. It must be in
    // place before `init`, which reads the landmarks.
    tool.isFaceScan = [] { return true; };
    tool.init(grid);
    // Here d = (30, -60, 0) and p2 - p0 = (45, -20, 0), so the fraction is 2550 / 4500 = 0.567 and
    // the foot is (-3, -4, 0). The distance to p2 is the square root of 28² + 14², about 31.30.
    const glm::dvec3 foot = analyticFoot(p0, p1, p2);
    EXPECT_TRUE(within(tool.points()->getPoint(3), foot, 1e-5));
    const glm::vec3 p3 = tool.points()->getPoint(3);
    // The foot splits the line into two pieces that share p3. Both flags are false, so each piece
    // ends at its points instead of running on as a whole line.
    EXPECT_EQ(tool.lines()->lines(), (std::vector<SpatialLinesTool::Polyline>{{p0, p3}, {p3, p1}}));
    EXPECT_EQ(tool.lines()->wholeLineFlags(), (std::vector<bool>{false, false}));
    EXPECT_EQ(tool.planes()->count(), 1);
    EXPECT_EQ(tool.planes()->plane(0).origin, p3);
    // The plane passes through the foot and faces along the measured segment, so it contains the
    // line itself: (30, -60, 0) · (-28, -14, 0) = 0.
    EXPECT_NEAR(glm::distance(tool.planes()->plane(0).normal, glm::normalize(p3 - p2)), 0.0f, 1e-6f);
    tool.show();
    EXPECT_TRUE(marks->hasOverlay());
    const QImage image = frame(true);
    image.mirrored().save(testsupport::artifactsDir() + "/measureobjects_pt2line_grid.png");
    // Read after a frame has been drawn, and compared as text, so both the value and its two
    // decimals are checked.
    EXPECT_EQ(tool.arrow()->shownText(), QString::number(glm::length(glm::dvec3(p2) - foot), 'f', 2));
    // The tool is a local, so the overlay it put up is removed before the tool is destroyed.
    marks->clearOverlay();
}

TEST_F(Pt2LineOnGrid, CoincidingLinePointsPutTheFootOnThem) {
    const glm::vec3 p0(-20, 30, 0), p2(25, 10, 0);
    grid->fmiCoords[68] = p0;
    // With both line points equal the direction has zero length and the projection has no answer.
    // The tool must then put the foot on the shared point, and `analyticFoot` cannot serve as the
    // reference.
    grid->fmiCoords[8] = p0;
    grid->fmiCoords[30] = p2;
    DistancePt2LineTool tool;
    tool.isFaceScan = [] { return true; };
    tool.init(grid);
    EXPECT_EQ(tool.points()->getPoint(3), p0);
}

TEST_F(Pt2LineOnGrid, MeasuredPointOnTheLineDrawsZeroWithoutHeadAndKeepsThePlane) {
    const glm::vec3 p0(-20, 0, 0), p1(20, 0, 0), p2(5, 0, 0);
    grid->fmiCoords[68] = p0;
    grid->fmiCoords[8] = p1;
    grid->fmiCoords[30] = p2;
    DistancePt2LineTool tool;
    tool.isFaceScan = [] { return true; };
    tool.init(grid);
    // Exact equality is possible with these numbers: the fraction is 1000 / 1600 = 0.625, and -20
    // + 0.625 · 40 is exactly 5 in float.
    EXPECT_EQ(tool.points()->getPoint(3), p2);
    EXPECT_EQ(tool.planes()->plane(0).normal, glm::vec3(0.0f)) << "no normal: no NaN";
    // An arrow of zero length has no direction for a head to point in.
    EXPECT_FALSE(tool.arrow()->hasArrowhead());
    tool.show();
    frame(true);
    EXPECT_EQ(tool.arrow()->shownText(), "0.00");
    // One infinite or NaN component makes the sum non-finite too, so a single test covers all
    // three.
    for (const glm::vec3& v : tool.arrow()->arrowhead()) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
    marks->clearOverlay();
}

TEST_F(Pt2LineOnGrid, DraggingP2MovesTheFootAndDraggingP3SnapsItBack) {
    // The line is the diagonal through the origin and p2 lies square to it, so the foot starts at
    // (0, 0, 0), about 28 from p2. That is beyond the selection radius of 15, so a press on p2
    // cannot take p3.
    const glm::vec3 p0(-30, 30, 0), p1(30, -30, 0), p2(20, 20, 0);
    grid->fmiCoords[68] = p0;
    grid->fmiCoords[8] = p1;
    grid->fmiCoords[30] = p2;
    DistancePt2LineTool tool;
    tool.isFaceScan = [] { return true; };
    tool.init(grid);
    tool.show();
    frame();
    // Drag p2 to another surface point: the foot, the line pieces, the plane and the arrow follow.
    const QPoint at2 = pickPixel(*grid, p2);
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(at2.x()), static_cast<unsigned>(at2.y()), false));
    ASSERT_EQ(tool.points()->selected(), 2);
    const QPoint to = pickPixel(*grid, glm::vec3(25, 5, 0));
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(to.x()), static_cast<unsigned>(to.y()), true));
    const glm::vec3 q2 = tool.points()->getPoint(2);
    // The drag lands on the surface under a whole pixel, so it comes close to (25, 5, 0) without
    // matching it. The checks below therefore start from q2, where the point really went.
    EXPECT_LT(glm::distance(q2, glm::vec3(25, 5, 0)), 1.0f);
    const glm::dvec3 foot = analyticFoot(p0, p1, q2);
    EXPECT_TRUE(within(tool.points()->getPoint(3), foot, 1e-5));
    const glm::vec3 q3 = tool.points()->getPoint(3);
    // The end points stay as they were and only the shared point changes. For a p2 at (25, 5, 0)
    // it would move to (10, -10, 0).
    EXPECT_EQ(tool.lines()->lines(), (std::vector<SpatialLinesTool::Polyline>{{p0, q3}, {q3, p1}}));
    EXPECT_EQ(tool.planes()->plane(0).origin, q3);
    EXPECT_EQ(tool.arrow()->endpointA(), q2);
    EXPECT_EQ(tool.arrow()->endpointB(), q3);
    frame();
    EXPECT_EQ(tool.arrow()->shownText(), QString::number(glm::length(glm::dvec3(q2) - foot), 'f', 2));
    // Ends the first drag, so that the next press makes a fresh selection.
    EXPECT_TRUE(tool.resetSelection());

    // Drag p3 off the line: it snaps back to the foot.
    const QPoint at3 = pickPixel(*grid, q3);
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(at3.x()), static_cast<unsigned>(at3.y()), false));
    // The moved p2 is now about 21 from the foot, so p3 is the only point within reach of this
    // press.
    ASSERT_EQ(tool.points()->selected(), 3);
    // The offset is perpendicular to the line, so it pulls p3 straight off it without sliding it
    // along. The expected result is still the foot of p2, and pixel rounding in this drag must
    // leave no trace in it.
    const QPoint off = pickPixel(*grid, q3 + glm::vec3(-6, -6, 0));
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(off.x()), static_cast<unsigned>(off.y()), true));
    EXPECT_TRUE(within(tool.points()->getPoint(3), foot, 1e-5));
    marks->clearOverlay();
}

TEST_F(Pt2LineOnGrid, ToolWithoutPointSet) {
    // Never initialised, so it has no point set; both calls must answer false instead of reaching
    // for one.
    DistancePt2LineTool empty;
    EXPECT_FALSE(empty.selectPoint(100, 100, false));
    EXPECT_FALSE(empty.resetSelection());
    // A model without landmarks builds nothing.
    grid->fmiCoords.clear();
    // Starts capturing before `init`, which is what writes the message.
    testsupport::LogCapture log;
    DistancePt2LineTool tool;
    tool.init(grid);
    EXPECT_FALSE(tool.pointsReady());
    EXPECT_TRUE(log.contains("initSpPts must Do first!"));
    EXPECT_FALSE(tool.selectPoint(100, 100, false));
}

TEST_F(Pt2LineOnGrid, OverlayOfAModelThatIsNoLongerCurrentDrawsNothing) {
    grid->fmiCoords[68] = glm::vec3(-20, 30, 0);
    grid->fmiCoords[8] = glm::vec3(10, -30, 0);
    grid->fmiCoords[30] = glm::vec3(25, 10, 0);
    DistancePt2LineTool tool;
    tool.isFaceScan = [] { return true; };
    tool.init(grid);
    tool.show();
    // Drawn without the mesh, so that whatever is lit comes from the overlay alone.
    const QImage with = frame(false);
    second = current;  // keep tasks running with a current model of another identity
    auto other = fixtures::makeGrid(2);
    // `current` must not be null here, because `runTasks` would then return before drawing the
    // objects' scene.
    current = other.get();
    const QImage without = frame(false);
    // `other` is freed at the end of this test while TearDown still runs a frame with `current`,
    // so the pointer has to go back to the grid first.
    current = grid;
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) lit += qGray(without.pixel(x, y)) > 30 ? 1 : 0;
    // Counts pixels brighter than 30 of 255 in grey, of which there must be none on the black
    // background.
    EXPECT_EQ(lit, 0);
    // Shows that the overlay did draw while its model was current; otherwise an empty second frame
    // would prove nothing.
    EXPECT_NE(with, without);
    marks->clearOverlay();
}

// ------------------------------------------------------------------ the real head

namespace {
// A landmark as a place on the surface: a face, and one weight for each of its three corners. This
// form does not depend on the coordinates the import gives the mesh.
struct CsvLandmark {
    int face = 0;
    glm::dvec3 weights{0.0};
};
// Skips the header row and rows with fewer than nine fields, then takes the face from field 2 and
// the weights from fields 3 to 5. The position in the result serves as the landmark number, so
// rows must be in landmark order. A file that cannot be opened gives an empty list.
std::vector<CsvLandmark> readLandmarks(const QString& path) {
    std::vector<CsvLandmark> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&file);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() < 9) continue;
        out.push_back({f[2].toInt(), glm::dvec3(f[3].toDouble(), f[4].toDouble(), f[5].toDouble())});
    }
    return out;
}
}  // namespace

class Pt2LineOnHead : public MeasureFixture {
protected:
    void SetUp() override {
        // The size is set before the base set-up runs, so that everything built there already uses
        // 500 by 500.
        W = 500;
        H = 500;
        MeasureFixture::SetUp();
    }
};

TEST_F(Pt2LineOnHead, ForeheadChinLineAndNoseTip) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const std::vector<CsvLandmark> csv = readLandmarks(dir + "landmarks.csv");
    // The loop below indexes 70 entries, so a missing file or a dropped row has to stop the test
    // here.
    ASSERT_EQ(csv.size(), 70u);
    MeshOperationCls& head = *keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(head.loadMeshFromDisc(dir + "head_mm.obj"));
    // The landmarks on the loaded mesh from their faces and weights (whatever frame the
    // import chose); the face looks along +z in this file.
    head.fmiCoords.assign(70, glm::vec3(0.0f));
    for (int k = 0; k < 70; ++k) {
        // The table counts faces from 0 and the loaded mesh from 1, hence the + 1.
        const FaceItem& f = head.faces[static_cast<size_t>(csv[k].face + 1)];
        glm::dvec3 p(0.0);
        // Weighted sum of the three corners, kept in double until the end. The sign of a corner
        // index is dropped before it is used to look up the vertex.
        for (int c = 0; c < 3; ++c) p += csv[k].weights[c] * glm::dvec3(head.verts[static_cast<size_t>(std::abs(f[c]))].vert);
        head.fmiCoords[k] = glm::vec3(p);
    }
    // Seen from the front; mirrored in x as the program's front matrices are (they exchange
    // two axes), so that the outer side of the faces is the one drawn.
    head.modelMatrix = head.baseMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.15f, 0)) *
                                         glm::scale(glm::mat4(1.0f), glm::vec3(-0.0035f, 0.0035f, 0.0035f));
    current = &head;
    loadToGpu(head);

    DistancePt2LineTool tool;
    tool.isFaceScan = [] { return true; };
    tool.init(&head);
    const glm::vec3 p0 = head.fmiCoords[68], p1 = head.fmiCoords[8], p2 = head.fmiCoords[30];
    EXPECT_EQ(tool.points()->getPoint(0), p0);
    EXPECT_EQ(tool.points()->getPoint(1), p1);
    EXPECT_EQ(tool.points()->getPoint(2), p2);
    const glm::dvec3 foot = analyticFoot(p0, p1, p2);
    EXPECT_TRUE(within(tool.points()->getPoint(3), foot, 1e-5));
    const double d = glm::length(glm::dvec3(p2) - foot);
    // The bounds test the reference rather than the tool: a mix-up of landmarks or units would
    // most likely fall outside 10 to 60 mm.
    EXPECT_GT(d, 10.0) << "the nose tip stands well off the forehead-chin line (mm)";
    EXPECT_LT(d, 60.0);
    tool.show();
    QImage image = frame();
    image.mirrored().save(testsupport::artifactsDir() + "/measureobjects_pt2line_head.png");
    EXPECT_EQ(tool.arrow()->shownText(), QString::number(d, 'f', 2));
    EXPECT_NEAR(tool.distance(), d, 1e-4);

    // Drag the nose tip 12 pixels sideways through real picks.
    const QPoint at = pickPixel(head, p2);
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y()), false));
    ASSERT_EQ(tool.points()->selected(), 2);
    ASSERT_TRUE(tool.selectPoint(static_cast<unsigned>(at.x() + 12), static_cast<unsigned>(at.y()), true));
    const glm::vec3 q2 = tool.points()->getPoint(2);
    // The same pixel picked again gives the expected surface point, independent of the tool's own
    // result.
    const PickResult there = pickAt(at.x() + 12, at.y());
    ASSERT_TRUE(there.ok);
    EXPECT_LT(glm::distance(q2, there.points[0]), 1e-4f);
    const glm::dvec3 movedFoot = analyticFoot(p0, p1, q2);
    // The line ends have not moved, so the new foot follows from p0, p1 and the dragged tip alone.
    EXPECT_TRUE(within(tool.points()->getPoint(3), movedFoot, 1e-5));
    EXPECT_EQ(tool.arrow()->endpointA(), q2);
    EXPECT_EQ(tool.arrow()->endpointB(), tool.points()->getPoint(3));
    image = frame();
    EXPECT_EQ(tool.arrow()->shownText(), QString::number(glm::length(glm::dvec3(q2) - movedFoot), 'f', 2));
    marks->clearOverlay();
    // With no current model TearDown runs no further frame, so nothing draws the head after its
    // buffers are released on the next line.
    current = nullptr;
    meshRender::releaseModelBuffers(head);
}
