// The 53 analysis items on the synthetic face, against values worked out by hand from its
// points (support/syntheticface.h).
#include "core/faceanalysis/analysisitems.h"

#include "support/syntheticface.h"
#include "support/testsupport.h"

#include <set>

using namespace analysisitems;

namespace {

// Each call builds a fresh set of inputs, so a test can move or clear points without affecting
// another. The placed and set flags and the aesthetic line points are left at their defaults;
// under those defaults the points count as present and the four aesthetic line items read "0mm".
// The lateral axis is +z, which leaves x for depth and y for height.
ItemInputs syntheticInputs() {
    ItemInputs in;
    in.landmarks = syntheticFace();
    in.softTissue = syntheticSoftTissue();
    in.lateralAxis = glm::vec3(0.0f, 0.0f, 1.0f);
    return in;
}

// An unknown key is reported with EXPECT_NE because the ASSERT macros cannot be used in a function
// that returns a value. The null check then keeps the call from dereferencing the pointer, and the
// caller gets an empty string on top of the recorded failure.
QString textOf(const char* key, const ItemInputs& in) {
    const ItemSpec* spec = findItem(QString::fromLatin1(key));
    EXPECT_NE(spec, nullptr) << key;
    return spec ? evaluateItem(*spec, in).text : QString();
}

// Positions in the softTissue array, needed by the tests that move single points. They must stay
// in step with the order in which syntheticSoftTissue() fills it.
enum SoftTissueIndex { kG = 1, kEnR = 4, kEnL = 5, kPn = 16, kSn = 19, kPg = 27 };

struct Row {
    const char* key;
    const char* text;
};
// Texts are compared exactly, so unit, sign and the two decimals all count. The ratio row, for
// example, is the two lip length rows divided: 15.00 / 10.00 = 1.50. The degree sign is compared
// as UTF-8, so this file must be compiled with that encoding.
const Row kHandTable[] = {
    {"upperCourt", "60.00mm"},
    {"middleCourt", "70.00mm"},
    {"lowerCourt", "25.00mm"},
    {"littleLowerCourt", "10.00mm"},
    {"fiveEyes1", "30.00mm"},
    {"fiveEyes2", "30.00mm"},
    {"fiveEyes3", "30.00mm"},
    {"fiveEyes4", "30.00mm"},
    {"fiveEyes5", "30.00mm"},
    {"pupillaryDistance", "60.00mm"},
    {"innerPalpebralDistance", "30.08mm"},
    {"externalPalpebralDistance", "90.01mm"},
    {"eyebrowDistance", "30.00mm"},
    {"leftEeyebrowLength", "45.59mm"},
    {"leftPalpebralFissureHeight", "10.00mm"},
    {"leftPalpebralFissureWidth", "30.68mm"},
    {"leftExtrapupillaryCanthusDistance", "15.17mm"},
    {"leftCornealDiameter", "22.36mm"},
    {"leftLateralCanthus", "90.00°"},
    {"leftMedialCanthus", "90.00°"},
    {"leftOcularFissureAngle", "9.46°"},
    {"rightEeyebrowLength", "45.59mm"},
    {"rightPalpebralFissureHeight", "10.00mm"},
    {"rightPalpebralFissureWidth", "30.13mm"},
    {"rightExtrapupillaryCanthusDistance", "16.61mm"},
    {"rightCornealDiameter", "22.36mm"},
    {"rightLateralCanthus", "90.00°"},
    {"rightMedialCanthus", "90.00°"},
    {"rightOcularFissureAngle", "3.81°"},
    {"mouthWidth", "50.00mm"},
    {"upperLipheight", "4.00mm"},
    {"lowerLipHeight", "9.00mm"},
    {"upperLipThickness", "1.00mm"},
    {"lowerLipThickness", "4.00mm"},
    {"pogonionSubnasaleVDistance", "3.00mm"},
    {"upperLipLength", "10.00mm"},
    {"lowerLipLength", "15.00mm"},
    {"upperLowerLipRatio", "1:1.50"},
    {"labialSpace", "2.00mm"},
    {"noseBridgeLength", "52.39mm"},
    {"noseBridgeHeight", "55.00mm"},
    {"noseTipHeight", "12.00mm"},
    {"mountainRootHeight", "15.50mm"},
    {"nasalWidth", "34.03mm"},
    {"subnasaleDistance", "0mm"},
    {"labraleSuperiusDistance", "0mm"},
    {"labraleInferiusDistance", "0mm"},
    {"mentolabialSulcus", "0mm"},
    {"nasofrontalAngle", "159.16°"},
    {"nasorostralAngle", "103.32°"},
    {"nasolabialAngle", "134.42°"},
    {"mouthInclination", "3.43°"},
    {"faceAngle", "168.08°"},
};

}  // namespace

