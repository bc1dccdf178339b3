// Permanent removal of clipped faces through the view facade: the lists are swapped by a
// render task that then re-binds the model and runs a clip pass; records on removed faces
// follow; a scan of the program's own format is saved, one from another source is not.
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/teardownservices.h"
#include "app/wiring/viewwiring.h"
#include "core/io/examplemodel.h"
#include "core/mesh/faceremoval.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/nullgpusteps.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/system/waituntil.h"

namespace {

// GPU steps that record what the render thread was asked to do, with the face count the
// model had at that moment.
class RecordingSteps : public NullGpuSteps {
public:
    std::mutex m;
    std::vector<std::string> calls;
    std::vector<size_t> faceCounts;
    void add(const char* what, MeshOperationCls* model) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(what);
        MeshOperationCls* used = model ? model : jsonHubs::getInstance()->JSM.load();
        faceCounts.push_back(used ? used->faces.size() : 0);
    }
    void bindModel(MeshOperationCls* model) override { add("bindModel", model); }
    void clipPass(MeshOperationCls* model) override { add("clipPass", model); }
};

std::unique_ptr<MeshOperationCls> head() {
    ExampleHeadParams p;
    p.latitudeRings = 60;
    p.longitudeSegments = 80;
    p.textureWidth = 128;
    p.textureHeight = 64;
    auto m = std::move(makeExampleHead(p).mesh);
    m->updateMeshData(true);
    return m;
}

float l1(const glm::vec3& a, const glm::vec3& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        steps_ = std::make_shared<RecordingSteps>();
        installModelGpuSteps(steps_);
        model_ = head();
        jsonHubs::getInstance()->JSM.store(model_.get());
        frames_ = std::make_unique<FrameThread>();
        if (!frames_->ready()) GTEST_SKIP() << "no OpenGL 4.5 core context";
        frames_->start();
        backends::WaitLimits limits = getBackends()->waitLimits();
        limits.saveMs = 60000;
        getBackends()->setWaitLimits(limits);
    }
    void TearDown() override {
        if (frames_) {
            testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
            frames_.reset();
        }
        jsonHubs::getInstance()->JSM.store(nullptr);
        installModelGpuSteps(nullptr);
    }
    std::shared_ptr<RecordingSteps> steps_;
    std::unique_ptr<MeshOperationCls> model_;
    std::unique_ptr<FrameThread> frames_;
    ScopedTable<FacadeServices> savedFacade_{facadeServices()};
    ScopedTable<TearDownServices> savedTearDowns_{tearDownServices()};
};

}  // namespace

