// Free-area volume between the same region on two models.
#include <algorithm>
#include <cmath>
#include <map>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "support/testsupport.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "core/volume/freeareasurface.h"
#include "volumefixtures.h"

namespace {

using namespace volumefixtures;
using glm::dvec3;

std::optional<float> freeAreaVolume(const ModelLists& a, const ModelLists& b, const std::string& objPath = {}) {
    auto ma = toModel(a);
    auto mb = toModel(b);
    CalculateHalfBallVolumeCls c(*ma, allFaces(a), *mb, allFaces(b));
    return c.buildFreeAreaClosedSurface(glm::mat4(1.0f), objPath);
}

// Signed volume of a triangle soup read from an OBJ file (mm^3).
double objVolume(const PlainMesh& m) {
    double v = 0.0;
    for (const auto& f : m.faces)
        v += glm::dot(m.verts[size_t(f[0])], glm::cross(m.verts[size_t(f[1])], m.verts[size_t(f[2])])) / 6.0;
    return v;
}

// Directed edges of a face list that are not met exactly once, or whose reverse is not:
// 0 for a closed surface every edge of which has exactly two faces, wound alike.
int openOrFoldedEdges(const PlainMesh& m) {
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : m.faces)
        for (int k = 0; k < 3; ++k) ++edges[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
    int bad = 0;
    for (const auto& [e, count] : edges) {
        const auto back = edges.find({e.second, e.first});
        if (count != 1 || back == edges.end() || back->second != 1) ++bad;
    }
    return bad;
}

// A cap and its copy scaled by 1.1 about the centre of its base: the copy is a cap of
// 1.331 times the volume on the same base plane, so the volume between them is
// 0.331 pi h^2 (3r - h) / 3.
class FreeAreaVolume : public ::testing::Test {
protected:
    const double r = 100.0, h = 30.0;
    const ModelLists cap = makeSphereCap(r, h, 60);
    const ModelLists bigger = scaled(cap, dvec3(0, 0, r - h), 1.1);
    const double expectedMl = 0.331 * capVolume(r, h) / 1000.0;
};

TEST_F(FreeAreaVolume, ScaledCopyAndSwapAndIdentity) {
    const auto grown = freeAreaVolume(cap, bigger);
    const auto shrunk = freeAreaVolume(bigger, cap);
    const auto same = freeAreaVolume(cap, cap);
    ASSERT_TRUE(grown && shrunk && same);
    EXPECT_NEAR(std::abs(*grown), expectedMl, 0.01 * expectedMl);
    EXPECT_NEAR(*shrunk, -*grown, 1e-4 * expectedMl) << "swapping the models flips the sign";
    EXPECT_NEAR(*same, 0.0, 1e-6 * expectedMl);
}

TEST_F(FreeAreaVolume, ClosedSurfaceFile) {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("3dPrinter_20240102030405.obj").toStdString();
    const auto written = freeAreaVolume(cap, bigger, path);
    const auto notWritten = freeAreaVolume(cap, bigger);
    ASSERT_TRUE(written && notWritten);
    EXPECT_EQ(*written, *notWritten);

    // The file holds the closed surface facing outwards: its own volume is positive and
    // matches the measured one (to the six digits the file keeps).
    // Welded: every edge has exactly two faces, met once in each direction.
    const PlainMesh m = readObj(path);
    ASSERT_FALSE(m.faces.empty());
    EXPECT_LT(m.verts.size(), m.faces.size());
    EXPECT_EQ(openOrFoldedEdges(m), 0);
    EXPECT_NEAR(objVolume(m) / 1000.0, std::abs(*written), 1e-6 * expectedMl);

    // A file that cannot be created is a failure the caller sees.
    testsupport::LogCapture log;
    const auto failed = freeAreaVolume(cap, bigger, dir.path().toStdString() + "/no/such/folder/x.obj");
    EXPECT_FALSE(failed.has_value());
    EXPECT_TRUE(log.contains("Error opening obj file"));
}

TEST(FreeAreaStitch, LoopsOfTenAndFour) {
    // Long vertices 0-2 pair with short vertex 0, 3-5 with 1, 6-7 with 2, 8-9 with 3.
    std::vector<dvec3> a, b;
    for (int i = 0; i < 10; ++i) a.emplace_back(std::cos(i * 0.6283), std::sin(i * 0.6283), 0.0);
    for (int i = 0; i < 4; ++i) b.emplace_back(std::cos(i * 1.5708), std::sin(i * 1.5708), 1.0);
    const auto band = freearea::stitchLoops(b, a);
    ASSERT_EQ(band.size(), 14u);
    // The short loop may start at any of its vertices (the cheapest band wins).
    const int partner[10] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3};
    const size_t start = size_t(std::find(b.begin(), b.end(), band[0][2]) - b.begin());
    ASSERT_LT(start, b.size());
    for (int p = 0; p < 10; ++p) EXPECT_EQ(band[size_t(p)][2], b[(size_t(partner[p]) + start) % 4]) << p;
}

