// Adding and cutting a painted stroke into the region mask.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "core/image/freemaskimage.h"
#include "core/image/freemaskmix.h"

namespace {
// Pixels are in OpenCV's blue, green, red order, so {0, 0, 120} is a pure red mask of strength
// 120.
cv::Mat bgr(int rows, int cols, cv::Scalar v) { return cv::Mat(rows, cols, CV_8UC3, v); }
// A file that can't be opened reads as an empty array, just like an empty file.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(FreeMaskMix, ChannelsSaturate) {
    struct Case {
        cv::Scalar first, second;
        bool add;
        cv::Vec3b expected;
    };
    // Red of the first mask is the region. Adding takes only the second mask's red and cutting
    // subtracts only its green, so the 9s in its other channels must leave no trace and the first
    // mask's blue 1 and green 2 stay. 200 + 100 = 300 is held at 255, 100 - 150 at 0, and 100 - 30
    // gives 70.
    const Case cases[] = {
        {{1, 2, 200}, {9, 9, 100}, true, {1, 2, 255}},   // red saturates at 255
        {{1, 2, 100}, {9, 9, 50}, true, {1, 2, 150}},
        {{1, 2, 100}, {9, 150, 9}, false, {1, 2, 0}},    // cut by green, saturates at 0
        {{1, 2, 100}, {9, 30, 9}, false, {1, 2, 70}},
    };
    for (const Case& c : cases) {
        const cv::Mat m = freemaskmix::mix(bgr(2, 3, c.first), bgr(2, 3, c.second), c.add);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.at<cv::Vec3b>(1, 2), c.expected) << c.add;
    }
    // Masks of different sizes, here 2 and 3 rows, can't be mixed and give an empty matrix.
    EXPECT_TRUE(freemaskmix::mix(bgr(2, 3, {0}), bgr(3, 3, {0}), true).empty());
}

// The steps build on each other: each mix rewrites freemask.bmp, and the next one starts from that
// result.
TEST(FreeMaskMix, FilesAreMixedOrLeftAsTheyAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("freemask.bmp"), second = dir.filePath("secondFreemask.bmp");
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true)) << "no second mask";

    ASSERT_TRUE(cv::imwrite(second.toStdString(), bgr(4, 5, {0, 0, 120})));
    // There is no first mask yet. A cut then still succeeds and writes a black one, since there is
    // no region to take anything from.
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), false));
    EXPECT_EQ(cv::countNonZero(cv::imread(first.toStdString(), cv::IMREAD_GRAYSCALE)), 0) << "all black when cutting";
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(cv::imread(first.toStdString()).at<cv::Vec3b>(3, 4), cv::Vec3b(0, 0, 120));
    // The second file is still there after a mix, so the same stroke is added again: 120 + 120 =
    // 240, still below saturation.
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(cv::imread(first.toStdString()).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 240));

    // A second mask of another size, or an undecodable first mask: false, file unchanged.
    const QByteArray before = bytesOf(first);
    // Six rows against the four of the first mask.
    ASSERT_TRUE(cv::imwrite(second.toStdString(), bgr(6, 5, {0, 0, 10})));
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(bytesOf(first), before);
    {
        // The inner block destroys the QFile, which flushes and closes it before mixFiles reads
        // the path.
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(bytesOf(first), QByteArray("not a picture"));
    {
        QFile f(second);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage");
    }
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true)) << "undecodable second mask";
}