TEST_F(Removal, FacesAroundTheNoseTipGoAndTheLandmarkStaysOnItsNearestVertex) {
    MeshOperationCls& m = *model_;
    const glm::vec3 tip = m.fmiCoords[30];
    std::set<int> removed;
    for (size_t f = 1; f < m.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (glm::distance(m.verts[m.faces[f][k]].vert, tip) < 10.0f) {
                m.faces[f].index = -static_cast<int>(f);
                removed.insert(static_cast<int>(f));
                break;
            }
    ASSERT_TRUE(removed.count(m.fmiFace[30]));
    // Brute force: kept vertices in old order, and the kept vertex L1-nearest to the tip.
    std::set<int> used;
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (!removed.count(static_cast<int>(f)))
            for (int k = 0; k < 3; ++k) used.insert(m.faces[f][k]);
    int nearest = -1, newIndex = 0, expectedIndex = -1;
    float best = std::numeric_limits<float>::infinity();
    for (int v : used) {
        if (l1(m.verts[v].vert, tip) < best) {
            best = l1(m.verts[v].vert, tip);
            nearest = v;
            expectedIndex = newIndex;
        }
        ++newIndex;
    }
    ASSERT_GE(nearest, 0);
    const size_t keptFaces = m.faces.size() - removed.size();

    // Records of other owners follow through their hooks.
    int remappedLine = -2, remappedKpt = -2;
    const int lineFace = *removed.begin();
    facadeServices().remapTeachingLineFaces = [&](const FacadeServices::FaceRemap& f) { remappedLine = f(lineFace, tip); };
    facadeServices().remapSoftTissueKptFaces = [&](const FacadeServices::FaceRemap& f) { remappedKpt = f(999999, tip); };
    std::vector<std::string> saves;
    tearDownServices().saveTeachingLines = [&](const QString& name, bool save) {
        saves.push_back("lines " + name.toStdString() + (save ? " true" : " false"));
    };
    tearDownServices().saveSoftTissueKpt = [&](bool save) { saves.push_back(save ? "kpt true" : "kpt false"); };
    int saveRuns = 0;
    const QMetaObject::Connection c =
        QObject::connect(getBackends(), &backends::isSaveThreadFinished, [&saveRuns](bool) { ++saveRuns; });

    ASSERT_TRUE(getBackends()->applyRemovement(false));
    EXPECT_EQ(m.faces.size(), keptFaces);
    EXPECT_EQ(m.verts.size(), used.size());
    EXPECT_EQ(m.fmi[30], expectedIndex) << "the rebuild keeps the landmark on its new vertex";
    ASSERT_GE(m.fmiFace[30], 0);
    bool corner = false;
    for (int k = 0; k < 3; ++k) corner = corner || m.faces[m.fmiFace[30]][k] == expectedIndex;
    EXPECT_TRUE(corner);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        ASSERT_EQ(m.faces[f].index, static_cast<int>(f));
        for (int k = 0; k < 3; ++k) ASSERT_LT(m.faces[f][k], static_cast<int>(m.verts.size()));
    }
    // The render thread re-bound the model and ran a clip pass on the new lists.
    {
        std::lock_guard<std::mutex> lock(steps_->m);
        ASSERT_EQ(steps_->calls, (std::vector<std::string>{"bindModel", "clipPass"}));
        EXPECT_EQ(steps_->faceCounts, (std::vector<size_t>{keptFaces, keptFaces}));
    }
    EXPECT_GE(remappedLine, 0);
    EXPECT_LT(remappedLine, static_cast<int>(keptFaces));
    EXPECT_EQ(remappedKpt, 999999) << "a face outside the old range is left alone";
    EXPECT_GE(saveRuns, 2) << "the save as ran";
    // No scan is open in the hub here: the save fails, and no side file is written (the
    // lines and points are written only into the side file of a new scan that was saved).
    EXPECT_TRUE(saves.empty()) << saves.front();

    // Nothing marked any more: no change, no save.
    const int runs = saveRuns;
    EXPECT_FALSE(getBackends()->applyRemovement(false));
    EXPECT_EQ(saveRuns, runs);
    QObject::disconnect(c);
}

TEST_F(Removal, AModelFromAnotherSourceIsChangedInMemoryOnly) {
    MeshOperationCls& m = *model_;
    m.thirdParty = 1;
    m.faces[0].index = -1;  // face 0 is a face like any other here
    m.faces[5].index = -5;
    const size_t before = m.faces.size();
    int saveRuns = 0;
    const QMetaObject::Connection c =
        QObject::connect(getBackends(), &backends::isSaveThreadFinished, [&saveRuns](bool) { ++saveRuns; });
    bool saved = false;
    tearDownServices().saveTeachingLines = [&](const QString&, bool) { saved = true; };
    ASSERT_TRUE(getBackends()->applyRemovement(false));
    EXPECT_EQ(m.faces.size(), before - 2);
    EXPECT_EQ(saveRuns, 0);
    EXPECT_FALSE(saved);
    QObject::disconnect(c);
}

// The window's save as: a cut still pending is made permanent before the scan is written,
// whatever the model's source; without a cut the save runs on the model as it is.
TEST_F(Removal, SaveAsWithACutPendingSavesOnlyTheKeptFaces) {
    const struct {
        bool thirdParty, cut;
    } cases[] = {{false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.thirdParty ? "another source" : "own format") + (c.cut ? ", cut" : ", no cut"));
        // Each case on a fresh head; the heads live to the end of the process, as the render
        // thread may still hold one it read from the hub.
        static std::vector<std::unique_ptr<MeshOperationCls>> heads;
        heads.push_back(head());
        MeshOperationCls& m = *heads.back();
        jsonHubs::getInstance()->JSM.store(&m);
        m.thirdParty = c.thirdParty;
        if (c.cut)
            for (size_t f = 10; f < 30; ++f) m.faces[f].index = -static_cast<int>(f);
        const size_t expected = m.faces.size() - (c.cut ? 20 : 0);
        // What the save finds when it starts.
        std::vector<size_t> facesAtSave;
        std::vector<bool> markedAtSave;
        const QMetaObject::Connection conn =
            QObject::connect(getBackends(), &backends::isSaveThreadFinished, [&](bool finished) {
                if (finished) return;
                facesAtSave.push_back(m.faces.size());
                markedAtSave.push_back(FaceRemoval::hasMarkedFaces(m));
            });
        getBackends()->saveAsNewScan(false);
        QObject::disconnect(conn);
        EXPECT_EQ(m.faces.size(), expected);
        ASSERT_EQ(facesAtSave.size(), 1u) << "one save";
        EXPECT_EQ(facesAtSave[0], expected);
        EXPECT_FALSE(markedAtSave[0]) << "no face still marked removed when the save starts";
        testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
    }
}