TEST(FreeAreaStitch, RotateAndReverse) {
    std::vector<dvec3> l = {dvec3(0), dvec3(1), dvec3(2), dvec3(3), dvec3(4)};
    freearea::rotateLoop(l, 2);
    EXPECT_EQ(l, (std::vector<dvec3>{dvec3(3), dvec3(4), dvec3(0), dvec3(1), dvec3(2)}));
    freearea::reverseRange(l, 1, 4);
    EXPECT_EQ(l, (std::vector<dvec3>{dvec3(3), dvec3(2), dvec3(1), dvec3(0), dvec3(4)}));
    EXPECT_EQ(freearea::makeEdgeKey(12, 7), "7-12");
    EXPECT_EQ(freearea::makeDirectedEdgeKey(12, 7), "12-7");
}

}  // namespace

namespace {
// The head scan as model lists (placeholders at index 0), from the plain mesh.
ModelLists headLists(const PlainMesh& head, const std::vector<dvec3>& positions) {
    ModelLists m;
    m.verts.resize(positions.size() + 1);
    for (size_t i = 0; i < positions.size(); ++i) m.verts[i + 1].vert = glm::vec3(positions[i]);
    m.faces.resize(head.faces.size() + 1);
    m.faces[0] = FaceItem{0, 0, 0, 0};
    for (size_t f = 0; f < head.faces.size(); ++f)
        m.faces[f + 1] = FaceItem{head.faces[f][0] + 1, head.faces[f][1] + 1, head.faces[f][2] + 1, int(f + 1)};
    return m;
}

// Signed volume enclosed by all faces of closed model lists (divergence theorem), mm^3.
double closedVolume(const ModelLists& m) {
    double v = 0.0;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const dvec3 a(m.verts[size_t(m.faces[f].a)].vert), b(m.verts[size_t(m.faces[f].b)].vert),
            c(m.verts[size_t(m.faces[f].c)].vert);
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}
}  // namespace

// A bump added to the head scan's cheek: the two closed meshes differ by exactly the volume
// between the two region surfaces, since the rims coincide. Passing the model with the bump
// first gives a positive value, the other order a negative one.
TEST(FreeAreaVolumeSign, BumpAddedToTheHeadScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    const std::string dir = testsupport::sharedDataDir().toStdString() + "/head/";
    const PlainMesh head = readObj(dir + "head_mm.obj");
    const std::vector<dvec3> marks = readLandmarks(dir + "landmarks.csv");
    ASSERT_EQ(head.faces.size(), 17684u);
    ASSERT_EQ(marks.size(), 70u);

    // Area-weighted vertex normals of the closed, outward-wound mesh.
    std::vector<dvec3> normals(head.verts.size(), dvec3(0.0));
    for (const auto& f : head.faces) {
        const dvec3 n = glm::cross(head.verts[size_t(f[1])] - head.verts[size_t(f[0])],
                                   head.verts[size_t(f[2])] - head.verts[size_t(f[0])]);
        for (int k = 0; k < 3; ++k) normals[size_t(f[k])] += n;
    }
    // Centre of the bump: the scan vertex nearest to the middle of the right cheek (between
    // the nose wing, landmark 31, and the jaw, landmark 3).
    const dvec3 aim = (marks[31] + marks[3]) / 2.0;
    dvec3 centre = head.verts[0];
    for (const dvec3& v : head.verts)
        if (glm::distance(v, aim) < glm::distance(centre, aim)) centre = v;

    const double radius = 22.0, height = 4.0;  // mm
    std::vector<dvec3> bumped = head.verts;
    int moved = 0;
    for (size_t i = 0; i < bumped.size(); ++i) {
        const double d = glm::distance(head.verts[i], centre) / radius;
        if (d >= 1.0) continue;
        const double w = (1.0 - d * d) * (1.0 - d * d);
        bumped[i] += height * w * glm::normalize(normals[i]);
        ++moved;
    }
    ASSERT_GT(moved, 20);
    const ModelLists plain = headLists(head, head.verts);
    const ModelLists withBump = headLists(head, bumped);
    const double added = closedVolume(withBump) - closedVolume(plain);
    ASSERT_GT(added, 100.0) << "an outward bump adds volume";

    // The painted region: faces with a corner within 1.5 radii of the centre. Every face the
    // bump moves is in it, and its rim runs through corners of faces outside it, which the
    // bump leaves in place.
    std::vector<glm::vec3> picks;
    for (size_t f = 0; f < head.faces.size(); ++f) {
        bool near = false;
        for (int k = 0; k < 3; ++k) near = near || glm::distance(head.verts[size_t(head.faces[f][k])], centre) < 1.5 * radius;
        if (near) picks.emplace_back(float(f + 1), 0.0f, 0.0f);
    }
    auto measure = [&](const ModelLists& first, const ModelLists& second) {
        auto a = toModel(first);
        auto b = toModel(second);
        CalculateHalfBallVolumeCls c(*a, picks, *b, picks);
        return c.buildFreeAreaClosedSurface(glm::mat4(1.0f), {});
    };
    const auto treatedFirst = measure(withBump, plain);
    const auto treatedSecond = measure(plain, withBump);
    ASSERT_TRUE(treatedFirst && treatedSecond);
    EXPECT_NEAR(*treatedFirst, added / 1000.0, 1e-3 * added / 1000.0);
    EXPECT_NEAR(*treatedSecond, -added / 1000.0, 1e-3 * added / 1000.0);
}
