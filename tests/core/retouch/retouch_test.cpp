// Texture retouching on OpenCV matrices: the whitening curve against hand values, skin
// smoothing against the same steps written out with OpenCV, spot squares, the skin-colour
// bounds, the skin-region helpers and the data-URL writer.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include <QDir>

#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "core/skin/texturecosmetology.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshskindata.h"

namespace {
cv::Mat noise(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The pixels where two images differ, as a one-channel mask.
cv::Mat differing(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    std::vector<cv::Mat> ch;
    cv::split(d, ch);
    cv::Mat any = ch[0].clone();
    for (size_t i = 1; i < ch.size(); ++i) any |= ch[i];
    return any > 0;
}
}  // namespace

// ---------------------------------------------------------------- whitening

TEST(Whitening, TableAgainstHandValues) {
    struct Case {
        int strength, in, out;
    };
    // 255 ln(1 + 10 * 128/255) / ln 11 = 190.9; darkening mirrors it: 128 - (191 - 128).
    for (const Case c : {Case{10, 0, 0}, Case{10, 128, 191}, Case{10, 255, 255}, Case{-10, 128, 65}, Case{-10, 0, 0},
                         Case{-10, 255, 255}, Case{0, 77, 77}, Case{1, 64, 82}}) {
        EXPECT_EQ(TextureCosmetology::whiteningTable(c.strength)[c.in], c.out)
            << "strength " << c.strength << " value " << c.in;
    }
    // 255 ln(1 + 64/255) / ln 2 = 82.4 for strength 1 (row above); monotone for any strength.
    for (int s : {-50, -3, 2, 30}) {
        const auto t = TextureCosmetology::whiteningTable(s);
        for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]) << s;
    }
}

TEST(Whitening, AppliesTheTableToColourAndKeepsTheTextureOpaque) {
    cv::Mat base = noise(6, 9, CV_8UC4, 3);
    base.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    for (int s : {1, 10, -10, 0}) {
        const cv::Mat out = TextureCosmetology::whiten(base, s);
        ASSERT_EQ(out.type(), CV_8UC4);
        const auto t = TextureCosmetology::whiteningTable(s);
        for (int r = 0; r < base.rows; ++r)
            for (int c = 0; c < base.cols; ++c) {
                const cv::Vec4b in = base.at<cv::Vec4b>(r, c), o = out.at<cv::Vec4b>(r, c);
                for (int k = 0; k < 3; ++k) ASSERT_EQ(o[k], t[in[k]]);
                ASSERT_EQ(o[3], 255) << "strength " << s;  // ln(1 * x) of the alpha was below 1
            }
    }
    EXPECT_EQ(cv::countNonZero(differing(TextureCosmetology::whiten(base, 0), base)), 0);
    EXPECT_TRUE(TextureCosmetology::whiten(cv::Mat(2, 2, CV_8UC3), 5).empty());
}

// ---------------------------------------------------------------- skin smoothing

