// Texture make-up through the simulation backend on the example head: preparation, alpha
// change, key-point drag, keep and drop, the three overlays and the refused inputs. The
// uploads run as render-scene tasks on a stand-in render thread.
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "core/system/bodypartchoosebackends.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/simulation/analogueplastic.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/registerqmltypes.h"
#include "core/image/imgprocesscls.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/texturesteps.h"
#include "support/testsupport.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/makeupcompose.h"
#include "core/simulation/makeuptables.h"

namespace {

// Both sides of a comparison pass through one pixel format, because QImage's == also compares the
// format and would report equal pixels in different formats as unequal.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Marks with 255 each pixel whose colour differs. The loops run over the size of a, so b must be
// at least as large.
cv::Mat changedMask(const QImage& a, const QImage& b) {
    const QImage A = argb(a), B = argb(b);
    cv::Mat mask = cv::Mat::zeros(A.height(), A.width(), CV_8UC1);
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y)) mask.at<uchar>(y, x) = 255;
    return mask;
}

using Plastic = AnaloguePlastic;

// The fixture owns the model and publishes its raw pointer through JSM. Work started by a test
// finishes on the render thread, so a test calls settle() or expectFinished() before it trusts the
// texture.
class MakeupBackend : public ::testing::Test {
protected:
    void SetUp() override {
        BodyPartChooseBackends::setQelReconType(1);
        steps_ = std::make_shared<TextureSteps>();
        installModelGpuSteps(steps_);
        ExampleHeadParams p;
        p.latitudeRings = 120;
        p.longitudeSegments = 160;
        // The tests multiply texture coordinates by 1024 and 512 to get pixels, so these two sizes
        // and those factors must change together.
        p.textureWidth = 1024;
        p.textureHeight = 512;
        model_ = std::move(makeExampleHead(p).mesh);
        model_->updateMeshData(true);
        original_ = argb(model_->texture);
        // JSM gets a bare pointer while model_ keeps ownership; TearDown clears it before the
        // model is destroyed.
        jsonHubs::getInstance()->JSM.store(model_.get());
        frames_ = std::make_unique<FrameThread>();
        // The skip returns from SetUp at once, leaving frames_ set and plastic_ null, a state
        // TearDown has to cope with.
        if (!frames_->ready()) GTEST_SKIP() << "no OpenGL 4.5 core context";
        frames_->start();
        plastic_ = std::make_unique<Plastic>();
        // Connected without a context object, the lambda runs directly on the emitting thread,
        // which can be the render thread. That is why the list is locked here.
        QObject::connect(plastic_.get(), &Plastic::setImageFinish, [this](bool b) {
            std::lock_guard<std::mutex> lock(signalMutex_);
            signals_.push_back(b);
        });
        plastic_->clearEyelidOrEyebrowPoint();
    }
    // The order matters: pending tasks drain while the render thread still runs, then the thread
    // ends, and only then do the backend, the model pointer and the steps go away. Tasks may still
    // use any of these until the queue is empty.
    void TearDown() override {
        if (frames_) {
            settle();
            frames_.reset();
        }
        plastic_.reset();
        jsonHubs::getInstance()->JSM.store(nullptr);
        installModelGpuSteps(nullptr);
    }
    // Both conditions are needed, since a queue can be empty while its last task is still running.
    // The assertion leaves only this helper when the minute runs out; the calling test goes on.
    void settle() {
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); }, 60000));
    }
    // Swapping under the lock hands over the signals and empties the list in one step, so the next
    // check sees only what came after this one.
    std::vector<bool> takeSignals() {
        std::lock_guard<std::mutex> lock(signalMutex_);
        std::vector<bool> out;
        out.swap(signals_);
        return out;
    }
    // The call finished with setImageFinish(true) as its last signal, after a false.
    void expectFinished(const char* what) {
        // Waiting comes first, because the closing true may be emitted only when the queued work
        // has run.
        settle();
        const std::vector<bool> s = takeSignals();
        // Guards front() and back() below, which are undefined on an empty vector.
        ASSERT_FALSE(s.empty()) << what;
        EXPECT_FALSE(s.front()) << what;
        EXPECT_TRUE(s.back()) << what;
    }
    QImage texture() const { return argb(model_->texture); }
    // fmi maps a landmark number to a vertex index, and that vertex holds the texture coordinates.
    // The result is a fraction of the texture, not a pixel.
    glm::vec2 uvOfLandmark(int k, int slot = 0) const {
        return model_->verts[static_cast<size_t>(model_->fmi[static_cast<size_t>(k)])].uvs[slot];
    }
    // Pixels a make-up may write: the widened rectangles of the regions, before and after the
    // composition gave them their patch sizes.
    cv::Mat allowedMask(const std::vector<cv::Rect2f>& a, const std::vector<cv::Rect2f>& b) const {
        cv::Mat mask = cv::Mat::zeros(original_.height(), original_.width(), CV_8UC1);
        for (const auto* list : {&a, &b})
            for (const cv::Rect2f& r : *list) {
                cv::Rect E = makeup::widenedRect(r);
                ImgProcessCls::clampRectToMatSym(mask, E);
                // A submatrix must lie inside its matrix or OpenCV throws, so the rectangle is
                // clipped before it is used, and one with nothing left is passed over.
                E = makeup::clipToImage(E, mask.size());
                if (E.area() > 0) mask(E).setTo(255);
            }
        return mask;
    }

    std::shared_ptr<TextureSteps> steps_;
    std::unique_ptr<MeshOperationCls> model_;
    // The texture before any make-up, which every cancel is compared with.
    QImage original_;
    std::unique_ptr<FrameThread> frames_;
    std::unique_ptr<Plastic> plastic_;
    // Guards signals_, which is filled on the emitting thread and read on the test's thread.
    std::mutex signalMutex_;
    std::vector<bool> signals_;
};

}  // namespace

