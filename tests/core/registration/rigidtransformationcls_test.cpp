// Landmark, region and mesh-to-mesh registration on the real head scan, moved by transforms
// applied here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "core/registration/rigidtransformationcls.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "headscan.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

namespace {

// All three components are nonzero, so a turn about this axis mixes x, y and z, and a swapped row
// or column in a fit cannot go unnoticed.
const glm::dvec3 kTiltedAxis(0.3, 1.0, 0.4);

// Runs with the given body-part type code and restores the hook afterwards.
class BodyType {
public:
    // The hook is copied before the body replaces it. Objects of this class must end in reverse
    // order of creation, or the wrong hook is put back.
    explicit BodyType(int code) : m_saved(meshHooks().bodyType) {
        meshHooks().bodyType = [code] { return code; };
    }
    ~BodyType() { meshHooks().bodyType = m_saved; }
private:
    std::function<int()> m_saved;
};

// Moves every landmark of `mesh` to the next corner of a face around it (a few mm off), so
// that the landmark fit alone is visibly wrong.
void shiftLandmarks(MeshOperationCls& mesh) {
    // Each slot is changed in place through the reference. The break is needed: without it the new
    // value would be compared with the later faces and the landmark would wander on. For a face
    // (7, 9, 12), landmark 7 becomes 9. A vertex found in no face from 1 on stays as it is.
    for (int& v : mesh.fmi) {
        for (std::size_t f = 1; f < mesh.faces.size(); ++f) {
            const FaceItem& t = mesh.faces[f];
            if (t.a == v) { v = t.b; break; }
            if (t.b == v) { v = t.c; break; }
            if (t.c == v) { v = t.a; break; }
        }
    }
}

// `motion` carries the fixed mesh to the moving one and `found` carries it back. With column
// vectors the right factor acts first, so swapping the two would measure something else.
glm::dmat4 residualOf(const glm::mat4& found, const glm::dmat4& motion) {
    return glm::dmat4(found) * motion;  // identity when `found` undoes `motion`
}

// `fixed` is built anew for each test, so tests may edit its landmarks and matrices. `scan` is
// only borrowed. A fatal failure in SetUp keeps the test body from running, so the bodies use both
// pointers unchecked.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        scan = headScan();
        ASSERT_NE(scan, nullptr);
        fixed = makeHeadMesh(*scan);
    }
    const HeadScan* scan = nullptr;
    std::unique_ptr<MeshOperationCls> fixed;
    const glm::dmat4 motion = rigidMotion(5.0, kTiltedAxis, {1.7, 1.7, -1.7});
};

}  // namespace

TEST_F(Registration, LandmarkFitRefinedByIcpRecoversTheMotion) {
    const BodyType face(1);
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    shiftLandmarks(*moving);
    RigidTransformationCls reg;

    // The same two meshes go through both calls and only the last argument differs, so the gain
    // measured below comes from the refinement alone.
    const RigidRegistrationResult coarse = reg.registerByLandmarks(registrationMesh(*fixed), registrationMesh(*moving), false);
    ASSERT_TRUE(coarse.success);
    EXPECT_EQ(coarse.landmarkPairs, 70);
    EXPECT_FALSE(coarse.refined);
    // This is a lower bound on purpose. If the shifted landmarks already fitted within 0.1
    // degrees, the refined result below would prove little.
    EXPECT_GT(rotationDegrees(residualOf(coarse.transform, motion)), 0.1);

    const RigidRegistrationResult fine = reg.registerByLandmarks(registrationMesh(*fixed), registrationMesh(*moving), true);
    ASSERT_TRUE(fine.success);
    EXPECT_TRUE(fine.refined);
    EXPECT_GT(fine.fixedCount, 500u);
    EXPECT_LT(fine.icpError, 0.5f);
    EXPECT_LT(rotationDegrees(residualOf(fine.transform, motion)), 0.05);
    EXPECT_LT(translationLength(residualOf(fine.transform, motion)), 0.02);
    // Compared exactly: the instance must keep the very matrix it returned, not one worked out
    // again.
    EXPECT_EQ(reg.meshRT(), fine.transform);
}

