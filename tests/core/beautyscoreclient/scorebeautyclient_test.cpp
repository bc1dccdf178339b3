// The beauty-scoring client against a loopback HTTPS fake of the service: what it sends
// (byte for byte where the service needs it), how it reads the answers, and what it
// refuses to do (untrusted peer, wrong host name, plain http, no configuration).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include "core/system/execontrol.h"
#include "core/beautyscore/scorebeautysettings.h"
#include "core/beautyscore/scorebeautyxiaoice.h"
#include "support/artifactkeys.h"
#include "support/scoringservicefake.h"
#include "support/testsupport.h"

using testsupport::FakeAnswer;
using testsupport::ScoringServiceFake;
using testsupport::TestCertificate;
using Status = ScoreBeautyXiaoIce::RunStatus;

namespace {

// Made-up values of the forms the service uses.
const QByteArray kCpid = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaA";  // 46 Base64 characters
// Upper-case form: the table of wrong forms below lowers its case, or swaps the last of the 32
// characters for a semicolon, and expects a refusal both times.
const QByteArray kSalt = "0123456789ABCDEF0123456789ABCDEF";
// Lower-case form, the opposite of the salt: the same value in upper case has to be refused.
const QByteArray kToken = "fedcba9876543210fedcba9876543210";
// The cookie header the service expects, written out by hand.
const QString kCookie = "cpid=" + kCpid + "; salt=" + kSalt +
                        "; logInfo=%7B%22pageName%22%3A%22PageNotFound%22%2C%22tid%22%3A%22" + kToken + "%22%7D";

// The two texts a client holds after a run without a result. They can part: an answer with a text
// but no score keeps its text as the comment and gets just the default score.
const QString kDefaultComment = QString::fromUtf8("啊喔....不小心开了个小差~~");
const QString kDefaultScore = QString::fromUtf8("出错了");

// Replaces the whole settings file that the client reads at its next run. An empty `caFile` leaves
// the key out instead of writing an empty value.
void writeSettings(const QString& baseUrl, const QString& caFile) {
    QSettings ini(scoreBeautySettingsFilePath(), QSettings::IniFormat);
    // Without this a CaFile from an earlier case would stay in the file, and the "CA not given"
    // case would trust the peer after all.
    ini.clear();
    ini.beginGroup("BeautyScore");
    ini.setValue("BaseUrl", baseUrl);
    if (!caFile.isEmpty()) ini.setValue("CaFile", caFile);
    ini.setValue("Cpid", QString::fromLatin1(kCpid));
    ini.setValue("Salt", QString::fromLatin1(kSalt));
    ini.setValue("LogInfo", QString::fromLatin1(kToken));
    ini.endGroup();
    ini.sync();
}

// The score goes in without quotes, so it is a JSON number, and "NaN" there makes the whole answer
// invalid JSON. Fill the text first and the score second, since arg() replaces the lowest marker
// left.
const QString kScored = R"({"content":{"text":"%1","metadata":{"score":%2}}})";

// How the connection of a case is set up. Untrusted leaves CaFile out; EmptyCaFile names a file
// that holds no certificate. WrongName serves a certificate that CaFile does trust, so the host
// name is the one thing wrong. PlainHttp changes the scheme in the settings, while the fake stays
// as it is.
enum class Peer { Trusted, Untrusted, WrongName, PlainHttp, EmptyCaFile };
using Failure = ScoreBeautyFailure;

// One run of the client: the two answers the fake gives, the kind of peer, and what the client
// must return, show, log and have sent.
struct ClientCase {
    const char* name;
    FakeAnswer upload;
    FakeAnswer process;
    Peer peer;
    Status status;
    QString score;
    QString comment;
    // 0 when the run ends before a request gets through, 1 when the upload or its answer ends it,
    // 2 once the analysis was asked for, even if its answer comes too late.
    int requests;          // how many the fake reads
    // Compared in both directions: a case with false here fails if the time-out line does appear.
    bool timeOutLogged;
    Failure failure;       // the reason the run names
    const char* logged;    // a text the log holds (the reason), or null
};

// `thirdParty`: the address of a plain-http server the answers point at.
std::vector<ClientCase> clientCases(const QString& thirdParty) {
    // Host and Url are joined without a separator, so the analysis request must carry the image
    // address "ab", which the table test expects in its body.
    const FakeAnswer uploadAb{200, R"({"Host":"a","Url":"b"})"};
    const QString praise = QString::fromUtf8("五官端正");
    // The image tag points at the third-party server, so a client that loaded it would be noticed
    // there. Single quotes keep the JSON string around it valid without escapes.
    const QString markup = "<img src='" + thirdParty + "/x.png'><b>bold</b>";
    // A good answer for runs that must fail for another reason. If such a run took it, the score
    // would be 94 (9 × 10 = 90, 90 × 0.6 + 40) instead of the default text.
    const QString nine = kScored.arg("x").arg("9");
    // The delays of 6 s and 4 s have to lie above the client's time limits for the analysis and
    // the upload; longer limits there need longer delays here. The padding 50ll << 20 is 52428800
    // bytes, the number the expected log text repeats, so change both together.
    return {
        {"score 8.57", uploadAb, {200, kScored.arg(praise).arg("8.57")}, Peer::Trusted, Status::Scored, "91", praise, 2,
         false, Failure::None, "score:\t91"},
        {"score 0", uploadAb, {200, kScored.arg("zero").arg("0")}, Peer::Trusted, Status::Scored, "40", "zero", 2,
         false, Failure::None, nullptr},
        {"score 10", uploadAb, {200, kScored.arg("ten").arg("10")}, Peer::Trusted, Status::Scored, "100", "ten", 2,
         false, Failure::None, nullptr},
        // The comment is text: taken as it stands (the view shows it as plain text).
        {"comment with markup", uploadAb, {200, kScored.arg(markup).arg("8.57")}, Peer::Trusted, Status::Scored, "91",
         markup, 2, false, Failure::None, nullptr},
        // After the scored runs above: an empty upload answer must not reuse their address.
        {"upload answer {}", {200, "{}"}, {200, nine}, Peer::Trusted, Status::Failed, kDefaultScore, kDefaultComment, 1,
         false, Failure::AnswerUnusable, "the upload gave no image address"},
        {"upload HTTP 500", {500, "{}"}, {200, nine}, Peer::Trusted, Status::Failed, kDefaultScore, kDefaultComment, 1,
         false, Failure::AnswerUnusable, "answered with status 500"},
        {"analysis HTTP 500", uploadAb, {500, nine}, Peer::Trusted, Status::Failed, kDefaultScore, kDefaultComment, 2,
         false, Failure::AnswerUnusable, "answered with status 500"},
        {"analysis without score", uploadAb, {200, R"({"content":{"text":"only text"}})"}, Peer::Trusted,
         Status::Failed, kDefaultScore, "only text", 2, false, Failure::AnswerUnusable, "the answer holds no score"},
        {"analysis not JSON", uploadAb, {200, "<html>"}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::AnswerUnusable, "the answer is not a JSON object"},
        // Scores the service cannot mean: 1e10 would not even fit the displayed int.
        {"score 1e10", uploadAb, {200, kScored.arg("huge").arg("1e10")}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::ScoreInvalid, "refused the score 1e+10"},
        {"score -5", uploadAb, {200, kScored.arg("minus").arg("-5")}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::ScoreInvalid, "refused the score -5"},
        {"score 10.5", uploadAb, {200, kScored.arg("over").arg("10.5")}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::ScoreInvalid, "refused the score 10.5"},
        {"score NaN", uploadAb, {200, kScored.arg("nan").arg("NaN")}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::AnswerUnusable, "the answer is not a JSON object"},
        // A well-formed answer padded to 50 MB: aborted at the limit, nothing of it taken.
        {"answer of 50 MB", uploadAb, {200, nine, 0, 50ll << 20}, Peer::Trusted, Status::Failed, kDefaultScore,
         kDefaultComment, 2, false, Failure::AnswerTooLarge, "bytes (52428800 announced or received); aborted"},
        {"upload answer of 50 MB", {200, R"({"Host":"a","Url":"b"})", 0, 50ll << 20}, {200, nine}, Peer::Trusted,
         Status::Failed, kDefaultScore, kDefaultComment, 1, false, Failure::AnswerTooLarge, "aborted"},
        // A redirect to plain http is not followed: the third party hears nothing.
        {"redirect to http", uploadAb,
         {302, "", 0, 0, thirdParty + "/api/imageAnalyze/Process?service=beauty"}, Peer::Trusted, Status::Failed,
         kDefaultScore, kDefaultComment, 2, false, Failure::Redirected, "redirects are not followed"},
        {"analysis after 6 s", uploadAb, {200, kScored.arg("late").arg("9"), 6.0}, Peer::Trusted, Status::Failed,
         kDefaultScore, kDefaultComment, 2, true, Failure::TimedOut, nullptr},
        {"upload after 4 s", {200, R"({"Host":"a","Url":"b"})", 4.0}, {200, nine}, Peer::Trusted, Status::Failed,
         kDefaultScore, kDefaultComment, 1, true, Failure::TimedOut, nullptr},
        {"CA not given", uploadAb, {200, nine}, Peer::Untrusted, Status::Failed, kDefaultScore, kDefaultComment, 0,
         false, Failure::CertificateUntrusted, "TLS error"},
        {"certificate for another address", uploadAb, {200, nine}, Peer::WrongName, Status::Failed, kDefaultScore,
         kDefaultComment, 0, false, Failure::HostNameMismatch, "TLS error"},
        {"CaFile without a certificate", uploadAb, {200, nine}, Peer::EmptyCaFile, Status::Failed, kDefaultScore,
         kDefaultComment, 0, false, Failure::CaFileWithoutCertificate, "no certificate in the CA file"},
        {"http URL", uploadAb, {200, nine}, Peer::PlainHttp, Status::NotConfigured, kDefaultScore, kDefaultComment, 0,
         false, Failure::NotHttps, "BaseUrl is not an https URL"},
    };
}

// Makes the two certificates once for all tests of the suite, and a fresh work directory with a
// small picture for each test.
class ScoreBeautyClient : public ::testing::Test {
protected:
    // An error is only stored here; SetUp reports it in each test. The settings point at an
    // address that the first certificate covers and the second does not, which is what the
    // WrongName case needs.
    static void SetUpTestSuite() {
        certDir_ = new QTemporaryDir;
        QString error;
        good_ = testsupport::makeTestCertificate(certDir_->path(), "127.0.0.1", &error);
        other_ = testsupport::makeTestCertificate(certDir_->path(), "127.0.0.2", &error);
        certError_ = error;
    }
    // Deleting the directory object also removes the certificate files, so the paths in good_ and
    // other_ lead nowhere after this.
    static void TearDownTestSuite() {
        delete certDir_;
        certDir_ = nullptr;
    }
    // A failed ASSERT here keeps the test body from running, so the tests can rely on both
    // certificates, the Python interpreter and the picture.
    void SetUp() override {
        ASSERT_FALSE(good_.certFile.isEmpty()) << certError_.toStdString() << " (package openssl)";
        ASSERT_FALSE(other_.certFile.isEmpty()) << certError_.toStdString();
        ASSERT_TRUE(QFileInfo::exists("/usr/bin/python3")) << "the fake service needs /usr/bin/python3";
        ASSERT_TRUE(work_.isValid());
        picture_ = work_.path() + "/face.png";
        QImage image(37, 21, QImage::Format_ARGB32);
        // Varied pixels that stay within a byte: the largest values are 36 × 7 = 252 for red and
        // 20 × 11 = 220 for green.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 7, y * 11, 90, 255));
        ASSERT_TRUE(image.save(picture_));
    }

