// The draws of the simulation's two multi-view layouts on the example head: the eight key
// points of the landmark-plane view against brute-force searches written here, the section
// segments of both planes on their planes, the section colours in the frame, the plane
// record, nothing drawn without the eight points; the before/after draw fills every view of
// the five-view layout and draws nothing of a missing second model.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshpasses/passfixture.h"
#include "tests/render/meshrender/renderfixture.h"
#include "render/views/multiviewdraws.h"
#include "tests/render/renderscene/glharness.h"
#include "render/passes/streamhubs.h"
#include "support/testsupport.h"
#include "core/landmarks/landmarkplanekeypoints.h"

namespace {

QString artifact(const QString& name) { return testsupport::artifactsDir() + "/" + name; }

// The vertex nearest to the line through `a` along the crossing of the planes with normals
// nA and nB, among the vertices (placeholder 0 left out) whose normal does not point away
// from `facing`; the lower index on ties. Written as a point-to-line distance.
int bruteNearestToLine(const MeshOperationCls& m, glm::dvec3 a, glm::dvec3 nA, glm::dvec3 nB, glm::dvec3 facing,
                       double* bestDistance) {
    // The crossing line runs along the cross product of the normals, so nA and nB must not be
    // parallel: their cross product would be zero and have no direction.
    const glm::dvec3 d = glm::normalize(glm::cross(nA, nB));
    double best = std::numeric_limits<double>::infinity();
    int found = -1;
    for (size_t i = 1; i < m.verts.size(); ++i) {
        // A normal exactly at right angles to facing gives 0 and stays in the search; only
        // negative values are left out.
        if (glm::dot(glm::dvec3(m.verts[i].norm), facing) < 0.0) continue;
        const glm::dvec3 q = glm::dvec3(m.verts[i].vert) - a;
        // Taking away the part of q along d leaves the perpendicular part, whose length is the
        // distance. With d = (0, 0, 1) and q = (3, 4, 7) that leaves (3, 4, 0), a distance of 5.
        const double dist = glm::length(q - glm::dot(q, d) * d);
        if (dist < best) {
            best = dist;
            found = int(i);
        }
    }
    // The distance is optional. If no vertex passes the facing test it is infinity and the
    // returned index is -1.
    if (bestDistance) *bestDistance = best;
    return found;
}

// Measures one given vertex with the same formula as the search above, but without its facing
// test. It decides whether a vertex other than the expected one is equally near.
double lineDistance(const MeshOperationCls& m, int v, glm::dvec3 a, glm::dvec3 nA, glm::dvec3 nB) {
    const glm::dvec3 d = glm::normalize(glm::cross(nA, nB));
    const glm::dvec3 q = glm::dvec3(m.verts[size_t(v)].vert) - a;
    return glm::length(q - glm::dot(q, d) * d);
}

// The limits are strict, so shaded skin or a blended line edge is not counted as section colour,
// and no pixel can be both red and green.
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isGreen(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }

bool lit(QRgb p) { return qRed(p) + qGreen(p) + qBlue(p) > 60; }

}  // namespace

class LandmarkPlanes : public RenderFixture {
protected:
    void SetUp() override {
        // The size is set before the base SetUp so that it already finds the sub-view size there.
        W = 200;
        H = 200;
        RenderFixture::SetUp();
        // Replaces the base target by one twice as wide, 400 x 200, which holds all five views of
        // the layout. The camera gets the size of one sub-view together with layout 2.
        target = std::make_unique<glharness::Target>(2 * W, H);
        getCamera()->setViewport(float(W), float(H), 2);
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        marks->markIndexForAll = [] { return false; };
        head = keep(scaledExampleHead(1.0f));
        current = head;
        loadToGpu(*head);
    }
    void TearDown() override {
        marks.reset();
        // Puts the camera back to layout 0, so the multi-view setting made in SetUp does not stay
        // behind after the test.
        getCamera()->setViewport(float(W), float(H), 0);
        RenderFixture::TearDown();
    }
    // The viewports of layout 2 for a W x H sub-view.
    glm::vec4 view(int i) const { return passes::layoutViewport(i, float(W), float(H)); }
    std::vector<glm::vec3> section() {
        // Copies the points last written to stream 2. Both sections are read from this one stream,
        // so each has to be fetched in the callback of its own draw.
        std::vector<glm::vec3> out(size_t(getStreamHubs()->writtenCounts[2]));
        EXPECT_TRUE(getStreamHubs()->readStream(2, out.size() * sizeof(glm::vec3), out.data()));
        return out;
    }

