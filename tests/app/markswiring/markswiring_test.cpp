// The image marks reach real pictures through the program's own wiring (no hook filled by
// the test): the example head in a threaded Qt Quick window with the program's renderers;
// a view capture, a snapshot and a recorded frame, each with the eye blur and the
// watermark switched off and on through the settings.
#include <QDir>
#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "../capture/capturetestutil.h"
#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/viewwiring.h"
#include "core/image/imagemarkhooks.h"
#include "core/image/imagemarks.h"
#include "core/io/examplemodel.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "support/artifactkeys.h"
#include "support/testsupport.h"
#include "support/viewwindow.h"
#include "core/video/videowriter.h"

namespace {

const bool kThreadedLoop = [] {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
    return true;
}();

const char* kQml = R"(
import QtQuick 2.15
import SceneGraphRendering 1.0
Rectangle {
    width: 480; height: 300
    color: "black"
    Renderer { anchors.fill: parent }
}
)";

void setMarks(bool mosaic, bool watermark) {
    LanguagesSetting settings;
    settings.setMosaicFlag(mosaic);
    settings.setWaterMarkFlag(watermark);
    settings.setWaterMarkLebels(QString());  // the bare lattice: white top row
}

// Pixels that differ (any channel), as a one-channel mask.
cv::Mat changed(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    std::vector<cv::Mat> planes;
    cv::split(diff, planes);
    cv::Mat any = planes[0].clone();
    for (size_t c = 1; c < planes.size(); ++c) any = cv::max(any, planes[c]);
    return any > 0;
}

// The eye blur changed something, only in a small area around the middle of the face:
// at most two eye-sized regions, left and right of the picture's centre line.
void expectEyeBlurOnly(const cv::Mat& plain, const cv::Mat& blurred, const char* what) {
    const cv::Mat mask = changed(plain, blurred);
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    ASSERT_FALSE(points.empty()) << what << ": the eye blur changed nothing";
    const cv::Rect box = cv::boundingRect(points);
    EXPECT_LT(box.width, plain.cols / 2) << what;
    EXPECT_LT(box.height, plain.rows / 4) << what;
    EXPECT_LT(box.x, plain.cols / 2) << what << ": one eye left of the centre";
    EXPECT_GT(box.x + box.width, plain.cols / 2) << what << ": one eye right of the centre";
    EXPECT_GT(box.y, plain.rows / 8) << what << ": not the top of the picture";
}

// Row 0 of a 4096 × 2160 picture wherever the picture without watermark is black reads
// 0.1 × 255 (the lattice's white top edge), right of the client block.
void expectWatermarkTopRow(const cv::Mat& plain, const cv::Mat& marked, int fromColumn, const char* what) {
    int checked = 0;
    for (int x = fromColumn; x < plain.cols; x += 7) {
        const cv::Vec3b p = plain.at<cv::Vec3b>(0, x);
        if (p != cv::Vec3b(0, 0, 0)) continue;
        const cv::Vec3b m = marked.at<cv::Vec3b>(0, x);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(m[c], 26, 1) << what << " at column " << x;
        ++checked;
    }
    EXPECT_GT(checked, 10) << what;
}

cv::Mat readBgr(const QString& path) { return cv::imread(path.toStdString(), cv::IMREAD_COLOR); }

// marked = 0.9 × plain + 0.1 × the bare lattice resized to the picture (bilinear), within
// one step, outside `skip` (the client blocks); and the lattice did change the picture.
void expectLatticeBlend(const cv::Mat& plain, const cv::Mat& marked, const cv::Rect& skip, const char* what) {
    ASSERT_EQ(plain.size(), marked.size()) << what;
    const imagemarks::WaterMarkImages images = imagemarks::loadWaterMarkImages(QString(), false);
    ASSERT_FALSE(images.pattern.empty());
    cv::Mat lattice, expected, diff;
    cv::resize(images.pattern, lattice, plain.size(), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(lattice, lattice, cv::COLOR_BGRA2BGR);
    cv::addWeighted(plain, 0.9f, lattice, 0.1f, 0.0, expected);
    cv::absdiff(expected, marked, diff);
    if (!skip.empty()) diff(skip & cv::Rect(0, 0, diff.cols, diff.rows)).setTo(0);
    double worst = 0.0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 1.0) << what << ": the watermark is the lattice blended 0.9 / 0.1";
    EXPECT_GT(cv::countNonZero(changed(plain, marked)), plain.cols) << what << ": no watermark";
}

