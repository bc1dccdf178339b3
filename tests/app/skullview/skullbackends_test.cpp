// The skull view's facade: its state at construction, colours, the loader's refusals and
// replacement, the drag table, the active slot, the jaw that follows a registered jaw, the
// match points' alpha threshold, the box overlay, the lip line on the example head and the
// view change through the program's own wiring.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>

#include "app/skull/skullbackends.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/panelservices.h"
#include "app/wiring/paneljobs.h"
#include "app/wiring/viewwiring.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/skullgeometry.h"
#include "core/skull/dicomzip.h"
#include "render/passes/meshrender.h"
#include "render/objects/skullmesh.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "support/dicomzipfixture.h"
#include "support/jawfixture.h"
#include "support/meshfixtures.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

void expectMatNear(const glm::mat4& a, const glm::mat4& b, float tol = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << "column " << c << " row " << r;
}

class SkullFacade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(jawfix::writeJawFiles(dir_->path() + "/jaws"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        scan_ = meshfix::makeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
        scan_->baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.006f));
        scan_->modelMatrix = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)) * scan_->baseMatrix;
        meshHooks().currentModel = [this] { return scan_.get(); };
        meshHooks().resetCamera = [] { getCamera()->reset(); };
    }
    void TearDown() override {
        backend.deleteMeshes();
        getRenderHubs()->setViewRender("skullRender", {});
        getRenderHubs()->removeOverlayRender("showCBBox");
    }
    static QUrl jaw(const char* name) { return QUrl::fromLocalFile(dir_->path() + "/jaws/" + name); }
    // The scan as the hub's model and a jaw in slot 1 of the program's backend, 5 units beside
    // the scan; `relative` its pose relative to the scan. Null when the jaw did not load.
    SkullMesh* wiredJaw(glm::mat4& relative) {
        MeshOperationCls* scan = scan_.get();
        jsonHubs::getInstance()->JSM.store(scan);
        SkullBackends* program = getSkullBackends();
        if (!program->loadMesh(1, jaw("jaw_binary.stl"))) return nullptr;
        SkullMesh* mesh = program->meshSlots[1];
        mesh->modelMatrix = scan->modelMatrix * glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0));
        relative = glm::inverse(scan->modelMatrix) * mesh->modelMatrix;
        return mesh;
    }

    SkullBackends backend;
    std::unique_ptr<MeshOperationCls> scan_;
    ScopedTable<MeshHooks> savedHooks_{meshHooks()};
    static QTemporaryDir* dir_;
};
QTemporaryDir* SkullFacade::dir_ = nullptr;

TEST_F(SkullFacade, ConstructionAndColours) {
    SkullBackends fresh;
    for (SkullMesh* m : fresh.meshSlots) EXPECT_EQ(m, nullptr);
    ASSERT_EQ(fresh.meshSlots.size(), 3u);
    EXPECT_EQ(fresh.alphas, std::vector<double>(3, 0.5));
    EXPECT_EQ(fresh.colours[0], glm::vec3(0.8f));
    EXPECT_EQ(fresh.colours[1], glm::vec3(1.0f));
    EXPECT_EQ(fresh.colours[2], glm::vec3(1.0f));
    EXPECT_EQ(fresh.currentModelAlpha, 0.5);
    EXPECT_EQ(fresh.activeSlot, 0);
    EXPECT_NE(fresh.pickState, 0);  // no pick requested
    EXPECT_EQ(fresh.lipLineTool, nullptr);
    fresh.setMeshColors();
    EXPECT_EQ(fresh.colours[0], glm::vec3(0.8f));
    EXPECT_EQ(fresh.colours[1], glm::vec3(109, 238, 119) / 255.0f);
    EXPECT_EQ(fresh.colours[2], glm::vec3(189, 211, 19) / 255.0f);
    EXPECT_FALSE(fresh.loadDicomForZip("bone.zip"));
}

