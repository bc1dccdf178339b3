// Skull registration: handle fits, the acceptance of refinements and the composition of
// transforms, with a stand-in ICP where the error must be exact and the real one on the scan.
#include <gtest/gtest.h>

#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "core/registration/rigidtransformationcls2.h"
#include "headscan.h"
#include "support/testsupport.h"

namespace {

// The four points do not lie in one plane, so an exact fit to them has a single rotation as its
// answer.
const std::vector<glm::vec3> kHandles = {{0, 0, 0}, {40, 0, 0}, {0, 30, 5}, {10, 10, 40}};

// The list is taken by value because transformPoints() changes it in place; the shared handles
// stay as they are.
std::vector<glm::vec3> movedBy(std::vector<glm::vec3> pts, const glm::mat4& m) {
    RigidTransformationCls2::transformPoints(m, pts);
    return pts;
}

// Entries are compared one by one with an absolute tolerance, so rotation terms and translations
// are held to the same limit.
bool near(const glm::mat4& a, const glm::mat4& b, float tol = 1e-4f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > tol) return false;
    return true;
}

// An ICP stand-in returning X with a chosen error, recording what it was given.
struct FakeIcp {
    glm::mat4 X = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    float error = 0.0f;
    std::vector<glm::vec3> lastMoving;
    // The returned function keeps a pointer to this object, so the object must be alive whenever
    // the registration runs it. In return, a test can read lastMoving afterwards.
    RigidTransformationCls2::IcpRunner runner() {
        return [this](const std::vector<glm::vec3>&, const std::vector<glm::vec3>& moving, float& e) {
            lastMoving = moving;
            e = error;
            return X;
        };
    }
};

}  // namespace

// Lists of unequal length are refused by all three entry points. Two pairs are refused as well,
// since they leave the turn about the line through them open.
TEST(SkullRegistration, HandleListsMustPairUp) {
    RigidTransformationCls2 reg;
    const glm::mat4 before = glm::translate(glm::mat4(1.0f), glm::vec3(7, 0, 0));
    reg.setSkullRT(before);
    const std::vector<glm::vec3> three(kHandles.begin(), kHandles.begin() + 3);
    EXPECT_FALSE(reg.registerSkullByPoints(three, kHandles));   // 3 picked on the scan, 4 on the skull
    EXPECT_FALSE(reg.registerSkullByPoints2(kHandles, three));
    EXPECT_FALSE(reg.registerAndTransform({}, three, {}, kHandles, false, 8.0f));
    EXPECT_FALSE(reg.registerSkullByPoints({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}));
    // Compared exactly: a refused call must leave the earlier matrix untouched, not merely close.
    EXPECT_EQ(reg.skullRT(), before);

    const glm::mat4 motion = glm::mat4(rigidMotion(20.0, {0.2, 1, 0}, {5, -3, 2}));
    // The scan handles are the moved ones, so the fit has to yield the motion itself. The shift by
    // 7 set earlier must vanish, which shows that a handle fit replaces the matrix instead of
    // adding to it.
    ASSERT_TRUE(reg.registerSkullByPoints(movedBy(kHandles, motion), kHandles));
    EXPECT_TRUE(near(reg.skullRT(), motion));  // skull carried onto the scan
    // The matrix already equals the motion here; composing a second fit onto it would give the
    // motion twice over.
    ASSERT_TRUE(reg.registerSkullByPoints2(movedBy(kHandles, motion), kHandles));
    EXPECT_TRUE(near(reg.skullRT(), motion));
}

struct AcceptCase {
    float error;
    float threshold;
    bool accepted;
};

// The comparison is strict: an error equal to the threshold is refused, one just below it is
// accepted. The seed value stands for an ICP run that produced no result and has to be refused
// too.
const AcceptCase kAcceptCases[] = {
    {8.0f, 8.0f, false},
    {7.99f, 8.0f, true},
    {RigidTransformationCls2::kErrorSeed, 8.0f, false},  // failed ICP
    {1.5f, 1.5f, false},
    {1.49f, 1.5f, true},
};

TEST(SkullRegistration, RefinementIsComposedOnlyBelowTheThreshold) {
    const glm::mat4 motion = glm::mat4(rigidMotion(12.0, {1, 0.5, 0}, {0, 4, 1}));
    const std::vector<glm::vec3> movingVerts = {{1, 1, 1}, {2, 0, 5}, {-3, 4, 0}};
    for (const AcceptCase& c : kAcceptCases) {
        SCOPED_TRACE(c.error);
        RigidTransformationCls2 reg;
        FakeIcp icp;
        icp.error = c.error;
        reg.setIcpRunner(icp.runner());
        const std::vector<glm::vec3> verts = movingVerts;
        // The handles match exactly, so the coarse fit equals the motion and any further
        // difference comes from the refinement.
        ASSERT_TRUE(reg.registerAndTransform({}, movedBy(kHandles, motion), verts, kHandles, true, c.threshold));
        EXPECT_EQ(verts, movingVerts);  // the skull's own list is never changed
        ASSERT_EQ(icp.lastMoving.size(), movingVerts.size());
        // The ICP must receive the skull vertices already moved by the coarse fit, because its
        // result is composed on top of that fit.
        EXPECT_TRUE(glm::length(icp.lastMoving[1] - glm::vec3(motion * glm::vec4(movingVerts[1], 1.0f))) < 1e-3f);
        // The rightmost matrix acts first, so an accepted result is the coarse motion followed by
        // X. A refused one leaves the coarse fit in place.
        EXPECT_TRUE(near(reg.skullRT(), c.accepted ? icp.X * motion : motion));
        EXPECT_EQ(reg.lastRefinement().accepted, c.accepted);
        // The error is kept for refused refinements as well, so a caller can see why one was not
        // used.
        EXPECT_EQ(reg.lastRefinement().error, c.error);
    }
}