// ---------------------------------------------------------------- plane and ray-line drags

TEST_F(Removal, PlaneAndRayDragsFollowTheScreenDirectionsOfTheCurrentModel) {
    MeshOperationCls& m = *model_;
    // Screen right and up in model coordinates: columns 0 and 1 of inverse(model * inverse(align)).
    m.alignMatrix = glm::mat4(1.0f);
    m.modelMatrix = glm::mat4(glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, 1));
    const glm::vec3 right = glm::vec3(glm::inverse(m.modelMatrix)[0]), up = glm::vec3(glm::inverse(m.modelMatrix)[1]);
    glm::vec3 planePoint(1, 2, 3), planeNormal(0, 1, 0), rayPoint(0, 0, 0), rayDir(1, 0, 0);
    facadeServices().planeRecord = [&] { return FacadeServices::DragRecord{&planePoint, &planeNormal}; };
    facadeServices().rayLineRecord = [&] { return FacadeServices::DragRecord{&rayPoint, &rayDir}; };

    getBackends()->movePlane(10, 2);
    EXPECT_LT(glm::distance(planePoint, glm::vec3(1, 2, 3) + 0.1f * right), 1e-6f);
    getBackends()->movePlane(3, 3);
    EXPECT_LT(glm::distance(planePoint, glm::vec3(1, 2, 3) + 0.1f * right), 1e-6f) << "equal magnitudes move nothing";
    // (0, 100): the normal turns by 0.1 rad about screen-right.
    getBackends()->rotatePlane(0, 100);
    const glm::vec3 expected = std::cos(0.1f) * glm::vec3(0, 1, 0) + std::sin(0.1f) * glm::cross(right, glm::vec3(0, 1, 0));
    EXPECT_LT(glm::distance(planeNormal, expected), 1e-6f);

    getBackends()->moveRayLine(-1, -30);
    EXPECT_LT(glm::distance(rayPoint, -0.3f * up), 1e-6f);
    getBackends()->rotateRayLine(0, 0);
    EXPECT_EQ(rayDir, glm::vec3(1, 0, 0));
    facadeServices().planeRecord = nullptr;
    facadeServices().rayLineRecord = nullptr;
    getBackends()->movePlane(10, 0);  // no record: logged, nothing happens

    // The program's wiring: the morph backend's mirror plane and ray line.
    installMorphRecordServices();
    morphBackends* mb = getMorphBackends();
    const morphBackends::PlaneRecord planeBefore = mb->mirrorPlane;
    const morphBackends::RayLineRecord rayBefore = mb->rayLine;
    mb->mirrorPlane.vert = glm::vec3(1, 2, 3);
    mb->mirrorPlane.norm = glm::vec3(0, 1, 0);
    mb->rayLine.point = glm::vec3(0, 0, 0);
    mb->rayLine.dir = glm::vec3(1, 0, 0);
    getBackends()->movePlane(10, 2);
    EXPECT_LT(glm::distance(mb->mirrorPlane.vert, glm::vec3(1, 2, 3) + 0.1f * right), 1e-6f);
    getBackends()->rotatePlane(0, 100);
    EXPECT_LT(glm::distance(mb->mirrorPlane.norm, expected), 1e-6f);
    getBackends()->moveRayLine(-1, -30);
    EXPECT_LT(glm::distance(mb->rayLine.point, -0.3f * up), 1e-6f);
    getBackends()->rotateRayLine(0, 100);
    const glm::vec3 turned = std::cos(0.1f) * glm::vec3(1, 0, 0) + std::sin(0.1f) * glm::cross(right, glm::vec3(1, 0, 0));
    EXPECT_LT(glm::distance(mb->rayLine.dir, turned), 1e-6f);
    mb->mirrorPlane = planeBefore;
    mb->rayLine = rayBefore;
}

