// Geometry helpers against hand-computed values.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "meshfixtures.h"

namespace {

using glm::vec3;
const float kSqrt2 = std::sqrt(2.0f);
const float kSqrt3 = std::sqrt(3.0f);

TEST(GeometryVolumes, TetrahedronIsOrientationFree) {
    const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
    EXPECT_FLOAT_EQ(tetrahedronVolume(a, b, c, d), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(tetrahedronVolume(a, c, b, d), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(tetrahedronVolume(a, b, c, vec3(5, 7, 0)), 0.0f);
}

struct PrismCase {
    vec3 p[3];
    vec3 move;
    double expected;  // area x normal component of the move
};
const PrismCase kPrisms[] = {
    {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 3}, 6.0},
    {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0.5f, 0.3f, 3}, 6.0},         // sheared
    {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, -3}, 6.0},              // inwards
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 2}, 3.0},               // tilted: sqrt3/2 * 2sqrt3
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, 1, 2}, 3.0},               // tilted + in-plane shear
    {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {1, 1, 0}, 0.0},               // slides in its plane
};

TEST(GeometryVolumes, PrismOfTranslatedTriangleIsAreaTimesHeight) {
    for (const auto& c : kPrisms) {
        const double v = prismVolume(c.p[0], c.p[1], c.p[2], c.p[0] + c.move, c.p[1] + c.move,
                                     c.p[2] + c.move);
        EXPECT_NEAR(v, c.expected, 1e-5) << c.move.x << "," << c.move.y << "," << c.move.z;
    }
}

TEST(GeometryDistances, PointToLine) {
    EXPECT_FLOAT_EQ(distPoint2Line({0, 1, 0}, {0, 0, 0}, {2, 0, 0}), 1.0f);
    EXPECT_FLOAT_EQ(distPoint2Line({5, 0, 0}, {0, 0, 0}, {2, 0, 0}), 0.0f);  // beyond B
    EXPECT_NEAR(distPoint2Line({1, 0, 0}, {0, 0, 0}, {1, 1, 0}), 1.0f / kSqrt2, 1e-6);
    EXPECT_NEAR(distPoint2Line({1, 1, 1}, {0, 0, 0}, {0, 0, 0}), kSqrt3, 1e-6);  // A == B
}

TEST(GeometryDistances, PointToPlanesCrossLine) {
    const PlaneRecord z0{{0, 0, 0}, {0, 0, 2}};   // z = 0, normal not unit
    const PlaneRecord y0{{7, 0, 1}, {0, 3, 0}};   // y = 0
    EXPECT_NEAR(distPoint2PlanesCrossLine(z0, y0, {5, 3, 4}), 5.0f, 1e-5);
    const PlaneRecord tilted{{0, 0, 0}, {1, 1, 0}};  // x = -y
    // Planes z = 0 and x + y = 0 meet in the line t(1, -1, 0); (1, 1, 0) is sqrt2 from it.
    EXPECT_NEAR(distPoint2PlanesCrossLine(z0, tilted, {1, 1, 0}), kSqrt2, 1e-5);
    const PlaneRecord z5{{0, 0, 5}, {0, 0, 1}};
    EXPECT_EQ(distPoint2PlanesCrossLine(z0, z5, {0, 0, 0}), std::numeric_limits<float>::max());
}

struct TriangleCase {
    const char* name;
    std::vector<vec3> tri;
    vec3 p;
    float expected;
};
const float kTiltedFar = std::sqrt(28.5f);  // (5,2,5) to (1.5,0,1.5)
const TriangleCase kTriangles[] = {
    {"above centre", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {1, 1, 5}, 5.0f},
    {"below, reversed winding", {{0, 0, 0}, {0, 3, 0}, {3, 0, 0}}, {1, 1, -2}, 2.0f},
    {"in plane beyond a corner", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {-1, -1, 0}, kSqrt2},
    {"in plane beyond an edge", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {1, -2, 0}, 2.0f},
    {"vertical, foot inside", {{0, 0, 0}, {3, 0, 0}, {0, 0, 3}}, {1, 4, 1}, 4.0f},
    {"vertical, foot outside", {{0, 0, 0}, {3, 0, 0}, {0, 0, 3}}, {5, 2, 5}, kTiltedFar},
    {"tilted, over centroid", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}, 2.0f / kSqrt3},
    {"tilted, beyond corner", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, -1, -1}, std::sqrt(6.0f)},
    {"collinear corners", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 1, 0}, 1.0f},
    {"collinear, beyond end", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3, 0, 4}, std::sqrt(17.0f)},
    {"one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {1, 1, 3}, 2.0f},
    {"not a triangle", {{0, 0, 0}, {1, 0, 0}}, {1, 1, 1}, 0.0f},
};

