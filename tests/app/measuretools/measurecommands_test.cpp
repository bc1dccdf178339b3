// The measurement commands on the GPU against hand values and a CPU reference of their
// selection rules: flat grids (ellipse, polygon), points with known angles and distances,
// and a cylinder for the surface line.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/system/usermessage.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <set>

#include "app/commands/ellipseareacommand.h"
#include "app/commands/euclideandistancecommand.h"
#include "app/commands/lineareacommand.h"
#include "app/commands/polygonareacommand.h"
#include "measurefixture.h"
#include "render/overlays/markrender.h"
#include "core/measure/measuregeometry.h"

using namespace measuretest;

namespace {

constexpr double kPi = 3.141592653589793;

double triangleArea(const MeshOperationCls& m, const FaceItem& f) {
    const glm::dvec3 a = glm::dvec3(m.verts[size_t(f.a)].vert), b = glm::dvec3(m.verts[size_t(f.b)].vert),
                     c = glm::dvec3(m.verts[size_t(f.c)].vert);
    return glm::length(glm::cross(b - a, c - a)) / 2.0;
}

// Faces whose three vertices satisfy `inside` (world coordinates under `matrix`); faces
// with a vertex within `guard` of the boundary (|margin| < guard) are left out of both sets.
struct Reference {
    std::set<int> faces;
    std::set<int> unsure;
    double area = 0.0;  // model-space area of `faces`
};
template <class Inside>
Reference referenceSelection(const MeshOperationCls& m, const glm::mat4& matrix, Inside inside, double guard = 1e-4) {
    Reference r;
    // Every face record, the placeholder face 0 (its three corners at vertex 0) too.
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const FaceItem& f = m.faces[i];
        bool all = true, near = false;
        for (int k = 0; k < 3; ++k) {
            const glm::dvec3 w = glm::dvec3(matrix * glm::vec4(m.verts[size_t(f[k])].vert, 1.0f));
            const double margin = inside(w);
            near = near || std::abs(margin) < guard;
            all = all && margin > 0.0;
        }
        if (near)
            r.unsure.insert(f.index);
        else if (all) {
            r.faces.insert(f.index);
            r.area += triangleArea(m, f);
        }
    }
    return r;
}

void expectSameSelection(const std::vector<int>& gpu, const Reference& ref) {
    std::set<int> got;
    for (int f : gpu)
        if (!ref.unsure.count(f)) got.insert(f);
    EXPECT_EQ(got.size(), ref.faces.size());
    EXPECT_TRUE(got == ref.faces) << "the GPU selection differs from the reference";
}

class MeasureCommands : public MeasureScene {};

TEST_F(MeasureCommands, EllipseSelectsTheTrianglesInsideItsAxesAfterTheModelMatrix) {
    struct Case {
        float scale;  // model matrix scale
    };
    for (const Case& c : {Case{1.0f}, Case{2.0f}}) {
        auto grid = makeGrid(150, 0.02f / c.scale, glm::vec2(-1.5f, -1.5f) / c.scale);
        const glm::vec3 centre = glm::vec3(0.0071f, -0.0043f, 0.0f) / c.scale;
        const int centreId = addAnchor(*grid, centre);
        grid->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(c.scale));
        MeshOperationCls* m = show(std::move(grid));
        values.clear();

        ellipseAreaCommand command(unsigned(centreId), 0);
        command.setRadii(100.0f, 50.0f);
        EXPECT_FLOAT_EQ(command.ellipse.y, 2.0f);
        EXPECT_FLOAT_EQ(command.ellipse.w, 1.0f);
        // Preview: highlight only, no value.
        run(command, CommandPreview);
        EXPECT_TRUE(values.empty());
        run(command, CommandApply);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_FALSE(values[0].extra);

        const glm::vec3 cw = glm::vec3(m->modelMatrix * glm::vec4(centre, 1.0f));
        const Reference ref = referenceSelection(*m, m->modelMatrix, [cw](const glm::dvec3& w) {
            const double dx = w.x - cw.x, dy = w.y - cw.y;
            return 1.0 - std::sqrt(dx * dx / (1.0 * 1.0) + dy * dy / (0.5 * 0.5));
        });
        expectSameSelection(selectedFaces(), ref);
        // The value is in model units: the reference area of the selected triangles, and
        // close to pi a b in world units divided by the scale squared.
        EXPECT_NEAR(values[0].value, ref.area, 1e-3 * ref.area);
        const double ellipseArea = kPi * 1.0 * 0.5 / (c.scale * c.scale);
        EXPECT_NEAR(values[0].value, ellipseArea, 0.05 * ellipseArea) << "scale " << c.scale;
        EXPECT_LT(values[0].value, ellipseArea) << "only triangles wholly inside count";
    }
}