// The program connects each mark renderer to the key-point display: the renderer reads the
// display's records and a drag moves the display's record.
TEST(KeyPointDisplay, AMarkRendererReadsAndMovesTheDisplaysRecords) {
    markRender marks(*getRenderHubs(), programDrawHubs());
    connectKeyPointDisplay(marks);
    ASSERT_TRUE(marks.keyPointRecords);
    ASSERT_TRUE(marks.keyPointMoved);
    CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay();
    std::vector<MarkKeyPoint> points(2);
    points[0].name = "0";
    points[1].name = "1";
    points[1].position = glm::vec3(1, 2, 3);
    points[1].faceIndex = 4;
    // The records are set after the connection was made, so finding them through the renderer
    // shows that it reads the display's current list and not one copied at connection time.
    display->setKeyPoints(points);
    ASSERT_EQ(marks.keyPointRecords().size(), 2u);
    EXPECT_EQ(marks.keyPointRecords()[1].name, "1");
    marks.keyPointMoved(1, glm::vec3(5, 6, 7), 42);
    marks.keyPointMoved(2, glm::vec3(9, 9, 9), 9);  // not a key point: nothing
    const std::vector<MarkKeyPoint> after = display->keyPoints();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].position, glm::vec3(5, 6, 7));
    EXPECT_EQ(after[1].faceIndex, 42);
    EXPECT_EQ(after[0].position, glm::vec3(0.0f));
    // Empties the display again, so that the two invented records don't reach tests that run
    // later.
    display->setKeyPoints({});
}

