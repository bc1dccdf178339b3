// The image marks as plain image work: the watermark (text position, logo choice and paste,
// blend), the eye blur against OpenCV's own box filter, the client blocks, the crop
// rectangle and the square picture. Needs the program's embedded pictures and fonts.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image/imagemarks.h"

using namespace imagemarks;

namespace {

// The bounding box of the pixels of `m` (any channel) above `threshold` inside `area`.
cv::Rect litBox(const cv::Mat& m, const cv::Rect& area, int threshold = 60) {
    cv::Mat grey;
    if (m.channels() == 1) grey = m(area);
    else {
        std::vector<cv::Mat> planes;
        cv::split(m(area), planes);
        grey = planes[0].clone();
        for (size_t c = 1; c < planes.size() && c < 3; ++c) grey = cv::max(grey, planes[c]);
    }
    cv::Mat lit = grey > threshold;
    std::vector<cv::Point> points;
    cv::findNonZero(lit, points);
    if (points.empty()) return {};
    cv::Rect box = cv::boundingRect(points);
    box.x += area.x;
    box.y += area.y;
    return box;
}

cv::Mat solidLogo(int channels, const cv::Scalar& colour) { return cv::Mat(144, 144, CV_8UC(channels), colour); }

}  // namespace

TEST(WaterMark, TextLeftEdgeByLength) {
    const struct {
        int length;
        int x0;
    } cases[] = {{1, 270}, {4, 186}, {5, 186}, {2, 228}, {0, 270}};
    for (const auto& c : cases) EXPECT_EQ(waterMarkTextLeft(c.length), c.x0) << c.length << " characters";
}

TEST(WaterMark, GeneratedPatternAndLogos) {
    const WaterMarkImages images = loadWaterMarkImages(QString(), false);
    ASSERT_EQ(images.pattern.cols, 4096);
    ASSERT_EQ(images.pattern.rows, 2160);
    ASSERT_EQ(images.pattern.type(), CV_8UC4);
    // White top and left edges, black cell centres, a lattice line through each cell.
    for (int x : {0, 1000, 4095}) EXPECT_EQ(images.pattern.at<cv::Vec4b>(0, x)[0], 255) << x;
    for (int y : {0, 1000, 2159}) EXPECT_EQ(images.pattern.at<cv::Vec4b>(y, 0)[1], 255) << y;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) {
            const int cx = 583 * i + 291, cy = 540 * j + 270;
            EXPECT_EQ(images.pattern.at<cv::Vec4b>(cy, cx)[2], 0) << cx << ", " << cy;
            // The diamond's upper-right edge runs from (cx, 540 j) to (cx + 291, cy): dashed, so
            // about half its length is lit.
            int lit = 0, n = 0;
            for (double t = 0.05; t < 0.95; t += 0.01, ++n) {
                const int x = int(cx + 291.5 * t), y = int(540 * j + 270 * t);
                const cv::Rect around(x - 2, y - 2, 5, 5);
                if (!litBox(images.pattern, around & cv::Rect(0, 0, 4096, 2160)).empty()) ++lit;
            }
            EXPECT_GT(lit, n / 3) << "cell " << i << ", " << j;
        }
    const WaterMarkImages edu = loadWaterMarkImages(QString(), true);
    for (const cv::Mat* logo : {&images.logo, &edu.logo}) {
        EXPECT_EQ(logo->cols, 144);
        EXPECT_EQ(logo->rows, 144);
        EXPECT_EQ(logo->type(), CV_8UC4);
        EXPECT_EQ(logo->at<cv::Vec4b>(0, 0)[3], 0) << "transparent corner";
    }
    EXPECT_GT(cv::norm(images.logo, edu.logo, cv::NORM_L1), 0.0) << "the editions' logos differ";
}

TEST(WaterMark, UserLogoWinsInEveryEditionUnreadableFallsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("logowatermark.png");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), solidLogo(4, cv::Scalar(0, 0, 255, 255))));
    for (bool education : {false, true}) {
        const WaterMarkImages images = loadWaterMarkImages(path, education);
        EXPECT_TRUE(images.userLogo);
        ASSERT_FALSE(images.logo.empty());
        EXPECT_EQ(images.logo.at<cv::Vec4b>(70, 70), cv::Vec4b(0, 0, 255, 255));
    }
    const QString broken = dir.filePath("broken.png");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    const WaterMarkImages fallback = loadWaterMarkImages(broken, false);
    EXPECT_FALSE(fallback.userLogo);
    EXPECT_EQ(fallback.logo.cols, 144);
}