TEST_F(Registration, SlotsHoldingZeroAreSkipped) {
    const BodyType face(0);
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    // The zeros sit in different slots, one per mesh, and a pair needs both sides. Two pairs
    // therefore drop out and 68 of 70 remain; zeros in the same slot would cost only one.
    moving->fmi[3] = 0;
    fixed->fmi[10] = 0;
    RigidTransformationCls reg;
    const RigidRegistrationResult r = reg.registerByLandmarks(registrationMesh(*fixed), registrationMesh(*moving), false);
    EXPECT_EQ(r.landmarkPairs, 68);
    // The remaining landmarks are exact images of each other, so the limit can be tight. A zero
    // read as vertex 0 would add a false pair and break it.
    EXPECT_LT(rotationDegrees(residualOf(r.transform, motion)), 1e-3);
}

TEST_F(Registration, ChestFitsTheFirstFivePairsOnly) {
    const BodyType chest(2);
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    // These three copies must come before the fill below. Slots 20, 30 and 40 are cleared there,
    // and copying afterwards would put zeros in 5 to 7, leaving five valid pairs instead of eight.
    moving->fmi[5] = moving->fmi[20];  // pairs 5..7 disagree with the motion
    moving->fmi[6] = moving->fmi[30];
    moving->fmi[7] = moving->fmi[40];
    for (MeshOperationCls* m : {fixed.get(), moving.get()})
        std::fill(m->fmi.begin() + 8, m->fmi.end(), 0);  // eight valid pairs
    RigidTransformationCls reg;
    const RigidRegistrationResult r = reg.registerByLandmarks(registrationMesh(*fixed), registrationMesh(*moving), false);
    ASSERT_TRUE(r.success);
    // The count reports the valid pairs, not the fitted ones: eight are counted, while the small
    // residual below is only possible if the three false ones stayed out of the fit.
    EXPECT_EQ(r.landmarkPairs, 8);
    EXPECT_LT(rotationDegrees(residualOf(r.transform, motion)), 1e-3);
    EXPECT_LT(translationLength(residualOf(r.transform, motion)), 1e-3);
}

TEST_F(Registration, TypeWithoutLandmarksNeverReusesThePreviousTransform) {
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    // Calls to registerMeshWith leave their transform in this shared instance, so one mesh's
    // result could leak into the next mesh's registration.
    RigidTransformationCls& shared = getRigidTransformation();
    {
        const BodyType face(1);
        ASSERT_TRUE(moving->registerMeshWith(*fixed, false));
        // The shared transform must differ from the identity here, or the identity check at the
        // end would pass without any reset having taken place.
        EXPECT_NE(shared.meshRT(), glm::mat4(1.0f));
    }
    const BodyType none(4);
    // A different motion from the first mesh's, so a reused transform would be wrong for this one.
    auto other = makeHeadMesh(*scan, glm::mat4(rigidMotion(-8.0, {1, 0, 0}, {0, 4, 0})));
    const glm::mat4 before = other->rtModel;
    testsupport::LogCapture log;
    EXPECT_FALSE(other->registerMeshWith(*fixed, true));
    EXPECT_EQ(other->rtModel, before);
    EXPECT_EQ(shared.meshRT(), glm::mat4(1.0f));
    EXPECT_TRUE(log.contains("has no landmark set"));
    // Refinement was requested with `true`, but without a landmark fit to start from it must not
    // run at all.
    EXPECT_FALSE(log.contains("trimmed icp error"));
}

TEST_F(Registration, MeshRegistrationSetsItsMatrices) {
    const BodyType face(1);
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    // The fixed mesh gets a base matrix and a coordinate system of its own, so that the checks
    // below can tell values taken from it from defaults.
    fixed->baseMatrix = glm::mat4(glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, -300)));
    fixed->model_csys = glm::mat3(glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(0, 1, 0)));
    const glm::mat4 model = moving->modelMatrix;
    ASSERT_TRUE(moving->registerMeshWith(*fixed, true));
    EXPECT_LT(rotationDegrees(residualOf(moving->rtModel, motion)), 0.05);
    // The order matters: rtModel first brings the moving mesh onto the fixed one, then the fixed
    // mesh's base matrix places both alike.
    EXPECT_EQ(moving->baseMatrix, fixed->baseMatrix * moving->rtModel);
    EXPECT_EQ(moving->model_csys, fixed->model_csys);
    EXPECT_EQ(moving->modelMatrix, model);

    auto unmarked = makeHeadMesh(*scan, glm::mat4(motion));
    // The direct call skips zero slots, but this mesh entry refuses a mesh whose first five slots
    // are empty, and must do so before it touches baseMatrix.
    std::fill(unmarked->fmi.begin(), unmarked->fmi.begin() + 5, 0);
    const glm::mat4 base = unmarked->baseMatrix;
    testsupport::LogCapture log;
    EXPECT_FALSE(unmarked->registerMeshWith(*fixed, true));
    EXPECT_TRUE(log.contains("fmi Err!"));
    EXPECT_EQ(unmarked->baseMatrix, base);
}