TEST_F(MakeupBackend, EyebrowBothSidesDragAlphaAndCancelByteForByte) {
    std::vector<cv::Rect2f> regionsBefore;
    // Taken before the preparation, because composing gives the regions new sizes while the first
    // target and source points are measured from these original rectangles.
    ASSERT_TRUE(makeup::overlayRegions(*model_, makeup::Overlay::Eyebrow, 0, regionsBefore));
    ASSERT_EQ(regionsBefore.size(), 2u);

    // Side 0 means both brows and gives two regions; side 1, used further down, gives one.
    plastic_->setEyeLeftOrRightFlag(0);
    plastic_->eyebrowDeformateReady(3, 0);
    expectFinished("eyebrow 3");
    ASSERT_EQ(plastic_->overlayRegions.size(), 2u);
    // Key points: right brow 21, 19, 17 then left brow 26, 24, 22.
    const int marks[6] = {21, 19, 17, 26, 24, 22};
    // They are the simulation's tools (one marking tool each, in key-point order) and its
    // marks, which the point pairs read.
    ASSERT_EQ(plastic_->tools.size(), 6u);
    ASSERT_EQ(model_->simFmi.size(), 6u);
    // The six key points are two halves of three: k = 0 to 2 belong to region 0, k = 3 to 5 to
    // region 1. So k = 4 is landmark 24, the middle of the second half.
    for (int k = 0; k < 6; ++k) {
        const int expected = model_->fmi[static_cast<size_t>(marks[k])];
        ASSERT_TRUE(plastic_->tools[static_cast<size_t>(k)]);
        EXPECT_EQ(int(plastic_->tools[static_cast<size_t>(k)]->seedVertex), expected) << "tool " << k;
        EXPECT_EQ(model_->simFmi[static_cast<size_t>(k)], expected) << "mark " << k;
    }
    // The key-point display holds them too, each on a face of its vertex and named by its
    // number, so that a picked key point's label shows that name.
    const std::vector<MarkKeyPoint> records = getFaceKeyPointsDisplay()->keyPoints();
    ASSERT_EQ(records.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const MarkKeyPoint& r = records[static_cast<size_t>(k)];
        const int v = model_->fmi[static_cast<size_t>(marks[k])];
        EXPECT_EQ(r.position, model_->verts[static_cast<size_t>(v)].vert) << "key point " << k;
        const FaceItem& f = model_->faces[static_cast<size_t>(r.faceIndex)];
        EXPECT_TRUE(f[0] == v || f[1] == v || f[2] == v) << "key point " << k << " lies on a face of its vertex";
        EXPECT_EQ(r.name, QString::number(k));
    }
    // The first region's targets are key points 0-2, its sources the right picture's row 3.
    const cv::Rect2f r0 = plastic_->overlayRegions[0];
    // Targets are pixels relative to the region's corner. With u = 0.4 and a region starting at x
    // = 300, the target is 0.4 * 1024 - 300 = 109.6.
    const glm::vec2 uv21 = uvOfLandmark(21), uv26 = uvOfLandmark(26);
    EXPECT_NEAR(plastic_->overlayTargetPoints[0][0].x, uv21.x * 1024.0f - regionsBefore[0].x, 1e-2);
    EXPECT_NEAR(plastic_->overlayTargetPoints[0][0].y, uv21.y * 512.0f - regionsBefore[0].y, 1e-2);
    EXPECT_NEAR(plastic_->overlayTargetPoints[1][0].x, uv26.x * 1024.0f - regionsBefore[1].x, 1e-2);
    // The picture is padded before it is warped, so each source point is the table's point moved
    // by the padding of its region.
    const cv::Point pad0 = makeup::picturePadding(regionsBefore[0]);
    // The table counts from zero, so picture 3 is row 2; the last index is the middle one of the
    // three points.
    EXPECT_NEAR(plastic_->overlaySourcePoints[0][1].x, makeup::eyebrowPicturePoints(true)[2][1].x + pad0.x, 1e-3);
    const cv::Point pad1 = makeup::picturePadding(regionsBefore[1]);
    EXPECT_NEAR(plastic_->overlaySourcePoints[1][1].x, makeup::eyebrowPicturePoints(false)[2][1].x + pad1.x, 1e-3);

    // The texture changed, and only inside the widened rectangles.
    const QImage shown = texture();
    // Saves a crop around the brows for looking at by eye; no check reads it.
    shown.copy(300, 60, 450, 220).save(testsupport::artifactsDir() + "/makeup-texture-eyebrow-3.png");
    const cv::Mat changed = changedMask(original_, shown);
    // Asks for more than a few stray pixels, so a composition that draws next to nothing fails.
    EXPECT_GT(cv::countNonZero(changed), 100);
    const cv::Mat allowed = allowedMask(regionsBefore, plastic_->overlayRegions);
    // Keeps only the changed pixels outside the allowed rectangles; a single one fails the test.
    EXPECT_EQ(cv::countNonZero(changed & ~allowed), 0);
    // The right brow's region changed (the picture is there).
    cv::Mat insideR0 = cv::Mat::zeros(changed.size(), CV_8UC1);
    insideR0(makeup::clipToImage(makeup::roundedRect(r0), changed.size())).setTo(255);
    EXPECT_GT(cv::countNonZero(changed & insideR0), 100);

    // Alpha 0.8 recomposes from the same skin patches.
    plastic_->setEyeBrowAlpha(0.8f);
    EXPECT_FLOAT_EQ(plastic_->getEyebrowAlpha(), 0.8f);
    // The third value of the pick is false here and true in the drag below, so this pass is about
    // the new alpha and not about moving a key point.
    plastic_->processOverlay(Plastic::kMakeupEyebrow, Plastic::KeyPointPick{true, 0, false, glm::vec3(0.0f)});
    expectFinished("alpha 0.8");
    const QImage stronger = texture();
    EXPECT_GT(cv::countNonZero(changedMask(shown, stronger)), 0);

    // No pick on the model (an opacity button before any drag): the picture is composed
    // again where it is; with the opacity unchanged the texture stays as it was.
    plastic_->processOverlay(Plastic::kMakeupEyebrow, Plastic::KeyPointPick{});
    expectFinished("no pick");
    EXPECT_EQ(cv::countNonZero(changedMask(stronger, texture())), 0);

    // Dragging key point 4 (left brow, middle) onto a corner of a face: only the second
    // half's targets move, to that corner's texture position.
    const auto before = plastic_->overlayTargetPoints;
    // Landmark 24 is the one behind key point 4, so the drag starts from a face known to lie at
    // that point.
    const int face = model_->fmiFace[24];
    ASSERT_GT(face, 0);
    const FaceItem& f = model_->faces[static_cast<size_t>(face)];
    // Set by hand in place of a mouse pick. Index 4 falls in half 4 / 3 = 1 at place 4 % 3 = 1,
    // hence overlayTargetPoints[1][1] below.
    plastic_->activeKeyPoint = 4;
    plastic_->processOverlay(Plastic::kMakeupEyebrow,
                             Plastic::KeyPointPick{true, face, true, model_->verts[static_cast<size_t>(f.b)].vert});
    expectFinished("drag key point 4");
    // The pick lies exactly on vertex f.b, so the expected texture position is that vertex's own
    // coordinate and needs no interpolation here.
    const glm::vec2 uvB = model_->verts[static_cast<size_t>(f.b)].uvs[0];
    EXPECT_EQ(plastic_->overlayTargetPoints[0], before[0]);
    EXPECT_NEAR(plastic_->overlayTargetPoints[1][1].x, uvB.x * 1024.0f - plastic_->overlayRegions[1].x, 0.05);
    EXPECT_NEAR(plastic_->overlayTargetPoints[1][1].y, uvB.y * 512.0f - plastic_->overlayRegions[1].y, 0.05);
    EXPECT_EQ(plastic_->overlayTargetPoints[1][0], before[1][0]);
    EXPECT_EQ(plastic_->overlayTargetPoints[1][2], before[1][2]);

    // Another picture without confirming: drawn on the same patches.
    plastic_->eyebrowDeformateReady(7, 0);
    expectFinished("eyebrow 7");

    // Cancel: the texture is back byte for byte.
    plastic_->isSaveEyebrowImg(false);
    expectFinished("cancel");
    EXPECT_EQ(texture(), original_);
}

