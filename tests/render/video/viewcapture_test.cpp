// The high-resolution view capture: size, the split picture's halves (earlier scan left)
// and separator, the marks' order, the file names and the restored view state. Two flat
// quads with plain textures of known colours stand in for the scans.
#include <QDir>
#include <QFile>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "core/image/imagemarkhooks.h"
#include "render/scene/camera.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "tests/render/meshrender/renderfixture.h"
#include "render/capture/viewcapture.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

// Renders two flat quads, one reddish and one bluish, through the capture code and tells from the
// colour of single pixels which scan was drawn where. The fixture loads both quads to the GPU, and
// scene() hands them out as current and second scan in either role. renderViewCapture then writes
// a PNG into a temporary folder and, if asked, also returns the picture. The marks are watched
// through replaced hooks that log their calls, and the last test compares the camera and the
// framebuffer binding before and after a capture.
const QColor kEarlier(210, 40, 30);
const QColor kLater(30, 60, 200);

// A single colour makes the texture coordinates irrelevant: a sample anywhere on the quad gives
// the same value.
std::unique_ptr<MeshOperationCls> plainQuad(const QColor& colour) {
    auto quad = fixtures::makeQuad(0.5f);
    QImage texture(64, 64, QImage::Format_RGB32);
    texture.fill(colour);
    quad->texture = texture;
    return quad;
}

::testing::AssertionResult bgrNear(const cv::Mat& bgr, int x, int y, const QColor& c, int tol = 6) {
    // OpenCV addresses pixels as (row, column) and stores blue first, so p[2] is compared with
    // red. The default tolerance allows for small shifts in drawing; the background is checked
    // with 0.
    const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
    if (std::abs(p[2] - c.red()) <= tol && std::abs(p[1] - c.green()) <= tol && std::abs(p[0] - c.blue()) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(p[2]) << ", " << int(p[1])
                                         << ", " << int(p[0]) << ")";
}

// Holds the two scans, the output folder and a base request that tests copy or change. The base
// SetUp has to run first, as loading the quads needs its GL context, and the quads' buffers are
// released before the base TearDown.
class ViewCapture : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        earlierModel = plainQuad(kEarlier);
        laterModel = plainQuad(kLater);
        loadToGpu(*earlierModel);
        loadToGpu(*laterModel);
        mesh->viewOptions = MeshViewOptions{};
        request.folder = folder.path();
        request.prefix = "Wang20230301";
    }
    void TearDown() override {
        for (auto* m : {earlierModel.get(), laterModel.get()}) meshRender::releaseModelBuffers(*m);
        RenderFixture::TearDown();
    }
    ViewCaptureScene scene(bool split, bool currentIsEarlier) {
        ViewCaptureScene s;
        s.mesh = mesh.get();
        s.split = split;
        s.currentEarlier = currentIsEarlier;
        // The roles change but the scans do not: with currentIsEarlier false the current scan is
        // the bluish later one, and the reddish quad must still appear on the left.
        s.current = currentIsEarlier ? earlierModel.get() : laterModel.get();
        s.second = currentIsEarlier ? laterModel.get() : earlierModel.get();
        return s;
    }
    std::unique_ptr<MeshOperationCls> earlierModel, laterModel;
    QTemporaryDir folder;
    ViewCaptureRequest request;
    // Saved when the fixture is built, before a test body can replace a hook. Such hooks capture
    // locals of the test and must not outlive it in the shared table.
    ScopedTable<ImageMarkHooks> savedMarks{imageMarkHooks()};
};

}  // namespace

