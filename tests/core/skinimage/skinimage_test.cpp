// The image helpers of the skin analysis against hand values: rectangle checks and clamps,
// erasing rectangles, the side-by-side grid difference, the pixel polyline, the cv::Point2f
// curve functions, texture squares and rectangle pairs, the spot detection on dots of known
// areas, the patch and pimple regions of a generated face texture, and texture points
// located on a grid with linear texture coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/system/bodypartchoosebackends.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "support/meshfixtures.h"
#include "support/skinfixture.h"
#include "support/testsupport.h"

namespace {

// The body-part type for the life of one scope (the M-face types use three slots and
// smaller margins).
struct BodyType {
    int before = BodyPartChooseBackends::qelReconType();
    explicit BodyType(int code) { BodyPartChooseBackends::setQelReconType(code); }
    ~BodyType() { BodyPartChooseBackends::setQelReconType(before); }
};
constexpr int kMFace = 0, kOtherFace = 1;

std::unique_ptr<MeshOperationCls> texturedMesh(int w, int h) {
    auto m = std::make_unique<MeshOperationCls>();
    m->texture = QImage(w, h, QImage::Format_ARGB32);
    m->texture.fill(Qt::white);
    return m;
}

bool sameRect(const cv::Rect2f& a, const cv::Rect2f& b) {
    return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f && std::abs(a.width - b.width) < 1e-3f &&
           std::abs(a.height - b.height) < 1e-3f;
}

}  // namespace

// ---------------------------------------------------------------- rectangles

TEST(SkinRects, InsideTestAndClampToTheMatrix) {
    const cv::Mat m(40, 40, CV_8UC1);
    struct Case {
        cv::Rect in;
        bool inside;
        cv::Rect clamped;
    };
    const Case cases[] = {
        {{-5, 10, 50, 50}, false, {0, 10, 40, 30}},
        {{0, 0, 40, 40}, true, {0, 0, 40, 40}},
        {{10, 5, 31, 3}, false, {10, 5, 30, 3}},
        {{3, -2, 4, 4}, false, {3, 0, 4, 4}},
        {{39, 39, 1, 1}, true, {39, 39, 1, 1}},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(ImgProcessCls::alertRectOutofRange(m, c.in), c.inside) << c.in;
        EXPECT_EQ(log.contains("roi out of range!"), !c.inside) << c.in;
        cv::Rect r = c.in;
        ImgProcessCls::clampRectToMat(m, r);
        EXPECT_EQ(r, c.clamped) << c.in;
    }
}

TEST(SkinRects, EraseRectsCoversTheTruncatedStartToTheRoundedUpEndAndClipsToTheMask) {
    struct Case {
        cv::Rect2f rect;
        cv::Rect zeroed;  // hand count: columns trunc(x) .. < x + w, rows likewise, in the mask
    };
    const Case cases[] = {
        {{2.5f, 3.2f, 4.0f, 2.5f}, {2, 3, 5, 3}},    // columns 2..6 (6 < 6.5), rows 3..5 (5 < 5.7)
        {{8.0f, 8.0f, 10.0f, 10.0f}, {8, 8, 2, 2}},  // beyond the corner
        {{-3.0f, -3.0f, 4.0f, 4.0f}, {0, 0, 1, 1}},  // before the corner: column and row 0
        {{20.0f, 0.0f, 5.0f, 5.0f}, {0, 0, 0, 0}},   // outside
        {{1.0f, 1.0f, 0.0f, 3.0f}, {0, 0, 0, 0}},    // empty
    };
    for (const Case& c : cases) {
        cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(255));
        ImgProcessCls::eraseRectsInMask({c.rect}, mask);
        cv::Mat expected(10, 10, CV_8UC1, cv::Scalar(255));
        if (!c.zeroed.empty()) expected(c.zeroed).setTo(0);
        EXPECT_EQ(cv::countNonZero(mask != expected), 0) << c.rect;
    }
    // Polygons reaching outside the mask only lose their outside part.
    cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(255));
    ImgProcessCls::erasePolygons({{{-10, -10}, {30, -10}, {30, 10}, {-10, 10}, {-10, -10}}}, mask, 0.0);
    EXPECT_EQ(cv::countNonZero(mask.rowRange(0, 10)), 0);
    EXPECT_EQ(cv::countNonZero(mask.rowRange(10, 20)), 200);
}

