// The beauty score end to end: the installed program on its example head, the scoring
// service's settings pointing at a loopback HTTPS fake (its certificate trusted through the
// CA setting), 皮肤分析 › Beauty Score opened from the window, the score button, the
// confirmation for the client, and the score shown. Afterwards nothing of the face is left
// on disk and the log holds no cookie value. Screenshots: build/test-artifacts/
// beautyscore-consent.png, beautyscore.png.
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/scoringservicefake.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The view's rows (toolViews/5-5.qml): 34 high every 42 pixels from y 20, 320 wide from x 20.
QPoint scoreRow(int row) { return panelAt(20 + 160, 20 + 42 * row + 17); }
constexpr int kScoreRow = 0, kAgreeRow = 7;

const char* const kServiceCpid = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaA";
const char* const kServiceSalt = "0123456789ABCDEF0123456789ABCDEF";
const char* const kServiceToken = "fedcba9876543210fedcba9876543210";

// Files below `folder` whose name is `name`.
QStringList filesNamed(const QString& folder, const QString& name) {
    QStringList found;
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

}  // namespace

TEST(BeautyScoreEndToEnd, ScoreOfTheExampleHeadAfterTheConsent) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    QTemporaryDir certs;
    QString error;
    const testsupport::TestCertificate cert = testsupport::makeTestCertificate(certs.path(), "127.0.0.1", &error);
    ASSERT_FALSE(cert.certFile.isEmpty()) << error.toStdString();
    testsupport::ScoringServiceFake fake(cert, {200, R"({"Host":"https://img.example/","Url":"f.png"})"},
                                         {200, R"({"content":{"text":"五官端正","metadata":{"score":8.57}}})"});
    ASSERT_TRUE(fake.started()) << fake.startError().toStdString();

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    {
        QSettings ini(program.folder() + "/settings/beautyScore.ini", QSettings::IniFormat);
        ini.beginGroup("BeautyScore");
        ini.setValue("BaseUrl", fake.baseUrl());
        ini.setValue("CaFile", cert.certFile);
        ini.setValue("Cpid", kServiceCpid);
        ini.setValue("Salt", kServiceSalt);
        ini.setValue("LogInfo", kServiceToken);
        ini.endGroup();
    }
    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(openToolPanel(screen, program, "5-5", categoryButton(skin), QString::fromUtf8("皮肤分析")));

    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kScoreRow), "beauty score: asking for consent", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    screen.screenshot("beautyscore-consent.png");
    EXPECT_EQ(fake.requests().size(), 0) << "nothing is sent before the consent";

    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kAgreeRow), "beauty score: sending", 12000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("beauty score shown: 91", from)) << program.tail().toStdString();
    // The score is drawn by the panel, not the 3D view: no "view settled" line need follow.
    screen.screenshot("beautyscore.png");

    const QJsonArray requests = fake.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].toObject().value("path").toString(), "/api/image/UploadBase64?exp=0");
    EXPECT_TRUE(requests[1].toObject().value("body").toString().contains("https://img.example/f.png"));

    const QString log = program.output();
    for (const char* secret : {kServiceCpid, kServiceSalt, kServiceToken}) EXPECT_FALSE(log.contains(secret)) << "a cookie value in the log";
    EXPECT_TRUE(filesNamed(program.folder(), "scoreBeautyImage.png").isEmpty()) << "the capture is removed";
    EXPECT_TRUE(filesNamed(program.installation().dir(), "scoreBeautyImage.png").isEmpty())
        << "nothing in the working folder";
    EXPECT_TRUE(program.running());
}

// Without a configured service the view says so and nothing is sent; the settings file the
// deployment fills is created owner-only. Screenshot: build/test-artifacts/
// beautyscore-unconfigured.png.
TEST(BeautyScoreEndToEnd, WithoutAServiceNothingIsSent) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(openToolPanel(screen, program, "5-5", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kScoreRow), "beauty score: no service configured", 12000, 5, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    screen.screenshot("beautyscore-unconfigured.png");
    const QString after = program.output().mid(from);
    EXPECT_FALSE(after.contains("beauty score: sending")) << after.toStdString();
    EXPECT_FALSE(after.contains("beauty score: asking for consent")) << after.toStdString();
    const QFileInfo ini(program.folder() + "/settings/beautyScore.ini");
    ASSERT_TRUE(ini.exists());
    EXPECT_EQ(ini.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(program.running());
}