TEST_F(MeasureCommands, PolygonSelectsTheTrianglesInsideAClosedStripEitherWinding) {
    auto grid = makeGrid(100, 0.02f, glm::vec2(-1.0f, -1.0f));
    const float x0 = -0.6031f, x1 = 0.5977f, y0 = -0.3513f, y1 = 0.3489f;
    const int a = addAnchor(*grid, {x0, y0, 0}), b = addAnchor(*grid, {x1, y0, 0}), c = addAnchor(*grid, {x1, y1, 0}),
              d = addAnchor(*grid, {x0, y1, 0});
    MeshOperationCls* m = show(std::move(grid));
    const Reference ref = referenceSelection(*m, m->modelMatrix, [&](const glm::dvec3& w) {
        return std::min(std::min(w.x - x0, x1 - w.x), std::min(w.y - y0, y1 - w.y));
    });
    const double w = x1 - x0, h = y1 - y0;
    for (const std::vector<unsigned>& strip : {std::vector<unsigned>{unsigned(a), unsigned(b), unsigned(c), unsigned(d), unsigned(a)},
                                               std::vector<unsigned>{unsigned(a), unsigned(d), unsigned(c), unsigned(b), unsigned(a)}}) {
        values.clear();
        polygonAreaCommand command(0);
        command.setStrip(strip);
        EXPECT_EQ(command.polygonStrip[4], int(strip[4]));
        EXPECT_EQ(command.polygonStrip[15], int(strip[4])) << "the rest is filled with the last index";
        run(command, CommandApply);
        ASSERT_EQ(values.size(), 1u);
        expectSameSelection(selectedFaces(), ref);
        EXPECT_NEAR(values[0].value, ref.area, 1e-3 * ref.area);
        EXPECT_NEAR(values[0].value, w * h, 0.06 * w * h);
    }
}

TEST_F(MeasureCommands, AnAllZeroStripMeasuresNothing) {
    show(makeGrid(20, 0.1f, glm::vec2(-1.0f, -1.0f)));
    polygonAreaCommand command(0);  // a rectangle ended on its first point: strip all zeros
    run(command, CommandApply);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 0.0f);
    EXPECT_TRUE(selectedFaces().empty());
}

