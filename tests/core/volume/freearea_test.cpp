// Free-area volume between the same region on two models.
#include <algorithm>
#include <cmath>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "support/testsupport.h"
#include "tools/calculatehalfballvolumecls.h"
#include "tools/freeareasurface.h"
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
    const PlainMesh m = readObj(path);
    ASSERT_FALSE(m.faces.empty());
    EXPECT_EQ(m.verts.size(), 3 * m.faces.size());
    EXPECT_NEAR(objVolume(m) / 1000.0, std::abs(*written), 1e-3 * expectedMl);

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
