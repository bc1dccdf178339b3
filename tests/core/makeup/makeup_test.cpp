// Texture make-up, core layer: the region rectangles of a quad of vertices, the clamping and
// cloning helpers, the point pairs, the picture warps and blending, the brow erasure and the
// restore that undoes it.
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

#include "core/system/bodypartchoosebackends.h"
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"
#include "core/simulation/makeupcompose.h"
#include "core/simulation/makeuptables.h"

using makeup::Overlay;
using makeup::PointRow;

namespace {

// Four vertices (1..4; vertex 0 is the placeholder) with UVs set by hand, texture 1000 x 800.
//   slot 0: A (0.30, 0.40)  B (0.40, 0.42)  C (0.35, 0.55)  D (0.50, 0.50)
//           pairs: |uA-uB| = 0.10, |uC-uD| = 0.15 -> 0.15 (the extent of all four is 0.20)
//                  |vA-vB| = 0.02, |vC-vD| = 0.05 -> 0.05
//   slot 1: near the right and bottom edge: u 0.90..0.98, v 0.85..0.95
//   slot 2: all four (0, 0): no region
//   slot 3: only D textured: (0.02, 0.01), the others (0, 0)
std::unique_ptr<MeshOperationCls> quadFixture() {
    auto m = std::make_unique<MeshOperationCls>();
    // Five entries for four corners, so that the indices 1 to 4 can be used as they are.
    m->verts.resize(5);
    const glm::vec2 s0[4] = {{0.30f, 0.40f}, {0.40f, 0.42f}, {0.35f, 0.55f}, {0.50f, 0.50f}};
    const glm::vec2 s1[4] = {{0.90f, 0.85f}, {0.98f, 0.86f}, {0.92f, 0.95f}, {0.95f, 0.90f}};
    for (int i = 0; i < 4; ++i) {
        VertItem& v = m->verts[static_cast<size_t>(i + 1)];
        v.uvs[0] = s0[i];
        v.uvs[1] = s1[i];
        v.uvs[2] = glm::vec2(0.0f);
        v.uvs[3] = glm::vec2(0.0f);
    }
    // D alone gets a UV in slot 3. With the other corners at (0, 0), this tests a slot that is
    // textured at one corner only.
    m->verts[4].uvs[3] = glm::vec2(0.02f, 0.01f);
    // The expected rectangles need the size of this picture to turn UVs into pixels: A in slot 0,
    // (0.30, 0.40), lies at (300, 320).
    m->texture = QImage(1000, 800, QImage::Format_RGB32);
    m->texture.fill(Qt::gray);
    return m;
}

// Compares to a thousandth of a pixel, because the UVs are floats and products such as 0.30 * 1000
// need not come out exact.
void expectRect(const cv::Rect2f& r, float x, float y, float w, float h, const char* what) {
    EXPECT_NEAR(r.x, x, 1e-3) << what;
    EXPECT_NEAR(r.y, y, 1e-3) << what;
    EXPECT_NEAR(r.width, w, 1e-3) << what;
    EXPECT_NEAR(r.height, h, 1e-3) << what;
}

// A repeatable texture in which a stray write is likely to show, in the alpha channel as well. The
// language does not fix the order of the four rng() calls within the constructor's arguments, so
// compare results with a copy of this texture, not with stored pixel values.
cv::Mat noiseTexture(int w, int h, unsigned seed) {
    cv::Mat T(h, w, CV_8UC4);
    std::mt19937 rng(seed);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // A diagonal ramp from 0 to 199. With up to 39 of noise added the channel peaks at
            // 238, so it does not wrap round.
            const int base = (r * 3 + c * 2) % 200;
            T.at<cv::Vec4b>(r, c) = cv::Vec4b(static_cast<uchar>(base + rng() % 40), static_cast<uchar>(100 + rng() % 50),
                                              static_cast<uchar>(rng() % 256), static_cast<uchar>(200 + rng() % 56));
        }
    return T;
}

// Intensity-weighted centroid, in pixel indices (OpenCV's warp convention: pixel (c, r) is
// at (c, r)), of the pixels of channel `channel` above 40 in a window around `near`.
cv::Point2f blobCentre(const cv::Mat& img, cv::Point2f near, int half, int channel) {
    // The window is half open, from near - half up to but without near + half, and is cut at the
    // picture's edges. Weighting by value gives a position finer than a pixel: 50 at column 10 and
    // 150 at column 11 give 10.75.
    double sx = 0, sy = 0, s = 0;
    for (int r = std::max(0, int(near.y) - half); r < std::min(img.rows, int(near.y) + half); ++r)
        for (int c = std::max(0, int(near.x) - half); c < std::min(img.cols, int(near.x) + half); ++c) {
            const double v = img.at<cv::Vec4b>(r, c)[channel];
            if (v > 40) {
                sx += v * c;
                sy += v * r;
                s += v;
            }
        }
    // With nothing bright in the window the result lies far outside the picture, so a distance
    // check fails clearly instead of dividing by zero.
    return s > 0 ? cv::Point2f(float(sx / s), float(sy / s)) : cv::Point2f(-1000, -1000);
}

}  // namespace

// ---------------------------------------------------------------- regions

