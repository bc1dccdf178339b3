// Non-rigid ICP steps on the real head scan against a smoothly warped copy of itself.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "core/geometry/pointkdtree.h"
#include "core/deformation/optimalnonrigidicp.h"
#include "headscan.h"
#include "support/testsupport.h"

namespace {

// A smooth warp of a few millimetres.
glm::vec3 warp(const glm::vec3& p) {
    // The sine and cosine factors bound the shift: no point moves more than sqrt(9 + 4 + 6.25),
    // about 4.4 mm. The origin, for example, moves by (0, 2, 0).
    return p + glm::vec3(3.0f * std::sin(p.y / 60.0f), 2.0f * std::cos(p.x / 50.0f),
                         2.5f * std::sin(p.z / 70.0f + p.x / 90.0f));
}

// The tree reports squared distances, hence the root before summing. The point list must not be
// empty, as the sum is divided by its size.
double meanNearestDistance(const std::vector<glm::vec3>& pts, const PointKdTree& target) {
    double sum = 0.0;
    for (const glm::vec3& p : pts) {
        float d2 = 0.0f;
        target.nearest(p, &d2);
        sum += std::sqrt(double(d2));
    }
    return sum / double(pts.size());
}

// The two means differ when a vertex lands on the warped surface but beside its own position: the
// first is then small while the second is not.
struct Step {
    NicpStepResult result;
    double meanToSurface = 0.0;   // mean distance to the nearest warped vertex after the step
    double meanToTruth = 0.0;     // mean distance to the vertex's own warped position
};

// Target vertex i is the warped scan vertex i, so the true answer is known by index. The solver
// gets only the faces and the target points and has to find its pairs itself.
class NicpOnHead : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        scan = headScan();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the scan
        // pointer unchecked.
        ASSERT_NE(scan, nullptr);
        for (const glm::vec3& p : scan->verts) target.push_back(warp(p));
        targetTree.build(target);
    }

    // Runs one ICP step. The current vertices must be set before the correspondences are sought,
    // because the pairs depend on where the vertices are now, and the weights follow from the
    // pairs. Calling edgesInit() again for each step is harmless, since the edges are built once.
    Step step(OptimalNonrigidICP& nicp, std::vector<glm::vec3>& source, float alpha, float gamma) {
        nicp.edgesInit();
        nicp.vertices = source;
        nicp.correspondencesInit();
        nicp.weightsInit();
        Step s;
        s.result = nicp.compute(alpha, gamma);
        // Handing the vertices back lets the next call continue from here. After an unsolved step
        // they are still the old ones, so the source stays as it was.
        source = nicp.vertices;
        s.meanToSurface = meanNearestDistance(source, targetTree);
        double sum = 0.0;
        for (std::size_t i = 0; i < source.size(); ++i) sum += glm::length(source[i] - target[i]);
        s.meanToTruth = sum / double(source.size());
        return s;
    }

    // The plain run (no landmarks, alpha 10, gamma 1) from the scan: its steps and the
    // vertices after each, made once and shared by the tests that look at it.
    struct PlainRun {
        double start = 0.0;                        // mean distance to the surface before
        std::vector<Step> steps;
        std::vector<std::vector<glm::vec3>> after; // vertices after each step
    };
    // Each test gets a new fixture, but the static run outlives them: the first caller computes it
    // with its own members, and the captured `this` is not used afterwards. This works because the
    // fixtures build identical targets and the run stores plain values only. Solver failures are
    // not checked here, so users of the run look at `solved` themselves.
    const PlainRun& plainRun() {
        static const PlainRun run = [this] {
            PlainRun r;
            std::vector<glm::vec3> source = scan->verts;
            OptimalNonrigidICP nicp(scan->faces, target);
            r.start = meanNearestDistance(source, targetTree);
            for (int i = 0; i < kPlainSteps; ++i) {
                r.steps.push_back(step(nicp, source, 10.0f, 1.0f));
                r.after.push_back(source);
            }
            return r;
        }();
        return run;
    }
    // The convergence test expects exactly six steps and the landmark test reads the third, so a
    // change here affects both.
    static constexpr int kPlainSteps = 6;

    const HeadScan* scan = nullptr;
    std::vector<glm::vec3> target;
    PointKdTree targetTree;
};

}  // namespace