TEST(SkinRects, DecimateGridTakesRightMinusLeftOutsideTheBackground) {
    struct Case {
        std::vector<float> grid;
        int width, rows;
        bool ok;
        std::vector<float> result;
    };
    const Case cases[] = {
        {{1, 2, 1, 5}, 4, 1, true, {0, 3}},
        {{0.5f, 2, 3, 1.5f, 4, 7, 1, 1, 2, 1, 0, 0}, 6, 2, true, {1, 2, 4, 0, 0, -2}},
        {{3, 9, 2}, 3, 1, true, {6}},  // odd width: the middle column is the right half's first
        {{1, 2, 1}, 4, 1, false, {42}},
        {{1, 2, 1, 5}, 2, 1, false, {42}},
    };
    for (const Case& c : cases) {
        std::vector<float> out = {42};
        EXPECT_EQ(ImgProcessCls::decimateGridValues(c.grid, out, c.width, c.rows), c.ok);
        EXPECT_EQ(out, c.result);
    }
}

// ---------------------------------------------------------------- curves

TEST(SkinCurves, DensifyAddsTheStepPixelsOfGapsWiderThanFour) {
    using P = cv::Point;
    struct Case {
        std::vector<P> in, out;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 2}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 2}}},
        {{{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},  // 45 degrees
        {{{0, 0}, {3, 0}}, {{0, 0}, {3, 0}}},  // distance 3
        {{{10, 2}, {4, 0}}, {{10, 2}, {9, 2}, {8, 2}, {7, 1}, {6, 1}, {5, 1}, {4, 0}}},  // towards the second
        {{{0, 0}, {0, 6}, {1, 6}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 6}}},
        {{{3, 0}, {5, 7}}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5}, {4, 6}, {5, 7}}},
        {{}, {}},
        {{{7, 7}}, {{7, 7}}},
    };
    for (const Case& c : cases) {
        std::vector<P> pts = c.in;
        ImgProcessCls::densifyPolyline(pts);
        EXPECT_EQ(pts, c.out);
    }
}

TEST(SkinCurves, PointOverloadsOfTheLineFunctions) {
    using P = cv::Point2f;
    const std::vector<P> line = {{0, 0}, {10, 10}};
    // r(1.4, 5.2) = 0.38, r(5.2, 1.4) = -0.38; the kept point is rounded.
    const std::vector<P> curve = {{1.4f, 5.2f}, {5.2f, 1.4f}};
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 0), P(5, 1));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 1), P(1, 5));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, std::vector<P>{}, 1), P(0, 0));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 2), P(0, 0));

    const auto [side, foot] = ImgProcessCls::getPtMinDistLine2Pt(std::vector<P>{{0, 0}, {2, 2}}, P(2, 0));
    EXPECT_TRUE(side);
    EXPECT_NEAR(foot.x, 1.0f, 1e-6f);
    EXPECT_NEAR(foot.y, 1.0f, 1e-6f);
    testsupport::LogCapture log;
    const auto [flat, zero] = ImgProcessCls::getPtMinDistLine2Pt(std::vector<P>{{3, 4}, {7, 4}}, P(2, 0));
    EXPECT_FALSE(flat);
    EXPECT_EQ(zero, P(0, 0));
    EXPECT_TRUE(log.contains("getPtMinDistLine2Pt Err!"));
}

TEST(SkinCurves, PointOverloadOfTheCommonTangent) {
    using P = cv::Point2f;
    using L = std::vector<P>;
    const L fallback = {{1, 1}, {1, 1}};
    EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves(L{{0, 0}}, L{{10, 0}}), (L{{0, 0}, {10, 0}}));
    // The line through (0, 0) and (10, 0) has (5, 5) below it in image rows (rejected); the
    // line through (5, 5) and (10, 0) has (0, 0) above it (kept).
    EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves(L{{0, 0}, {5, 5}}, L{{10, 0}}), (L{{5, 5}, {10, 0}}));
    {
        testsupport::LogCapture log;
        EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves(L{}, L{{1, 2}}), fallback);
        EXPECT_TRUE(log.contains("pts1.size()==0 || pts2.size()!"));
    }
    {
        // The second curve's point lies above every line from the first curve to it.
        testsupport::LogCapture log;
        EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves(L{{0, 5}, {10, 5}}, L{{5, 0}}), fallback);
        EXPECT_TRUE(log.contains("getTangentLineOfTwoCurves ERR 1!"));
    }
}