TEST(FreeMaskMix, OutlineOfTheRegion) {
    EXPECT_TRUE(freemaskmix::outline(bgr(20, 30, {0, 0, 0})).empty()) << "all black: no outline";
    // Blue and green are at full strength here, yet with red 0 the picture has no region.
    EXPECT_TRUE(freemaskmix::outline(bgr(20, 30, {255, 255, 0})).empty()) << "only red counts";
    cv::Mat mask = bgr(20, 30, {0, 0, 0});
    // The rectangle covers x 5 to 14 and y 4 to 9. Red 1 is the smallest nonzero value, so the
    // region test has to be "above 0".
    mask(cv::Rect(5, 4, 10, 6)).setTo(cv::Scalar(0, 0, 1));  // a faint region counts too
    mask(cv::Rect(20, 12, 3, 3)).setTo(cv::Scalar(0, 0, 200));
    const std::vector<cv::Point> points = freemaskmix::outline(mask);
    // Two rectangles: four corners each (simple chain), each closed by its first point.
    ASSERT_EQ(points.size(), 10u);
    // Each contour lies in the list as one run of five points, the fifth repeating the first, so a
    // drawn polyline closes itself.
    EXPECT_EQ(points[0], points[4]);
    EXPECT_EQ(points[5], points[9]);
    // Rect::contains leaves out the right and bottom edges, so the outline must run on the
    // region's own pixels: corner (14, 9) passes, (15, 10) would not.
    for (const cv::Point& p : points)
        EXPECT_TRUE(cv::Rect(5, 4, 10, 6).contains(p) || cv::Rect(20, 12, 3, 3).contains(p)) << p;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(freemaskmix::outlineFile(dir.path()).empty()) << "no mask";
    QFile broken(dir.filePath("freemask.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The bytes start with the bitmap signature but no valid header follows, so recognising the
    // type isn't enough to decode it.
    broken.write("BM not a picture");
    broken.close();
    EXPECT_TRUE(freemaskmix::outlineFile(dir.path()).empty()) << "undecodable";
    ASSERT_TRUE(cv::imwrite(dir.filePath("freemask.bmp").toStdString(), mask));
    EXPECT_EQ(freemaskmix::outlineFile(dir.path()), points);
}

TEST(FreeMaskMix, CuttingStrokeIsGreenAndCutsTheRegion) {
    // A closed square 10..30 painted as the region, then a cutting brush stroke across it
    // (width 6 along y = 20) saved as the second mask and cut out.
    FreeMaskStroke region;
    region.points = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    // Width 0 together with closed gives a filled area rather than a line: the pixels checked
    // below at rows 14 and 26 lie well inside the square.
    region.width = 0.0;
    region.closed = true;
    FreeMaskStroke cut;
    cut.points = {{0, 20}, {40, 20}};
    // The sign of the width chooses the kind of stroke: negative cuts and is painted green,
    // positive adds and is painted red.
    cut.width = -6.0;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(saveFreeMask(paintFreeMask({region}, QSize(40, 40)), dir.filePath("freemask.bmp")));
    ASSERT_TRUE(saveFreeMask(paintFreeMask({cut}, QSize(40, 40)), dir.filePath("secondFreemask.bmp")));
    const cv::Mat second = cv::imread(dir.filePath("secondFreemask.bmp").toStdString());
    // at() takes row before column, so this is x = 5, y = 20, on the stroke but left of the
    // square.
    EXPECT_EQ(second.at<cv::Vec3b>(20, 5), cv::Vec3b(0, 255, 0)) << "cut strokes are green";
    EXPECT_EQ(second.at<cv::Vec3b>(10, 5), cv::Vec3b(0, 0, 0));
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), false));
    const cv::Mat mixed = cv::imread(dir.filePath("freemask.bmp").toStdString());
    // Green 255 takes the red 255 down to 0 where the stroke crosses the square. Rows 14 and 26
    // lie outside the band of about 17 to 23 and keep their red.
    EXPECT_EQ(mixed.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0)) << "cut out";
    EXPECT_EQ(mixed.at<cv::Vec3b>(14, 20), cv::Vec3b(0, 0, 255)) << "kept";
    EXPECT_EQ(mixed.at<cv::Vec3b>(26, 20), cv::Vec3b(0, 0, 255)) << "kept";

    // Both kinds in one picture add up channel by channel.
    FreeMaskStroke add = cut;
    add.width = 6.0;
    const QImage both = paintFreeMask({add, cut}, QSize(40, 40));
    EXPECT_EQ(both.pixelColor(20, 20), QColor(255, 255, 0));
}