TEST(WaterMark, EmptyLabelsGiveTheBareLattice) {
    const WaterMarkImages images = loadWaterMarkImages(QString(), false);
    cv::Mat out;
    ASSERT_TRUE(preapareWaterMark(out, 4096, 2160, QString(), images.pattern, solidLogo(4, cv::Scalar(0, 0, 255, 255))));
    ASSERT_EQ(out.type(), CV_8UC4);
    EXPECT_EQ(cv::norm(out, images.pattern, cv::NORM_INF), 0.0);
    // Another size: the pattern resized, still four channels.
    ASSERT_TRUE(preapareWaterMark(out, 1540, 960, QString(), images.pattern, images.logo));
    EXPECT_EQ(out.size(), cv::Size(1540, 960));
    EXPECT_EQ(out.type(), CV_8UC4);
}

TEST(WaterMark, LabelsAndLogosSitInTheirDiamonds) {
    const cv::Mat black(2160, 4096, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    struct Case {
        const char* label;
        int channels;  // of the logo: 4 with a transparent half, 3 opaque
    };
    for (const Case& c : {Case{"术后", 4}, Case{"ABCD", 3}}) {
        cv::Mat logo = solidLogo(c.channels, cv::Scalar(0, 0, 255, 255));
        if (c.channels == 4) logo(cv::Rect(0, 0, 72, 144)).setTo(cv::Scalar(0, 255, 0, 0));  // left half clear
        cv::Mat out;
        const QString label = QString::fromUtf8(c.label);
        ASSERT_TRUE(preapareWaterMark(out, 4096, 2160, label, black, logo));
        const int x0 = waterMarkTextLeft(label.size());
        for (int row : {290, 1370})
            for (int i = 0; i < 7; ++i) {
                // Text: grey (channels 0..2 equal), starting near (x0 + 583 i, row).
                const cv::Rect area(x0 + 583 * i - 20, row - 20, 300, 120);
                const cv::Rect box = litBox(out, area);
                ASSERT_FALSE(box.empty()) << c.label << " column " << i;
                EXPECT_NEAR(box.x, x0 + 583 * i, 8) << c.label;
                // The line's top is at `row`; the glyphs start below the font's ascent.
                EXPECT_GE(box.y, row) << c.label;
                EXPECT_LE(box.y, row + 30) << c.label;
                const cv::Vec4b p = out.at<cv::Vec4b>(box.y + box.height / 2, box.x + box.width / 2);
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << c.label;
            }
        for (int row : {760, 1840})
            for (int i = 0; i < 7; ++i) {
                const int left = 241 + 583 * i;
                EXPECT_EQ(out.at<cv::Vec4b>(row + 50, left + 90), cv::Vec4b(0, 0, 255, 255)) << c.label;
                const cv::Vec4b leftHalf = out.at<cv::Vec4b>(row + 50, left + 10);
                if (c.channels == 4)
                    EXPECT_EQ(leftHalf, cv::Vec4b(0, 0, 0, 255)) << "transparent logo pixels keep the pattern";
                else
                    EXPECT_EQ(leftHalf, cv::Vec4b(0, 0, 255, 255)) << "a logo without alpha is pasted opaque";
                EXPECT_EQ(out.at<cv::Vec4b>(row + 101, left + 90), cv::Vec4b(0, 0, 0, 255)) << "100 × 100 squares";
            }
    }
}

TEST(WaterMark, BlendByHandTable) {
    // picture, watermark → 0.9f × picture + 0.1f × watermark in single precision, rounded
    // half to even (255 × 0.9f is the float 229.5 → 230; 0.1f × 255 = 25.5 + 4e-7 → 26).
    const struct {
        int picture, watermark, expected;
    } cases[] = {{0, 255, 26}, {255, 0, 230}, {100, 200, 110}, {200, 100, 190}, {255, 255, 255}, {10, 10, 10},
                 {1, 4, 1},    {0, 0, 0}};
    for (const auto& c : cases) {
        cv::Mat picture(2, 3, CV_8UC4, cv::Scalar::all(c.picture));
        const cv::Mat watermark(2, 3, CV_8UC4, cv::Scalar::all(c.watermark));
        ASSERT_TRUE(setWaterMarkWeighted(watermark, picture));
        EXPECT_EQ(picture.at<cv::Vec4b>(1, 2)[0], c.expected) << c.picture << " / " << c.watermark;
        EXPECT_EQ(picture.at<cv::Vec4b>(0, 0)[3], c.expected);
    }
    cv::Mat picture(2, 3, CV_8UC4, cv::Scalar::all(7));
    EXPECT_FALSE(setWaterMarkWeighted(cv::Mat(3, 3, CV_8UC4, cv::Scalar::all(255)), picture));
    EXPECT_FALSE(setWaterMarkWeighted(cv::Mat(2, 3, CV_8UC3, cv::Scalar::all(255)), picture));
    EXPECT_EQ(picture.at<cv::Vec4b>(0, 0), cv::Vec4b(7, 7, 7, 7));
}

TEST(EyeBlur, RectanglesCoverTheSixLandmarksOfEachEye) {
    // Identity matrices: window x = (x + 1) / 2 × width + offset, y = (y + 1) / 2 × height.
    const int w = 512, h = 256;  // window coordinates come back exact
    auto ndc = [&](float px, float py) { return glm::vec3(px / w * 2.f - 1.f, py / h * 2.f - 1.f, 0.f); };
    // Landmarks 36 to 41 round the right eye, 42 to 47 round the left one: the corners (36,
    // 39; 42, 45) do not span the lids (the upper lid 38 lies left of 39, the lower lid 46
    // below 44), nor the lids the corners.
    const std::array<glm::vec3, 12> points = {ndc(100, 60), ndc(110, 52), ndc(130, 50), ndc(140, 58), ndc(131, 75),
                                              ndc(108, 70), ndc(250, 61), ndc(262, 52), ndc(281, 49), ndc(290, 60),
                                              ndc(279, 70), ndc(258, 69)};
    const glm::mat4 I(1.f);
    struct Case {
        glm::vec4 viewport;
        cv::Size picture;
        cv::Rect right, left;
    } cases[] = {
        // Bounding box of the six points, 10 pixels round it.
        {glm::vec4(0, 0, w, h), cv::Size(2 * w, h), cv::Rect(90, 40, 51 + 10, 35 + 11), cv::Rect(240, 39, 61, 42)},
        // The later scan of a split picture: shifted by the view width.
        {glm::vec4(w, 0, w, h), cv::Size(2 * w, h), cv::Rect(602, 40, 61, 46), cv::Rect(752, 39, 61, 42)},
    };
    for (const Case& c : cases) {
        const std::array<cv::Rect, 2> r = eyeBlurRects(points, I, I, c.viewport, c.picture);
        EXPECT_EQ(r[0], c.right);
        EXPECT_EQ(r[1], c.left);
        // Every landmark lies inside its eye's rectangle, 10 pixels in from its edges.
        for (int k = 0; k < 12; ++k) {
            const cv::Rect& box = r[size_t(k / 6)];
            const glm::vec3 p = points[size_t(k)];
            const double x = (p.x + 1.0) / 2.0 * w + c.viewport.x, y = (p.y + 1.0) / 2.0 * h;
            EXPECT_GE(x - box.x, 10.0) << k;
            EXPECT_GE(box.x + box.width - 1 - x, 10.0) << k;
            EXPECT_GE(y - box.y, 10.0) << k;
            EXPECT_GE(box.y + box.height - 1 - y, 10.0) << k;
        }
    }
    // Clipped at the picture's edges.
    std::array<glm::vec3, 12> edge;
    for (int k = 0; k < 6; ++k) {
        edge[size_t(k)] = ndc(k % 2 ? 30.f : 2.f, k < 3 ? 3.f : 20.f);
        edge[size_t(6 + k)] = ndc(k % 2 ? 520.f : 490.f, k < 3 ? 190.f : 270.f);
    }
    const std::array<cv::Rect, 2> clipped = eyeBlurRects(edge, I, I, glm::vec4(0, 0, w, h), cv::Size(w, h));
    EXPECT_EQ(clipped[0], cv::Rect(0, 0, 41, 31));
    EXPECT_EQ(clipped[1], cv::Rect(480, 180, 32, 76));
}

TEST(EyeBlur, EqualsOpenCvBoxFilterInsideTheRectangleOnly) {
    cv::Mat picture(500, 700, CV_8UC4);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat reference;
    cv::blur(picture, reference, cv::Size(100, 300), cv::Point(50, 50), cv::BORDER_REFLECT_101);
    const cv::Rect rects[] = {{120, 80, 90, 40}, {0, 0, 50, 30}, {600, 450, 100, 50}};
    cv::Mat blurred = picture.clone();
    for (const cv::Rect& r : rects) blurRect(blurred, r);
    cv::Mat inside(picture.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Rect& r : rects) {
        inside(r).setTo(255);
        EXPECT_EQ(cv::norm(blurred(r), reference(r), cv::NORM_INF), 0.0) << r;
    }
    cv::Mat diff;
    cv::absdiff(blurred, picture, diff);
    cv::Mat outsideDiff;
    diff.copyTo(outsideDiff, ~inside);
    EXPECT_EQ(cv::countNonZero(outsideDiff.reshape(1)), 0) << "pixels outside the rectangles unchanged";
    blurRect(blurred, cv::Rect(800, 10, 20, 20));  // outside: nothing, no exception
}

TEST(ClientBlocks, ThreeChannelsTextAtBothBlocks) {
    cv::Mat picture(400, 1000, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const QString one = clientBlockText(1, QStringLiteral("王芳"), QStringLiteral("abc_20230301101010"),
                                        QStringLiteral("术前"), QStringLiteral("P-001"));
    EXPECT_EQ(one, QStringLiteral("1\n王芳\n20230301101010\n术前\nP-001"));
    const QString two = clientBlockText(2, QStringLiteral("王芳"), QStringLiteral("x20240301101010"), QString(),
                                        QStringLiteral("P-001"));
    ASSERT_TRUE(paintClientBlocks(picture, {one, two}));
    ASSERT_EQ(picture.type(), CV_8UC3);
    const cv::Rect first = litBox(picture, cv::Rect(0, 0, 500, 400));
    const cv::Rect second = litBox(picture, cv::Rect(500, 0, 500, 400));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Blocks start at (8, 8) and (w/2 + 8, 8); the glyphs of the first line below the ascent.
    EXPECT_NEAR(first.x, 8, 4);
    EXPECT_NEAR(second.x, 508, 4);
    for (int y : {first.y, second.y}) {
        EXPECT_GE(y, 8);
        EXPECT_LE(y, 8 + 15);
    }
    EXPECT_GT(first.height, 4 * 30) << "five lines, one line height apart";

    cv::Mat single(200, 600, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    ASSERT_TRUE(paintClientBlocks(single, {one}));
    EXPECT_EQ(single.channels(), 3);
    EXPECT_TRUE(litBox(single, cv::Rect(300, 0, 300, 200)).empty()) << "one block only";
}

TEST(Crop, CaptureRectByOption) {
    // Identity matrices: the box spans x (−0.5, 0.5), y (−0.25, 0.5) in NDC.
    const float x0 = -0.5f, x1 = 0.5f, y0 = -0.25f, y1 = 0.5f, z0 = -0.1f, z1 = 0.1f;
    const std::array<glm::vec3, 8> corners = {glm::vec3(x0, y0, z0), glm::vec3(x0, y1, z0), glm::vec3(x1, y1, z0),
                                              glm::vec3(x1, y0, z0), glm::vec3(x1, y0, z1), glm::vec3(x1, y1, z1),
                                              glm::vec3(x0, y1, z1), glm::vec3(x0, y0, z1)};
    const glm::mat4 I(1.f);
    const int w = 400, h = 200;
    // Window: x (100, 300), y (75, 150).
    const struct {
        int option;
        cv::Rect expected;
    } cases[] = {
        {0, {300, 75, 100, 75}},  // c4 (300, 75), c6 (100, 150): width 200 from P, cut at the view's edge
        {1, {}},                  // c3, c5 one above the other: no width
        {2, {100, 75, 200, 75}},  // c0 (100, 75), c2 (300, 150)
        {5, {100, 75, 200, 75}},  // c0, c5 (300, 150)
        {3, {}},
        {-1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(getCaptureRect(corners, I, I, w, h, c.option), c.expected) << c.option;
    // A model off the view: clamped to one edge, empty.
    glm::mat4 away = glm::translate(I, glm::vec3(5.f, 0.f, 0.f));
    EXPECT_TRUE(getCaptureRect(corners, away, I, w, h, 2).empty());
}

TEST(Crop, SquarePictureCentredTransparentBecomesBlack) {
    cv::Mat picture(200, 300, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    picture(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar(0, 0, 0, 0));
    const cv::Mat square = getSquareImage(picture);
    ASSERT_EQ(square.size(), cv::Size(300, 300));
    ASSERT_EQ(square.type(), CV_8UC4);
    EXPECT_EQ(square.at<cv::Vec4b>(10, 150), cv::Vec4b(0, 0, 0, 255)) << "margin above";
    EXPECT_EQ(square.at<cv::Vec4b>(260, 150), cv::Vec4b(0, 0, 0, 255)) << "margin below";
    EXPECT_EQ(square.at<cv::Vec4b>(50, 0), cv::Vec4b(0, 0, 0, 255)) << "transparent pixel comes out opaque";
    EXPECT_EQ(square.at<cv::Vec4b>(50, 20), cv::Vec4b(10, 20, 30, 255));
    EXPECT_EQ(square.at<cv::Vec4b>(249, 299), cv::Vec4b(10, 20, 30, 255));
    EXPECT_TRUE(getSquareImage(cv::Mat()).empty());
    EXPECT_EQ(getSquareImage(cv::Mat(40, 10, CV_8UC3, cv::Scalar::all(9))).size(), cv::Size(40, 40));
}