TEST_F(MakeupBackend, KeepingTheEyebrowKeepsTheTexture) {
    plastic_->setEyeLeftOrRightFlag(1);
    plastic_->eyebrowDeformateReady(3, 1);
    expectFinished("eyebrow 3 right");
    ASSERT_EQ(plastic_->overlayRegions.size(), 1u);
    const QImage shown = texture();
    EXPECT_NE(shown, original_);
    plastic_->isSaveEyebrowImg(true);
    // Read before settle(), so both signals must already be there when the call returns: keeping
    // does not wait for a render task.
    const std::vector<bool> s = takeSignals();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(s[0]);
    EXPECT_TRUE(s[1]);
    // Lets anything still queued run, so that a late upload or restore would show up in the
    // comparison.
    settle();
    EXPECT_EQ(texture(), shown);
}

TEST_F(MakeupBackend, DoubleEyelidSecondPictureReplacesTheFirstAndCancelRestores) {
    plastic_->setEyeLeftOrRightFlag(1);
    plastic_->doubleEyelidDeformateReady(2, 1);
    expectFinished("double eyelid 2");
    EXPECT_EQ(plastic_->overlayRegions.size(), 1u);
    EXPECT_EQ(plastic_->doubleEyelidPointsRight.size(), 10u);
    // Key points 39, the fold midpoint above 37-38 (a smaller marking tool) and 36.
    ASSERT_EQ(plastic_->tools.size(), 3u);
    EXPECT_EQ(int(plastic_->tools[0]->seedVertex), model_->fmi[39]);
    // The fold midpoint is not one of the landmarks, so this tool is recognised by its radius
    // instead of by a seed vertex.
    EXPECT_EQ(plastic_->tools[1]->radius, 1);
    EXPECT_EQ(int(plastic_->tools[2]->seedVertex), model_->fmi[36]);
    EXPECT_EQ(model_->simFmi.size(), 3u);
    const QImage two = texture();
    EXPECT_NE(two, original_);
    // Picture 2 is neither kept nor dropped before this call, so the backend itself has to take it
    // off the skin.
    plastic_->doubleEyelidDeformateReady(5, 1);
    expectFinished("double eyelid 5");
    const QImage twoThenFive = texture();
    plastic_->isSaveDoubleEyelidImg(false);
    expectFinished("cancel");
    EXPECT_EQ(texture(), original_);

    // A new use of the panel: picture 5 alone.
    plastic_->doubleEyelidDeformateReady(5, 1);
    expectFinished("double eyelid 5 alone");
    // Had picture 5 been composed on top of picture 2, traces of 2 would make the images differ.
    EXPECT_EQ(texture(), twoThenFive) << "byte for byte the second picture alone";
    // Only the region changed.
    const cv::Mat changed = changedMask(original_, twoThenFive);
    cv::Mat inside = cv::Mat::zeros(changed.size(), CV_8UC1);
    // Stricter than the eyebrow test: here the region itself is the limit, not its widened
    // rectangle.
    inside(makeup::clipToImage(makeup::roundedRect(plastic_->overlayRegions[0]), changed.size())).setTo(255);
    EXPECT_GT(cv::countNonZero(changed), 20);
    EXPECT_EQ(cv::countNonZero(changed & ~inside), 0);
    plastic_->isSaveDoubleEyelidImg(false);
    expectFinished("cancel 2");
    EXPECT_EQ(texture(), original_);
}

