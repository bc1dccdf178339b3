// The texture retouch commands on the generated example head, seen from the front, with
// masks painted as the mask canvas paints them: apply, undo and redo byte for byte, commands
// in a row building on each other, the cursor and busy signals, the clip pass selecting the
// painted region (and nothing for a mask off the model), blemish removal before and after
// the skin detection, and the feature match's mask halves and missing pieces. The test
// thread plays the render thread: it runs the commands' render steps itself.
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "app/commands/featurematchcommand.h"
#include "app/commands/skinfrecklecommands.h"
#include "app/commands/texturemagicstickercommands.h"
#include "app/commands/whitecommands.h"
#include "app/commands/wrinklesremovecommand.h"
#include "core/system/bodypartchoosebackends.h"
#include "app/scan/commonbackends.h"
#include "app/simulation/texturecommandmakers.h"
#include "core/image/freemaskimage.h"
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "support/testsupport.h"

namespace {

constexpr int W = 300, H = 300;

// The signals of the view facade the commands emit, in order ("cursor:<name>", "busy",
// "done").
struct FacadeSignals {
    std::mutex mutex;
    std::vector<std::string> seen;
    QMetaObject::Connection cursor, finished;
    FacadeSignals() {
        cursor = QObject::connect(
            getBackends(), &backends::emitOverallCur, getBackends(),
            [this](QString name, int, int) { add("cursor:" + name.toStdString()); }, Qt::DirectConnection);
        finished = QObject::connect(
            getBackends(), &backends::isThreadFinished, getBackends(),
            [this](bool done) { add(done ? "done" : "busy"); }, Qt::DirectConnection);
    }
    ~FacadeSignals() {
        QObject::disconnect(cursor);
        QObject::disconnect(finished);
    }
    void add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(s);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
};

cv::Mat bgraOf(const QImage& image) {
    return ImgProcessCls::bgraCopy(image);
}
bool sameBytes(const QImage& a, const QImage& b) {
    const cv::Mat x = bgraOf(a), y = bgraOf(b);
    if (x.size() != y.size()) return false;
    cv::Mat d;
    cv::absdiff(x, y, d);
    return cv::countNonZero(d.reshape(1)) == 0;
}
int changed(const QImage& a, const QImage& b) {
    cv::Mat d;
    cv::absdiff(bgraOf(a), bgraOf(b), d);
    cv::Mat any;
    cv::cvtColor(d, any, cv::COLOR_BGRA2GRAY);
    return cv::countNonZero(any);
}

class TextureCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ExampleHeadParams p;
        p.latitudeRings = 120;
        p.longitudeSegments = 160;
        p.textureWidth = 512;
        p.textureHeight = 256;
        head_ = new ExampleHead(makeExampleHead(p));
    }
    static void TearDownTestSuite() {
        delete head_;
        head_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        bodyType_ = BodyPartChooseBackends::qelReconType();
        BodyPartChooseBackends::setQelReconType(1);
        renderHubs* scene = getRenderHubs();
        scene->setModelSource({[this] { return current_; }, [this] { return second_; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene));
        glharness::lookFromFront(W, H);
        model_ = show(*head_->mesh);
        original_ = model_->texture;
    }
    void TearDown() override {
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            for (auto* m : {model_.get(), other_.get()})
                if (m) meshRender::releaseModelBuffers(*m);
            scene->releaseRenders();
        }
        current_ = second_ = nullptr;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        model_.reset();
        other_.reset();
        BodyPartChooseBackends::setQelReconType(bodyType_);
    }
    // A copy of the head, about 4 units tall around the origin, on the GPU.
    std::unique_ptr<MeshOperationCls> show(const MeshOperationCls& from) {
        auto m = std::make_unique<MeshOperationCls>();
        m->verts = from.verts;
        m->faces = from.faces;
        m->uvSelectors = from.uvSelectors;
        m->fmi = from.fmi;
        m->texture = from.texture;
        m->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.016f));
        getMeshRender()->genModelBuffers(*m);
        current_ = m.get();
        getRenderHubs()->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0);
        return m;
    }
    static void run(ClipMorphCommand& command, int state) {
        command.state.store(state);
        command.execute();
    }
    // A filled square of the view (device pixels), written as the canvas writes its mask.
    QString mask(double x0, double y0, double x1, double y1, const QString& name = "freemask.bmp") {
        FreeMaskStroke s;
        s.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        s.width = 0.0;
        s.closed = true;
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(saveFreeMask(paintFreeMask({s}, QSize(W, H)), path));
        return path;
    }
    // The skin analysis the view facade's skin detection leaves on the model.
    void detectSkin(MeshOperationCls& m) {
        MeshSkinData& skin = *m.skinData;
        cv::cvtColor(bgraOf(m.texture), skin.textureBgrMat, cv::COLOR_BGRA2BGR);
        skin.skinColorMat = ImgProcessCls::detectSkinColorYCrCb(skin.textureBgrMat);
        ASSERT_TRUE(ImgProcessCls::skinRegionMask(m));
        ASSERT_GT(cv::countNonZero(skin.skinRegionMat), 1000);
    }

    static ExampleHead* head_;
    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_, other_;
    MeshOperationCls* current_ = nullptr;
    MeshOperationCls* second_ = nullptr;
    QImage original_;
    int bodyType_ = 1;
};
ExampleHead* TextureCommands::head_ = nullptr;

}  // namespace

