// Eyelid borders and outline snapping on the GPU: the example head in the front view with
// the program's renderers and pick buffer, the test thread playing the render thread (it
// serves the picks itself). Truths: the pick answers mapped into the texture by barycentric
// weights computed here, and the silhouette seen by the pick pass.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/simulation/analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "support/scopedtable.h"

using namespace std::chrono_literals;

namespace {

// Compares the backend's eyelid border and outline snapping with the picks of a really rendered
// head. The fixture builds the head and draws it through the clip pass. It then replaces the
// pickPoints service, so that a request is posted, served and read back inside one call. The tests
// turn landmarks into window pixels, pass these to the backend, and ask the same service for the
// ids and points to compare with. W and H size the view, the pick buffer and the projection alike,
// so one pixel pair means the same place in all three.
constexpr int W = 400, H = 300;

// Texture coordinates of point p on face f, slot s, by barycentric weights of p projected
// onto the face's plane.
glm::vec2 baryUV(const MeshOperationCls& m, int f, const glm::vec3& p, int s) {
    // The sign of a corner index is dropped before it is used as a position in verts, here and
    // again where the texture coordinates are read.
    const FaceItem& face = m.faces[size_t(f)];
    const glm::dvec3 a = m.verts[size_t(std::abs(face.a))].vert, b = m.verts[size_t(std::abs(face.b))].vert,
                     c = m.verts[size_t(std::abs(face.c))].vert;
    const glm::dvec3 v0 = b - a, v1 = c - a, v2 = glm::dvec3(p) - a;
    // Solves v2 = wb * v0 + wc * v1 from dot products. For p halfway between a and b, d20 is d00 /
    // 2 and d21 is d01 / 2, which gives wb = 0.5, wc = 0 and wa = 0.5. A face without area makes
    // den 0, so the function needs a proper triangle.
    const double d00 = glm::dot(v0, v0), d01 = glm::dot(v0, v1), d11 = glm::dot(v1, v1);
    const double d20 = glm::dot(v2, v0), d21 = glm::dot(v2, v1);
    const double den = d00 * d11 - d01 * d01;
    const double wb = (d11 * d20 - d01 * d21) / den, wc = (d00 * d21 - d01 * d20) / den, wa = 1.0 - wb - wc;
    const glm::dvec2 uv = wa * glm::dvec2(m.verts[size_t(std::abs(face.a))].uvs[s]) +
                          wb * glm::dvec2(m.verts[size_t(std::abs(face.b))].uvs[s]) +
                          wc * glm::dvec2(m.verts[size_t(std::abs(face.c))].uvs[s]);
    return glm::vec2(uv);
}

class EyelidGl : public ::testing::Test {
protected:
    void SetUp() override {
        renderHubs* scene = getRenderHubs();
        // The source reads current_ at the time of each call: it gives null while the renderers
        // start and the head once current_ is set below. It captures the fixture, which is why
        // TearDown has to replace it.
        scene->setModelSource({[this] { return current_; }, [] { return nullptr; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene, false));
        glharness::lookFromFront(W, H);
        ASSERT_NE(getPickFbo(), nullptr);
        // At the size of the view, the pixels from screenOf can go into a pick request without
        // scaling.
        getPickFbo()->resize(W, H);

        ExampleHeadParams p;
        p.latitudeRings = 120;
        p.longitudeSegments = 160;
        p.textureWidth = 512;
        p.textureHeight = 256;
        ExampleHead head = makeExampleHead(p);
        model_ = std::move(head.mesh);
        model_->updateMeshData(true);
        model_->setViewMode(1);
        getMeshRender()->genModelBuffers(*model_);
        meshRender::createGlTexture(*model_);
        current_ = model_.get();
        scene->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0);
        getCamera()->getMatrix();

        // The pick as the program asks it, served here (this thread draws the frames).
        facadeServices().pickPoints = [](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer a;
            pickFbo* pick = getPickFbo();
            std::vector<PickPoint> req;
            for (const glm::ivec2& q : points) req.push_back(PickPoint{q.x, q.y, 1});
            // This thread is the render thread: the request is posted from another one.
            const uint64_t ticket = std::async(std::launch::async, [&] { return pick->postRequest(req); }).get();
            // The ticket already exists here, because get() on the future waits for the posting
            // thread. Serving before the request was posted would leave nothing to answer.
            pick->servePick();
            // No waiting time is needed after servePick has run on this same thread. If there is
            // still no answer, the default-constructed one goes back and the tests stop at their
            // check of answered.
            std::optional<PickResult> r = pick->takeAnswer(ticket, 0ms);
            if (!r) return a;
            a.answered = r->ok;
            a.ids = r->ids;
            a.points = r->points;
            return a;
        };
        plastic_ = getAnaloguePlastic();
    }
    // The GL buffers go first, while the context is current and the mesh still exists. The scene
    // then gets a source that returns null before the mesh is destroyed, so that it can't reach a
    // deleted model.
    void TearDown() override {
        plastic_->eyelidBorders.clear();
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            if (model_) meshRender::releaseModelBuffers(*model_);
            scene->releaseRenders();
        }
        current_ = nullptr;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        model_.reset();
    }
    // Projects a model point to whole window pixels, cutting off the fraction. A point in the
    // middle of the view gives (200, 150); y counts from the lower edge, as glm::project returns
    // it, and isn't flipped.
    glm::ivec2 screenOf(const glm::vec3& p) const {
        const Camera* c = getCamera();
        const glm::vec3 w = glm::project(p, model_->modelMatrix, c->projView, glm::vec4(0, 0, W, H));
        return glm::ivec2(int(w.x), int(w.y));
    }
    // fmi translates a landmark number into an index of verts.
    glm::vec3 landmark(int i) const { return model_->verts[size_t(model_->fmi[size_t(i)])].vert; }

