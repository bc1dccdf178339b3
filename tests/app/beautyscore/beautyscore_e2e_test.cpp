// The beauty score end to end: the installed program on its example head, the scoring
// service's settings pointing at a loopback HTTPS fake (its certificate trusted through the
// CA setting), 皮肤分析 › Beauty Score opened from the window, the score button, the
// confirmation for the client, and the score shown. Afterwards nothing of the face is left
// on disk and the log holds no cookie value. Screenshots: build/test-artifacts/
// beautyscore-consent.png, beautyscore.png.
#include <QDir>
#include <QFile>
#include <QThread>
#include <QJsonObject>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/headscanfile.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/rowreport.h"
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

// The loopback fake of the scoring service with a certificate made for the run: the upload
// answers an image address, the analysis the score 8.57 (shown as 91).
struct FakeService {
    QTemporaryDir certs;
    testsupport::TestCertificate cert;
    std::unique_ptr<testsupport::ScoringServiceFake> fake;
    QString error;
    FakeService() {
        cert = testsupport::makeTestCertificate(certs.path(), "127.0.0.1", &error);
        if (cert.certFile.isEmpty()) return;
        fake = std::make_unique<testsupport::ScoringServiceFake>(
            cert, testsupport::FakeAnswer{200, R"({"Host":"https://img.example/","Url":"f.png"})"},
            testsupport::FakeAnswer{200, R"({"content":{"text":"五官端正","metadata":{"score":8.57}}})"});
        if (!fake->started()) error = fake->startError();
    }
    bool ok() const { return fake && fake->started(); }
    // Points the program's service settings at the fake (its certificate as the CA).
    void configure(const Program& program) const {
        QSettings ini(program.folder() + "/settings/beautyScore.ini", QSettings::IniFormat);
        ini.beginGroup("BeautyScore");
        ini.setValue("BaseUrl", fake->baseUrl());
        ini.setValue("CaFile", cert.certFile);
        ini.setValue("Cpid", kServiceCpid);
        ini.setValue("Salt", kServiceSalt);
        ini.setValue("LogInfo", kServiceToken);
        ini.endGroup();
    }
};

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
    FakeService service;
    ASSERT_TRUE(service.ok()) << service.error.toStdString();
    testsupport::ScoringServiceFake& fake = *service.fake;

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    service.configure(program);
    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(openToolPanel(screen, program, "5-5", categoryButton(skin), QString::fromUtf8("皮肤分析")));

    int from = 0;
    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kScoreRow), "beauty score: asking for consent", 12000, 5, &from))
        << program.tail().toStdString();
    // Nothing is captured before the agreement, so the 3D view draws nothing new: the
    // question is on the screen once the GUI thread has handled the click.
    ASSERT_TRUE(program.waitForIdleGui());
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
    ASSERT_TRUE(program.waitForIdleGui());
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

namespace {

// The mean colour of the picture's pixels that are not the black margin.
QColor meanLit(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c.red() + c.green() + c.blue() < 30) continue;
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    if (n == 0) return QColor(0, 0, 0);
    return QColor(int(r / n), int(g / n), int(b / n));
}

double colourDistance(QColor a, QColor b) {
    return std::sqrt(double((a.red() - b.red()) * (a.red() - b.red()) + (a.green() - b.green()) * (a.green() - b.green()) +
                            (a.blue() - b.blue()) * (a.blue() - b.blue())));
}

// The picture the program uploaded (the Base64 body of the upload request); null if none.
QImage uploadedPicture(const QJsonArray& requests) {
    for (const QJsonValue& r : requests)
        if (r.toObject().value("path").toString().startsWith("/api/image/UploadBase64"))
            return QImage::fromData(QByteArray::fromBase64(r.toObject().value("body").toString().toLatin1()));
    return QImage();
}

}  // namespace