TEST(MakeupRegions, QuadRectanglesPerTextureSlot) {
    // The type is static state shared between tests, and the margins depend on it, so the test
    // sets it rather than relying on what ran before.
    BodyPartChooseBackends::setQelReconType(1);
    auto m = quadFixture();
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(*m, rects, {1, 2, 3, 4}, false, 50, 30);
    // The list has one entry per textured slot, not per slot. With slot 2 left out, rects[2] below
    // belongs to slot 3.
    ASSERT_EQ(rects.size(), 3u) << "slot 2 is untextured";
    // slot 0: x = 300 - 50, y = 320 - 30, w = 150 + 100, h = 40 + 60
    expectRect(rects[0], 250.0f, 290.0f, 250.0f, 100.0f, "slot 0");
    // slot 1: x = 900 - 50 = 850, w = 80 + 100 = 180 -> cut to 1000 - 850 = 150;
    //         y = 680 - 30 = 650, h = max(0.01, 0.05) * 800 + 60 = 100
    expectRect(rects[1], 850.0f, 650.0f, 150.0f, 100.0f, "slot 1");
    // slot 3: only D textured: min u = 0, min v = 0 -> x, y below 0 -> 0;
    //         w = max(0, 0.02) * 1000 + 100 = 120, h = max(0, 0.01) * 800 + 60 = 68
    expectRect(rects[2], 0.0f, 0.0f, 120.0f, 68.0f, "slot 3");

    // my = 0 takes mx; a large margin cuts the bottom.
    rects.clear();
    ImgProcessCls::getQuadRoisInTexture(*m, rects, {1, 2, 3, 4}, false, 200);
    ASSERT_EQ(rects.size(), 3u);
    // x = 300 - 200, y = 320 - 200, w = 150 + 400, h = 40 + 400. Nothing reaches an edge of the
    // 1000 x 800 texture.
    expectRect(rects[0], 100.0f, 120.0f, 550.0f, 440.0f, "slot 0, margins 200");
    // x = 900 - 200 = 700, and w = 80 + 400 = 480 is cut to 1000 - 700 = 300. y = 680 - 200 = 480,
    // and h = 40 + 400 = 440 is cut to 800 - 480 = 320.
    expectRect(rects[1], 700.0f, 480.0f, 300.0f, 320.0f, "slot 1 cut at both edges");

    // M-face body types: a third of the margins, 200 -> 66.
    BodyPartChooseBackends::setQelReconType(0);
    rects.clear();
    ImgProcessCls::getQuadRoisInTexture(*m, rects, {1, 2, 3, 4}, false, 200);
    // Set back before the first assertion, which would leave the test on failure and carry the
    // M-face type into later tests.
    BodyPartChooseBackends::setQelReconType(1);
    ASSERT_EQ(rects.size(), 3u);
    expectRect(rects[0], 300.0f - 66.0f, 320.0f - 66.0f, 150.0f + 132.0f, 40.0f + 132.0f, "M-face");
}

TEST(MakeupRegions, ANotANumberCornerGivesOriginZeroAndMissingVerticesGiveNothing) {
    BodyPartChooseBackends::setQelReconType(1);
    auto m = quadFixture();
    // Corner A of slot 0 alone becomes not-a-number. Comparisons with such a value are false, so
    // an ordinary minimum or clamp may let it through; the test pins the origin to exactly 0.
    m->verts[1].uvs[0] = glm::vec2(std::nanf(""), std::nanf(""));
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(*m, rects, {1, 2, 3, 4}, false, 10, 10);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].x, 0.0f);
    EXPECT_EQ(rects[0].y, 0.0f);
    rects.clear();
    // A corner index of -1 stands for a vertex that was not found. The whole quad is then dropped,
    // not just the slots that corner would touch.
    ImgProcessCls::getQuadRoisInTexture(*m, rects, {1, 2, -1, 4}, false, 10, 10);
    EXPECT_TRUE(rects.empty());
}

// ---------------------------------------------------------------- helpers

TEST(MakeupHelpers, ClampRectToMatSymKeepsTheRectangleCentred) {
    // The pixels are never set, as the size is what matters here. In the first case x goes from -5
    // to 0 and the width loses 2 * 5, so the centre stays at 10; in the third, y = -4 takes 8 off
    // the height of 30. The 200 wide rectangle and the one past the right and bottom edges keep
    // their sizes.
    const cv::Mat m(100, 100, CV_8UC1);
    struct Case { cv::Rect in, out; };
    for (const Case& c : {Case{{-5, 0, 30, 20}, {0, 0, 20, 20}}, Case{{-5, 0, 200, 20}, {0, 0, 200, 20}},
                          Case{{10, -4, 20, 30}, {10, 0, 20, 22}}, Case{{90, 90, 30, 30}, {90, 90, 30, 30}}}) {
        cv::Rect r = c.in;
        ImgProcessCls::clampRectToMatSym(m, r);
        EXPECT_EQ(r, c.out) << c.in;
    }
}

