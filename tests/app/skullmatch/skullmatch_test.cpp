// Skull matching through the facade: the jaw fixture moved by a known transform and
// registered back from point pairs (to the scan and to a bone), the refusals, the pose in the
// scan, the jaw that follows, the transform texts, the exports (teeth, bone, deformed
// template, handle files) read back against the matrix applied by hand.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/artifactkeys.h"

#include <glm/gtc/matrix_transform.hpp>

#include <QFile>
#include <QTextStream>

#include <cmath>

#include "app/skull/skullbackends.h"
#include "app/commands/undobackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/teardownservices.h"
#include "app/wiring/panelservices.h"
#include "app/wiring/viewwiring.h"
#include "core/registration/rigidtransformationcls2.h"
#include "core/deformation/igl/per_vertex_normals.h"
#include "core/deformation/optimalnonrigidicp.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/skullmeshfile.h"
#include "core/mesh/skullsample.h"
#include "render/objects/skullmesh.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "support/jawfixture.h"
#include "support/meshfixtures.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/skull/skullsplitlayout.h"
#include "core/system/languagessetting.h"

namespace {

void expectMatNear(const glm::mat4& a, const glm::mat4& b, float tol) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << "column " << c << " row " << r;
}

glm::vec3 apply(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 1.0f)); }

// 40 degrees about (1, -2, 3), then a shift of (7, -4, 11) mm.
glm::mat4 knownMove() {
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, -4.0f, 11.0f)), glm::radians(40.0f),
                       glm::normalize(glm::vec3(1.0f, -2.0f, 3.0f)));
}

SkullMeshLists jawLists() {
    const jawfix::JawMesh jaw = jawfix::makeJaw();
    SkullMeshLists out;
    out.vertices = jaw.positions;
    for (const glm::vec3& p : jaw.positions) out.normals.push_back(glm::normalize(p - jawfix::jawAxisPoint(p)));
    for (const auto& f : jaw.faces) out.faces.push_back({f[0], f[1], f[2]});
    return out;
}

// Vertex indices of the jaw spread over the arch.
const std::vector<int> kFivePicks{3, 250, 517, 701, 800};

class SkullMatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The scan is the jaw moved by G: its model matrix a turn of the view.
        const jawfix::JawMesh jaw = jawfix::makeJaw();
        std::vector<glm::vec3> moved;
        for (const glm::vec3& p : jaw.positions) moved.push_back(apply(g_, p));
        std::vector<glm::ivec3> faces;
        for (const auto& f : jaw.faces) faces.emplace_back(f[0], f[1], f[2]);
        scan_ = meshfix::makeMesh(moved, faces);
        scan_->baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.006f));
        scan_->modelMatrix = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)) * scan_->baseMatrix;
        meshHooks().currentModel = [this] { return scan_.get(); };
    }
    void TearDown() override {
        backend.deleteMeshes();
        getRigidTransformation2().setSkullRT(glm::mat4(1.0f));
    }
    SkullMesh* putJaw(int slot) {
        auto* mesh = new SkullMesh;
        mesh->setLists(jawLists());
        backend.meshSlots[size_t(slot)] = mesh;
        return mesh;
    }
    // Match points: the picked jaw vertices on the mesh, their images under `to` on the scan.
    void pick(SkullMesh* mesh, const std::vector<int>& picks, const glm::mat4& to) {
        mesh->matchPoints.clear();
        scan_->skullMatchPts.clear();
        for (int i : picks) {
            mesh->matchPoints.push_back(mesh->verts.at(size_t(i)));
            scan_->skullMatchPts.push_back(apply(to, mesh->verts.at(size_t(i))));
        }
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(dir_.path() + "/" + name); }
    SkullMesh* putBoneOffItsScan(std::unique_ptr<MeshOperationCls>& scan,
                                 const glm::vec3& shift = glm::vec3(0.8f, -0.6f, 0.5f), float degrees = 1.5f);

    SkullBackends backend;
    std::unique_ptr<MeshOperationCls> scan_;
    ScopedTable<MeshHooks> savedHooks_{meshHooks()};
    QTemporaryDir dir_;
    const glm::mat4 g_ = knownMove();
};

TEST_F(SkullMatch, PairsRecoverTheKnownMove) {
    for (size_t count : {size_t(3), size_t(5)}) {
        SCOPED_TRACE(count);
        SkullMesh* jaw = putJaw(1);
        pick(jaw, std::vector<int>(kFivePicks.begin(), kFivePicks.begin() + long(count)), g_);
        ASSERT_TRUE(backend.registerSkull(1));
        expectMatNear(jaw->registrationMatrix, g_, 1e-4f);
        expectMatNear(jaw->modelMatrix, scan_->modelMatrix * g_, 1e-4f);
        expectMatNear(jaw->frontMatrix, scan_->baseMatrix * g_, 1e-4f);
        EXPECT_EQ(jaw->registrationKind, 2);
        EXPECT_EQ(backend.lastRegisteredSlot, 1);
        expectMatNear(jaw->poseInCurrentModel(*scan_), glm::mat4(1.0f), 1e-4f);
        backend.deleteMeshes();
    }
}