// Scan A open with the beauty score's view open, then scan B (the real head) opened through
// Ctrl+O: the view asks for the agreement for B, nothing is sent before it, and the picture
// sent after it is B's. The picture is compared with B's own front view and A's: its mean
// colour lies nearer to B's. Writes build/test-artifacts/beautyscore-switch.txt
// (uploaded_is_current, requests_without_consent) and the screenshots
// beautyscore-switch-*.png with the uploaded picture.
TEST(BeautyScoreEndToEnd, ThePictureSentIsOfTheScanOpenWhenTheUserAgreed) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    FakeService service;
    ASSERT_TRUE(service.ok()) << service.error.toStdString();
    testsupport::ScoringServiceFake& fake = *service.fake;

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    service.configure(program);
    const QString scans = program.folder() + "/scans";
    ASSERT_TRUE(QDir().mkpath(scans));
    const QString scanB = headscan::stageForImport(scans);
    ASSERT_FALSE(scanB.isEmpty());
    const QString window = startOnExampleModel(screen, program);
    ASSERT_FALSE(window.isEmpty());
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(openToolPanel(screen, program, "5-5", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    QImage viewA;
    ASSERT_TRUE(screen.waitForScreen("beautyscore-switch-a.png", showsSkin(), &viewA));

    // Scan B with the view still open.
    int from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, scanB, "beautyscore-switch"));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    QImage viewB;
    ASSERT_TRUE(screen.waitForScreen("beautyscore-switch-b.png", showsSkin(), &viewB));

    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kScoreRow), "beauty score: asking for consent", 12000, 5, &from))
        << program.tail().toStdString();
    // Nothing is captured before the agreement, so the 3D view draws nothing new: the
    // question is on the screen once the GUI thread has handled the click.
    ASSERT_TRUE(program.waitForIdleGui());
    screen.screenshot("beautyscore-switch-consent.png");
    const int requestsWithoutConsent = int(fake.requests().size());

    ASSERT_TRUE(clickUntil(screen, program, scoreRow(kAgreeRow), "beauty score: sending", 12000, 3, &from))
        << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("beauty score shown: 91", from)) << program.tail().toStdString();
    const QImage sent = uploadedPicture(fake.requests());
    ASSERT_FALSE(sent.isNull()) << "no picture was uploaded";
    Screen::keep(sent, "beautyscore-switch-uploaded.png");

    // The view's centre shows the face: the mean colour of the lit pixels of each scan's
    // front view against the uploaded picture's.
    const QRect centre = picture::centreBox(viewB, 150);
    const QColor sentMean = meanLit(sent), meanA = meanLit(viewA.copy(centre)), meanB = meanLit(viewB.copy(centre));
    const double toA = colourDistance(sentMean, meanA), toB = colourDistance(sentMean, meanB);
    const bool uploadedIsCurrent = toB < toA;

    QFile report(QDir(testsupport::artifactsDir()).filePath("beautyscore-switch.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    report.write(QString("uploaded_is_current=%1\nrequests_without_consent=%2\n"
                         "mean_colour_distance_to_current=%3\nmean_colour_distance_to_previous=%4\n")
                     .arg(uploadedIsCurrent ? 1 : 0)
                     .arg(requestsWithoutConsent)
                     .arg(toB, 0, 'f', 1)
                     .arg(toA, 0, 'f', 1)
                     .toUtf8());
    report.close();
    EXPECT_EQ(requestsWithoutConsent, 0) << "sent before the agreement for the new scan";
    EXPECT_TRUE(uploadedIsCurrent) << "distance of the sent picture's colour to B " << toB << ", to A " << toA;
    EXPECT_EQ(fake.requests().size(), 2);
    EXPECT_TRUE(program.running());
}

namespace {

using BeautyScoreScanSwitch = programdriver::SeededPairTest;

// Waits (limitMs at the most) until the program's log after `from` holds one of `texts`.
bool waitForAnyLine(Program& program, const QStringList& texts, int from, int limitMs = 60000) {
    return program.waitFor(
        [&](const QString& out) {
            const QString after = out.mid(from);
            return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return after.contains(t); });
        },
        limitMs);
}

// Waits until the fake has recorded `count` analysis requests (limitMs at the most).
bool waitForAnalysisRequests(const testsupport::ScoringServiceFake& fake, int count, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        int n = 0;
        for (const QJsonValue& r : fake.requests())
            if (r.toObject().value("path").toString().startsWith("/api/imageAnalyze/")) ++n;
        if (n >= count) return true;
        QThread::msleep(50);  // between looks at the record only
    }
    return false;
}

int analysisRequests(const testsupport::ScoringServiceFake& fake) {
    int n = 0;
    for (const QJsonValue& r : fake.requests())
        if (r.toObject().value("path").toString().startsWith("/api/imageAnalyze/")) ++n;
    return n;
}

}  // namespace