TEST(MakeupHelpers, Rgb888ConversionLeavesTheCallersPixelsAlone) {
    // Three RGB888 pixels take 9 bytes, but QImage pads a line to a multiple of 4, here 12.
    // Reading a pixel of the second line therefore also checks that the conversion respects the
    // line stride.
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(qRgb(200, 100, 50));
    // Swapping red and blue in place through the shared memory would show up in this copy.
    const QImage alias = image;  // shares the pixel memory
    const cv::Mat mat = ImgProcessCls::QImage2cvMat(image);
    ASSERT_EQ(mat.type(), CV_8UC3);
    // OpenCV takes (row, column) and stores B, G, R, while QImage::pixel takes (x, y). This is the
    // same pixel as pixel(2, 1) below.
    EXPECT_EQ(mat.at<cv::Vec3b>(1, 2), cv::Vec3b(50, 100, 200));
    EXPECT_EQ(alias.constBits()[0], 200) << "the shared bytes stay R, G, B";
    EXPECT_EQ(alias.pixel(2, 1), qRgb(200, 100, 50));
}

TEST(MakeupHelpers, ConvertUvByTriangleFollowsTheBarycentricWeights) {
    auto m = std::make_unique<MeshOperationCls>();
    m->verts.resize(4);
    m->verts[1].vert = {1, 2, 3};
    m->verts[2].vert = {5, 2, 4};
    m->verts[3].vert = {2, 7, 1};
    const glm::vec2 uv[3][4] = {{{0.1f, 0.2f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.9f, 0.1f}},
                               {{0.4f, 0.2f}, {0.7f, 0.6f}, {0.2f, 0.0f}, {0.8f, 0.3f}},
                               {{0.1f, 0.6f}, {0.5f, 0.9f}, {0.0f, 0.4f}, {0.6f, 0.2f}}};
    for (int v = 0; v < 3; ++v)
        for (int s = 0; s < 4; ++s) m->verts[static_cast<size_t>(v + 1)].uvs[s] = uv[v][s];
    struct Case { float s, t; };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{0.25f, 0.5f}, Case{0.6f, 0.1f}}) {
        const glm::vec3 A = m->verts[1].vert, B = m->verts[2].vert, C = m->verts[3].vert;
        const glm::vec3 p = A + c.s * (B - A) + c.t * (C - A);
        // Four slots are filled but three are asked for, which checks that the last argument
        // limits the result.
        const std::vector<glm::vec2> out = ImgProcessCls::convertUVPtsByTriangle(*m, 1, 2, 3, p, 3);
        ASSERT_EQ(out.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const glm::vec2 want = uv[0][k] + c.s * (uv[1][k] - uv[0][k]) + c.t * (uv[2][k] - uv[0][k]);
            EXPECT_NEAR(out[static_cast<size_t>(k)].x, want.x, 1e-5) << c.s << " " << c.t << " slot " << k;
            EXPECT_NEAR(out[static_cast<size_t>(k)].y, want.y, 1e-5) << c.s << " " << c.t << " slot " << k;
        }
    }
    // Index 9 lies beyond the four vertices, and the answer is an empty list rather than a read
    // out of range.
    EXPECT_TRUE(ImgProcessCls::convertUVPtsByTriangle(*m, 1, 2, 9, glm::vec3(0), 2).empty());
}

TEST(MakeupHelpers, SeamlessCloneCarriesTheSourceGradientAndTheDestinationAlpha) {
    // The alpha of 77 differs from the source's 255, so the check below can tell whose alpha ends
    // up in the result.
    cv::Mat dst(60, 80, CV_8UC4, cv::Scalar(100, 100, 100, 77));
    // A source with a bright square in the middle of a flat block: the cloning keeps the
    // square's contrast against its surroundings (a flat source would vanish into the
    // destination's level).
    cv::Mat src(20, 30, CV_8UC4, cv::Scalar(60, 120, 30, 255));
    // Channel 0 rises from 60 to 160 inside the square and the other channels stay flat. That step
    // of 100 is the contrast measured below.
    src(cv::Rect(12, 7, 6, 6)).setTo(cv::Scalar(160, 120, 30, 255));
    const cv::Mat out = ImgProcessCls::seamlessCloneRGBA(src, dst, cv::Point(40, 30));
    ASSERT_EQ(out.size(), dst.size());
    ASSERT_EQ(out.type(), CV_8UC4);
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.cols; ++c) ASSERT_EQ(out.at<cv::Vec4b>(r, c)[3], 77);
    // Square centre (row 30, column 40) against a point of the flat part (row 30, column 30).
    const int inside = out.at<cv::Vec4b>(30, 40)[0], outside = out.at<cv::Vec4b>(30, 30)[0];
    // The tolerances are wide because the cloning solves for a smooth blend over the patch, so
    // levels are met approximately and not to the byte.
    EXPECT_NEAR(inside - outside, 100, 20);
    EXPECT_NEAR(outside, 100, 10) << "the flat part takes the destination's level";
    // Far from the patch the destination stays.
    EXPECT_EQ(out.at<cv::Vec4b>(2, 2), cv::Vec4b(100, 100, 100, 77));
    // A source larger than the room around the centre is cut, not refused.
    const cv::Mat big(100, 100, CV_8UC4, cv::Scalar(10, 10, 10, 255));
    EXPECT_EQ(ImgProcessCls::seamlessCloneRGBA(big, dst, cv::Point(40, 30)).size(), dst.size());
    // Centred on the corner, most of the source falls outside the destination. The call must still
    // return a picture of the destination's size.
    EXPECT_EQ(ImgProcessCls::seamlessCloneRGBA(big, dst, cv::Point(0, 0)).size(), dst.size());
}

// ---------------------------------------------------------------- blending and warps