    // A pointer, so that the directory lives from SetUpTestSuite to TearDownTestSuite and not from
    // program start to program end.
    static QTemporaryDir* certDir_;
    static TestCertificate good_, other_;
    static QString certError_;
    // Belongs to the fixture object, which is new for each test, so files made in one test are
    // gone in the next.
    QTemporaryDir work_;
    QString picture_;
};
QTemporaryDir* ScoreBeautyClient::certDir_ = nullptr;
TestCertificate ScoreBeautyClient::good_, ScoreBeautyClient::other_;
QString ScoreBeautyClient::certError_;

// The analysis body the service expects for `createTime` and `imageUrl`, written by hand.
QString expectedProcessBody(const QString& imageUrl, const QString& createTime) {
    // Compared as a whole with the recorded body, so key order, indentation and the final line
    // break all count. MsgId is the 12 digits of CreateTime followed by 876, 15 digits in all.
    return "{\n"
           "    \"Content\": {\n"
           "        \"imageUrl\": \"" + imageUrl + "\"\n"
           "    },\n"
           "    \"CreateTime\": \"" + createTime + "\",\n"
           "    \"MsgId\": \"" + createTime + "876\"\n"
           "}\n";
}

// The parts that the upload and the analysis request share. It uses EXPECT, so one wrong header
// does not hide the others.
void checkCommon(const QJsonObject& request, const char* path, const char* contentType) {
    EXPECT_EQ(request.value("method").toString(), "POST");
    EXPECT_EQ(request.value("path").toString(), path);
    EXPECT_EQ(testsupport::recordedHeader(request, "Content-Type"), contentType);
    // One byte per character is right for these bodies, because both Base64 and the analysis JSON
    // with the address "ab" are pure ASCII.
    EXPECT_EQ(testsupport::recordedHeader(request, "Content-Length").toInt(),
              request.value("body").toString().toLatin1().size());
    EXPECT_EQ(testsupport::recordedHeader(request, "Cookie"), kCookie);
}

}  // namespace