TEST_F(TextureCommands, WhiteningAppliesUndoesAndRedoesByteForByteAndTwoPushesWhitenTwice) {
    FacadeSignals emitted;
    whiteCommands first(0);
    ASSERT_TRUE(first.ready());
    run(first, CommandApply);
    const QImage once = model_->texture;
    EXPECT_GT(changed(once, original_), 1000);
    EXPECT_TRUE(sameBytes(once, ImgProcessCls::cvMat2QImage(whiteCommands::whitenTexture(bgraOf(original_)))));
    run(first, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    run(first, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, once));
    EXPECT_EQ(emitted.take(), (std::vector<std::string>{"cursor:WaitCursor", "busy", "cursor:ArrowCursor", "done",
                                                        "cursor:WaitCursor", "busy", "cursor:ArrowCursor", "done",
                                                        "cursor:WaitCursor", "busy", "cursor:ArrowCursor", "done"}));
    // A second command works on the first one's result; its undo gives that result back.
    whiteCommands second(0);
    run(second, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, ImgProcessCls::cvMat2QImage(whiteCommands::whitenTexture(bgraOf(once)))));
    run(second, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, once));
    // A re-show changes nothing.
    run(first, CommandPreview);
    EXPECT_TRUE(sameBytes(model_->texture, once));
    // Smoothing is the filter of the whole texture.
    whiteCommands buff(1);
    run(buff, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, ImgProcessCls::cvMat2QImage(whiteCommands::buffTexture(bgraOf(once)))));
}