TEST_F(MakeupBackend, NoseHighlightSharesTheDoubleEyelidAlphaAndRestores) {
    // The nose highlight is given no alpha of its own; the test steers it from 0.3 to 0.9 through
    // the double eyelid's setter.
    plastic_->setDoubleEyelidAlpha(0.3f);
    plastic_->noseHighlightsReady(1);
    expectFinished("nose 1");
    ASSERT_EQ(plastic_->overlayRegions.size(), 1u);
    // Four key points per region here, against three for a brow.
    ASSERT_EQ(plastic_->overlayTargetPoints[0].size(), 4u);
    const QImage light = texture();
    EXPECT_NE(light, original_);
    plastic_->setDoubleEyelidAlpha(0.9f);
    plastic_->processOverlay(Plastic::kMakeupNose, Plastic::KeyPointPick{true, 0, false, glm::vec3(0.0f)});
    expectFinished("nose alpha 0.9");
    // A stronger white band: brighter inside the region than the lighter one, never darker.
    const QImage strong = texture();
    // A long is enough even at 32 bits: the whole texture at full green adds up to 1024 * 512 *
    // 255 = 133,693,440.
    long sumLight = 0, sumStrong = 0;
    const cv::Rect R = makeup::roundedRect(plastic_->overlayRegions[0]);
    for (int y = R.y; y < R.y + R.height; ++y)
        for (int x = R.x; x < R.x + R.width; ++x) {
            // Green stands in for brightness, which is enough because the band is white and lifts
            // all the channels.
            sumLight += qGreen(light.pixel(x, y));
            sumStrong += qGreen(strong.pixel(x, y));
        }
    EXPECT_GT(sumStrong, sumLight);
    // The nose highlight is dropped through the double eyelid's call as well.
    plastic_->isSaveDoubleEyelidImg(false);
    expectFinished("cancel");
    EXPECT_EQ(texture(), original_);
}