    std::unique_ptr<MeshOperationCls> model_;
    MeshOperationCls* current_ = nullptr;
    AnaloguePlastic* plastic_ = nullptr;
    // Constructed with the fixture, so it takes the table before SetUp puts its own pickPoints in.
    ScopedTable<FacadeServices> savedFacade_{facadeServices()};
};

TEST_F(EyelidGl, StrokeOverTheRightEyeFoldKeepsItsPointsOnTheModelInOrder) {
    // Above the right upper lid (landmarks 36..39), a third of the way up to the brow
    // (17..21), drawn from the inner corner outwards; two points off the model among them.
    std::vector<glm::ivec2> stroke;
    const int lid[] = {39, 38, 37, 36};
    const int brow[] = {21, 20, 19, 17};
    for (int k = 0; k < 4; ++k) {
        stroke.push_back(screenOf(glm::mix(landmark(lid[k]), landmark(brow[k]), 0.35f)));
        // The misses fall between hits: the stroke has six entries, with hits at 0, 1, 3 and 5 and
        // misses at 2 and 4. Dropping them must not disturb the order of the rest.
        if (k == 1) stroke.push_back(glm::ivec2(3, 3));
        if (k == 2) stroke.push_back(glm::ivec2(W - 4, 3));
    }
    const FacadePickAnswer truth = facadeServices().pickPoints(stroke);
    ASSERT_TRUE(truth.answered);
    std::vector<int> on;
    for (size_t i = 0; i < stroke.size(); ++i)
        if (truth.ids[i] > 0.0f) on.push_back(int(i));
    ASSERT_EQ(on.size(), 4u) << "the fold points are on the model, the corners are not";

    const int slotCount = AnaloguePlastic::eyelidSlots();
    plastic_->eyelidBorders = emptyEyelidBorders(slotCount);
    // Old points on both sides show whether the call really replaces the drawn side and empties
    // the other one.
    for (auto& side : plastic_->eyelidBorders)
        for (auto& l : side) l = {{7, 7}, {8, 8}};
    QVariantList data{1, 3, 0, 0, 20, QString("#00ff00")};
    for (const glm::ivec2& p : stroke) data.append(QPoint(p.x, p.y));
    plastic_->getEyelidBorder(data);

    const float z27 = landmark(27).z;
    const float zFirst = truth.points[size_t(on.front())].z, zLast = truth.points[size_t(on.back())].z;
    // Side 1 needs both ends below landmark 27 in z. With z27 = 0, ends at -1 and -1 give side 1,
    // while -1 and 1 give side 0.
    const int side = (z27 > zFirst && z27 > zLast) ? 1 : 0;
    ASSERT_EQ(plastic_->eyelidBorders.size(), 2u);
    for (const auto& l : plastic_->eyelidBorders[size_t(1 - side)]) EXPECT_TRUE(l.empty()) << "the other side";
    ASSERT_EQ(int(plastic_->eyelidBorders[size_t(side)].size()), slotCount);
    const int TW = model_->texture.width(), TH = model_->texture.height();
    for (int s = 0; s < slotCount; ++s) {
        std::vector<cv::Point> expected;
        for (int i : on) {
            const glm::vec2 uv = baryUV(*model_, int(truth.ids[size_t(i)]), truth.points[size_t(i)], s);
            // A coordinate becomes a texture pixel by scaling and truncation, so u = 0.5 on 512
            // columns is column 256. The comparison below allows one pixel, since a tiny rounding
            // difference can cross a pixel border.
            expected.emplace_back(int(uv.x * TW), int(uv.y * TH));
        }
        // The points are reversed as a whole, not sorted: rows 120, 105, 110 become 110, 105, 120.
        if (expected.front().y > expected.back().y) std::reverse(expected.begin(), expected.end());
        const auto& got = plastic_->eyelidBorders[size_t(side)][size_t(s)];
        ASSERT_EQ(got.size(), expected.size()) << "slot " << s;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].x, expected[k].x, 1) << "slot " << s << " point " << k;
            EXPECT_NEAR(got[k].y, expected[k].y, 1) << "slot " << s << " point " << k;
        }
        EXPECT_LE(got.front().y, got.back().y) << "stored top to bottom";
        std::printf("side %d slot %d: (%d, %d) .. (%d, %d)\n", side, s, got.front().x, got.front().y, got.back().x,
                    got.back().y);
    }

    // A stroke wholly off the model changes nothing.
    const EyelidBorders kept = plastic_->eyelidBorders;
    plastic_->getEyelidBorder(QVariantList{1, 3, 0, 0, 20, QString("#00ff00"), QPoint(2, 2), QPoint(5, 5)});
    EXPECT_EQ(plastic_->eyelidBorders, kept);
}