// A zip of CT slices (a ball of bone, radius 20 mm): its bone surface becomes the bone in
// slot 0, the active slot; a file that is no series leaves the slot as it was.
TEST_F(SkullFacade, DicomZipBecomesTheBone) {
    const dicomzipfixture::Ball ball;
    const QString zip = dir_->path() + "/ball.zip";
    ASSERT_TRUE(dicomzipfixture::writeBallZip(zip, ball));
    backend.setCurrentActiveMeshIndex(2);
    std::vector<bool> finished;
    QStringList refusals;
    QObject::connect(&backend, &SkullBackends::dicomLoadFinished, [&finished, &refusals](bool ok, const QString& refusal) {
        finished.push_back(ok);
        refusals << refusal;
    });
    // The end reported, and the job's own end (a next load starts once the last has ended).
    auto waitFinished = [&finished](size_t n) {
        return testsupport::pumpEventsUntil(
            [&finished, n] { return finished.size() >= n && !getPanelJobs()->skull().busy(); }, 60000);
    };
    ASSERT_TRUE(backend.loadDicomForZip(QUrl::fromLocalFile(zip).toString())) << "the job started";
    ASSERT_TRUE(waitFinished(1));
    EXPECT_TRUE(finished[0]);
    SkullMesh* bone = backend.meshSlots[0];
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(backend.currentActiveMeshIndex(), 0);
    ASSERT_FALSE(bone->verts.empty());
    EXPECT_EQ(bone->normals.size(), bone->verts.size());
    // The surface in patient mm, wherever the mesh's own origin was put.
    glm::dvec3 mean(0.0);
    for (const glm::vec3& v : bone->referenceVerts) mean += glm::dvec3(v);
    mean /= double(bone->referenceVerts.size());
    EXPECT_NEAR(glm::length(mean - ball.centre), 0.0, 0.2);
    for (size_t i = 0; i < bone->referenceVerts.size(); i += 53)
        EXPECT_NEAR(glm::length(glm::dvec3(bone->referenceVerts[i]) - ball.centre), ball.radius, 0.1);

    testsupport::LogCapture log;
    EXPECT_TRUE(backend.loadDicomForZip(dir_->path() + "/jaws/jaw_binary.stl"));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_FALSE(finished[1]);
    EXPECT_TRUE(log.contains("is refused: not a zip file"));
    EXPECT_EQ(refusals.value(1), QString::fromUtf8("导入文件有误"));
    EXPECT_EQ(backend.meshSlots[0], bone) << "the bone stays";
    // A series with a hole (slices 10 to 14 left out): refused, and the user is told why.
    std::vector<std::pair<std::string, std::string>> holed;
    for (int k = 0; k < ball.slices; ++k)
        if (k < 10 || k > 14) holed.emplace_back("IM" + std::to_string(k) + ".dcm", dicomzipfixture::ballSliceFile(ball, k));
    ASSERT_TRUE(dicomzipfixture::writeZip(dir_->path() + "/holed.zip", holed));
    EXPECT_TRUE(backend.loadDicomForZip(dir_->path() + "/holed.zip"));
    ASSERT_TRUE(waitFinished(3));
    EXPECT_FALSE(finished[2]);
    EXPECT_EQ(refusals.value(2), QString::fromUtf8(dicomZipRefusalKey(DicomZipRefusal::UnevenGaps)));
    EXPECT_EQ(backend.meshSlots[0], bone) << "the bone stays";
    EXPECT_FALSE(backend.loadDicomForZip(dir_->path() + "/no such.zip"));

    // The panel closing cancels the job: whatever it built stays out of the slot.
    ASSERT_TRUE(backend.loadDicomForZip(zip));
    ASSERT_TRUE(getPanelJobs()->skull().cancelAndWait(60000, "the test closes the panel"));
    ASSERT_TRUE(testsupport::pumpEventsUntil([] { return !getPanelJobs()->skull().busy(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 3u) << "no end reported for a cancelled load";
    EXPECT_EQ(backend.meshSlots[0], bone);
}

// What the user is told of a zip with a damaged slice: the damaged slice, counted, not the
// hole it leaves. And the panel closing while the bone surface is being built (a noise
// series: its surface is counted and built from every 3rd sample, about a second of work):
// the tear-down's wait for the panel's jobs ends as soon as the surface asks for the cancel,
// nothing is reported and the bone slot stays as it was.
TEST_F(SkullFacade, DicomRefusalNamesTheDamageAndAClosedPanelEndsTheSurface) {
    struct Finished {
        bool ok;
        QString refusal;
        int count;
    };
    std::vector<Finished> finished;
    QObject::connect(&backend, &SkullBackends::dicomLoadFinished,
                     [&finished](bool ok, const QString& refusal, int count) { finished.push_back({ok, refusal, count}); });
    const auto waitFinished = [&finished](size_t n) {
        return testsupport::pumpEventsUntil(
            [&finished, n] { return finished.size() >= n && !getPanelJobs()->skull().busy(); }, 60000);
    };
    dicomzipfixture::Ball ball;
    ball.slices = 20;
    ASSERT_TRUE(dicomzipfixture::writeBytes(dir_->path() + "/damaged.zip", dicomzipfixture::truncatedSliceZip(ball, 9)));
    ASSERT_TRUE(backend.loadDicomForZip(dir_->path() + "/damaged.zip"));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_FALSE(finished[0].ok);
    EXPECT_EQ(finished[0].refusal, QString::fromUtf8(dicomZipRefusalKey(DicomZipRefusal::DamagedSlices)));
    EXPECT_EQ(finished[0].count, 1);
    EXPECT_EQ(backend.meshSlots[0], nullptr);

    const QString noise = dir_->path() + "/noise.zip";
    ASSERT_TRUE(dicomzipfixture::writeBytes(noise, dicomzipfixture::noiseZip(256, 256, 100)));
    testsupport::LogCapture log;
    ASSERT_TRUE(backend.loadDicomForZip(noise));
    // The series is read; the surface comes next.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&log] { return log.contains("readDicomZip: 100 slices of 256 x 256"); }, 120000));
    EXPECT_TRUE(getPanelJobs()->cancelAndWait(QStringLiteral("skull"), "the test closes the panel"))
        << "the job ended within the tear-down's limit";
    EXPECT_FALSE(getPanelJobs()->skull().busy());
    EXPECT_TRUE(log.contains("loadDicomForZip: cancelled while the bone surface was built; nothing loaded"))
        << log.lines().join('\n').toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1u) << "no end reported for a cancelled load";
    EXPECT_EQ(backend.meshSlots[0], nullptr);
}

TEST_F(SkullFacade, LoaderRefusalsAndReplacement) {
    testsupport::LogCapture log;
    // Slot 0 has no loader, even for a readable file; slots outside 0..2, empty and
    // non-local URLs are refused.
    EXPECT_FALSE(backend.loadMesh(0, jaw("jaw_binary.stl")));
    EXPECT_EQ(backend.meshSlots[0], nullptr);
    EXPECT_FALSE(backend.loadMesh(3, jaw("jaw_binary.stl")));
    EXPECT_FALSE(backend.loadMesh(-1, jaw("jaw_binary.stl")));
    EXPECT_FALSE(backend.loadMesh(1, QUrl()));
    EXPECT_FALSE(backend.loadMesh(1, QUrl("http://example.invalid/jaw.stl")));
    EXPECT_FALSE(backend.loadMesh(1, jaw("empty.stl")));
    EXPECT_EQ(backend.meshSlots[1], nullptr);

    // A file URL with "///" is a local path (not a relative one).
    const std::size_t before = getRenderHubs()->pendingTaskCount();
    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_binary.stl")));
    EXPECT_TRUE(log.contains("loadMesh filePath:\t" + dir_->path() + "/jaws/jaw_binary.stl"));
    SkullMesh* first = backend.meshSlots[1];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(backend.activeSlot, 1);
    EXPECT_TRUE(getRenderHubs()->hasViewRender("skullRender"));
    expectMatNear(first->modelMatrix, scan_->modelMatrix);
    expectMatNear(first->frontMatrix, scan_->baseMatrix);
    // A failed load keeps the slot's mesh.
    EXPECT_FALSE(backend.loadMesh(1, jaw("jaw.png")));
    EXPECT_EQ(backend.meshSlots[1], first);
    // A second load replaces it: its set-up and the old one's release go to the render thread.
    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_colour.ply")));
    EXPECT_NE(backend.meshSlots[1], first);
    EXPECT_TRUE(backend.meshSlots[1]->vertexColorValid);
    EXPECT_EQ(getRenderHubs()->pendingTaskCount(), before + 3);
}

// Drags: horizontal, vertical, or nothing.
TEST_F(SkullFacade, DragTable) {
    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_binary.stl")));
    ASSERT_TRUE(backend.loadMesh(2, jaw("jaw_ascii.stl")));
    SkullMesh* upper = backend.meshSlots[1];
    SkullMesh* lower = backend.meshSlots[2];
    const glm::mat4 start = upper->modelMatrix;
    struct Case {
        int dx, dy;
        glm::mat4 sceneTurn;  // on the left of every mesh's matrix
    };
    const Case cases[] = {
        {3, -3, glm::mat4(1.0f)},
        {1, 1, glm::mat4(1.0f)},
        {100, 0, glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0))},
        {0, 100, glm::rotate(glm::mat4(1.0f), -0.3f, glm::vec3(1, 0, 0))},
        {2, 1, glm::rotate(glm::mat4(1.0f), 0.006f, glm::vec3(0, 1, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drag (" << c.dx << ", " << c.dy << ")");
        upper->modelMatrix = lower->modelMatrix = start;
        EXPECT_TRUE(backend.rotate(c.dx, c.dy));
        expectMatNear(upper->modelMatrix, c.sceneTurn * start);
        expectMatNear(lower->modelMatrix, c.sceneTurn * start);
    }
    // The active mesh only: moves in the scene, turns about its own origin.
    backend.setCurrentActiveMeshIndex(2);
    upper->modelMatrix = lower->modelMatrix = start;
    EXPECT_TRUE(backend.moveMesh(100, 0));
    expectMatNear(lower->modelMatrix, glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0, 0)) * start);
    expectMatNear(upper->modelMatrix, start);
    EXPECT_TRUE(backend.moveMesh(3, -3));
    expectMatNear(lower->modelMatrix, glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0, 0)) * start);
    lower->modelMatrix = start;
    const glm::vec3 xAxis = lower->getLocalXDir();  // the scene's x axis in the jaw's space
    EXPECT_TRUE(backend.rotateMesh(0, 100));
    // The mesh's own origin stays where it was in the scene.
    const glm::vec3 origin = glm::vec3(lower->modelMatrix * glm::vec4(0, 0, 0, 1));
    EXPECT_LT(glm::length(origin - glm::vec3(start * glm::vec4(0, 0, 0, 1))), 1e-5f);
    // The turn is about the scene's x axis: that axis stays where it was.
    EXPECT_LT(glm::length(glm::vec3(lower->modelMatrix * glm::vec4(xAxis, 0)) - glm::vec3(1, 0, 0)), 1e-4f);
    // Without a mesh in the active slot: nothing.
    backend.setCurrentActiveMeshIndex(0);
    EXPECT_FALSE(backend.rotateMesh(10, 0));
    EXPECT_FALSE(backend.moveMesh(10, 0));
}