TEST_F(NicpOnHead, StepsReduceTheDistanceAndConverge) {
    const double start = plainRun().start;
    const std::vector<Step>& steps = plainRun().steps;
    ASSERT_EQ(steps.size(), 6u);
    double previous = start;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(s.result.solved);
        // Each face adds three edges of four rows each, with shared edges counted twice, and each
        // vertex adds one distance row. With 17684 faces and 8844 vertices that makes 212208 +
        // 8844 = 221052 rows, and 4 * 8844 = 35376 columns. Landmark rows would come on top, but
        // this run has none.
        EXPECT_EQ(s.result.rows, 4 * 3 * int(scan->faces.size()) + int(scan->verts.size()));
        EXPECT_EQ(s.result.cols, 4 * int(scan->verts.size()));
        EXPECT_LT(s.result.meanDistanceAfter, s.result.meanDistanceBefore);
        // For the first step `previous` is the distance before any step, and the small margin
        // allows for rounding.
        EXPECT_LE(s.meanToSurface, previous + 1e-6);
        std::printf("  step %zu: to surface %.4f mm, to truth %.4f mm, %d CG iterations\n", i,
                    s.meanToSurface, s.meanToTruth, s.result.cgIterations);
        previous = s.meanToSurface;
    }
    EXPECT_LT(steps.front().meanToSurface, 0.8 * start);
    // Nearest-vertex pairs let vertices slide along the surface, but they still end nearer
    // their own warped positions than they started.
    double startToTruth = 0.0;
    for (std::size_t i = 0; i < target.size(); ++i) startToTruth += glm::length(scan->verts[i] - target[i]);
    startToTruth /= double(target.size());
    EXPECT_LT(steps.back().meanToTruth, 0.75 * startToTruth);
    // Converging: the last step changes the distance far less than the first.
    const double firstGain = start - steps[0].meanToSurface;
    // The gain of the sixth step is the fifth distance minus the sixth.
    const double lastGain = steps[steps.size() - 2].meanToSurface - steps.back().meanToSurface;
    EXPECT_LT(lastGain, 0.2 * firstGain);
}

TEST_F(NicpOnHead, LandmarksReachTheirTargets) {
    std::vector<NicpLandmark> marks;
    // Each landmark is pulled to the warped position of its own vertex, the exact answer that
    // nearest-vertex pairs can miss by sliding.
    for (int v : scan->landmarkVerts) marks.push_back({v, target[std::size_t(v)]});
    auto landmarkError = [&](const std::vector<glm::vec3>& pts) {
        double worst = 0.0;
        // The maximum is taken and not the mean, so a single landmark left behind fails the test.
        for (const NicpLandmark& l : marks) worst = std::max(worst, double(glm::length(pts[std::size_t(l.vertex)] - l.target)));
        return worst;
    };
    std::vector<glm::vec3> pulled = scan->verts;
    OptimalNonrigidICP b(scan->faces, target);
    // step() does not touch the landmarks, so this one call has to serve all three steps.
    b.setLandmarks(marks, 10.0f);
    // Three steps each: the plain run's first three, and three with the landmark rows.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(plainRun().steps[std::size_t(i)].result.solved);
        ASSERT_TRUE(step(b, pulled, 10.0f, 1.0f).result.solved);
    }
    // Index 2 is the state after the third step, so both results have had the same number of
    // steps.
    const std::vector<glm::vec3>& plain = plainRun().after[2];
    std::printf("  worst landmark error: %.4f mm without, %.4f mm with landmark rows\n",
                landmarkError(plain), landmarkError(pulled));
    EXPECT_LT(landmarkError(pulled), 0.5 * landmarkError(plain));
    EXPECT_LT(landmarkError(pulled), 0.5);
}