TEST_F(MakeupBackend, SideChangeWithoutResetSavesTheRegionsAgain) {
    // No reset between the two preparations: the saved single region does not fit the two
    // regions of side 0, which are saved then instead of indexing missing patches.
    plastic_->overlayFirstPass = false;
    plastic_->setEyeLeftOrRightFlag(1);
    plastic_->doubleEyelidDeformateReady(1, 1);
    expectFinished("side 1");
    plastic_->isSaveDoubleEyelidImg(false);
    expectFinished("cancel side 1");
    // Set once more right before the second preparation, so that it starts with false whatever the
    // calls in between left there.
    plastic_->overlayFirstPass = false;
    plastic_->setEyeLeftOrRightFlag(0);
    plastic_->doubleEyelidDeformateReady(1, 0);
    expectFinished("side 0");
    EXPECT_EQ(plastic_->overlayRegions.size(), 2u);
    // Patches run parallel to regions. Side 1 saved one patch, so reaching for the patch of region
    // 1 would go past the end unless both are saved anew.
    EXPECT_EQ(plastic_->regionPatches.size(), 2u);
    plastic_->isSaveDoubleEyelidImg(false);
    expectFinished("cancel side 0");
    EXPECT_EQ(texture(), original_);
}

// A refusal must still end with true, or whoever waits for the finish, such as a panel, would stay
// blocked.
TEST_F(MakeupBackend, RefusedInputsChangeNothingAndStillFinish) {
    struct Case {
        const char* name;
        std::function<void(Plastic&)> call;
    };
    const std::vector<Case> cases = {
        {"eyebrow 0", [](Plastic& p) { p.eyebrowDeformateReady(0, 1); }},
        {"eyebrow 21", [](Plastic& p) { p.eyebrowDeformateReady(21, 1); }},
        {"double eyelid 7", [](Plastic& p) { p.doubleEyelidDeformateReady(7, 1); }},
        {"nose 3", [](Plastic& p) { p.noseHighlightsReady(3); }},
        {"side 4", [](Plastic& p) { p.eyebrowDeformateReady(2, 4); }},
        {"drop with nothing shown", [](Plastic& p) { p.isSaveEyebrowImg(false); }},
        {"process with nothing shown",
         [](Plastic& p) { p.processOverlay(Plastic::kMakeupDoubleEyelid, Plastic::KeyPointPick{true, 0, true, {}}); }},
    };
    // The cases share one backend, so each refusal must also leave it in a state in which the next
    // call works.
    for (const Case& c : cases) {
        c.call(*plastic_);
        // An upload queued by mistake would run only now, so the counter and the texture are read
        // after the wait.
        settle();
        const std::vector<bool> s = takeSignals();
        ASSERT_FALSE(s.empty()) << c.name;
        EXPECT_TRUE(s.back()) << c.name;
        // The counter starts with the fixture and is not reset between cases, so zero covers the
        // earlier cases too.
        EXPECT_EQ(steps_->uploads.load(), 0) << c.name;
        EXPECT_EQ(texture(), original_) << c.name;
    }
    // A key point that cannot be found (landmark 19 unset).
    const int saved = model_->fmi[19];
    // Index 0 counts as an unset landmark, so the eyebrow's key points can't be completed.
    model_->fmi[19] = 0;
    plastic_->eyebrowDeformateReady(3, 1);
    settle();
    // Put back only after settle(), so that a task that was queued would also have met the unset
    // landmark.
    model_->fmi[19] = saved;
    std::vector<bool> s = takeSignals();
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(s.back());
    EXPECT_EQ(steps_->uploads.load(), 0);
    // No current model.
    jsonHubs::getInstance()->JSM.store(nullptr);
    plastic_->noseHighlightsReady(1);
    // The pointer comes back before any check can leave the test, and the signals are then read
    // without waiting: with no model the call has to finish by itself.
    jsonHubs::getInstance()->JSM.store(model_.get());
    s = takeSignals();
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(s.back());
    EXPECT_EQ(texture(), original_);
}