TEST(GeometryDistances, PointToTriangleAnyOrientation) {
    for (const auto& c : kTriangles)
        EXPECT_NEAR(distPoint2Triangle(c.p, c.tri), c.expected, 1e-5) << c.name;
}

TEST(GeometryProjections, LinePlaneAndIntersection) {
    const vec3 foot = projectPoint2Line({2, 0, 0}, {0, 0, 0}, {1, 1, 0});
    EXPECT_NEAR(glm::length(foot - vec3(1, 1, 0)), 0.0f, 1e-6);
    const vec3 a(1, 2, 3);
    EXPECT_EQ(projectPoint2Line({9, 9, 9}, a, a + vec3(1e-9f)), a);  // coincident ends

    EXPECT_NEAR(glm::length(projectPoint2Plane({1, 2, 3}, {0, 0, 2, -2}) - vec3(1, 2, 1)), 0.0f, 1e-6);
    EXPECT_NEAR(glm::length(projectPoint2Plane({0, 0, 0}, {1, 1, 1, -3}) - vec3(1, 1, 1)), 0.0f, 1e-6);

    const vec3 x = calLinesIntersection2D({0, 0, 7}, {2, 2, 9}, {0, 2, 0}, {2, 0, 0});
    EXPECT_NEAR(x.x, 1.0f, 1e-6);
    EXPECT_NEAR(x.y, 1.0f, 1e-6);
    EXPECT_EQ(x.z, 9.0f);  // z of the second point
    const vec3 parallel = calLinesIntersection2D({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0});
    EXPECT_EQ(parallel, vec3(3.4028235e38f));
}

struct SlabCase {
    int type;
    float lo, hi;
    int expected;
};