TEST_F(MeasureCommands, AngleOfThreePointsWithItsArc) {
    show(makeGrid(4, 1.0f, glm::vec2(-2.0f, -2.0f)));
    markRender* mr = marks();
    mr->measurePoints.clear();
    mr->measureArcPoints.clear();
    // Two points: the first leg is drawn, nothing is reported.
    euclideanDistanceCommand first({1, 0, 0}, {0, 0, 0}, euclideanDistanceCommand::kAngleMode);
    run(first, CommandPreview);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(mr->measurePoints.size(), 2u);
    std::vector<glm::vec3> three{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    euclideanDistanceCommand second(three, euclideanDistanceCommand::kAngleMode);
    EXPECT_TRUE(three.empty()) << "the list is taken over";
    run(second, CommandPreview);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].extra);
    EXPECT_EQ(markRender::numberText(values[0].value), "90.00");
    ASSERT_EQ(mr->measurePoints.size(), 3u) << "the triple replaces the two points of the first leg";
    ASSERT_EQ(mr->measureArcPoints.size(), 101u);
    EXPECT_NEAR(glm::length(mr->measureArcPoints.front() - glm::vec3(5, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(mr->measureArcPoints.back() - glm::vec3(0, 5, 0)), 0.0f, 1e-5f);
    for (const glm::vec3& p : mr->measureArcPoints) EXPECT_NEAR(glm::length(p), 5.0f, 1e-4f);
    ASSERT_FALSE(mr->analysisLabels[0].empty());
    EXPECT_EQ(mr->analysisLabels[0].back().text, "90.00");
}

TEST_F(MeasureCommands, DegenerateAnglesNeverReportNaN) {
    struct Case {
        glm::vec3 p0, p1, p2;
        bool reported;
        double degrees;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {-2, 0, 0}, true, 180.0},   // collinear, opposite
        {{1, 0, 0}, {0, 0, 0}, {3, 0, 0}, true, 0.0},      // collinear, same side
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0.0},     // zero-length leg
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, false, 0.0},
    };
    show(makeGrid(4, 1.0f, glm::vec2(-2.0f, -2.0f)));
    QStringList messages;
    setUserMessagePresenter([&messages](const QString&, const QString& text, int) { messages << text; });
    for (const Case& c : cases) {
        values.clear();
        messages.clear();
        marks()->measurePoints.clear();
        std::vector<glm::vec3> pts{c.p0, c.p1, c.p2};
        euclideanDistanceCommand command(pts, euclideanDistanceCommand::kAngleMode);
        run(command, CommandPreview);
        QCoreApplication::processEvents();
        ASSERT_EQ(values.size(), c.reported ? 1u : 0u);
        // An angle that cannot be measured tells the user why.
        EXPECT_EQ(messages, c.reported ? QStringList() : QStringList{QString::fromUtf8("角度的一边长度为零，请重新选点")});
        if (c.reported) {
            EXPECT_FALSE(std::isnan(values[0].value));
            EXPECT_NEAR(values[0].value, c.degrees, 1e-3);
        }
    }
    setUserMessagePresenter(nullptr);
    // The geometry alone: the cosine is clamped.
    const AngleMeasure m = measureAngle({1e-3f, 0, 0}, {0, 0, 0}, {-7e-4f, 0, 0});
    ASSERT_TRUE(m.ok);
    EXPECT_DOUBLE_EQ(m.degrees, 180.0);
}

TEST_F(MeasureCommands, DistanceOfTwoPoints) {
    show(makeGrid(4, 1.0f, glm::vec2(-2.0f, -2.0f)));
    euclideanDistanceCommand command({0, 0, 0}, {3, 4, 0}, 2);
    run(command, CommandPreview);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].extra);
    EXPECT_EQ(markRender::numberText(values[0].value), "5.00");
    EXPECT_EQ(marks()->measureArcPoints.size(), 0u);
}

// A point of the cylinder of radius r at angle theta (degrees, from +z towards +x), height y.
glm::vec3 onCylinder(double r, double thetaDegrees, double y) {
    const double t = thetaDegrees * kPi / 180.0;
    return glm::vec3(float(r * std::sin(t)), float(y), float(r * std::cos(t)));
}

TEST_F(MeasureCommands, SurfaceLineOverACylinderAddsUpUntilTheEndFlag) {
    // Columns every 1 degree; the points lie on column edges between two rings.
    show(makeCylinder(30.0f, 40.0f, 360, 20));
    markRender* mr = marks();
    lineAreaCommand::runningTotal = 0.0;
    const double y = 0.37;
    struct Step {
        double from, to;  // degrees
        bool endFlag;
        double expected;  // reported total (r theta)
    };
    const double r = 30.0;
    const Step steps[] = {
        {-45.0, 0.0, false, r * kPi / 4},          // d1
        {0.0, 45.0, true, r * kPi / 2},            // d1 + d2, ends the line
        {-30.0, 30.0, false, r * kPi / 3},         // a new line starts from its own length
    };
    for (const Step& s : steps) {
        values.clear();
        {
            std::lock_guard<std::recursive_mutex> lock(mr->mutex());
            mr->surfaceLineFinished = s.endFlag;
        }
        lineAreaCommand command(onCylinder(r, s.from, y), onCylinder(r, s.to, y), ClipSurfaceLine);
        run(command, CommandPreview);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_FALSE(values[0].extra);
        EXPECT_NEAR(values[0].value, s.expected, 0.01 * s.expected) << s.from << " -> " << s.to;
        // The path keeps only the front arc: every point on the cylinder in front (z > 0).
        for (const glm::vec3& p : command.lastPath) {
            EXPECT_GT(p.z, 0.0f);
            EXPECT_NEAR(std::hypot(p.x, p.z), r, 0.05);
        }
    }
}