TEST_F(SkullFacade, ActiveSlotAndBox) {
    testsupport::LogCapture log;
    backend.changeCurrentActiveMeshIndex();  // nothing loaded: it stays, and returns
    EXPECT_EQ(backend.activeSlot, 0);
    EXPECT_TRUE(log.contains("no skull mesh is loaded"));
    backend.setCurrentActiveMeshIndex(5);
    EXPECT_EQ(backend.activeSlot, 0);
    EXPECT_TRUE(log.contains("slot 5 does not exist"));
    EXPECT_FALSE(backend.showBBox(true));
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender("showCBBox"));

    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_binary.stl")));
    ASSERT_TRUE(backend.loadMesh(2, jaw("jaw_ascii.stl")));
    EXPECT_EQ(backend.activeSlot, 2);
    backend.changeCurrentActiveMeshIndex();
    EXPECT_EQ(backend.activeSlot, 1);  // skips the empty slot 0
    backend.changeCurrentActiveMeshIndex();
    EXPECT_EQ(backend.activeSlot, 2);

    EXPECT_TRUE(backend.showBBox(true));
    EXPECT_TRUE(getRenderHubs()->hasOverlayRender("showCBBox"));
    EXPECT_TRUE(backend.showBBox());
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender("showCBBox"));

    EXPECT_FALSE(backend.setTransparent(3, 0.2f));
    EXPECT_TRUE(backend.setTransparent(2, 0.2f));
    EXPECT_DOUBLE_EQ(backend.alphas[2], double(0.2f));
    backend.setTransparentJSM(0.0f);
    EXPECT_EQ(backend.currentModelAlpha, 0.0);
}

