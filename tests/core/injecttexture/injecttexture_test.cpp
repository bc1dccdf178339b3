// Injection make-up record and eyelid-border arithmetic against hand values: the whitening
// curve, the feathered weights of a square region, the blend, the snapping of a point to a
// silhouette edge, the border polylines of strokes and saved lines, and the stroke mask.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "support/meshfixtures.h"
#include "core/skin/injecttexture.h"

namespace {

// ---------------------------------------------------------------- whitening

struct LightnessCase {
    double strength;
    int in, out;
};
// ln(1 + L x / 2) / ln(1 + x / 2) * 255 with L = in / 255, capped at 230, rounded.
const LightnessCase kLightness[] = {
    {5.0, 128, 166},  // 165.51
    {5.0, 200, 221},  // 220.95
    {5.0, 0, 0},
    {5.0, 255, 230},  // 255 capped
    {0.5, 128, 135},  // 134.85
    {0.5, 255, 230},
    {0.0005, 77, 77},  // no curve below 0.001
};

TEST(InjectTextureWhitening, GreyLevelsFollowTheLightnessCurve) {
    for (const auto& c : kLightness) {
        EXPECT_EQ(whitenedLightness(c.in, c.strength), c.out) << c.strength << " " << c.in;
        // A grey pixel has saturation 0: its lightness is its value in every channel.
        cv::Mat grey(2, 3, CV_8UC4, cv::Scalar(c.in, c.in, c.in, 17));
        cv::Mat out;
        whitenSkinByHlsCurve(grey, out, c.strength);
        ASSERT_EQ(out.type(), CV_8UC3);
        ASSERT_EQ(out.size(), grey.size());
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out.at<cv::Vec3b>(1, 2)[k], c.out) << c.strength << " " << c.in;
    }
}

