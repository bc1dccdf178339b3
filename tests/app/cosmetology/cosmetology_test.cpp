// Texture retouch through the view facade: the image work on the GUI thread, the upload as
// a render-scene task (a stand-in render thread runs the frames), the whitening series and
// its model, spot removal at a picked face, smoothing, the skin masks, the data-URL writer.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <opencv2/core.hpp>

#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "core/image/imgprocesscls.h"
#include "core/skin/texturecosmetology.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/scopedtable.h"
#include "support/texturesteps.h"
#include "support/testsupport.h"

namespace {

std::unique_ptr<MeshOperationCls> head(int seedShift = 0) {
    ExampleHeadParams p;
    // The shift changes only the ring count: head(3) has 43 rings where head() has 40, with the
    // same texture size.
    p.latitudeRings = 40 + seedShift;
    p.longitudeSegments = 60;
    p.textureWidth = 256;
    p.textureHeight = 128;
    return std::move(makeExampleHead(p).mesh);
}

// QImage's == also compares the pixel format, so both sides are brought to one format before
// comparing.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Pixels where two images differ, as a mask (one byte per pixel).
cv::Mat changedPixels(const QImage& a, const QImage& b) {
    const QImage A = argb(a), B = argb(b);
    // Marked pixels are 255, not 1, so that ~mask is 0 there and an "& ~mask" clears them
    // completely.
    cv::Mat mask = cv::Mat::zeros(A.height(), A.width(), CV_8UC1);
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y)) mask.at<uchar>(y, x) = 255;
    return mask;
}

class Cosmetology : public ::testing::Test {
protected:
    void SetUp() override {
        steps_ = std::make_shared<TextureSteps>();
        installModelGpuSteps(steps_);
        model_ = head();
        // QImage shares its pixels until one copy is written, so retouching the model leaves this
        // copy as it was.
        original_ = model_->texture;
        jsonHubs::getInstance()->JSM.store(model_.get());
        frames_ = std::make_unique<FrameThread>();
        if (!frames_->ready()) GTEST_SKIP() << "no OpenGL 4.5 core context";
        frames_->start();
        // Ends a whitening series an earlier test left open; otherwise its base texture could
        // carry over into this test.
        b()->textureCosmetologyWhiteSld(TextureCosmetology::kEndOfSeries);
    }
    // The order matters: posted work finishes while the model is still current, the frame thread
    // goes next, and the hub's pointer is cleared before model_ is destroyed with the fixture.
    void TearDown() override {
        if (frames_) {
            settle();
            frames_.reset();
        }
        jsonHubs::getInstance()->JSM.store(nullptr);
        installModelGpuSteps(nullptr);
    }
    static backends* b() { return getBackends(); }
    // Until every posted task has run and been drawn.
    void settle() {
        // Both conditions are needed, as a task taken off the queue may still be running. A failed
        // assertion here leaves only settle(), not the test that called it.
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); }, 60000));
    }
    std::shared_ptr<TextureSteps> steps_;
    std::unique_ptr<MeshOperationCls> model_;
    QImage original_;
    std::unique_ptr<FrameThread> frames_;
    ScopedTable<FacadeServices> savedFacade_{facadeServices()};
};

}  // namespace