// Runs one client through all cases. Each case gets its own fake and a rewritten settings file;
// after the run the test checks the client's state and log first, then the requests the fake
// recorded.
TEST_F(ScoreBeautyClient, TableOfServiceAnswers) {
    QFile pictureFile(picture_);
    ASSERT_TRUE(pictureFile.open(QIODevice::ReadOnly));
    const QString pictureBase64 = QString::fromLatin1(pictureFile.readAll().toBase64());

    // One line per case for a reader of the artifacts; the test itself does not check the content.
    QFile report(QDir(testsupport::artifactsDir()).filePath("beautyscore.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream out(&report);
    // Has to come before the first output: the default texts are Chinese, and the codec of the
    // locale might not be able to write them.
    out.setCodec("UTF-8");

    // A plain-http server of a third party that answers may point at: it must hear nothing.
    ScoringServiceFake thirdParty(TestCertificate{}, {200, "{}"}, {200, kScored.arg("third").arg("9")});
    ASSERT_TRUE(thirdParty.started()) << thirdParty.startError().toStdString();
    // This file exists and can be read but holds no certificate, which is a different case from a
    // CaFile that is left out.
    const QString emptyCa = work_.path() + "/no-certificate.pem";
    QFile noCertificate(emptyCa);
    ASSERT_TRUE(noCertificate.open(QIODevice::WriteOnly));
    noCertificate.write("not a certificate\n");
    // Closing flushes the text to disk before the client opens the file by its path.
    noCertificate.close();

    // One client for the whole table, as in the program: nothing may carry over between runs.
    ScoreBeautyXiaoIce client;
    // The table contains the third party's address, so it can be built only after that server has
    // started.
    for (const ClientCase& c : clientCases(thirdParty.baseUrl())) {
        SCOPED_TRACE(c.name);
        const TestCertificate& served = c.peer == Peer::WrongName ? other_ : good_;
        // A new fake for each case, so the requests counted below belong to this case alone.
        ScoringServiceFake fake(served, c.upload, c.process);
        ASSERT_TRUE(fake.started()) << fake.startError().toStdString();
        QString base = fake.baseUrl();
        if (c.peer == Peer::PlainHttp) base.replace("https://", "http://");
        // The CaFile is the certificate actually served, also for WrongName; otherwise that case
        // would fail for lack of trust before showing anything about the name.
        writeSettings(base, c.peer == Peer::Untrusted ? QString() : c.peer == Peer::EmptyCaFile ? emptyCa : served.certFile);

        // Must exist before the run, and be new for each case, so that a line from an earlier case
        // cannot satisfy the checks.
        testsupport::LogCapture log;
        // The client is older than these settings, and the address changes with each fake, so the
        // run has to read the settings file itself.
        const Status status = client.doScoreBeauty(picture_);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(client.scoreText, c.score);
        EXPECT_EQ(client.commentText, c.comment);
        EXPECT_EQ(int(client.failure()), int(c.failure));
        if (c.logged) EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
        out << c.name << ": score=" << client.scoreText << " comment=" << client.commentText
            << " reason=" << QString::fromUtf8(scoreBeautyFailureText(client.failure())) << "\n";
        // This server lives through the whole table and its count never goes back, so after a
        // stray request all later cases fail too; the first one reported is the cause.
        EXPECT_EQ(thirdParty.requests().size(), 0) << "a request reached the third party";

        const QJsonArray requests = fake.requests();
        // Fatal, because the code below indexes the array. A wrong count therefore also ends the
        // rest of the table.
        ASSERT_EQ(requests.size(), c.requests);
        if (c.requests >= 1) {
            const QJsonObject upload = requests[0].toObject();
            checkCommon(upload, "/api/image/UploadBase64?exp=0", "application/x-www-form-urlencoded");
            // The body is the bare Base64 of the file's bytes, with no field name and no
            // percent-encoding, although the content type is that of a form.
            EXPECT_EQ(upload.value("body").toString(), pictureBase64);
        }
        if (c.requests >= 2) {
            const QJsonObject process = requests[1].toObject();
            checkCommon(process, "/api/imageAnalyze/Process?service=beauty", "application/json;charset=UTF-8");
            const QString body = process.value("body").toString();
            // The time of sending cannot be known beforehand, so it is taken from the body and put
            // into the expected one. The comparison then also proves that MsgId repeats it.
            const QRegularExpressionMatch m =
                QRegularExpression("\"CreateTime\": \"([0-9]{12})\"").match(body);
            ASSERT_TRUE(m.hasMatch()) << body.toStdString();
            const QString createTime = m.captured(1);
            EXPECT_EQ(body.toStdString(), expectedProcessBody("ab", createTime).toStdString());
            // CreateTime has a two-digit year; the "20" in front gives the 14 digits of the
            // format. It is read as local time and may differ from now by a minute either way.
            const QDateTime sent = QDateTime::fromString("20" + createTime, "yyyyMMddhhmmss");
            EXPECT_LE(std::abs(sent.secsTo(QDateTime::currentDateTime())), 60) << createTime.toStdString();
        }
        EXPECT_EQ(log.contains("connect failed: TIME OUT....."), c.timeOutLogged);
        // The cookie values go out in the requests but must not show up in the log, whether the
        // run succeeds or fails.
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(kCpid))) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(kSalt))) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(kToken))) << line.toStdString();
        }
    }
}