TEST(SkullRegistration, IcpAndTransformComposesOntoThePreviousValue) {
    RigidTransformationCls2 reg;
    const glm::mat4 prev = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 9));
    const glm::mat4 G1 = glm::mat4(rigidMotion(10.0, {0, 1, 0}, {1, 0, 0}));
    const glm::mat4 G2 = glm::mat4(rigidMotion(-4.0, {1, 0, 0}, {0, 2, 0}));
    reg.setSkullRT(prev);
    std::vector<glm::vec3> pts = kHandles;
    // With refinement off, only the given matrix is applied, both to the points in place and to
    // the stored transform from the left.
    reg.icpAndTransform({}, pts, G1, false);
    reg.icpAndTransform({}, pts, G2, false);
    EXPECT_TRUE(near(reg.skullRT(), G2 * G1 * prev));
    // The points carry G1 and G2 but not the earlier shift by 9, which belongs to the stored
    // matrix alone.
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_LT(glm::length(pts[i] - glm::vec3(G2 * G1 * glm::vec4(kHandles[i], 1.0f))), 1e-4f);

    for (const AcceptCase& c : kAcceptCases) {
        // icpAndTransform() takes no threshold argument, so only the rows written for the built-in
        // limit apply.
        if (c.threshold != RigidTransformationCls2::kAcceptError) continue;
        SCOPED_TRACE(c.error);
        FakeIcp icp;
        icp.error = c.error;
        reg.setIcpRunner(icp.runner());
        // Calls compose onto the stored value, so without this reset the previous round's result
        // would remain in it.
        reg.setSkullRT(glm::mat4(1.0f));
        std::vector<glm::vec3> moved = kHandles;
        reg.icpAndTransform({}, moved, G1, true);
        const glm::mat4 expected = c.accepted ? icp.X * G1 : G1;
        EXPECT_TRUE(near(reg.skullRT(), expected));
        EXPECT_LT(glm::length(moved[3] - glm::vec3(expected * glm::vec4(kHandles[3], 1.0f))), 1e-4f);
    }
}

TEST(SkullRegistration, RealIcpRefinesAHandleFitOnTheScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    // Carries the scan onto the moving copy. The registration has to find the way back, so its
    // matrix times this motion should come out near the identity.
    const glm::dmat4 motion = rigidMotion(6.0, {0.3, 1.0, 0.4}, {2.0, -1.0, 3.0});
    const std::vector<glm::vec3> moving = [&] {
        std::vector<glm::vec3> out;
        for (const glm::vec3& p : scan->verts) out.emplace_back(motion * glm::dvec4(glm::dvec3(p), 1.0));
        return out;
    }();
    // Six handles picked about 1 mm off on the moving copy.
    std::mt19937 rng(2);
    // With 0.6 mm on each axis the typical offset is 0.6 * sqrt(3), about 1.04 mm. The generator
    // has a fixed seed, so repeated runs draw the same offsets.
    std::normal_distribution<float> pickNoise(0.0f, 0.6f);
    std::vector<glm::vec3> fixedHandles, movingHandles;
    // These are positions in the list of 70 landmarks, not vertex indices.
    for (int slot : {8, 27, 30, 36, 45, 57}) {
        fixedHandles.push_back(scan->landmarkPoints[std::size_t(slot)]);
        movingHandles.push_back(glm::vec3(motion * glm::dvec4(glm::dvec3(fixedHandles.back()), 1.0)) +
                                glm::vec3(pickNoise(rng), pickNoise(rng), pickNoise(rng)));
    }
    RigidTransformationCls2 reg;
    // The first call stops at the handle fit, to record how much rotation error the noisy handles
    // leave. The second starts over from the same handles and adds the ICP.
    ASSERT_TRUE(reg.registerAndTransform(scan->verts, fixedHandles, moving, movingHandles, false, 8.0f));
    const double coarse = rotationDegrees(glm::dmat4(reg.skullRT()) * motion);
    ASSERT_TRUE(reg.registerAndTransform(scan->verts, fixedHandles, moving, movingHandles, true, 8.0f));
    ASSERT_TRUE(reg.lastRefinement().accepted);
    EXPECT_LT(reg.lastRefinement().error, 0.1f);
    const glm::dmat4 residual = glm::dmat4(reg.skullRT()) * motion;
    EXPECT_LT(rotationDegrees(residual), 0.05);
    EXPECT_LT(translationLength(residual), 0.05);
    // Besides meeting fixed limits, the refinement must beat the handle fit it started from.
    EXPECT_LT(rotationDegrees(residual), coarse);
}
