// Adding and cutting a painted stroke into the region mask.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "image_process/freemaskmix.h"

namespace {
cv::Mat bgr(int rows, int cols, cv::Scalar v) { return cv::Mat(rows, cols, CV_8UC3, v); }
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
    EXPECT_TRUE(freemaskmix::mix(bgr(2, 3, {0}), bgr(3, 3, {0}), true).empty());
}

TEST(FreeMaskMix, FilesAreMixedOrLeftAsTheyAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("freemask.bmp"), second = dir.filePath("secondFreemask.bmp");
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true)) << "no second mask";

    ASSERT_TRUE(cv::imwrite(second.toStdString(), bgr(4, 5, {0, 0, 120})));
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), false));
    EXPECT_EQ(cv::countNonZero(cv::imread(first.toStdString(), cv::IMREAD_GRAYSCALE)), 0) << "all black when cutting";
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(cv::imread(first.toStdString()).at<cv::Vec3b>(3, 4), cv::Vec3b(0, 0, 120));
    ASSERT_TRUE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(cv::imread(first.toStdString()).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 240));

    // A second mask of another size, or an undecodable first mask: false, file unchanged.
    const QByteArray before = bytesOf(first);
    ASSERT_TRUE(cv::imwrite(second.toStdString(), bgr(6, 5, {0, 0, 10})));
    EXPECT_FALSE(freemaskmix::mixFiles(dir.path(), true));
    EXPECT_EQ(bytesOf(first), before);
    {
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