TEST_F(SkullMatch, RefusedRegistrationsChangeNothing) {
    testsupport::LogCapture log;
    SkullMesh* jaw = putJaw(2);
    EXPECT_FALSE(backend.registerSkull(1));  // empty slot
    // Three jaw points against two on the scan.
    pick(jaw, {3, 250, 517}, g_);
    scan_->skullMatchPts.pop_back();
    const glm::mat4 model = jaw->modelMatrix;
    EXPECT_FALSE(backend.registerSkull(2));
    EXPECT_EQ(jaw->modelMatrix, model);
    EXPECT_EQ(jaw->registrationMatrix, glm::mat4(1.0f));
    EXPECT_EQ(jaw->registrationKind, 0);
    // A failed registration is not the one the teeth export uses.
    EXPECT_EQ(backend.lastRegisteredSlot, -1);
    EXPECT_TRUE(log.contains("match points against"));

    // Two bone points against three on the jaw.
    SkullMesh* bone = putJaw(0);
    bone->matchPoints = {bone->verts[3], bone->verts[250]};
    pick(jaw, {3, 250, 517}, g_);
    EXPECT_FALSE(backend.registerSkull(2));
    EXPECT_EQ(jaw->registrationKind, 0);
    EXPECT_EQ(jaw->modelMatrix, model);
}

TEST_F(SkullMatch, JawToBoneAndTheTeethExport) {
    // The bone registered to the scan; the upper jaw to the bone by pairs moved by H.
    SkullMesh* bone = putJaw(0);
    SkullMesh* upper = putJaw(1);
    SkullMesh* lower = putJaw(2);
    pick(bone, kFivePicks, g_);
    ASSERT_TRUE(bone->registerToCurrentModel(*scan_, false));
    const glm::mat4 h = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -12.0f, 2.0f)) *
                        glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(0, 0, 1));
    upper->matchPoints.clear();
    bone->matchPoints.clear();
    for (int i : kFivePicks) {
        upper->matchPoints.push_back(upper->verts[size_t(i)]);
        bone->matchPoints.push_back(apply(h, upper->verts[size_t(i)]));
    }
    // Before any registration of a jaw, the teeth are written as loaded.
    ASSERT_TRUE(backend.exportTeeth(url("before.stl")));
    ASSERT_TRUE(backend.registerSkull(1));
    EXPECT_EQ(upper->registrationKind, 1);
    expectMatNear(upper->registrationMatrix, h, 1e-4f);
    expectMatNear(upper->modelMatrix, bone->modelMatrix * h, 1e-4f);

    // "teeth.STL": both jaws in binary STL, carried by bone registration x jaw registration.
    ASSERT_TRUE(backend.exportTeeth(url("teeth.STL")));
    const glm::mat4 m = bone->registrationMatrix * upper->registrationMatrix;
    struct Case {
        const char* file;
        glm::mat4 matrix;
    };
    const Case cases[] = {{"teeth_UpperJaw.stl", m}, {"teeth_LowerJaw.stl", m}, {"before_UpperJaw.stl", glm::mat4(1.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SkullMeshLists read;
        SkullMeshFileNames names;
        ASSERT_TRUE(readSkullMeshFile(dir_.path() + "/" + c.file, read, names));
        ASSERT_EQ(read.faces.size(), lower->faces.size());
        EXPECT_EQ(QFileInfo(dir_.path() + "/" + c.file).size(), qint64(84 + 50 * lower->faces.size()));
        for (size_t k = 0; k < read.faces.size(); k += 53)
            for (int corner = 0; corner < 3; ++corner)
                EXPECT_LT(glm::length(read.vertices[size_t(read.faces[k][size_t(corner)])] -
                                      apply(c.matrix, lower->verts[size_t(lower->faces[k][size_t(corner)])])),
                          1e-3f);
    }
    // OBJ teeth: four files.
    ASSERT_TRUE(backend.exportTeeth(url("t.obj")));
    for (const char* f : {"t_UpperJaw.obj", "t_UpperJaw.mtl", "t_LowerJaw.obj", "t_LowerJaw.mtl"})
        EXPECT_TRUE(QFile::exists(dir_.path() + "/" + f)) << f;
    // The bone: a ".ply" path writes nothing and says so; ".stl" writes the path itself.
    EXPECT_FALSE(backend.exportBone(url("bone.ply")));
    EXPECT_FALSE(QFile::exists(dir_.path() + "/bone.ply"));
    EXPECT_TRUE(backend.exportBone(url("bone.stl")));
    EXPECT_TRUE(QFile::exists(dir_.path() + "/bone.stl"));
    EXPECT_FALSE(backend.exportTeeth(QUrl("http://example.invalid/t.stl")));
}

TEST_F(SkullMatch, TransformTextsAndTheJawThatFollows) {
    // A mesh centred at (1, 2, 3) with an identity registration.
    SkullMesh* upper = putJaw(1);
    upper->centre = glm::vec3(1, 2, 3);
    QSignalSpy spy(&backend, &SkullBackends::displayVecRT);
    backend.exportVecRT(1);
    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args[0].toInt(), 1);
    const QStringList want{"0.000", "0.000", "0.000", "-1.000", "-2.000", "-3.000"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(args[i + 1].toString(), want[i]) << i;
    backend.exportVecRT(2);  // empty slot: nothing
    EXPECT_EQ(spy.count(), 0);

    // The lower jaw follows a registered upper jaw: same matrices, re-centred on its centre.
    SkullMesh* lower = putJaw(2);
    EXPECT_FALSE(backend.rigidOneByOther(0));
    const std::vector<glm::vec3> before = lower->verts;
    EXPECT_TRUE(backend.rigidOneByOther(1));  // not registered: nothing changes
    EXPECT_EQ(lower->verts, before);
    pick(upper, {3, 250, 517}, g_);
    ASSERT_TRUE(backend.registerSkull(1));
    EXPECT_TRUE(backend.rigidOneByOther(1));
    EXPECT_EQ(lower->modelMatrix, upper->modelMatrix);
    EXPECT_EQ(lower->registrationMatrix, upper->registrationMatrix);
    EXPECT_EQ(lower->verts[10], lower->referenceVerts[10] - upper->getCenter());
}

// The automatic matching (icpToCurrentModel through the facade): the sample skull a little
// off its place on a scan that is the same skull moved by G (a shape without symmetry, so
// that the surface fixes the pose) is carried back onto it by its own surface, whatever
// registration ran last; its registration matrix stays; the transform is shown. Without a
// bone nothing happens.
// The sample skull moved by G as the scan (the current model), and the bone: the sample
// skull in slot 0, drawn a little off its place on that scan.
SkullMesh* SkullMatch::putBoneOffItsScan(std::unique_ptr<MeshOperationCls>& scan, const glm::vec3& shift,
                                         float degrees) {
    const SkullSampleMesh skull = makeSampleSkull();
    std::vector<glm::vec3> moved;
    for (const glm::vec3& p : skull.positions) moved.push_back(apply(g_, p));
    std::vector<glm::ivec3> faces;
    for (const auto& f : skull.faces) faces.emplace_back(f[0], f[1], f[2]);
    scan = meshfix::makeMesh(moved, faces);
    scan->baseMatrix = scan_->baseMatrix;
    scan->modelMatrix = scan_->modelMatrix;
    MeshOperationCls* shown = scan.get();
    meshHooks().currentModel = [shown] { return shown; };

    auto* bone = new SkullMesh;
    SkullMeshLists lists;
    lists.vertices = skull.positions;
    lists.faces = skull.faces;
    lists.normals = iglite::per_vertex_normals(lists.vertices, lists.faces);
    bone->setLists(lists);
    backend.meshSlots[0] = bone;
    const glm::mat4 off = glm::rotate(glm::translate(glm::mat4(1.0f), shift), glm::radians(degrees),
                                      glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f)));
    bone->modelMatrix = scan->modelMatrix * g_ * off;
    return bone;
}