TEST(SkinBuffing, EqualsTheOpenCvStepsOnTheFaceRectangleAndNothingElse) {
    ExampleHeadParams params;
    params.latitudeRings = 60;
    params.longitudeSegments = 80;
    params.textureWidth = 1024;
    params.textureHeight = 512;
    ExampleHead head = makeExampleHead(params);
    MeshOperationCls& m = *head.mesh;
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(m, rects, {0, 16, 8, 68}, true, 200);
    ASSERT_FALSE(rects.empty());

    cv::Mat bgra = ImgProcessCls::bgraCopy(m.texture);
    cv::Mat img;
    cv::cvtColor(bgra, img, cv::COLOR_BGRA2BGR);
    // Noise over the painted texture, so that every step has something to do.
    cv::Mat n = noise(img.rows, img.cols, CV_8UC3, 7) / 8;
    img += n;
    const cv::Mat before = img.clone();

    int count = 0;
    ASSERT_TRUE(TextureCosmetology::skinBuffing(img, rects, {}, &count));
    EXPECT_EQ(count, static_cast<int>(rects.size()));

    cv::Mat expected = before.clone();
    cv::Mat inside = cv::Mat::zeros(img.size(), CV_8UC1);
    for (const cv::Rect2f& r : rects) {
        const cv::Rect R(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height));
        cv::Mat roi = expected(R);
        cv::Mat bf;
        cv::bilateralFilter(roi, bf, 15, 12.5, 12.5);
        // The arithmetic written out per channel value (the 1 x 1 blur changes nothing).
        auto sat = [](long v) { return static_cast<uchar>(std::min(255L, std::max(0L, v))); };
        for (int y = 0; y < roi.rows; ++y)
            for (int x = 0; x < roi.cols; ++x)
                for (int k = 0; k < 3; ++k) {
                    uchar& o = roi.at<cv::Vec3b>(y, x)[k];
                    const long hp = sat(long(bf.at<cv::Vec3b>(y, x)[k]) - o + 128);
                    const long t = sat(o + 2 * hp - 255);
                    o = sat(std::lrint((o + t) * 0.5));  // halves to even
                }
        inside(R).setTo(255);
    }
    EXPECT_EQ(cv::countNonZero(differing(img, expected)), 0);
    // Outside the rectangles nothing changed; inside, the smoothing did change pixels.
    EXPECT_EQ(cv::countNonZero(differing(img, before) & ~inside), 0);
    EXPECT_GT(cv::countNonZero(differing(img, before)), 1000);
}