// The eye blur of a view capture (P) on the skin example (opened in the window shown) hides
// each eye whole: no pixel of the outline of landmarks 36 to 41, or of 42 to 47, projected
// into the picture as the capture draws the head, keeps the value it has in the capture
// without the blur.
void expectEyeBlurCoversEachEyeOnTheSkinExample() {
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeExampleHead(dir.filePath("skin_example"), &error, skinExampleParams())) << error.toStdString();
    jsonHubs* hub = jsonHubs::getInstance();
    renderHubs* scene = getRenderHubs();
    backends* facade = getBackends();

    ASSERT_TRUE(hub->loadTempMeshfromDisk(dir.filePath("skin_example.kiq"), dir.filePath("skin_example.jpg"), 1));
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return scene->isIdle(); }, 120000)) << "the head was not drawn";
    facade->setViewModeIm(1);
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return scene->isIdle(); }, 120000));

    std::vector<QString> written;
    int answers = 0;
    const QMetaObject::Connection captureSignal =
        QObject::connect(facade, &backends::captureFinished, facade, [&](bool ok, QString path) {
            ++answers;
            if (ok) written.push_back(path);
        });
    auto capture = [&](bool mosaic) {
        setMarks(mosaic, false);
        const int before = answers;
        facade->getRenderImageCapture();
        EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return answers == before + 1; }, 60000));
        return written.size() == size_t(answers) ? readBgr(written.back()) : cv::Mat();
    };
    const cv::Mat plain = capture(false);
    const cv::Mat blurred = capture(true);
    QObject::disconnect(captureSignal);
    setMarks(false, false);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), blurred.size());

    // The eyes as the capture draws the head: its model matrix, the camera's projection for
    // the capture's size, window coordinates (row 0 of the picture at window y 0).
    MeshOperationCls* model = scene->currentModel();
    ASSERT_NE(model, nullptr);
    Camera camera = *getCamera();
    camera.width = float(plain.cols);
    camera.height = float(plain.rows);
    const glm::mat4 projView = camera.getMatrix();
    const glm::vec4 viewport(0.f, 0.f, float(plain.cols), float(plain.rows));
    cv::Mat unchanged = ~changed(plain, blurred);
    int eyePixels = 0, left = 0;
    for (int first : {36, 42}) {
        std::vector<cv::Point> outline;
        for (int k = first; k < first + 6; ++k) {
            const glm::vec3 p = model->verts[size_t(model->fmi[size_t(k)])].vert;
            const glm::vec3 w = glm::project(p, glm::mat4(1.0f), projView * model->modelMatrix, viewport);
            outline.emplace_back(cvRound(w.x), cvRound(w.y));
        }
        cv::Mat eye(plain.size(), CV_8UC1, cv::Scalar(0));
        cv::fillPoly(eye, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
        const int area = cv::countNonZero(eye);
        const int kept = cv::countNonZero(eye & unchanged);
        std::cout << "eye " << first << ".." << first + 5 << ": " << area << " pixels, " << kept << " left as they were"
                  << std::endl;
        EXPECT_GT(area, 200) << "the eye of landmarks " << first << " shows in the capture";
        EXPECT_EQ(kept, 0) << "the eye of landmarks " << first;
        eyePixels += area;
        left += kept;
    }
    cv::imwrite((testsupport::artifactsDir() + "/marks-skin-example-eye-blur.png").toStdString(), blurred);
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "mosaic",
                                    {{"mosaic_eye_pixels_unchanged", QString::number(eyePixels > 0 ? left : -1)}}));
}

}  // namespace