TEST(MakeupCompose, BlendAlphaZeroKeepsThePatchAndHalfGivesTheTruncatedMean) {
    // The values are chosen so that the three colour means end in .5: 15.5, 50.5 and 177.5.
    // Rounding up would give 16, 51 and 178, so the expected 15, 50 and 177 prove truncation. The
    // patch's alpha of 33 must survive.
    cv::Mat patch(2, 2, CV_8UC4, cv::Scalar(10, 101, 255, 33));
    const cv::Mat picture(2, 2, CV_8UC4, cv::Scalar(21, 0, 100, 255));
    cv::Mat p0 = patch.clone();
    makeup::blendPicture(p0, picture, 0.0f);
    EXPECT_EQ(cv::norm(p0, patch, cv::NORM_INF), 0.0);
    cv::Mat p5 = patch.clone();
    makeup::blendPicture(p5, picture, 0.5f);
    EXPECT_EQ(p5.at<cv::Vec4b>(1, 1), cv::Vec4b(15, 50, 177, 33));  // (10+21)/2, (101+0)/2, (255+100)/2
    // A transparent picture pixel leaves the patch.
    cv::Mat p1 = patch.clone();
    // The pixel's own alpha of 0 must win over the strength of 0.9; otherwise the black behind it
    // would darken the patch.
    makeup::blendPicture(p1, cv::Mat(2, 2, CV_8UC4, cv::Scalar(0, 0, 0, 0)), 0.9f);
    EXPECT_EQ(cv::norm(p1, patch, cv::NORM_INF), 0.0);
}

