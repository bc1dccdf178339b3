// Image conversions between QImage and OpenCV matrices: the image-to-matrix view shares the
// image's pixels (no copy), RGB888 gives a B, G, R matrix of its own (the image keeps its bytes), other formats give an
// empty matrix; the matrix-to-image conversion copies, and refuses other element types
// with one log line.
#include <QImage>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "core/image/imgprocesscls.h"
#include "support/testsupport.h"

TEST(ImageToMatrix, SharesThePixelsOfTheFourChannelAndIndexedFormats) {
    struct Case {
        QImage::Format format;
        int type;
    };
    for (const Case c : {Case{QImage::Format_ARGB32, CV_8UC4}, Case{QImage::Format_RGB32, CV_8UC4},
                         Case{QImage::Format_ARGB32_Premultiplied, CV_8UC4}, Case{QImage::Format_Indexed8, CV_8UC1}}) {
        QImage image(7, 5, c.format);  // odd width: rows are padded for Indexed8
        if (c.format == QImage::Format_Indexed8) image.setColorCount(256);
        image.fill(0);
        const cv::Mat mat = ImgProcessCls::QImage2cvMat(image);
        EXPECT_EQ(mat.type(), c.type) << c.format;
        EXPECT_EQ(mat.rows, 5);
        EXPECT_EQ(mat.cols, 7);
        EXPECT_EQ(mat.step[0], static_cast<size_t>(image.bytesPerLine()));
        EXPECT_EQ(mat.data, image.constBits()) << "no copy";
    }
    // A pixel written into the image shows in the matrix (B, G, R, A bytes).
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 255));
    const cv::Mat mat = ImgProcessCls::QImage2cvMat(image);
    image.setPixel(1, 1, qRgba(10, 20, 30, 40));  // no detach: `mat` does not own a reference
    EXPECT_EQ(mat.at<cv::Vec4b>(1, 1), cv::Vec4b(30, 20, 10, 40));
}

TEST(ImageToMatrix, Rgb888GivesABgrMatrixOfItsOwnAndComesBackAsRgb) {
    QImage image(2, 1, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(200, 100, 50));
    image.setPixel(1, 0, qRgb(1, 2, 3));
    const cv::Mat mat = ImgProcessCls::QImage2cvMat(image);
    ASSERT_EQ(mat.type(), CV_8UC3);
    EXPECT_EQ(mat.at<cv::Vec3b>(0, 0), cv::Vec3b(50, 100, 200));
    EXPECT_EQ(image.constBits()[0], 200) << "the image's bytes stay R, G, B";
    EXPECT_EQ(image.pixel(0, 0), qRgb(200, 100, 50));
    const QImage back = ImgProcessCls::cvMat2QImage(mat);
    EXPECT_EQ(back.format(), QImage::Format_RGB888);
    EXPECT_EQ(back.pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(back.pixel(1, 0), qRgb(1, 2, 3));
    EXPECT_NE(back.constBits(), mat.data) << "a copy";
}

TEST(ImageToMatrix, OtherFormatsGiveAnEmptyMatrix) {
    for (QImage::Format f : {QImage::Format_Grayscale8, QImage::Format_RGB16, QImage::Format_Mono}) {
        QImage image(4, 4, f);
        image.fill(0);
        EXPECT_TRUE(ImgProcessCls::QImage2cvMat(image).empty()) << f;
    }
    const QImage null;
    EXPECT_TRUE(ImgProcessCls::QImage2cvMat(null).empty());
    EXPECT_TRUE(ImgProcessCls::bgraCopy(null).empty());
}

// The copy of any format owns its pixels: it stays intact after its image is gone, and
// grey and palette images give their colours.
TEST(ImageToMatrix, BgraCopyOwnsItsPixelsForEveryFormat) {
    struct Case {
        QImage::Format format;
        QRgb colour;
    };
    const Case cases[] = {{QImage::Format_Grayscale8, qRgb(90, 90, 90)},
                          {QImage::Format_Indexed8, qRgb(10, 200, 30)},
                          {QImage::Format_RGB16, qRgb(255, 0, 0)},
                          {QImage::Format_RGB888, qRgb(1, 2, 3)},
                          {QImage::Format_ARGB32, qRgb(40, 50, 60)}};
    for (const Case& c : cases) {
        cv::Mat copy;
        {
            QImage image(5, 3, c.format);
            if (c.format == QImage::Format_Indexed8) {
                image.setColorTable({qRgb(0, 0, 0), c.colour});
                image.fill(1);
            } else {
                image.fill(QColor(c.colour));
            }
            copy = ImgProcessCls::bgraCopy(image);
        }
        QImage overwrite(5, 3, QImage::Format_ARGB32);  // takes the freed memory, if any
        overwrite.fill(Qt::white);
        ASSERT_EQ(copy.type(), CV_8UC4) << c.format;
        ASSERT_EQ(copy.size(), cv::Size(5, 3)) << c.format;
        const cv::Vec4b px = copy.at<cv::Vec4b>(2, 4);
        EXPECT_EQ(px, cv::Vec4b(qBlue(c.colour), qGreen(c.colour), qRed(c.colour), 255)) << c.format;
    }
}

TEST(MatrixToImage, GreyAndFourChannelCopies) {
    cv::Mat grey(3, 5, CV_8UC1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) grey.at<uint8_t>(r, c) = static_cast<uint8_t>(r * 50 + c);
    const QImage g = ImgProcessCls::cvMat2QImage(grey(cv::Rect(1, 0, 3, 3)));  // a view with a row step of 5
    ASSERT_EQ(g.format(), QImage::Format_Indexed8);
    EXPECT_EQ(g.size(), QSize(3, 3));
    EXPECT_EQ(g.colorCount(), 256);
    EXPECT_EQ(g.color(77), qRgb(77, 77, 77));
    EXPECT_EQ(g.pixelIndex(0, 2), 101);
    EXPECT_EQ(g.pixel(2, 1), qRgb(53, 53, 53));

    cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(30, 20, 10, 255));
    const QImage c = ImgProcessCls::cvMat2QImage(bgra);
    EXPECT_EQ(c.format(), QImage::Format_ARGB32);
    EXPECT_EQ(c.pixel(1, 1), qRgba(10, 20, 30, 255));
    bgra.setTo(cv::Scalar(0, 0, 0, 0));
    EXPECT_EQ(c.pixel(1, 1), qRgba(10, 20, 30, 255)) << "owns its pixels";
}

TEST(MatrixToImage, OtherTypesGiveANullImageAndOneLogLine) {
    for (int type : {CV_16UC1, CV_32FC1, CV_32FC3, CV_8UC2}) {
        testsupport::LogCapture log;
        EXPECT_TRUE(ImgProcessCls::cvMat2QImage(cv::Mat(2, 2, type, cv::Scalar(0))).isNull()) << type;
        EXPECT_EQ(log.lines().filter("ERROR: Mat could not be converted to QImage.").size(), 1) << type;
    }
}