TEST(AnalysisItems, TableHoldsEachKeyOnce) {
    ASSERT_EQ(itemTable().size(), size_t(kItemCount));
    // Holding std::string makes the set compare by content, so two rows spelling the same key
    // collide and insert() returns false in second.
    std::set<std::string> keys;
    for (const ItemSpec& s : itemTable()) {
        EXPECT_TRUE(keys.insert(s.key).second) << s.key;
        EXPECT_TRUE(s.viewCode == kFrontView || s.viewCode == kSideView) << s.key;
    }
    EXPECT_EQ(findItem("noSuchItem"), nullptr);
    EXPECT_EQ(findItem(""), nullptr);
}

TEST(AnalysisItems, SyntheticFaceGivesTheHandComputedTexts) {
    // Raising kItemCount without adding a hand-computed row stops the build here.
    static_assert(sizeof(kHandTable) / sizeof(kHandTable[0]) == kItemCount, "one row per item");
    const ItemInputs in = syntheticInputs();
    for (const Row& row : kHandTable) {
        const ItemSpec* spec = findItem(QString::fromLatin1(row.key));
        // An unknown key ends the whole test, since the next step dereferences spec. A wrong text
        // below only records a failure and the remaining rows still run.
        ASSERT_NE(spec, nullptr) << row.key;
        const ItemResult r = evaluateItem(*spec, in);
        EXPECT_TRUE(r.measured) << row.key << ": " << r.missing;
        EXPECT_EQ(r.text.toStdString(), std::string(row.text)) << row.key;
    }
}

TEST(AnalysisItems, ViewsAndDrawingCodesFollowTheTable) {
    struct Case {
        const char* key;
        int view;
        Measure measure;
        int kind, label, projection;
    };
    const Case cases[] = {
        {"upperCourt", kFrontView, Measure::Distance, 4, 3, 1},
        {"fiveEyes3", kFrontView, Measure::Distance, 5, 0, 1},
        {"rightPalpebralFissureWidth", kFrontView, Measure::Distance, 4, 0, 1},
        {"leftPalpebralFissureWidth", kFrontView, Measure::Distance, 6, 0, 1},
        {"pogonionSubnasaleVDistance", kSideView, Measure::SignedDistance, 6, 0, 1},
        {"upperLowerLipRatio", kFrontView, Measure::Ratio, 6, 3, 1},
        {"leftLateralCanthus", kFrontView, Measure::Angle, 6, 3, 1},
        {"rightLateralCanthus", kFrontView, Measure::Angle, 6, 2, 1},
        {"faceAngle", kSideView, Measure::Angle, 6, 3, 0},
        {"mentolabialSulcus", kSideView, Measure::EPlaneDistance, 6, 3, 1},
        {"noseTipHeight", kSideView, Measure::Distance, 6, 3, 1},
    };
    for (const Case& c : cases) {
        const ItemSpec* s = findItem(QString::fromLatin1(c.key));
        ASSERT_NE(s, nullptr) << c.key;
        EXPECT_EQ(s->viewCode, c.view) << c.key;
        EXPECT_EQ(s->measure, c.measure) << c.key;
        EXPECT_EQ(s->kind, c.kind) << c.key;
        EXPECT_EQ(s->labelCode, c.label) << c.key;
        // The projection is compared for angle items only, so the last column of the other rows
        // has no effect on the result.
        if (c.measure == Measure::Angle) EXPECT_EQ(s->projection, c.projection) << c.key;
    }
}

