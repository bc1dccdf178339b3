// A CT series in a zip file read into a volume and its bone surface, on a synthetic ball of
// bone (support/dicomzipfixture.h) whose level-300 surface is a sphere of known centre and
// radius; the iso-surface on analytic grids. Truths: the sphere's radius, area and volume,
// and a closed surface (every edge shared by two triangles, facing out).
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "core/skull/dicomslice.h"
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
    DicomZipReport report;
    ASSERT_TRUE(readDicomZip(path("ball.zip"), volume, report)) << report.problem.toStdString();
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
    DicomZipReport report;
    DicomZipParams params;
    params.maxSamples = 64 * 64 * 40 / 8;  // every second sample
    ASSERT_TRUE(readDicomZip(path("ball.zip"), volume, report, params)) << report.problem.toStdString();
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
        DicomZipReport report;
        EXPECT_FALSE(readDicomZip(path(name), volume, report)) << name;
        EXPECT_TRUE(report.problem.contains(reason)) << name << ": " << report.problem.toStdString();
        EXPECT_TRUE(volume.values.empty()) << name;
    }
}

// The budgets and the cancel question bound the reading of a good series; each refusal
// says which.
TEST_F(DicomZip, TheBudgetsAndACancelEndTheReadingWithTheirReason) {
    const dicomzipfixture::Ball ball;  // 40 slices of 64 x 64 x 16 bits: 8.5 KiB each as files
    ASSERT_TRUE(dicomzipfixture::writeBallZip(path("ball.zip"), ball));
    struct Case { const char* name; std::function<void(DicomZipParams&)> set; DicomZipRefusal refusal; const char* reason; };
    int asked = 0;
    const Case cases[] = {
        {"unpacked", [](DicomZipParams& p) { p.maxUnpackedBytes = 100 << 10; }, DicomZipRefusal::OverBudget,
         "the entries hold more than 0.09766 MiB unpacked"},
        {"entry", [](DicomZipParams& p) { p.maxEntryBytes = 4 << 10; }, DicomZipRefusal::Unreadable,
         "0 DICOM image slices found"},
        {"decoded", [](DicomZipParams& p) { p.maxDecodedSamples = 64 * 64 * 39; }, DicomZipRefusal::OverBudget,
         "40 slices of 64 x 64 are more samples than the import decodes"},
        {"entries", [](DicomZipParams& p) { p.maxEntries = 39; }, DicomZipRefusal::OverBudget, "more than 39 entries"},
        // Every entry looked at is work beside its bytes: 16 KiB + 8.5 KiB each, so the
        // fifth passes 100 KiB.
        {"work", [](DicomZipParams& p) { p.maxSearchWorkBytes = 100 << 10; }, DicomZipRefusal::OverBudget,
         "looking through 5 entries took more work than 0.09766 MiB"},
        {"cancelled", [&asked](DicomZipParams& p) { p.cancelled = [&asked] { return ++asked > 10; }; },
         DicomZipRefusal::Unreadable, "cancelled"},
    };
    for (const Case& c : cases) {
        DicomZipParams params;
        c.set(params);
        DicomVolume volume;
        DicomZipReport report;
        EXPECT_FALSE(readDicomZip(path("ball.zip"), volume, report, params)) << c.name;
        EXPECT_EQ(report.refusal, c.refusal) << c.name;
        EXPECT_TRUE(report.problem.contains(c.reason)) << c.name << ": " << report.problem.toStdString();
        EXPECT_TRUE(volume.values.empty()) << c.name;
        EXPECT_LE(report.unpackedBytes, 2 * (params.maxUnpackedBytes)) << c.name;
    }
    EXPECT_EQ(asked, 11) << "asked before every entry until it said so";
}