TEST(GeometryProfiles, ExtremePointInSlab) {
    // y (types 1..3) and z (types 4..6) carry the same profile.
    const std::vector<vec3> profile = {
        {0, 0, 0}, {3, 1, 1}, {5, 2, 2}, {1, 3, 3}, {9, 4, 4}};
    const SlabCase cases[] = {
        {1, 0.5f, 3.5f, 2}, {1, 3.5f, 0.5f, 2}, {2, 0.5f, 3.5f, 3},
        {1, 1.0f, 3.0f, 2},   // points on a bound are outside
        {2, 1.0f, 3.0f, 2},
        {1, 10.0f, 20.0f, 0}, // nothing inside
        {5, 0.5f, 3.5f, 2}, {6, 0.5f, 3.5f, 3}, {42, 0.5f, 3.5f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findExtremePtInSlab(profile, c.lo, c.hi, c.type), c.expected)
            << "type " << c.type << " slab " << c.lo << ".." << c.hi;

    // Types 3 and 4: the point farthest from the chord between the slab's end points.
    const std::vector<vec3> bump = {{0, 0, 0}, {1, 1, 1}, {3, 2, 2}, {1, 3, 3}, {0, 4, 4}};
    EXPECT_EQ(findExtremePtInSlab(bump, -0.5f, 4.5f, 3), 2);
    EXPECT_EQ(findExtremePtInSlab(bump, -0.5f, 4.5f, 4), 2);
    EXPECT_EQ(findExtremePtInSlab(bump, 10.0f, 11.0f, 3), 0);

    // Type 7: steepest pair on z; of it, the point with the smaller x.
    const std::vector<vec3> pairs = {{0, 0, 1}, {1, 0, 2}, {5, 0, 3}, {2, 0, 3.5f}, {7, 0, 9}};
    EXPECT_EQ(findExtremePtInSlab(pairs, 0.0f, 4.0f, 7), 3);
    EXPECT_EQ(findExtremePtInSlab(pairs, 0.0f, 2.5f, 7), 0);
}

TEST(GeometrySegments, ChainBetweenPoints) {
    const vec3 s(0, 0, 0), x(1, 0, 0), y(1, 1, 0), z(2, 1, 0), far(9, 9, 9);

    std::vector<vec3> three = {s, x, y};
    EXPECT_FALSE(chainSegmentsBetweenPoints(three, s, y));

    std::vector<vec3> l = {s, x, y, x};
    ASSERT_TRUE(chainSegmentsBetweenPoints(l, s, y));
    EXPECT_EQ(l, (std::vector<vec3>{s, x, y}));

    l = {s, x, y, x};
    EXPECT_FALSE(chainSegmentsBetweenPoints(l, s, x));  // stops at X, (Y, X) unused
    EXPECT_EQ(l, (std::vector<vec3>{y, x}));

    l = {s, x, far, far + vec3(1)};
    EXPECT_FALSE(chainSegmentsBetweenPoints(l, s, far));

    l = {x, y, s + vec3(0, 0, 5e-5f), x, z, y};  // out of order, within the match tolerance
    ASSERT_TRUE(chainSegmentsBetweenPoints(l, s, z));
    EXPECT_EQ(l, (std::vector<vec3>{s, x, y, z}));
}

TEST(GeometryVertexSets, FaceVertexIdsAndDifference) {
    const std::vector<SubMeshFace> first = {{4, 2, 3}, {3, 2, 1}};
    const std::vector<SubMeshFace> second = {{3, 7, 5}, {5, 9, 1}};
    std::vector<int> ids;
    collectFaceVertexIds(ids, first);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    std::set<int> only;
    collectVertexIdsOnlyInSecond(only, first, second);
    EXPECT_EQ(only, (std::set<int>{5, 7, 9}));
}

TEST(GeometryLineRecord, MovesPointsAndZeroesValues) {
    std::vector<vec3> pts = {{1, 2, 3}, {4, 5, 6}};
    const LineRecord r = buildLineRecord(pts, {255, 255, 255, 255}, 1);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(r.points.size(), 2u);
    EXPECT_TRUE(r.secondPoints.empty());
    EXPECT_EQ(r.pointValues, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(r.style, 1);
    EXPECT_EQ(r.color, glm::vec4(255.0f));
}

// ---------------------------------------------------------------- helpers on a mesh

std::unique_ptr<MeshOperationCls> rightTriangleMesh() {
    fixtures::PlainMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 0}, {6, 6, 0}, {7, 7, 0}};
    m.faces = {{0, 1, 2}, {1, 3, 2}, {4, 5, 6}};  // mesh faces 1, 2 and 3 (degenerate)
    return fixtures::toMeshObject(m);
}

TEST(GeometryOnMesh, BarycentricWeightsAndBack) {
    auto mesh = rightTriangleMesh();
    glm::vec2 w(-7.0f);
    ASSERT_TRUE(barycentricInFace(1, {0.2f, 0.3f, 0.0f}, w, *mesh));
    EXPECT_NEAR(w.x, 0.3f, 1e-6);  // third corner
    EXPECT_NEAR(w.y, 0.2f, 1e-6);  // second corner
    vec3 back;
    ASSERT_TRUE(pointFromBarycentric(1, w, back, *mesh));
    EXPECT_NEAR(glm::length(back - vec3(0.2f, 0.3f, 0.0f)), 0.0f, 1e-6);

    // Beyond the edge from the second to the third corner: both weights in [0, 1].
    EXPECT_TRUE(barycentricInFace(1, {0.8f, 0.8f, 0.0f}, w, *mesh));
    EXPECT_FALSE(barycentricInFace(1, {-0.1f, 0.5f, 0.0f}, w, *mesh));
    EXPECT_NEAR(w.y, -0.1f, 1e-6);  // written even when outside

    w = glm::vec2(-7.0f);
    EXPECT_FALSE(barycentricInFace(3, {6, 6, 0}, w, *mesh));  // collinear corners
    EXPECT_EQ(w, glm::vec2(-7.0f));
    EXPECT_FALSE(barycentricInFace(99, {0, 0, 0}, w, *mesh));
    EXPECT_FALSE(barycentricInFace(-1, {0, 0, 0}, w, *mesh));

    mesh->fmiCoords.assign(70, vec3(0.0f));
    mesh->fmiCoords[30] = vec3(4, 5, 6);
    EXPECT_FALSE(pointFromBarycentric(99, w, back, *mesh));
    EXPECT_EQ(back, vec3(4, 5, 6));
}