TEST_F(SkullMatch, AutoMatchingRefinesTheBoneOntoTheScan) {
    testsupport::LogCapture log;
    EXPECT_FALSE(backend.autoMatchingDicom2JSM());
    EXPECT_TRUE(log.contains("no bone or no scan"));
    std::unique_ptr<MeshOperationCls> scan;
    SkullMesh* bone = putBoneOffItsScan(scan);
    getRigidTransformation2().setSkullRT(knownMove() * knownMove());  // a registration of something else
    const glm::mat4 registration = bone->registrationMatrix;
    QSignalSpy spy(&backend, &SkullBackends::displayVecRT);
    ASSERT_TRUE(backend.autoMatchingDicom2JSM());
    const RigidTransformationCls2::Refinement refined = getRigidTransformation2().lastRefinement();
    EXPECT_TRUE(refined.ran && refined.accepted) << "ICP error " << refined.error;
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(backend.autoMatchingPoints.size(), std::min<size_t>(bone->verts.size(), 4000));
    // Its pose on the scan is G again: every vertex lands where the scan has it.
    const glm::mat4 pose = glm::inverse(scan->modelMatrix) * bone->modelMatrix;
    for (size_t i = 0; i < bone->verts.size(); i += 97)
        EXPECT_LT(glm::length(apply(pose, bone->verts[i]) - scan->verts[i + 1].vert), 0.05f) << "vertex " << i;
    expectMatNear(bone->frontMatrix, scan->baseMatrix * glm::inverse(scan->modelMatrix) * bone->modelMatrix, 1e-4f);
    EXPECT_EQ(bone->registrationMatrix, registration);
    EXPECT_TRUE(backend.autoMatchProblem().isEmpty()) << backend.autoMatchProblem().toStdString();
}

// A surface refinement that stops at its iteration limit is judged by its error alone: below
// 1.5 mm it is applied (the bone moves onto the scan, the call is true); at 1.5 mm or more
// the call is false, the bone stays where it was drawn, and the reason names the error.
TEST_F(SkullMatch, AutoMatchingStoppedAtItsIterationLimitIsJudgedByItsError) {
    struct Case {
        const char* name;
        glm::vec3 shift;  // the bone's offset from its place on the scan (mm)
        float degrees;
        bool applied;
    } cases[] = {{"a little off its place", {0.8f, -0.6f, 0.5f}, 1.5f, true},
                 {"far off its place", {9.0f, -7.0f, 6.0f}, 6.0f, false}};
    bool appliedAtLimit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MeshOperationCls> scan;
        SkullMesh* bone = putBoneOffItsScan(scan, c.shift, c.degrees);
        const glm::mat4 drawn = bone->modelMatrix;
        const glm::mat4 place = scan->modelMatrix * g_;  // where the bone belongs
        auto offBy = [&](const glm::mat4& model) {  // mean distance of its vertices from their place
            double sum = 0.0;
            for (const glm::vec3& v : bone->verts) sum += glm::length(apply(model, v) - apply(place, v));
            return sum / double(bone->verts.size());
        };
        RigidTransformationCls2& rt = getRigidTransformation2();
        const IcpParams normal = rt.icpParams();
        IcpParams cut = normal;
        cut.maxIterations = 1;
        rt.setIcpParams(cut);
        testsupport::LogCapture log;
        const bool matched = backend.autoMatchingDicom2JSM();
        rt.setIcpParams(normal);
        const RigidTransformationCls2::Refinement refined = rt.lastRefinement();
        EXPECT_TRUE(refined.ran && refined.found);
        EXPECT_FALSE(refined.converged);
        EXPECT_TRUE(log.contains("without converging")) << log.lines().join('\n').toStdString();
        EXPECT_EQ(matched, c.applied) << "error " << refined.error;
        EXPECT_EQ(refined.accepted, c.applied);
        EXPECT_EQ(refined.error < RigidTransformationCls2::kAcceptError, c.applied) << refined.error;
        const QString error = QString::number(double(refined.error), 'f', 2);
        if (c.applied) {
            EXPECT_TRUE(backend.autoMatchProblem().isEmpty()) << backend.autoMatchProblem().toStdString();
            EXPECT_LT(offBy(bone->modelMatrix), offBy(drawn)) << "the bone moved towards its place";
            appliedAtLimit = matched && refined.accepted && !refined.converged;
        } else {
            EXPECT_EQ(backend.autoMatchProblem(), userMessageText("自动匹配未收敛（误差 %1 mm），颅骨位置未改变").arg(error));
            EXPECT_TRUE(backend.autoMatchProblem().contains(error + " mm")) << backend.autoMatchProblem().toStdString();
            expectMatNear(bone->modelMatrix, drawn, 1e-5f);
        }
        backend.deleteMeshes();
        meshHooks().currentModel = [this] { return scan_.get(); };
    }
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "refinement",
                                    {{"refinement_at_limit_applied", appliedAtLimit ? "1" : "0"}}));
}