// ---------------------------------------------------------------- texture rectangles

TEST(SkinTextureRegions, VertexSquaresPerUsedSlot) {
    auto mesh = texturedMesh(200, 100);
    MeshOperationCls& m = *mesh;
    m.verts.resize(3);
    m.verts[1].uvs[0] = {0.5f, 0.5f};
    m.verts[1].uvs[1] = {0.02f, 0.95f};
    struct Case {
        int code, half, halfAfter;
        std::vector<cv::Rect2f> rects;
    };
    const Case cases[] = {
        // (100, 50) and (4, 95) in pixels; the second square is cut at the left and bottom.
        {kOtherFace, 40, 40, {{60, 10, 80, 80}, {0, 55, 80, 45}}},
        {kMFace, 40, 20, {{80, 30, 40, 40}, {0, 75, 40, 25}}},
    };
    for (const Case& c : cases) {
        BodyType type(c.code);
        std::vector<cv::Rect2f> rects;
        int half = c.half;
        ImgProcessCls::getVertexRoisInTexture(m, rects, 1, half);
        EXPECT_EQ(half, c.halfAfter);
        ASSERT_EQ(rects.size(), c.rects.size());
        for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(sameRect(rects[i], c.rects[i])) << rects[i];
    }
    for (int v : {-1, 3, 1000}) {
        testsupport::LogCapture log;
        std::vector<cv::Rect2f> rects;
        int half = 40;
        ImgProcessCls::getVertexRoisInTexture(m, rects, v, half);
        EXPECT_TRUE(rects.empty());
        EXPECT_TRUE(log.contains("is not a vertex of the model")) << v;
    }
}

TEST(SkinTextureRegions, UnsetLandmarkGivesNoQuadRectangle) {
    auto mesh = texturedMesh(100, 100);
    MeshOperationCls& m = *mesh;
    m.verts.resize(5);
    for (int i = 1; i < 5; ++i) m.verts[size_t(i)].uvs[0] = {0.1f * float(i), 0.2f * float(i)};
    m.fmi = {1, 2, 3, 4, -1, 99};
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(m, rects, {0, 1, 2, 3}, true, 5);
    EXPECT_EQ(rects.size(), 1u);
    for (const std::vector<int>& ids : {std::vector<int>{0, 1, 2, 4}, std::vector<int>{0, 1, 2, 5}}) {
        testsupport::LogCapture log;
        ImgProcessCls::getQuadRoisInTexture(m, rects, ids, true, 5);
        EXPECT_EQ(rects.size(), 1u);
        EXPECT_TRUE(log.contains("names no vertex"));
    }
}

TEST(SkinTextureRegions, RectanglePairsTakeOneSize) {
    const auto m = texturedMesh(100, 100);
    using R = std::vector<cv::Rect2f>;
    struct Case {
        R in, out;
    };
    const Case cases[] = {
        {{{0, 0, 10, 20}, {80, 0, 30, 10}}, {{0, 0, 30, 20}, {80, 0, 30, 20}}},
        // The enlarged rectangle is cut at the right edge and the other one follows.
        {{{80, 0, 10, 10}, {0, 0, 30, 10}}, {{80, 0, 20, 10}, {0, 0, 20, 10}}},
        {{{0, 90, 5, 5}, {10, 10, 5, 30}}, {{0, 90, 5, 10}, {10, 10, 5, 10}}},
        {{{1, 2, 3, 4}}, {{1, 2, 3, 4}}},
        {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}}},
    };
    for (const Case& c : cases) {
        R rects = c.in;
        ImgProcessCls::alignRectPairSize(rects, *m);
        ASSERT_EQ(rects.size(), c.out.size());
        for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(sameRect(rects[i], c.out[i])) << rects[i];
    }
}

// ---------------------------------------------------------------- spots

namespace {
// Skin with dark squares of the given sides, 60 pixels apart on one row.
struct DotRow {
    std::vector<int> sides;
    cv::Mat image;
    std::vector<cv::Point> centres;
    explicit DotRow(std::vector<int> s) : sides(std::move(s)) {
        image = cv::Mat(120, 60 * int(sides.size()) + 60, CV_8UC3, skinfix::kSkin);
        for (size_t i = 0; i < sides.size(); ++i) {
            const cv::Point c(60 + 60 * int(i), 60);
            centres.push_back(c);
            cv::rectangle(image, cv::Rect(c.x - sides[i] / 2, c.y - sides[i] / 2, sides[i], sides[i]), skinfix::kDot,
                          cv::FILLED);
        }
    }
};
// Pixels that differ between two images, as a one-channel mask.
cv::Mat changed(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::Mat grey;
    cv::cvtColor(d, grey, cv::COLOR_BGR2GRAY);
    return grey > 0;
}
}  // namespace

