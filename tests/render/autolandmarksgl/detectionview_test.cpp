// The view drawn for face detection: its coverage is exactly the pick pass's, its rows are
// the pick's rows, and on the real head scan in the front view the face-landmark detector
// finds the 68 points where the scan's own landmarks are drawn.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>

#include "core/system/execontrol.h"
#include "core/landmarks/dlibfacelandmarks.h"
#include "core/landmarks/facelandmarkdetection.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/facedetectionview.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/testsupport.h"

namespace {

// Copies the head scan (mesh, material, texture) into `dir` with its 70 landmarks as the
// landmark file beside it; the path of the copied mesh, empty when the scan is missing.
QString stageHeadScan(const QString& dir) {
    const QString from = testsupport::sharedDataDir() + "/head/";
    for (const char* name : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        if (!QFile::copy(from + name, dir + "/" + name)) return QString();
    QFile csv(from + "landmarks_scan.csv");
    QFile txt(dir + "/head_scan.txt");
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text) || !txt.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream in(&csv), out(&txt);
    in.readLine();  // header: index,vertex,face,b0,b1,b2,x,y,z
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() >= 9) out << f[6] << ' ' << f[7] << ' ' << f[8] << '\n';
    }
    return dir + "/head_scan.obj";
}

}  // namespace

class DetectionView : public RenderFixture {
protected:
    void TearDown() override {
        for (auto& m : models) meshRender::releaseModelBuffers(*m);
        RenderFixture::TearDown();
    }
};

TEST_F(DetectionView, CoverageIsThePickPassAndRowsArePickRows) {
    resizeView(240, 180);
    MeshOperationCls* head = load(scaledExampleHead(1.0f));
    const DetectionViewImages view = renderViewForDetection(*mesh, head);
    ASSERT_TRUE(view.ok) << view.error.toStdString();
    ASSERT_EQ(view.colour.size(), cv::Size(W, H));
    ASSERT_EQ(view.coverage.size(), cv::Size(W, H));
    EXPECT_EQ(getCamera()->width, float(W)) << "the camera's size is kept";

    std::vector<float> depths;
    pick->beginPickPass();
    mesh->drawPickIds(head);
    pick->readAll(depths, false);
    ASSERT_EQ(depths.size(), size_t(W * H));
    int covered = 0, differ = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const bool onModel = depths[size_t(r * W + c)] < 1.0f;
            covered += onModel;
            differ += onModel != (view.coverage.at<uchar>(r, c) != 0);
        }
    EXPECT_GT(covered, W * H / 10) << "the head fills part of the view";
    EXPECT_EQ(differ, 0) << "coverage and the pick pass's depth agree pixel for pixel";

    // Row r of the pictures is framebuffer row r (the row a pick at window row r reads).
    for (int k : {8, 27, 30, 36, 45, 48, 54, 57}) {
        const QPoint px = framebufferPixelOf(head->modelMatrix, head->fmiCoords[size_t(k)], W, H);
        ASSERT_TRUE(px.x() >= 0 && px.x() < W && px.y() >= 0 && px.y() < H) << "landmark " << k;
        EXPECT_EQ(view.coverage.at<uchar>(px.y(), px.x()), 255) << "landmark " << k;
        const cv::Vec3b colour = view.colour.at<cv::Vec3b>(px.y(), px.x());
        EXPECT_GT(colour[0] + colour[1] + colour[2], 30) << "landmark " << k << " is drawn lit";
    }
    EXPECT_EQ(view.coverage.at<uchar>(0, 0), 0);
    EXPECT_EQ(view.colour.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST_F(DetectionView, FindsTheRealHeadsLandmarksInTheFrontView) {
    ORVEX_REQUIRE_SHARED_DATA();
    ASSERT_TRUE(DlibFaceLandmarks::instance().ready()) << "the face-landmark predictor is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = stageHeadScan(dir.path());
    ASSERT_FALSE(path.isEmpty()) << "the head scan could not be staged";
    auto model = std::make_unique<MeshOperationCls>();
    ASSERT_TRUE(model->loadMeshFromDisc(path)) << model->importError;
    model->updateMeshData(true);
    model->setViewMode(1);
    ASSERT_GE(model->fmiCoords.size(), 70u);
    resizeView(640, 480);
    MeshOperationCls* head = load(std::move(model));
    const DetectionViewImages view = renderViewForDetection(*mesh, head);
    ASSERT_TRUE(view.ok) << view.error.toStdString();
    cv::imwrite(testsupport::artifactsDir().toStdString() + "/autolandmarks-detection-view.png", view.colour);

    const FaceLandmarks68 found = DlibFaceLandmarks::instance().detect(view.colour);
    ASSERT_TRUE(found.found) << found.error.toStdString();
    ASSERT_EQ(found.points.size(), 68u);
    // The scan's landmarks came from the same predictor on a frontal picture: the detected
    // points lie on the projections of the stored ones, a few pixels off at most.
    double sum = 0.0;
    const double eyes = cv::norm(found.points[36] - found.points[45]);
    for (int k = 17; k < 68; ++k) {
        const QPoint px = framebufferPixelOf(head->modelMatrix, head->fmiCoords[size_t(k)], W, H);
        sum += cv::norm(found.points[size_t(k)] - cv::Point2f(float(px.x()), float(px.y())));
    }
    const double mean = sum / 51.0;
    std::printf("2D mean %.2f px eyes %.1f px\n", mean, eyes);
    EXPECT_LT(mean, 0.06 * eyes) << "mean distance " << mean << " px, eye span " << eyes << " px";
    const std::vector<cv::Point2f> p70 = completeTo70(found.points);
    EXPECT_EQ(p70.size(), 70u);
}

// The model file comes from the application value "faceLandmarkModelPath" (default: the file
// of the Debian package libdlib-data), is read again when the value changes, and a missing
// file is named in the answer.
TEST(FaceLandmarkModel, ComesFromTheSettingAndAMissingFileIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.path() + "/no_model.dat";
    const QString broken = dir.path() + "/broken.dat";
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("not a shape predictor");
    b.close();
    const QString packaged = QString::fromUtf8(DlibFaceLandmarks::kDefaultModelPath);
    const bool packageInstalled = QFile::exists(packaged);

    struct Case {
        QString setting;
        QString path;          // what modelPath() answers
        bool ready;
        QString missingModel;  // what a detection names
    };
    const Case cases[] = {
        {QString(), packaged, packageInstalled, packageInstalled ? QString() : packaged},
        {missing, missing, false, missing},
        {broken, broken, false, QString()},
        {packaged, packaged, packageInstalled, packageInstalled ? QString() : packaged},
    };
    const cv::Mat blank(120, 160, CV_8UC3, cv::Scalar(40, 40, 40));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        ExeControl::writeAppSettingValue(DlibFaceLandmarks::kModelPathSetting, c.setting);
        EXPECT_EQ(DlibFaceLandmarks::modelPath(), c.path);
        EXPECT_EQ(DlibFaceLandmarks::instance().ready(), c.ready);
        const FaceLandmarks68 found = DlibFaceLandmarks::instance().detect(blank);
        EXPECT_FALSE(found.found);
        EXPECT_EQ(found.missingModel, c.missingModel) << found.error.toStdString();
    }
    ExeControl::writeAppSettingValue(DlibFaceLandmarks::kModelPathSetting, QString());
}
