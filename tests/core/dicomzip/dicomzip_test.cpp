// A CT series in a zip file read into a volume and its bone surface, on a synthetic ball of
// bone (support/dicomzipfixture.h) whose level-300 surface is a sphere of known centre and
// radius; the iso-surface on analytic grids. Truths: the sphere's radius, area and volume,
// and a closed surface (every edge shared by two triangles, facing out).
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/skull/dicomzip.h"
#include "core/geometry/isosurface.h"
#include "core/io/skullmeshfile.h"
#include "support/dicomzipfixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Measures {
    double area = 0.0, volume = 0.0;  // volume: divergence theorem, positive when facing out
    int openEdges = 0;                // edges not shared by exactly two triangles in opposite directions
};

template <class Tri>
Measures measure(const std::vector<glm::vec3>& v, const std::vector<Tri>& faces) {
    Measures m;
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : faces) {
        const glm::dvec3 a(v[size_t(f[0])]), b(v[size_t(f[1])]), c(v[size_t(f[2])]);
        m.area += 0.5 * glm::length(glm::cross(b - a, c - a));
        m.volume += glm::dot(a, glm::cross(b, c)) / 6.0;
        for (int k = 0; k < 3; ++k) ++directed[{int(f[k]), int(f[(k + 1) % 3])}];
    }
    for (const auto& [edge, n] : directed)
        if (n != 1 || directed.count({edge.second, edge.first}) != 1 || directed.at({edge.second, edge.first}) != 1)
            ++m.openEdges;
    return m;
}

TEST(IsoSurface, SphereInAGridIsClosedFacesOutAndLiesOnTheSphere) {
    const int n = 24;
    const glm::vec3 c(11.3f, 12.1f, 11.7f);
    const float r = 8.0f;
    std::vector<float> values(size_t(n * n * n));
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) values[size_t(x + n * (y + n * z))] = r - glm::length(glm::vec3(x, y, z) - c);
    const IsoSurface s = extractIsoSurface(values.data(), n, n, n, 0.0f);
    ASSERT_FALSE(s.triangles.empty());
    for (const glm::vec3& p : s.vertices) EXPECT_NEAR(glm::length(p - c), r, 0.05f);
    const Measures m = measure(s.vertices, s.triangles);
    EXPECT_EQ(m.openEdges, 0);
    EXPECT_NEAR(m.area, 4.0 * kPi * r * r, 0.03 * 4.0 * kPi * r * r);
    EXPECT_NEAR(m.volume, 4.0 / 3.0 * kPi * r * r * r, 0.03 * 4.0 / 3.0 * kPi * r * r * r);
}

TEST(IsoSurface, NothingWhereNoSampleCrossesTheLevel) {
    const std::vector<float> flat(27, 1.0f);
    EXPECT_TRUE(extractIsoSurface(flat.data(), 3, 3, 3, 2.0f).triangles.empty());
    EXPECT_TRUE(extractIsoSurface(flat.data(), 3, 3, 3, 0.5f).triangles.empty()) << "all inside: no border";
    EXPECT_TRUE(extractIsoSurface(nullptr, 3, 3, 3, 0.5f).triangles.empty());
    EXPECT_TRUE(extractIsoSurface(flat.data(), 1, 3, 9, 0.5f).triangles.empty());
}