TEST_F(SkullMatch, DeformedTemplateAndHandleFiles) {
    SkullMesh* templ = putJaw(1);
    SkullMesh* target = putJaw(2);
    target->centre = glm::vec3(10, 0, -0.5f);
    templ->staticHandles = {};
    templ->matchPoints = {{1, 2, 3}};
    target->matchPoints = {{0, 0, 0}, {1, 1, 1}};
    ASSERT_TRUE(backend.saveHandles(url("h.txt")));
    auto read = [this](const char* name) {
        QFile f(dir_.path() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read("h_Template_StaticHandles.txt"), QByteArray());
    EXPECT_EQ(read("h_Template_NoN_StaticHandles.txt"), QByteArray("11\t2\t2.5\r\n"));
    EXPECT_EQ(read("h_Target_NoN_StaticHandles.txt"), QByteArray("10\t0\t-0.5\r\n11\t1\t0.5\r\n"));
    EXPECT_FALSE(backend.saveHandles(QUrl()));

    ASSERT_TRUE(backend.saveNicpMesh(url("nicp.ply")));
    SkullMeshLists lists;
    SkullMeshFileNames names;
    ASSERT_TRUE(readSkullMeshFile(dir_.path() + "/nicp.ply", lists, names));
    ASSERT_EQ(lists.vertices.size(), templ->verts.size());
    EXPECT_LT(glm::length(lists.vertices[7] - (templ->verts[7] + target->centre)), 1e-4f);
    EXPECT_FALSE(backend.saveNicpMesh(url("nicp.doc")));
}

// The real head scan's positions and triangles (the first index of each corner).
bool readHeadScan(std::vector<glm::vec3>& verts, std::vector<std::array<int32_t, 3>>& faces) {
    QFile f(testsupport::sharedDataDir() + "/head/head_scan.obj");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (parts.size() >= 4 && parts[0] == "v")
            verts.emplace_back(parts[1].toFloat(), parts[2].toFloat(), parts[3].toFloat());
        else if (parts.size() == 4 && parts[0] == "f")
            faces.push_back({parts[1].section('/', 0, 0).toInt() - 1, parts[2].section('/', 0, 0).toInt() - 1,
                             parts[3].section('/', 0, 0).toInt() - 1});
    }
    return !verts.empty() && !faces.empty();
}

// A stand-in skull: the real head scan offset 5 mm inwards, moved by a known transform K,
// in slot 1; its landmarks offset the same way are picked on it and on the scan.
// registerSkull(1) undoes K.
TEST_F(SkullMatch, StandInSkullFromTheRealScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    std::vector<glm::vec3> head;
    std::vector<std::array<int32_t, 3>> faces;
    ASSERT_TRUE(readHeadScan(head, faces));
    const std::vector<glm::vec3> normals = iglite::per_vertex_normals(head, faces);
    QFile csv(testsupport::sharedDataDir() + "/head/landmarks_scan.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<int> landmarkVerts;
    for (const QByteArray& line : csv.readAll().split('\n').mid(1))
        if (line.count(',') >= 8) landmarkVerts.push_back(line.split(',')[1].toInt());
    ASSERT_EQ(landmarkVerts.size(), 70u);

    const glm::mat4 k = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-20.0f, 35.0f, 8.0f)),
                                    glm::radians(25.0f), glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f)));
    SkullMeshLists lists;
    for (size_t i = 0; i < head.size(); ++i) lists.vertices.push_back(apply(k, head[i] - 5.0f * normals[i]));
    lists.normals = normals;
    lists.faces = faces;
    auto* skull = new SkullMesh;
    skull->setLists(lists);
    backend.meshSlots[1] = skull;
    scan_->skullMatchPts.clear();
    for (int i : {36, 45, 30, 48, 54, 8, 27, 69}) {
        const glm::vec3 inner = head[size_t(landmarkVerts[size_t(i)])] - 5.0f * normals[size_t(landmarkVerts[size_t(i)])];
        scan_->skullMatchPts.push_back(inner);
        skull->matchPoints.push_back(apply(k, inner));
    }
    ASSERT_TRUE(backend.registerSkull(1));
    const glm::mat4 undone = skull->registrationMatrix * k;  // the identity when K is undone
    EXPECT_LT(glm::length(glm::vec3(undone[3])), 0.01f);
    // sin(angle) of the remaining turn from its skew-symmetric part (exact for small angles).
    const glm::vec3 skew(undone[1][2] - undone[2][1], undone[2][0] - undone[0][2], undone[0][1] - undone[1][0]);
    EXPECT_LT(glm::degrees(std::asin(std::min(1.0f, glm::length(skew) / 2.0f))), 0.01f);
    EXPECT_GT(undone[0][0] + undone[1][1] + undone[2][2], 2.9f);  // not a half turn
}