TEST_F(NicpOnHead, NonConvergenceIsReportedAndNothingMoves) {
    std::vector<glm::vec3> source = scan->verts;
    OptimalNonrigidICP nicp(scan->faces, target);
    NicpSolverParams capped;
    // A single iteration is too few for this system, which forces the solver to give up.
    capped.maxIterations = 1;
    nicp.setSolverParams(capped);
    // The capture has to exist before the step runs, or the message would be missed.
    testsupport::LogCapture log;
    const Step s = step(nicp, source, 10.0f, 1.0f);
    EXPECT_FALSE(s.result.solved);
    EXPECT_EQ(s.result.cgIterations, 1);
    EXPECT_EQ(source, scan->verts);
    EXPECT_TRUE(log.contains("did not converge"));
}

TEST_F(NicpOnHead, LargerStiffnessGivesASmootherStep) {
    // Measures how differently the two ends of an edge were displaced, averaged over the edges. If
    // both ends move by (1, 0, 0) the edge adds 0, so a plain shift counts as perfectly smooth.
    // Each call starts afresh from the scan, so only alpha differs between the two values.
    auto roughness = [&](float alpha) {
        std::vector<glm::vec3> source = scan->verts;
        OptimalNonrigidICP nicp(scan->faces, target);
        EXPECT_TRUE(step(nicp, source, alpha, 1.0f).result.solved);
        double sum = 0.0;
        for (const std::array<int, 2>& e : nicp.edges()) {
            const glm::vec3 di = source[std::size_t(e[0])] - scan->verts[std::size_t(e[0])];
            const glm::vec3 dj = source[std::size_t(e[1])] - scan->verts[std::size_t(e[1])];
            sum += glm::length(di - dj);
        }
        return sum / double(nicp.edges().size());
    };
    EXPECT_LT(roughness(50.0f), roughness(2.0f));
}

TEST(Nicp, EdgesListSharedEdgesTwiceAndEmptyTargetsAreNotPulled) {
    const std::vector<std::array<int, 3>> faces = {{0, 1, 2}, {2, 1, 3}};
    const std::vector<glm::vec3> noTarget;
    OptimalNonrigidICP nicp(faces, noTarget);
    nicp.edgesInit();
    // A repeated call must not append: the list below has six entries, three for each face in
    // corner order. The shared edge shows up as {1, 2} and again as {2, 1}.
    nicp.edgesInit();  // built once
    const std::vector<std::array<int, 2>> expected = {{0, 1}, {1, 2}, {2, 0}, {2, 1}, {1, 3}, {3, 2}};
    EXPECT_EQ(nicp.edges(), expected);

    nicp.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    testsupport::LogCapture log;
    // The return value counts the vertices left without a neighbour, here all four. Their weights
    // become zero, so they exert no pull.
    EXPECT_EQ(nicp.correspondencesInit(), 4);
    EXPECT_TRUE(log.contains("findNeighbor Err!"));
    nicp.weightsInit();
    EXPECT_EQ(nicp.weights, std::vector<float>(4, 0.0f));
    const std::vector<glm::vec3> before = nicp.vertices;
    // Without pairs or landmarks the stiffness rows alone do not fix a position, as moving all
    // vertices together satisfies them equally well. The step is reported as unsolved and the
    // vertices stay exactly as they were.
    EXPECT_FALSE(nicp.compute(10.0f, 1.0f).solved);
    EXPECT_EQ(nicp.vertices, before);

    // One landmark pulls the whole (stiff) patch along.
    nicp.setLandmarks({{3, {1.0f, 1.0f, 0.5f}}}, 1.0f);
    // Edges and weights from above are still in place, so the landmark is the only pull. Vertex 3
    // starts at (1, 1, 0) and has to rise by 0.5.
    ASSERT_TRUE(nicp.compute(10.0f, 1.0f).solved);
    EXPECT_NEAR(glm::length(nicp.vertices[3] - glm::vec3(1.0f, 1.0f, 0.5f)), 0.0f, 1e-3f);
}
