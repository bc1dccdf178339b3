// The arithmetic of the undoable texture retouches against independent truths: the
// smoothing filter against the same OpenCV steps written out here, the gamma table against
// hand values, brightening with the skin already at its target, blemish removal on a
// synthetic two-slot texture with dark discs, region retouch on a grid whose outline and
// texture rectangle are known, freckle filling of a dark disc and the eyelid trim.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"
#include "core/skin/freckleeyelid.h"
#include "core/skin/injecttexture.h"
#include "core/skin/skinretouch.h"
#include "core/skin/textureregionretouch.h"

namespace {

cv::Mat noiseBetween(int rows, int cols, int type, unsigned seed, int lo = 0, int hi = 256) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

int changedPixels(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    std::vector<cv::Mat> ch;
    cv::split(d, ch);
    cv::Mat any = ch[0].clone();
    for (size_t i = 1; i < ch.size(); ++i) any |= ch[i];
    return cv::countNonZero(any);
}

double grey(const cv::Vec3b& p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; }

}  // namespace

// ---------------------------------------------------------------- whole-texture filters

TEST(RetouchFilters, WhiteningOfGreyPixelsAtTheCommandsStrength) {
    struct Case {
        double strength;
        int in, out;
    };
    const Case cases[] = {{0.5, 0, 0}, {0.5, 128, 135}, {0.5, 255, 230}, {5.0, 128, 166}, {5.0, 200, 221}};
    for (const Case& c : cases) {
        cv::Mat bgr(3, 4, CV_8UC3, cv::Scalar(c.in, c.in, c.in));
        whitenSkinByHlsCurve(bgr, c.strength);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bgr.at<cv::Vec3b>(2, 3)[k], c.out) << c.strength << " " << c.in;
    }
}

TEST(RetouchFilters, SkinBuffingEqualsTheOpenCvStepsWrittenOut) {
    const cv::Mat src = noiseBetween(64, 80, CV_8UC3, 7);
    // bilateral 15, sigmas 12.5; high pass + 128; Gaussian 1 x 1; add twice, -255; average.
    cv::Mat b, h, g, t, expected;
    cv::bilateralFilter(src, b, 15, 12.5, 12.5);
    cv::addWeighted(b, 1.0, src, -1.0, 128.0, h);
    cv::GaussianBlur(h, g, cv::Size(1, 1), 0, 0);
    cv::addWeighted(src, 1.0, g, 2.0, -255.0, t);
    cv::addWeighted(t, 0.5, src, 0.5, 0.0, expected);

    cv::Mat inPlace = src.clone();
    skinBuffingFilter(inPlace, 3, 1);
    EXPECT_EQ(changedPixels(inPlace, expected), 0);
    cv::Mat copy;
    skinBuffingFilter(src, copy, 3, 1);
    EXPECT_EQ(changedPixels(copy, expected), 0);
    // A flat image stays or gets one level brighter.
    cv::Mat flat(20, 20, CV_8UC3, cv::Scalar(90, 120, 150));
    skinBuffingFilter(flat, 3, 1);
    const cv::Vec3b p = flat.at<cv::Vec3b>(10, 10);
    EXPECT_TRUE(p[0] - 90 <= 1 && p[0] >= 90 && p[2] - 150 <= 1 && p[2] >= 150) << p;
}

