// The report pictures: how a drawn view becomes each picture (table cases on synthetic
// views), and the three picture sets drawn from the real head pair by the stand-in render
// thread: sizes, padding, the scans' matrices kept, a folder that cannot be made.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "core/image/reportpictures.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "reportpair.h"
#include "support/testsupport.h"

using reportstest::ReportPair;

TEST(ReportPictureCuts, SideViewsWidenTheCropInsideTheView) {
    const struct {
        cv::Rect crop;
        int viewCode;
        cv::Rect expected;
    } cases[] = {
        {{100, 10, 200, 300}, 1, {100, 10, 200, 300}},  // front view: kept
        {{100, 10, 200, 300}, 5, {100, 10, 200, 300}},
        {{100, 10, 200, 300}, 0, {40, 10, 320, 300}},   // 60 more on each side
        {{30, 10, 200, 300}, 2, {0, 10, 320, 300}},     // cut at the left edge: x 0, width + 120
        {{650, 10, 100, 300}, 0, {590, 10, 210, 300}},  // cut at the right edge of an 800 view
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportpictures::widenSideViewCrop(c.crop, c.viewCode, 800), c.expected)
            << c.crop << " view " << c.viewCode;
}

TEST(ReportPictureCuts, ComparisonSquaresPadWithTransparentBlack) {
    const struct {
        int w, h;
        cv::Rect viewAt;  // where the view lands on the square
    } cases[] = {
        {500, 700, {100, 0, 500, 700}},  // taller: margins left and right
        {800, 600, {0, 100, 800, 600}},  // wider: margins above and below
        {801, 600, {0, 100, 801, 600}},  // int(|h - w| / 2) = 100
        {640, 640, {0, 0, 640, 640}},    // square: the view itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const cv::Mat view(c.h, c.w, CV_8UC4, cv::Scalar(10, 20, 30, 255));
        const cv::Mat square = reportpictures::comparisonPicture(view);
        const int s = std::max(c.w, c.h);
        ASSERT_EQ(square.size(), cv::Size(s, s));
        EXPECT_EQ(cv::countNonZero(square.reshape(1) != 0), c.w * c.h * 4);  // only the view is not 0
        EXPECT_EQ(cv::norm(square(c.viewAt), view, cv::NORM_INF), 0.0);
    }
    EXPECT_TRUE(reportpictures::comparisonPicture(cv::Mat()).empty());
}

