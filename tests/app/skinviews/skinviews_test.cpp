// The skin analysis views through the "SkinAnalysis" singleton: the image work on the GUI
// thread, the upload as a render-scene task (a stand-in render thread runs the frames).
// On the generated face the spot counts are known by construction; on the real head scan
// (../shared/data/head/head_scan.obj) the views never touch the texture's own pixels, never
// build on each other, restore byte for byte and belong to the scan they were taken from.
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "app/skin/skinanalysisbackendscls.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/texturesteps.h"
#include "support/headscan.h"
#include "support/skinfixture.h"
#include "support/testsupport.h"

namespace {

QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }
cv::Mat bgrOf(const QImage& image) {
    cv::Mat bgr;
    cv::cvtColor(ImgProcessCls::bgraCopy(image), bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// The values UIBackend's mesureValueChanged carries while it lives (GUI thread).
struct ValueLog {
    std::vector<std::pair<float, bool>> values;
    QMetaObject::Connection link;
    ValueLog() {
        link = QObject::connect(getBackends(), &backends::mesureValueChanged,
                                [this](float x, bool extra) { values.emplace_back(x, extra); });
    }
    ~ValueLog() { QObject::disconnect(link); }
};

// Pixels of exactly (B, G, R) = (0, 255, 0), the colour of the region outline.
int greenPixels(const cv::Mat& bgr) {
    cv::Mat green;
    cv::inRange(bgr, cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), green);
    return cv::countNonZero(green);
}

// The views of the skin panel (5-1) in its button order.
using PanelView = void (SkinAnalysisBackendsCls::*)();
const std::pair<const char*, PanelView> kPanelViews[] = {{"detectPatches", &SkinAnalysisBackendsCls::detectPatches},
                                                         {"detectPimples", &SkinAnalysisBackendsCls::detectPimples},
                                                         {"detectWrinkle", &SkinAnalysisBackendsCls::detectWrinkle},
                                                         {"hsv_VImg", &SkinAnalysisBackendsCls::hsv_VImg},
                                                         {"test", &SkinAnalysisBackendsCls::test}};

class SkinViews : public ::testing::Test {
protected:
    void SetUp() override {
        steps_ = std::make_shared<TextureSteps>();
        installModelGpuSteps(steps_);
        frames_ = std::make_unique<FrameThread>();
        if (!frames_->ready()) GTEST_SKIP() << "no OpenGL 4.5 core context";
        frames_->start();
        bodyType_ = BodyPartChooseBackends::qelReconType();
        BodyPartChooseBackends::setQelReconType(1);
    }
    void TearDown() override {
        if (frames_) {
            settle();
            frames_.reset();
        }
        skin()->backupImg.release();
        jsonHubs::getInstance()->JSM.store(nullptr);
        installModelGpuSteps(nullptr);
        BodyPartChooseBackends::setQelReconType(bodyType_);
    }
    static SkinAnalysisBackendsCls* skin() { return getSkinAnalysis(); }
    void open(MeshOperationCls* m) { jsonHubs::getInstance()->JSM.store(m); }
    // The scans a test opens are locals of its body, gone before TearDown: the body ends the
    // frames first, so that no frame draws a scan after it was freed.
    void stopFrames() {
        if (!frames_) return;
        settle();
        frames_.reset();
    }
    // Until every posted task has run and been drawn.
    void settle() {
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); }, 60000));
    }
    // The real head with its landmarks and texture; null (test skipped) without the data.
    std::unique_ptr<MeshOperationCls> realHead() {
        if (!dir_.isValid()) return nullptr;
        const QString scan = headscan::stageForImport(dir_.path());
        if (scan.isEmpty()) return nullptr;
        auto m = std::make_unique<MeshOperationCls>();
        if (!m->loadMeshFromDisc(scan) || m->texture.isNull()) return nullptr;
        return m;
    }
    std::shared_ptr<TextureSteps> steps_;
    std::unique_ptr<FrameThread> frames_;
    QTemporaryDir dir_;
    int bodyType_ = 1;
};

}  // namespace