// The inner corner of one eye moves in x and y only, and the width must stay at 30.00mm because
// the item measures along z alone. A straight-line distance would not: 30 mm sideways with 9 mm of
// depth gives sqrt(900 + 81) = 31.32.
TEST(AnalysisItems, FiveEyesMiddleIgnoresHeightAndDepth) {
    for (const glm::vec3 shift : {glm::vec3(0, 0, 0), glm::vec3(9, 0, 0), glm::vec3(0, -7, 0), glm::vec3(-5, 11, 0)}) {
        ItemInputs in = syntheticInputs();
        in.softTissue[kEnL] += shift;
        EXPECT_EQ(textOf("fiveEyes3", in), "30.00mm") << shift.x << " " << shift.y;
    }
}

// The result is Sn depth minus Pg depth along x: 26 - 23 = 3, 26 - 30 = -4 and 20.5 - 20 = 0.5. It
// turns negative once Pg lies deeper in x than Sn.
TEST(AnalysisItems, PogonionSubnasaleIsSignedBySubnasaleDepth) {
    struct Case {
        float snDepth, pgDepth;
        const char* text;
    };
    for (const Case c : {Case{26, 23, "3.00mm"}, Case{26, 30, "-4.00mm"}, Case{20.5f, 20, "0.50mm"}}) {
        ItemInputs in = syntheticInputs();
        in.softTissue[kSn].x = c.snDepth;
        in.softTissue[kPg].x = c.pgDepth;
        EXPECT_EQ(textOf("pogonionSubnasaleVDistance", in), c.text) << c.snDepth << " " << c.pgDepth;
    }
}

TEST(AnalysisItems, LipRatioIsLowerOverUpperLength) {
    const ItemInputs in = syntheticInputs();
    // The text puts the upper lip at 1, so 15 / 10 prints as 1:1.50, while value1 and value2 keep
    // the two lengths themselves.
    const ItemResult r = evaluateItem(*findItem("upperLowerLipRatio"), in);
    EXPECT_EQ(r.text, "1:1.50");
    EXPECT_NEAR(r.value1, 10.0, 1e-5);  // upper lip, Sn to St
    EXPECT_NEAR(r.value2, 15.0, 1e-5);  // lower lip, St to Me'
}

TEST(AnalysisItems, AestheticLineItemsNeedTenPoints) {
    ItemInputs in = syntheticInputs();
    // Nine points already contain the pairs of the first three items, yet all four must fall back
    // to "0mm". This counts as measured, not as missing, but there is nothing to draw.
    in.eLinePoints.assign(9, glm::vec3(1.0f, 2.0f, 3.0f));
    for (const char* key : {"subnasaleDistance", "labraleSuperiusDistance", "labraleInferiusDistance",
                            "mentolabialSulcus"}) {
        const ItemResult r = evaluateItem(*findItem(key), in);
        EXPECT_EQ(r.text, "0mm") << key;
        EXPECT_TRUE(r.measured) << key;
        EXPECT_FALSE(r.draws) << key;
    }
    // Ten points: pairs (2, 3), (4, 5), (6, 7), (8, 9); + when the second is deeper.
    in.eLinePoints = {{0, 0, 0}, {0, 9, 0}, {10, 0, 0},  {13, 4, 0},  {20, 10, 0},
                      {17, 14, 0}, {5, 20, 0}, {5, 20, 2}, {8, 30, 0}, {2, 22, 0}};
    EXPECT_EQ(textOf("subnasaleDistance", in), "5.00mm");
    // Depth is x and the size is the straight-line length. Pair (4, 5) differs by (-3, 4, 0), so
    // the length is 5 and the sign is minus because x falls from 20 to 17. Pair (8, 9) differs by
    // (-6, -8, 0), which gives -10.
    EXPECT_EQ(textOf("labraleSuperiusDistance", in), "-5.00mm");
    EXPECT_EQ(textOf("labraleInferiusDistance", in), "-2.00mm");  // equal depth: -
    EXPECT_EQ(textOf("mentolabialSulcus", in), "-10.00mm");
    const ItemResult r = evaluateItem(*findItem("subnasaleDistance"), in);
    EXPECT_TRUE(r.draws);
    // The drawn segment runs between the two points of the pair themselves, in their order.
    EXPECT_EQ(r.a, glm::vec3(10, 0, 0));
    EXPECT_EQ(r.b, glm::vec3(13, 4, 0));
}

