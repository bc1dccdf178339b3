// The watermark's logo through the program's wiring: without a logo of the user's the
// watermark carries the labels alone (the built-in picture is the settings' "no logo"
// mark); a logo the user chose is stamped beside the labels.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../capture/capturetestutil.h"
#include "core/records/jsonhubs.h"
#include "app/wiring/viewwiring.h"
#include "core/image/imagemarkhooks.h"
#include "core/image/imagemarks.h"

TEST(WaterMarkLogo, NoLogoChosenStampsTheLabelsAloneAChosenLogoIsStamped) {
    capturetest::TemporaryHome home;
    installViewServices();
    const ImageMarkHooks& marks = imageMarkHooks();
    ASSERT_TRUE(marks.preapareWaterMark);
    const QString logoPath = jsonHubs::getInstance()->getLogoWatermarkPath();
    ASSERT_TRUE(logoPath.startsWith(home.path())) << logoPath.toStdString();
    QFile::remove(logoPath);

    const imagemarks::WaterMarkImages images = imagemarks::loadWaterMarkImages(QString(), false);
    const QString labels = QStringLiteral("ORVEX");
    cv::Mat labelsOnly, withBuiltIn, stamped;
    ASSERT_TRUE(imagemarks::preapareWaterMark(labelsOnly, 4096, 2160, labels, images.pattern, cv::Mat()));
    ASSERT_TRUE(imagemarks::preapareWaterMark(withBuiltIn, 4096, 2160, labels, images.pattern, images.logo));
    ASSERT_GT(cv::norm(labelsOnly, withBuiltIn, cv::NORM_INF), 0.0) << "the built-in mark shows in a logo place";

    marks.preapareWaterMark(stamped, 4096, 2160, labels);
    ASSERT_EQ(stamped.size(), labelsOnly.size());
    EXPECT_EQ(cv::norm(stamped, labelsOnly, cv::NORM_INF), 0.0) << "no logo chosen: the labels alone";

    // A red logo of the user's: red pixels appear in the watermark.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logoPath).absolutePath()));
    ASSERT_TRUE(cv::imwrite(logoPath.toStdString(), cv::Mat(144, 144, CV_8UC4, cv::Scalar(0, 0, 255, 255))));
    marks.preapareWaterMark(stamped, 4096, 2160, labels);
    ASSERT_EQ(stamped.type(), CV_8UC4);
    int red = 0;
    for (int y = 0; y < stamped.rows; y += 4)
        for (int x = 0; x < stamped.cols; x += 4) {
            const cv::Vec4b p = stamped.at<cv::Vec4b>(y, x);
            if (p[2] == 255 && p[1] == 0 && p[0] == 0) ++red;
        }
    EXPECT_GT(red, 100) << "the chosen logo is stamped";
    QFile::remove(logoPath);
}