// The handle deformation job without a target: the busy state goes off and on, nothing else.
TEST_F(SkullMatch, MorphJobWithoutTargetOnlyBrackets) {
    SkullBackends* program = getSkullBackends();
    program->deleteMeshes();
    auto* templ = new SkullMesh;
    templ->setLists(jawLists());
    templ->matchPoints = {templ->verts[20], templ->verts[60], templ->verts[110]};
    program->meshSlots[1] = templ;
    const std::vector<glm::vec3> before = templ->verts;
    QSignalSpy busy(getContrastAnalysis(), &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus);
    QSignalSpy success(program, &SkullBackends::morphTest_NICPSuccess);
    program->morphTest();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&busy] { return busy.count() >= 2; }, 20000));
    EXPECT_EQ(busy.at(0).at(0).toBool(), false);
    EXPECT_EQ(busy.at(1).at(0).toBool(), true);
    EXPECT_EQ(success.count(), 0);
    EXPECT_EQ(templ->verts, before);
    program->deleteMeshes();
}

// The handle deformation job on the horseshoe and a bent copy of it: the moving handles end on
// the target's, their nearest vertices move by the displacement, the static one stays; the
// busy state goes off and on around it and the success signal comes once.
TEST_F(SkullMatch, MorphJobPullsTheTemplateOntoTheBentCopy) {
    SkullBackends* program = getSkullBackends();
    program->deleteMeshes();
    const jawfix::JawMesh jaw = jawfix::makeJaw({25.0f, 4.0f, 24, 8, glm::vec3(0.0f)});
    SkullMeshLists lists;
    lists.vertices = jaw.positions;
    for (const glm::vec3& p : jaw.positions) lists.normals.push_back(glm::normalize(p - jawfix::jawAxisPoint(p)));
    for (const auto& f : jaw.faces) lists.faces.push_back({f[0], f[1], f[2]});
    SkullMeshLists bentLists = lists;
    for (glm::vec3& v : bentLists.vertices) v += glm::vec3(0.0f, 0.004f * v.x * v.x, 0.0f);
    auto* templ = new SkullMesh;
    templ->setLists(lists);
    auto* target = new SkullMesh;
    target->setLists(bentLists);
    program->meshSlots[1] = templ;
    program->meshSlots[2] = target;
    const std::vector<int> moving{20, 60, 110, 150, 200};
    const int fixed = 130;
    for (int i : moving) {
        templ->matchPoints.push_back(templ->verts[size_t(i)]);
        target->matchPoints.push_back(target->verts[size_t(i)]);
    }
    templ->staticHandles = {templ->verts[size_t(fixed)]};
    const glm::vec3 fixedBefore = templ->verts[size_t(fixed)];
    QSignalSpy busy(getContrastAnalysis(), &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus);
    QSignalSpy success(program, &SkullBackends::morphTest_NICPSuccess);
    program->morphTest();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&busy] { return busy.count() >= 2; }, 60000));
    EXPECT_EQ(busy.at(0).at(0).toBool(), false);
    EXPECT_EQ(busy.at(1).at(0).toBool(), true);
    EXPECT_EQ(success.count(), 1);
    ASSERT_EQ(templ->matchPoints.size(), moving.size());
    for (size_t k = 0; k < moving.size(); ++k) {
        EXPECT_LT(glm::length(templ->matchPoints[k] - target->matchPoints[k]), 1e-4f) << "handle " << k;
        EXPECT_LT(glm::length(templ->verts[size_t(moving[k])] - target->verts[size_t(moving[k])]), 1e-4f)
            << "vertex " << moving[k];
    }
    EXPECT_LT(glm::length(templ->verts[size_t(fixed)] - fixedBefore), 1e-4f);
    program->deleteMeshes();
}

// The template pre-aligned on a moved copy of itself: the move is baked into its vertices.
TEST_F(SkullMatch, PreAlignmentBakesTheMoveIntoTheTemplate) {
    SkullBackends* program = getSkullBackends();
    program->deleteMeshes();
    auto* templ = new SkullMesh;
    templ->setLists(jawLists());
    SkullMeshLists moved = jawLists();
    for (glm::vec3& v : moved.vertices) v = apply(g_, v);
    auto* target = new SkullMesh;
    target->setLists(moved);
    program->meshSlots[1] = templ;
    program->meshSlots[2] = target;
    const std::vector<glm::vec3> before = templ->verts;
    for (int i : kFivePicks) {
        templ->matchPoints.push_back(templ->verts[size_t(i)]);
        target->matchPoints.push_back(target->verts[size_t(i)]);
    }
    QSignalSpy success(program, &SkullBackends::registerSkull_NICPSuccess);
    ASSERT_TRUE(program->preAlignTemplate());
    EXPECT_EQ(success.count(), 1);
    EXPECT_EQ(templ->registrationKind, 3);
    expectMatNear(templ->registrationMatrix, g_, 1e-3f);
    EXPECT_TRUE(templ->matchPoints.empty());
    EXPECT_TRUE(target->matchPoints.empty());
    for (size_t i = 0; i < before.size(); i += 97) EXPECT_LT(glm::length(templ->verts[i] - apply(g_, before[i])), 1e-3f);
    // Unpaired: refused, nothing moved.
    templ->matchPoints = {templ->verts[1], templ->verts[2], templ->verts[3]};
    target->matchPoints = {target->verts[1], target->verts[2]};
    const std::vector<glm::vec3> now = templ->verts;
    EXPECT_FALSE(program->preAlignTemplate());
    EXPECT_EQ(templ->verts, now);
    getRenderHubs()->setViewRender("skullRender", {});
    program->deleteMeshes();
}