// A lower jaw loaded after the upper jaw was registered takes its matrices and centres its
// vertices on the upper jaw's centre.
TEST_F(SkullFacade, LowerJawFollowsARegisteredUpperJaw) {
    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_binary.stl")));
    SkullMesh* upper = backend.meshSlots[1];
    upper->registrationKind = 2;
    upper->registrationMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    upper->frontMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    upper->modelMatrix = glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0, 0, 1));
    ASSERT_TRUE(backend.loadMesh(2, jaw("jaw_colour.ply")));
    SkullMesh* lower = backend.meshSlots[2];
    EXPECT_EQ(lower->registrationMatrix, upper->registrationMatrix);
    EXPECT_EQ(lower->frontMatrix, upper->frontMatrix);
    EXPECT_EQ(lower->modelMatrix, upper->modelMatrix);
    const jawfix::JawMesh truth = jawfix::makeJaw();
    for (std::size_t i = 0; i < truth.positions.size(); i += 41)
        EXPECT_LT(glm::length(lower->verts[i] - (truth.positions[i] - upper->getCenter())), 1e-3f);
    // An unregistered upper jaw leaves a new lower jaw where the scan is.
    upper->registrationKind = 0;
    ASSERT_TRUE(backend.loadMesh(2, jaw("jaw_colour.ply")));
    expectMatNear(backend.meshSlots[2]->modelMatrix, scan_->modelMatrix);
}