TEST(MarksThroughTheWiring, CaptureSnapshotAndRecordedFrameCarryEyeBlurAndWatermark) {
    ASSERT_TRUE(kThreadedLoop);
    capturetest::TemporaryHome home;
    registerRendererType();
    installViewServices();
    const ImageMarkHooks& marks = imageMarkHooks();
    ASSERT_TRUE(marks.setMosaicOnEyes && marks.preapareWaterMark && marks.setWaterMarkWeighted &&
                marks.paintClientInfo && marks.paintTwoClientsInfo);

    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeExampleModel(dir.path(), &error)) << error.toStdString();
    jsonHubs* hub = jsonHubs::getInstance();
    renderHubs* scene = getRenderHubs();
    backends* facade = getBackends();

    QQuickView window;
    ASSERT_TRUE(viewwindow::show(window, kQml, QSize(480, 300), 20000));
    ASSERT_TRUE(hub->loadTempMeshfromDisk(dir.filePath("example.kiq"), dir.filePath("example.jpg"), 1));
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return scene->isIdle(); }, 120000)) << "the head was not drawn";
    facade->setViewModeIm(1);
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return scene->isIdle(); }, 120000));

    // ---- view captures (render thread)
    std::vector<QString> written;
    int answers = 0;
    const QMetaObject::Connection captureSignal =
        QObject::connect(facade, &backends::captureFinished, facade, [&](bool ok, QString path) {
            ++answers;
            if (ok) written.push_back(path);
        });
    auto capture = [&](bool mosaic, bool watermark) {
        setMarks(mosaic, watermark);
        const int before = answers;
        facade->getRenderImageCapture();
        EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return answers == before + 1; }, 60000));
        return written.size() == size_t(answers) ? readBgr(written.back()) : cv::Mat();
    };
    const cv::Mat plain = capture(false, false);
    const cv::Mat blurred = capture(true, false);
    const cv::Mat both = capture(true, true);
    QObject::disconnect(captureSignal);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(blurred.empty());
    ASSERT_FALSE(both.empty());
    ASSERT_EQ(plain.size(), cv::Size(4096, 2160));
    expectEyeBlurOnly(plain, blurred, "view capture");
    expectWatermarkTopRow(blurred, both, 1200, "view capture");
    expectLatticeBlend(blurred, both, cv::Rect(0, 0, 1200, 400), "view capture");
    cv::imwrite((testsupport::artifactsDir() + "/marks-view-capture.png").toStdString(), both);

    // ---- snapshots (GUI thread; the watermark)
    const QString snapshots = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/Snapshot";
    auto snapshot = [&](bool watermark) {
        QDir(snapshots).removeRecursively();
        setMarks(false, watermark);
        facade->saveSnapshot();
        const QStringList files = QDir(snapshots).entryList({"*.png"}, QDir::Files);
        return files.size() == 1 ? readBgr(QDir(snapshots).filePath(files[0])) : cv::Mat();
    };
    const cv::Mat shot = snapshot(false);
    const cv::Mat shotMarked = snapshot(true);
    ASSERT_FALSE(shot.empty());
    ASSERT_FALSE(shotMarked.empty());
    expectLatticeBlend(shot, shotMarked, cv::Rect(), "snapshot");

    // ---- a recorded frame (the view's frame scaled to the recording size, as the view hands it over)
    QImage viewFrame = viewRenderer.load()->getSnapshot();
    ASSERT_FALSE(viewFrame.isNull());
    auto recorded = [&](bool mosaic, bool watermark) {
        setMarks(mosaic, watermark);
        videoWriter writer("marks.mp4", dir.path());
        writer.sources.captions = [] { return QStringList(); };
        // As the recording's start does.
        if (LanguagesSetting().getWaterMarkFlag())
            marks.preapareWaterMark(writer.watermark, ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight,
                                    LanguagesSetting().getWaterMarkLebels());
        writer.setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, true);
        QImage frame = viewFrame.scaled(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, Qt::IgnoreAspectRatio,
                                        Qt::FastTransformation);
        return writer.prepareFrame(frame).clone();
    };
    const cv::Mat framePlain = recorded(false, false);
    const cv::Mat frameBlurred = recorded(true, false);
    const cv::Mat frameBoth = recorded(true, true);
    expectEyeBlurOnly(framePlain, frameBlurred, "recorded frame");
    expectLatticeBlend(frameBlurred, frameBoth, cv::Rect(), "recorded frame");
    cv::imwrite((testsupport::artifactsDir() + "/marks-recorded-frame.png").toStdString(), frameBoth);

    // ---- the eye blur on the skin example, in the same window
    expectEyeBlurCoversEachEyeOnTheSkinExample();

    setMarks(false, false);
    window.close();
}

