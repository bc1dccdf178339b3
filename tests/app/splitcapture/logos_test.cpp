// The logo files: the dialog's URL or a plain path, only readable pictures, a failed copy
// keeps the old logo, the restart offer after a program-logo change; and a user watermark
// logo without alpha pasted opaque into the watermark the program's wiring prepares.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <vector>

#include "core/system/execontrol.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "core/image/imagemarkhooks.h"
#include "support/testsupport.h"

namespace {

QString writePicture(const QString& path, const QColor& colour, QImage::Format format) {
    QImage image(144, 144, format);
    image.fill(colour);
    return image.save(path, "PNG") ? path : QString();
}

}  // namespace

TEST(LogoFiles, ChooseReplaceRefuseAndDelete) {
    QTemporaryDir data, source;
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), data.path() + "/ORVEX");
    jsonHubs* hub = jsonHubs::getInstance();
    ContrastAnalysis* contrast = getContrastAnalysis();
    const QString watermarkLogo = hub->getLogoWatermarkPath();
    const QString programLogo = hub->getAgencyLogoPath();
    ASSERT_FALSE(watermarkLogo.isEmpty());
    EXPECT_TRUE(watermarkLogo.endsWith("logowatermark.png"));
    EXPECT_TRUE(programLogo.endsWith("AgencyLogo.png"));

    int restarts = 0;
    std::vector<QString> alerts;
    auto c1 = QObject::connect(getBackends(), &backends::isRestartmeshdesk, getBackends(), [&] { ++restarts; });
    auto c2 = QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert, getLabelDelegate(),
                               [&](QString t, double) { alerts.push_back(t); });

    const QString red = writePicture(source.filePath("红 logo.png"), Qt::red, QImage::Format_ARGB32);
    const QString blue = writePicture(source.filePath("blue.png"), Qt::blue, QImage::Format_RGB32);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_FALSE(contrast->isWaterMarkLogoExsits());
    contrast->copyImgFile2LocalForWaterMark(QString());  // nothing
    EXPECT_FALSE(contrast->isWaterMarkLogoExsits());
    // The dialog's URL, with a space and Chinese characters in the name.
    contrast->copyImgFile2LocalForWaterMark(QUrl::fromLocalFile(red).toString());
    ASSERT_TRUE(contrast->isWaterMarkLogoExsits());
    EXPECT_EQ(QImage(watermarkLogo).pixelColor(5, 5), QColor(Qt::red));
    // Not a picture: refused, the old logo stays, the user is told.
    QFile text(source.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    contrast->copyImgFile2LocalForWaterMark(text.fileName());
    EXPECT_EQ(QImage(watermarkLogo).pixelColor(5, 5), QColor(Qt::red));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], QStringLiteral("所选图片无法读取。"));
    contrast->copyImgFile2LocalForWaterMark(source.filePath("missing.png"));
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_FALSE(QFile::exists(watermarkLogo + ".new"));
    // A plain path replaces it.
    contrast->copyImgFile2LocalForWaterMark(blue);
    EXPECT_EQ(QImage(watermarkLogo).pixelColor(5, 5), QColor(Qt::blue));

    // The user's logo without alpha reaches the watermark of the program's wiring, opaque.
    installViewServices();
    cv::Mat watermark;
    imageMarkHooks().preapareWaterMark(watermark, 4096, 2160, QStringLiteral("水印"));
    ASSERT_EQ(watermark.type(), CV_8UC4);
    EXPECT_EQ(watermark.at<cv::Vec4b>(760 + 2, 241 + 2), cv::Vec4b(255, 0, 0, 255)) << "blue, opaque, to the corner";
    imageMarkHooks().preapareWaterMark(watermark, 4096, 2160, QString());
    EXPECT_EQ(watermark.at<cv::Vec4b>(760 + 50, 241 + 50), cv::Vec4b(0, 0, 0, 255)) << "no labels: no logos";

    contrast->deleteImgFile2LocalForWaterMarkLogo();
    EXPECT_FALSE(contrast->isWaterMarkLogoExsits());
    EXPECT_EQ(restarts, 0);

    // The program logo: each change offers the restart; a refused picture does not.
    contrast->copyImgFile2LocalForSoftWareLogo(QUrl::fromLocalFile(red).toString());
    EXPECT_TRUE(QFile::exists(programLogo));
    EXPECT_EQ(restarts, 1);
    contrast->copyImgFile2LocalForSoftWareLogo(text.fileName());
    EXPECT_EQ(restarts, 1);
    contrast->deleteImgFile2LocalForSoftWareLogo();
    EXPECT_FALSE(QFile::exists(programLogo));
    EXPECT_EQ(restarts, 2);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}