// ---------------------------------------------------------------- the panels

namespace {
// Messages QML prints (warnings and errors of the panels).
std::vector<std::string>& panelMessages() {
    // A static inside a function, because the message handler is a plain function and can't
    // capture a list from the fixture.
    static std::vector<std::string> m;
    return m;
}
void collectPanelMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) panelMessages().push_back(text.toStdString());
}

// The panels drive the shared backend from getAnaloguePlastic(), not the fixture's plastic_. Its
// signals are added to the same signals_, so expectFinished() serves both.
class MakeupPanels : public MakeupBackend {
protected:
    void SetUp() override {
        MakeupBackend::SetUp();
        // A skip in the base SetUp ends only that function, so it has to be asked for here before
        // going on.
        if (IsSkipped()) return;
        registerQmlTypes();
        AnaloguePlastic* p = getAnaloguePlastic();
        // The fixture doesn't own this backend, so guard_ as context ends the connection with the
        // test and no lambda is left with a dead this. The direct connection keeps the lambda on
        // the emitting thread; otherwise signals from the render thread would wait for the event
        // loop.
        QObject::connect(p, &Plastic::setImageFinish, &guard_, [this](bool b) {
            std::lock_guard<std::mutex> lock(signalMutex_);
            signals_.push_back(b);
        }, Qt::DirectConnection);
        p->clearEyelidOrEyebrowPoint();
        // Fixed starting values, since the shared backend may carry alphas from an earlier test
        // and the steps below count from 0.5.
        p->setEyeBrowAlpha(0.5f);
        p->setDoubleEyelidAlpha(0.5f);
        panelMessages().clear();
        previous_ = qInstallMessageHandler(collectPanelMessage);
    }
    void TearDown() override {
        // The panel goes first, while the collecting handler is still installed and the backend it
        // talks to is still served by the render thread.
        panel_.reset();
        // Null when SetUp was skipped before a handler was installed, in which case there is
        // nothing to restore.
        if (previous_) qInstallMessageHandler(previous_);
        MakeupBackend::TearDown();
    }
    QObject* load(const char* type) {
        QQmlComponent component(&engine_);
        // Wraps the panel in a sized Item and names it so that it can be found again. The URL
        // given with the text makes the type resolve as if the host file lay in the panels' own
        // folder.
        component.setData(QByteArray("import QtQuick 2.15\nItem { width: 400; height: 600\n  ") + type +
                              " { objectName: \"panel\" }\n}\n",
                          QUrl("qrc:/toolViews/makeup_panel_test_host.qml"));
        // Replaces and destroys the panel loaded before. The pointer returned below belongs to
        // panel_ and is valid until the next load or TearDown.
        panel_.reset(component.create());
        EXPECT_TRUE(panel_) << component.errorString().toStdString();
        return panel_ ? panel_->findChild<QObject*>("panel") : nullptr;
    }
    // Functions written in QML take and return QVariant, so the argument is passed as one. An
    // invalid QVariant stands for no argument and picks the call without a parameter.
    static void invoke(QObject* o, const char* method, const QVariant& a = QVariant()) {
        QVariant r;
        if (a.isValid()) ASSERT_TRUE(QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, a)));
        else ASSERT_TRUE(QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, r)));
    }
    // Declared before panel_, so it is destroyed after the objects it created.
    QQmlEngine engine_;
    std::unique_ptr<QObject> panel_;
    // A member of the derived class, so it goes before the mutex and the list of the base that its
    // lambda uses.
    QObject guard_;
    QtMessageHandler previous_ = nullptr;
};
}  // namespace