TEST_F(Registration, EmptyRegionIsNotHandedToIcp) {
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    RigidTransformationCls reg;
    const glm::mat4 start = glm::mat4(rigidMotion(2.0, {0, 1, 0}, {1, 0, 0}));
    // A start other than the identity shows whether a failed call keeps the stored transform or
    // resets it.
    reg.setFreeAreaMeshRT(start);
    // A pick carries its face number in x; y and z stay 0 here.
    const std::vector<glm::vec3> facesPicked = {{100.0f, 0, 0}, {101.0f, 0, 0}};
    const std::vector<glm::vec3> outOfRange = {{1e7f, 0, 0}, {-3.0f, 0, 0}};
    struct Case { std::vector<glm::vec3> fixedPicks, movingPicks; };
    // The third case has picks, but none names an existing face. The region is empty all the same,
    // so testing the pick list alone would not be enough.
    const Case cases[] = {{{}, facesPicked}, {facesPicked, {}}, {outOfRange, facesPicked}};
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        const RigidRegistrationResult r =
            reg.registerByPartition(registrationMesh(*fixed), c.fixedPicks, registrationMesh(*moving), c.movingPicks);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(reg.freeAreaMeshRT(), start);
        EXPECT_TRUE(log.contains("ICP refinement skipped"));
        EXPECT_FALSE(log.contains("trimmed icp error"));
    }
    const glm::mat4 rt = moving->rtModel;
    EXPECT_FALSE(moving->registerMeshWithInByPartiton(*fixed, {}, facesPicked));
    EXPECT_EQ(moving->rtModel, rt);
}

TEST_F(Registration, PartitionAndFreeAreaEntries) {
    const BodyType face(1);
    auto moving = makeHeadMesh(*scan, glm::mat4(motion));
    RigidTransformationCls reg;
    const RigidRegistrationResult freeArea = reg.registerFreeAreaMesh(registrationMesh(*fixed), registrationMesh(*moving), false);
    ASSERT_TRUE(freeArea.success);
    EXPECT_EQ(freeArea.landmarkPairs, 23);

    // Every face of the front of the face, picked on both meshes (same face order).
    std::vector<glm::vec3> picks;
    // Starts at 1 because entry 0 is not a real face. Only corner a is tested, and on the fixed
    // mesh, whose positions are not turned by the motion.
    for (std::size_t f = 1; f < fixed->faces.size(); ++f)
        if (fixed->verts[std::size_t(fixed->faces[f].a)].vert.z > 40.0f) picks.emplace_back(float(f), 0, 0);
    ASSERT_GT(picks.size(), 200u);
    const RigidRegistrationResult part = reg.registerByPartition(registrationMesh(*fixed), picks, registrationMesh(*moving), picks);
    ASSERT_TRUE(part.success);
    EXPECT_LT(rotationDegrees(residualOf(part.transform, motion)), 0.05);

    // The picked (treated) region stays out of the free-area points registration.
    const RigidRegistrationResult points = reg.registerFreeAreaPoints(registrationMesh(*fixed), picks, registrationMesh(*moving), picks);
    ASSERT_TRUE(points.success);
    EXPECT_TRUE(points.refined);
    // The points registration has its own stored transform, read apart from meshRT and
    // freeAreaMeshRT.
    EXPECT_EQ(reg.freeAreaPointsRT(), points.transform);
    EXPECT_LT(rotationDegrees(residualOf(points.transform, motion)), 0.05);
}