// Settings and fake are good enough for a score, so the absent picture is the one reason to stop,
// and it must do so before any request.
TEST_F(ScoreBeautyClient, MissingPictureSendsNothing) {
    ScoringServiceFake fake(good_, {200, R"({"Host":"a","Url":"b"})"}, {200, kScored.arg("x").arg("9")});
    ASSERT_TRUE(fake.started()) << fake.startError().toStdString();
    writeSettings(fake.baseUrl(), good_.certFile);
    testsupport::LogCapture log;
    ScoreBeautyXiaoIce client;
    EXPECT_EQ(client.doScoreBeauty(work_.path() + "/absent.png"), Status::NoImage);
    EXPECT_TRUE(log.contains("img do not exists!"));
    EXPECT_EQ(client.scoreText, kDefaultScore);
    EXPECT_EQ(fake.requests().size(), 0);
}

// Starts without a settings file: reading must create one, closed to other accounts, and report it
// as unusable with a reason.
TEST(ScoreBeautySettingsFile, CreatedOwnerOnlyAndEmptyMeansNotConfigured) {
    QFile::remove(scoreBeautySettingsFilePath());
    const ScoreBeautySettings s = readScoreBeautySettings();
    EXPECT_FALSE(s.usable);
    EXPECT_FALSE(s.problem.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(scoreBeautySettingsFilePath()));
    // Owner read and write; nothing for the group and the others.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFile::Permissions p = QFileInfo(scoreBeautySettingsFilePath()).permissions();
    EXPECT_TRUE(p & QFileDevice::ReadOwner);
    EXPECT_TRUE(p & QFileDevice::WriteOwner);
    EXPECT_FALSE(p & QFileDevice::ExeOwner);
    EXPECT_FALSE(p & others);
    ScoreBeautyXiaoIce client;
    testsupport::LogCapture log;
    // The picture is missing too, yet the result is NotConfigured and not NoImage: the settings
    // are judged before the picture.
    EXPECT_EQ(client.doScoreBeauty("/nonexistent.png"), Status::NotConfigured);
    EXPECT_EQ(client.scoreText, kDefaultScore);
    EXPECT_EQ(client.commentText, kDefaultComment);
}