TEST_F(SkinViews, SpotCountsOfTheGeneratedFaceReachQml) {
    // Dots on both cheeks of each slot: hole areas 34, 79, 119 are pimples, 254 and 439
    // patches (tests/support/skinfixture.h).
    struct Case {
        std::vector<skinfix::Dot> dots;
        bool patches;
        float count;  // both slots
    };
    const Case cases[] = {
        {{{{-45.0f, 45.0f}, 15}, {{50.0f, 30.0f}, 20}}, true, 4.0f},
        {{{{-45.0f, 45.0f}, 15}, {{50.0f, 30.0f}, 20}}, false, 0.0f},
        {{{{-42.0f, 38.0f}, 5}, {{42.0f, 38.0f}, 8}, {{-40.0f, 17.0f}, 10}}, false, 6.0f},
        {{{{-42.0f, 38.0f}, 5}, {{42.0f, 38.0f}, 8}, {{-40.0f, 17.0f}, 10}}, true, 0.0f},
    };
    for (const Case& c : cases) {
        auto m = skinfix::makeMesh(skinfix::makeTexture(c.dots));
        open(m.get());
        const int uploads = steps_->uploads.load();
        ValueLog log;
        if (c.patches)
            skin()->detectPatches();
        else
            skin()->detectPimples();  // detects the skin colour first (logged)
        settle();
        ASSERT_EQ(log.values.size(), 1u);
        EXPECT_EQ(log.values[0].first, c.count) << (c.patches ? "patches" : "pimples") << " of " << c.dots.size();
        EXPECT_FALSE(log.values[0].second);
        EXPECT_EQ(steps_->uploads.load(), uploads + 1);
        // The region's outline is drawn in green.
        EXPECT_GT(greenPixels(bgrOf(m->texture)), 100);
        open(nullptr);
    }
    stopFrames();
}

// Grey and palette textures: every view of the panel reads a copy of its own of the
// texture's colours (the conversion's image is not kept past the statement that made it) and
// shows its picture.
TEST_F(SkinViews, EveryViewShowsOnGreyAndPaletteTextures) {
    const QImage colour = skinfix::makeTexture({{{-42.0f, 38.0f}, 5}, {{42.0f, 38.0f}, 8}});
    for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_Indexed8}) {
        const QImage texture = colour.convertToFormat(format);
        ASSERT_EQ(texture.format(), format);
        auto m = skinfix::makeMesh(texture);
        open(m.get());
        getBackends()->detectSkinColor();  // the panel opens
        for (const auto& [name, view] : kPanelViews) {
            const int uploads = steps_->uploads.load();
            (skin()->*view)();
            settle();
            EXPECT_EQ(steps_->uploads.load(), uploads + 1) << name << " on format " << format;
            EXPECT_EQ(m->texture.size(), texture.size()) << name << " on format " << format;
        }
        skin()->restoreTexture();  // the panel closes
        settle();
        // The kept texture was the texture's colours: the restored picture shows them.
        EXPECT_EQ(bgrOf(m->texture).at<cv::Vec3b>(5, 5), bgrOf(texture).at<cv::Vec3b>(5, 5)) << format;
        open(nullptr);
    }
    stopFrames();
}

// 痘痘 counts on the kept original texture whatever view was shown before it.
TEST_F(SkinViews, PimpleCountOfTheRealHeadDoesNotDependOnTheViewShownBefore) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto m = realHead();
    ASSERT_TRUE(m) << "head_scan.obj could not be read with its texture";
    open(m.get());
    getBackends()->detectSkinColor();  // the panel opens
    auto pimples = [this] {
        ValueLog log;
        skin()->detectPimples();
        settle();
        return log.values.size() == 1u ? log.values[0].first : -1.0f;
    };
    const float first = pimples();
    EXPECT_GT(first, 0.0f);
    for (const auto& [name, view] : kPanelViews) {
        (skin()->*view)();
        settle();
        EXPECT_EQ(pimples(), first) << "pimples after " << name;
    }
    stopFrames();
}