TEST(SkinSpots, CountsTheDotsStrictlyInsideTheAreaWindow) {
    // Hole areas (s + 1)^2 - 2: 4 -> closed away, 5 -> 34, 8 -> 79, 10 -> 119, 12 -> 167,
    // 15 -> 254, 20 -> 439.
    const DotRow row({4, 5, 8, 10, 12, 15, 20});
    const cv::Mat mask(row.image.size(), CV_8UC1, cv::Scalar(255));
    struct Case {
        int minArea, maxArea, mode, count;
        std::vector<int> drawnAt;  // indices of the dots that get a mark
    };
    const Case cases[] = {
        {20, 150, 0, 3, {1, 2, 3}},
        {151, 800, 1, 3, {4, 5, 6}},
        {34, 119, 1, 1, {2}},  // 34 and 119 lie on the bounds
        {33, 120, 0, 3, {1, 2, 3}},
        {20, 150, 2, 0, {}},
    };
    for (const Case& c : cases) {
        cv::Mat image = row.image.clone();
        EXPECT_EQ(ImgProcessCls::detectSpots(image, mask, c.minArea, c.maxArea, c.mode), c.count)
            << c.minArea << ".." << c.maxArea << " mode " << c.mode;
        const cv::Mat diff = changed(image, row.image);
        for (size_t i = 0; i < row.sides.size(); ++i) {
            const cv::Rect near(row.centres[i].x - 15, row.centres[i].y - 15, 30, 30);
            const bool drawn = std::find(c.drawnAt.begin(), c.drawnAt.end(), int(i)) != c.drawnAt.end();
            EXPECT_EQ(cv::countNonZero(diff(near)) > 0, drawn) << "dot " << i << " mode " << c.mode;
        }
        // Marks are blue and lie near the dots.
        int nearDots = 0;
        for (const cv::Point& ctr : row.centres) nearDots += cv::countNonZero(diff(cv::Rect(ctr.x - 15, ctr.y - 15, 30, 30)));
        EXPECT_EQ(nearDots, cv::countNonZero(diff));
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                if (diff.at<uchar>(y, x)) ASSERT_EQ(image.at<cv::Vec3b>(y, x), cv::Vec3b(255, 0, 0));
    }
}

TEST(SkinSpots, ACircleOnlyWhereTheMaskExceeds125AndFourChannelImages) {
    const DotRow row({8, 8});
    cv::Mat mask(row.image.size(), CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(row.centres[1].x - 12, row.centres[1].y - 12, 24, 24)).setTo(125);
    cv::Mat bgra;
    cv::cvtColor(row.image, bgra, cv::COLOR_BGR2BGRA);
    const cv::Mat before = bgra.clone();
    EXPECT_EQ(ImgProcessCls::detectSpots(bgra, mask, 20, 150, 0), 2);
    cv::Mat d;
    cv::absdiff(bgra, before, d);
    cv::Mat any;
    cv::cvtColor(d, any, cv::COLOR_BGRA2GRAY);
    EXPECT_GT(cv::countNonZero(any(cv::Rect(row.centres[0].x - 8, row.centres[0].y - 8, 16, 16))), 10);
    EXPECT_EQ(cv::countNonZero(any(cv::Rect(row.centres[1].x - 15, row.centres[1].y - 15, 30, 30))), 0);
    // Pixels outside the mask are not looked at: a dot there is no spot.
    EXPECT_EQ(ImgProcessCls::detectSpots(bgra, cv::Mat::zeros(mask.size(), CV_8UC1), 20, 150, 0), 0);
}