TEST(AnalysisItems, AnglesIgnoreTheOffsetsTheirPlaneDropsOut) {
    // Sagittal angles (projection 0) ignore lateral offsets of the arms, frontal ones
    // (projection 1) depth offsets.
    ItemInputs in = syntheticInputs();
    // z is the lateral direction, so these shifts vanish when the angle is taken in the x-y plane.
    in.softTissue[kG].z += 6.0f;
    in.softTissue[kPn].z -= 4.0f;
    EXPECT_EQ(textOf("nasofrontalAngle", in), "159.16\u00B0");
    in = syntheticInputs();
    // Here the shifts are in depth, which the frontal plane of the canthus angle leaves out.
    in.landmarks[44].x += 7.0f;
    in.landmarks[46].x -= 3.0f;
    EXPECT_EQ(textOf("leftLateralCanthus", in), "90.00\u00B0");
    // The same offsets in the plane of the angle do change it.
    in = syntheticInputs();
    // y lies in the frontal plane, so the arm really turns. This shows that the unchanged results
    // above do not come from ignoring the point altogether.
    in.landmarks[44].y -= 5.0f;
    EXPECT_NE(textOf("leftLateralCanthus", in), "90.00\u00B0");
}

TEST(AnalysisItems, MissingPointsGiveNoTextAndOtherItemsStillRun) {
    ItemInputs in = syntheticInputs();
    in.softTissuePlaced.assign(32, true);
    // The coordinates of Sn stay in the array; the flag alone makes the point missing.
    in.softTissuePlaced[kSn] = false;
    const ItemResult r = evaluateItem(*findItem("middleCourt"), in);
    EXPECT_FALSE(r.measured);
    EXPECT_FALSE(r.draws);
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_EQ(r.missing, "Sn");
    // Neither of these items uses Sn, so one unplaced point must not stop them.
    EXPECT_EQ(textOf("upperCourt", in), "60.00mm");
    EXPECT_EQ(textOf("eyebrowDistance", in), "30.00mm");

    // No soft-tissue set at all: every item that needs one is empty, landmark items run.
    in = syntheticInputs();
    in.softTissue.clear();
    EXPECT_EQ(textOf("faceAngle", in), "");
    // All missing points are named, not just the first, joined by a comma and a space in this
    // exact order.
    EXPECT_EQ(evaluateItem(*findItem("faceAngle"), in).missing, "Sn, N', Pg'");
    EXPECT_EQ(textOf("leftCornealDiameter", in), "22.36mm");

    // Unset landmarks.
    in = syntheticInputs();
    in.landmarkSet.assign(70, true);
    in.landmarkSet[21] = false;
    EXPECT_EQ(textOf("eyebrowDistance", in), "");
    // A missing landmark is reported as L and its index.
    EXPECT_EQ(evaluateItem(*findItem("eyebrowDistance"), in).missing, "L21");
    // With the landmarks gone altogether, only items built from soft-tissue points, such as
    // upperCourt, can still give a text.
    in.landmarks.clear();
    in.landmarkSet.clear();
    EXPECT_EQ(textOf("leftCornealDiameter", in), "");
    EXPECT_EQ(textOf("upperCourt", in), "60.00mm");
}

// The second arm of the angle is no measured point: it starts at the inner eye corner and follows
// the lateral axis, with the same length as the distance to point 7 (left) or 6 (right). The left
// arm runs towards +z and the right one towards -z, so a single sign for both sides would break
// one of them.
TEST(AnalysisItems, OcularFissureArmRunsAlongTheLateralAxis) {
    ItemInputs in = syntheticInputs();
    const ItemResult r = evaluateItem(*findItem("leftOcularFissureAngle"), in);
    const glm::vec3 enl = in.softTissue[kEnL];
    const float d = glm::length(in.softTissue[7] - enl);
    EXPECT_NEAR(glm::length(r.b - (enl + d * glm::vec3(0, 0, 1))), 0.0f, 1e-4f);
    const ItemResult right = evaluateItem(*findItem("rightOcularFissureAngle"), in);
    const glm::vec3 enr = in.softTissue[kEnR];
    EXPECT_NEAR(glm::length(right.b - (enr - glm::length(in.softTissue[6] - enr) * glm::vec3(0, 0, 1))), 0.0f, 1e-4f);
}