// A mesh at alpha 0.5 is drawn without its match points, at 0.51 with them.
TEST_F(SkullFacade, MatchPointsShowAboveHalfAlpha) {
    EXPECT_FALSE(SkullBackends::showsMatchPoints(0.5));
    EXPECT_TRUE(SkullBackends::showsMatchPoints(0.51));
    renderHubs* scene = getRenderHubs();
    installMarkRenderer();
    ASSERT_TRUE(glharness::startSceneRenderers(*scene, false));
    ASSERT_NE(getMarkRender(), nullptr);
    ASSERT_TRUE(backend.loadMesh(1, jaw("jaw_binary.stl")));
    SkullMesh* mesh = backend.meshSlots[1];
    ASSERT_TRUE(mesh->initShader());
    ASSERT_TRUE(mesh->initBuffers());
    mesh->matchPoints = {{0, 0, 29}, {25, 0, 0}};
    glharness::Target target(64, 64);
    backend.setTransparent(1, 0.5f);
    EXPECT_EQ(backend.renderSkulls(), 0);
    backend.setTransparent(1, 0.51f);
    EXPECT_EQ(backend.renderSkulls(), 1);
    mesh->matchPoints.clear();
    mesh->releaseGL();
    scene->releaseRenders();
    renderLayerHooks() = RenderLayerHooks();
}