TEST(RetouchFilters, GammaTableAndTallestRegion) {
    cv::Mat px(1, 3, CV_8UC3);
    px.at<cv::Vec3b>(0, 0) = {128, 128, 128};
    px.at<cv::Vec3b>(0, 1) = {0, 0, 0};
    px.at<cv::Vec3b>(0, 2) = {255, 255, 255};
    brightenByGammaLut(px, 0.8);  // exponent 0.84
    EXPECT_EQ(px.at<cv::Vec3b>(0, 0), cv::Vec3b(143, 143, 143));
    EXPECT_EQ(px.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(px.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 255));

    struct Case {
        std::vector<int> rows;
        int tallest;
    };
    const Case cases[] = {{{5, 5, 3}, 0}, {{3, 5, 5}, 0}, {{3, 7, 5}, 1}, {{3, 5, 7}, 2}, {{3, 5}, 1},
                          {{5, 5}, 0},    {{5, 3}, 0},    {{9}, 0},       {{1, 2, 3, 4}, 0}};
    for (const Case& c : cases) {
        std::vector<cv::Mat> masks;
        for (int r : c.rows) masks.push_back(cv::Mat::zeros(r, 4, CV_8UC1));
        EXPECT_EQ(pickTallestRegion(masks), c.tallest) << ::testing::PrintToString(c.rows);
    }
}

TEST(RetouchFilters, BrighteningWithTheSkinAtItsTargetChangesNothing) {
    cv::Mat bgr(60, 80, CV_8UC3, cv::Scalar(230, 230, 230));
    bgr(cv::Rect(0, 0, 20, 60)).setTo(cv::Scalar(100, 100, 100));  // off the skin
    cv::Mat skin = cv::Mat::zeros(60, 80, CV_8UC1);
    skin(cv::Rect(20, 0, 60, 60)).setTo(255);
    const cv::RotatedRect ellipse(cv::Point2f(40, 30), cv::Size2f(60, 50), 0.0f);
    cv::Mat out;
    ASSERT_TRUE(brightenSkinToTarget(bgr, out, 230, skin, ellipse));
    EXPECT_EQ(changedPixels(out, bgr), 0);
    // A lower target darkens the skin; a black neighbourhood is kept.
    cv::Mat dark(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat darkSkin(10, 10, CV_8UC1, cv::Scalar(255));
    ASSERT_TRUE(brightenSkinToTarget(dark, out, 230, darkSkin, ellipse));
    EXPECT_EQ(changedPixels(out, dark), 0);
    EXPECT_FALSE(brightenSkinToTarget(bgr, out, 230, cv::Mat(), ellipse));
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- blemishes

namespace {
// A 240 x 120 skin-coloured texture of two slots (left and right halves) with dark discs of
// diameter 6: two inside the skin region (the left 140 columns), one outside it.
struct BlemishScene {
    cv::Mat tex;
    BlemishInputs in;
    const std::vector<cv::Point> inside{{50, 40}, {60, 85}};
    const cv::Point outside{200, 60};
    BlemishScene() {
        tex = cv::Mat(120, 240, CV_8UC3, cv::Scalar(120, 140, 180));
        cv::Mat jitter = noiseBetween(120, 240, CV_8UC3, 3, 0, 4);
        tex += jitter;
        for (const cv::Point& p : inside) cv::circle(tex, p, 3, cv::Scalar(40, 50, 70), cv::FILLED);
        cv::circle(tex, outside, 3, cv::Scalar(40, 50, 70), cv::FILLED);
        in.textureBgr = tex.clone();
        in.skinRegion = cv::Mat::zeros(tex.size(), CV_8UC1);
        in.skinRegion(cv::Rect(0, 0, 140, 120)).setTo(255);
        in.noseBridgePts = {cv::Point2f(70, 60), cv::Point2f(70, 60)};
        in.faceEllipses = {cv::RotatedRect(cv::Point2f(70, 60), cv::Size2f(120, 100), 0.0f)};
        in.bodyType = 1;
    }
    // Grey difference between a disc's centre and the skin 12 pixels to its left.
    static double contrast(const cv::Mat& m, const cv::Point& p) {
        return std::abs(grey(m.at<cv::Vec3b>(p)) - grey(m.at<cv::Vec3b>(p - cv::Point(12, 0))));
    }
};
}  // namespace

TEST(Blemishes, DiscsInTheSkinAreClonedOverAndOneOutsideStays) {
    BlemishScene s;
    const BlemishResult r = removeBlemishes(s.tex, s.in);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.detected, 3);
    EXPECT_EQ(r.patched, 2);
    for (const cv::Point& p : s.inside)
        EXPECT_LT(BlemishScene::contrast(r.image, p), BlemishScene::contrast(s.tex, p) / 3.0) << p;
    EXPECT_GT(BlemishScene::contrast(r.image, s.outside), BlemishScene::contrast(s.tex, s.outside) / 2.0);
}

TEST(Blemishes, WithoutSkinAnalysisNothingIsDoneAndMFaceModelsDetectOnce) {
    BlemishScene s;
    BlemishInputs none;
    const BlemishResult r = removeBlemishes(s.tex, none);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.empty());
    // Detection switched off: brightened and smoothed, nothing patched.
    s.in.detect = false;
    const BlemishResult plain = removeBlemishes(s.tex, s.in);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.detected, 0);
    EXPECT_EQ(plain.patched, 0);

    // The count lives with each model: a newly opened model detects again.
    MeshSkinData first, second;
    EXPECT_TRUE(blemishRemovalDetects(first.blemishRemovals, true));
    EXPECT_FALSE(blemishRemovalDetects(first.blemishRemovals, true));
    EXPECT_FALSE(blemishRemovalDetects(first.blemishRemovals, true));
    EXPECT_TRUE(blemishRemovalDetects(second.blemishRemovals, true));
    int other = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(blemishRemovalDetects(other, false));
}