    std::unique_ptr<markRender> marks;
    MeshOperationCls* head = nullptr;
};

TEST_F(LandmarkPlanes, KeyPointsAreTheLandmarksAndTheTwoEyelidSearches) {
    const std::vector<int> keys = collectLandmarkPlaneKeyPoints(*head);
    ASSERT_EQ(keys.size(), 8u);
    // Gives the landmark behind each key point; -1 marks slots 3 and 6, which come from a search
    // and are checked separately below.
    const int landmarkOf[8] = {0, 36, 39, -1, 42, 45, -1, 16};
    for (int k = 0; k < 8; ++k)
        if (landmarkOf[k] >= 0) EXPECT_EQ(keys[size_t(k)], head->fmi[size_t(landmarkOf[k])]) << "key point " << k;
    const glm::dvec3 Y(head->getCsysY()), X(head->getCsysX()), Z(head->getCsysZ());
    const std::pair<int, int> pairs[2] = {{40, 41}, {46, 47}};
    const int slot[2] = {3, 6};
    for (int s = 0; s < 2; ++s) {
        // The search line passes through the midpoint of two landmarks, raised by 10 along the
        // model's y axis. Landmarks at y -4 and -6 give -5, and the line then runs at y 5.
        const glm::dvec3 a = (glm::dvec3(head->fmiCoords[size_t(pairs[s].first)]) +
                              glm::dvec3(head->fmiCoords[size_t(pairs[s].second)])) / 2.0 +
                             glm::dvec3(0.0, 10.0, 0.0);
        double best = 0.0;
        const int expected = bruteNearestToLine(*head, a, Y, X, Z, &best);
        // Index 0 is the placeholder vertex and -1 means not found, so a usable result is above 0.
        ASSERT_GT(expected, 0);
        const int got = keys[size_t(slot[s])];
        ASSERT_GT(got, 0) << "key point " << slot[s];
        // Equal, or a vertex at the same distance within float rounding.
        if (got != expected)
            EXPECT_NEAR(lineDistance(*head, got, a, Y, X), best, 1e-4) << "key point " << slot[s] << ": " << got
                                                                         << " instead of " << expected;
        // Checked on its own because a vertex accepted for its equal distance has not been through
        // the facing test of the search.
        EXPECT_GE(glm::dot(glm::dvec3(head->verts[size_t(got)].norm), Z), 0.0) << "faces the front";
    }
}

TEST_F(LandmarkPlanes, UnsetLandmarksGiveMinusOneAndNothingIsDrawn) {
    // Each case clears one landmark and names the key point that must turn into -1. Landmarks 41
    // and 46 are each one half of a pair: losing one point is enough to lose the searched key
    // point.
    const struct {
        int landmark;
        int slot;
    } cases[] = {{0, 0}, {36, 1}, {41, 3}, {45, 5}, {46, 6}, {16, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.landmark);
        const int saved = head->fmi[size_t(c.landmark)];
        // 0 stands for an unset landmark, since it points at the placeholder vertex.
        head->fmi[size_t(c.landmark)] = 0;
        const std::vector<int> keys = collectLandmarkPlaneKeyPoints(*head);
        // Restored before the checks, so the next case starts from a complete head whatever this
        // one finds.
        head->fmi[size_t(c.landmark)] = saved;
        EXPECT_EQ(keys[size_t(c.slot)], -1);
        // Starts with values that no draw would produce by chance, so the comparisons below show
        // that a refused draw leaves the record alone.
        multiview::Plane record{glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)};
        clearTarget();
        EXPECT_FALSE(multiview::drawLandmarkPlanes({mesh.get(), clip.get(), marks.get()}, head, keys, record));
        const QImage image = target->image();
        EXPECT_EQ(countPixels(image, glm::vec4(0, 0, 2 * W, H), lit), 0) << "nothing drawn";
        EXPECT_EQ(record.vert, glm::vec3(1, 2, 3));
        EXPECT_EQ(record.norm, glm::vec3(4, 5, 6));
    }
    // Fewer than eight, or an index outside the vertex list.
    multiview::Plane record;
    std::vector<int> keys = collectLandmarkPlaneKeyPoints(*head);
    // The size of the list is one past its last valid index, the smallest value that must be
    // refused.
    keys[2] = int(head->verts.size());
    EXPECT_FALSE(multiview::drawLandmarkPlanes({mesh.get(), clip.get(), marks.get()}, head, keys, record));
    keys.pop_back();
    EXPECT_FALSE(multiview::drawLandmarkPlanes({mesh.get(), clip.get(), marks.get()}, head, keys, record));
    EXPECT_FALSE(multiview::drawLandmarkPlanes({mesh.get(), clip.get(), marks.get()}, nullptr,
                                               collectLandmarkPlaneKeyPoints(*head), record));
}