TEST(InjectTextureWhitening, KeepsHueAndRefusesOtherTypes) {
    cv::Mat skin(1, 1, CV_8UC3, cv::Scalar(120, 150, 200));
    cv::Mat hlsBefore, hlsAfter;
    cv::cvtColor(skin, hlsBefore, cv::COLOR_BGR2HLS);
    cv::Mat white = skin.clone();
    whitenSkinByHlsCurve(white, 5.0);
    cv::cvtColor(white, hlsAfter, cv::COLOR_BGR2HLS);
    EXPECT_GT(hlsAfter.at<cv::Vec3b>(0, 0)[1], hlsBefore.at<cv::Vec3b>(0, 0)[1]);
    EXPECT_NEAR(hlsAfter.at<cv::Vec3b>(0, 0)[0], hlsBefore.at<cv::Vec3b>(0, 0)[0], 2);

    cv::Mat f(2, 2, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    cv::Mat dst(1, 1, CV_8UC3);
    whitenSkinByHlsCurve(f, dst, 5.0);
    EXPECT_TRUE(dst.empty());
}

// ---------------------------------------------------------------- region weights

// A 20 x 20 grid whose slot 0 spans the texture (u = x / 20, v = y / 20) and whose slot 1
// spans nothing (empty), with a square outline from (5, 5) to (15, 15).
struct SquareRegion {
    std::unique_ptr<MeshOperationCls> mesh = meshfix::grid(20, 20);
    std::vector<int> outline;
    SquareRegion() {
        for (VertItem& v : mesh->verts) v.uvs[0] = glm::vec2(v.vert.x / 20.0f, v.vert.y / 20.0f);
        for (int i = 5; i < 15; ++i) outline.push_back(meshfix::gridIndex(20, i, 5));
        for (int j = 5; j < 15; ++j) outline.push_back(meshfix::gridIndex(20, 15, j));
        for (int i = 15; i > 5; --i) outline.push_back(meshfix::gridIndex(20, i, 15));
        for (int j = 15; j > 5; --j) outline.push_back(meshfix::gridIndex(20, 5, j));
    }
};

TEST(InjectTextureWeights, SquareRegionPeaksInsideAndStaysZeroOutside) {
    SquareRegion sq;
    // 200 x 100 texture: the square covers columns 50..150, rows 25..75.
    cv::Mat map = cv::Mat::zeros(100, 200, CV_32FC1);
    ASSERT_TRUE(buildFeatheredRegionWeights(sq.outline, map, 0.4f, *sq.mesh));
    double maxValue = 0.0;
    cv::Point maxAt;
    cv::minMaxLoc(map, nullptr, &maxValue, nullptr, &maxAt);
    EXPECT_NEAR(maxValue, 0.4, 1e-4);  // the strength at the deepest point
    EXPECT_NEAR(maxAt.x, 100, 26);
    EXPECT_NEAR(maxAt.y, 50, 2);
    EXPECT_GT(map.at<float>(50, 100), 0.3f);
    // Outside the square widened by 5 pixels nothing is added.
    for (const cv::Point p : {cv::Point(10, 10), cv::Point(44, 50), cv::Point(156, 50), cv::Point(100, 19),
                              cv::Point(100, 81), cv::Point(199, 99)})
        EXPECT_EQ(map.at<float>(p), 0.0f) << p;
    // Weights fall off toward the edge.
    EXPECT_LT(map.at<float>(50, 52), map.at<float>(50, 100));

    // Capped at 1 however often it is added.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(buildFeatheredRegionWeights(sq.outline, map, 0.4f, *sq.mesh));
    cv::minMaxLoc(map, nullptr, &maxValue);
    EXPECT_FLOAT_EQ(float(maxValue), 1.0f);
}

TEST(InjectTextureWeights, UntexturedOutlineAddsNothingAndBadMapsAreRefused) {
    SquareRegion sq;
    for (VertItem& v : sq.mesh->verts) v.uvs[0] = glm::vec2(0.0f);
    cv::Mat map = cv::Mat::zeros(100, 200, CV_32FC1);
    EXPECT_TRUE(buildFeatheredRegionWeights(sq.outline, map, 1.0f, *sq.mesh));
    EXPECT_EQ(cv::countNonZero(map), 0);
    cv::Mat bytes = cv::Mat::zeros(100, 200, CV_8UC1);
    EXPECT_FALSE(buildFeatheredRegionWeights(sq.outline, bytes, 1.0f, *sq.mesh));
    EXPECT_FALSE(accumulateRegionWeights({cv::Mat()}, {}, 1.0f, map));
}

TEST(InjectTextureWeights, RectangleIsWidenedAndCutAtTheBorder) {
    // A polygon touching the texture's corner: the 5-pixel margin is cut there. Its points
    // span pixels 0..10 (11 wide); widened to -5..15, cut to 0..15.
    const RegionRois r = buildRegionRois({{{0.0f, 0.0f}, {0.1f, 0.0f}, {0.1f, 0.1f}}}, 100, 100);
    ASSERT_EQ(r.rects.size(), 1u);
    EXPECT_EQ(r.rects[0], cv::Rect(0, 0, 16, 16));
    EXPECT_EQ(r.masks[0].at<uchar>(1, 8), 255);
    EXPECT_EQ(r.masks[0].at<uchar>(8, 1), 0);
}

// ---------------------------------------------------------------- record

QImage flatTexture(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(3, 2, qRgb(200, 200, 200));
    return image;
}

TEST(InjectTextureRecord, WeightZeroIsTheBaseAndWeightOneTheWhitenedTexture) {
    TextureImgOriInject rec;
    const QImage tex = flatTexture(40, 20, qRgb(128, 128, 128));
    ASSERT_TRUE(rec.create(tex));
    EXPECT_FLOAT_EQ(rec.intensity, 0.5f);
    ASSERT_EQ(rec.weightMap.type(), CV_32FC1);
    EXPECT_EQ(cv::countNonZero(rec.weightMap), 0);

    // weight 0: the base, opaque, byte for byte
    const QImage zero = rec.blendedImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(zero.size(), tex.size());
    for (int y = 0; y < tex.height(); ++y)
        for (int x = 0; x < tex.width(); ++x) ASSERT_EQ(zero.pixel(x, y), tex.pixel(x, y) | 0xff000000u);

    // weight 1: grey 128 -> 166, 200 -> 221; weight 0.5: trunc((166 + 128) / 2) = 147
    rec.weightMap.setTo(1.0f);
    QImage one = rec.blendedImage();
    EXPECT_EQ(one.pixel(0, 0), qRgb(166, 166, 166));
    EXPECT_EQ(one.pixel(3, 2), qRgb(221, 221, 221));
    rec.weightMap.setTo(0.5f);
    EXPECT_EQ(rec.blendedImage().pixel(0, 0), qRgb(147, 147, 147));

    // re-create: a zero map again
    rec.injectRegionVertices = {1, 2, 3};
    rec.intensity = 0.9f;
    ASSERT_TRUE(rec.create(tex));
    EXPECT_EQ(cv::countNonZero(rec.weightMap), 0);
    EXPECT_TRUE(rec.injectRegionVertices.empty());
}

TEST(InjectTextureRecord, OtherTextureFormatsAreConvertedAndNullIsRefused) {
    TextureImgOriInject rec;
    QImage rgb(8, 4, QImage::Format_RGB888);
    rgb.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(rec.create(rgb));
    EXPECT_EQ(rec.baseTexture.at<cv::Vec3b>(1, 1), cv::Vec3b(30, 20, 10));
    EXPECT_FALSE(rec.create(QImage()));
    EXPECT_TRUE(rec.blendedImage().isNull());
}

TEST(InjectTextureRecord, SettingAnEarlierMapRepeatsTheLaterInjection) {
    SquareRegion sq;
    TextureImgOriInject rec;
    ASSERT_TRUE(rec.create(flatTexture(200, 100, qRgb(120, 110, 100))));
    rec.intensity = 0.3f;
    ASSERT_TRUE(buildFeatheredRegionWeights(sq.outline, rec.weightMap, rec.intensity, *sq.mesh));
    const cv::Mat before = rec.weightMap.clone();  // kept by the command before the 2nd injection
    ASSERT_TRUE(buildFeatheredRegionWeights(sq.outline, rec.weightMap, rec.intensity, *sq.mesh));
    const QImage twice = rec.blendedImage();
    const cv::Mat twiceMap = rec.weightMap.clone();
    EXPECT_GT(cv::norm(twiceMap, before, cv::NORM_INF), 0.1);
    rec.weightMap = before;  // undo sets the kept map back, redo applies the region once more
    ASSERT_TRUE(buildFeatheredRegionWeights(sq.outline, rec.weightMap, rec.intensity, *sq.mesh));
    EXPECT_EQ(cv::norm(rec.weightMap, twiceMap, cv::NORM_INF), 0.0);
    EXPECT_EQ(rec.blendedImage(), twice);
    // brighter inside, unchanged where the weight stays 0
    EXPECT_GT(qRed(twice.pixel(100, 50)), 120);
    EXPECT_EQ(twice.pixel(5, 5), qRgb(120, 110, 100));
}

// ---------------------------------------------------------------- snapping to the silhouette

struct SnapCase {
    const char* what;
    cv::Point start, expected;
};

TEST(InjectTextureSnap, FindsTheModelPixelNextToTheBackground) {
    // A 300 x 300 parent of background (0) holding a 100 x 100 view whose columns 20..79 are
    // model (255). A read past the view's right or bottom edge would meet the parent's 0.
    cv::Mat parent = cv::Mat::zeros(300, 300, CV_8UC1);
    cv::Mat view = parent(cv::Rect(100, 100, 100, 100));
    view(cv::Rect(20, 0, 60, 100)).setTo(255);
    const SnapCase cases[] = {
        // 3 px inside the left edge: window j = 4 meets column 19 at row 46; its right
        // neighbour (20, 46) is the only model pixel among the four.
        {"left edge", {23, 50}, {20, 46}},
        {"deep inside", {50, 50}, {50, 50}},
        // The parent's background above row 0 is never read: the window that would reach
        // row -1 ends the search.
        {"window would start above the image", {21, 0}, {21, 0}},
        {"larger window would start above the image", {22, 1}, {22, 1}},
        {"on the background", {10, 50}, {10, 50}},  // first 0 at (9, 49): no model neighbour
    };
    for (const auto& c : cases) {
        cv::Point r;
        ImgProcessCls::findMaskNeighborPixel(view, c.start.x, c.start.y, r);
        EXPECT_EQ(r, c.expected) << c.what;
    }
    // Model up to the right and bottom edges: nothing past them is read.
    cv::Mat full = parent(cv::Rect(100, 100, 100, 100));
    full.setTo(255);
    for (const cv::Point p : {cv::Point(99, 50), cv::Point(50, 99), cv::Point(99, 99), cv::Point(95, 96)}) {
        cv::Point r;
        ImgProcessCls::findMaskNeighborPixel(full, p.x, p.y, r);
        EXPECT_EQ(r, p) << p;
    }
    // Background just right of the point: its left neighbour is the model pixel.
    full(cv::Rect(97, 0, 3, 100)).setTo(0);
    cv::Point r;
    ImgProcessCls::findMaskNeighborPixel(full, 96, 50, r);
    EXPECT_EQ(r, cv::Point(96, 48));  // first 0 at (97, 48): above/below are 0, left is model
}

// ---------------------------------------------------------------- eyelid borders

TEST(EyelidBorderArithmetic, SideSlotsAndOrder) {
    EXPECT_EQ(eyelidBorderSlots(true), 3);
    EXPECT_EQ(eyelidBorderSlots(false), 2);
    EXPECT_EQ(eyelidBorderSide(5.0f, 1.0f, 2.0f), 1);
    EXPECT_EQ(eyelidBorderSide(5.0f, 1.0f, 6.0f), 0);
    EXPECT_EQ(eyelidBorderSide(5.0f, 5.0f, 2.0f), 0);
    EXPECT_EQ(eyelidBorderSide(5.0f, 7.0f, 8.0f), 0);
    BorderPolyline l{{1, 9}, {2, 5}, {3, 1}};
    orderTopToBottom(l);
    EXPECT_EQ(l, (BorderPolyline{{3, 1}, {2, 5}, {1, 9}}));
    orderTopToBottom(l);
    EXPECT_EQ(l, (BorderPolyline{{3, 1}, {2, 5}, {1, 9}}));
}

// A 10 x 10 grid in the x-y plane, lateral coordinate z = 0; slot 0 u = x / 10, v = y / 10;
// slot 1 u = 0.5 + x / 20, v = y / 20; slot 2 u = x / 40, v = 0.5 + y / 40.
std::unique_ptr<MeshOperationCls> borderGrid() {
    auto m = meshfix::grid(10, 10);
    for (VertItem& v : m->verts) {
        v.uvs[0] = glm::vec2(v.vert.x / 10.0f, v.vert.y / 10.0f);
        v.uvs[1] = glm::vec2(0.5f + v.vert.x / 20.0f, v.vert.y / 20.0f);
        v.uvs[2] = glm::vec2(v.vert.x / 40.0f, 0.5f + v.vert.y / 40.0f);
    }
    return m;
}

TEST(EyelidBorderArithmetic, StrokeKeepsPointsOnTheModelInOrderAndEmptiesTheOtherSide) {
    auto m = borderGrid();
    const int W = 1000, H = 800;
    // Drawn from bottom (large y) to top; two points off the model (face -1 and 0).
    const std::vector<BorderPick> stroke{
        {5.0f, {2.0040f, 7.0060f, 0.0f}},  {-1.0f, {9.0f, 9.0f, 0.0f}}, {7.0f, {3.0040f, 5.0060f, 0.0f}},
        {0.0f, {4.0f, 4.0f, 0.0f}},        {9.0f, {4.0040f, 3.0060f, 0.0f}},
    };
    EyelidBorders borders = emptyEyelidBorders(3);
    borders[0][0] = {{1, 1}};  // an earlier border of the other side is dropped
    // z27 = 1 is greater than z = 0 of both ends: side 1.
    ASSERT_TRUE(strokeEyelidBorders(*m, stroke, 3, 1.0f, W, H, borders));
    ASSERT_EQ(borders.size(), 2u);
    for (const auto& l : borders[0]) EXPECT_TRUE(l.empty());
    ASSERT_EQ(borders[1].size(), 3u);
    // slot 0: (int(x / 10 * 1000), int(y / 10 * 800)), reversed to run top to bottom
    EXPECT_EQ(borders[1][0], (BorderPolyline{{400, 240}, {300, 400}, {200, 560}}));
    // slot 1: (int((0.5 + x / 20) * 1000), int(y / 20 * 800))
    EXPECT_EQ(borders[1][1], (BorderPolyline{{700, 120}, {650, 200}, {600, 280}}));
    // slot 2: (int(x / 40 * 1000), int((0.5 + y / 40) * 800))
    EXPECT_EQ(borders[1][2], (BorderPolyline{{100, 460}, {75, 500}, {50, 540}}));

    // z27 below the ends: side 0.
    ASSERT_TRUE(strokeEyelidBorders(*m, stroke, 2, -1.0f, W, H, borders));
    EXPECT_EQ(borders[0][0].size(), 3u);
    EXPECT_TRUE(borders[1][0].empty());

    // No point on the model: no side, nothing changed.
    const EyelidBorders kept = borders;
    EXPECT_FALSE(strokeEyelidBorders(*m, {{-1.0f, {1, 1, 0}}, {0.0f, {2, 2, 0}}}, 2, 1.0f, W, H, borders));
    EXPECT_EQ(borders, kept);
}

TEST(EyelidBorderArithmetic, SavedLinesReplaceTheirSideAndEmptyLinesChangeNothing) {
    auto m = borderGrid();
    EyelidBorders borders = emptyEyelidBorders(2);
    const std::vector<BorderPick> first{{3.0f, {1.0040f, 1.0060f, 0.0f}}, {3.0f, {2.0040f, 2.0060f, 0.0f}}};
    const std::vector<BorderPick> later{{3.0f, {6.0040f, 2.0060f, 0.0f}}, {3.0f, {5.0040f, 1.0060f, 0.0f}}};
    const std::vector<BorderPick> otherSide{{3.0f, {8.0040f, 8.0060f, 2.0f}}};
    ASSERT_TRUE(applySavedBorderLine(*m, first, 2, 1.0f, 1000, 800, borders));
    ASSERT_TRUE(applySavedBorderLine(*m, otherSide, 2, 1.0f, 1000, 800, borders));
    ASSERT_TRUE(applySavedBorderLine(*m, later, 2, 1.0f, 1000, 800, borders));
    EXPECT_EQ(borders[1][0], (BorderPolyline{{500, 80}, {600, 160}}));  // the later line, top to bottom
    EXPECT_EQ(borders[0][0], (BorderPolyline{{800, 640}}));
    const EyelidBorders kept = borders;
    EXPECT_FALSE(applySavedBorderLine(*m, {}, 2, 1.0f, 1000, 800, borders));
    EXPECT_EQ(borders, kept);
}

// ---------------------------------------------------------------- stroke mask

double distanceToSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d d = b - a;
    const double t = std::clamp((p - a).dot(d) / d.dot(d), 0.0, 1.0);
    return cv::norm(p - (a + t * d));
}

