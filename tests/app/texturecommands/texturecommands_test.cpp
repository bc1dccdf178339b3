// The texture retouch commands on the generated example head, seen from the front, with
// masks painted as the mask canvas paints them: apply, undo and redo byte for byte, commands
// in a row building on each other, the cursor and busy signals, the clip pass selecting the
// painted region (and nothing for a mask off the model), blemish removal before and after
// the skin detection, and the feature match's mask halves and missing pieces. The test
// thread plays the render thread: it runs the commands' render steps itself.
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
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
#include "core/skin/skinretouch.h"
#include "support/artifactkeys.h"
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

// 一键祛痘 beside the nose, on the installation's two examples as the program opens them
// (written as model files, read back): the skin detection of the view facade, then the
// blemish removal command. The nostrils are dark round blobs that the detector finds; no
// pixel inside the nose (the outline of landmarks 29 and 31 to 35, grown by half about its
// middle so that it takes the nostril wings) is patched. Patched pixels are those where the
// result differs from the brightened, smoothed texture the patches are cloned into.
TEST_F(TextureCommands, BlemishRemovalPatchesNothingInsideTheNose) {
    struct Example {
        const char* name;
        ExampleHeadParams params;
    } examples[] = {{"example", ExampleHeadParams()}, {"skin_example", skinExampleParams()}};
    long noseTotal = 0;
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        QString error;
        const QString base = dir_.filePath(e.name);
        ASSERT_TRUE(writeExampleHead(base, &error, e.params)) << error.toStdString();
        MeshOperationCls loaded;
        ASSERT_TRUE(loaded.loadDtStream((base + ".kiq").toLocal8Bit().toStdString()));
        loaded.texture = QImage(base + ".jpg");
        ASSERT_FALSE(loaded.texture.isNull());
        if (other_) meshRender::releaseModelBuffers(*other_);
        other_ = show(loaded);
        MeshOperationCls& m = *other_;
        getBackends()->detectSkinColor();
        ASSERT_FALSE(m.skinData->skinRegionMat.empty());

        // The texture the patches go into: the brightened, smoothed one, without patches.
        const cv::Mat tex = [&] {
            cv::Mat bgr;
            cv::cvtColor(bgraOf(m.texture), bgr, cv::COLOR_BGRA2BGR);
            return bgr;
        }();
        BlemishInputs in;
        in.textureBgr = m.skinData->textureBgrMat;
        in.skinRegion = m.skinData->skinRegionMat;
        in.noseBridgePts = m.skinData->noseBridgePts;
        in.faceEllipses = m.skinData->faceEllipses;
        in.detect = false;
        const BlemishResult unpatched = removeBlemishes(tex, in);
        ASSERT_TRUE(unpatched.ok);

        // The nose of every texture slot that holds its landmarks.
        const int tw = m.texture.width(), th = m.texture.height();
        cv::Mat nose(th, tw, CV_8UC1, cv::Scalar(0));
        for (int k = 0; k < 4; ++k) {
            std::vector<cv::Point2f> pts;
            for (int mark : {29, 31, 32, 33, 34, 35}) {
                const glm::vec2 uv = m.verts[size_t(m.fmi[size_t(mark)])].uvs[k];
                if (uv.x < 1e-5f && uv.y < 1e-5f) break;
                pts.emplace_back(uv.x * float(tw), uv.y * float(th));
            }
            if (pts.size() != 6) continue;
            std::vector<cv::Point2f> hull;
            cv::convexHull(pts, hull);
            cv::Point2f c(0.f, 0.f);
            for (const cv::Point2f& p : hull) c += p;
            c *= 1.0f / float(hull.size());
            std::vector<cv::Point> grown;
            for (const cv::Point2f& p : hull) grown.emplace_back(cvRound(c.x + 1.5f * (p.x - c.x)), cvRound(c.y + 1.5f * (p.y - c.y)));
            cv::fillConvexPoly(nose, grown, cv::Scalar(255));
        }
        ASSERT_GT(cv::countNonZero(nose), 100) << "the nose has an outline in the texture";

        testsupport::LogCapture log;
        whiteCommands remove(2);
        ASSERT_TRUE(remove.ready());
        run(remove, CommandApply);
        cv::Mat result;
        cv::cvtColor(bgraOf(m.texture), result, cv::COLOR_BGRA2BGR);
        cv::Mat diff;
        cv::absdiff(result, unpatched.image, diff);
        cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
        const cv::Mat patched = diff > 0;
        const int inNose = cv::countNonZero(patched & nose);
        noseTotal += inNose;
        int blobsInNose = 0;
        for (const QString& line : log.lines()) {
            if (!line.contains("removeBlemishes: blemish at (")) continue;
            const QString at = line.section("blemish at (", 1).section(')', 0, 0);
            const int x = int(at.section(',', 0, 0).trimmed().toDouble()), y = int(at.section(',', 1, 1).trimmed().toDouble());
            if (x >= 0 && y >= 0 && x < tw && y < th && nose.at<uchar>(y, x)) {
                ++blobsInNose;
                EXPECT_FALSE(line.contains(": patched")) << line.toStdString();
            }
        }
        std::cout << e.name << ": " << cv::countNonZero(patched) << " pixels patched, " << inNose << " inside the nose; "
                  << blobsInNose << " blobs found inside the nose" << std::endl;
        for (const QString& line : log.lines())
            if (line.contains("blemishes found") || line.contains("blemish at"))
                std::cout << "  " << line.section("removeBlemishes:", 1).toStdString() << std::endl;
        EXPECT_EQ(inNose, 0);
    }
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "blemish",
                                    {{"blemish_nose_pixels_patched", QString::number(noseTotal)}}));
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