// The beauty score across a scan change, by both opening routes, on one start: 5-5 open on
// scan A, 评分 pressed (after the agreement), the service holding its answer back; scan B
// opened (a second start handing the stored scan over, then Ctrl+O of a mesh file); 评分 on
// B at once (after B's agreement); then the service answers. No score of A is shown on B
// (A's run is cancelled and its result dropped), and B's press starts B's run, which is
// shown. Rows of build/test-artifacts/scan-switch-outside.txt: case=score
// route=<handover|ctrlo> kept_from_a=<count>. Screenshots: beautyscore-switch-<route>.png.
TEST_F(BeautyScoreScanSwitch, NoScoreOfTheEarlierScanIsShownAndTheButtonWorksAtOnce) {
    QTemporaryDir certs;
    QString error;
    const testsupport::TestCertificate cert = testsupport::makeTestCertificate(certs.path(), "127.0.0.1", &error);
    ASSERT_FALSE(cert.certFile.isEmpty()) << error.toStdString();
    const QString hold = certs.path() + "/hold";
    testsupport::FakeAnswer analysis{200, R"({"content":{"text":"五官端正","metadata":{"score":8.57}}})"};
    analysis.holdWhileFile = hold;
    testsupport::ScoringServiceFake fake(
        cert, testsupport::FakeAnswer{200, R"({"Host":"https://img.example/","Url":"f.png"})"}, analysis);
    ASSERT_TRUE(fake.started()) << fake.startError().toStdString();
    Program& program = *program_;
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
    const QString scans = program.folder() + "/scans";
    ASSERT_TRUE(QDir().mkpath(scans));
    const QString meshC = headscan::stageForImport(scans);
    ASSERT_FALSE(meshC.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    ASSERT_TRUE(openToolPanel(*screen_, program, "5-5", categoryButton(skin), QString::fromUtf8("皮肤分析")));

    // Presses 评分 and agrees when asked; true once the run was started ("sending").
    auto pressScore = [&](int* from) {
        if (!clickControlUntil(*screen_, program, "scoreBeauty", "beauty score: ", 12000, 5, from)) return false;
        if (!waitForAnyLine(program, {"beauty score: asking for consent", "beauty score: sending"}, *from, 12000))
            return false;
        if (program.output().mid(*from).contains("beauty score: asking for consent") &&
            !clickControlUntil(*screen_, program, "beautyScoreAgree", "beauty score: sending", 12000, 3, from))
            return false;
        return true;
    };

    struct Route {
        const char* name;
        std::function<bool()> open;
        const char* opened;
    };
    const Route routes[] = {
        {"handover",
         [&] {
             QString out;
             return program.runAnother({client->folder, client->afterId}, &out) == 0;
         },
         "Open Model Success!"},
        {"ctrlo", [&] { return bool(openThroughDialog(*screen_, window, meshC, "beautyscore-switch-ctrlo")); },
         "loadThirdPartyMesh Success!"},
    };
    QStringList rows;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // A's run: its answer is held back until B is open and B's run has started.
        {
            QFile f(hold);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const int asked = analysisRequests(fake);
        int from = program.mark();
        ASSERT_TRUE(pressScore(&from)) << program.tail().toStdString();
        ASSERT_TRUE(waitForAnalysisRequests(fake, asked + 1)) << "A's run did not ask for its score";

        const int opening = program.mark();
        ASSERT_TRUE(r.open()) << program.tail().toStdString();
        ASSERT_TRUE(program.waitForLine(r.opened, opening, kOpenLimitMs)) << program.tail().toStdString();
        const int openedAt = program.output().indexOf(r.opened, opening);
        program.waitForIdleGui();

        // 评分 on B at once, while A's answer is still held.
        int pressB = program.mark();
        const int uploadsBefore = int(fake.requests().size());
        ASSERT_TRUE(pressScore(&pressB)) << program.tail().toStdString();
        // The press either starts B's run or is ignored.
        EXPECT_TRUE(waitForAnyLine(program, {"scoreBeauty: a run is going; ignored", "beauty score: run started"},
                                   pressB, 30000))
            << program.tail().toStdString();
        const bool ignored = program.output().mid(pressB).contains("scoreBeauty: a run is going; ignored");
        EXPECT_FALSE(ignored) << "评分 on B was ignored: A's run still counted";
        const bool bSent = !ignored && waitForAnalysisRequests(fake, asked + 2);
        EXPECT_TRUE(bSent) << "B's run asked for no score";
        QFile::remove(hold);  // the service answers now

        // B's score (or, without the mend, A's) is shown; A's result is dropped.
        EXPECT_TRUE(program.waitForLine("beauty score shown: ", pressB, 60000)) << program.tail().toStdString();
        if (!ignored) EXPECT_TRUE(waitForAnyLine(program, {"is dropped"}, opening, 30000)) << program.tail().toStdString();
        program.waitForIdleGui();
        screen_->screenshot(QString("beautyscore-switch-%1.png").arg(r.name));

        // Scores shown after B opened, less the one of B's own run.
        const QString afterOpen = program.output().mid(openedAt);
        const int shown = afterOpen.count("beauty score shown: ");
        const bool bScored = !ignored && bSent && int(fake.requests().size()) > uploadsBefore;
        const int kept = std::max(0, shown - (bScored ? 1 : 0)) + (ignored ? 1 : 0);
        EXPECT_EQ(kept, 0) << afterOpen.toStdString();
        EXPECT_TRUE(afterOpen.contains("beauty score shown: 91"));
        rows << QString("case=score route=%1 kept_from_a=%2").arg(r.name).arg(kept);
        ASSERT_TRUE(program.running());
    }
    rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-outside.txt", rows, 2);
    const QString log = program.output();
    for (const char* secret : {kServiceCpid, kServiceSalt, kServiceToken}) EXPECT_FALSE(log.contains(secret));
}