TEST(StrokeMask, WidthSevenDrawsAThickRedSegmentOnBlack) {
    const cv::Point a(300, 200), b(700, 500);
    const cv::Mat m = strokeSegmentMask(a, b, 7);
    ASSERT_EQ(m.type(), CV_8UC3);
    ASSERT_EQ(m.cols, 1540);
    ASSERT_EQ(m.rows, 960);
    int red = 0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const cv::Vec3b px = m.at<cv::Vec3b>(y, x);
            const double d = distanceToSegment(cv::Point2d(x, y), a, b);
            const bool isRed = px == cv::Vec3b(0, 0, 255);
            ASSERT_TRUE(isRed || px == cv::Vec3b(0, 0, 0)) << x << "," << y;
            if (d <= 3.0) ASSERT_TRUE(isRed) << x << "," << y;
            if (d >= 5.0) ASSERT_FALSE(isRed) << x << "," << y;
            red += isRed;
        }
    EXPECT_GT(red, 0);
    // The end circles of radius 3 (outline) lie on the segment's round caps.
    for (const cv::Point c : {a, b})
        for (const cv::Point o : {cv::Point(3, 0), cv::Point(-3, 0), cv::Point(0, 3), cv::Point(0, -3)})
            EXPECT_EQ(m.at<cv::Vec3b>(c + o), cv::Vec3b(0, 0, 255));
}

}  // namespace