// Through the program's own wiring: a view change of the scan turns a loaded jaw with it,
// and the turntable sets the jaw's swing.
TEST_F(SkullFacade, ViewChangeThroughTheWiring) {
    ScopedTable<FacadeServices> services(facadeServices(), ScopedTable<FacadeServices>::kClear);
    installViewServices();
    installSkinAndSkullServices();  // the skull and skin tools' part of the wiring
    ASSERT_TRUE(facadeServices().skullViewChange);
    ASSERT_TRUE(facadeServices().skullTurntable);
    MeshOperationCls* scan = scan_.get();
    SkullBackends* program = getSkullBackends();
    glm::mat4 relative(1.0f);
    SkullMesh* mesh = wiredJaw(relative);
    ASSERT_NE(mesh, nullptr);
    getBackends()->setViewModeIm(2);
    expectMatNear(mesh->modelMatrix, scan->modelMatrix * relative);
    EXPECT_FALSE(mesh->animating);
    getBackends()->setViewMode(0);
    expectMatNear(mesh->modelMatrix, scan->modelMatrix * relative);
    EXPECT_EQ(mesh->animating, scan->transitionPending != 0);
    getBackends()->autoRotateView(true);
    EXPECT_TRUE(mesh->swinging);
    EXPECT_EQ(mesh->swing.step, 1.0f);
    getBackends()->autoRotateView(false);
    EXPECT_FALSE(mesh->swinging);
    program->deleteMeshes();
    EXPECT_EQ(program->meshSlots[1], nullptr);
    jsonHubs::getInstance()->JSM.store(nullptr);
}

// The swing through the program's own wiring: the turn pad's swing (autoRotateView) and the
// turntable film (autoVideo) start the jaw's swing with the scan's; frame by frame (the
// scan's turntable step as the renderer draws it, the jaw's as its draw does) the jaw keeps
// its pose relative to the scan through a whole swing with its rests at both ends.
TEST_F(SkullFacade, JawSwingsWithTheScan) {
    ScopedTable<FacadeServices> services(facadeServices(), ScopedTable<FacadeServices>::kClear);
    installViewServices();
    installSkinAndSkullServices();  // the skull and skin tools' part of the wiring
    MeshOperationCls* scan = scan_.get();
    SkullBackends* program = getSkullBackends();
    glm::mat4 relative(1.0f);
    SkullMesh* mesh = wiredJaw(relative);
    ASSERT_NE(mesh, nullptr);
    struct Start {
        const char* name;
        std::function<void(bool)> turn;
    };
    const Start starts[] = {{"turn pad", [](bool on) { getBackends()->autoRotateView(on); }},
                            {"film", [](bool on) { on ? getBackends()->autoVideo(true) : getBackends()->cancelAutoVideo(); }}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        scan->swingPauseFrames = 7;  // left over from an earlier swing
        start.turn(true);
        ASSERT_TRUE(mesh->swinging);
        ASSERT_EQ(scan->autoRotate, 1);
        Camera camera;
        for (int frame = 0; frame < 1200; ++frame) {
            meshRender::animate(*scan, camera, {meshRender::kMeshTurntableStep, 1, true, false});
            mesh->modelMatrix =
                glm::rotate(glm::mat4(1.0f), glm::radians(advanceSkullSwing(mesh->swing)), glm::vec3(0, 1, 0)) *
                mesh->modelMatrix;
            ASSERT_NEAR(mesh->swing.angle, scan->swingAngle, 1e-3f) << "frame " << frame;
        }
        expectMatNear(glm::inverse(scan->modelMatrix) * mesh->modelMatrix, relative, 1e-3f);
        start.turn(false);
        EXPECT_FALSE(mesh->swinging);
        EXPECT_EQ(scan->autoRotate, 0);
    }
    program->deleteMeshes();
    jsonHubs::getInstance()->JSM.store(nullptr);
}

// "导入颅骨": the skull goes into slot 0 with the jaws' reader and refusals; loadMesh still
// keeps slot 0 for it.
TEST_F(SkullFacade, SkullLoadsIntoTheBoneSlot) {
    EXPECT_FALSE(backend.loadSkull(QUrl()));
    EXPECT_FALSE(backend.loadSkull(jaw("empty.stl")));
    EXPECT_FALSE(backend.loadSkull(QUrl("http://example.invalid/skull.obj")));
    EXPECT_EQ(backend.meshSlots[0], nullptr);
    EXPECT_FALSE(backend.hasMesh(0));
    ASSERT_TRUE(backend.loadSkull(jaw("jaw.obj")));
    ASSERT_NE(backend.meshSlots[0], nullptr);
    EXPECT_TRUE(backend.hasMesh(0));
    EXPECT_EQ(backend.activeSlot, 0);
    EXPECT_TRUE(backend.meshSlots[0]->hasTexture);
    EXPECT_EQ(backend.meshSlots[0]->verts.size(), jawfix::makeJaw().positions.size());
    EXPECT_TRUE(getRenderHubs()->hasViewRender("skullRender"));
    SkullMesh* first = backend.meshSlots[0];
    EXPECT_FALSE(backend.loadSkull(jaw("empty.obj")));
    EXPECT_EQ(backend.meshSlots[0], first);  // a refused file keeps the skull
    EXPECT_FALSE(backend.loadMesh(0, jaw("jaw_binary.stl")));
    EXPECT_EQ(backend.meshSlots[0], first);
}