TEST_F(ViewCapture, SplitPictureHasTheEarlierScanLeftAndAWhiteSeparator) {
    for (const bool currentIsEarlier : {true, false}) {
        SCOPED_TRACE(currentIsEarlier ? "current scan earlier" : "second scan earlier");
        cv::Mat picture;
        // The empty size selects the default of 4096 x 2160.
        const ViewCaptureResult r = renderViewCapture(scene(true, currentIsEarlier), request, {}, &picture);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(r.split);
        ASSERT_EQ(picture.cols, 4096);
        ASSERT_EQ(picture.rows, 2160);
        // Each half is 2048 wide, so the halves' centres lie at x = 1024 and x = 3072, at
        // mid-height 1080.
        EXPECT_TRUE(bgrNear(picture, 1024, 1080, kEarlier));
        EXPECT_TRUE(bgrNear(picture, 3072, 1080, kLater));
        EXPECT_TRUE(bgrNear(picture, 20, 20, Qt::black, 0));
        int whiteRows = 0;
        // The line must be pure white over the full height. The checks of columns 2047 and 2049
        // below then show that it is one pixel wide.
        for (int y = 0; y < 2160; ++y) whiteRows += picture.at<cv::Vec3b>(y, 2048) == cv::Vec3b(255, 255, 255);
        EXPECT_EQ(whiteRows, 2160) << "separator at x = 2048";
        EXPECT_TRUE(bgrNear(picture, 2047, 20, Qt::black, 0));
        EXPECT_TRUE(bgrNear(picture, 2049, 20, Qt::black, 0));
        // IMREAD_UNCHANGED keeps the file's own channel count; the default mode would turn a
        // four-channel file into three and hide the difference.
        const cv::Mat file = cv::imread(r.path.toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(file.cols, 4096);
        EXPECT_EQ(file.rows, 2160);
        EXPECT_EQ(file.channels(), 3);
        if (currentIsEarlier) cv::imwrite((testsupport::artifactsDir() + "/capture-split-render.png").toStdString(), picture);
    }
}

TEST_F(ViewCapture, SingleCaptureFillsTheWholePicture) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split view without a second model" : "single view");
        ViewCaptureScene s = scene(split, true);
        // A split view without a second model must fall back to a single picture, so both passes
        // share the same expectations.
        s.second = split ? nullptr : s.second;
        cv::Mat picture;
        const ViewCaptureResult r = renderViewCapture(s, request, {}, &picture);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_FALSE(r.split);
        ASSERT_EQ(picture.cols, 4096);
        ASSERT_EQ(picture.rows, 2160);
        // Column 2048 is where the separator would be; finding the quad's colour there also shows
        // that no line was drawn.
        EXPECT_TRUE(bgrNear(picture, 2048, 1080, kEarlier));
        EXPECT_TRUE(bgrNear(picture, 20, 1080, Qt::black, 0));
    }
}

TEST_F(ViewCapture, NamesStepThroughFreeRunningNumbers) {
    std::vector<QString> names;
    for (int i = 0; i < 3; ++i) {
        const ViewCaptureResult r = renderViewCapture(scene(false, true), request, {512, 270});
        ASSERT_TRUE(r.ok);
        names.push_back(QFileInfo(r.path).fileName());
    }
    // The three captures share folder and prefix: the first takes the bare name and the later ones
    // count up from _1.
    EXPECT_EQ(names, (std::vector<QString>{"Wang20230301.png", "Wang20230301_1.png", "Wang20230301_2.png"}));
    // A removed earlier capture does not make the next one overwrite a later file.
    QFile::remove(folder.filePath("Wang20230301.png"));
    EXPECT_EQ(QFileInfo(nextCaptureFilePath(folder.path(), "Wang20230301")).fileName(), "Wang20230301_3.png");
}

TEST(CaptureNames, PrefixIsOneSafeComponentAndTheScanDate) {
    struct Case {
        QString name, id, prefix;
    };
    // Separators, dots, spaces, control characters and characters that file systems reserve are
    // dropped, while Chinese letters stay. "../../etc/x" becomes "etcx", so the name cannot lead
    // out of the folder. An empty name becomes "capture". The date is the first eight digits of
    // the time stamp, found both after an underscore and after the plain "x" of the fifth case.
    const Case cases[] = {
        {"Wang", "13800000000_20230301090503", "Wang20230301"},
        {"../../etc/x", "20230301090503", "etcx20230301"},
        {"a:b*c?\"<>|\\", "20230301090503", "abc20230301"},
        {"", "20230301090503", "capture20230301"},
        {"王小明", "x20221231235959", "王小明20221231"},
        {" .hidden\n", "20230301090503", "hidden20230301"},
    };
    for (const Case& c : cases) EXPECT_EQ(captureFilePrefix(c.name, c.id), c.prefix) << c.name.toStdString();
}

