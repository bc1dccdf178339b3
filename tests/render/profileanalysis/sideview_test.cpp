// The side-view E-line and chin front point against the section method and hand values,
// and the landmark region masks against an independent point-in-polygon fill.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "profilefixture.h"
#include "profilemeshes.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/landmarkmasks.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/renderfixture.h"
#include "render/overlays/profilemeasures.h"
#include "render/overlays/sideprofileanalysis.h"
#include "support/testsupport.h"

namespace {

// Hand values of the extruded profile (see ELineOfAnExtrudedProfileClosedAtTheBack).
std::array<double, 4> handValues() {
    // The line runs through the nose point (24, 3) and the chin point (14, 58), so its direction
    // is (-10, 55) and (55, 10) is normal to it. For (12, 24) the numerator is |55 * -12 + 10 *
    // 21| = 450, and 450 / 55.9 gives 8.05. Only (20, 34) lies on the other side of the line,
    // hence its minus sign.
    const double len = std::sqrt(10.0 * 10.0 + 55.0 * 55.0);
    auto dist = [&](double x, double y) { return std::fabs(55.0 * (x - 24.0) + 10.0 * (y - 3.0)) / len; };
    return {dist(6, 16), dist(12, 24), -dist(20, 34), dist(4, 44)};
}

// Parses the label texts 40 to 43 of the slot back into numbers. The index is not checked, so the
// slot must already hold at least 44 labels, and the results carry the rounding of the text.
std::array<double, 4> labelValues(const markRender& marks, int slot) {
    std::array<double, 4> v{};
    for (size_t i = 0; i < 4; ++i) v[i] = marks.analysisLabels[size_t(slot)][40 + i].text.toDouble();
    return v;
}

// Crossing-number test of the pixel centre (x + 0.5, y + 0.5) against a polygon.
bool inside(const std::vector<glm::vec2>& poly, float x, float y) {
    // Pairing each vertex with its predecessor, starting from the last one, includes the closing
    // edge. An empty polygon never enters the loop and gives false.
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const glm::vec2 a = poly[i], b = poly[j];
        // The half-open comparison counts a vertex shared by two edges once when the outline
        // passes through its height. It also skips horizontal edges, so the division by b.y - a.y
        // is never by zero.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Distance from a point to the polygon's outline.
float edgeDistance(const std::vector<glm::vec2>& poly, const glm::vec2& p) {
    // An empty polygon returns this start value, which counts as far from any pixel.
    float best = 1e30f;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const glm::vec2 a = poly[j], b = poly[i], d = b - a;
        // Clamping t keeps the nearest point on the segment instead of its infinite line. The
        // floor of 1e-12 avoids 0 / 0 for a repeated vertex, where t becomes 0 and the distance is
        // that to the vertex itself.
        const float t = glm::clamp(glm::dot(p - a, d) / std::max(glm::dot(d, d), 1e-12f), 0.0f, 1.0f);
        best = std::min(best, glm::distance(p, a + t * d));
    }
    return best;
}

}  // namespace

// Prepares an 800 x 800 view and the face scan marks for each test. The marks must exist before
// side() is called, because the services take their raw pointer.
class SideView : public ProfileFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        resizeView(800, 800);
        makeFaceScanMarks();
    }
    SideProfileServices side() {
        SideProfileServices s;
        // Borrowed from the fixture, which has to outlive the services; the draw callback below
        // captures the fixture in the same way.
        s.marks = marks.get();
        s.drawMesh = [this](MeshOperationCls* m) { mesh->drawMesh(m, 1.0f, true); };
        return s;
    }
};

TEST_F(SideView, ELineOfTheExtrudedProfileMatchesHandValuesAndTheSectionMethod) {
    MeshOperationCls* face = load(profiletest::makeExtrudedFace(profiletest::faceProfile()));
    runRickettsLineTask(side(), face);
    EXPECT_TRUE(marks->profileAnalysisShown);
    // Stops the test here if labels are absent, since labelValues() reads entries 40 to 43 without
    // a check.
    ASSERT_EQ(marks->analysisLabels[0].size(), 44u);
    const std::array<double, 4> image = labelValues(*marks, 0);
    const std::array<double, 4> hand = handValues();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(image[i], hand[i], 1.0) << "profile point " << i;
        EXPECT_EQ(image[i] > 0, hand[i] > 0) << "sign of profile point " << i;
    }
    // Measuring needs a side view, so the model matrix has to be put back to its base afterwards.
    EXPECT_EQ(face->modelMatrix, face->baseMatrix) << "left in the front view";
    EXPECT_EQ(marks->elineQuadTextures[0].size(), 4u);
    ASSERT_EQ(marks->rickettsValues.size(), 2u);
    // This entry belongs to the second profile point, about 8.05. Rounding to two decimals shifts
    // a value by at most 0.005, which is the tolerance.
    EXPECT_NEAR(marks->rickettsValues[0], image[1], 5e-3) << "the label shows two decimals";
    // The section method on the same model.
    marks->rickettsValues.clear();
    // Emptied so that the 44 labels counted below can only come from the section method and not
    // from the side view run.
    marks->analysisLabels[0].clear();
    runProfileMeasureTask(section(), face, nullptr);
    ASSERT_EQ(marks->analysisLabels[0].size(), 44u);
    const std::array<double, 4> cut = labelValues(*marks, 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(cut[i], image[i], 1.0) << "profile point " << i;
}

