// The facial analysis of a synthetic face with answers known by construction.
#include "core/faceanalysis/faceanalysisgeometry.h"

#include "support/syntheticface.h"
#include "support/testsupport.h"

#include <cmath>

namespace {
FaceAnalysisInput syntheticInput() {
    FaceAnalysisInput in;
    in.landmarks = syntheticFace();
    in.landmarkVertices.assign(70, 1);
    in.frameLateral = {0, 0, 1};
    in.frameVertical = {0, 1, 0};
    in.frameDepth = {1, 0, 0};
    return in;
}

double textureValue(const FaceAnalysisResult& r, LabelTextureRequest::Kind kind, int entry) {
    for (const auto& t : r.textures)
        if (t.kind == kind && t.entry == entry) return t.value;
    return NAN;
}
}  // namespace

TEST(FaceAnalysis, KnownAnswersOfTheSyntheticFace) {
    AnalysisSlotData slot;
    const FaceAnalysisResult r = runFaceAnalysis(syntheticInput(), slot);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    for (double v : r.fiveEyeValues) EXPECT_NEAR(v, 30.0, 1e-5);
    EXPECT_NEAR(r.courtValues[0], 60.0, 1e-5);
    EXPECT_NEAR(r.courtValues[1], 60.0, 1e-5);
    EXPECT_NEAR(r.courtValues[2], 60.0, 1e-5);
    EXPECT_NEAR(r.angleValues[3], 90.0, 1e-4);
    EXPECT_NEAR(textureValue(r, LabelTextureRequest::Line, 24), 5.0, 1e-5);  // nose tip to base
    EXPECT_EQ(QString::number(r.angleValues[3], 'f', 2), "90.00");
    // Face width group: |z16 - z0|.
    EXPECT_NEAR(textureValue(r, LabelTextureRequest::Line, 5), 150.0, 1e-4);
    // The angle measure at landmark 36 shows the same angle as the mark.
    EXPECT_EQ(slot.labels[35].text, "90.00");
}

TEST(FaceAnalysis, MeasureLabelAndQuadLayout) {
    AnalysisSlotData slot;
    const FaceAnalysisResult r = runFaceAnalysis(syntheticInput(), slot);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(slot.measures.size(), 42u * 3u);
    ASSERT_EQ(slot.labels.size(), 40u);
    for (size_t m = 0; m < 42; ++m) EXPECT_EQ(slot.measures[3 * m + 2].w, 1.0f) << m;
    // Three courts: lateral distances of points carried onto one depth plane; here the
    // forehead, brow point and nose base lie on the midline (z = 0 or the brow head's z).
    EXPECT_EQ(slot.labels[1].text, "60.00");  // brow point (z 15) to 33 (z 0) along y... vertical part only
    EXPECT_EQ(slot.labels[2].text, "60.00");
    // Five eyes: measure labels drop depth and the vertical direction: the eye widths.
    for (int i = 3; i <= 7; ++i) EXPECT_EQ(slot.labels[size_t(i)].text, "30.00") << i;
    // The aesthetic-line label is last (39).
    const glm::vec3 d = syntheticFace()[30] - syntheticFace()[8];
    EXPECT_EQ(slot.labels[39].text, QString::number(std::hypot(d.x, d.y), 'f', 2));
    // The nasal-tip angle label sits at G' (direction G' - 27').
    EXPECT_EQ(slot.lineLabels.entries(), 29);
    EXPECT_EQ(slot.angleLabels.entries(), 7);
    EXPECT_EQ(slot.courtLabels.entries(), 3);
    EXPECT_EQ(slot.dashRanges.size(), 29u);
    EXPECT_EQ(slot.extensionPoints.size(), 29u * 4u);
    EXPECT_EQ(slot.arrowPoints.size(), 29u * 12u);
    EXPECT_EQ(slot.angleLegs.size(), 21u);
    EXPECT_EQ(slot.angleArcs.size(), 707u);
    EXPECT_EQ(slot.angleIndices.size(), 728u);
    int lines = 0, angles = 0, courts = 0;
    for (const auto& t : r.textures) {
        lines += t.kind == LabelTextureRequest::Line;
        angles += t.kind == LabelTextureRequest::Angle;
        courts += t.kind == LabelTextureRequest::Court;
    }
    EXPECT_EQ(lines, 29);
    EXPECT_EQ(angles, 7);
    EXPECT_EQ(courts, 3);
    // Every label is a finite number with two decimals.
    for (const auto& l : slot.labels) {
        bool ok = false;
        l.text.toDouble(&ok);
        EXPECT_TRUE(ok && l.text.indexOf('.') == l.text.size() - 3) << l.text.toStdString();
    }
}