TEST_F(SkinViews, QueriesAndNothingToDo) {
    EXPECT_FALSE(skin()->isEnable());
    MeshOperationCls m;
    open(&m);
    {
        testsupport::LogCapture log;
        skin()->detectWrinkle();
        skin()->hsv_VImg();
        settle();
        EXPECT_EQ(steps_->uploads.load(), 0);
        EXPECT_TRUE(log.contains("has no texture"));
    }
    {
        testsupport::LogCapture log;
        skin()->restoreTexture();
        EXPECT_TRUE(log.contains("restoreTexture backupImg.empty()"));
    }
    struct Case {
        int w, h;
        bool enabled;
    };
    for (const Case c : {Case{1000, 800, false}, Case{800, 800, true}, Case{600, 900, true}}) {
        m.texture = QImage(c.w, c.h, QImage::Format_RGB32);
        EXPECT_EQ(skin()->isEnable(), c.enabled) << c.w << " x " << c.h;
    }
    // Pure grey has no saturation: the saturation view is black.
    m.texture = QImage(64, 64, QImage::Format_RGB32);
    m.texture.fill(qRgb(128, 128, 128));
    ValueLog values;
    skin()->hsv_VImg();
    settle();
    ASSERT_EQ(values.values.size(), 1u);
    EXPECT_EQ(values.values[0].first, 0.0f);
    const QImage black = argb(m.texture);
    for (int y = 0; y < 64; y += 9)
        for (int x = 0; x < 64; x += 7) ASSERT_EQ(black.pixel(x, y), qRgb(0, 0, 0));
    skin()->pendingCommand = reinterpret_cast<ClipMorphCommand*>(&m);
    skin()->clear();
    EXPECT_EQ(skin()->pendingCommand, nullptr);
    stopFrames();
}

TEST_F(SkinViews, RealHeadViewsWorkOnACopyStartFromTheKeptTextureAndRestoreIt) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto head = realHead();
    ASSERT_TRUE(head) << "head_scan.obj could not be read with its texture";
    open(head.get());
    const QImage original = head->texture.copy();
    const QImage shared = head->texture;  // shares the texture's pixels

    skin()->detectPatches();
    settle();
    EXPECT_EQ(shared, original) << "the view drew into the texture's own pixels";
    const cv::Mat patches = bgrOf(head->texture);
    EXPECT_GT(greenPixels(patches), 0) << "no region outline";

    // Wrinkles after patches: the wrinkle picture of the original texture, byte for byte.
    skin()->detectWrinkle();
    settle();
    cv::Mat work = ImgProcessCls::bgraCopy(original);
    cv::Mat grey, edges;
    cv::cvtColor(work, grey, cv::COLOR_BGRA2GRAY);
    cv::blur(grey, grey, cv::Size(3, 3));
    cv::Canny(grey, edges, 5, 150, 3, false);
    cv::Mat colours = cv::Mat::zeros(work.size(), work.type());
    work.copyTo(colours, edges);
    cv::Mat expected;
    cv::add(work, colours, expected);
    const cv::Mat wrinkles = ImgProcessCls::bgraCopy(head->texture);
    ASSERT_EQ(wrinkles.size(), expected.size());
    EXPECT_EQ(cv::countNonZero(cv::Mat(wrinkles != expected).reshape(1)), 0);
    EXPECT_EQ(shared, original);
    EXPECT_EQ(greenPixels(bgrOf(head->texture)), 0);

    skin()->restoreTexture();
    EXPECT_EQ(skin()->backupModel(), nullptr);
    settle();
    EXPECT_EQ(argb(head->texture), argb(original)) << "restore is not byte for byte";

    // The next view keeps the restored texture again.
    skin()->test();
    settle();
    EXPECT_EQ(skin()->backupModel(), head.get());
    const QImage blue = argb(head->texture);
    const QImage o = argb(original);
    for (int y = 0; y < o.height(); y += 37)
        for (int x = 0; x < o.width(); x += 41)
            ASSERT_EQ(blue.pixel(x, y), qRgb(qBlue(o.pixel(x, y)), 0, qBlue(o.pixel(x, y))));
    stopFrames();
}