TEST_F(SideView, LandmarkOutsideTheViewWritesNothingButFinishes) {
    MeshOperationCls* face = load(profiletest::makeExtrudedFace(profiletest::faceProfile()));
    // The chin landmark far below the view.
    face->verts[size_t(face->fmi[8])].vert.y += 5000.0f;
    // Forced to false so that the expectation after the run proves that the task itself set it,
    // even though it had nothing to measure.
    marks->profileAnalysisShown = false;
    runRickettsLineTask(side(), face);
    EXPECT_TRUE(marks->profileAnalysisShown);
    EXPECT_TRUE(marks->eLinePoints[0].empty());
    EXPECT_TRUE(marks->analysisLabels[0].empty());
    EXPECT_TRUE(marks->rickettsValues.empty());
}

TEST_F(SideView, ChinFrontPointAndSide) {
    MeshOperationCls* face = load(profiletest::makeExtrudedFace(profiletest::faceProfile()));
    // Frontmost profile between a third of the way from the lower lip (y 34) to the chin
    // (y 70), i.e. y 46 .. 70: the chin point (14, 58).
    const int nose = face->fmi[30];
    runChinFrontPtTask(side(), face, nose);
    EXPECT_TRUE(marks->chinPointReady);
    EXPECT_NEAR(marks->chinFrontPoint.x, 14.0f, 1.0f);
    EXPECT_NEAR(marks->chinFrontPoint.y, 58.0f, 1.0f);
    // Skips index 0 and five complete rings of polygon.size() vertices, then takes point 17 of the
    // ring reached.
    const int back = 1 + 5 * int(profiletest::faceProfile().polygon.size()) + 17;  // (-100, 90) on ring 5
    // Copied now because the next run overwrites chinSide.
    const int noseSide = marks->chinSide;
    runChinFrontPtTask(side(), face, back);
    EXPECT_EQ(marks->chinSide, -noseSide) << "the nose and the back of the head lie on opposite sides";
    // Needed beside the comparison above: two sides of 0 would also satisfy "equal to the
    // negative".
    EXPECT_NE(noseSide, 0);
    // The nearest invalid index at each end of the vertex array. The task must still report that
    // it finished, with 0 for "no side".
    for (int bad : {-1, int(face->verts.size())}) {
        marks->chinPointReady = false;
        runChinFrontPtTask(side(), face, bad);
        EXPECT_TRUE(marks->chinPointReady);
        EXPECT_EQ(marks->chinSide, 0) << "reference " << bad;
    }
    EXPECT_EQ(face->modelMatrix, face->baseMatrix);
}

TEST_F(SideView, RealHeadSideViewAgreesWithTheSectionMethod) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto loaded = profiletest::realHeadScan();
    ASSERT_TRUE(loaded);
    MeshOperationCls* head = load(std::move(loaded));
    runRickettsLineTask(side(), head);
    ASSERT_EQ(marks->eLinePoints[0].size(), 10u) << "the side view found an E-line";
    const std::vector<glm::vec3> e = marks->eLinePoints[0];
    // Simplifies to 0.75 e[0] + 0.25 e[1], the point a quarter of the way along the drawn line:
    // ends at 0 and 100 would give 25. The drawn line therefore starts beyond the nose point.
    const glm::vec3 n = 0.5f * (e[0] + e[1]) + 0.25f * (e[0] - e[1]);
    EXPECT_LT(glm::distance(n, head->fmiCoords[30]), 5.0f) << "E-line nose point against landmark 30";
    const std::array<double, 4> image = labelValues(*marks, 0);
    marks->analysisLabels[0].clear();
    runProfileMeasureTask(section(), head, nullptr);
    ASSERT_EQ(marks->analysisLabels[0].size(), 44u) << "the section method found an E-line";
    const std::array<double, 4> cut = labelValues(*marks, 0);
    // The tolerance is twice that of the extruded profile.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(image[i], cut[i], 2.0) << "profile point " << i;
}