TEST_F(Cosmetology, WhiteningSeriesWorksFromItsFirstTextureAndZeroRestoresItExactly) {
    const auto table = TextureCosmetology::whiteningTable(10);
    b()->textureCosmetologyWhiteSld(10);
    settle();
    ASSERT_EQ(steps_->uploads.load(), 1);
    const QImage o = argb(original_), w = argb(model_->texture);
    // Samples 19 rows by 52 columns, 988 pixels, instead of the whole texture.
    for (int y = 0; y < o.height(); y += 7)
        for (int x = 0; x < o.width(); x += 5) {
            const QRgb a = o.pixel(x, y), c = w.pixel(x, y);
            ASSERT_EQ(qRed(c), table[qRed(a)]);
            ASSERT_EQ(qGreen(c), table[qGreen(a)]);
            ASSERT_EQ(qBlue(c), table[qBlue(a)]);
            ASSERT_EQ(qAlpha(c), 255);
        }
    // Strength 0 must start from the series' first texture; applied to the result of 30 it would
    // leave the face whitened. Both calls upload, which makes three with the first.
    b()->textureCosmetologyWhiteSld(30);
    b()->textureCosmetologyWhiteSld(0);
    settle();
    EXPECT_EQ(argb(model_->texture), argb(original_)) << "strength 0 restores the first texture byte for byte";
    b()->textureCosmetologyWhiteSld(TextureCosmetology::kEndOfSeries);
    settle();
    EXPECT_EQ(steps_->uploads.load(), 3) << "the end of a series uploads nothing";
}

TEST_F(Cosmetology, TheWhiteningBaseBelongsToItsModel) {
    b()->textureCosmetologyWhiteSld(20);
    settle();
    // The next scan opens while the series is still open.
    auto next = head(3);
    // A plain colour unlike the first head's texture, so a base left over from that head would
    // show at once.
    QImage nextTexture(next->texture.size(), QImage::Format_ARGB32);
    nextTexture.fill(qRgb(40, 90, 160));
    next->texture = nextTexture;
    jsonHubs::getInstance()->JSM.store(next.get());
    b()->textureCosmetologyWhiteSld(0);
    settle();
    EXPECT_EQ(argb(next->texture), nextTexture) << "the next scan got the previous scan's texture";
    // The hub must let go of next before it is destroyed at the end of the test.
    jsonHubs::getInstance()->JSM.store(model_.get());
    settle();
}

TEST_F(Cosmetology, AnUploadForAModelNoLongerCurrentIsSkipped) {
    // With no thread to run frames, the upload stays queued while the current model is swapped;
    // the new thread then meets it with the wrong model in place.
    frames_->stop();
    b()->textureCosmetologyWhiteSld(15);  // posted, not yet run
    auto next = head(2);
    const QImage nextTexture = next->texture;
    jsonHubs::getInstance()->JSM.store(next.get());
    frames_ = std::make_unique<FrameThread>();
    ASSERT_TRUE(frames_->ready());
    frames_->start();
    settle();
    EXPECT_EQ(steps_->uploads.load(), 0);
    EXPECT_EQ(next->texture, nextTexture);
    // The retouched pixels must not reach the old model either, though it was current when the
    // task was posted.
    EXPECT_EQ(model_->texture, original_);
    jsonHubs::getInstance()->JSM.store(model_.get());
    settle();
}