namespace {
// A transparent picture with opaque white dots at the control points (radius 9: a third of
// the picture's size still leaves a dot of a few pixels).
cv::Mat markerPicture(cv::Size size, const PointRow& points) {
    // The background has alpha 0, so blending leaves the patch alone there and just the dots
    // arrive in the texture.
    cv::Mat pic(size, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    for (const cv::Point2f& p : points)
        cv::circle(pic, cv::Point(cvRound(p.x), cvRound(p.y)), 9, cv::Scalar(255, 255, 255, 255), cv::FILLED);
    return pic;
}
}  // namespace

// Runs the chain from key point UVs through the point pairs and the warp to the written texture,
// then measures where the dots ended up. An error in the pairing, in the region offset or in the
// warp moves a dot away from its key point.
TEST(MakeupCompose, WarpedMarkersLandOnTheKeyPoints) {
    const cv::Size tex(1000, 800);
    struct Case {
        Overlay overlay;
        PointRow pictureRow;
        cv::Size pictureSize;
        std::vector<glm::vec2> keyUV;  // one slot
        cv::Rect2f region;
    };
    const std::vector<Case> cases = {
        {Overlay::DoubleEyelid, makeup::doubleEyelidPicturePoints(true)[0], {440, 170},
         {{0.40f, 0.30f}, {0.33f, 0.27f}, {0.25f, 0.31f}}, {150.0f, 150.0f, 300.0f, 150.0f}},
        {Overlay::Eyebrow, makeup::eyebrowPicturePoints(true)[2], {450, 250},
         {{0.45f, 0.35f}, {0.36f, 0.30f}, {0.28f, 0.36f}}, {230.3f, 190.6f, 270.4f, 140.8f}},
        {Overlay::Nose, makeup::nosePicturePoints()[0], {120, 260},
         {{0.48f, 0.40f}, {0.47f, 0.52f}, {0.53f, 0.52f}, {0.52f, 0.40f}}, {420.0f, 270.0f, 180.0f, 200.0f}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<glm::vec2>> keyUVs;
        // The builders expect the key point as the outer index and the texture slot as the inner
        // one, hence a list of one UV for each key point here.
        for (const glm::vec2& uv : c.keyUV) keyUVs.push_back({uv});
        std::vector<cv::Rect2f> regions = {c.region};
        // The nose has a builder of its own and four key points; the other two overlays have three
        // per side and take a side argument, here 1, with no second picture row.
        const makeup::PointPairs pairs = c.overlay == Overlay::Nose
                                             ? makeup::buildNosePointPairs(regions, keyUVs, tex, c.pictureRow)
                                             : makeup::buildOverlayPointPairs(regions, keyUVs, tex, 1, c.pictureRow, {});
        ASSERT_EQ(pairs.target.size(), 1u);
        ASSERT_EQ(pairs.target[0].size(), c.keyUV.size());
        // Opaque black, so that what blobCentre finds above its threshold comes from the dots.
        cv::Mat T(tex, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        makeup::ComposeInput in;
        in.overlay = c.overlay == Overlay::Eyebrow ? Overlay::DoubleEyelid : c.overlay;  // direct write-back
        in.eyeSide = 1;
        in.alpha = 1.0f;
        in.rightPicture = markerPicture(c.pictureSize, c.pictureRow);
        std::vector<cv::Mat> work;
        const std::vector<cv::Mat> patches = makeup::copyRegions(T, regions);
        // The return value is the number of regions composed, one here and two in the tests with
        // both sides.
        ASSERT_EQ(makeup::composeOverlay(T, regions, patches, pairs, in, work), 1);
        for (size_t k = 0; k < c.keyUV.size(); ++k) {
            // The key point's texture position, by hand: (u W, v H).
            const cv::Point2f want(c.keyUV[k].x * 1000.0f, c.keyUV[k].y * 800.0f);
            // The closest key points, those at the top of the nose, are 40 pixels apart (x = 480
            // and 520), so a half window of 12 holds a single dot.
            const cv::Point2f got = blobCentre(T, want, 12, 1);
            EXPECT_LT(cv::norm(got - want), 1.0) << int(c.overlay) << " key point " << k << ": " << got << " vs " << want;
        }
    }
}

// Composition starts from the saved patches, not from what the texture shows at the moment. That
// is why changing the picture leaves no trace of the previous one.
TEST(MakeupCompose, ASecondPictureReplacesTheFirst) {
    cv::Mat T0 = noiseTexture(600, 400, 3);
    std::vector<cv::Rect2f> regions = {{100.4f, 80.6f, 300.2f, 150.5f}};
    const std::vector<std::vector<glm::vec2>> keyUVs = {{{0.50f, 0.45f}}, {{0.40f, 0.36f}}, {{0.28f, 0.44f}}};
    // Taken once, before any composing. Copying again between the two pictures would bake the
    // first one into the patches.
    const std::vector<cv::Mat> patches = makeup::copyRegions(T0, regions);
    auto pictureFor = [](int n) {
        // Pictures are numbered from 1 and the rows from 0. The number also sets the line colour,
        // 90 for picture 3 and 150 for picture 5.
        const PointRow row = makeup::doubleEyelidPicturePoints(true)[static_cast<size_t>(n - 1)];
        cv::Mat pic(170, 440, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        cv::line(pic, row[0], row[1], cv::Scalar(30 * n, 20, 40, 255), 3);
        cv::line(pic, row[1], row[2], cv::Scalar(30 * n, 20, 40, 255), 3);
        return std::make_pair(row, pic);
    };
    auto compose = [&](cv::Mat& T, int n) {
        const auto [row, pic] = pictureFor(n);
        std::vector<cv::Rect2f> r = regions;
        const makeup::PointPairs pairs = makeup::buildOverlayPointPairs(r, keyUVs, T.size(), 1, row, {});
        makeup::ComposeInput in;
        in.overlay = Overlay::DoubleEyelid;
        in.eyeSide = 1;
        // Below 1 on purpose: the ground shines through the lines, so remains of the first picture
        // would change the bytes even where the second covers them.
        in.alpha = 0.7f;
        in.rightPicture = pic;
        std::vector<cv::Mat> work;
        makeup::composeOverlay(T, r, patches, pairs, in, work);
    };
    cv::Mat both = T0.clone(), second = T0.clone();
    compose(both, 3);
    compose(both, 5);
    compose(second, 5);
    EXPECT_EQ(cv::norm(both, second, cv::NORM_INF), 0.0) << "byte for byte the second picture alone";
    // Guards the comparison above, which would also hold if composing did nothing.
    EXPECT_GT(cv::norm(second, T0, cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------- point pairs

TEST(MakeupPairs, SideZeroSplitsTheRegionsAndADragMovesOnlyItsHalf) {
    const cv::Size tex(1000, 800);
    const std::vector<cv::Rect2f> regions = {{100, 100, 200, 100}, {600, 100, 200, 100}};
    // Key points 0-2 (right brow) and 3-5 (left brow), slot 0 only.
    std::vector<std::vector<glm::vec2>> keyUVs;
    // k / 3 picks the brow and k % 3 the point within it. Key point 4 gets u = 0.15 + 0.5 + 0.05 =
    // 0.70, which is pixel 700 and so lies in the second region.
    for (int k = 0; k < 6; ++k) keyUVs.push_back({glm::vec2(0.15f + 0.5f * (k / 3) + 0.05f * (k % 3), 0.2f)});
    const PointRow right = makeup::eyebrowPicturePoints(true)[2], left = makeup::eyebrowPicturePoints(false)[2];
    makeup::PointPairs pairs = makeup::buildOverlayPointPairs(regions, keyUVs, tex, 0, right, left);
    ASSERT_EQ(pairs.source.size(), 2u);
    // Region 0: key point 0 at (150, 160) -> (50, 60) in region pixels; source = right row + (50, 25).
    EXPECT_NEAR(pairs.target[0][0].x, 50.0f, 1e-3);
    EXPECT_NEAR(pairs.target[0][0].y, 60.0f, 1e-3);
    EXPECT_NEAR(pairs.source[0][1].x, right[1].x + 50.0f, 1e-3);
    // Region 1: key point 3 at (650, 160) -> (50, 60); left row.
    EXPECT_NEAR(pairs.target[1][0].x, 50.0f, 1e-3);
    EXPECT_NEAR(pairs.source[1][2].y, left[2].y + 25.0f, 1e-3);

    const makeup::PointPairs before = pairs;
    // Side 0 numbers the key points across both brows, so 4 is point 4 - 3 = 1 of the second
    // region. Its new place is (0.71 * 1000, 0.25 * 800) = (710, 200) in the texture, and the
    // region's corner is taken off below.
    makeup::moveKeyPointTargets(pairs, regions, tex, Overlay::Eyebrow, 4, {glm::vec2(0.71f, 0.25f)});
    EXPECT_EQ(pairs.target[0], before.target[0]) << "the first half keeps its targets";
    EXPECT_NEAR(pairs.target[1][1].x, 710.0f - 600.0f, 1e-3);
    EXPECT_NEAR(pairs.target[1][1].y, 200.0f - 100.0f, 1e-3);
    EXPECT_EQ(pairs.target[1][0], before.target[1][0]);
    EXPECT_EQ(pairs.target[1][2], before.target[1][2]);
    // A slot with no region is ignored.
    makeup::moveKeyPointTargets(pairs, regions, tex, Overlay::Eyebrow, 1, {glm::vec2(0.2f, 0.2f), glm::vec2(0.9f, 0.9f)});
    // 0.2 * 1000 - 100 = 100. The second UV belongs to slot 1; regions[1] is the other brow in
    // slot 0 and must not be mistaken for it.
    EXPECT_NEAR(pairs.target[0][1].x, 100.0f, 1e-3);
}

// ---------------------------------------------------------------- brow erasure and restore

// A brow across the upper third of `r` (five points, left to right) and its upper lid at
// three quarters of its height.
makeup::BrowOutline browIn(const cv::Rect2f& r) {
    // The points sit at 0.15, 0.325, 0.5, 0.675 and 0.85 of the width. The middle one is raised to
    // 0.27 of the height, which makes the mean row (4 * 0.32 + 0.27) / 5 = 0.31, the figure used
    // in the band test.
    makeup::BrowOutline o;
    for (int k = 0; k < 5; ++k)
        o.brow.emplace_back(r.x + r.width * (0.15f + 0.175f * float(k)), r.y + r.height * (k == 2 ? 0.27f : 0.32f));
    o.lid = {{r.x + 0.4f * r.width, r.y + 0.75f * r.height}, {r.x + 0.6f * r.width, r.y + 0.75f * r.height}};
    return o;
}

// A mask with 255 where at least one of the four channels differs, alpha included, so that it can
// be combined with other masks by & and ~.
cv::Mat changedPixels(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    std::vector<cv::Mat> ch;
    cv::split(diff, ch);
    return (ch[0] | ch[1] | ch[2] | ch[3]) > 0;
}

TEST(MakeupBrows, TheBandFollowsTheBrowAndStopsShortOfTheLid) {
    const cv::Rect2f r(100.0f, 100.0f, 200.0f, 120.0f);
    const makeup::BrowOutline o = browIn(r);
    const cv::Rect whole(0, 0, 400, 300);
    const cv::Mat band = makeup::browBandMask(o, whole);
    ASSERT_EQ(band.size(), whole.size());
    // Every brow point inside, the lid and everything from halfway to the lid down outside:
    // g = 0.75 h - 0.31 h (mean brow row) = 52.8; the band ends 0.7 g = 37.0 below the line
    // and 0.35 g = 18.5 above it.
    for (const cv::Point2f& p : o.brow) EXPECT_EQ(band.at<uchar>(cv::Point(p)), 255) << p;
    for (const cv::Point2f& p : o.lid) EXPECT_EQ(band.at<uchar>(cv::Point(p)), 0) << p;
    // The outer brow points are at row 138.4, so the band ends near 138.4 + 37.0 = 175.4 and the
    // rows from 177 on must be empty. The offset of 39 leaves about two pixels for rasterising.
    EXPECT_EQ(cv::countNonZero(band.rowRange(int(r.y + 0.32f * r.height + 39.0f), band.rows)), 0);
    // The raised middle point is at row 132.4, so the band starts near 132.4 - 18.5 = 113.9 and
    // the rows before 111 must be empty.
    EXPECT_EQ(cv::countNonZero(band.rowRange(0, int(r.y + 0.27f * r.height - 21.0f))), 0);
    // Without a lid (or with fewer than five brow points) there is no band.
    makeup::BrowOutline noLid = o;
    noLid.lid.clear();
    EXPECT_EQ(cv::countNonZero(makeup::browBandMask(noLid, whole)), 0);
    makeup::BrowOutline short4 = o;
    short4.brow.pop_back();
    // The lower lid is still there, but four brow points are too few. The mask comes back empty
    // rather than covering a guessed shape.
    EXPECT_EQ(cv::countNonZero(makeup::browBandMask(short4, whole)), 0);
}

// eraseBrows changes the texture in place and returns what is needed later: the erased patches to
// compose on, and the copies that bring the old pixels back. The cases put regions inside, at the
// edges and over the whole texture, where the surroundings get cut.
TEST(MakeupBrows, ErasureWritesOnlyTheBrowBandsAndTheRestoreUndoesIt) {
    const cv::Mat T0 = noiseTexture(1000, 800, 11);
    struct Case {
        const char* name;
        std::vector<cv::Rect2f> regions;
    };
    const std::vector<Case> cases = {
        {"two regions inside", {{200.3f, 150.7f, 180.2f, 90.4f}, {600.0f, 400.0f, 170.0f, 80.0f}}},
        {"left edge, S outside", {{0.0f, 300.0f, 150.0f, 80.0f}}},
        {"right and bottom edge", {{880.0f, 730.0f, 120.0f, 70.0f}, {870.0f, 0.0f, 130.0f, 60.0f}}},
        {"whole texture", {{0.0f, 0.0f, 1000.0f, 800.0f}}},
    };
    for (const Case& c : cases) {
        cv::Mat T = T0.clone();
        std::vector<makeup::BrowOutline> outlines;
        cv::Mat allowed = cv::Mat::zeros(T.size(), CV_8UC1);
        for (const cv::Rect2f& r : c.regions) {
            outlines.push_back(browIn(r));
            // The bands are joined over the regions, because the regions are erased in one call
            // and a change is legitimate in any of the bands.
            allowed |= makeup::browBandMask(outlines.back(), cv::Rect(0, 0, T.cols, T.rows));
        }
        makeup::BrowErasure e = makeup::eraseBrows(T, c.regions, outlines);
        ASSERT_EQ(e.patches.size(), c.regions.size()) << c.name;
        EXPECT_EQ(cv::countNonZero(changedPixels(T, T0) & ~allowed), 0) << c.name << ": only the brow bands change";
        // The patches are the erased regions.
        for (size_t i = 0; i < c.regions.size(); ++i) {
            // The region has fractional corners, so the expected patch size comes from the same
            // rounding and clipping helpers, not from the floats.
            const cv::Rect R = makeup::clipToImage(makeup::roundedRect(c.regions[i]), T.size());
            ASSERT_EQ(e.patches[i].size(), R.size()) << c.name;
            EXPECT_EQ(cv::norm(e.patches[i], T(R), cv::NORM_INF), 0.0) << c.name;
        }
        // Cancel: the region copies, then the surroundings.
        std::vector<cv::Rect2f> regions = c.regions;
        makeup::restoreRegions(T, regions, e.backups, true);
        for (const makeup::SavedBlock& b : e.surroundings) makeup::restoreBlock(T, b);
        // Alpha is compared too, and no tolerance is given: cancelling must bring back the very
        // bytes, not a similar picture.
        EXPECT_EQ(cv::norm(T, T0, cv::NORM_INF), 0.0) << c.name << ": byte for byte";
    }
    // The first case really covers something; a region without an outline keeps its brow.
    cv::Mat T = T0.clone();
    // Two regions but one outline: the second region has no partner in the list and must be left
    // as it was.
    makeup::eraseBrows(T, cases[0].regions, {browIn(cases[0].regions[0])});
    EXPECT_GT(cv::countNonZero(changedPixels(T, T0)), 1000);
    cv::Mat second = cv::Mat::zeros(T.size(), CV_8UC1);
    // The widened rectangle also covers a margin round the region, so a change just outside the
    // second region would be noticed as well.
    second(makeup::clipToImage(makeup::widenedRect(cases[0].regions[1]), T.size())).setTo(255);
    EXPECT_EQ(cv::countNonZero(changedPixels(T, T0) & second), 0);
}

// Plays a whole session: erase the brows, compose new ones on the erased patches, then cancel. The
// backups date from before the erasure, so one restore removes the picture and the erasure
// together.
TEST(MakeupBrows, EyebrowCompositionChangesOnlyTheBandsAndThePictureAndIsUndone) {
    const cv::Mat T0 = noiseTexture(800, 600, 5);
    std::vector<cv::Rect2f> regions = {{100.5f, 120.2f, 240.3f, 120.7f}, {460.0f, 130.0f, 230.0f, 110.0f}};
    cv::Mat T = T0.clone();
    makeup::BrowErasure e = makeup::eraseBrows(T, regions, {browIn(regions[0]), browIn(regions[1])});
    // Kept so that the changes made by composing can be told apart from those made by erasing.
    const cv::Mat erased = T.clone();
    std::vector<std::vector<glm::vec2>> keyUVs;
    const float xs[6] = {0.36f, 0.28f, 0.19f, 0.62f, 0.72f, 0.82f}, ys[6] = {0.31f, 0.27f, 0.30f, 0.30f, 0.27f, 0.31f};
    for (int k = 0; k < 6; ++k) keyUVs.push_back({glm::vec2(xs[k], ys[k])});
    const PointRow right = makeup::eyebrowPicturePoints(true)[2], left = makeup::eyebrowPicturePoints(false)[2];
    const makeup::PointPairs pairs = makeup::buildOverlayPointPairs(regions, keyUVs, T.size(), 0, right, left);
    makeup::ComposeInput in;
    in.overlay = Overlay::Eyebrow;
    in.eyeSide = 0;
    in.alpha = 0.8f;
    in.rightPicture = markerPicture({450, 250}, right);
    in.leftPicture = markerPicture({450, 250}, left);
    std::vector<cv::Mat> work;
    EXPECT_EQ(makeup::composeOverlay(T, regions, e.patches, pairs, in, work), 2);
    // Beside the erased bands only the picture's own pixels changed: the markers (opaque
    // discs at the key points, nothing else of the picture is opaque).
    const cv::Mat changed = changedPixels(T, erased);
    EXPECT_GT(cv::countNonZero(changed), 0);
    cv::Mat markers = cv::Mat::zeros(T.size(), CV_8UC1);
    // Radius 14 against the 9 drawn in the picture leaves room for smoothing at the dots' rims.
    // The first disc is at (0.36 * 800, 0.31 * 600) = (288, 186).
    for (const auto& uv : keyUVs) cv::circle(markers, cv::Point2f(uv[0].x * 800.0f, uv[0].y * 600.0f), 14, 255, -1);
    EXPECT_EQ(cv::countNonZero(changed & ~markers), 0);
    makeup::restoreRegions(T, regions, e.backups, true);
    for (const makeup::SavedBlock& b : e.surroundings) makeup::restoreBlock(T, b);
    EXPECT_EQ(cv::norm(T, T0, cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------- the example head

TEST(MakeupHead, EyebrowBothSidesGivesOneRegionPerBrowAndMarkersOnTheKeyPoints) {
    BodyPartChooseBackends::setQelReconType(1);
    ExampleHeadParams params;
    params.latitudeRings = 120;
    params.longitudeSegments = 160;
    params.textureWidth = 1024;
    params.textureHeight = 512;
    ExampleHead head = makeExampleHead(params);
    MeshOperationCls& m = *head.mesh;
    m.updateMeshData(true);
    std::vector<cv::Rect2f> regions;
    ASSERT_TRUE(makeup::overlayRegions(m, Overlay::Eyebrow, 0, regions));
    ASSERT_EQ(regions.size(), 2u);
    // Right brow (landmarks 17-21) first, left brow second.
    const glm::vec2 r17 = m.verts[static_cast<size_t>(m.fmi[17])].uvs[0];
    const glm::vec2 l26 = m.verts[static_cast<size_t>(m.fmi[26])].uvs[0];
    EXPECT_TRUE(regions[0].contains(cv::Point2f(r17.x * 1024.0f, r17.y * 512.0f)));
    EXPECT_TRUE(regions[1].contains(cv::Point2f(l26.x * 1024.0f, l26.y * 512.0f)));

    std::vector<std::vector<glm::vec2>> keyUVs;
    for (const makeup::KeyPointSpec& k : makeup::keyPointSpecs(Overlay::Eyebrow, 0)) {
        const int v = makeup::resolveKeyPoint(m, k);
        // Index 0 is the placeholder vertex, so a usable key point has to be greater than 0.
        ASSERT_GT(v, 0);
        keyUVs.push_back({m.verts[static_cast<size_t>(v)].uvs[0]});
    }
    cv::Mat T = ImgProcessCls::bgraCopy(m.texture);
    const cv::Mat T0 = T.clone();
    const PointRow right = makeup::eyebrowPicturePoints(true)[2], left = makeup::eyebrowPicturePoints(false)[2];
    const makeup::PointPairs pairs = makeup::buildOverlayPointPairs(regions, keyUVs, T.size(), 0, right, left);
    makeup::ComposeInput in;
    in.overlay = Overlay::DoubleEyelid;  // plain write-back: the markers stay where the warp put them
    in.eyeSide = 0;
    in.alpha = 1.0f;
    in.rightPicture = markerPicture({450, 250}, right);
    in.leftPicture = markerPicture({450, 250}, left);
    std::vector<cv::Mat> work;
    cv::Mat black = T.clone();
    black.setTo(cv::Scalar(0, 0, 0, 255));
    // The patches come from a black copy while the result goes into the head's texture. The dots
    // then stand on black, and the skin's own brightness cannot shift the measured centres.
    const std::vector<cv::Mat> patches = makeup::copyRegions(black, regions);
    ASSERT_EQ(makeup::composeOverlay(T, regions, patches, pairs, in, work), 2);
    for (size_t k = 0; k < 6; ++k) {
        const cv::Point2f want(keyUVs[k][0].x * 1024.0f, keyUVs[k][0].y * 512.0f);
        // The half window is 6 here instead of 12, as the texture is 512 pixels high and the brows
        // on it are smaller.
        EXPECT_LT(cv::norm(blobCentre(T, want, 6, 1) - want), 1.0) << "key point " << k;
    }
}

// ---------------------------------------------------------------- the stand-in pictures

TEST(MakeupPictures, EveryPictureIsOpaqueAtItsControlPointsAndClearInTheCorners) {
    struct Set {
        Overlay overlay;
        int side;
        // One row of control points per picture, in the order of the picture numbers.
        std::vector<PointRow> rows;
    };
    const std::vector<Set> sets = {
        {Overlay::Eyebrow, 1, makeup::eyebrowPicturePoints(true)},
        {Overlay::Eyebrow, 2, makeup::eyebrowPicturePoints(false)},
        {Overlay::DoubleEyelid, 1, makeup::doubleEyelidPicturePoints(true)},
        {Overlay::DoubleEyelid, 2, makeup::doubleEyelidPicturePoints(false)},
        {Overlay::Nose, 0, makeup::nosePicturePoints()},
    };
    for (const Set& s : sets)
        for (int n = 1; n <= makeup::pictureCount(s.overlay); ++n) {
            // mid(1) drops the first character of the picture's path, and the rest is appended to
            // the resources folder on disk. The files are thus read from the source tree.
            const QString path = testsupport::sourceDir() + "/resources" +
                                 makeup::picturePath(s.overlay, s.side, n).mid(1);
            const QImage pic(path);
            ASSERT_FALSE(pic.isNull()) << path.toStdString();
            EXPECT_TRUE(pic.hasAlphaChannel()) << path.toStdString();
            EXPECT_EQ(qAlpha(pic.pixel(0, 0)), 0) << path.toStdString();
            // Picture n belongs to row n - 1. A control point on a clear pixel would tie the warp
            // to a place where nothing of the picture is visible, so the alpha there must be above
            // 40 of 255.
            for (const cv::Point2f& p : s.rows[static_cast<size_t>(n - 1)])
                EXPECT_GT(qAlpha(pic.pixel(int(p.x), int(p.y))), 40) << path.toStdString() << " at " << p;
        }
}