TEST_F(SideView, MasksEqualAPointInPolygonFillOfTheProjectedLandmarks) {
    MeshOperationCls* head = load(scaledExampleHead(1.0f));
    struct Case {
        LandmarkMask kind;
        int view;
    };
    for (const Case c : {Case{LandmarkMask::Eyes, 1}, Case{LandmarkMask::FaceDiff, 1}, Case{LandmarkMask::SideProfile, 2},
                         Case{LandmarkMask::Nose, 1}}) {
        SCOPED_TRACE(int(c.kind));
        head->setViewMode(3);  // another view first: the mask puts its own in place
        const cv::Mat mask = landmarkMaskOf(c.kind, head, &scene);
        ASSERT_EQ(mask.rows, H);
        ASSERT_EQ(mask.cols, W);
        ASSERT_EQ(mask.type(), CV_8UC3);
        // A separate object given the same base matrix yields the expected matrix for the view
        // code without relying on the state that the mask left in head.
        MeshOperationCls view;
        view.baseMatrix = head->baseMatrix;
        view.setViewMode(c.view);
        EXPECT_EQ(head->modelMatrix, view.modelMatrix) << "the view stays at the mask's code";
        // Independent projection: glm::project with the camera of the view.
        const glm::mat4 P = getCamera()->getMatrix();
        // Projects landmark k to window pixels with the model matrix left by the mask call, so it
        // may only be used after that call. The absolute value accepts negative landmark entries.
        // Window y starts at the bottom, and the comparison below uses it directly as the mask
        // row, so row 0 is the bottom row.
        auto L = [&](int k) {
            const glm::vec3 w = glm::project(head->verts[size_t(std::abs(head->fmi[size_t(k)]))].vert, head->modelMatrix, P,
                                             glm::vec4(0, 0, W, H));
            return glm::vec2(w);
        };
        std::vector<std::vector<glm::vec2>> filled, cut;
        switch (c.kind) {
        case LandmarkMask::Eyes:
            filled = {{L(36), L(37), L(38), L(39), L(40), L(41)}, {L(42), L(43), L(44), L(45), L(46), L(47)}};
            break;
        case LandmarkMask::FaceDiff: {
            // Each side limit lies a quarter of the way from the outer landmark to the brow one:
            // with landmark 0 at x 100 and landmark 17 at x 140, xL is 110.
            const float xL = 0.75f * L(0).x + 0.25f * L(17).x, xR = 0.75f * L(16).x + 0.25f * L(26).x;
            const float yB = 0.8f * L(18).y + 0.2f * L(68).y;
            filled = {{{xL, yB}, {xL, L(30).y}, {xR, L(30).y}, {xR, yB}, {L(25).x, L(68).y}, {L(18).x, L(68).y}}};
            // Taken out of the filled hexagon again, so a pixel inside both polygons is expected
            // to be black.
            cut = {{{L(18).x, L(18).y}, {L(18).x, L(40).y}, {L(25).x, L(40).y}, {L(25).x, L(25).y}}};
            break;
        }
        case LandmarkMask::SideProfile: {
            std::vector<glm::vec2> p;
            // Follows landmarks 0 to 8, then runs to the right image border, along it to y 0 and
            // back through landmark 68, which closes the region.
            for (int k = 0; k <= 8; ++k) p.push_back(L(k));
            p.push_back({float(W), L(8).y});
            p.push_back({float(W), 0.0f});
            p.push_back(L(68));
            filled = {p};
            break;
        }
        case LandmarkMask::Nose: {
            const float ym = 0.5f * (L(21).y + L(22).y);
            filled = {{{L(21).x, ym}, {L(22).x, ym}, {L(35).x, L(33).y}, {L(31).x, L(33).y}}};
            break;
        }
        }
        const cv::Vec3b on = c.kind == LandmarkMask::FaceDiff ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 255);
        int set = 0, interior = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                bool want = false, nearEdge = false;
                for (const auto& poly : filled) {
                    // Several filled polygons form a union. The cut polygons are applied after all
                    // of them, so a cut wins over any fill.
                    want = want || inside(poly, p.x, p.y);
                    nearEdge = nearEdge || edgeDistance(poly, p) < 2.0f;
                }
                for (const auto& poly : cut) {
                    if (inside(poly, p.x, p.y)) want = false;
                    nearEdge = nearEdge || edgeDistance(poly, p) < 2.0f;
                }
                const cv::Vec3b got = mask.at<cv::Vec3b>(y, x);
                set += got == on;
                if (nearEdge) continue;
                interior += want;
                // The second condition catches a pixel that should be empty but holds some other
                // colour: it differs from the mask colour, so the first condition alone would
                // accept it.
                if ((got == on) != want || (!want && got != cv::Vec3b(0, 0, 0))) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "pixels away from the outlines that differ";
        // Without this, polygons projected outside the image would agree with an empty mask and
        // pass with no wrong pixel.
        EXPECT_GT(interior, 50) << "the polygons cover the face";
        EXPECT_GT(set, 50);
    }
}