TEST_F(TextureCommands, BlemishRemovalNeedsTheSkinDetectionAndUndoRestoresItsMatrix) {
    FacadeSignals emitted;
    {
        testsupport::LogCapture log;
        whiteCommands early(2);
        run(early, CommandApply);
        EXPECT_TRUE(sameBytes(model_->texture, original_)) << "nothing uploaded";
        EXPECT_TRUE(log.contains("the skin detection has not run"));
        EXPECT_EQ(emitted.take(),
                  (std::vector<std::string>{"cursor:WaitCursor", "busy", "cursor:ArrowCursor", "done"}));
    }
    detectSkin(*model_);
    const cv::Mat bgrBefore = model_->skinData->textureBgrMat.clone();
    whiteCommands remove(2);
    run(remove, CommandApply);
    EXPECT_GT(changed(model_->texture, original_), 1000);
    cv::Mat bgrNow;
    cv::cvtColor(bgraOf(model_->texture), bgrNow, cv::COLOR_BGRA2BGR);
    cv::Mat d;
    cv::absdiff(model_->skinData->textureBgrMat, bgrNow, d);
    EXPECT_EQ(cv::countNonZero(d.reshape(1)), 0) << "the detection matrix follows the new texture";
    run(remove, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    cv::absdiff(model_->skinData->textureBgrMat, bgrBefore, d);
    EXPECT_EQ(cv::countNonZero(d.reshape(1)), 0) << "undo restores the detection matrix";
}

TEST_F(TextureCommands, PaintedRegionsChangeTheFaceAndAMaskOffTheModelUploadsAnUnchangedCopy) {
    FacadeSignals emitted;
    // Off the model: the view's top-left corner.
    textureMagicStickerCommands off(mask(2, 2, 30, 30, "off.bmp"), model_->fmi[68], model_->fmi[30], 10);
    ASSERT_TRUE(off.ready());
    run(off, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    EXPECT_EQ(emitted.take(), (std::vector<std::string>{"cursor:WaitCursor", "cursor:ArrowCursor"}));

    // On the face: brightened inside the painted square only.
    const QString onFace = mask(120, 120, 180, 180);
    wrinklesRemoveCommand brighten(onFace, 1, 0.8);
    run(brighten, CommandApply);
    const QImage bright = model_->texture;
    EXPECT_GT(changed(bright, original_), 200);
    const cv::Mat diff = [&] {
        cv::Mat d;
        cv::absdiff(bgraOf(bright), bgraOf(original_), d);
        cv::cvtColor(d, d, cv::COLOR_BGRA2GRAY);
        return d;
    }();
    std::vector<cv::Point> where;
    cv::findNonZero(diff, where);
    const cv::Rect box = cv::boundingRect(where);
    EXPECT_LT(box.width, original_.width() / 3) << "a small square of the face, not the texture";
    EXPECT_TRUE(emitted.take().empty()) << "wrinkles send no cursor or busy signals";
    run(brighten, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    run(brighten, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, bright));
    run(brighten, CommandRevert);
    EXPECT_EQ(getClipRender()->clipMode(), int(ClipNone)) << "the clip is reset";

    // Magic sticker on the same square from the forehead.
    textureMagicStickerCommands sticker(onFace, model_->fmi[68], model_->fmi[30], 10);
    run(sticker, CommandApply);
    EXPECT_GT(changed(model_->texture, original_), 200);
    run(sticker, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, original_));

    // Unreadable mask: logged, unchanged.
    testsupport::LogCapture log;
    wrinklesRemoveCommand none(dir_.filePath("missing.bmp"), 2, 0.5);
    EXPECT_TRUE(log.contains("cannot read the mask image"));
    run(none, CommandApply);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
}

TEST_F(TextureCommands, FreckleEndsWithTheAcneBrushAlsoOnUndoAndAModelNoLongerShownIsLeftAlone) {
    FacadeSignals emitted;
    skinFreckleRemoveCommands freckle(model_->fmi[30]);
    ASSERT_TRUE(freckle.ready());
    run(freckle, CommandApply);
    run(freckle, CommandRevert);
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    EXPECT_EQ(emitted.take(), (std::vector<std::string>{"busy", "cursor:祛痘", "done", "busy", "cursor:祛痘", "done"}));

    whiteCommands white(0);
    current_ = nullptr;  // another scan opened
    testsupport::LogCapture log;
    run(white, CommandApply);
    current_ = model_.get();
    EXPECT_TRUE(sameBytes(model_->texture, original_));
    EXPECT_TRUE(log.contains("no longer shown"));
}

TEST_F(TextureCommands, FeatureMatchKeepsTheDrawnHalfAndNeedsTwoScans) {
    // A red 255 pixel in the left half keeps that half; otherwise the right half.
    QImage left(W, H, QImage::Format_RGB32);
    left.fill(Qt::black);
    left.setPixel(40, 200, qRgb(255, 0, 0));
    left.setPixel(250, 10, qRgb(255, 0, 0));
    ASSERT_TRUE(left.save(dir_.filePath("left.bmp")));
    featureMatchCommand fromLeft(dir_.filePath("left.bmp"), 0);
    ASSERT_EQ(fromLeft.maskImage.size(), QSize(W / 2, H));
    EXPECT_EQ(qRed(fromLeft.maskImage.pixel(40, 200)), 255);
    QImage right = left;
    right.setPixel(40, 200, qRgb(254, 0, 0));
    ASSERT_TRUE(right.save(dir_.filePath("right.bmp")));
    featureMatchCommand fromRight(dir_.filePath("right.bmp"), 0);
    EXPECT_EQ(qRed(fromRight.maskImage.pixel(250 - W / 2, 10)), 255);

    // One scan: nothing at all.
    cv::Mat face = cv::Mat::zeros(H, W, CV_8UC1);
    face(cv::Rect(110, 110, 80, 80)).setTo(255);
    featureMatchCommand alone(face, 1);
    run(alone, CommandApply);
    EXPECT_EQ(alone.lastOutcome(), featureMatchCommand::Outcome::NoSecondModel);

    // Two scans, no match object in this build: the regions are cut, the hook is missing.
    other_ = show(*head_->mesh);
    second_ = other_.get();
    current_ = model_.get();
    getRenderHubs()->bindModel(current_);
    {
        testsupport::LogCapture log;
        featureMatchCommand both(face, 1);
        run(both, CommandApply);
        EXPECT_EQ(both.lastOutcome(), featureMatchCommand::Outcome::NotAvailable);
        EXPECT_TRUE(log.contains("texture feature match not available"));
    }
    // With a match hook: both regions reach it with the command's side.
    TextureFeatureMatchRequest got;
    textureCommandMakers().textureFeatureMatch = [&got](const TextureFeatureMatchRequest& r) {
        got = r;
        return true;
    };
    featureMatchCommand matched(face, 1);
    run(matched, CommandApply);
    textureCommandMakers().textureFeatureMatch = nullptr;
    EXPECT_EQ(matched.lastOutcome(), featureMatchCommand::Outcome::Matched);
    EXPECT_TRUE(got.a.found && got.b.found);
    EXPECT_EQ(got.side, 1);
    EXPECT_GT(cv::countNonZero(got.a.mask), 50);
    // A mask off both scans: no match, and the clip is reset.
    featureMatchCommand offBoth(cv::Mat::zeros(H, W, CV_8UC1), 0);
    run(offBoth, CommandApply);
    EXPECT_EQ(offBoth.lastOutcome(), featureMatchCommand::Outcome::RegionMissing);
    EXPECT_EQ(getClipRender()->clipMode(), int(ClipNone));
}
