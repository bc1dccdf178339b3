// The overlays of the analysis items on the example head: each draws white where the CPU
// projection of its line ends, angle legs and aesthetic-line points says (within 2 px),
// reads the shared line record at every frame, and draws nothing once its model is gone.
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "core/mesh/meshoperationcls.h"
#include "render/overlays/analysisitemoverlays.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"

namespace {

// Counts the pixels whose three channels add up to more than 60: (20, 20, 20) is still dark, (21,
// 20, 20) counts. Frames here are cleared to black, so a result of 0 means that the overlay drew
// nothing.
int litPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) + qGreen(p) + qBlue(p) > 60;
        }
    return n;
}

// Builds a record with four equal offsets of 5 and the straight distance between a and b as its
// value. The tests use kind 6 for a line drawn from point to point and kind 4 for a vertical
// dimension, whose drawn ends differ from a and b.
AnalysisLineRecord line(int kind, const glm::vec3& a, const glm::vec3& b) {
    AnalysisLineRecord r;
    r.lineOrientation = kind;
    r.value = double(glm::length(a - b));
    r.offset1 = r.offset2 = r.offset3 = r.offset4 = 5.0f;
    r.fraction = 0.5;
    r.start = a;
    r.end = b;
    r.labelFlag = true;
    return r;
}

QString artifact(const QString& name) { return testsupport::artifactsDir() + "/" + name; }

class ItemOverlays : public RenderFixture {
protected:
    // The base SetUp runs first because the renderer is built on its scene. The size check guards
    // the fixed landmark indices used by the tests, of which 57 is the highest.
    void SetUp() override {
        RenderFixture::SetUp();
        resizeView(400, 400);
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        head = keep(scaledExampleHead(1.0f));
        current = head;
        loadToGpu(*head);
        L = head->fmiCoords;
        ASSERT_GE(L.size(), 70u);
    }
    // The renderer goes before the base fixture is taken down, since it was built on that
    // fixture's scene.
    void TearDown() override {
        marks.reset();
        RenderFixture::TearDown();
    }
    // Draws the marks alone, without the mesh, onto a black target. A lit pixel in the returned
    // image therefore comes from the overlay and cannot be part of the head.
    QImage overlayFrame() {
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewportIndexedf(0, 0, 0, float(W), float(H));
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glEnable(GL_DEPTH_TEST);
        marks->draw();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return target->image();
    }
    // The two ends of the solid line `i` the overlay built in this frame (model space).
    std::pair<glm::vec3, glm::vec3> drawnLine(size_t i) {
        // Ranges and points are read under one lock so that they belong to the same build of the
        // overlay.
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        const auto& R = marks->freeDashRanges[0];
        const auto& P = marks->freeDashPoints[0];
        EXPECT_GT(R.size(), i);
        // EXPECT_GT records a failure but does not leave the function, so this return is what
        // keeps the index below in range.
        if (R.size() <= i) return {};
        // The y of a range is one past its last point: a range (0, 2) gives points 0 and 1.
        return {P[size_t(R[i].x)], P[size_t(R[i].y) - 1]};
    }
    void expectWhiteAt(const QImage& image, const glm::vec3& p, const char* what) {
        const glm::vec2 px = windowPointOf(markRender::drawingMatrix(*head), p, W, H);
        // The margin keeps the 2-pixel search around the point inside the image. A failing ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(px.x > 2 && px.y > 2 && px.x < W - 2 && px.y < H - 2) << what << " off the view";
        EXPECT_TRUE(whiteNear(image, px, 2)) << what << " at " << px.x << ", " << px.y;
    }

    std::unique_ptr<markRender> marks;
    ScopedBodyType faceScan{0};
    MeshOperationCls* head = nullptr;
    std::vector<glm::vec3> L;
};

}  // namespace

TEST_F(ItemOverlays, DistanceLinesEndAtTheirPointsAndFollowTheSharedRecord) {
    std::mutex guard;
    AnalysisLineRecord shared = line(6, L[36], L[45]);
    // The callable holds guard and shared by reference, so frames with this overlay may be drawn
    // only while this test body runs.
    marks->setOverlay(analysisoverlays::distanceOverlay(*marks, [&] {
        std::lock_guard<std::mutex> lock(guard);
        return shared;
    }));
    // Cleared right before the frame, so that a true value afterwards can only have been set
    // during it.
    scene.redraw.store(false);
    QImage image = overlayFrame();
    image.save(artifact("alldata-overlay-distance.png"));
    // The lines rebuilt in a frame are drawn in it: no further frame is asked for.
    EXPECT_FALSE(scene.redraw.load());
    auto ends = drawnLine(0);
    EXPECT_LT(glm::length(ends.first - L[36]), 1e-4f);  // a straight line is drawn between its ends
    EXPECT_LT(glm::length(ends.second - L[45]), 1e-4f);
    expectWhiteAt(image, L[36], "line start");
    expectWhiteAt(image, L[45], "line end");

    // The next frame draws what the record holds then: a vertical dimension, chin to nose.
    {
        std::lock_guard<std::mutex> lock(guard);
        shared = line(4, L[8], L[33]);
    }
    image = overlayFrame();
    ends = drawnLine(0);
    // A vertical dimension keeps the height difference of the two points but puts both ends at the
    // same x and z. The drawn ends therefore need not be the landmarks, and the white checks below
    // use the ends taken from the overlay.
    EXPECT_NEAR(std::abs(ends.first.y - ends.second.y), std::abs(L[8].y - L[33].y), 1e-3f);
    EXPECT_LT(glm::length(glm::vec2(ends.first.x - ends.second.x, ends.first.z - ends.second.z)), 1e-4f);
    expectWhiteAt(image, ends.first, "vertical start");
    expectWhiteAt(image, ends.second, "vertical end");
}