// Entering the non-rigid split view again with updateVert ("Start ICP" after "Apply ICP")
// gives the template its loaded vertices, centred, and the normals that go with them.
TEST_F(SkullMatch, SplitViewAgainRestoresNormalsWithVertices) {
    SkullMesh* templ = putJaw(1);
    putJaw(2);
    backend.holdLimit = std::chrono::milliseconds(200);  // no frames here: the wait for idle runs out
    const std::vector<glm::vec3> loadedNormals = templ->normals;
    templ->transformVerts(knownMove());  // as the baked pre-alignment leaves it
    templ->updateNormals();
    ASSERT_GT(glm::length(templ->normals[5] - loadedNormals[5]), 0.1f);
    backend.spiltViewForSkullPick_NICP(true);
    for (size_t i = 0; i < templ->verts.size(); i += 53) {
        EXPECT_EQ(templ->verts[i], templ->referenceVerts[i] - templ->getCenter()) << i;
        EXPECT_EQ(templ->normals[i], loadedNormals[i]) << i;
    }
    getRenderHubs()->setViewRender("spiltViewForSkullPick", {});
}

// One NICP step of the template towards a bent copy lowers the mean distance.
TEST_F(SkullMatch, NicpStepLowersTheMeanDistance) {
    SkullMesh* templ = putJaw(1);
    SkullMeshLists bentLists = jawLists();
    for (glm::vec3& v : bentLists.vertices) v += glm::vec3(0.0f, 0.004f * v.x * v.x, 0.0f);
    auto* target = new SkullMesh;
    target->setLists(bentLists);
    backend.meshSlots[2] = target;
    const std::vector<glm::vec3> before = templ->verts;
    EXPECT_FALSE(backend.nicpStep(0.0f, 1.0f));
    EXPECT_EQ(templ->verts, before);
    NicpStepResult r;
    ASSERT_TRUE(backend.nicpStep(10.0f, 1.0f, &r));
    EXPECT_LT(r.meanDistanceAfter, r.meanDistanceBefore);
    EXPECT_NE(templ->verts, before);
    EXPECT_EQ(templ->verts.size(), before.size());
}

// The rigid split view's draw pass on a 1600 x 1000 frame: a pick at the projected front of
// the jaw in the right viewport lands on the jaw's surface; the background gives nothing.
TEST_F(SkullMatch, SplitViewPickLandsOnTheJaw) {
    renderHubs* scene = getRenderHubs();
    installMarkRenderer();
    ASSERT_TRUE(glharness::startSceneRenderers(*scene, false));
    pickFbo* pick = getPickFbo();
    ASSERT_NE(pick, nullptr);
    pick->resize(1600, 1000);
    Camera* camera = getCamera();
    camera->reset();
    camera->setViewport(800, 500, 3);
    SkullMesh* jaw = putJaw(2);
    ASSERT_TRUE(jaw->initShader());
    ASSERT_TRUE(jaw->initBuffers());
    jaw->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.02f));
    glharness::Target target(1600, 1000);
    backend.pickSlot = 2;
    backend.pickRender(2, false);
    const glm::vec4 right = skullSplitViewport(SkullSplitSide::Right, 800, 500);
    const jawfix::JawParams p;
    const glm::vec3 front = p.centre + glm::vec3(0, 0, p.archRadius + p.tubeRadius);
    const glm::vec3 w = glm::project(front, jaw->drawnMatrix(), camera->projView, right);
    auto frameRow = [pick](float row) { return pick->flipY() ? float(pick->height() - 1) - row : row; };
    jaw->pickPoint = glm::vec2(std::floor(w.x), frameRow(std::floor(w.y)));
    ASSERT_EQ(skullSplitSide(jaw->pickPoint.x, jaw->pickPoint.y, 800, 500), SkullSplitSide::Right);
    backend.pickRender(2, true);
    glm::vec3 hit;
    ASSERT_TRUE(jaw->pickedPoint(camera->projView, right, hit));
    const float off = std::abs(glm::length(hit - jawfix::jawAxisPoint(hit, p)) - p.tubeRadius);
    EXPECT_LT(off, 0.5f) << "picked (" << hit.x << ", " << hit.y << ", " << hit.z << ")";
    EXPECT_LT(glm::length(hit - front), 2.0f);
    jaw->pickPoint = glm::vec2(1590, 10);
    backend.pickRender(2, true);
    EXPECT_FALSE(jaw->pickedPoint(camera->projView, right, hit));
    jaw->releaseGL();
    camera->setViewport(0, 0, 0);
}

// The comparison view: the split column, leaving twice, and the tear-down hook of the wiring.
TEST(SkullContrast, SplitLeaveTwiceAndTheWiring) {
    struct Case {
        int stored;
        float width;
        int split;
    };
    for (const Case& c : {Case{0, 1600, 800}, Case{0, 1601, 800}, Case{300, 1600, 300}})
        EXPECT_EQ(skullContrastSplit(c.stored, c.width), c.split) << c.stored << " " << c.width;
    SkullBackends backend;
    backend.holdLimit = std::chrono::milliseconds(2000);
    getRenderHubs()->setViewRender("contrastViewForSkulls", [] { return true; });
    EXPECT_TRUE(backend.leaveSkullContrast());
    EXPECT_FALSE(getRenderHubs()->hasViewRender("contrastViewForSkulls"));
    testsupport::LogCapture log;
    EXPECT_FALSE(backend.leaveSkullContrast());
    EXPECT_TRUE(log.contains("the comparison view is not shown"));

    tearDownServices().contrastViewForSkulls = nullptr;
    installViewServices();
    installSkinAndSkullServices();  // the skull and skin tools' part of the wiring
    ASSERT_TRUE(tearDownServices().contrastViewForSkulls);
    // The program's tear-down leaves through the job: nothing shown, nothing happens.
    tearDownServices().contrastViewForSkulls(false);
    EXPECT_TRUE(testsupport::pumpEventsUntil(
        [&log] { return log.lines().filter("the comparison view is not shown").size() >= 2; }, 20000));
}

