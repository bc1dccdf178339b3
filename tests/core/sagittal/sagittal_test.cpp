// The sagittal section print geometry: range filter, welding, closing the profile, the
// constrained Delaunay cap, the closed slab and the ASCII STL; on the real head the whole
// chain from a CPU cut of head_scan.obj by its mid-sagittal plane.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "core/geometry/meshplanesection.h"
#include "support/testsupport.h"
#include "core/faceanalysis/sagittalsection.h"

using namespace SagittalSection;

namespace {

using Faces = std::vector<std::array<int, 3>>;

// Every undirected edge of the faces with the number of faces using it.
std::map<std::pair<int, int>, int> edgeUses(const Faces& faces) {
    std::map<std::pair<int, int>, int> uses;
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) {
            int a = f[size_t(k)], b = f[size_t((k + 1) % 3)];
            if (a > b) std::swap(a, b);
            ++uses[{a, b}];
        }
    return uses;
}

// Each directed edge once and its reverse once: a closed, consistently wound surface.
bool closedAndOriented(const Faces& faces) {
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) ++directed[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
    for (const auto& [e, n] : directed) {
        if (n != 1) return false;
        auto back = directed.find({e.second, e.first});
        if (back == directed.end() || back->second != 1) return false;
    }
    return true;
}

float area(const std::vector<glm::vec3>& v, const std::array<int, 3>& f) {
    return 0.5f * glm::length(glm::cross(v[size_t(f[1])] - v[size_t(f[0])], v[size_t(f[2])] - v[size_t(f[0])]));
}

// A half-circle profile of radius r in the plane z = 0 (x >= 0 bulging forward), as cut
// segments from angle -90 to 90 degrees.
std::vector<glm::vec3> halfCircleSegments(float r, int pieces) {
    std::vector<glm::vec3> out;
    for (int i = 0; i < pieces; ++i) {
        const float a0 = float(M_PI) * (-0.5f + float(i) / pieces), a1 = float(M_PI) * (-0.5f + float(i + 1) / pieces);
        out.push_back({r * std::cos(a0), r * std::sin(a0), 0.0f});
        out.push_back({r * std::cos(a1), r * std::sin(a1), 0.0f});
    }
    return out;
}

}  // namespace

TEST(SagittalSection, RangeFilterIsStrict) {
    const std::vector<glm::vec3> segs{{0, 1, 0}, {0, 2, 0},    // inside
                                      {0, 0, 0}, {0, 2, 0},    // one end on low
                                      {0, 2, 0}, {0, 3, 0},    // one end on high
                                      {0, 1, 5}, {0, 2.5f, 9}};  // inside (z not looked at)
    const auto kept = filterSegmentsByRange(segs, 0.0, 3.0, 1);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], segs[0]);
    EXPECT_EQ(kept[3], segs[7]);
    // Range axis 2 compares z.
    EXPECT_EQ(filterSegmentsByRange(segs, 4.0, 10.0, 2).size(), 2u);
}

TEST(SagittalSection, WeldJoinsPointsCloserThanTheTolerance) {
    // Three segments of a polyline with ends that differ by 4e-5 (joined) and one segment
    // 2e-4 away (not joined).
    std::vector<glm::vec3> pts{{0, 0, 0}, {1, 0, 0}, {1.00004f, 0, 0}, {2, 0, 0}, {2, 0.00002f, 7}, {3, 0, 0},
                               {3.0002f, 0, 0}, {4, 0, 0}};
    std::vector<int> edges;
    ASSERT_TRUE(weldSegments(pts, edges, 1));
    ASSERT_EQ(pts.size(), 6u);
    EXPECT_EQ(edges, (std::vector<int>{0, 1, 2, 1, 3, 2, 4, 5}));
    EXPECT_EQ(openEnds(edges), (std::vector<int>{0, 3, 4, 5}));
    std::vector<glm::vec3> one{{0, 0, 0}};
    EXPECT_FALSE(weldSegments(one, edges, 1));
}