// One slice's check before any library sees it: the fixture's file (written by GDCM) gives
// the header it was written with; damaged ones are refused with their reason, and no prefix
// of a good file passes.
TEST(DicomSliceCheck, TheHeaderOfAGoodSliceAndTheReasonsForDamagedOnes) {
    dicomzipfixture::Ball ball;
    ball.columns = 16;
    ball.rows = 12;
    ball.pixelSpacing = {0.75, 1.25};
    const std::string good = dicomzipfixture::ballSliceFile(ball, 3);
    const DicomSliceCheck check = checkDicomSlice(good, 1 << 20);
    ASSERT_EQ(check.kind, DicomSliceKind::Image) << check.reason;
    const DicomSliceHeader& h = check.header;
    EXPECT_EQ(h.columns, 16);
    EXPECT_EQ(h.rows, 12);
    EXPECT_EQ(h.bitsAllocated, 16);
    EXPECT_TRUE(h.signedSamples);
    EXPECT_DOUBLE_EQ(h.intercept, -1024.0);
    EXPECT_DOUBLE_EQ(h.slope, 1.0);
    EXPECT_NEAR(h.spacing.x, 0.75, 1e-9);
    EXPECT_NEAR(h.spacing.y, 1.25, 1e-9);
    EXPECT_NEAR(glm::length(h.origin - (ball.firstOrigin + glm::dvec3(0, 0, 3 * ball.sliceGap))), 0.0, 1e-6);
    EXPECT_EQ(h.pixelLength, size_t(16 * 12 * 2));
    EXPECT_EQ(h.pixelOffset + h.pixelLength, good.size());
    // The same slice in explicit VR: the same header.
    dicomzipfixture::Ball explicitBall = ball;
    explicitBall.explicitVr = true;
    const std::string explicitFile = dicomzipfixture::ballSliceFile(explicitBall, 3);
    ASSERT_NE(explicitFile.find("1.2.840.10008.1.2.1"), std::string::npos);
    const DicomSliceCheck e = checkDicomSlice(explicitFile, 1 << 20);
    ASSERT_EQ(e.kind, DicomSliceKind::Image) << e.reason;
    EXPECT_EQ(e.header.rows, h.rows);
    EXPECT_EQ(e.header.columns, h.columns);
    EXPECT_EQ(e.header.spacing, h.spacing);
    EXPECT_EQ(e.header.origin, h.origin);
    EXPECT_EQ(e.header.intercept, h.intercept);
    std::vector<float> implicitValues, explicitValues;
    ASSERT_TRUE(decodeDicomSlice(good, h, 1, [&](int, int, float hu) { implicitValues.push_back(hu); }));
    ASSERT_TRUE(decodeDicomSlice(explicitFile, e.header, 1, [&](int, int, float hu) { explicitValues.push_back(hu); }));
    EXPECT_EQ(implicitValues, explicitValues);
    EXPECT_EQ(implicitValues.size(), size_t(16 * 12));

    const std::string syntax = dicomzipfixture::elementHeader(0x0002, 0x0010, "UI", 0).substr(0, 6);
    const std::string rows = dicomzipfixture::elementHeader(0x0028, 0x0010, nullptr, 2);
    struct Case { const char* name; std::string bytes; DicomSliceKind kind; const char* reason; };
    const Case cases[] = {
        {"text", "no DICOM file at all", DicomSliceKind::NotDicom, "no DICOM preamble"},
        {"VR of the transfer syntax", dicomzipfixture::patched(good, syntax, syntax.substr(0, 4) + "WI"),
         DicomSliceKind::Damaged, "file meta information: an element at byte"},
        {"rows claimed", dicomzipfixture::patched(good, rows + std::string("\x0c\x00", 2), rows + std::string("\x60\xea", 2)),
         DicomSliceKind::Damaged, "pixel data of 384 bytes for an image of 16 x 60000 x 16 bits"},
        {"unknown transfer syntax", dicomzipfixture::patched(good, "1.2.840.10008.1.2" + std::string(1, '\0'), "1.2.840.10008.1.29"),
         DicomSliceKind::Unsupported, "transfer syntax 1.2.840.10008.1.29"},
        {"cut in the pixels", good.substr(0, good.size() - 7), DicomSliceKind::Damaged, "runs past the end"},
    };
    for (const Case& c : cases) {
        const DicomSliceCheck d = checkDicomSlice(c.bytes, 1 << 20);
        EXPECT_EQ(d.kind, c.kind) << c.name << ": " << d.reason;
        EXPECT_NE(d.reason.find(c.reason), std::string::npos) << c.name << ": " << d.reason;
    }
    for (size_t n = 0; n < good.size(); ++n) {
        const DicomSliceCheck d = checkDicomSlice(std::string_view(good).substr(0, n), 1 << 20);
        EXPECT_NE(d.kind, DicomSliceKind::Image) << "a prefix of " << n << " bytes";
        EXPECT_FALSE(d.reason.empty());
    }
}

}  // namespace
