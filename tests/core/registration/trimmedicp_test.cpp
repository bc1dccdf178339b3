// Closed-form fit and trimmed ICP against transforms applied here, on the real head scan.
#include <gtest/gtest.h>

#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "core/geometry/pointkdtree.h"
#include "core/registration/rigidtransformationcls.h"
#include "core/registration/trimmedicp.h"
#include "headscan.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

namespace {

const glm::dvec3 kIcpTiltAxis(0.3, 1.0, 0.4);

std::vector<glm::vec3> moved(const std::vector<glm::vec3>& pts, const glm::dmat4& m) {
    std::vector<glm::vec3> out;
    out.reserve(pts.size());
    for (const glm::vec3& p : pts) out.emplace_back(m * glm::dvec4(glm::dvec3(p), 1.0));
    return out;
}

// The scan moved by `m`, with `dropShare` of the points left out and isotropic Gaussian noise
// of RMS length `noiseMm` added.
std::vector<glm::vec3> perturbedCopy(const std::vector<glm::vec3>& pts, const glm::dmat4& m,
                                     double dropShare, double noiseMm, unsigned seed) {
    // A fixed seed makes each run of a test see the same dropped points and the same noise.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    // The squared length is the sum of three axis variances, so each axis gets noiseMm / sqrt(3).
    // For 0.1 mm that is about 0.058 per axis, and 3 * 0.058^2 gives 0.1^2 again. The distribution
    // needs a deviation above zero, so noiseMm must not be 0.
    std::normal_distribution<double> gauss(0.0, noiseMm / std::sqrt(3.0));
    std::vector<glm::vec3> out;
    for (const glm::vec3& p : pts) {
        // Dropped points shift all later indices, so the copy no longer matches the input by
        // position. A share of 0 drops nothing, as the draw is never below 0.
        if (uni(rng) < dropShare) continue;
        // Noise is added after the motion and in double, so the result is rounded to float only
        // once.
        const glm::dvec3 q = glm::dvec3(m * glm::dvec4(glm::dvec3(p), 1.0)) +
                             glm::dvec3(gauss(rng), gauss(rng), gauss(rng));
        out.emplace_back(q);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- closed-form fit

TEST(PointPairFit, RecoversTheLandmarkMotionExactly) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    const glm::dmat4 motion = rigidMotion(5.0, kIcpTiltAxis, {3.0, -1.0, 2.0});
    std::vector<glm::dvec3> from, to;
    for (const glm::vec3& p : scan->landmarkPoints) {
        from.emplace_back(p);
        // The targets stay in double. Rounded to float, they could not meet the 1e-9 limit below.
        to.emplace_back(motion * glm::dvec4(glm::dvec3(p), 1.0));
    }
    const std::optional<glm::dmat4> fit = fitRigidPointPairs(from, to);
    ASSERT_TRUE(fit);
    // glm stores columns first, so [c][r] is row r of column c and [3] is the translation.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR((*fit)[c][r], motion[c][r], 1e-9) << c << "," << r;

    // The single-precision entry: the rotation to 1e-6; the translation is limited by the
    // float positions themselves (about 1e-5 mm at 100 mm).
    const glm::mat4 m = RigidTransformationCls::calRigidRT(
        std::vector<glm::vec3>(from.begin(), from.end()), std::vector<glm::vec3>(to.begin(), to.end()));
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[c][r], motion[c][r], 1e-6);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[3][r], motion[3][r], 1e-4);
    // The bottom row is compared exactly: it has to be written as constants, not left with
    // rounding residue from the fit.
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(PointPairFit, MirroredPointsStillGiveAProperRotation) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    std::vector<glm::vec3> mirrored;
    // Negating x is a reflection, which no rotation can reproduce. The best orthogonal match has
    // determinant -1, and the fit must still return a real rotation.
    for (const glm::vec3& p : scan->landmarkPoints) mirrored.emplace_back(-p.x, p.y, p.z);
    const glm::mat4 m = RigidTransformationCls::calRigidRT(scan->landmarkPoints, mirrored);
    EXPECT_NEAR(glm::determinant(glm::mat3(m)), 1.0f, 1e-5f);
    // The determinant alone is not enough: a scaling by 2, 0.5 and 1 also gives 1. Only R times
    // its transpose being the identity rules out stretch and shear.
    const glm::mat3 RRt = glm::mat3(m) * glm::transpose(glm::mat3(m));
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(RRt[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
}

TEST(PointPairFit, SmallCases) {
    // Three points that are not on one line are the fewest that fix a rotation.
    const std::vector<glm::vec3> tri = {{0, 0, 0}, {10, 0, 0}, {0, 5, 1}};
    const glm::mat4 same = RigidTransformationCls::calRigidRT(tri, tri);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(same[c][r], c == r ? 1.0f : 0.0f, 1e-6f);

    std::vector<glm::vec3> shifted;
    for (const glm::vec3& p : tri) shifted.push_back(p + glm::vec3(1, 2, 3));
    const glm::mat4 t = RigidTransformationCls::calRigidRT(tri, shifted);
    EXPECT_NEAR(glm::length(glm::vec3(t[3]) - glm::vec3(1, 2, 3)), 0.0f, 1e-5f);

    testsupport::LogCapture log;
    // Lists of different length give the identity, the same matrix as a perfect match of equal
    // sets above. Callers can tell the two apart only by the logged message.
    const glm::mat4 bad = RigidTransformationCls::calRigidRT(tri, {});
    EXPECT_EQ(bad, glm::mat4(1.0f));
    EXPECT_TRUE(log.contains("registrateNPoint points size donot match!:\tpointsNum=0"));
    EXPECT_EQ(RigidTransformationCls::calRigidRT(tri, {tri[0]}), glm::mat4(1.0f));
}

// ---------------------------------------------------------------- trimmed ICP

struct IcpCase {
    const char* name;
    // The crop gives partial overlap: moving points have a counterpart in the fixed scan, but much
    // of the fixed scan has none in the moving copy.
    bool faceCrop;       // moving copy cut to the landmark region
    bool pointToPlane;
    double outlierShare; // share of points thrown 20-60 mm off the surface
    // Limits on what is left after the found transform is applied to the known motion, not on the
    // motion itself.
    double maxDegrees;
    double maxMm;
};

// Each later row changes one setting of the first, so a failing row points at the crop, the step
// kind or the outliers.
const IcpCase kIcpCases[] = {
    {"whole head, point-to-plane", false, true, 0.0, 0.05, 0.02},
    {"face crop, point-to-plane", true, true, 0.0, 0.05, 0.02},
    {"whole head, point-to-point", false, false, 0.0, 0.05, 0.02},
    {"whole head, 5% outliers", false, true, 0.05, 0.05, 0.02},
};

TEST(TrimmedIcp, RecoversAKnownMotionOfTheRealScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    // Three parts of 3 / sqrt(3), about 1.73 each, make a shift 3 mm long.
    const glm::dmat4 motion = rigidMotion(5.0, kIcpTiltAxis, {3.0 / std::sqrt(3.0), 3.0 / std::sqrt(3.0),
                                                             -3.0 / std::sqrt(3.0)});
    const RegistrationBox faceBox = RigidTransformationCls::calPointsBoundingBox(scan->landmarkPoints);
    for (const IcpCase& c : kIcpCases) {
        SCOPED_TRACE(c.name);
        std::vector<glm::vec3> source = scan->verts;
        // The crop comes before the motion because the box is measured in the fixed scan's
        // position. The box order is min and max of x, then y, then z, with z already widened by
        // 15.
        if (c.faceCrop) {
            source.clear();
            for (const glm::vec3& p : scan->verts)
                if (p.x >= faceBox[0] && p.x <= faceBox[1] && p.y >= faceBox[2] && p.y <= faceBox[3] &&
                    p.z >= faceBox[4] && p.z <= faceBox[5])
                    source.push_back(p);
            ASSERT_GT(source.size(), 1000u);
        }
        std::vector<glm::vec3> movingPts = perturbedCopy(source, motion, 0.01, 0.1, 7);
        if (c.outlierShare > 0.0) {
            std::mt19937 rng(11);
            std::uniform_real_distribution<double> off(20.0, 60.0);
            std::normal_distribution<double> dir(0.0, 1.0);
            const std::size_t count = std::size_t(c.outlierShare * double(movingPts.size()));
            for (std::size_t i = 0; i < count; ++i) {
                // Three normal draws scaled to length 1 give a direction with no preferred side,
                // so the outliers do not pull the fit one way.
                const glm::dvec3 d = glm::normalize(glm::dvec3(dir(rng), dir(rng), dir(rng)));
                // Steps of 17 spread the outliers over the scan instead of one patch. With a 5 %
                // share the index never wraps and no point is moved twice: of 1000 points, 50 are
                // thrown and the last index is 49 * 17 = 833. A share above 1/17 would wrap.
                movingPts[i * 17 % movingPts.size()] += glm::vec3(d * off(rng));
            }
        }
        IcpParams params;
        params.pointToPlane = c.pointToPlane;
        // Point-to-point steps creep along a smooth surface and need more rounds to settle, so
        // this row gets its own limit.
        if (!c.pointToPlane) params.maxIterations = 200;
        const IcpResult r = trimmedIcp(scan->verts, movingPts, params);
        ASSERT_TRUE(r.success);
        const glm::dmat4 residual = r.transform * motion;  // identity when recovered
        EXPECT_LT(rotationDegrees(residual), c.maxDegrees);
        EXPECT_LT(translationLength(residual), c.maxMm);
        // Once aligned, a point's nearest neighbour is no farther than its own original, so the
        // 0.1 mm noise bounds the error. Rows with outliers are left out because this reasoning
        // does not cover thrown points.
        if (c.outlierShare == 0.0) EXPECT_LT(r.rmse, 0.1);
        EXPECT_EQ(r.bestRun, 0);  // one sample: the first run stands for all
        std::printf("  %-28s %6.4f deg %6.4f mm rmse %.4f mm, %d iterations\n", c.name,
                    rotationDegrees(residual), translationLength(residual), r.rmse, r.iterations);
    }
}

TEST(TrimmedIcp, FiveSampledRunsKeepTheLeastError) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    const glm::dmat4 motion = rigidMotion(3.0, kIcpTiltAxis, {1.0, 2.0, -1.0});
    const std::vector<glm::vec3> movingPts = perturbedCopy(scan->verts, motion, 0.0, 0.1, 3);
    IcpParams params;
    // A sample limit below the scan's size is what causes several runs; without it, as in the test
    // above, one run stands for all.
    params.maxSamples = 1500;
    const IcpResult r = trimmedIcp(scan->verts, movingPts, params);
    ASSERT_TRUE(r.success);
    // Fatal on purpose, since the loop below indexes five entries.
    ASSERT_EQ(r.runErrors.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_GT(r.runErrors[k], 0.0);
        EXPECT_LE(r.runErrors[std::size_t(r.bestRun)], r.runErrors[k]);
    }
    // The reported rmse must belong to the run whose transform is returned, not to the last run or
    // a mean.
    EXPECT_DOUBLE_EQ(r.rmse, r.runErrors[std::size_t(r.bestRun)]);
    const glm::dmat4 residual = r.transform * motion;
    // Looser than the 0.05 degrees and 0.02 mm used for whole scans, as each run sees only a
    // sample of the noisy points.
    EXPECT_LT(rotationDegrees(residual), 0.1);
    EXPECT_LT(translationLength(residual), 0.1);
}

TEST(TrimmedIcp, TooFewPointsFail) {
    const std::vector<glm::vec3> few = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const IcpResult r = trimmedIcp(few, few);
    EXPECT_FALSE(r.success);
    // A negative rmse marks a failed fit. It is also smaller than any real error, so code that
    // looks for the least error has to check success first.
    EXPECT_LT(r.rmse, 0.0);
    EXPECT_EQ(r.transform, glm::dmat4(1.0));
}

TEST(PointKdTree, NearestMatchesBruteForce) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<glm::vec3> pts(3000), queries(500);
    for (glm::vec3& p : pts) p = {u(rng), u(rng), u(rng)};
    for (glm::vec3& q : queries) q = {u(rng), u(rng), u(rng)};
    const PointKdTree tree(pts);
    std::vector<int> idx;
    std::vector<float> d2;
    tree.nearestAll(queries, idx, d2);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // Far above any possible value: the points fill a cube of side 100, so a squared distance
        // is at most 3 * 100^2 = 30000.
        float best = 1e30f;
        for (const glm::vec3& p : pts) best = std::min(best, glm::dot(p - queries[i], p - queries[i]));
        EXPECT_FLOAT_EQ(d2[i], best);
        // The index is checked through the distance it gives, not against the brute-force index,
        // because two points equally near are both right answers.
        EXPECT_FLOAT_EQ(glm::dot(pts[std::size_t(idx[i])] - queries[i], pts[std::size_t(idx[i])] - queries[i]), best);
    }
    // An empty tree answers -1, which must be tested before it is used as an index.
    EXPECT_EQ(PointKdTree().nearest(glm::vec3(0.0f)), -1);
}