TEST(SagittalSection, ClosedLoopHasNoOpenEndsToJoin) {
    std::vector<glm::vec3> pts{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    std::vector<int> edges;
    ASSERT_TRUE(weldSegments(pts, edges, 1));
    EXPECT_FALSE(addTwoCornerPts(pts, edges, 1, {0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(pts.size(), 3u);  // nothing changed
}

TEST(SagittalSection, PieceNearestThePointIsKept) {
    std::vector<glm::vec3> pts = halfCircleSegments(30.0f, 12);
    for (const glm::vec3& p : halfCircleSegments(30.0f, 12)) pts.push_back(p - glm::vec3(200.0f, 0.0f, 0.0f));
    std::vector<int> edges;
    ASSERT_TRUE(weldSegments(pts, edges, 1));
    EXPECT_EQ(openEnds(edges).size(), 4u);
    ASSERT_TRUE(keepPieceNearest(pts, edges, {30.0f, 0.0f, 0.0f}));
    EXPECT_EQ(edges.size(), 24u);
    for (const glm::vec3& p : pts) EXPECT_GT(p.x, -1.0f);
}

// A half-circle profile closed by the corners, meshed, made a slab: closed, every vertex
// half the thickness from the plane, no triangle over the area bound, the cap's area that
// of the half disc plus the rectangle out to the corner line.
TEST(SagittalSection, HalfCircleBecomesAClosedSlab) {
    const float r = 30.0f;
    std::vector<glm::vec3> pts = halfCircleSegments(r, 90);
    std::vector<int> edges;
    ASSERT_TRUE(weldSegments(pts, edges, 1));
    ASSERT_EQ(openEnds(edges).size(), 2u);
    const glm::vec3 planePoint(r, 0.0f, 0.0f), normal(0.0f, 0.0f, 1.0f);
    // Depth axis backwards: corners at x = 30 - 20 = 10 would cut the circle; they go 1
    // beyond the farthest point instead (x = -1 ... the ends are at x = 0).
    ASSERT_TRUE(addTwoCornerPts(pts, edges, 1, planePoint, {-1.0f, 0.0f, 0.0f}));
    ASSERT_EQ(pts.size(), 93u);
    EXPECT_NEAR(pts[91].x, -1.0f, 1e-4f);
    EXPECT_NEAR(std::abs(pts[91].y), r, 1e-3f);
    EXPECT_TRUE(openEnds(edges).empty());

    std::vector<glm::vec3> cap;
    Faces faces;
    ASSERT_TRUE(triangulateProfile(pts, edges, 1, normal, planePoint, cap, faces, TriangulationOptions::forThickness(-5.0f)));
    double capArea = 0.0;
    for (const auto& f : faces) {
        capArea += area(cap, f);
        EXPECT_LE(area(cap, f), 10.0f + 1e-3f);
    }
    // Half disc (polygon of 90 pieces) + rectangle 1 x 2r.
    const double polygon = 0.5 * 90 * r * r * std::sin(M_PI / 90);
    EXPECT_NEAR(capArea, polygon + 1.0 * 2.0 * r, 0.5);

    const size_t n = cap.size();
    extrudeSlab(cap, faces, normal, -5.0f);
    // The walls too: the long closing edge between the corners was split for the thickness.
    for (const auto& f : faces) EXPECT_LE(area(cap, f), 10.0f + 1e-3f);
    ASSERT_EQ(cap.size(), 2 * n);
    for (const glm::vec3& v : cap) EXPECT_NEAR(std::abs(glm::dot(v - planePoint, normal)), 2.5f, 1e-4f);
    for (const auto& [e, uses] : edgeUses(faces)) ASSERT_EQ(uses, 2) << e.first << "-" << e.second;
    EXPECT_TRUE(closedAndOriented(faces));
}

TEST(SagittalSection, AsciiStlHasZeroNormalsAndPrinterAxes) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/one.stl";
    const std::vector<glm::vec3> v{{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5f}};
    ASSERT_TRUE(writeSectionStl(path, v, {{0, 1, 2}}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[0].startsWith("solid"));
    EXPECT_EQ(lines[1].trimmed(), "facet normal 0 0 0");
    EXPECT_EQ(lines[3].trimmed(), "vertex 3 -1 -2");
    EXPECT_EQ(lines[4].trimmed(), "vertex 6 -4 -5");
    EXPECT_EQ(lines[5].trimmed(), "vertex 9.5 -7 -8");
    EXPECT_TRUE(lines[8].startsWith("endsolid"));
    // A folder that does not exist: reported, nothing written.
    EXPECT_FALSE(writeSectionStl(dir.path() + "/missing/x.stl", v, {{0, 1, 2}}));
}

// ---------------------------------------------------------------- the real head

namespace {

struct ObjMesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<int32_t> corners;  // a, b, c per face (0-based)
};

ObjMesh readObj(const QString& path) {
    ObjMesh mesh;
    std::ifstream in(path.toStdString());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("v ", 0) == 0) {
            std::istringstream s(line.substr(2));
            float x, y, z;
            s >> x >> y >> z;
            mesh.positions.insert(mesh.positions.end(), {x, y, z});
        } else if (line.rfind("f ", 0) == 0) {
            std::istringstream s(line.substr(2));
            std::string corner;
            while (s >> corner) mesh.corners.push_back(std::stoi(corner) - 1);
        }
    }
    return mesh;
}

std::map<int, glm::vec3> readLandmarks(const QString& path) {
    std::map<int, glm::vec3> out;
    std::ifstream in(path.toStdString());
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        int index, vertex, face;
        float b0, b1, b2, x, y, z;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f,%f,%f,%f", &index, &vertex, &face, &b0, &b1, &b2, &x, &y,
                        &z) == 9)
            out[index] = {x, y, z};
    }
    return out;
}

}  // namespace