TEST(FaceAnalysis, GlabellaFromTheSectionOrTheBrowMean) {
    FaceAnalysisInput in = syntheticInput();
    // The section: points at brow height; only those with z strictly between the brow
    // heads (-15, 15) count, of which the most forward one wins.
    in.section = [](const glm::vec3&, const glm::vec3&) {
        return std::vector<glm::vec3>{{40, -30, -20}, {26, -30, -5}, {29, -30, 2}, {27, -30, 14}, {50, -30, 15}};
    };
    AnalysisSlotData slot;
    FaceAnalysisResult r = runFaceAnalysis(in, slot);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.glabellaFromSection);
    EXPECT_EQ(r.glabella, glm::vec3(29, -30, 2));
    // An empty section: the mean of landmarks 21 and 22, logged.
    in.section = [](const glm::vec3&, const glm::vec3&) { return std::vector<glm::vec3>{}; };
    testsupport::LogCapture log;
    r = runFaceAnalysis(in, slot);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.glabellaFromSection);
    EXPECT_EQ(r.glabella, glm::vec3(22, -30, 0));
    EXPECT_TRUE(log.contains("glabella"));
    for (double a : r.angleValues) EXPECT_TRUE(std::isfinite(a));
}

TEST(FaceAnalysis, MissingOrUnsetLandmarksSkipTheModel) {
    struct Case {
        const char* what;
        std::function<void(FaceAnalysisInput&)> spoil;
    };
    const Case cases[] = {
        {"69 landmarks", [](FaceAnalysisInput& in) { in.landmarks.resize(69); }},
        {"landmark 40 unset", [](FaceAnalysisInput& in) { in.landmarkVertices[40] = 0; }},
        {"landmark 68 unset", [](FaceAnalysisInput& in) { in.landmarkVertices[68] = 0; }},
        {"short slot list", [](FaceAnalysisInput& in) { in.landmarkVertices.resize(68); }},
        {"NaN position", [](FaceAnalysisInput& in) { in.landmarks[33].y = NAN; }},
        {"no frame", [](FaceAnalysisInput& in) { in.frameDepth = glm::vec3(0); }},
    };
    for (const Case& c : cases) {
        FaceAnalysisInput in = syntheticInput();
        c.spoil(in);
        AnalysisSlotData slot;
        slot.labels.push_back({{}, "1.00"});  // left from an earlier run
        testsupport::LogCapture log;
        const FaceAnalysisResult r = runFaceAnalysis(in, slot);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(slot.labels.empty()) << c.what;
        EXPECT_TRUE(slot.measures.empty()) << c.what;
        EXPECT_TRUE(r.textures.empty()) << c.what;
        EXPECT_TRUE(log.contains("facial analysis skipped")) << c.what;
    }
}

TEST(FaceAnalysis, CommonLevelComesFromTheCurrentModel) {
    FaceAnalysisInput in = syntheticInput();
    in.currentLandmarks = syntheticFace();
    in.currentLandmarks[33] += glm::vec3(0, 0, 17);  // the current model's nose base
    AnalysisSlotData slot;
    ASSERT_TRUE(runFaceAnalysis(in, slot).ok);
    // Lower-court measure (33 to 8, direction lateral, offset -50): both carried ends at
    // z = 17 - 50.
    const glm::vec3 d(0, 0, 1);
    for (int rec : {6, 7}) {
        const glm::vec4 m = slot.measures[size_t(rec)];
        EXPECT_NEAR(glm::dot(glm::vec3(m) + m.w * d, d), -33.0f, 1e-4f);
    }
}

TEST(FaceAnalysis, ViewsOfTheStepsTurnTheLabelQuads) {
    std::vector<std::pair<int, bool>> calls;
    FaceAnalysisInput in = syntheticInput();
    in.setView = [&](int code, bool store) {
        calls.emplace_back(code, store);
        return viewRotationOfCode(code);
    };
    AnalysisSlotData slot;
    ASSERT_TRUE(runFaceAnalysis(in, slot).ok);
    // Courts, five eyes, face shape, brows in front; nose and angles at 45 degrees; the
    // model ends in the front view without renewing the stored rotation.
    const std::vector<std::pair<int, bool>> want = {{1, true}, {1, false}, {1, true}, {1, true}, {1, true},
                                                    {6, true}, {1, false}, {1, true}, {6, true}, {1, false}};
    EXPECT_EQ(calls, want);
    // Angle quads of the 45-degree view: the template square turned by V^-1 (about y).
    const glm::mat3 inv = glm::inverse(viewRotationOfCode(6));
    const glm::vec3 v36 = syntheticFace()[36];
    const glm::vec3 push = -8.0f * (inv * glm::vec3(0, 0, 1));
    const glm::vec3 want0 = inv * glm::vec3(0, 10, 10) + v36 + push;
    const glm::vec3 got0 = slot.angleLabels.corners[12];
    EXPECT_NEAR(glm::distance(got0, want0), 0.0f, 1e-4f);
    EXPECT_NEAR(inv[2][0], -std::sqrt(0.5f), 1e-5f);
}