class DicomZip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(DicomZip, BallSeriesGivesTheBoneSphere) {
    const dicomzipfixture::Ball ball;
    ASSERT_TRUE(dicomzipfixture::writeBallZip(path("ball.zip"), ball));
    DicomVolume volume;
    QString problem;
    ASSERT_TRUE(readDicomZip(path("ball.zip"), volume, problem)) << problem.toStdString();
    EXPECT_EQ(volume.nx, ball.columns);
    EXPECT_EQ(volume.ny, ball.rows);
    EXPECT_EQ(volume.nz, ball.slices);
    // Ordered along the slice normal although the zip lists the last slice first.
    EXPECT_NEAR(glm::length(volume.origin - ball.firstOrigin), 0.0, 1e-6);
    EXPECT_NEAR(glm::length(volume.stepZ - glm::dvec3(0, 0, ball.sliceGap)), 0.0, 1e-6);
    // A sample: stored value - 1024 (rounded to whole HU).
    const glm::dvec3 p = volume.position(glm::vec3(30, 32, 20));
    const double hu = std::clamp(300.0 + 700.0 * (ball.radius - glm::length(p - ball.centre)), -1000.0, 1300.0);
    EXPECT_NEAR(volume.values[size_t(30 + volume.nx * (32 + volume.ny * 20))], hu, 0.51);

    SkullMeshLists bone;
    ASSERT_TRUE(boneSurface(volume, bone));
    ASSERT_EQ(bone.normals.size(), bone.vertices.size());
    // The values are linear in the distance from the centre, not along a cell edge: a vertex
    // lies within the sag of its edge (at most 2.1 mm long, so 2.1^2 / (8 r) = 0.03 mm)
    // plus the interpolation's error, a twentieth of the longest edge.
    for (const glm::vec3& v : bone.vertices) EXPECT_NEAR(glm::length(glm::dvec3(v) - ball.centre), ball.radius, 0.1);
    const Measures m = measure(bone.vertices, bone.faces);
    EXPECT_EQ(m.openEdges, 0);
    const double r = ball.radius;
    EXPECT_NEAR(m.area, 4.0 * kPi * r * r, 0.02 * 4.0 * kPi * r * r);
    EXPECT_NEAR(m.volume, 4.0 / 3.0 * kPi * r * r * r, 0.02 * 4.0 / 3.0 * kPi * r * r * r) << "facing out";
    // The normals point away from the centre.
    for (size_t i = 0; i < bone.vertices.size(); i += 97)
        EXPECT_GT(glm::dot(glm::dvec3(bone.normals[i]), glm::normalize(glm::dvec3(bone.vertices[i]) - ball.centre)), 0.9);
}

TEST_F(DicomZip, ALargeSeriesIsThinnedToTheLimit) {
    dicomzipfixture::Ball ball;
    ASSERT_TRUE(dicomzipfixture::writeBallZip(path("ball.zip"), ball));
    DicomVolume volume;
    QString problem;
    DicomZipParams params;
    params.maxSamples = 64 * 64 * 40 / 8;  // every second sample
    ASSERT_TRUE(readDicomZip(path("ball.zip"), volume, problem, params)) << problem.toStdString();
    EXPECT_EQ(volume.nx, 32);
    EXPECT_EQ(volume.ny, 32);
    EXPECT_EQ(volume.nz, 20);
    EXPECT_NEAR(glm::length(volume.stepX - glm::dvec3(2, 0, 0)), 0.0, 1e-9);
    EXPECT_NEAR(glm::length(volume.stepZ - glm::dvec3(0, 0, 3)), 0.0, 1e-9);
}

TEST_F(DicomZip, FilesThatAreNoSeriesAreRefusedWithTheirReason) {
    QFile text(path("notes.zip"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no zip");
    text.close();
    dicomzipfixture::Ball one;
    one.slices = 1;
    ASSERT_TRUE(dicomzipfixture::writeBallZip(path("one.zip"), one));
    const std::pair<const char*, const char*> cases[] = {
        {"notes.zip", "not a zip file"},
        {"one.zip", "1 DICOM image slices found"},
        {"missing.zip", "not a zip file"},
    };
    for (const auto& [name, reason] : cases) {
        DicomVolume volume;
        QString problem;
        EXPECT_FALSE(readDicomZip(path(name), volume, problem)) << name;
        EXPECT_TRUE(problem.contains(reason)) << name << ": " << problem.toStdString();
        EXPECT_TRUE(volume.values.empty()) << name;
    }
}

}  // namespace