TEST(SkinBuffing, RefusesDegreesBelowOneAndSkipsRectanglesOffTheImage) {
    cv::Mat img = noise(40, 50, CV_8UC3, 11);
    const cv::Mat before = img.clone();
    const std::vector<cv::Rect2f> rects = {cv::Rect2f(5, 5, 20, 20)};
    for (auto p : {TextureCosmetology::BuffingParams{0, 1}, TextureCosmetology::BuffingParams{3, 0},
                   TextureCosmetology::BuffingParams{-2, 1}}) {
        EXPECT_FALSE(TextureCosmetology::skinBuffing(img, rects, p));
        EXPECT_EQ(cv::countNonZero(differing(img, before)), 0);
    }
    int count = -1;
    EXPECT_TRUE(TextureCosmetology::skinBuffing(img, {cv::Rect2f(60, 60, 10, 10)}, {}, &count));
    EXPECT_EQ(count, 0);
    // A rectangle reaching past the edge is clipped, not thrown at.
    EXPECT_TRUE(TextureCosmetology::skinBuffing(img, {cv::Rect2f(30, 30, 40, 40)}, {}, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cv::countNonZero(differing(img, before)(cv::Rect(0, 0, 50, 30))), 0);
}

// ---------------------------------------------------------------- spots

TEST(SpotRemoval, ChangesOnlyThePixelsOfTheSquaresOfUsedSlots) {
    cv::Mat img = noise(64, 128, CV_8UC3, 5);
    const cv::Mat before = img.clone();
    // Slot 0 at texture pixel (40, 20), slot 1 at (100, 44), an empty slot at (0, 0).
    const std::vector<cv::Point2f> uvs = {{40.5f / 128, 20.5f / 64}, {100.5f / 128, 44.5f / 64}, {0.0f, 0.0f}};
    int count = 0;
    ASSERT_TRUE(TextureCosmetology::removeSpots(img, uvs, 8, &count));
    EXPECT_EQ(count, 2);
    cv::Mat squares = cv::Mat::zeros(img.size(), CV_8UC1);
    squares(cv::Rect(32, 12, 16, 16)).setTo(255);
    squares(cv::Rect(92, 36, 16, 16)).setTo(255);
    const cv::Mat changed = differing(img, before);
    EXPECT_EQ(cv::countNonZero(changed & ~squares), 0);
    EXPECT_GT(cv::countNonZero(changed(cv::Rect(32, 12, 16, 16))), 50);
    EXPECT_GT(cv::countNonZero(changed(cv::Rect(92, 36, 16, 16))), 50);
    EXPECT_EQ(cv::countNonZero(changed(cv::Rect(0, 0, 8, 8))), 0) << "the empty slot";
}

TEST(SpotRemoval, AtTheImageEdgeIsClippedAndSmallRadiiAreRefused) {
    cv::Mat img = noise(32, 32, CV_8UC3, 9);
    const cv::Mat before = img.clone();
    int count = 0;
    EXPECT_NO_THROW(EXPECT_TRUE(TextureCosmetology::removeSpots(img, {{1.0f / 32, 31.0f / 32}, {0.999f, 0.01f}}, 6, &count)));
    EXPECT_EQ(count, 2);
    cv::Mat squares = cv::Mat::zeros(img.size(), CV_8UC1);
    squares(cv::Rect(0, 25, 7, 7)).setTo(255);
    squares(cv::Rect(25, 0, 7, 6)).setTo(255);
    EXPECT_EQ(cv::countNonZero(differing(img, before) & ~squares), 0);

    cv::Mat again = before.clone();
    for (int r : {0, -3}) {
        EXPECT_FALSE(TextureCosmetology::removeSpots(again, {{0.5f, 0.5f}}, r));
        EXPECT_EQ(cv::countNonZero(differing(again, before)), 0);
    }
    EXPECT_EQ(TextureCosmetology::spotSquare(0.5f, 0.25f, 100, 40, 5), cv::Rect(45, 5, 10, 10));
}

// ---------------------------------------------------------------- skin colour

TEST(SkinColour, YCrCbBoundsAreInclusive) {
    // Every BGR value of a coarse grid plus random ones; the mask must agree with the
    // thresholds on the YCrCb values OpenCV gives, and the sample must reach each bound.
    cv::Mat img(1, 1 << 20, CV_8UC3);
    std::mt19937 rng(1);
    for (int i = 0; i < img.cols; ++i) img.at<cv::Vec3b>(0, i) = cv::Vec3b(rng() & 255, rng() & 255, rng() & 255);
    const cv::Mat mask = ImgProcessCls::detectSkinColorYCrCb(img);
    cv::Mat ycrcb;
    cv::cvtColor(img, ycrcb, cv::COLOR_BGR2YCrCb);
    std::set<int> seenCr, seenCb;
    for (int i = 0; i < img.cols; ++i) {
        const cv::Vec3b p = ycrcb.at<cv::Vec3b>(0, i);
        const bool skin = p[1] >= 133 && p[1] <= 173 && p[2] >= 77 && p[2] <= 127;
        ASSERT_EQ(mask.at<uchar>(0, i), skin ? 255 : 0) << "Cr " << int(p[1]) << " Cb " << int(p[2]);
        if (p[2] >= 77 && p[2] <= 127) seenCr.insert(p[1]);
        if (p[1] >= 133 && p[1] <= 173) seenCb.insert(p[2]);
    }
    for (int v : {132, 133, 173, 174}) EXPECT_TRUE(seenCr.count(v)) << "Cr " << v << " not sampled";
    for (int v : {76, 77, 127, 128}) EXPECT_TRUE(seenCb.count(v)) << "Cb " << v << " not sampled";
    // Grey has Cr = Cb = 128: no skin.
    EXPECT_EQ(cv::countNonZero(ImgProcessCls::detectSkinColorYCrCb(cv::Mat(8, 8, CV_8UC3, cv::Scalar(90, 90, 90)))), 0);
}

// ---------------------------------------------------------------- skin region helpers

TEST(SkinRegion, HelpersAgainstHandValues) {
    const auto r = ImgProcessCls::solveQuadratic(1, 0, -4);
    EXPECT_NEAR(r[0], 2.0, 1e-6);
    EXPECT_NEAR(r[1], -2.0, 1e-6);
    // x = 3 + 2y - y^2 through five points.
    std::vector<cv::Point> pts;
    for (int y = -2; y <= 2; ++y) pts.emplace_back(3 + 2 * y - y * y, y);
    const std::vector<double> c = ImgProcessCls::polyfit(pts, 2);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], 3, 1e-9);
    EXPECT_NEAR(c[1], 2, 1e-9);
    EXPECT_NEAR(c[2], -1, 1e-9);
    // Rectangle of the two pairs with margins, cut at the right edge.
    const cv::Rect2f q = ImgProcessCls::getQuadRoi({0.1f, 0.2f}, {0.95f, 0.2f}, {0.3f, 0.1f}, {0.3f, 0.6f}, 100, 50, 10, 5);
    EXPECT_NEAR(q.x, 0.0f, 1e-4);
    EXPECT_NEAR(q.y, 0.0f, 1e-4);
    EXPECT_NEAR(q.width, 100.0f, 1e-4);  // 0.85 * 100 + 20, cut at 100
    EXPECT_NEAR(q.height, 35.0f, 1e-4);
    // Scale 0 clears the polygon itself; rows no edge reaches keep their pixels.
    cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(255));
    ImgProcessCls::erasePolygons({{{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}}}, mask, 0.0);
    EXPECT_EQ(mask.at<uchar>(20, 20), 0);
    EXPECT_EQ(mask.at<uchar>(5, 20), 255);
    EXPECT_EQ(mask.at<uchar>(20, 35), 255);
}