TEST_F(Registration, SharedInstanceServesSeveralThreads) {
    const BodyType face(1);
    const int kThreads = 4;
    std::vector<glm::dmat4> motions;
    std::vector<std::unique_ptr<MeshOperationCls>> movers;
    for (int i = 0; i < kThreads; ++i) {
        // Every thread gets its own motion, from 2.0 with offset (0, 1, 0) up to 5.0 with offset
        // (3, 1, -1.5), so results swapped between threads fail the check.
        motions.push_back(rigidMotion(2.0 + i, kTiltedAxis, {double(i), 1.0, -0.5 * i}));
        movers.push_back(makeHeadMesh(*scan, glm::mat4(motions.back())));
    }
    // Sized before the threads start. Each worker writes only its own element and the vector never
    // grows, so the results need no lock.
    std::vector<RigidRegistrationResult> results(kThreads);
    std::atomic<bool> done{false};
    // Reads the stored transform all the while the workers replace it, to exercise reading and
    // writing at the same time.
    std::thread reader([&] {
        while (!done) (void)getRigidTransformation().meshRT();
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back([&, i] {
            // The returned value is what gets checked. meshRT() holds whichever thread stored
            // last, so it cannot be matched to a worker.
            results[std::size_t(i)] = getRigidTransformation().registerByLandmarks(
                registrationMesh(*fixed), registrationMesh(*movers[std::size_t(i)]), true);
        });
    // The workers are joined first so the reader overlaps their whole run. The flag must then be
    // set before the reader is joined, or that join would never return. The assertions wait until
    // all threads are joined, because leaving early with a joinable thread would end the program.
    for (std::thread& t : workers) t.join();
    done = true;
    reader.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(results[std::size_t(i)].success);
        EXPECT_LT(rotationDegrees(residualOf(results[std::size_t(i)].transform, motions[std::size_t(i)])), 0.05);
    }
}

// ---------------------------------------------------------------- building blocks

TEST(RegistrationBlocks, BoundingBoxAndCrop) {
    const RegistrationBox empty = RigidTransformationCls::calPointsBoundingBox({});
    // The minima start at 10000 and the maxima at -10000, and z is then widened by 15 each way:
    // 10000 - 15 = 9985 and -10000 + 15 = -9985. Each minimum exceeds its maximum, so such a box
    // contains nothing.
    const RegistrationBox expected = {10000, -10000, 10000, -10000, 9985, -9985};
    EXPECT_EQ(empty, expected);

    const RegistrationBox box = RigidTransformationCls::calPointsBoundingBox({{0, 0, 0}, {10, 5, 2}});
    std::vector<VertItem> items(4);
    items[0].vert = {5, 2, 17};       // on the widened bound 2 + 15
    items[1].vert = {5, 2, 17.01f};   // beyond it
    items[2].vert = {5, 2, -15};      // on the lower bound
    items[3].vert = {10.01f, 2, 0};   // outside in x (not widened)
    std::vector<VertItem> out;
    RigidTransformationCls::cropVertItemsByBox(items, box, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].vert, items[0].vert);
    EXPECT_EQ(out[1].vert, items[2].vert);
}

TEST(RegistrationBlocks, PickedFaceCorners) {
    // Two faces sharing the edge 2-3, and a lone vertex 5 inside the box.
    std::vector<VertItem> verts(6);
    // Vertex i lies at x = i, so a position read back names its vertex.
    for (std::size_t i = 0; i < verts.size(); ++i) verts[i].vert = glm::vec3(float(i), 0, 0);
    const std::vector<FaceItem> faces = {{0, 0, 0, 0}, {1, 2, 3, 1}, {3, 2, 4, 2}};
    // The fraction is cut off: 1.7 means face 1. Rounding would pick face 2 twice and lose vertex
    // 1.
    const std::vector<glm::vec3> picks = {{1.7f, 0, 0}, {2.0f, 0, 0}};  // faces 1 and 2
    std::vector<VertItem> corners;
    RigidTransformationCls::collectFaceVertItems(verts, faces, picks, corners);
    // Two faces have six corners, but 2 and 3 are shared and must appear once, which leaves 1, 2,
    // 3 and 4.
    ASSERT_EQ(corners.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(corners[i].vert.x, float(i + 1));

    std::vector<VertItem> outside;
    // The box holds all six vertices, so only the picked faces decide. Vertex 0 belongs to the
    // unpicked entry 0 and stays, as does the lone vertex 5.
    RigidTransformationCls::collectVertItemsInBoxOutsideFaces(verts, faces, {-1, 10, -1, 1, -1, 1},
                                                              picks, outside);
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[0].vert.x, 0.0f);
    EXPECT_EQ(outside[1].vert.x, 5.0f);
}

TEST(RegistrationBlocks, FailedIcpKeepsTheSeedAndGivesTheIdentity) {
    std::vector<VertItem> few(3);
    few[1].vert = {1, 0, 0};
    few[2].vert = {0, 1, 0};
    RigidTransformationCls reg;
    // A marker value that the failed call must leave alone. Matching a set with itself would also
    // give the identity, so the error and the log are what reveal the failure.
    float error = 100.0f;
    testsupport::LogCapture log;
    EXPECT_EQ(reg.trimmedICP(few, few, error), glm::mat4(1.0f));
    EXPECT_EQ(error, 100.0f);
    EXPECT_TRUE(log.contains("ICP failed!"));
}