TEST_F(ViewCapture, MarksRunInOrderOnTheWholePicture) {
    std::vector<std::string> seen;
    ImageMarkHooks& hooks = imageMarkHooks();
    hooks.setMosaicOnEyes = [&](cv::Mat& p, MeshOperationCls* m) {
        EXPECT_EQ(p.cols, 4096);
        seen.push_back(m == earlierModel.get() ? "mosaic earlier" : "mosaic later");
    };
    hooks.preapareWaterMark = [&](cv::Mat& out, int w, int h, const QString& labels) {
        seen.push_back("prepare " + std::to_string(w) + "x" + std::to_string(h) + " " + labels.toStdString());
        // The hook has to supply a picture itself, here a transparent one of the requested size,
        // for the watermark step that follows.
        out = cv::Mat(h, w, CV_8UC4, cv::Scalar::all(0));
    };
    hooks.setWaterMarkWeighted = [&](const cv::Mat&, cv::Mat& p) {
        EXPECT_EQ(p.channels(), 4);
        seen.push_back("watermark");
    };
    hooks.paintClientInfo = [&](cv::Mat& p) {
        seen.push_back("client");
        // The hook receives four channels and hands the picture back with three, so nothing that
        // needs alpha may run after the client block.
        cv::cvtColor(p, p, cv::COLOR_BGRA2BGR);
    };
    hooks.paintTwoClientsInfo = [&](cv::Mat& p) {
        EXPECT_EQ(p.at<cv::Vec4b>(5, 2048), cv::Vec4b(255, 255, 255, 255)) << "separator drawn before the blocks";
        seen.push_back("two clients");
        cv::cvtColor(p, p, cv::COLOR_BGRA2BGR);
    };
    request.mosaic = true;
    request.watermark = true;
    request.labels = "mark";
    ASSERT_TRUE(renderViewCapture(scene(true, false), request).ok);
    // The current scan is the later one here, yet the earlier scan's mosaic comes first: the order
    // follows the halves from left to right, not the roles.
    EXPECT_EQ(seen, (std::vector<std::string>{"mosaic earlier", "mosaic later", "prepare 4096x2160 mark", "watermark",
                                              "two clients"}));
    seen.clear();
    request.mosaic = false;
    request.watermark = false;
    ASSERT_TRUE(renderViewCapture(scene(false, true), request).ok);
    // With both switches off neither the mosaic nor the watermark hooks may be called, not even to
    // prepare; a single view uses the block for one client.
    EXPECT_EQ(seen, (std::vector<std::string>{"client"}));
}

TEST_F(ViewCapture, ViewStateIsRestoredOnEveryPath) {
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "written" : "folder missing");
        // Values that differ from the capture's own 1024 x 540, so that a viewport left behind
        // would be noticed.
        getCamera()->setViewport(300.f, 200.f, 1);
        // Binds the fixture's framebuffer, so that the binding read next is a known one which the
        // capture has to leave to draw its own picture.
        target->bind();
        GLint before = 0;
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
        ViewCaptureRequest r = request;
        // The parent folder is missing as well, so the file cannot be written and the capture
        // takes its failure path.
        if (!writable) r.folder = folder.filePath("missing/deeper");
        testsupport::LogCapture log;
        const ViewCaptureResult result = renderViewCapture(scene(true, true), r, {1024, 540});
        EXPECT_EQ(result.ok, writable) << result.error.toStdString();
        // Exact comparison of floats is right here, as the old values must be put back and not
        // computed again.
        EXPECT_EQ(getCamera()->width, 300.f);
        EXPECT_EQ(getCamera()->height, 200.f);
        EXPECT_EQ(getCamera()->layout, 1);
        GLint after = 0;
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
        EXPECT_EQ(after, before);
        if (!writable) EXPECT_TRUE(log.contains("view capture"));
    }
    // An empty scene has neither mesh nor models; the call must report failure rather than follow
    // the null pointers.
    const ViewCaptureResult none = renderViewCapture(ViewCaptureScene{}, request);
    EXPECT_FALSE(none.ok);
}
