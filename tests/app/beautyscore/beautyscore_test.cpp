// The beauty score through the "SkinAnalysis" singleton on the example head, with the
// program's render layer run by a stand-in render thread: the face capture (square picture
// of the model's crop, the view put back as it was), the scoring job against a loopback
// HTTPS fake of the service (results on the singleton, tool panel off and on again, the
// capture removed), and a failed capture that sends nothing.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/skin/skinanalysisbackendscls.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "core/beautyscore/scorebeautysettings.h"
#include "app/main/registerqmltypes.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/exampleclient.h"
#include "support/renderscenetest.h"
#include "support/scoringservicefake.h"
#include "support/testsupport.h"

namespace {

// The values of the signals a run emits (any thread).
struct Emitted {
    std::mutex mutex;
    std::vector<bool> panel, light;
    std::vector<QString> comments, scores, failures;
    std::vector<QMetaObject::Connection> links;
    Emitted() {
        links.push_back(QObject::connect(getBackends(), &backends::enableToolPanelInMainQML, getBackends(),
                                         [this](bool on) { add(panel, on); }, Qt::DirectConnection));
        links.push_back(QObject::connect(getBackends(), &backends::getLightType, getBackends(),
                                         [this](bool on) { add(light, on); }, Qt::DirectConnection));
        links.push_back(QObject::connect(getSkinAnalysis(), &SkinAnalysisBackendsCls::showScoreBeautyInfoinRenderer,
                                         getSkinAnalysis(), [this](QString s) { add(comments, s); },
                                         Qt::DirectConnection));
        links.push_back(QObject::connect(getSkinAnalysis(), &SkinAnalysisBackendsCls::showScoreBeautyScoreinRenderer,
                                         getSkinAnalysis(), [this](QString s) { add(scores, s); },
                                         Qt::DirectConnection));
        links.push_back(QObject::connect(getSkinAnalysis(), &SkinAnalysisBackendsCls::showScoreBeautyFailure,
                                         getSkinAnalysis(), [this](QString s) { add(failures, s); },
                                         Qt::DirectConnection));
    }
    ~Emitted() {
        for (const auto& l : links) QObject::disconnect(l);
    }
    template <class T>
    void add(std::vector<T>& v, T value) {
        std::lock_guard<std::mutex> lock(mutex);
        v.push_back(value);
    }
    template <class T>
    std::vector<T> get(const std::vector<T>& v) {
        std::lock_guard<std::mutex> lock(mutex);
        return v;
    }
};

const char* const kCpid = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaA";
const char* const kSalt = "0123456789ABCDEF0123456789ABCDEF";
const char* const kToken = "fedcba9876543210fedcba9876543210";

void writeServiceSettings(const QString& baseUrl, const QString& caFile) {
    QSettings ini(scoreBeautySettingsFilePath(), QSettings::IniFormat);
    ini.clear();
    ini.beginGroup("BeautyScore");
    ini.setValue("BaseUrl", baseUrl);
    ini.setValue("CaFile", caFile);
    ini.setValue("Cpid", kCpid);
    ini.setValue("Salt", kSalt);
    ini.setValue("LogInfo", kToken);
    ini.endGroup();
}

// The example client is written and its scan opened once for the suite: the tests only
// read the model (each puts back the view it changes), and opening it (texture, GPU buffers,
// the facial analysis) is most of a test's time.
class BeautyScore : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installMarkRenderer();
        installRenderLayer();
        startFrames();
        tmp_ = new QTemporaryDir();
    }
    static void TearDownTestSuite() {
        settle();
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        delete tmp_;
        tmp_ = nullptr;
        folder_.clear();
        opened_ = false;
        RenderSceneTest::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(tmp_->isValid());
        if (folder_.isEmpty()) ASSERT_TRUE(exampleclient::seed(tmp_->path(), &folder_));
        *getCamera() = Camera();
        getCamera()->setViewport(1000.f, 700.f, 0);
    }
    void TearDown() override {
        settle();
        *getCamera() = Camera();
    }
    // The example scan as the current model (opened by the first test that needs it).
    static bool openExample() {
        if (!opened_) opened_ = exampleclient::open(folder_);
        return opened_;
    }
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 180000); }
    static void settle() {
        waitFor([] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); });
    }

    inline static QTemporaryDir* tmp_ = nullptr;
    inline static QString folder_;
    inline static bool opened_ = false;
};

}  // namespace