TEST(SagittalSection, RealHeadProfileBecomesAPrintableSlab) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head";
    const ObjMesh head = readObj(dir + "/head_scan.obj");
    ASSERT_EQ(head.positions.size(), 3u * 8844u);
    auto lm = readLandmarks(dir + "/landmarks_scan.csv");
    ASSERT_EQ(lm.size(), 70u);

    // Scan axes: x forward, y towards the chin, z to the left: the mid-sagittal plane has
    // the lateral normal z and passes the nose tip (landmark 30).
    const glm::vec3 normal(0.0f, 0.0f, 1.0f);
    const glm::vec3 planePoint = lm[30] + glm::vec3(0.001f);
    std::vector<glm::vec3> pts = sliceMeshByPlane(head.positions.data(), head.positions.size() / 3, 3,
                                                  head.corners.data(), head.corners.size() / 3, 3, planePoint, normal,
                                                  false);
    ASSERT_GT(pts.size(), 100u);
    const double a = 0.7 * lm[68].y + 0.3 * lm[27].y, b = 0.5 * (lm[57].y + lm[8].y);
    const double low = std::min(a, b), high = std::max(a, b);
    pts = filterSegmentsByRange(pts, low, high, 1);
    std::vector<int> edges;
    ASSERT_TRUE(weldSegments(pts, edges, 1));
    // The whole head cut gives several pieces (the face, the back of the head, bits at the
    // lips); the one through the nose tip is kept.
    EXPECT_GT(openEnds(edges).size(), 2u);
    ASSERT_TRUE(keepPieceNearest(pts, edges, planePoint));
    EXPECT_EQ(openEnds(edges).size(), 2u);
    float nearest = 1e9f;
    for (const glm::vec3& p : pts) {
        EXPECT_GT(p.y, low);
        EXPECT_LT(p.y, high);
        nearest = std::min(nearest, glm::distance(p, lm[30]));
    }
    EXPECT_LT(nearest, 2.0f);  // the profile passes the nose tip
    ASSERT_TRUE(addTwoCornerPts(pts, edges, 1, planePoint, {1.0f, 0.0f, 0.0f}));
    std::vector<glm::vec3> cap;
    Faces faces;
    ASSERT_TRUE(triangulateProfile(pts, edges, 1, normal, planePoint, cap, faces, TriangulationOptions::forThickness(-5.0f)));
    extrudeSlab(cap, faces, normal, -5.0f);

    for (const glm::vec3& v : cap) {
        ASSERT_NEAR(std::abs(glm::dot(v - planePoint, normal)), 2.5f, 1e-4f);
        ASSERT_GT(v.y, low - 1e-3);
        ASSERT_LT(v.y, high + 1e-3);
    }
    for (const auto& f : faces) ASSERT_LE(area(cap, f), 10.0f + 1e-3f);
    for (const auto& [e, uses] : edgeUses(faces)) ASSERT_EQ(uses, 2) << e.first << "-" << e.second;
    EXPECT_TRUE(closedAndOriented(faces));

    const QString out = testsupport::artifactsDir() + "/sagittal-head-core.stl";
    QFile::remove(out);
    ASSERT_TRUE(writeSectionStl(out, cap, faces));
}
