// The display aids: the bounding-box toggle and its interplay with closeBBox, the box
// strokes on the projected corners and the axes' colours at their tips, the outline of a
// hemisphere along its rim, and nothing installed without a current model.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "core/mesh/meshoperationcls.h"
#include "passfixture.h"
#include "tests/render/clip/cliptestmeshes.h"
#include "render/overlays/displayaids.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "support/testsupport.h"

using namespace passes;

class DisplayAidsView : public RenderFixture {
protected:
    void SetUp() override {
        W = 300;
        H = 300;
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        services.scene = &scene;
        services.marks = marks.get();
    }
    void TearDown() override {
        marks.reset();
        RenderFixture::TearDown();
    }
    // One frame of the scene (no renderers: only the overlays) into the target.
    QImage sceneFrame() {
        target->bind();
        glharness::gl()->glViewport(0, 0, W, H);
        scene.redraw.store(true);
        scene.renderFrame();
        EXPECT_EQ(glharness::gl()->glGetError(), GLenum(GL_NO_ERROR));
        return target->image();
    }
    MeshOperationCls* mmBox() {
        MeshOperationCls* box = keep(makeBox(kLo, kHi));
        box->calBoundingBox();
        box->modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0.3f, 1, 0.1f)) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
        current = box;
        return box;
    }
    // Some pixel within one pixel of `at` (column, row) matches `test`.
    template <typename Test>
    static bool around(const QImage& image, const QPoint& at, Test test) {
        for (int y = at.y() - 1; y <= at.y() + 1; ++y)
            for (int x = at.x() - 1; x <= at.x() + 1; ++x)
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && test(image.pixel(x, y))) return true;
        return false;
    }
    static bool magenta(QRgb p) { return qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) > 200; }

    const glm::vec3 kLo{-60.0f, -80.0f, -40.0f};
    const glm::vec3 kHi{70.0f, 50.0f, 90.0f};
    std::unique_ptr<markRender> marks;
    DisplayAidsServices services;
    DisplayAids aids;
};

TEST_F(DisplayAidsView, ShowBoxTogglesAndCloseOnlyRemoves) {
    mmBox();
    using C = DisplayAids::BoxChange;
    // Three calls: shown, removed, shown.
    EXPECT_EQ(aids.showBBox(services), C::Shown);
    EXPECT_TRUE(scene.hasOverlayRender("showBBox"));
    EXPECT_EQ(aids.showBBox(services), C::Removed);
    EXPECT_FALSE(scene.hasOverlayRender("showBBox"));
    EXPECT_EQ(aids.showBBox(services), C::Shown);
    EXPECT_TRUE(scene.hasOverlayRender("showBBox"));
    // Close, then a call that only re-arms the toggle, then the box again.
    aids.closeBBox(services);
    EXPECT_FALSE(scene.hasOverlayRender("showBBox"));
    EXPECT_EQ(aids.showBBox(services), C::Removed);
    EXPECT_FALSE(scene.hasOverlayRender("showBBox"));
    EXPECT_EQ(aids.showBBox(services), C::Shown);
    EXPECT_TRUE(scene.hasOverlayRender("showBBox"));
}

TEST_F(DisplayAidsView, NothingIsInstalledWithoutACurrentModel) {
    current = nullptr;
    EXPECT_EQ(aids.showBBox(services), DisplayAids::BoxChange::NoModel);
    EXPECT_TRUE(aids.boxArmed()) << "the toggle still says show";
    EXPECT_FALSE(aids.displayOutline(services, true));
    EXPECT_FALSE(scene.hasOverlayRender("showBBox"));
    EXPECT_FALSE(scene.hasOverlayRender("displayOutline"));
    // A model opened later: the first call shows the box.
    mmBox();
    EXPECT_EQ(aids.showBBox(services), DisplayAids::BoxChange::Shown);
}

TEST_F(DisplayAidsView, BoxStrokesLieOnTheProjectedCornersAndAxesEndInTheirColours) {
    MeshOperationCls* box = mmBox();
    ASSERT_EQ(aids.showBBox(services), DisplayAids::BoxChange::Shown);
    const QImage image = sceneFrame();
    image.mirrored().save(testsupport::artifactsDir() + "/meshpasses-bbox.png");
    for (const glm::vec3& c : boxCorners(kLo, kHi))
        EXPECT_TRUE(around(image, framebufferPixelOf(box->modelMatrix, c, W, H), magenta))
            << "corner " << c.x << ", " << c.y << ", " << c.z;
    // Midpoints of three edges.
    for (const glm::vec3& m : {glm::vec3(5, kLo.y, kLo.z), glm::vec3(kHi.x, -15, kHi.z), glm::vec3(kLo.x, kHi.y, 25)})
        EXPECT_TRUE(around(image, framebufferPixelOf(box->modelMatrix, m, W, H), magenta));
    struct Axis {
        glm::vec3 along;
        QRgb colour;
    };
    for (const Axis& a : {Axis{{100, 0, 0}, qRgb(255, 0, 0)}, Axis{{0, 100, 0}, qRgb(0, 255, 0)},
                          Axis{{0, 0, 100}, qRgb(0, 0, 255)}})
        EXPECT_TRUE(around(image, framebufferPixelOf(box->modelMatrix, a.along, W, H),
                           [&](QRgb p) { return std::abs(qRed(p) - qRed(a.colour)) < 40 && std::abs(qGreen(p) - qGreen(a.colour)) < 40 &&
                                                std::abs(qBlue(p) - qBlue(a.colour)) < 40; }))
            << "axis " << a.along.x << ", " << a.along.y << ", " << a.along.z;
    // Removed: the next frame shows nothing.
    EXPECT_EQ(aids.showBBox(services), DisplayAids::BoxChange::Removed);
    EXPECT_TRUE(litBounds(sceneFrame(), glm::vec4(0, 0, W, H)).empty());
}

TEST_F(DisplayAidsView, OutlineOfAHemisphereFollowsItsRim) {
    MeshOperationCls* dome = keep(cliptest::makeHemisphere(50.0f, 12, 48));
    dome->modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(-35.0f), glm::vec3(1, 0, 0)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(0.012f));
    current = dome;
    // Off without an outline shown: only a redraw.
    scene.redraw.store(false);
    EXPECT_FALSE(aids.displayOutline(services, false));
    EXPECT_TRUE(scene.redraw.load());
    EXPECT_FALSE(scene.hasOverlayRender("displayOutline"));

    ASSERT_TRUE(aids.displayOutline(services, true));
    const QImage image = sceneFrame();
    image.mirrored().save(testsupport::artifactsDir() + "/meshpasses-outline.png");
    // The rim: the outermost ring (theta 90°), at the ring's own vertex angles.
    int onRim = 0;
    for (int s = 0; s < 48; ++s) {
        const double phi = 2.0 * 3.14159265358979 * (s + 0.37 * (12 % 2)) / 48;
        const glm::vec3 p(50.0f * float(std::cos(phi)), 50.0f * float(std::sin(phi)), 0.0f);
        onRim += around(image, framebufferPixelOf(dome->modelMatrix, p, W, H), magenta);
    }
    EXPECT_EQ(onRim, 48);
    // Nothing inside: the dome's top is not outlined.
    EXPECT_FALSE(around(image, framebufferPixelOf(dome->modelMatrix, {0, 0, 50}, W, H), magenta));
    EXPECT_FALSE(aids.displayOutline(services, false));
    EXPECT_TRUE(litBounds(sceneFrame(), glm::vec4(0, 0, W, H)).empty());
}