TEST_F(LandmarkPlanes, SectionsLieOnTheirPlanesAndShowRedAndGreen) {
    const std::vector<int> keys = collectLandmarkPlaneKeyPoints(*head);
    std::vector<glm::vec3> sections[2];
    multiview::Plane record;
    clearTarget();
    // The callback receives 0 for the first section and 1 for the second, and copies the stream
    // while it still holds that section.
    ASSERT_TRUE(multiview::drawLandmarkPlanes({mesh.get(), clip.get(), marks.get()}, head, keys, record,
                                              [&](int k) { sections[k] = section(); }));
    const QImage image = target->image();
    // Row 0 of the target image is framebuffer row 0, the bottom one, so the image is flipped for
    // saving.
    image.mirrored().save(artifact("landmarkplanes-frame.png"));

    const glm::dvec3 normals[2] = {glm::dvec3(head->getCsysY()), glm::dvec3(head->getCsysZ())};
    // The first plane passes through key point 6 with normal Y, the second through key point 5
    // with normal Z.
    const glm::dvec3 points[2] = {glm::dvec3(head->verts[size_t(keys[6])].vert),
                                  glm::dvec3(head->verts[size_t(keys[5])].vert)};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_GT(sections[k].size(), 40u) << "a section through the head";
        EXPECT_EQ(sections[k].size() % 2, 0u) << "segments: two points each";
        // With a normal of length 1 the dot product below is a distance in model units, which is
        // what the 1e-3 limit means.
        const glm::dvec3 n = glm::normalize(normals[k]);
        double worst = 0.0;
        // The distance of p from the plane is its offset from the known point measured along n.
        // With n = (0, 1, 0) and a plane at y 5, a point at y 5.0005 passes and one at y 5.002
        // fails.
        for (const glm::vec3& p : sections[k]) worst = std::max(worst, std::abs(glm::dot(n, glm::dvec3(p) - points[k])));
        EXPECT_LT(worst, 1e-3) << "model units off the plane";
    }
    int red = 0, green = 0;
    // The colours are summed over the five views, so a section may be hidden in some of them. The
    // head itself must show in each view, which is checked separately.
    for (int i = 0; i < 5; ++i) {
        red += countPixels(image, view(i), isRed);
        green += countPixels(image, view(i), isGreen);
    }
    EXPECT_GT(red, 30) << "the first section in red";
    EXPECT_GT(green, 30) << "the second section in green";
    for (int i = 0; i < 5; ++i) EXPECT_GT(countPixels(image, view(i), lit), 100) << "the head in view " << i;
    // The plane record holds the second plane.
    EXPECT_EQ(record.vert, head->verts[size_t(keys[5])].vert);
    EXPECT_EQ(record.norm, head->getCsysZ());
}

TEST_F(LandmarkPlanes, BeforeAfterFillsEveryViewAndSkipsAMissingSecondModel) {
    MeshOperationCls* stored = keep(scaledExampleHead(1.0f));
    // As the hub's GPU step for a second model does: buffers, vertex upload, texture.
    mesh->genModelBuffers(*stored);
    mesh->bindModel(stored);
    meshRender::createGlTexture(*stored);
    for (bool withSecond : {true, false}) {
        SCOPED_TRACE(withSecond);
        second = withSecond ? stored : nullptr;
        // Without this, pixels of the round with a second model would still be in views 3 and 4
        // when the round without one is checked.
        clearTarget();
        EXPECT_TRUE(multiview::drawBeforeAfter(*mesh, head, second));
        const QImage image = target->image();
        image.mirrored().save(artifact(withSecond ? "beforeafter-frame.png" : "beforeafter-frame-no-second.png"));
        for (int i = 0; i < 5; ++i) {
            const int n = countPixels(image, view(i), lit);
            // Views 0 to 2 show the first model and must be filled in both rounds. Views 3 and 4
            // belong to the second model and must stay completely black without it.
            if (withSecond || i <= 2)
                EXPECT_GT(n, 100) << "model pixels in view " << i;
            else
                EXPECT_EQ(n, 0) << "nothing of a missing model in view " << i;
        }
    }
    // The pointer is a member of the fixture, so it is cleared before the base TearDown runs.
    second = nullptr;
}