TEST(ScoreBeautySettingsFile, AFileOpenToOtherAccountsIsMadeOwnerOnly) {
    writeSettings("https://score.example", QString());
    const QString path = scoreBeautySettingsFilePath();
    // Opens the file for reading to group and others (0644), so the read below has something to
    // take away.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
    testsupport::LogCapture log;
    const ScoreBeautySettings s = readScoreBeautySettings();
    EXPECT_TRUE(s.usable) << s.problem.toStdString();
    // The mask 0x7077 keeps the owner, group and other bits and drops 0x0700, the bits Qt reports
    // for the current user. What remains must be 0x6000, read and write for the owner.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(log.contains("was open to other accounts; made owner-only (0600)"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kCpid))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(kSalt))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(kToken))) << line.toStdString();
    }
    // Owner-only already: nothing said.
    testsupport::LogCapture again;
    // Needs a capture of its own, since the first one already holds the message that must not come
    // again.
    readScoreBeautySettings();
    EXPECT_FALSE(again.contains("open to other accounts"));
}

// Calls the validation directly on a filled struct, with no settings file involved.
TEST(ScoreBeautySettingsFile, ValuesOfTheWrongFormAreRefused) {
    struct Case {
        const char* name;
        QString url;
        QByteArray cpid, salt, token;
        bool usable;
    };
    // Each bad row spoils one thing. The cpid with a header break is 44 + 2 = 46 characters and
    // the salt with a semicolon 31 + 1 = 32, so their lengths are right and only the characters
    // can be the reason for the refusal.
    const Case cases[] = {
        {"all good", "https://score.example", kCpid, kSalt, kToken, true},
        {"port", "https://127.0.0.1:8443", kCpid, kSalt, kToken, true},
        {"http", "http://score.example", kCpid, kSalt, kToken, false},
        {"ftp", "ftp://score.example", kCpid, kSalt, kToken, false},
        {"no host", "https://", kCpid, kSalt, kToken, false},
        {"user info", "https://u:p@score.example", kCpid, kSalt, kToken, false},
        {"cpid too short", "https://score.example", kCpid.left(45), kSalt, kToken, false},
        {"cpid with a header break", "https://score.example", kCpid.left(44) + "\r\n", kSalt, kToken, false},
        {"salt lower case", "https://score.example", kCpid, kSalt.toLower(), kToken, false},
        {"salt with a cookie", "https://score.example", kCpid, kSalt.left(31) + ";", kToken, false},
        {"token upper case", "https://score.example", kCpid, kSalt, kToken.toUpper(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreBeautySettings s;
        // Strict parsing keeps QUrl from repairing a malformed address before the validation sees
        // it.
        s.baseUrl = QUrl(c.url, QUrl::StrictMode);
        s.cpid = c.cpid;
        s.salt = c.salt;
        s.logInfoToken = c.token;
        validateScoreBeautySettings(s);
        EXPECT_EQ(s.usable, c.usable) << s.problem.toStdString();
        // An address of another scheme is told apart: it "must be https".
        const bool otherScheme = c.url.startsWith("http:") || c.url.startsWith("ftp:");
        // Holds in both directions: the https rows refused for a missing host or for user info
        // must give some other reason. An https address does not match "http:", because the colon
        // comes later.
        EXPECT_EQ(s.failure == ScoreBeautyFailure::NotHttps, otherScheme);
        EXPECT_EQ(s.failure == ScoreBeautyFailure::None, c.usable);
        // The problem text may be shown or logged, so it must describe the fault without quoting
        // the values.
        if (!s.usable) {
            EXPECT_FALSE(s.problem.contains(QString::fromLatin1(kSalt)));
            EXPECT_FALSE(s.problem.contains(QString::fromLatin1(kCpid)));
        }
    }
}

// Both cuts go toward zero. 8.57 gives 85, then 51 + 40 = 91. The row 0.19 proves the inner cut:
// 1.9 becomes 1 and 40.6 shows as 40, while without it 1.14 + 40 would show as 41.
TEST(ScoreBeautyDisplayedScore, TruncatesTwice) {
    // int(int(s × 10) × 0.6 + 40), computed by hand.
    const std::pair<double, int> cases[] = {{8.57, 91}, {0, 40}, {10, 100}, {9.99, 99}, {5, 70}, {0.19, 40}, {1.7, 50}};
    for (const auto& [score, shown] : cases) EXPECT_EQ(ScoreBeautyXiaoIce::displayedScore(score), shown) << score;
}

// Settings that stop a run are named, in the log and for the window: an address with a path
// is a usable address (its path is not used), each missing cookie value is named, an http
// address and a missing address say so. Writes score_reason_named=1 to
// build/test-artifacts/results-in-sight.txt when every case named its setting.
TEST(ScoreBeautySettingsFile, EveryReasonNamesItsSetting) {
    // One settings file and the reason it must give. The names in `named` are compared in order:
    // Cpid, Salt, LogInfo.
    struct Case {
        const char* name;
        const char* url;            // nullptr: no BaseUrl
        bool cpid, salt, token;     // the value is written
        Failure failure;
        QStringList named;
    };
    const Case cases[] = {
        {"path in the address", "https://127.0.0.1:9/score", true, true, true, Failure::None, {}},
        {"no Cpid", "https://127.0.0.1:9", false, true, true, Failure::SettingsMissing, {"Cpid"}},
        {"no Salt", "https://127.0.0.1:9", true, false, true, Failure::SettingsMissing, {"Salt"}},
        {"no LogInfo", "https://127.0.0.1:9", true, true, false, Failure::SettingsMissing, {"LogInfo"}},
        {"no cookie values", "https://127.0.0.1:9/score", false, false, false, Failure::SettingsMissing,
         {"Cpid", "Salt", "LogInfo"}},
        {"http address", "http://127.0.0.1:9", true, true, true, Failure::NotHttps, {"BaseUrl"}},
        {"no address", nullptr, true, true, true, Failure::NotConfigured, {"BaseUrl"}},
    };
    // Collects the outcome for the artifact, because a failed EXPECT leaves no value behind that
    // could be written there.
    bool allNamed = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Written by hand because writeSettings() puts in all three cookie values. The block
            // ends the QSettings object before the file is read back.
            QSettings ini(scoreBeautySettingsFilePath(), QSettings::IniFormat);
            ini.clear();
            ini.beginGroup("BeautyScore");
            // A null address leaves the key out, which must give NotConfigured; a missing cookie
            // value gives SettingsMissing instead.
            if (c.url) ini.setValue("BaseUrl", QString::fromLatin1(c.url));
            if (c.cpid) ini.setValue("Cpid", QString::fromLatin1(kCpid));
            if (c.salt) ini.setValue("Salt", QString::fromLatin1(kSalt));
            if (c.token) ini.setValue("LogInfo", QString::fromLatin1(kToken));
            ini.endGroup();
            ini.sync();
        }
        testsupport::LogCapture log;
        const ScoreBeautySettings s = readScoreBeautySettings();
        EXPECT_EQ(s.failure, c.failure) << s.problem.toStdString();
        EXPECT_EQ(s.usable, c.failure == Failure::None);
        EXPECT_EQ(s.named, c.named);
        EXPECT_EQ(scoreBeautyNamedSettings(s), c.named.join(", "));
        if (c.failure == Failure::None) {
            // The path /score is dropped and the port kept, so request paths can be appended to
            // the address.
            EXPECT_EQ(s.baseUrl.toString(), "https://127.0.0.1:9");
            EXPECT_TRUE(log.contains("the path /score of BaseUrl is not used"));
            // These settings are usable, so the NotConfigured checks below do not apply to this
            // row.
            continue;
        }
        // The run sends nothing and its log line names every setting at fault; the failure
        // has a text of its own.
        ScoreBeautyXiaoIce client;
        // A second capture, so that the names have to come from the run's own lines and not from
        // those of the read above.
        testsupport::LogCapture runLog;
        EXPECT_EQ(client.doScoreBeauty("/nonexistent.png"), Status::NotConfigured);
        EXPECT_EQ(client.failure(), c.failure);
        EXPECT_FALSE(QString::fromUtf8(scoreBeautyFailureText(c.failure)).isEmpty());
        bool named = runLog.contains("beauty score: nothing sent, ");
        for (const QString& setting : c.named) named = named && runLog.contains(setting);
        EXPECT_TRUE(named);
        for (const QString& line : runLog.lines())
            for (const QByteArray& secret : {kCpid, kSalt, kToken})
                EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
        // The list is compared again here, as the EXPECT_EQ above does not change the flag.
        allNamed = allNamed && named && s.named == c.named;
    }
    // Written even when a row failed, then with the value 0.
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "scorereason",
                                    {{"score_reason_named", allNamed ? "1" : "0"}}));
    // Leaves no settings behind for a test that runs later and reads the same path.
    QFile::remove(scoreBeautySettingsFilePath());
}