TEST(SkinRegion, MaskOfTheExampleHeadLiesInTheSkinAndSparesTheEyes) {
    ExampleHeadParams params;
    params.latitudeRings = 80;
    params.longitudeSegments = 120;
    params.textureWidth = 1024;
    params.textureHeight = 512;
    ExampleHead head = makeExampleHead(params);
    MeshOperationCls& m = *head.mesh;
    cv::Mat bgr;
    cv::cvtColor(ImgProcessCls::bgraCopy(m.texture), bgr,
                 cv::COLOR_BGRA2BGR);
    // Without skin colour the region is empty.
    m.skinData->skinColorMat = cv::Mat::zeros(bgr.size(), CV_8UC1);
    ASSERT_TRUE(ImgProcessCls::skinRegionMask(m));
    EXPECT_EQ(cv::countNonZero(m.skinData->skinRegionMat), 0);
    EXPECT_EQ(m.skinData->faceEllipses.size(), 2u);
    EXPECT_EQ(m.skinData->noseBridgePts.size(), 2u);

    m.skinData->skinColorMat = cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(255));
    ASSERT_TRUE(ImgProcessCls::skinRegionMask(m));
    const cv::Mat& region = m.skinData->skinRegionMat;
    EXPECT_GT(cv::countNonZero(region), 100);
    // The eye rectangles are cleared.
    std::vector<cv::Rect2f> eyes;
    ImgProcessCls::getQuadRoisInTexture(m, eyes, {36, 39, 40, 38}, true, 50, 60);
    ASSERT_FALSE(eyes.empty());
    const cv::Rect e(cvRound(eyes[0].x), cvRound(eyes[0].y), cvRound(eyes[0].width), cvRound(eyes[0].height));
    EXPECT_EQ(cv::countNonZero(region(e & cv::Rect(0, 0, region.cols, region.rows))), 0);
    // Wrong mask size: refused.
    m.skinData->skinColorMat = cv::Mat::zeros(3, 3, CV_8UC1);
    EXPECT_FALSE(ImgProcessCls::skinRegionMask(m));
}

// ---------------------------------------------------------------- data URL

TEST(DataUrl, PngRoundTripsAndTextThatIsNoImageWritesNothing) {
    QImage image(13, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) image.setPixel(x, y, qRgba(x * 19, y * 31, (x * y) & 255, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QString url = "data:image/png;base64," + QString::fromLatin1(png.toBase64());

    QTemporaryDir dir;
    const QString path = dir.filePath("k.png");
    ASSERT_TRUE(TextureCosmetology::writeDataUrlImage(url, path));
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);

    // Not an image: false, the earlier file left as it was, no temporary left behind.
    EXPECT_FALSE(TextureCosmetology::writeDataUrlImage("data:text/plain;base64,aGVsbG8=", path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"k.png"});
    // A folder that does not exist: false.
    EXPECT_FALSE(TextureCosmetology::writeDataUrlImage(url, dir.filePath("missing/k.png")));
}