// The comparison view drawn by a real frame of the program's scene, 1600 x 1000 pixels: the
// split column is half the width. The scan is a plane over the whole view, the scan read
// again a plane over the upper half only, so that below the middle the frame is lit left of
// the split and dark right of it. Leaving it twice: the second time nothing happens.
TEST_F(SkullMatch, ContrastFrameSplitsAtHalfTheWidth) {
    renderHubs* scene = getRenderHubs();
    ASSERT_TRUE(glharness::startSceneRenderers(*scene, false));
    const SceneModelSource savedSource = scene->modelSource();
    std::unique_ptr<MeshOperationCls> whole = meshfix::grid(8, 8, -4.0f, -4.0f);
    std::unique_ptr<MeshOperationCls> upper = meshfix::grid(8, 4, -4.0f, 0.0f);
    scene->setModelSource({[&whole] { return whole.get(); }, [&upper] { return upper.get(); }, {}});
    glharness::lookFromFront(1600, 1000);
    meshRender* meshes = getMeshRender();
    ASSERT_NE(meshes, nullptr);
    clipRender* clip = getClipRender();
    ASSERT_NE(clip, nullptr);
    for (MeshOperationCls* m : {whole.get(), upper.get()}) {
        // The visible side is the back face: wound clockwise seen from the eye (+z).
        for (FaceItem& f : m->faces) std::swap(f[1], f[2]);
        m->uvSelectors.assign(m->faces.size(), makeUVSelector(0));  // untextured: the white image
        meshes->genModelBuffers(*m);
        meshes->bindModel(m);
        clip->bindModel(m);
        ASSERT_TRUE(clip->clipPass(nullptr, 0, m));
    }
    backend.currentModelAlpha = 1.0;
    backend.holdLimit = std::chrono::milliseconds(2000);
    getContrastAnalysis()->oneScreenContrastWidth = 37;  // left over from another view
    ASSERT_TRUE(backend.showSkullContrast());
    EXPECT_EQ(getContrastAnalysis()->oneScreenContrastWidth.load(), 800);
    ASSERT_TRUE(scene->hasViewRender("contrastViewForSkulls"));

    glharness::Target target(1600, 1000);
    scene->redraw = true;
    scene->renderFrame();
    const QImage frame = target.image();
    frame.save(testsupport::artifactsDir() + "/skull-contrast-frame.png");
    auto lit = [&frame](int x, int row) {
        const QRgb p = frame.pixel(x, row);
        return qRed(p) + qGreen(p) + qBlue(p) > 60;
    };
    // Below the middle (rows from the bottom): the first dark column is the split.
    for (int row : {50, 250, 450}) {
        int firstDark = -1;
        for (int x = 0; x < 1600 && firstDark < 0; ++x)
            if (!lit(x, row)) firstDark = x;
        EXPECT_EQ(firstDark, 800) << "row " << row;
        EXPECT_FALSE(lit(1599, row)) << "row " << row;
    }
    // Above it both planes show: lit on both sides.
    for (int row : {550, 750, 950})
        for (int x : {0, 799, 800, 1599}) EXPECT_TRUE(lit(x, row)) << x << ", " << row;

    EXPECT_TRUE(backend.leaveSkullContrast());
    EXPECT_FALSE(scene->hasViewRender("contrastViewForSkulls"));
    EXPECT_EQ(scene->secondModel(), upper.get());  // not the hub's: the leave keeps it
    testsupport::LogCapture log;
    EXPECT_FALSE(backend.leaveSkullContrast());
    EXPECT_TRUE(log.contains("the comparison view is not shown"));

    meshRender::releaseModelBuffers(*whole);
    meshRender::releaseModelBuffers(*upper);
    scene->setModelSource(savedSource);
}

// A frame of 1600 x 1000 device pixels: sub-views of 800 x 500.
TEST(SkullSplitLayout, ClickSidesAndViewports) {
    struct Case {
        float x, y;
        SkullSplitSide side;
    };
    const Case cases[] = {{799, 500, SkullSplitSide::Left},  {800, 10, SkullSplitSide::Right},
                          {10, 501, SkullSplitSide::None},   {0, 0, SkullSplitSide::Left},
                          {1599, 500, SkullSplitSide::Right}, {1200, 999, SkullSplitSide::None}};
    for (const Case& c : cases) EXPECT_EQ(skullSplitSide(c.x, c.y, 800, 500), c.side) << c.x << ", " << c.y;
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::Left, 800, 500), glm::vec4(0, 0, 800, 500));
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::Right, 800, 500), glm::vec4(800, 0, 800, 500));
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::None, 800, 500), glm::vec4(400, 500, 800, 500));

    // With the first 600 columns covered by the tool panel: sub-views of 500 x 500 right of
    // them; a click under the panel reaches nothing.
    const SkullSplitSize size = skullSplitSize(1600, 1000, 600);
    EXPECT_EQ(size.w, 500.0f);
    EXPECT_EQ(size.h, 500.0f);
    EXPECT_EQ(size.left, 600.0f);
    const Case inset[] = {{599, 10, SkullSplitSide::None}, {600, 10, SkullSplitSide::Left},
                          {1099, 500, SkullSplitSide::Left}, {1100, 10, SkullSplitSide::Right},
                          {1599, 10, SkullSplitSide::Right}, {900, 501, SkullSplitSide::None}};
    for (const Case& c : inset) EXPECT_EQ(skullSplitSide(c.x, c.y, 500, 500, 600), c.side) << c.x << ", " << c.y;
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::Left, 500, 500, 600), glm::vec4(600, 0, 500, 500));
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::Right, 500, 500, 600), glm::vec4(1100, 0, 500, 500));
    EXPECT_EQ(skullSplitViewport(SkullSplitSide::None, 500, 500, 600), glm::vec4(850, 500, 500, 500));
    // An inset beyond half the frame is held to half of it.
    EXPECT_EQ(skullSplitSize(1600, 1000, 1200).left, 800.0f);
}

