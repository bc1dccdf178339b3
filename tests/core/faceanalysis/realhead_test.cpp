// The facial analysis and the profile sampler on the example head and on the real head
// scan (70 known landmarks).
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisreport.h"
#include "core/faceanalysis/profilesampler.h"

#include "support/scopedbodytype.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

namespace {

// Builds the generated head at a fixed ring and segment count and hands back only its mesh. The
// other members of the ExampleHead go away with the local variable.
std::unique_ptr<MeshOperationCls> exampleHead() {
    ExampleHeadParams p;
    p.latitudeRings = 150;
    p.longitudeSegments = 200;
    p.textureWidth = 256;
    p.textureHeight = 128;
    ExampleHead head = makeExampleHead(p);
    head.mesh->updateMeshData(true);
    // The mesh is a member of a local object, so it is not moved on return by itself, and a
    // unique_ptr cannot be copied: the explicit move is needed.
    return std::move(head.mesh);
}

// head_mm.obj with the landmark vertices of landmarks.csv, aligned like an imported scan.
std::unique_ptr<MeshOperationCls> realHead() {
    // Any failure on the way (model not loaded, landmark file not opened, wrong landmark count)
    // returns null, so callers must assert the pointer before they use it.
    const QString dir = testsupport::sharedDataDir() + "/head/";
    auto head = std::make_unique<MeshOperationCls>();
    if (!head->loadMeshFromDisc(dir + "head_mm.obj")) return nullptr;
    QFile f(dir + "landmarks.csv");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
    QTextStream in(&f);
    in.readLine();  // header
    head->fmi.assign(kFmiCount, 0);
    int count = 0;
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        // Rows with fewer than nine columns, such as a blank last line, are skipped. Only the
        // first two columns are read after that.
        if (c.size() < 9) continue;
        const int index = c[0].toInt(), vertex = c[1].toInt();
        // The file counts vertices from zero and fmi from one: vertex 0 is stored as 1, so a
        // stored 0 still means "not set". The comma keeps the counting under the same condition,
        // so a row with an index out of range is not counted.
        if (index >= 0 && index < kFmiCount) head->fmi[size_t(index)] = vertex + 1, ++count;
    }
    if (count != kFmiCount) return nullptr;
    // The old landmark faces, texture coordinates and positions are emptied before updateMeshData,
    // so that nothing from before the new vertex list is left. The tests read fmiCoords
    // afterwards, so the update has to come last.
    head->fmiFace.clear();
    head->fmiUV.clear();
    head->fmiCoords.clear();
    head->updateMeshData(true);
    return head;
}