// ---------------------------------------------------------------- far starts

namespace {
// The scan turned by `degrees` about an axis through its centroid.
glm::dmat4 turnAboutCentroid(const std::vector<glm::vec3>& pts, double degrees, glm::dvec3 axis) {
    // Summed in double so that many float positions do not lose digits. The list must not be
    // empty, as the sum is divided by its size.
    glm::dvec3 c(0.0);
    for (const glm::vec3& p : pts) c += glm::dvec3(p);
    c /= double(pts.size());
    // Read from right to left: move the centroid to the origin, turn, move it back. The centroid
    // stays in place, so the start is wrong by the turn alone. A turn about the origin would add a
    // shift that depends on where the scan lies.
    return glm::translate(glm::dmat4(1.0), c) * glm::rotate(glm::dmat4(1.0), glm::radians(degrees), glm::normalize(axis)) *
           glm::translate(glm::dmat4(1.0), -c);
}
}  // namespace

// A run that its iteration limit ends far from the answer says so; with the default limit
// the same start is recovered.
TEST(TrimmedIcp, ARunEndedByItsIterationLimitIsNotConverged) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    const glm::dmat4 motion = turnAboutCentroid(scan->verts, 30.0, {1, 0, 0});
    const std::vector<glm::vec3> movingPts = perturbedCopy(scan->verts, motion, 0.0, 0.1, 5);
    IcpParams params;
    params.pointToPlane = false;
    params.maxIterations = 4;
    const IcpResult cut = trimmedIcp(scan->verts, movingPts, params);
    // Success and convergence are separate answers: a run cut short still succeeds and returns a
    // transform. Callers who need a settled one must read `converged` too.
    ASSERT_TRUE(cut.success);
    EXPECT_FALSE(cut.converged);
    EXPECT_EQ(cut.iterations, 4);
    EXPECT_GT(rotationDegrees(cut.transform * motion), 5.0);

    // A fresh IcpParams resets the step kind as well as the limit, so this run differs from the
    // cut one in both.
    const IcpResult full = trimmedIcp(scan->verts, movingPts, IcpParams{});
    ASSERT_TRUE(full.success);
    EXPECT_TRUE(full.converged);
    EXPECT_LT(rotationDegrees(full.transform * motion), 0.1);
}