TEST(SkinSpots, RegionsAddTheirCountsAndTheMaskOutlineIsDrawnInGreen) {
    const DotRow row({5, 8, 10, 12});  // three pimples, one patch
    cv::Mat mask(row.image.size(), CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 100, row.image.cols, 20)).setTo(0);  // the mask ends 40 pixels below the dots
    cv::Mat image = row.image.clone();
    // Dots 0 and 1 in the first rectangle, dot 2 in the second (reaching past the right
    // edge: clamped), dot 3 in none; an empty rectangle and one outside add nothing.
    const std::vector<cv::Rect2f> rects = {{30.4f, 30.0f, 110.0f, 60.0f}, {150.0f, 30.0f, 500.0f, 60.0f},
                                           {0, 0, 0, 0}, {900, 0, 10, 10}};
    const std::vector<cv::Rect2f> some = {rects[0], rects[1]};
    EXPECT_EQ(ImgProcessCls::drawSpotsInRegions(image, mask, some, 20, 150, 0), 3);
    image = row.image.clone();
    EXPECT_EQ(ImgProcessCls::drawSpotsInRegions(image, mask, rects, 20, 150, 0), 3);
    // The outline of the mask (its border rows and columns) is green.
    EXPECT_EQ(image.at<cv::Vec3b>(99, 100), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(image.at<cv::Vec3b>(0, 100), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(image.at<cv::Vec3b>(50, 0), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(image.at<cv::Vec3b>(110, 100), row.image.at<cv::Vec3b>(110, 100));
    // A mask of another size: nothing counted (logged).
    testsupport::LogCapture log;
    EXPECT_EQ(ImgProcessCls::drawSpotsInRegions(image, cv::Mat::zeros(3, 3, CV_8UC1), rects, 20, 150, 0), 0);
    EXPECT_TRUE(log.contains("does not match"));
}

// ---------------------------------------------------------------- regions of the face

namespace {
const glm::vec2 kBandDot{-40.0f, 17.0f};  // in the band between the jaw ends, above the jaw outline
}

TEST(SkinRegions, PimplesMaskKeepsEnclosedDotsAndClearsLipsNoseAndEyes) {
    BodyType type(kOtherFace);
    auto m = skinfix::makeMesh(skinfix::makeTexture({{kBandDot, 8}}));
    {
        testsupport::LogCapture log;
        const cv::Mat none = ImgProcessCls::getPimplesMask(*m);
        EXPECT_EQ(none.size(), cv::Size(skinfix::kW, skinfix::kH));
        EXPECT_EQ(cv::countNonZero(none), 0);
        EXPECT_TRUE(log.contains("run the skin detection"));
    }
    skinfix::detectSkin(*m);
    const cv::Mat mask = ImgProcessCls::getPimplesMask(*m);
    ASSERT_EQ(mask.size(), cv::Size(skinfix::kW, skinfix::kH));
    auto at = [&](cv::Point p) { return int(mask.at<uchar>(p.y, p.x)); };
    for (int k = 0; k < 2; ++k) {
        // The dot is not skin-coloured enough to be filled, but the skin encloses it.
        EXPECT_EQ(at(skinfix::pixelOf(kBandDot, k)), 255) << "slot " << k;
        // Background connected to the image edge stays out.
        EXPECT_EQ(at({2, 2}), 0);
        // Cheek inside the jaw outline.
        EXPECT_EQ(at(skinfix::pixelOf({-45.0f, 45.0f}, k)), 255) << "slot " << k;
    }
    // Lips and nose of slot 0 (the shared row table gives slot 0 the first span of a row;
    // the nose is cleared on the rows between its enlarged nostrils 31 and 35).
    EXPECT_EQ(at(skinfix::pixelOf({0.0f, 55.0f}, 0)), 0);
    EXPECT_EQ(at(skinfix::pixelOf({0.0f, 33.0f}, 0)), 0);
    // Without the lip and nose erasure these points are skin.
    EXPECT_EQ(at(skinfix::pixelOf({-20.0f, 45.0f}, 0)), 255);
    // The eye ellipses (2.5 x 1.8 of the fitted ones) where they reach into the band.
    cv::Mat band = cv::Mat::zeros(mask.size(), CV_8UC1);
    for (int k = 0; k < 2; ++k) {
        auto p = [&](int mark) { return skinfix::pixelOf(skinfix::layout(mark), k); };
        const std::vector<std::vector<cv::Point>> poly = {
            {{p(45).x, p(16).y}, {p(36).x, p(0).y}, p(0), p(1), p(15), p(16)}};
        cv::fillPoly(band, poly, cv::Scalar(255));
        std::vector<cv::Point> eye;
        for (int i = 36; i <= 41; ++i) eye.push_back(p(i));
        cv::RotatedRect e = cv::fitEllipse(eye);
        cv::Mat inEye = cv::Mat::zeros(mask.size(), CV_8UC1);
        e.size.width *= 2.4f;  // a little inside the cleared ellipse
        e.size.height *= 1.7f;
        cv::ellipse(inEye, e, cv::Scalar(255), cv::FILLED);
        cv::Mat both = band & inEye;
        ASSERT_GT(cv::countNonZero(both), 50) << "the fixture's eye reaches into the band";
        EXPECT_EQ(cv::countNonZero(mask & both), 0) << "slot " << k;
    }
}

TEST(SkinRegions, PimplesMaskOfACallAfterOthersEqualsAFreshComputation) {
    // The pass keeps its work matrices per thread between calls: whatever came before on this
    // thread (other sizes, other pictures, a three-channel picture), each mask equals the one
    // a thread that never ran the pass computes.
    BodyType type(kOtherFace);
    std::vector<std::unique_ptr<MeshOperationCls>> meshes;
    const QImage dotted = skinfix::makeTexture({{kBandDot, 8}, {{-45.0f, 45.0f}, 12}});
    for (const QImage& t : {dotted, skinfix::makeTexture({}),
                            dotted.scaled(skinfix::kW / 2, skinfix::kH / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                            dotted.scaled(skinfix::kW * 2, skinfix::kH, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                            dotted.convertToFormat(QImage::Format_RGB32)}) {
        meshes.push_back(skinfix::makeMesh(t));
        skinfix::detectSkin(*meshes.back());
    }
    auto fresh = [&](size_t i) {
        cv::Mat mask;
        std::thread([&] { mask = ImgProcessCls::getPimplesMask(*meshes[i]); }).join();
        return mask;
    };
    std::vector<cv::Mat> truth;
    for (size_t i = 0; i < meshes.size(); ++i) {
        truth.push_back(fresh(i));
        ASSERT_GT(cv::countNonZero(truth.back()), 1000) << "picture " << i;
    }
    // The RGB32 picture is read where it lies; its mask is that of the ARGB32 one.
    EXPECT_EQ(cv::norm(truth[4], truth[0], cv::NORM_INF), 0.0);
    for (size_t i : {0, 2, 0, 3, 1, 0, 4, 2, 2, 1}) {
        const cv::Mat mask = ImgProcessCls::getPimplesMask(*meshes[i]);
        ASSERT_EQ(mask.size(), truth[i].size()) << "picture " << i;
        EXPECT_EQ(cv::norm(mask, truth[i], cv::NORM_INF), 0.0) << "picture " << i;
    }
    // A three-channel picture handed in after four-channel ones of another size, and back.
    for (size_t i : {0, 3, 2}) {
        cv::Mat bgr;
        cv::cvtColor(ImgProcessCls::bgraCopy(meshes[i]->texture), bgr, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(cv::norm(ImgProcessCls::getPimplesMask(*meshes[i], bgr), truth[i], cv::NORM_INF), 0.0) << "picture " << i;
        EXPECT_EQ(cv::norm(ImgProcessCls::getPimplesMask(*meshes[i]), truth[i], cv::NORM_INF), 0.0) << "picture " << i;
    }
}

TEST(SkinRegions, PatchesMaskClearsBrowEyeAndMiddleRectanglesWithTheBodyTypesMargin) {
    auto m = skinfix::makeMesh(skinfix::makeTexture({}));
    const cv::Mat size(skinfix::kH, skinfix::kW, CV_8UC3);
    // The middle strip (39, 42, 68, 8): left edge at the least u of the four minus the margin.
    float minU = 1.0f;
    for (int mark : {39, 42, 68, 8}) minU = std::min(minU, skinfix::uvOf(skinfix::layout(mark), 0).x);
    const int left = int(std::floor(minU * float(skinfix::kW)));
    const int row = skinfix::pixelOf(skinfix::layout(33), 0).y;
    struct Case {
        int code;
        int atLeftMinus6;  // 0 with margin 10, 255 with margin 3
    };
    for (const Case c : {Case{kOtherFace, 0}, Case{kMFace, 255}}) {
        BodyType type(c.code);
        cv::Mat mask;
        const cv::Mat& out = ImgProcessCls::getPatchesMask(mask, size, *m);
        EXPECT_EQ(&out, &mask);
        ASSERT_EQ(mask.size(), size.size());
        EXPECT_EQ(int(mask.at<uchar>(row, left - 6)), c.atLeftMinus6) << "body type " << c.code;
        EXPECT_EQ(int(mask.at<uchar>(row, left - 1)), 0);
        for (int k = 0; k < 2; ++k) {
            // Brows with their eyes, the nose strip: cleared; the cheeks: kept.
            for (int mark : {19, 24, 37, 44, 30})
                EXPECT_EQ(mask.at<uchar>(skinfix::pixelOf(skinfix::layout(mark), k)), 0) << mark << " slot " << k;
            EXPECT_EQ(mask.at<uchar>(skinfix::pixelOf(kBandDot, k)), 255);
            EXPECT_EQ(mask.at<uchar>(skinfix::pixelOf({55.0f, 30.0f}, k)), 255);
        }
        EXPECT_EQ(mask.at<uchar>(2, 2), 0);
    }
}

TEST(SkinRegions, FaceSkinMaskFillsErodesAndDilatesTheOutline) {
    cv::Mat mask;
    // A 300 x 200 rectangle: eroded by 100 (50 a side), dilated by 40 (20 a side).
    ImgProcessCls::getFaceSkinMask(mask, {{100, 100}, {399, 100}, {399, 299}, {100, 299}}, 600, 400);
    ASSERT_EQ(mask.size(), cv::Size(600, 400));
    // Columns 150..349 and rows 150..249 survive the erosion; the dilation adds 20 a side.
    EXPECT_EQ(mask.at<uchar>(200, 250), 255);
    EXPECT_EQ(mask.at<uchar>(200, 140), 255);
    EXPECT_EQ(mask.at<uchar>(200, 120), 0);
    EXPECT_EQ(mask.at<uchar>(200, 360), 255);
    EXPECT_EQ(mask.at<uchar>(200, 380), 0);
    EXPECT_EQ(mask.at<uchar>(260, 250), 255);
    EXPECT_EQ(mask.at<uchar>(280, 250), 0);
    ImgProcessCls::getFaceSkinMask(mask, {}, 60, 40);
    EXPECT_EQ(mask.size(), cv::Size(60, 40));
    EXPECT_EQ(cv::countNonZero(mask), 0);
    EXPECT_EQ(ImgProcessCls::faceSkinOutlineMarks(true).front(), 9);
    EXPECT_EQ(ImgProcessCls::faceSkinOutlineMarks(false).size(), 16u);
}

// ---------------------------------------------------------------- texture points on the mesh

TEST(SkinUVMapping, GridWithLinearTextureCoordinatesGivesTheAnalyticPoints) {
    const int nx = 4, ny = 3;
    auto m = meshfix::grid(nx, ny);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m->verts[size_t(meshfix::gridIndex(nx, i, j))].uvs[0] = {float(i) / nx, float(j) / ny};
    m->uvSelectors.assign(m->faces.size(), makeUVSelector(0));
    const std::vector<glm::vec3> queries = {
        {0.3f, 0.5f, 0.0f}, {0.9f, 0.1f, 0.0f}, {0.5f, 2.0f / 3.0f, 0.0f}, {0.13f, 0.91f, 0.0f}, {1.5f, 1.5f, 0.0f}};
    std::vector<glm::vec3> out = {glm::vec3(9.0f)};
    ImgProcessCls::convertUVPtsToMesh(queries, out, 0, *m);
    ASSERT_EQ(out.size(), queries.size());
    for (size_t i = 0; i + 1 < queries.size(); ++i) {
        const glm::vec3 expected(queries[i].x * nx, queries[i].y * ny, 0.0f);
        EXPECT_NEAR(out[i].x, expected.x, 1e-4f) << i;
        EXPECT_NEAR(out[i].y, expected.y, 1e-4f) << i;
        EXPECT_NEAR(out[i].z, 0.0f, 1e-4f) << i;
    }
    // Outside every face: the vertex whose coordinates are nearest, the corner (4, 3).
    EXPECT_EQ(out.back(), glm::vec3(4.0f, 3.0f, 0.0f));

    // Slot 1 is used by no face: every vertex counts as (0, 0) there.
    ImgProcessCls::convertUVPtsToMesh({{0.3f, 0.5f, 0.0f}}, out, 1, *m);
    EXPECT_EQ(out.size(), 1u);

    MeshOperationCls empty;
    testsupport::LogCapture log;
    ImgProcessCls::convertUVPtsToMesh(queries, out, 0, empty);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.contains("has no vertices"));
}