// Runs the analysis on one head and checks relations that hold for any face, not fixed numbers.
// The ASSERT macros return from this helper only, so the calling test goes on after a failure
// here. An empty reportFile skips the report part.
void checkAnalysis(const MeshOperationCls& head, const char* name, const QString& reportFile) {
    AnalysisSlotData slot;
    const FaceAnalysisResult r = runFaceAnalysis(faceAnalysisInputOf(head, nullptr), slot);
    ASSERT_TRUE(r.ok) << name << ": " << r.reason.toStdString();
    // Forty labels are those of the analysis alone; the report reads the E-line values from labels
    // 40 to 43, which do not exist here.
    ASSERT_EQ(slot.labels.size(), 40u);
    for (size_t i = 0; i < slot.labels.size(); ++i) {
        bool ok = false;
        const double v = slot.labels[i].text.toDouble(&ok);
        EXPECT_TRUE(ok && std::isfinite(v)) << name << " label " << i << " " << slot.labels[i].text.toStdString();
    }
    for (const auto& t : r.textures) EXPECT_TRUE(std::isfinite(t.value)) << name;
    const std::vector<glm::vec3>& L = head.fmiCoords;
    double eyes = 0, courts = 0;
    for (double v : r.fiveEyeValues) eyes += v;
    for (double v : r.courtValues) courts += v;
    // Neighbouring widths share their end points, so the five must add up to the z distance
    // between landmarks 0 and 16. The courts add up in the same way from landmark 68 down to
    // landmark 8 in y.
    EXPECT_NEAR(eyes, std::fabs(L[16].z - L[0].z), 1e-3) << name;
    EXPECT_NEAR(courts, std::fabs(L[68].y - L[8].y), 1e-3) << name;
    EXPECT_TRUE(r.glabellaFromSection) << name;
    // Both bounds are open, which rules out collapsed angles, and NaN fails too because each
    // comparison with it is false.
    for (double a : r.angleValues) EXPECT_TRUE(a > 0.0 && a < 180.0) << name << " " << a;

    if (!reportFile.isEmpty()) {
        ReportClientFields c;
        // The quotes in the name are deliberate: left unescaped in the report, they would end the
        // JSON string early and give a parse error below.
        c.clientName = "Example \"head\"";
        c.modelDate = "2024-01-02 03:04:05";
        const QString text = faceAnalysisReportText(slot.labels, c, {});
        QJsonParseError err;
        QJsonDocument::fromJson(text.toUtf8(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError);
        QFile out(testsupport::artifactsDir() + "/" + reportFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
}

// The sampler on the sagittal section through the nose tip.
ProfileSampler sampleProfile(const MeshOperationCls& head) {
    return ProfileSampler(meshPlaneSection(head, head.fmiCoords[30], head.getCsysX()), &head);
}

}  // namespace

TEST(FaceAnalysisOnHeads, ExampleHead) {
    ScopedBodyType face(0);
    const auto head = exampleHead();
    checkAnalysis(*head, "example head", "faceanalysis-report-example.json");
}

TEST(FaceAnalysisOnHeads, RealHeadScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    ScopedBodyType face(0);
    const auto head = realHead();
    ASSERT_TRUE(head);
    checkAnalysis(*head, "real head", "faceanalysis-report-realhead.json");
}

// A line that touches both curves and leaves all their points on one side is an edge of the convex
// hull of the two together. The test therefore checks the E-line against OpenCV's hull,
// independently of how the sampler found it.
TEST(FaceAnalysisOnHeads, RealHeadProfileELineIsAHullEdge) {
    ORVEX_REQUIRE_SHARED_DATA();
    ScopedBodyType face(0);
    const auto head = realHead();
    ASSERT_TRUE(head);
    const ProfileSampler s = sampleProfile(*head);
    ASSERT_TRUE(s.valid()) << s.failure().toStdString();
    const std::vector<glm::vec3>& L = head->fmiCoords;
    // The two curves the E-line rests on, and their convex hull.
    const auto nose = ProfileSampler::segmentsInHeightBand(s.frontProfile, L[33].y, L[30].y);
    // The upper bound of the chin band mirrors landmark 62 about landmark 57: with heights 44 and
    // 58 it is 2 * 58 - 44 = 72.
    const auto chin = ProfileSampler::segmentsInHeightBand(s.frontProfile, 2 * L[57].y - L[62].y, L[8].y);
    std::vector<cv::Point2f> pts;
    for (const auto& p : nose) pts.emplace_back(p[0], p[1]);
    for (const auto& p : chin) pts.emplace_back(p[0], p[1]);
    std::vector<cv::Point2f> hull;
    cv::convexHull(pts, hull);
    bool edge = false;
    const cv::Point2f n(s.eLine[0][0], s.eLine[0][1]), k(s.eLine[1][0], s.eLine[1][1]);
    for (size_t i = 0; i < hull.size(); ++i) {
        const cv::Point2f a = hull[i], b = hull[(i + 1) % hull.size()];
        // The hull may run either way round, so the edge is compared in both directions.
        if ((cv::norm(a - n) < 1e-4 && cv::norm(b - k) < 1e-4) || (cv::norm(a - k) < 1e-4 && cv::norm(b - n) < 1e-4))
            edge = true;
    }
    EXPECT_TRUE(edge) << "E-line (" << n.x << "," << n.y << ")-(" << k.x << "," << k.y << ") is no hull edge";
    for (int i = 0; i < 4; ++i) {
        // Sample points 2 to 5 are the profile points and 6 to 9 their feet on the E-line in the
        // same order, so the pair i lies four places apart.
        const auto q = s.samplePoints[size_t(2 + i)], f = s.samplePoints[size_t(6 + i)];
        const double d = std::hypot(q[0] - f[0], q[1] - f[1]);
        EXPECT_GT(d, 0.0) << "Q" << i;
        EXPECT_LT(d, 20.0) << "Q" << i;
    }
    // The whole section of the closed head holds the back of the head: a subnasal search
    // over it lands far behind the face.
    const auto band = ProfileSampler::segmentsInHeightBand(s.sagittalProfile, L[30].y, L[51].y);
    const auto deepest = ImgProcessCls::getFarthestPtFromLine(s.eLine, band, 0);
    const auto foot = ImgProcessCls::getPtMinDistLine2Pt(s.eLine, deepest).second;
    // More than 100 here against less than 20 above shows why the sampler has to work on
    // frontProfile and not on the whole section.
    EXPECT_GT(std::hypot(deepest[0] - foot[0], deepest[1] - foot[1]), 100.0);
}

TEST(FaceAnalysisOnHeads, ExampleHeadProfile) {
    ScopedBodyType face(0);
    const auto head = exampleHead();
    const ProfileSampler s = sampleProfile(*head);
    ASSERT_TRUE(s.valid()) << s.failure().toStdString();
    for (int i = 0; i < 4; ++i) {
        const auto q = s.samplePoints[size_t(2 + i)], f = s.samplePoints[size_t(6 + i)];
        // The generated head gets a looser limit than the scan, and a distance of zero is allowed.
        EXPECT_LT(std::hypot(q[0] - f[0], q[1] - f[1]), 30.0) << "Q" << i;
    }
}