// Starts far from the answer (the scan turned about its centroid) are recovered by both step
// kinds with the default settings.
TEST(TrimmedIcp, FarStartsAreRecovered) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    struct Start {
        const char* name;
        double degrees;
        glm::dvec3 axis;
        bool pointToPlane;
    };
    const Start starts[] = {
        {"60 deg about x, point-to-plane", 60.0, {1, 0, 0}, true},
        {"45 deg about y, point-to-plane", 45.0, {0, 1, 0}, true},
        {"45 deg about x, point-to-point", 45.0, {1, 0, 0}, false},
        {"45 deg about y, point-to-point", 45.0, {0, 1, 0}, false},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        // The motion turns the fixed scan into the moving one, so the search has to find the
        // opposite turn.
        const glm::dmat4 motion = turnAboutCentroid(scan->verts, s.degrees, s.axis);
        const std::vector<glm::vec3> movingPts = perturbedCopy(scan->verts, motion, 0.01, 0.1, 9);
        IcpParams params;
        params.pointToPlane = s.pointToPlane;
        const IcpResult r = trimmedIcp(scan->verts, movingPts, params);
        ASSERT_TRUE(r.success);
        const glm::dmat4 residual = r.transform * motion;
        // Printed before the checks, so the figures are there for starts that fail as well.
        std::printf("  %-32s %7.4f deg %7.4f mm, %d iterations, converged %d\n", s.name, rotationDegrees(residual),
                    translationLength(residual), r.iterations, int(r.converged));
        EXPECT_LT(rotationDegrees(residual), 0.1);
        EXPECT_LT(translationLength(residual), 0.1);
        // A small residual alone could come from a run that happened to stop nearby; it must also
        // have settled by itself.
        EXPECT_TRUE(r.converged);
    }
}