TEST_F(MeasureCommands, SurfaceLineThatCutsNothingMeasuresTheStraightSegment) {
    show(makeGrid(4, 1.0f, glm::vec2(-2.0f, -2.0f)));
    lineAreaCommand::runningTotal = 0.0;
    {
        std::lock_guard<std::recursive_mutex> lock(marks()->mutex());
        marks()->surfaceLineFinished = true;
    }
    // Far off the grid: no face is cut.
    lineAreaCommand command({10, 10, 0}, {13, 14, 0}, ClipSurfaceLine);
    run(command, CommandPreview);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0].value, 5.0f, 1e-4f);
    EXPECT_EQ(lineAreaCommand::runningTotal, 0.0) << "the end flag reset the total";
}

TEST(SurfaceLinePath, KeepsTheChainThatStartsAtTheFirstPoint) {
    // Two cut segments on the way, one apart (not touching): the stray one is dropped.
    const std::vector<glm::vec3> cut{{1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5f, 5, 0}, {2.5f, 5, 0}};
    const SurfacePath p = surfaceLinePath(cut, {0, 0, 0}, {4, 0, 0});
    EXPECT_NEAR(p.length, 4.0, 1e-6);
    EXPECT_EQ(p.points.size(), 8u);
    for (const glm::vec3& q : p.points) EXPECT_EQ(q.y, 0.0f);
}

TEST(SurfaceLinePath, KeepsTheOuterWayWhenTheCutRunsRoundACavity) {
    // The outer surface from (0,0) to (4,0) along y = 0; at (2,0) the cut also enters a slit
    // and runs round a square cavity 2 deep behind it (8 units) back to the same point.
    const std::vector<glm::vec3> cut{{1, 0, 0},  {2, 0, 0},  {2, 0, 0},  {2, -1, 0}, {2, -1, 0}, {1, -1, 0},
                                     {1, -1, 0}, {1, -3, 0}, {1, -3, 0}, {3, -3, 0}, {3, -3, 0}, {3, -1, 0},
                                     {3, -1, 0}, {2, -1, 0}, {2, 0, 0},  {3, 0, 0}};
    const SurfacePath p = surfaceLinePath(cut, {0, 0, 0}, {4, 0, 0});
    EXPECT_NEAR(p.length, 4.0, 1e-6) << "only the outer way from the first point to the last";
    ASSERT_EQ(p.points.size(), 8u);
    EXPECT_EQ(p.points.front(), glm::vec3(0, 0, 0));
    EXPECT_EQ(p.points.back(), glm::vec3(4, 0, 0));
    for (size_t i = 0; i + 1 < p.points.size(); i += 2) {
        EXPECT_EQ(p.points[i].y, 0.0f);
        EXPECT_LT(p.points[i].x, p.points[i + 1].x) << "segments in order from the first point";
    }
}

TEST(SurfaceLinePath, StepsAcrossToAnEndOnAnotherPartOfTheCut) {
    // The skin from (0,0) to (2,0), where it enters a slit and runs back inside it; P1 lies on
    // a separate ring behind (the inner side of closed lips). The way ends at the skin's point
    // nearest P1, (2,0), and steps straight across: not the whole chain with the slit (4).
    const std::vector<glm::vec3> cut{{1, 0, 0},         {2, 0, 0},         {2, 0, 0},         {2, -1, 0},
                                     {2, -1, 0},        {1, -1, 0},        {2.5f, -0.25f, 0}, {3.5f, -0.25f, 0},
                                     {3.5f, -0.25f, 0}, {3.5f, -0.75f, 0}, {3.5f, -0.75f, 0}, {2.5f, -0.75f, 0},
                                     {2.5f, -0.75f, 0}, {2.5f, -0.25f, 0}};
    const glm::vec3 p1(3, -0.25f, 0);
    const SurfacePath p = surfaceLinePath(cut, {0, 0, 0}, p1);
    EXPECT_NEAR(p.length, 2.0 + std::sqrt(1.0625), 1e-6);
    ASSERT_EQ(p.points.size(), 6u);
    EXPECT_EQ(p.points.front(), glm::vec3(0, 0, 0));
    EXPECT_EQ(p.points[p.points.size() - 2], glm::vec3(2, 0, 0));
    EXPECT_EQ(p.points.back(), p1);
}

}  // namespace