TEST(GeometryOnMesh, LocatePointPicksTheFaceHoldingIt) {
    auto mesh = rightTriangleMesh();
    glm::vec2 w;
    // Vertex 2 = (1, 0, 0) lies on faces 1 and 2. The weights have no sum test, so face 1
    // (the first listed) takes every point of the unit square, (0.9, 0.8) included.
    EXPECT_EQ(locatePointOnMeshFromVertex({0.9f, 0.8f, 0.0f}, w, 2, *mesh), 1);
    EXPECT_EQ(locatePointOnMeshFromVertex({0.1f, 0.1f, 0.0f}, w, 2, *mesh), 1);
    // Vertex 4 = (1, 1, 0) lies on face 2 only.
    EXPECT_EQ(locatePointOnMeshFromVertex({0.9f, 0.8f, 0.0f}, w, 4, *mesh), 2);
    EXPECT_NEAR(w.x, 0.1f, 1e-5);  // (0.9, 0.8) = V0 + 0.1 (V2 - V0) + 0.7 (V1 - V0)
    EXPECT_NEAR(w.y, 0.7f, 1e-5);
    // Nothing within 0.5: the first face of the vertex.
    EXPECT_EQ(locatePointOnMeshFromVertex({0.9f, 0.8f, 3.0f}, w, 4, *mesh), 2);
    EXPECT_EQ(locatePointOnMeshFromVertex({0, 0, 0}, w, -1, *mesh), 0);  // empty octree
    EXPECT_EQ(locatePointOnMeshFromVertex({0, 0, 0}, w, 0, *mesh), 0);   // vertex without faces
}