TEST_F(BeautyScore, CaptureIsTheSquaredCropAndTheViewIsPutBack) {
    ASSERT_TRUE(openExample());
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* model = hub->JSM.load();
    Camera* camera = getCamera();
    // Front view, light off: what the capture must leave as it found it.
    getBackends()->setViewModeIm(1);
    hub->viewOption[0] = 0;
    settle();
    const glm::mat4 viewBefore = model->modelMatrix;

    // The crop the capture takes, computed here at the half-size viewport it draws at.
    camera->setViewport(500.f, 350.f, 0);
    const cv::Rect crop = getContrastAnalysis()->getCaptureRect(model, 1);
    camera->setViewport(1000.f, 700.f, 0);
    ASSERT_GT(crop.area(), 0);

    Emitted seen;
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    skin->scoreBeautyImagePrepare(QStringLiteral("scoreBeautyImage.png"));
    const QString path = skin->scoreImagePath;
    EXPECT_EQ(QFileInfo(path).fileName(), "scoreBeautyImage.png");
    EXPECT_NE(QFileInfo(path).absolutePath(), QDir::currentPath()) << "not in the working folder";
    const QFile::Permissions folderPermissions = QFileInfo(QFileInfo(path).absolutePath()).permissions();
    EXPECT_FALSE(folderPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther))
        << "the capture's folder is private";
    settle();
    testsupport::pumpEventsUntil([] { return false; }, 200);  // the queued view change

    const QImage picture(path);
    ASSERT_FALSE(picture.isNull()) << path.toStdString();
    const int side = std::max(crop.width, crop.height);
    EXPECT_EQ(picture.width(), side);
    EXPECT_EQ(picture.height(), side);
    // The model fills the middle of the crop.
    const QColor middle = picture.pixelColor(side / 2, side / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60) << "the face is drawn";
    EXPECT_EQ(picture.pixelColor(side / 2, side / 2).alpha(), 255);
    // Margins and background are opaque black.
    EXPECT_EQ(picture.pixel(0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(picture.pixel(side - 1, side - 1), qRgba(0, 0, 0, 255));
    picture.save(QDir(testsupport::artifactsDir()).filePath("beautyscore_capture.png"));

    // Light switched on for the drawing and back off, as before.
    EXPECT_EQ(seen.get(seen.light), (std::vector<bool>{true, false}));
    EXPECT_EQ(hub->viewOption[0], 0);
    EXPECT_FLOAT_EQ(camera->width, 1000.f);
    EXPECT_FLOAT_EQ(camera->height, 700.f);
    EXPECT_EQ(camera->layout, 0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(model->modelMatrix[c][r], viewBefore[c][r], 1e-5f);
    QFile::remove(path);
}

TEST_F(BeautyScore, JobScoresThePreparedFaceAndRemovesIt) {
    QString error;
    QTemporaryDir certs;
    const testsupport::TestCertificate cert = testsupport::makeTestCertificate(certs.path(), "127.0.0.1", &error);
    ASSERT_FALSE(cert.certFile.isEmpty()) << error.toStdString();
    testsupport::ScoringServiceFake fake(cert, {200, R"({"Host":"https://img.example/","Url":"face.png"})"},
                                         {200, R"({"content":{"text":"gut","metadata":{"score":8.57}}})"});
    ASSERT_TRUE(fake.started()) << fake.startError().toStdString();
    writeServiceSettings(fake.baseUrl(), cert.certFile);
    ASSERT_TRUE(openExample());

    Emitted seen;
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    EXPECT_TRUE(skin->scoreBeautyConfigured());
    skin->scoreBeautyImagePrepare(QStringLiteral("scoreBeautyImage.png"));
    const QString path = skin->scoreImagePath;
    const QString folder = QFileInfo(path).absolutePath();
    skin->scoreBeautyConsent();
    skin->scoreBeauty();
    ASSERT_TRUE(waitFor([&] { return seen.get(seen.panel).size() == 2; }));
    EXPECT_EQ(seen.get(seen.panel), (std::vector<bool>{false, true}));
    EXPECT_EQ(seen.get(seen.scores), std::vector<QString>{"91"});
    EXPECT_EQ(seen.get(seen.comments), std::vector<QString>{"gut"});
    EXPECT_EQ(seen.get(seen.failures), std::vector<QString>{QString()}) << "a score: no reason";
    const QJsonArray requests = fake.requests();
    ASSERT_EQ(requests.size(), 2);
    const QImage sent = QImage::fromData(QByteArray::fromBase64(requests[0].toObject().value("body").toString().toLatin1()));
    ASSERT_FALSE(sent.isNull()) << "the upload is the Base64 of the picture";
    EXPECT_EQ(sent.width(), sent.height());
    EXPECT_TRUE(requests[1].toObject().value("body").toString().contains("https://img.example/face.png"));
    // Nothing of the client is left: the picture and its folder are gone.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(path) && !QFileInfo::exists(folder); }));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("scoreBeautyImage.png")));
}

TEST_F(BeautyScore, FailedCaptureSendsNothing) {
    QString error;
    QTemporaryDir certs;
    const testsupport::TestCertificate cert = testsupport::makeTestCertificate(certs.path(), "127.0.0.1", &error);
    ASSERT_FALSE(cert.certFile.isEmpty()) << error.toStdString();
    testsupport::ScoringServiceFake fake(cert, {200, R"({"Host":"a","Url":"b"})"},
                                         {200, R"({"content":{"text":"x","metadata":{"score":9}}})"});
    ASSERT_TRUE(fake.started()) << fake.startError().toStdString();
    writeServiceSettings(fake.baseUrl(), cert.certFile);
    ASSERT_TRUE(openExample());
    // A view too small to draw at half size: the capture fails.
    getCamera()->setViewport(1.f, 1.f, 0);
    Emitted seen;
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    testsupport::LogCapture log;
    skin->scoreBeautyImagePrepare(QStringLiteral("scoreBeautyImage.png"));
    skin->scoreBeautyConsent();
    skin->scoreBeauty();
    ASSERT_TRUE(waitFor([&] { return seen.get(seen.panel).size() == 2; }));
    EXPECT_EQ(seen.get(seen.scores), std::vector<QString>{QString::fromUtf8("出错了")});
    EXPECT_EQ(seen.get(seen.comments), std::vector<QString>{QString::fromUtf8("啊喔....不小心开了个小差~~")});
    EXPECT_EQ(fake.requests().size(), 0);
    EXPECT_EQ(seen.get(seen.failures),
              std::vector<QString>{QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure::NoPicture))});
    EXPECT_TRUE(log.contains("beauty score capture: the view is 1 x 1; nothing captured"));
    EXPECT_FLOAT_EQ(getCamera()->width, 1.f) << "the viewport is put back";
}

namespace {
// The "beautyScore" zone of a language table.
QJsonObject beautyScoreTexts(const char* language) {
    QFile f(QString(":/languages/%1/languages.json").arg(language));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QJsonDocument::fromJson(bytes).object().value("beautyScore").toObject();
}
}  // namespace

// Every reason a run names has its text in the three languages.
TEST(BeautyScoreReasons, EveryReasonIsInEveryLanguage) {
    for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
        SCOPED_TRACE(language);
        const QJsonObject texts = beautyScoreTexts(language);
        ASSERT_FALSE(texts.isEmpty());
        for (int f = int(ScoreBeautyFailure::NotConfigured); f <= int(ScoreBeautyFailure::ScoreInvalid); ++f) {
            const QString key = QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure(f)));
            ASSERT_FALSE(key.isEmpty()) << f;
            EXPECT_FALSE(texts.value(key).toString().isEmpty()) << key.toStdString();
        }
    }
    EXPECT_TRUE(QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure::NotHttps)).contains("https"));
}