// The registration applies a refinement only when it lowered the error: here a single wide
// step, pulled by a cluster of points the fixed set does not have, makes the alignment worse
// than the (correct) start, and the start is kept.
TEST(TrimmedIcp, ARefinementThatDoesNotLowerTheErrorIsNotApplied) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    std::vector<VertItem> fixed, moving;
    for (const glm::vec3& p : scan->verts) {
        VertItem v;
        v.vert = p;
        fixed.push_back(v);
    }
    // No motion is applied, only noise, so the identity is the right answer and any step away from
    // it is a loss.
    for (const glm::vec3& p : perturbedCopy(scan->verts, glm::dmat4(1.0), 0.0, 0.1, 13)) {
        VertItem v;
        v.vert = p;
        moving.push_back(v);
    }
    // 8 % of the points in a clump 150 mm to the side.
    const std::size_t clump = moving.size() * 8 / 100;
    for (std::size_t i = 0; i < clump; ++i) {
        VertItem v;
        // The scan shrunk to a tenth and shifted along x forms a tight lump. As all of it lies on
        // one side, its wrong matches pull the same way instead of cancelling out.
        v.vert = scan->verts[i * 7 % scan->verts.size()] * 0.1f + glm::vec3(150.0f, 0.0f, 0.0f);
        moving.push_back(v);
    }
    RigidTransformationCls reg;
    IcpParams params;
    params.pointToPlane = false;
    // With a single iteration there is no later step to undo the pull. The parameters must be set
    // on the instance before the call, which takes none itself.
    params.maxIterations = 1;
    params.wideIterations = 1;
    reg.setIcpParams(params);
    testsupport::LogCapture log;
    float error = 100.0f;
    // This member differs from the free function trimmedIcp only in the case of its name. It takes
    // VertItem lists and reports through the error argument and the log, not through a result
    // struct.
    const glm::mat4 X = reg.trimmedICP(fixed, moving, error);
    // Exact equality: a rejected step must return the start itself, and the error passed in stays
    // at 100 rather than taking the worse value.
    EXPECT_EQ(X, glm::mat4(1.0f));
    EXPECT_EQ(error, 100.0f);
    EXPECT_TRUE(log.contains("did not improve the error over its start"));
    EXPECT_TRUE(log.contains("without converging"));
}