TEST_F(MakeupPanels, EyebrowPanelPicturesAlphaAndCancel) {
    QObject* panel = load("EyeBrowItem");
    ASSERT_TRUE(panel);
    invoke(panel, "chooseSide", 1);
    EXPECT_EQ(getAnaloguePlastic()->eyeSide, 1);
    invoke(panel, "choosePicture", 3);
    expectFinished("panel eyebrow 3");
    EXPECT_EQ(getAnaloguePlastic()->pictureIndex, 3);
    EXPECT_NE(texture(), original_);
    // The panel hears the finish through a queued connection from the render thread: the
    // event loop delivers it after the render hub went idle.
    EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return panel->property("ready").toBool(); }, 20000));
    // 0.5 + 0.1 = 0.6, which the label shows in tenths as 6.
    invoke(panel, "stepAlpha", 0.1);
    EXPECT_FLOAT_EQ(getAnaloguePlastic()->getEyebrowAlpha(), 0.6f);
    QObject* label = nullptr;
    // The label is found by the start of its text.
    for (QObject* o : panel->findChildren<QObject*>())
        if (o->property("text").toString().startsWith("Alpha: ")) label = o;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QString("Alpha: 6"));
    // The alpha stays within 0.1 .. 0.9.
    for (int i = 0; i < 6; ++i) invoke(panel, "stepAlpha", 0.1);
    EXPECT_FLOAT_EQ(getAnaloguePlastic()->getEyebrowAlpha(), 0.9f);
    invoke(panel, "finish", false);
    expectFinished("panel cancel");
    EXPECT_EQ(texture(), original_);
    // Closing the panel also resets the side and the points, so the next use starts fresh.
    EXPECT_EQ(getAnaloguePlastic()->eyeSide, 0);
    EXPECT_TRUE(getAnaloguePlastic()->eyebrowPointsRight.empty());
    // front() is evaluated only when the expectation fails, so it isn't reached on an empty list.
    EXPECT_TRUE(panelMessages().empty()) << panelMessages().front();
}

TEST_F(MakeupPanels, DoubleEyelidAndNosePanelsLoadAndDrawTheirPictures) {
    for (const char* type : {"DoubleEyelidItem", "NoseHighlithsItem"}) {
        QObject* panel = load(type);
        ASSERT_TRUE(panel) << type;
        // Only the double eyelid panel is given a side; this is also where side 2 is exercised.
        if (std::string(type) == "DoubleEyelidItem") invoke(panel, "chooseSide", 2);
        invoke(panel, "choosePicture", 2);
        expectFinished(type);
        EXPECT_NE(texture(), original_) << type;
        invoke(panel, "finish", true);
        settle();
        // Discards the signals of the OK, so the next round's expectFinished() starts from an
        // empty list.
        takeSignals();
        EXPECT_NE(texture(), original_) << type << ": OK keeps the picture";
        // OK leaves the picture in the texture, so it is put back by hand; otherwise the second
        // panel would pass its check without drawing anything.
        model_->texture = original_;
    }
    EXPECT_TRUE(panelMessages().empty()) << panelMessages().front();
}