// A configured address without the three cookie values: the view is told the reason and the
// settings it names, and the reason reads in every language.
TEST(BeautyScoreReasons, MissingCookieValuesAreNamedToTheView) {
    {
        QSettings ini(scoreBeautySettingsFilePath(), QSettings::IniFormat);
        ini.clear();
        ini.setValue("BeautyScore/BaseUrl", "https://127.0.0.1:9/score");
        ini.sync();
    }
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    testsupport::LogCapture log;
    EXPECT_FALSE(skin->scoreBeautyConfigured());
    const QString reason = skin->scoreBeautyConfigurationProblem();
    EXPECT_EQ(reason, QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure::SettingsMissing)));
    EXPECT_EQ(skin->scoreBeautyConfigurationSettings(), "Cpid, Salt, LogInfo");
    EXPECT_TRUE(log.contains("missing in the settings: Cpid, Salt, LogInfo"));
    for (const char* language : {"zh-CN", "zh-HK", "en-US"})
        EXPECT_FALSE(beautyScoreTexts(language).value(reason).toString().isEmpty()) << language;
    QFile::remove(scoreBeautySettingsFilePath());
}

// The view (toolViews/5-5.qml) with the program's singletons: the service's comment holding
// markup is shown as the text it is, and nothing it names is fetched (a control text in the
// same engine that does take markup fetches its picture from the same server first); the
// reason of a failed run and of an http address is said.
TEST_F(BeautyScore, TheViewShowsTheCommentAsTextAndSaysWhyARunFailed) {
    ASSERT_TRUE(openExample());
    registerQmlTypes();
    testsupport::ScoringServiceFake thirdParty(testsupport::TestCertificate{}, {200, "{}"}, {200, "{}"});
    ASSERT_TRUE(thirdParty.started()) << thirdParty.startError().toStdString();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/toolViews/5-5.qml"));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QObject* comment = view->findChild<QObject*>("beautyScoreComment");
    QObject* score = view->findChild<QObject*>("beautyScoreValue");
    ASSERT_TRUE(comment && score);

    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    const QString markup = "<img src='" + thirdParty.baseUrl() + "/comment.png'><b>bold</b>";
    emit skin->showScoreBeautyInfoinRenderer(markup);
    emit skin->showScoreBeautyScoreinRenderer("91");
    emit skin->showScoreBeautyFailure(QString());
    ASSERT_TRUE(waitFor([&] { return comment->property("text").toString().contains(markup); }))
        << comment->property("text").toString().toStdString();
    EXPECT_EQ(comment->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(score->property("textFormat").toInt(), int(Qt::PlainText));

    QQmlComponent control(&engine);
    control.setData(("import QtQuick 2.15\nText { width: 200; textFormat: Text.RichText; text: \"<img src='" +
                     thirdParty.baseUrl() + "/control.png'>\" }\n").toUtf8(),
                    QUrl("qrc:/toolViews/markup_control.qml"));
    std::unique_ptr<QObject> controlText(control.create());
    ASSERT_TRUE(controlText) << control.errorString().toStdString();
    auto fetched = [&](const QString& name) {
        for (const QJsonValue& r : thirdParty.requests())
            if (r.toObject().value("path").toString().endsWith(name)) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return fetched("/control.png"); })) << "the control text fetched nothing";
    EXPECT_FALSE(fetched("/comment.png")) << "the comment's markup was loaded";
    QFile report(QDir(testsupport::artifactsDir()).filePath("beautyscore-markup.txt"));
    if (report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        report.write(QString("requests=%1\n").arg(fetched("/comment.png") ? 1 : 0).toUtf8());

    // A failed run: the default score and the reason, in the view's language.
    const QJsonObject texts = beautyScoreTexts("zh-CN");
    const QString mismatch = QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure::HostNameMismatch));
    emit skin->showScoreBeautyInfoinRenderer(QString::fromUtf8("啊喔....不小心开了个小差~~"));
    emit skin->showScoreBeautyScoreinRenderer(QString::fromUtf8("出错了"));
    emit skin->showScoreBeautyFailure(mismatch);
    ASSERT_TRUE(waitFor([&] { return comment->property("text").toString() == texts.value(mismatch).toString(); }))
        << comment->property("text").toString().toStdString();

    // An http address: "must be https", not "not configured"; nothing is asked or sent.
    writeServiceSettings(thirdParty.baseUrl(), QString());
    QVariant r;
    ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "requestScore", Q_RETURN_ARG(QVariant, r)));
    const QString notHttps = QString::fromUtf8(scoreBeautyFailureText(ScoreBeautyFailure::NotHttps));
    EXPECT_EQ(comment->property("text").toString(), texts.value(notHttps).toString());
    EXPECT_FALSE(view->property("running").toBool());
    EXPECT_FALSE(view->property("asking").toBool());
    EXPECT_EQ(thirdParty.requests().size(), 1) << "only the control's picture";
    view.reset();
    settle();
}