TEST_F(SkullMatch, PairCountChecks) {
    SkullMesh* jaw = putJaw(1);
    EXPECT_FALSE(backend.isSkullReadForMatch(2));  // empty slot
    struct Case {
        int reference, jaw;
        bool ready;
    };
    // Against the scan (no bone): three pairs ready, two not, three against four not.
    for (const Case& c : {Case{3, 3, true}, Case{2, 2, false}, Case{3, 4, false}, Case{5, 5, true}}) {
        scan_->skullMatchPts.assign(size_t(c.reference), glm::vec3(1.0f));
        jaw->matchPoints.assign(size_t(c.jaw), glm::vec3(1.0f));
        EXPECT_EQ(backend.isSkullReadForMatch(1), c.ready) << c.reference << " against " << c.jaw;
    }
    // A bone is the reference when loaded.
    SkullMesh* bone = putJaw(0);
    bone->matchPoints.assign(3, glm::vec3(1.0f));
    jaw->matchPoints.assign(3, glm::vec3(1.0f));
    scan_->skullMatchPts.clear();
    EXPECT_TRUE(backend.isSkullReadForMatch(1));
    backend.deleteMeshes();

    // Non-rigid: only the moving handles count.
    EXPECT_FALSE(backend.isSkullReadForMatch_NICP());
    SkullMesh* templ = putJaw(1);
    SkullMesh* target = putJaw(2);
    templ->matchPoints.assign(3, glm::vec3(1.0f));
    target->matchPoints.assign(3, glm::vec3(1.0f));
    templ->staticHandles.assign(4, glm::vec3(1.0f));
    EXPECT_TRUE(backend.isSkullReadForMatch_NICP());
    target->staticHandles.assign(1, glm::vec3(1.0f));
    EXPECT_TRUE(backend.isSkullReadForMatch_NICP());
    templ->matchPoints.assign(2, glm::vec3(1.0f));
    target->matchPoints.assign(2, glm::vec3(1.0f));
    EXPECT_FALSE(backend.isSkullReadForMatch_NICP());
}

// The tear-down step of the program's own wiring empties every list; the labels go to the
// render thread for deletion.
TEST_F(SkullMatch, ClearMatchingPointsThroughTheWiring) {
    tearDownServices().clearMatchingPts = nullptr;
    installViewServices();
    installSkinAndSkullServices();  // the skull and skin tools' part of the wiring
    ASSERT_TRUE(tearDownServices().clearMatchingPts);
    SkullBackends* program = getSkullBackends();
    auto* jaw = new SkullMesh;
    jaw->setLists(jawLists());
    program->meshSlots[1] = jaw;
    jaw->matchPoints.assign(3, glm::vec3(1.0f));
    jaw->matchLabels.assign(3, nullptr);
    jaw->staticHandles.assign(2, glm::vec3(1.0f));
    scan_->skullMatchPts.assign(3, glm::vec3(1.0f));
    scan_->skullMatchLabels.assign(3, nullptr);
    const std::size_t tasks = getRenderHubs()->pendingTaskCount();
    tearDownServices().clearMatchingPts();
    EXPECT_TRUE(jaw->matchPoints.empty());
    EXPECT_TRUE(jaw->matchLabels.empty());
    EXPECT_TRUE(jaw->staticHandles.empty());
    EXPECT_TRUE(scan_->skullMatchPts.empty());
    EXPECT_TRUE(scan_->skullMatchLabels.empty());
    EXPECT_EQ(getRenderHubs()->pendingTaskCount(), tasks + 1);
    EXPECT_FALSE(program->isSkullReadForMatch(1));
    // Clicks outside a split view add nothing.
    EXPECT_FALSE(program->pick3DPtByMouse(10, 10, 1));
    program->deleteMeshes();
}

// A click on the scan (no bone loaded) whose pick missed the scan is refused before the undo
// stack is asked; a hit goes to the stack (which here, with no model shown, refuses it in
// turn and says so), also a point on the scan's middle plane, where a coordinate is exactly
// 0 (the example head is symmetric about x = 0).
TEST_F(SkullMatch, ScanPointsGoByThePicksAnswer) {
    struct Case {
        bool hit;
        glm::vec3 point;
        bool reachesStack;
    };
    const Case cases[] = {{false, {4.0f, 5.0f, 3.0f}, false}, {false, {0.0f, 0.0f, 0.0f}, false},
                          {true, {0.0f, 5.0f, 3.0f}, true},   {true, {4.0f, 0.0f, 3.0f}, true},
                          {true, {4.0f, 5.0f, 3.0f}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hit << ": " << c.point.x << ", " << c.point.y << ", " << c.point.z);
        testsupport::LogCapture log;
        const QUndoCommand* before = getUndoBackends()->lastCommand();
        backend.currentModelPickHit = c.hit;
        backend.currentModelPickPoint = c.point;
        EXPECT_FALSE(backend.pushPickedPoint(0));
        EXPECT_EQ(getUndoBackends()->lastCommand(), before);
        EXPECT_EQ(log.contains("undo stack: push"), c.reachesStack);
    }
}

}  // namespace