TEST(Blemishes, ReferenceSlotByBodyType) {
    struct Case {
        int type;
        bool mFace;
        float x, y;
        int slot;
    };
    const Case cases[] = {{0, true, 10, 90, 2}, {0, true, 10, 10, 1}, {0, true, 150, 10, 0}, {1, false, 150, 10, 1},
                          {1, false, 10, 90, 0}, {5, false, 10, 10, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(blemishReferenceSlot(c.type, c.mFace, c.x, c.y, 200, 100), c.slot) << c.type << " " << c.x << " " << c.y;
}

// ---------------------------------------------------------------- region retouch

namespace {
// A 40 x 20 grid whose slot 0 spans the left half of a 400 x 100 texture (u = x / 40,
// v = y / 20), with a square outline from (5, 5) to (15, 15): texture columns 50..150, rows
// 25..75, rectangle (45, 20, 111, 61) with the 5-pixel margin.
struct GridRegion {
    std::unique_ptr<MeshOperationCls> mesh = meshfix::grid(40, 20);
    std::vector<int> outline;
    cv::Mat tex = noiseBetween(100, 400, CV_8UC4, 11, 40, 200);
    const cv::Rect rect{45, 20, 111, 61};
    GridRegion() {
        for (VertItem& v : mesh->verts) v.uvs[0] = glm::vec2(v.vert.x / 40.0f, v.vert.y / 20.0f);
        mesh->verts[0].uvs[0] = glm::vec2(0.0f);
        for (int i = 5; i < 15; ++i) outline.push_back(meshfix::gridIndex(40, i, 5));
        for (int j = 5; j < 15; ++j) outline.push_back(meshfix::gridIndex(40, 15, j));
        for (int i = 15; i > 5; --i) outline.push_back(meshfix::gridIndex(40, i, 15));
        for (int j = 15; j > 5; --j) outline.push_back(meshfix::gridIndex(40, 5, j));
        tex.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    }
    int outsideChanged(const cv::Mat& out) const {
        cv::Mat a = out.clone(), b = tex.clone();
        a(rect).setTo(0);
        b(rect).setTo(0);
        return changedPixels(a, b);
    }
};
}  // namespace

TEST(RegionRetouch, BrightenChangesOnlyTheRectangleAndFullyAtTheDeepestPoint) {
    GridRegion g;
    const cv::Mat before = g.tex.clone();
    const cv::Mat out = retouchTextureRegion(g.outline, -1, g.mesh->verts, g.tex, RetouchBrighten, 0.8);
    EXPECT_EQ(changedPixels(g.tex, before), 0) << "the texture passed in is not written";
    EXPECT_EQ(g.outsideChanged(out), 0);
    EXPECT_GT(changedPixels(out(g.rect), g.tex(g.rect)), 1000);
    const cv::Vec4b o = g.tex.at<cv::Vec4b>(50, 100), n = out.at<cv::Vec4b>(50, 100);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(n[c], std::lround(255.0 * std::pow(o[c] / 255.0, 0.84)), 1) << c;
    EXPECT_EQ(n[3], 255);
    // Near the polygon's edge the change fades.
    const cv::Vec4b e0 = g.tex.at<cv::Vec4b>(50, 47), e1 = out.at<cv::Vec4b>(50, 47);
    EXPECT_LE(std::abs(int(e1[1]) - int(e0[1])), 5);
}

TEST(RegionRetouch, CopyStyleTakesTheSourcePatchAndAPatchOffTheTextureChangesNothing) {
    GridRegion g;
    // Source at grid (30, 10): u 0.75, v 0.5, texture (300, 50); patch (245, 20, 111, 61).
    const int source = meshfix::gridIndex(40, 30, 10);
    const cv::Mat out = retouchTextureRegion(g.outline, source, g.mesh->verts, g.tex, RetouchCopySource, 0.0);
    EXPECT_EQ(g.outsideChanged(out), 0);
    const cv::Vec4b want = g.tex.at<cv::Vec4b>(50, 300), got = out.at<cv::Vec4b>(50, 100);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << c;

    // Source at grid (38, 10): the patch reaches column 436 of 400.
    testsupport::LogCapture log;
    const cv::Mat same =
        retouchTextureRegion(g.outline, meshfix::gridIndex(40, 38, 10), g.mesh->verts, g.tex, RetouchCopySource, 0.0);
    EXPECT_EQ(changedPixels(same, g.tex), 0);
    EXPECT_TRUE(log.contains("roi out of range!"));
}

TEST(RegionRetouch, CopyStyleReadsTheSourceInTheRegionsOwnSlot) {
    GridRegion g;
    // Slot 0 empty, slot 1 holds the mapping: the region's source pair comes from slot 1.
    for (VertItem& v : g.mesh->verts) {
        v.uvs[1] = v.uvs[0];
        v.uvs[0] = glm::vec2(0.0f);
    }
    const int source = meshfix::gridIndex(40, 30, 10);
    const cv::Mat out = retouchTextureRegion(g.outline, source, g.mesh->verts, g.tex, RetouchCopySource, 0.0);
    const cv::Vec4b want = g.tex.at<cv::Vec4b>(50, 300), got = out.at<cv::Vec4b>(50, 100);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << c;
    // An outline without texture coordinates gives an unchanged copy.
    for (VertItem& v : g.mesh->verts) v.uvs[1] = glm::vec2(0.0f);
    EXPECT_EQ(changedPixels(retouchTextureRegion(g.outline, source, g.mesh->verts, g.tex, RetouchSmooth, 0.0), g.tex), 0);
}

TEST(RegionRetouch, FeatureMatchRegionIsAViewOfTheTallestPolygon) {
    GridRegion g;
    const FeatureMatchRegion r = extractFeatureMatchRegion(g.outline, g.mesh->verts, g.tex);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.rect, g.rect);
    EXPECT_EQ(r.image.data, g.tex(g.rect).data);
    EXPECT_EQ(r.mask.at<uchar>(30, 55), 255);
    EXPECT_EQ(r.mask.at<uchar>(1, 1), 0);
    EXPECT_FALSE(extractFeatureMatchRegion({}, g.mesh->verts, g.tex).found);
}

// ---------------------------------------------------------------- freckles and eyelids

TEST(Freckles, ADarkDiscAtTheVertexTakesTheSkinColour) {
    cv::Mat tex(100, 200, CV_8UC4, cv::Scalar(120, 140, 180, 255));
    cv::circle(tex, cv::Point(100, 50), 4, cv::Scalar(40, 50, 70, 255), cv::FILLED);
    const cv::Mat before = tex.clone();
    // The square of half side 20 around (100, 50): circle of radius 10 at its centre.
    const cv::Mat out = removeFreckleInSquares(tex, {cv::Rect2f(80, 30, 40, 40)}, 20);
    EXPECT_EQ(changedPixels(tex, before), 0);
    for (const cv::Point p : {cv::Point(100, 50), cv::Point(97, 48), cv::Point(103, 53)}) {
        const cv::Vec4b v = out.at<cv::Vec4b>(p);
        EXPECT_NEAR(v[0], 120, 5) << p;
        EXPECT_NEAR(v[1], 140, 5) << p;
        EXPECT_NEAR(v[2], 180, 5) << p;
    }
    EXPECT_EQ(changedPixels(out(cv::Rect(0, 0, 80, 100)), tex(cv::Rect(0, 0, 80, 100))), 0);
    // A square wholly inside the spot has no skin to compare with: unchanged.
    cv::Mat dark(40, 40, CV_8UC3, cv::Scalar(10, 10, 10));
    cv::Mat full(4, 4, CV_8UC1, cv::Scalar(255));
    EXPECT_FALSE(fillFreckleByGrabCut(dark, cv::Rect(5, 5, 4, 4), full));
}

TEST(EyelidErase, EverythingBeyondTheBorderLineIsKept) {
    // Two slots, the left and right halves of a 400 x 100 texture; the region the square of
    // grid (5, 5)..(15, 15) in each; a vertical border at x 100 (slot 0) and x 300 (slot 1)
    // from row 30 to row 70.
    auto mesh = meshfix::grid(40, 20);
    for (VertItem& v : mesh->verts) {
        v.uvs[0] = glm::vec2(v.vert.x / 40.0f, v.vert.y / 20.0f);
        v.uvs[1] = glm::vec2(0.5f + v.vert.x / 40.0f, v.vert.y / 20.0f);
    }
    std::vector<int> outline;
    for (int i = 5; i < 15; ++i) outline.push_back(meshfix::gridIndex(40, i, 5));
    for (int j = 5; j < 15; ++j) outline.push_back(meshfix::gridIndex(40, 15, j));
    for (int i = 15; i > 5; --i) outline.push_back(meshfix::gridIndex(40, i, 15));
    for (int j = 15; j > 5; --j) outline.push_back(meshfix::gridIndex(40, 5, j));
    cv::Mat tex = noiseBetween(100, 400, CV_8UC4, 5, 60, 200);
    tex.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    const std::vector<std::vector<cv::Point>> borders = {{{100, 30}, {100, 50}, {100, 70}},
                                                         {{300, 30}, {300, 50}, {300, 70}}};
    std::array<EyelidSlotMarks, 4> marks{};
    for (EyelidSlotMarks& m : marks) m = {0.5f, 0.5f, 0.5f, 0.3f};
    const cv::Mat out = eraseDoubleEyelidTexture(outline, borders, mesh->verts, marks, tex);
    // Left of each line between its ends: kept; right of it, inside the region: covered.
    for (int x0 : {0, 200}) {
        EXPECT_EQ(changedPixels(out(cv::Rect(x0, 30, 98, 40)), tex(cv::Rect(x0, 30, 98, 40))), 0) << x0;
        EXPECT_GT(changedPixels(out(cv::Rect(x0 + 105, 35, 40, 30)), tex(cv::Rect(x0 + 105, 35, 40, 30))), 600) << x0;
    }
    EXPECT_EQ(changedPixels(out(cv::Rect(0, 0, 400, 18)), tex(cv::Rect(0, 0, 400, 18))), 0);
    // Without borders the whole painted square is covered.
    const cv::Mat unshaped = eraseDoubleEyelidTexture(outline, {}, mesh->verts, marks, tex);
    EXPECT_GT(changedPixels(unshaped(cv::Rect(55, 35, 40, 30)), tex(cv::Rect(55, 35, 40, 30))), 600);
}