TEST_F(ItemOverlays, RatioDrawsBothOfItsLines) {
    marks->setOverlay(analysisoverlays::ratioOverlay(*marks, line(6, L[48], L[54]), line(6, L[33], L[8])));
    scene.redraw.store(false);
    const QImage image = overlayFrame();
    image.save(artifact("alldata-overlay-ratio.png"));
    EXPECT_FALSE(scene.redraw.load());
    // Both ends of both lines are checked, so an overlay that drew only one of its records would
    // fail at two of the four points.
    for (const glm::vec3& p : {L[48], L[54], L[33], L[8]}) expectWhiteAt(image, p, "ratio line end");
}

TEST_F(ItemOverlays, AestheticLineItemDrawsItsLineAndTheLinePoints) {
    std::vector<glm::vec3> eline;
    for (int k : {30, 33, 51, 57, 8, 30, 33, 51, 57, 8}) eline.push_back(L[size_t(k)]);
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        // The points go into slot 0 under the renderer's own mutex, the same one drawnLine takes
        // for reading.
        marks->eLinePoints[0] = eline;
    }
    const AnalysisLineRecord r = line(6, L[51], L[57]);
    // The record is captured by value, so the overlay can go on calling this after the local r is
    // gone.
    marks->setOverlay(analysisoverlays::eLineOverlay(*marks, [r] { return r; }, head));
    const QImage image = overlayFrame();
    image.save(artifact("alldata-overlay-eline.png"));
    for (const glm::vec3& p : eline) expectWhiteAt(image, p, "aesthetic-line point");
    auto ends = drawnLine(0);
    EXPECT_LT(glm::length(ends.first - L[51]), 1e-4f);
}

TEST_F(ItemOverlays, AngleDrawsItsLegsToTheArmEnds) {
    marks->setOverlay(analysisoverlays::angleOverlay(*marks, head, 3, L[33], L[48], L[54], 1));
    scene.redraw.store(false);
    const QImage image = overlayFrame();
    image.save(artifact("alldata-overlay-angle.png"));
    EXPECT_FALSE(scene.redraw.load());
    // The legs run from the vertex to the arm ends as given (the projection only changes
    // the angle's value).
    expectWhiteAt(image, L[33], "vertex");
    expectWhiteAt(image, L[48], "arm A");
    expectWhiteAt(image, L[54], "arm B");
    std::lock_guard<std::recursive_mutex> lock(marks->mutex());
    // These counts pin the exact size of the arc data; a change to how finely the arc is divided
    // has to change them too.
    EXPECT_EQ(marks->angleArcs[0].size(), 101u);
    EXPECT_EQ(marks->angleIndices[0].size(), 104u);
    EXPECT_EQ(marks->angleLabels[0].textures.size(), 1u);
}

TEST_F(ItemOverlays, OverlaysOfAModelNoLongerShownDrawNothing) {
    marks->setOverlay(analysisoverlays::angleOverlay(*marks, head, 3, L[33], L[48], L[54], 1));
    // The overlay must first be seen to draw with its own model, or the empty frames below would
    // prove nothing.
    EXPECT_GT(litPixels(overlayFrame()), 0);
    MeshOperationCls* other = keep(scaledExampleHead(1.1f));
    // The first head still exists, since the fixture keeps it. What stops the overlay is that its
    // model is no longer the current one.
    current = other;
    testsupport::LogCapture log;
    EXPECT_EQ(litPixels(overlayFrame()), 0);
    EXPECT_EQ(litPixels(overlayFrame()), 0);
    // Two frames were drawn but one message is expected: the overlay reports the change once, not
    // at every frame.
    EXPECT_EQ(log.lines().filter("no longer the current one").size(), 1);
    const AnalysisLineRecord r = line(6, L[51], L[57]);
    // An overlay set after its model was replaced must stay just as empty as one that was already
    // there.
    marks->setOverlay(analysisoverlays::eLineOverlay(*marks, [r] { return r; }, head));
    EXPECT_EQ(litPixels(overlayFrame()), 0);
}