TEST(ReportPictureCuts, AnalysisPicturesAndEmptyCrops) {
    QTemporaryDir dir;
    const cv::Mat view(600, 800, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    const cv::Mat picture = reportpictures::analysisPicture(view, {300, 100, 200, 400}, 1);
    ASSERT_EQ(picture.size(), cv::Size(480, 480));
    EXPECT_EQ(picture.type(), CV_8UC4);
    // An empty crop or one off the view gives nothing, and nothing is written.
    for (const cv::Rect crop : {cv::Rect(), cv::Rect(900, 10, 50, 50), cv::Rect(10, 10, 0, 40)})
        EXPECT_TRUE(reportpictures::analysisPicture(view, crop, 1).empty()) << crop;
    const QString path = dir.filePath("x.png");
    EXPECT_FALSE(reportpictures::writePicture(path, cv::Mat()));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(reportpictures::writePicture(path, reportpictures::sixViewPicture(view)));
    EXPECT_EQ(QImage(path).size(), QSize(185, 231));
    // A folder below a file cannot be made: false, nothing written.
    EXPECT_FALSE(reportpictures::makePictureFolder(path + "/capture/"));
    EXPECT_FALSE(reportpictures::writePicture(path + "/capture/a.png", view));
}

namespace {

QSize sizeOf(const QString& path) { return QImage(path).size(); }

// Keeps a copy of a picture in build/test-artifacts/reports/ for a look.
void keepArtifact(const QString& path) {
    const QString dir = testsupport::artifactsDir() + "/reports";
    QDir().mkpath(dir);
    const QString target = dir + "/" + QFileInfo(path).fileName();
    QFile::remove(target);
    QFile::copy(path, target);
}

}  // namespace

TEST_F(ReportPair, AnalysisAndComparisonPicturesOfTheHeads) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* current = hub->JSM.load();
    ASSERT_NE(current, nullptr);
    getBackends()->initAnaRickettsOffScreen();
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    const glm::mat4 currentMatrix = current->modelMatrix;
    ASSERT_TRUE(contrast->anaFaceData());
    const QString analysis = tmp_.path() + "/meshdesk/res/Analysis_Data/img/capture/";
    for (const char* name : {"capture_threecourt", "capture_fivepart", "capture_mouth", "capture_lefteye",
                             "capture_righteye", "capture_eyebrow", "capture_nose", "capture_eline"})
        EXPECT_EQ(sizeOf(analysis + name + ".png"), QSize(480, 480)) << name;
    EXPECT_EQ(QDir(analysis).entryList(QDir::Files).size(), 8);
    for (const QString& f : QDir(analysis).entryList(QDir::Files)) keepArtifact(analysis + f);
    EXPECT_EQ(current->modelMatrix, currentMatrix);
    // The two eye pictures are drawn alike.
    EXPECT_EQ(QImage(analysis + "capture_lefteye.png"), QImage(analysis + "capture_righteye.png"));

    ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.afterIndexDescending()));
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    MeshOperationCls* second = hub->diffMesh.load();
    ASSERT_NE(second, nullptr);
    const glm::mat4 secondMatrix = second->modelMatrix;
    const QString comparison = tmp_.path() + "/meshdesk/res/ContrasModel_Data/img/capture/";
    // The view is wider than tall (600 × 400): squares of 600 with 100 rows of transparent
    // black above and below.
    ASSERT_TRUE(contrast->contarastDiffModelsData());
    const QStringList names{"threecourt", "fivepart", "mouth", "lefteye", "righteye", "eyebrow", "nose", "eline"};
    for (const QString& name : names)
        for (const QString& side : {QStringLiteral("before-"), QStringLiteral("after-")}) {
            const QImage image(comparison + side + name + ".png");
            ASSERT_EQ(image.size(), QSize(600, 600)) << (side + name).toStdString();
            EXPECT_EQ(image.pixel(300, 50), 0u);
            EXPECT_EQ(image.pixel(300, 550), 0u);
            EXPECT_EQ(qAlpha(image.pixel(5, 300)), 255);  // the view, cleared opaque
        }
    EXPECT_EQ(QDir(comparison).entryList(QDir::Files).size(), 16);
    for (const QString& f : QDir(comparison).entryList(QDir::Files)) keepArtifact(comparison + f);
    EXPECT_EQ(QImage(comparison + "after-lefteye.png"), QImage(comparison + "after-righteye.png"));
    // The scan is drawn: the front picture is not the cleared view alone.
    const QImage front(comparison + "before-threecourt.png");
    int lit = 0;
    for (int y = 100; y < 500; y += 2)
        for (int x = 0; x < 600; x += 2) lit += qGray(front.pixel(x, y)) > 40;
    EXPECT_GT(lit, 500);
    EXPECT_EQ(current->modelMatrix, currentMatrix);
    EXPECT_EQ(second->modelMatrix, secondMatrix);
}

TEST_F(ReportPair, SixViewPicturesOfThePair) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    jsonHubs* hub = jsonHubs::getInstance();
    // Without the second scan nothing is written.
    const QString folder = tmp_.path() + "/meshdesk/res/ContrasModel_Data/img/SixViews/";
    contrast->getComparedModeCaptureonSixView();
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.afterIndexDescending()));
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    MeshOperationCls* current = hub->JSM.load();
    MeshOperationCls* second = hub->diffMesh.load();
    const glm::mat4 currentMatrix = current->modelMatrix, secondMatrix = second->modelMatrix;
    contrast->getComparedModeCaptureonSixView();
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    for (const char* side : {"before_", "after_"})
        for (const char* view : {"frontview", "up45view", "left90view", "right90view", "left45view", "right45view"})
            EXPECT_EQ(sizeOf(folder + side + view + ".png"), QSize(185, 231)) << side << view;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 12);
    for (const QString& f : QDir(folder).entryList(QDir::Files)) keepArtifact(folder + f);
    EXPECT_EQ(current->modelMatrix, currentMatrix);
    EXPECT_EQ(second->modelMatrix, secondMatrix);
    // The front and the side views differ.
    EXPECT_NE(QImage(folder + "before_frontview.png"), QImage(folder + "before_left90view.png"));

    // Report folders that cannot be made (below a file): nothing written, no crash.
    QFile blocker(tmp_.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    contrast->reportWorkingFolder = blocker.fileName();
    contrast->getComparedModeCaptureonSixView();
    contrast->getFaceDataCaptures();
    contrast->getContrastCaptures();
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    EXPECT_FALSE(QFileInfo(blocker.fileName()).isDir());
    EXPECT_EQ(blocker.size(), 0);
}