TEST_F(EyelidGl, PressNearTheSilhouetteSnapsToItsEdge) {
    // The silhouette as the pick pass sees it along the row of the nose tip.
    const glm::ivec2 nose = screenOf(landmark(30));
    std::vector<glm::ivec2> row;
    for (int x = 0; x < W; ++x) row.push_back(glm::ivec2(x, nose.y));
    const FacadePickAnswer a = facadeServices().pickPoints(row);
    ASSERT_TRUE(a.answered);
    int left = -1;
    for (int x = 0; x < W && left < 0; ++x)
        if (a.ids[size_t(x)] >= 0.0f) left = x;
    // The start lies at left + 3, so a search of 9 pixels to the left reaches left - 6, which is
    // still inside the view.
    ASSERT_GT(left, 10) << "the head's left edge is inside the view";

    meshRender* mesh = getMeshRender();
    mesh->setGradientType(0);
    uint gotX = 0, gotY = 0;
    // A direct connection runs the lambda inside adsorbToOutline, so gotX and gotY are set when
    // the call returns. It holds references to locals and is therefore disconnected before the
    // test ends.
    auto conn = QObject::connect(plastic_, &AnaloguePlastic::sendPt2Qml, plastic_, [&](uint x, uint y) {
        gotX = x;
        gotY = y;
    }, Qt::DirectConnection);
    // Deep inside (the nose): no background within 9 pixels; same point, gradient kept.
    const QPoint deep = plastic_->adsorbToOutline(uint(nose.x), uint(nose.y));
    EXPECT_EQ(deep, QPoint(nose.x, nose.y));
    EXPECT_EQ(mesh->gradientType, 0);
    EXPECT_EQ(gotX, uint(nose.x));
    EXPECT_EQ(gotY, uint(nose.y));

    // 3 pixels inside the left silhouette: a model pixel next to the background.
    const QPoint start(left + 3, nose.y);
    const QPoint snapped = plastic_->adsorbToOutline(uint(start.x()), uint(start.y()));
    QObject::disconnect(conn);
    EXPECT_EQ(QPoint(int(gotX), int(gotY)), snapped);
    EXPECT_LE(std::abs(snapped.x() - start.x()), 9);
    EXPECT_LE(std::abs(snapped.y() - start.y()), 9);
    // Entry 0 is the snapped pixel and entries 1 to 4 are its left, right, lower-y and higher-y
    // neighbours; one background neighbour is enough to make it an edge pixel.
    const FacadePickAnswer around = facadeServices().pickPoints(
        {glm::ivec2(snapped.x(), snapped.y()), glm::ivec2(snapped.x() - 1, snapped.y()),
         glm::ivec2(snapped.x() + 1, snapped.y()), glm::ivec2(snapped.x(), snapped.y() - 1),
         glm::ivec2(snapped.x(), snapped.y() + 1)});
    ASSERT_TRUE(around.answered);
    EXPECT_GE(around.ids[0], 0.0f) << "the result is on the model";
    EXPECT_TRUE(around.ids[1] < 0.0f || around.ids[2] < 0.0f || around.ids[3] < 0.0f || around.ids[4] < 0.0f)
        << "next to the background";
    const bool both = snapped.x() != start.x() && snapped.y() != start.y();
    std::printf("silhouette at x %d; (%d, %d) snapped to (%d, %d)\n", left, start.x(), start.y(), snapped.x(),
                snapped.y());
    // The gradient type becomes 2 when both coordinates moved. From (103, 150), a snap to (101,
    // 149) expects 2, and a snap to (100, 150) expects 0.
    EXPECT_EQ(mesh->gradientType, both ? 2 : 0);
    mesh->setGradientType(0);
}

}  // namespace
