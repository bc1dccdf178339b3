// The client's QR picture on the key-point display: reached through the model hub's hook as
// the program wires it (also when a scan is opened for QR printing), published with one refresh, read back to the scrambled code; the
// log names the code only by a digest; a missing or malformed key or alphabet makes no
// symbol and leaves the slot empty (never the picture another panel made last).
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "core/system/execontrol.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/landmarks/keypointsimageprovider.h"
#include "app/main/programwiring.h"
#include "support/qrdecode.h"
#include "support/scanpair.h"
#include "support/artifactkeys.h"
#include "support/testsupport.h"

namespace {

const QString kKey = QStringLiteral("ABCDE12345678");
const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");

class QRCodePicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installProgramServices(); }
    void SetUp() override {
        testsupport::clearSettings();
        ExeControl::writeAppSettingValue(QStringLiteral("QRCodeKey"), kKey);
        ExeControl::writeAppSettingValue(QStringLiteral("QRCodeAlphabet"), kAlphabet);
        connection_ = QObject::connect(display(), &CFaceKeyPointsDisplay::callQmlRefeshImg, [this] { ++refreshes_; });
    }
    void TearDown() override {
        QObject::disconnect(connection_);
        testsupport::clearSettings();
    }
    static CFaceKeyPointsDisplay* display() { return getFaceKeyPointsDisplay(); }
    static QImage shown() {
        QSize size;
        static int id = 0;
        return display()->imageProvider()->requestImage(QString::number(++id), &size, QSize());
    }
    int refreshes_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace

TEST_F(QRCodePicture, TheHubHookAsWiredPublishesTheCodeOfTheCurrentClient) {
    ASSERT_TRUE(bool(jsonHubs::hooks().setQRCodeImage));
    ASSERT_TRUE(jsonHubs::getInstance()->getPhoneNum().isEmpty());  // no client: "ORVEX_" alone
    testsupport::LogCapture log;
    jsonHubs::hooks().setQRCodeImage();
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(testsupport::decodeQRCode(display()->currentImage()), QStringLiteral("iraokL98"));
    EXPECT_EQ(testsupport::decodeQRCode(shown()), QStringLiteral("iraokL98"));
    EXPECT_TRUE(log.contains(QStringLiteral("qrcode:\t#")));
}

TEST_F(QRCodePicture, APhoneNumberIsInThePictureAndNotInTheLog) {
    testsupport::LogCapture log;
    display()->showQRCodeOf(QStringLiteral("13800138000"));
    EXPECT_EQ(refreshes_, 1);
    const QImage picture = display()->currentImage();
    EXPECT_EQ(picture.size(), QSize(220, 220));
    EXPECT_EQ(testsupport::decodeQRCode(picture), QStringLiteral("iraokL98FNH0J31Ze37nEwu="));
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("13800138000"))) << line.toStdString();
}

TEST_F(QRCodePicture, BadSettingsMakeNoSymbolAndShowNoOtherPicture) {
    struct Case {
        const char* name;
        QString key, alphabet;
    };
    const Case cases[] = {
        {"no key", QString(), kAlphabet},
        {"a short key", QStringLiteral("ABCDE1234567"), kAlphabet},
        {"no alphabet", kKey, QString()},
        {"a repeated character", kKey, QString(kAlphabet).replace('a', 'b')},
    };
    for (const Case& c : cases) {
        testsupport::clearSettings();
        if (!c.key.isEmpty()) ExeControl::writeAppSettingValue(QStringLiteral("QRCodeKey"), c.key);
        if (!c.alphabet.isEmpty()) ExeControl::writeAppSettingValue(QStringLiteral("QRCodeAlphabet"), c.alphabet);
        QImage before(10, 10, QImage::Format_ARGB32);
        before.fill(Qt::red);
        display()->setDisplayImage(before);
        refreshes_ = 0;
        testsupport::LogCapture log;
        display()->showQRCodeOf(QStringLiteral("13800138000"));
        EXPECT_EQ(refreshes_, 1) << c.name;
        EXPECT_TRUE(display()->currentImage().isNull()) << c.name;
        // The provider answers its empty picture: one transparent pixel.
        const QImage slot = shown();
        EXPECT_EQ(slot.size(), QSize(1, 1)) << c.name;
        EXPECT_EQ(qAlpha(slot.pixel(0, 0)), 0) << c.name;
        EXPECT_FALSE(display()->qrCodeProblem().isEmpty()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("no QR code made"))) << c.name;
        for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("13800138000"))) << c.name;
    }
}

// The pictures other panels make through the same provider (the angle table of the face
// analysis, the settings page's agency-logo preview), then the QR panel opened without a key:
// its slot shows none of them. Writes qr_foreign_picture (how many of them it showed) to
// build/test-artifacts/results-in-sight.txt.
TEST_F(QRCodePicture, WithoutAKeyThePanelShowsNoPictureOfAnotherPanel) {
    struct Other {
        const char* name;
        std::function<void()> make;
    };
    const Other others[] = {
        {"angle table", [] { display()->setReferenceImage(6); }},
        {"agency logo", [] { display()->setAgencyLogo(); }},
        {"three courts table", [] { display()->setReferenceImage(0); }},
    };
    int foreign = 0;
    for (const Other& o : others) {
        SCOPED_TRACE(o.name);
        testsupport::clearSettings();  // a fresh installation: no QR key
        o.make();
        const QImage other = display()->currentImage();
        ASSERT_FALSE(other.isNull()) << "the other panel made no picture";
        refreshes_ = 0;
        display()->setQRCodeImage();  // the QR panel opens
        EXPECT_EQ(refreshes_, 1);
        EXPECT_EQ(display()->qrCodeProblem(), QString::fromUtf8("二维码设置无效，无法生成二维码。"));
        const QImage slot = shown();
        const bool showsOther = display()->currentImage() == other || slot == other ||
                                slot.convertToFormat(QImage::Format_ARGB32) == other.convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(showsOther);
        EXPECT_EQ(slot.size(), QSize(1, 1));
        if (showsOther) ++foreign;
    }
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "qrpanel", {{"qr_foreign_picture", QString::number(foreign)}}));
}

TEST_F(QRCodePicture, OpeningAScanForPrintingShowsItsClientsCode) {
    ORVEX_REQUIRE_SHARED_DATA();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), data.path() + "/ORVEX");
    scanpair::Options options;
    options.customer = QStringLiteral("13800138000");
    QString error;
    const std::optional<scanpair::Client> client = scanpair::seed(data.path() + "/ORVEX", options, &error);
    ASSERT_TRUE(client) << error.toStdString();
    // No render thread here: the opened scan's GPU steps are only logged.
    const std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    installModelGpuSteps(nullptr);
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* before = hub->JSM.load();

    testsupport::LogCapture log;
    ASSERT_TRUE(hub->loadMeshFromDataBase(client->folder, client->beforeId, false));
    EXPECT_EQ(refreshes_, 0);
    ASSERT_TRUE(hub->loadMeshFromDataBase(client->folder, client->beforeId, true));
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(hub->getPhoneNum(), QStringLiteral("13800138000"));
    EXPECT_EQ(testsupport::decodeQRCode(display()->currentImage()), QStringLiteral("iraokL98FNH0J31Ze37nEwu="));
    // (The scan's file paths, logged on opening, hold the customer's folder.)
    EXPECT_TRUE(log.contains(QStringLiteral("qrcode:\t#")));
    EXPECT_FALSE(log.contains(QStringLiteral("ORVEX_13800138000")));

    delete hub->JSM.exchange(before);
    installModelGpuSteps(steps);
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
}