TEST_F(Cosmetology, SpotRemovalInpaintsOnlyTheSquaresOfThePickedFace) {
    // The face under the click: the first face of the nose tip's vertex.
    const int v = model_->fmi[30];
    ASSERT_FALSE(model_->vertFaces[v].empty());
    int face = -1;
    // Takes the first face whose corner a is the vertex, since the squares expected below are
    // those of that corner. Without a match face stays -1 and the assertion stops the test.
    for (size_t f = 1; f < model_->faces.size() && face < 0; ++f)
        if (model_->faces[f].a == v) face = static_cast<int>(f);
    ASSERT_GT(face, 0);
    std::vector<glm::ivec2> asked;
    // Answers a click with negative x as a miss (-1) and any other with the chosen face. It holds
    // a reference to the local asked, so it must not be called after this test.
    facadeServices().pickPoints = [&asked, face](const std::vector<glm::ivec2>& points) {
        asked = points;
        FacadePickAnswer a;
        a.answered = true;
        a.ids = {points[0].x < 0 ? -1.0f : static_cast<float>(face)};
        a.points = {glm::vec3(0.0f)};
        return a;
    };
    // A positive first argument only sets the radius; the end-of-series value with coordinates is
    // the click itself.
    b()->textureCosmetologyFreckle(8);
    settle();
    EXPECT_EQ(b()->spotRadius(), 8);
    EXPECT_EQ(steps_->uploads.load(), 0) << "setting the radius changes no pixel";
    b()->textureCosmetologyFreckle(0);
    EXPECT_EQ(b()->spotRadius(), 8) << "radius 0 refused";

    // A click off the model: nothing.
    b()->textureCosmetologyFreckle(TextureCosmetology::kEndOfSeries, -5, 7, nullptr);
    settle();
    EXPECT_EQ(steps_->uploads.load(), 0);

    b()->textureCosmetologyFreckle(TextureCosmetology::kEndOfSeries, 120, 80, nullptr);
    settle();
    ASSERT_EQ(asked, std::vector<glm::ivec2>{glm::ivec2(120, 80)});
    ASSERT_EQ(steps_->uploads.load(), 1);
    cv::Mat squares = cv::Mat::zeros(original_.height(), original_.width(), CV_8UC1);
    const VertItem& vert = model_->verts[v];
    for (int k = 0; k < 2; ++k) {
        // A vertex can have two texture positions, as on a seam; (0, 0) marks an unused one.
        if (vert.uvs[k] == glm::vec2(0.0f)) continue;
        const cv::Rect r = TextureCosmetology::spotSquare(vert.uvs[k].x, vert.uvs[k].y, squares.cols, squares.rows, 8);
        // Clipped to the texture, because OpenCV throws on a region that reaches outside the
        // matrix.
        squares(r & cv::Rect(0, 0, squares.cols, squares.rows)).setTo(255);
    }
    const cv::Mat changed = changedPixels(original_, model_->texture);
    // Without this check, a click that changed nothing would pass the next one.
    EXPECT_GT(cv::countNonZero(changed), 0);
    EXPECT_EQ(cv::countNonZero(changed & ~squares), 0);
}

TEST_F(Cosmetology, SmoothingChangesOnlyTheFaceRectangles) {
    b()->skinBuffing();
    settle();
    ASSERT_EQ(steps_->uploads.load(), 1);
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(*model_, rects, {0, 16, 8, 68}, true, 200);
    cv::Mat inside = cv::Mat::zeros(original_.height(), original_.width(), CV_8UC1);
    for (const cv::Rect2f& r : rects)
        inside(cv::Rect(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height))).setTo(255);
    EXPECT_EQ(cv::countNonZero(changedPixels(original_, model_->texture) & ~inside), 0);
    // The first argument is the degree; the upload count staying at 1 shows that 0 posts nothing.
    b()->skinBuffing(0, 1);
    settle();
    EXPECT_EQ(steps_->uploads.load(), 1) << "degree 0 refused";
}

TEST_F(Cosmetology, SkinMasksOfTheCurrentModel) {
    b()->detectSkinColor();
    // Read without settle(): the masks are filled by the time detectSkinColor() returns.
    const MeshSkinData& skin = *model_->skinData;
    ASSERT_EQ(skin.skinColorMat.rows, original_.height());
    ASSERT_EQ(skin.skinColorMat.cols, original_.width());
    EXPECT_EQ(skin.textureBgrMat.type(), CV_8UC3);
    EXPECT_GT(cv::countNonZero(skin.skinColorMat), 0) << "the example head's skin colour";
    EXPECT_EQ(skin.skinRegionMat.size(), skin.skinColorMat.size());
    EXPECT_EQ(cv::countNonZero(skin.skinRegionMat & ~skin.skinColorMat), 0) << "the region lies in the skin";
}

TEST_F(Cosmetology, ImageTestWritesTheDataUrlImageIntoTheWorkingFolder) {
    QTemporaryDir dir;
    const QString was = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    b()->imageTest("data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    // Loaded before the temporary folder is removed, and the working folder, which the whole
    // process shares, is put back before the check.
    const QImage back(dir.filePath("k.png"));
    QDir::setCurrent(was);
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
}