TEST(GeometryOnMesh, VertexNearPlanesCrossLine) {
    MeshOperationCls empty;
    const PlaneRecord z0{{0, 0, 0}, {0, 0, 1}}, y0{{0, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(findVertexNearPlanesCrossLine(empty, z0, y0, 0), -1);

    auto mesh = fixtures::toMeshObject(fixtures::grid(4, 4));  // normals +z
    const PlaneRecord x2{{2, 0, 0}, {1, 0, 0}}, y3{{0, 3, 0}, {0, 1, 0}};
    // Planes x = 2 and y = 3 meet in the vertical line through grid vertex (2, 3).
    EXPECT_EQ(findVertexNearPlanesCrossLine(*mesh, x2, y3, 99), 1 + 3 * 5 + 2);
    // Type 1 faces csys Z = +z: the grid's normals pass. Type 0 (csys X): normal . x = 0
    // is not negative, so they pass too.
    EXPECT_EQ(findVertexNearPlanesCrossLine(*mesh, x2, y3, 1), 1 + 3 * 5 + 2);
    EXPECT_EQ(findVertexNearPlanesCrossLine(*mesh, x2, y3, 0), 1 + 3 * 5 + 2);
    mesh->model_csys[2] = vec3(0, 0, -1);  // facing away from every normal
    EXPECT_EQ(findVertexNearPlanesCrossLine(*mesh, x2, y3, 1), -1);  // the placeholder neither
}

TEST(GeometryOnMesh, ProjectionToScreen) {
    auto mesh = rightTriangleMesh();
    ScreenView view;
    view.width = 800;
    view.height = 600;
    vec3 w = projectPoint2Screen({0.5f, -0.5f, 0.0f}, *mesh, view);
    EXPECT_NEAR(w.x, 600.0f, 1e-3);
    EXPECT_NEAR(w.y, 150.0f, 1e-3);
    EXPECT_NEAR(w.z, 0.5f, 1e-6);
    mesh->modelMatrix[3] = glm::vec4(-0.5f, 0.5f, 0.0f, 1.0f);  // translate
    w = projectVertex2Screen(2, *mesh, view);                  // vertex (1, 0, 0)
    EXPECT_NEAR(w.x, 600.0f, 1e-3);
    EXPECT_NEAR(w.y, 450.0f, 1e-3);
}

TEST(GeometryOnMesh, PlaneRectangleLiesOnThePlane) {
    auto mesh = fixtures::toMeshObject(fixtures::grid(2, 2));
    // Face-scan body frame: csys X = world z, csys Z = world x.
    mesh->model_csys = glm::mat3(vec3(0, 0, 1), vec3(0, 1, 0), vec3(1, 0, 0));
    std::array<vec3, 8> box = {vec3(-10, -20, -5), vec3(10, 20, 5)};
    for (auto& c : box) c = glm::clamp(c, vec3(-10, -20, -5), vec3(10, 20, 5));
    box[2] = vec3(10, 20, -5);
    const PlaneRecord planes[] = {{{1, 2, 3}, {0.1f, 0.2f, 1.0f}},   // case X: solve z
                                  {{1, 2, 3}, {0.2f, 1.0f, 0.1f}},   // case Y: solve y
                                  {{1, 2, 3}, {1.0f, 0.1f, 0.3f}}};  // case Z: solve x
    for (const auto& pl : planes) {
        std::vector<vec3> rect;
        calPlaneRectAroundBoundingBox(pl, box, *mesh, rect);
        ASSERT_EQ(rect.size(), 6u);
        EXPECT_EQ(rect[0], rect[4]);
        EXPECT_EQ(rect[2], rect[5]);
        for (const vec3& r : rect) EXPECT_NEAR(glm::dot(pl.normal, r - pl.origin), 0.0f, 1e-3);
    }
    std::vector<vec3> rect;
    calPlaneRectAroundBoundingBox(planes[0], box, *mesh, rect);
    EXPECT_NEAR(rect[0].x, -40.0f, 1e-4);  // extended by 30
    EXPECT_NEAR(rect[2].y, 50.0f, 1e-4);
}

TEST(GeometryOnMesh, RegionRingsFromCentreOutwards) {
    // 6 x 6 grid: vertex (i, j) is 1 + j * 7 + i.
    auto mesh = fixtures::toMeshObject(fixtures::grid(6, 6));
    auto id = [](int i, int j) { return 1 + j * 7 + i; };
    std::vector<int> seeds;
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 5; ++i) seeds.push_back(id(i, j));

    std::vector<std::vector<int>> rings;
    groupRegionVertices(seeds, 0, *mesh, rings);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].size(), 9u);   // inner 3 x 3 core
    EXPECT_EQ(rings[1].size(), 16u);  // seeds on the region border

    rings.clear();
    groupRegionVertices(seeds, 1, *mesh, rings);
    // Core (the centre vertex), inner ring, ring 0, outer ring: the grid border except
    // the corners (0, 6) and (6, 0), which the diagonals do not join to the region.
    ASSERT_EQ(rings.size(), 4u);
    EXPECT_EQ(rings[0], std::vector<int>{id(3, 3)});
    EXPECT_EQ(rings[1].size(), 8u);
    EXPECT_EQ(rings[2].size(), 16u);
    EXPECT_EQ(rings[3].size(), 22u);
}

TEST(GeometryOnMesh, RegionContourLengthsAndFaces) {
    auto mesh = fixtures::toMeshObject(fixtures::grid(2, 2));
    std::vector<glm::vec4> perVertex;
    std::vector<int> faces;
    const float largest = buildRegionContour(perVertex, faces, {{5, 3, 4, 0}, {1, 0, 0, 0}}, *mesh);
    EXPECT_FLOAT_EQ(largest, 5.0f);
    ASSERT_EQ(perVertex.size(), mesh->verts.size());
    EXPECT_FLOAT_EQ(perVertex[5].w, 5.0f);
    EXPECT_EQ(glm::vec3(perVertex[5]), mesh->verts[5].vert);
    // The centre vertex (1, 1) of a 2 x 2 grid touches 6 of the 8 faces; the faces of
    // vertex 1 (a corner) are among them.
    EXPECT_EQ(faces.size(), 6u);
}

}  // namespace