TEST_F(SkinViews, TheKeptTextureBelongsToItsScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto head = realHead();
    ASSERT_TRUE(head);
    open(head.get());
    skin()->hsv_VImg();
    settle();

    // The next scan: a generated face.
    auto next = skinfix::makeMesh(skinfix::makeTexture({}));
    const QImage nextTexture = next->texture.copy();
    open(next.get());
    skin()->test();
    settle();
    EXPECT_EQ(skin()->backupModel(), next.get());
    const QImage shown = argb(next->texture), o = argb(nextTexture);
    ASSERT_EQ(shown.size(), o.size()) << "the next scan got the previous scan's texture";
    for (int y = 0; y < o.height(); y += 13)
        for (int x = 0; x < o.width(); x += 17)
            ASSERT_EQ(shown.pixel(x, y), qRgb(qBlue(o.pixel(x, y)), 0, qBlue(o.pixel(x, y))));
    // Restoring gives the next scan its own texture back.
    skin()->restoreTexture();
    settle();
    EXPECT_EQ(argb(next->texture), argb(nextTexture));
    stopFrames();
}

TEST_F(SkinViews, AnUploadForAScanNoLongerOpenIsSkipped) {
    auto first = skinfix::makeMesh(skinfix::makeTexture({}));
    auto second = skinfix::makeMesh(skinfix::makeTexture({{{0.0f, 0.0f}, 12}}));
    const QImage firstTexture = first->texture.copy(), secondTexture = second->texture.copy();
    frames_->stop();
    open(first.get());
    skin()->detectWrinkle();  // posted, not yet run
    open(second.get());
    frames_ = std::make_unique<FrameThread>();
    ASSERT_TRUE(frames_->ready());
    frames_->start();
    settle();
    EXPECT_EQ(steps_->uploads.load(), 0);
    EXPECT_EQ(first->texture, firstTexture);
    EXPECT_EQ(second->texture, secondTexture);
    stopFrames();
}

TEST_F(SkinViews, CheekMaskIsRefusedOnTheRenderThread) {
    auto m = skinfix::makeMesh(skinfix::makeTexture({}));
    open(m.get());
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto empty = std::make_shared<std::atomic<bool>>(false);
    testsupport::LogCapture log;
    getRenderHubs()->addTask([done, empty] {
        empty->store(getSkinAnalysis()->faceSkinMask(true).empty());
        done->store(true);
    });
    ASSERT_TRUE(testsupport::pumpEventsUntil([done] { return done->load(); }, 60000));
    EXPECT_TRUE(empty->load());
    EXPECT_TRUE(log.contains("faceSkinMask: called on the render thread"));
    stopFrames();
}

TEST_F(SkinViews, CheekMaskIsEmptyWhenTheTurnDoesNotEndInTime) {
    auto m = skinfix::makeMesh(skinfix::makeTexture({}));
    m->fmiCoords.assign(70, glm::vec3(0.0f));
    frames_->stop();  // no frame draws the turn
    open(m.get());
    backends* facade = getBackends();
    const backends::WaitLimits saved = facade->waitLimits();
    backends::WaitLimits shorter = saved;
    shorter.transitionMs = 300;
    shorter.holdDrawingMs = 300;
    facade->setWaitLimits(shorter);
    testsupport::LogCapture log;
    const cv::Mat mask = skin()->faceSkinMask(false);
    facade->setWaitLimits(saved);
    EXPECT_TRUE(mask.empty());
    EXPECT_TRUE(log.contains("faceSkinMask: the view did not finish turning")) << log.lines().join('\n').toStdString();
    open(nullptr);
    frames_ = std::make_unique<FrameThread>();
    ASSERT_TRUE(frames_->ready());
    frames_->start();
    stopFrames();
}