// The skull view's new texts in each of the three languages: the buttons "导入颅骨" and
// "自动匹配", the message "请先导入颅骨", the view bar's "自动旋转" and the reasons a CT zip is
// refused; English without CJK.
TEST(SkullTexts, EveryLanguageHasThem) {
    struct Key {
        const char* group;
        const char* key;
    };
    const Key keys[] = {{"1-4", "导入颅骨"},
                        {"1-4", "自动匹配"},
                        {"msg", "请先导入颅骨"},
                        {"main", "自动旋转"},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::Unreadable)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::UnevenGaps)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::MixedSlices)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::OverBudget)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::DamagedSlices)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::DamagedEntries)},
                        {"msg", dicomZipRefusalKey(DicomZipRefusal::SurfaceTooLarge)}};
    for (const char* lang : {"zh-CN", "zh-HK", "en-US"}) {
        SCOPED_TRACE(lang);
        QFile f(QString(":/languages/%1/languages.json").arg(lang));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        for (const Key& k : keys) {
            const QString text = root.value(k.group).toObject().value(QString::fromUtf8(k.key)).toString();
            EXPECT_FALSE(text.isEmpty()) << k.group << " " << k.key;
            if (QString(lang) == "en-US")
                for (const QChar c : text) EXPECT_LT(c.unicode(), 0x2E80) << k.key << ": " << text.toStdString();
            // A count the key names, every language names.
            EXPECT_EQ(text.contains("%1"), QString::fromUtf8(k.key).contains("%1")) << k.key << ": " << text.toStdString();
        }
    }
}

// The lip line on the example head: the mask-canvas stroke of its 16 points.
TEST_F(SkullFacade, LipLineStroke) {
    ExampleHead head = jawfix::smallExampleHead();
    MeshOperationCls* model = head.mesh.get();
    meshHooks().currentModel = [model] { return model; };
    getCamera()->setViewport(800, 600, 0);
    backend.doExtractLipLine();
    ASSERT_NE(backend.lipLineTool, nullptr);
    const QVariantList list = backend.get2DPtsfromLipLine();
    ASSERT_EQ(list.size(), 1);
    const QVariantList stroke = list[0].toList();
    ASSERT_EQ(stroke.size(), 6 + 17);
    EXPECT_EQ(stroke[0].toInt(), 0);
    EXPECT_EQ(stroke[1].toInt(), 1);
    EXPECT_TRUE(stroke[2].toBool());
    EXPECT_TRUE(stroke[3].toBool());
    EXPECT_EQ(stroke[4].toInt(), 0);
    EXPECT_EQ(stroke[5].toString(), "white");
    EXPECT_EQ(stroke.last().toPoint(), stroke[6].toPoint());
    EXPECT_TRUE(backend.releaseActivePt());
    backend.finishExtractLipLine();
    EXPECT_EQ(backend.lipLineTool, nullptr);
    EXPECT_TRUE(backend.get2DPtsfromLipLine().isEmpty());
    EXPECT_FALSE(backend.spPtSelect(1, 1));
    EXPECT_FALSE(backend.releaseActivePt());

    // A scan without landmarks: no lip line, logged.
    testsupport::LogCapture log;
    model->fmi.assign(model->fmi.size(), 0);
    backend.doExtractLipLine();
    EXPECT_EQ(backend.lipLineTool, nullptr);
    EXPECT_TRUE(log.contains("landmark 60 is not set on the scan; no lip line"));
}

}  // namespace
