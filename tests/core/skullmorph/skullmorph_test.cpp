// The handle deformation of the non-rigid skull template: the jaw fixture (a horseshoe)
// pulled by handles onto a bent copy of itself.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/deformation/skulltemplatemorph.h"
#include "core/mesh/skullsample.h"
#include "support/jawfixture.h"
#include "support/skullfixture.h"

namespace {

// The bent copy: the arch sags along y with the square of x (mm).
glm::vec3 bent(const glm::vec3& p) { return p + glm::vec3(0.0f, 0.004f * p.x * p.x, 0.0f); }

struct Horseshoe {
    std::vector<glm::vec3> vertices;
    std::vector<std::array<int32_t, 3>> faces;
};
Horseshoe horseshoe() {
    const jawfix::JawMesh jaw = jawfix::makeJaw({25.0f, 4.0f, 24, 8, glm::vec3(0.0f)});
    Horseshoe h;
    h.vertices = jaw.positions;
    for (const auto& f : jaw.faces) h.faces.push_back({f[0], f[1], f[2]});
    return h;
}

TEST(SkullTemplateMorph, HandlesReachTheBentCopyStaticOnesStay) {
    const Horseshoe h = horseshoe();
    const std::vector<int> moving{20, 60, 110, 150, 200};
    const std::vector<int> fixed{100, 130};
    std::vector<glm::vec3> movingHandles, targetHandles, staticHandles;
    for (int i : moving) {
        movingHandles.push_back(h.vertices[size_t(i)]);
        targetHandles.push_back(bent(h.vertices[size_t(i)]));
    }
    for (int i : fixed) staticHandles.push_back(h.vertices[size_t(i)]);
    const SkullMorphResult r = morphSkullTemplate(h.vertices, h.faces, movingHandles, targetHandles, staticHandles);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.vertices.size(), h.vertices.size());
    EXPECT_EQ(r.movingHandles, targetHandles);
    for (size_t k = 0; k < moving.size(); ++k)
        EXPECT_LT(glm::length(r.vertices[size_t(moving[k])] - targetHandles[k]), 1e-4f) << "handle " << k;
    for (int i : fixed) EXPECT_LT(glm::length(r.vertices[size_t(i)] - h.vertices[size_t(i)]), 1e-4f) << "static " << i;
}

TEST(SkullTemplateMorph, RefusesUnpairedHandles) {
    const Horseshoe h = horseshoe();
    const std::vector<glm::vec3> three{h.vertices[20], h.vertices[60], h.vertices[110]};
    const std::vector<glm::vec3> two{h.vertices[20], h.vertices[60]};
    for (const auto& c : {std::make_pair(three, two), std::make_pair(two, three),
                          std::make_pair(std::vector<glm::vec3>{}, std::vector<glm::vec3>{})}) {
        const SkullMorphResult r = morphSkullTemplate(h.vertices, h.faces, c.first, c.second, {});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.vertices.empty());
        EXPECT_FALSE(r.error.empty());
    }
}

// Morph on the sample skull's textured OBJ and on its untextured copy: the textured load
// keeps one vertex per position, so both morph the same connected surface; vertex 0 (a real
// vertex of a skull, not a placeholder) moves with its neighbours; no edge is torn open.
TEST(SkullTemplateMorph, TexturedTemplateMorphsLikeItsPlainCopy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(writeSkullSamples(dir.path(), &error)) << error.toStdString();
    const skullfix::MorphComparison r = skullfix::morphSampleSkulls(dir.path());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.textured);
    EXPECT_EQ(r.vertices, makeSampleSkull().positions.size());
    EXPECT_LT(r.texturedVsPlainMm, 1e-5);
    EXPECT_GT(r.vertex0MovedMm, 0.5);
    EXPECT_GT(r.sharedEdgesBefore, 0);
    EXPECT_EQ(r.sharedEdgesAfter, r.sharedEdgesBefore);
}

// The handle pulling vertex 0 moves it exactly: no vertex of a skull mesh is held back.
TEST(SkullTemplateMorph, VertexZeroFollowsItsHandle) {
    const Horseshoe h = horseshoe();
    const std::vector<glm::vec3> moving{h.vertices[0], h.vertices[150]};
    const std::vector<glm::vec3> target{h.vertices[0] + glm::vec3(0, 3, 0), bent(h.vertices[150])};
    const SkullMorphResult r = morphSkullTemplate(h.vertices, h.faces, moving, target, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_LT(glm::length(r.vertices[0] - target[0]), 1e-4f);
}

}  // namespace