// An imported mesh carries its normalising scale in the model matrix (alignMatrix stays the
// identity): a drag moves the plane as far in model units (mm) as on a scan of the program's
// own, not 1/scale times as far.
TEST_F(Removal, PlaneDragsOnAnImportedMeshMoveInModelUnits) {
    MeshOperationCls& m = *model_;
    const float importScale = 250.0f / 180.0f * 0.006f;  // a 180 mm head shown 1.5 high
    m.alignMatrix = glm::mat4(1.0f);
    m.modelMatrix = glm::mat4(glm::vec4(0, 0, importScale, 0), glm::vec4(0, importScale, 0, 0),
                              glm::vec4(importScale, 0, 0, 0), glm::vec4(0, -0.1f, 0, 1));
    ASSERT_NEAR(glm::length(m.getViewXDir()), 1.0f / importScale, 1e-2f) << "the raw direction carries the scale";
    ScopedTable<FacadeServices> drags(facadeServices());  // the records end with this test
    glm::vec3 planePoint(1, 2, 3), planeNormal(0, 1, 0), rayPoint(0, 0, 0), rayDir(1, 0, 0);
    facadeServices().planeRecord = [&] { return FacadeServices::DragRecord{&planePoint, &planeNormal}; };
    facadeServices().rayLineRecord = [&] { return FacadeServices::DragRecord{&rayPoint, &rayDir}; };
    // Screen right is model +z here, screen up model +y.
    getBackends()->movePlane(10, 2);
    EXPECT_LT(glm::distance(planePoint, glm::vec3(1, 2, 3.1f)), 1e-5f);
    getBackends()->moveRayLine(-1, -30);
    EXPECT_LT(glm::distance(rayPoint, glm::vec3(0, -0.3f, 0)), 1e-5f);
    // Turns do not depend on the scale: (0, 100) turns the normal by 0.1 rad about screen right.
    getBackends()->rotatePlane(0, 100);
    const glm::vec3 expected = std::cos(0.1f) * glm::vec3(0, 1, 0) + std::sin(0.1f) * glm::cross(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
    EXPECT_LT(glm::distance(planeNormal, expected), 1e-5f);
}

// ---------------------------------------------------------------- a removal given up on

namespace {
// Holds the render thread inside one task until release() (or 60 s).
class RenderThreadHold {
public:
    RenderThreadHold() {
        auto entered = entered_;
        auto released = released_;
        getRenderHubs()->addTask([entered, released] {
            entered->store(true);
            waitUntil([&] { return released->load(); }, std::chrono::milliseconds(60000), std::chrono::milliseconds(5),
                      "the test's hold of the render thread was not released");
        });
        held_ = testsupport::pumpEventsUntil([entered] { return entered->load(); }, 60000);
    }
    ~RenderThreadHold() { release(); }
    bool held() const { return held_; }
    void release() { released_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> entered_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    bool held_ = false;
};
}  // namespace

// The render thread is held past the removal's wait: the removal reports that nothing was
// removed, and once the thread is released its queued task removes nothing either.
TEST_F(Removal, ARemovalGivenUpOnRemovesNothingLater) {
    MeshOperationCls& m = *model_;
    for (size_t f = 10; f < 30; ++f) m.faces[f].index = -static_cast<int>(f);
    const size_t faces = m.faces.size(), verts = m.verts.size();
    backends::WaitLimits limits = getBackends()->waitLimits();
    limits.saveMs = 300;
    getBackends()->setWaitLimits(limits);
    int saveRuns = 0;
    const QMetaObject::Connection c =
        QObject::connect(getBackends(), &backends::isSaveThreadFinished, [&saveRuns](bool) { ++saveRuns; });

    RenderThreadHold hold;
    ASSERT_TRUE(hold.held());
    testsupport::LogCapture log;
    EXPECT_FALSE(getBackends()->applyRemovement(false));
    EXPECT_TRUE(log.contains("the faces were not removed; nothing saved"));
    hold.release();
    // The queued task runs once the thread is released, and does nothing.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return log.contains("the removal was given up before it ran"); }, 60000));
    EXPECT_EQ(m.faces.size(), faces) << "the faces stay";
    EXPECT_EQ(m.verts.size(), verts);
    EXPECT_TRUE(FaceRemoval::hasMarkedFaces(m)) << "the cut is still pending, as the user was told";
    {
        std::lock_guard<std::mutex> lock(steps_->m);
        EXPECT_TRUE(steps_->calls.empty()) << "nothing re-bound";
    }
    EXPECT_EQ(saveRuns, 0);
    QObject::disconnect(c);
}
