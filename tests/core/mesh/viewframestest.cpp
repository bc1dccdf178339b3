// Model matrices, view codes, body frames, and the region helpers.
#include "meshtestutil.h"
#include "core/mesh/bodyframe.h"

#include <QFile>
#include <QTemporaryDir>

#include "core/io/examplemodel.h"
#include "support/testsupport.h"

#include <cmath>

using namespace meshtest;

namespace {

// Rotation by `angle` radians about `axis` (Rodrigues' formula, written out here so the
// expected values do not come from glm).
glm::mat4 rotation(glm::vec3 axis, double angle) {
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double x = axis.x / len, y = axis.y / len, z = axis.z / len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    glm::mat4 m(1.0f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[col][row] = float(r[row][col]);
    return m;
}

float maxDiff(const glm::mat4& a, const glm::mat4& b) {
    float e = 0;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) e = std::max(e, std::abs(a[c][r] - b[c][r]));
    return e;
}

float maxDiff3(const glm::mat3& a, const glm::mat3& b) { return maxDiff(glm::mat4(a), glm::mat4(b)); }

const glm::mat3 kAlignedFrame(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));

glm::mat4 someBase() {
    glm::mat4 b = rotation({0.3f, 1.0f, -0.2f}, 0.4) * glm::mat4(0.5f);
    b[3] = glm::vec4(0.1f, -0.2f, 0.3f, 1.0f);
    return b;
}

}  // namespace

TEST(ViewModes, EveryCodeTurnsTheBaseMatrix) {
    HooksGuard guard;
    int resets = 0;
    meshHooks().resetCamera = [&resets] { ++resets; };
    const double deg = 3.14159265358979323846 / 180.0;
    struct Case {
        int code;
        glm::vec3 axis;
        double degrees;
    };
    const Case cases[] = {{0, {0, 1, 0}, -90}, {1, {0, 1, 0}, 0},   {2, {0, 1, 0}, 90},   {3, {0, 1, 0}, 15},
                          {4, {0, 1, 0}, -15}, {5, {0, 1, 0}, 45},  {6, {0, 1, 0}, -45},  {7, {1, 1, 0}, 30},
                          {8, {-1, 1, 0}, -30}, {9, {1, 1, 0}, 15}, {10, {-1, 1, 0}, -15}, {11, {1, 0, 0}, 45},
                          {12, {1, 0, 0}, 15}, {13, {0, 1, 0}, 0},  {-1, {0, 1, 0}, 0},   {99, {0, 1, 0}, 0}};
    MeshOperationCls m;
    m.baseMatrix = someBase();
    for (const Case& c : cases) {
        m.modelMatrix = rotation({1, 2, 3}, 1.0);  // whatever was shown before
        m.zoomScale = 3.0;
        m.setViewMode(c.code);
        EXPECT_LT(maxDiff(m.modelMatrix, rotation(c.axis, c.degrees * deg) * m.baseMatrix), 1e-6f) << "code " << c.code;
        EXPECT_EQ(m.zoomScale, 1.0);
    }
    EXPECT_EQ(resets, int(std::size(cases)));
    // Codes do not accumulate.
    m.setViewMode(0);
    m.setViewMode(2);
    EXPECT_LT(maxDiff(m.modelMatrix, rotation({0, 1, 0}, 90 * deg) * m.baseMatrix), 1e-6f);
}

TEST(ViewModes, WholeDegreeTurnsAddUp) {
    MeshOperationCls a, b;
    a.modelMatrix = b.modelMatrix = someBase();
    for (int i = 0; i < 3; ++i) a.setViewHorizIm(10);
    b.setViewHorizIm(30);
    EXPECT_LT(maxDiff(a.modelMatrix, b.modelMatrix), 1e-6f);
    a.modelMatrix = glm::mat4(1.0f);
    a.setViewVertiIm(90);
    EXPECT_LT(maxDiff(a.modelMatrix, rotation({1, 0, 0}, 3.14159265358979323846 / 2)), 1e-6f);
}

TEST(ViewModes, InstallingAMatrixStartsATransition) {
    HooksGuard guard;
    int redraws = 0;
    meshHooks().requestRedraw = [&redraws] { ++redraws; };
    meshHooks().cameraEye = [] { return glm::vec3(0, 0, 7); };
    meshHooks().cameraShownEye = [] { return glm::vec3(0.5f, 0, 7); };
    MeshOperationCls m;
    const glm::mat4 old = rotation({0, 1, 0}, 0.2);
    m.modelMatrix = old;
    const glm::mat4 target = rotation({0, 1, 0}, 0.2 + 0.5);
    m.setModelMatrix(target);
    EXPECT_EQ(m.transitionMatrix, old);
    EXPECT_EQ(m.modelMatrix, target);
    EXPECT_EQ(m.targetMatrix, target);
    // old * inverse(target) turns by -0.5 about y; its transpose by +0.5.
    EXPECT_NEAR(glm::distance(m.rotationVector, glm::vec3(0, 0.5f, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(m.rotationAngle, 0.5f, 1e-5f);
    EXPECT_NEAR(m.rotationSines.y, std::sin(0.5f), 1e-5f);
    EXPECT_EQ(m.transitionPending, 1);
    EXPECT_EQ(m.cameraOffset, glm::vec3(-0.5f, 0, 0));
    EXPECT_FLOAT_EQ(m.cameraOffsetLength, 0.5f);
    EXPECT_EQ(redraws, 1);
}

TEST(ViewModes, AxisGuardNearQuarterTurns) {
    MeshOperationCls m;
    m.baseMatrix = glm::mat4(1.0f);
    m.modelMatrix = rotation({0, 1, 0}, -3.14159265358979323846 / 2);  // r of base*inv(model) is -pi/2 about y
    m.rotationVector = glm::vec3(0, 0.3f, 0);
    MeshOperationCls::calJSMEulerAngles(&m);
    EXPECT_NEAR(m.rotationVector.y, -0.3f + 1e-5f, 1e-7f);
    m.modelMatrix = rotation({0, 1, 0}, 0.3);
    m.rotationVector = glm::vec3(0, 0.3f, 0);
    MeshOperationCls::calJSMEulerAngles(&m);
    EXPECT_EQ(m.rotationVector.y, 0.3f);
}

TEST(ViewModes, AnalysisViewTurnsBothModels) {
    HooksGuard guard;
    MeshOperationCls current, second;
    current.baseMatrix = someBase();
    second.baseMatrix = glm::mat4(2.0f);
    current.setViewMode(1);
    second.setViewMode(1);
    meshHooks().currentModel = [&current] { return &current; };
    meshHooks().secondModel = [&second] { return &second; };
    MeshOperationCls unrelated;
    unrelated.setAnalysisViewMode(2);
    const glm::mat4 turn = rotation({0, 1, 0}, 3.14159265358979323846 / 2);
    EXPECT_LT(maxDiff(current.modelMatrix, turn * current.baseMatrix), 1e-6f);
    EXPECT_LT(maxDiff(second.modelMatrix, turn * second.baseMatrix), 1e-6f);
    EXPECT_EQ(current.transitionMatrix, current.baseMatrix);
    EXPECT_EQ(second.targetMatrix, second.modelMatrix);
    EXPECT_EQ(second.transitionPending, 1);
    EXPECT_EQ(second.rotationVector, current.rotationVector);
    EXPECT_GT(glm::length(current.rotationVector), 1.5f);
    EXPECT_EQ(unrelated.modelMatrix, glm::mat4(1.0f));
}

namespace {
// A face-type mesh whose landmarks 40/41, 46/47 and 32..34 sit at chosen points.
std::unique_ptr<MeshOperationCls> faceLandmarks(glm::vec3 e1, glm::vec3 e2, glm::vec3 nose) {
    auto m = std::make_unique<MeshOperationCls>();
    m->fmi.assign(kFmiCount, 1);
    m->fmiCoords.assign(kFmiCount, glm::vec3(0));
    m->fmiCoords[40] = e1 + glm::vec3(-1, 0.4f, 0);
    m->fmiCoords[41] = e1 + glm::vec3(1, -0.4f, 0);
    m->fmiCoords[46] = e2 + glm::vec3(-1, 0.4f, 0);
    m->fmiCoords[47] = e2 + glm::vec3(1, -0.4f, 0);
    m->fmiCoords[32] = m->fmiCoords[33] = m->fmiCoords[34] = nose;
    return m;
}
}  // namespace

TEST(BodyFrame, FaceFrameFromEyesAndNose) {
    HooksGuard guard(1);
    float tilt = -15.0f;
    meshHooks().frontViewXAxis = [&tilt] { return tilt; };
    auto m = faceLandmarks({-1, 1, 0}, {1, 1, 0}, {0, 0, 0.5f});
    glm::mat3 f(1.0f);
    m->calBodyCsys(f);
    // Untilted: x from eye 1 to eye 2, z = (E2-N) x (E1-N), y = x × z.
    const glm::vec3 z = glm::vec3(0, 1, 2) / std::sqrt(5.0f);
    EXPECT_LT(maxDiff3(f, glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, -z.z, z.y), z)), 1e-6f);
    // The scan's FrontViewXAxis plus 15 degrees tilts the frame about its own x.
    tilt = 15.0f;
    glm::mat3 tilted(1.0f);
    m->calBodyCsys(tilted);
    const glm::mat3 r(rotation({1, 0, 0}, 30.0 * 3.14159265358979323846 / 180.0));
    EXPECT_LT(maxDiff3(tilted, r * f), 1e-5f);
    // Slots whose landmark is -1 take no part in the means.
    m->fmi[41] = -1;
    glm::mat3 g(1.0f);
    m->calBodyCsys(g);
    EXPECT_NE(g[0], tilted[0]);
    // Coincident landmarks give no frame: the old one stays.
    auto flat = faceLandmarks({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    glm::mat3 keep(2.0f);
    testsupport::LogCapture log;
    flat->calBodyCsys(keep);
    EXPECT_EQ(keep, glm::mat3(2.0f));
    EXPECT_TRUE(log.contains("calBodyCsys"));
}

TEST(BodyFrame, ChestFrames) {
    HooksGuard guard(2);
    MeshOperationCls m;
    m.fmiFace.assign(5, 0);
    m.fmiCoords.assign(5, glm::vec3(0));
    glm::mat3 f(1.0f);
    m.calBodyCsys(f);
    const glm::vec3 x(-0.0396128f, -0.934891f, 0.352716f), z(-0.0207416f, -0.352148f, -0.935714f);
    EXPECT_EQ(f[0], x);
    EXPECT_EQ(f[2], z);
    EXPECT_LT(glm::distance(f[1], glm::normalize(glm::cross(x, z))), 1e-6f);

    // From the chest marks: x = P4 - P3, z = -(P4-P0) x (P3-P0), tilted 5 degrees about x.
    m.fmiFace = {1, 0, 0, 1, 1};
    m.fmiCoords = {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}};
    m.calBodyCsys(f);
    const glm::vec3 zc = -glm::normalize(glm::cross(glm::vec3(1, 0, -1), glm::vec3(-1, 0, -1)));
    const glm::mat3 untilted(glm::vec3(1, 0, 0), glm::normalize(glm::cross(glm::vec3(1, 0, 0), zc)), zc);
    EXPECT_LT(maxDiff3(f, glm::mat3(rotation({1, 0, 0}, 0.0872665)) * untilted), 1e-6f);

    // Type 4 and unknown types keep the frame.
    for (int type : {4, 9}) {
        HooksGuard other(type);
        glm::mat3 keep(3.0f);
        m.calBodyCsys(keep);
        EXPECT_EQ(keep, glm::mat3(3.0f));
    }
}

// A mesh whose landmarks give no frame (none placed: all at one point) is shown in the
// default frame on every route: the rebuild of a scan read from its file leaves its vertices
// unturned and unmirrored (a mirror would show the surface from behind, black) and gives it
// the frame and the front turn an imported mesh has.
TEST(BodyFrame, AMeshWithoutLandmarksGetsTheDefaultFrameOnEveryRoute) {
    QTemporaryDir tmp;
    const QString obj = tmp.path() + "/octa.obj";
    {
        QFile f(obj);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        // Not symmetric, so that a turn or a mirror shows.
        f.write("v 3 0 0\nv -1 0 0\nv 0 2 0\nv 0 -1 0\nv 0 0 1.5\nv 0 0 -1\n"
                "f 1 3 5\nf 1 6 3\nf 1 5 4\nf 1 4 6\nf 2 5 3\nf 2 3 6\nf 2 4 5\nf 2 6 4\n");
    }
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        HooksGuard guard(type);
        MeshOperationCls imported;
        ASSERT_TRUE(imported.loadMeshFromDisc(obj));
        EXPECT_EQ(imported.model_csys, defaultBodyFrame());
        EXPECT_EQ(defaultBodyFrame(), kAlignedFrame);

        // The same mesh as a scan of the program's own format, its landmarks unplaced.
        auto scan = makeMesh({}, {});
        scan->verts = imported.verts;
        scan->faces = imported.faces;
        scan->uvSelectors = imported.uvSelectors;
        scan->fmi.assign(kFmiCount, 0);
        scan->model_csys = glm::mat3(1.0f);  // what a freshly read scan has
        const std::vector<VertItem> before = scan->verts;
        scan->updateMeshData(true);
        EXPECT_EQ(scan->model_csys, defaultBodyFrame());
        for (size_t i = 2; i < before.size(); ++i) {
            const glm::vec3 was = before[i].vert - before[1].vert, is = scan->verts[i].vert - scan->verts[1].vert;
            EXPECT_LT(glm::distance(was, is), 1e-5f) << "vertex " << i << " kept its place";
        }
        // The front view: turned, scaled and moved as the import's (the scan's vertices are
        // centred on its faces rather than on its vertices: a shift of the placement only).
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(glm::distance(glm::vec3(scan->baseMatrix[c]), glm::vec3(imported.baseMatrix[c])), 1e-6f)
                << "column " << c;
        EXPECT_LT(glm::distance(glm::vec3(scan->baseMatrix[3]), glm::vec3(imported.baseMatrix[3])), 1e-6f);
    }
}

TEST(BodyFrame, ImportedMeshesScaleToTheirHeight) {
    for (int type : {1, 2, 4}) {
        HooksGuard guard(type);
        auto m = makeOctahedron(1.0f);
        m->thirdParty = 1;
        m->bboxCorners[2] = glm::vec3(0, 180, 0);
        m->bboxCorners[3] = glm::vec3(0, -180, 0);  // 360 high
        m->fmiCoords.assign(kFmiCount, glm::vec3(0));
        if (bodytype::isFace(type)) m->updateFrontViewMatrixByCenter();
        else m->updateFrontViewMatrix();
        EXPECT_FLOAT_EQ(m->alignMatrix[0][0], 0.005f) << "type " << type;
        EXPECT_EQ(m->unitScale, bodytype::isFace(type) ? 150.0 : 250.0);
    }
}

TEST(BodyFrame, ExampleHeadIsAlignedToItsFaceFrame) {
    HooksGuard guard(1);
    ExampleHead head = makeExampleHead();
    MeshOperationCls& m = *head.mesh;
    glm::mat3 raw(1.0f);
    meshHooks().frontViewXAxis = [] { return -15.0f; };
    m.calBodyCsys(raw);
    // Generator coordinates: x is the subject's left, the face looks along +z.
    EXPECT_GT(raw[0].x, 0.99f);
    EXPECT_GT(raw[2].z, 0.8f);
    meshHooks().frontViewXAxis = nullptr;
    m.updateMeshData(true);
    EXPECT_LT(maxDiff3(m.model_csys, kAlignedFrame), 1e-4f);
    // Landmark 27 moved 50 units against the frame's depth axis.
    EXPECT_LT(glm::distance(m.center, m.fmiCoords[27] - glm::vec3(50, 0, 0)), 1e-3f);
    EXPECT_EQ(m.unitScale, 150.0);
    EXPECT_FLOAT_EQ(m.alignMatrix[0][0], 0.006666667f);
    EXPECT_LT(maxDiff(m.baseMatrix, glm::mat4(glm::inverse(m.model_csys)) * m.alignMatrix), 1e-6f);
    // The nose ridge (landmark 29) is at height 0 in the aligned front view.
    const glm::vec4 nose = m.baseMatrix * glm::vec4(m.fmiCoords[29], 1);
    EXPECT_NEAR(nose.y, 0.0f, 1e-5f);
}

TEST(Regions, RigidFitOfPairedPoints) {
    MeshOperationCls m;
    const std::vector<glm::vec3> src = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}};
    std::vector<glm::vec3> moved, mirrored;
    for (const glm::vec3& p : src) {
        moved.push_back(p + glm::vec3(1, 2, 3));
        mirrored.push_back(glm::vec3(-p.x, p.y, p.z));
    }
    const glm::mat4 t = m.calRigidRT(src, moved);
    EXPECT_LT(maxDiff(glm::mat4(glm::mat3(t)), glm::mat4(1.0f)), 1e-6f);
    EXPECT_LT(glm::distance(glm::vec3(t[3]), glm::vec3(1, 2, 3)), 1e-5f);
    const glm::mat4 r = m.calRigidRT(src, mirrored);
    EXPECT_NEAR(glm::determinant(glm::mat3(r)), 1.0f, 1e-5f);

    testsupport::LogCapture log;
    EXPECT_EQ(m.calRigidRT(src, {}), glm::mat4(1.0f));
    EXPECT_TRUE(log.contains("registrateNPoint points size donot match!:\tpointsNum=0"));
}

TEST(Regions, RingsAndRegionFaces) {
    HooksGuard guard(4);
    auto m = makeOctahedron();
    m->verts.push_back(VertItem{});  // vertex 7: isolated
    m->updateMeshData(true);
    std::vector<std::vector<int>> rings;
    std::vector<int> outside;
    m->getRingNeighbors(1, 0, rings, outside);
    EXPECT_EQ(rings, (std::vector<std::vector<int>>{{1}}));
    EXPECT_EQ(outside, (std::vector<int>{2, 3, 4, 5, 6, 7}));

    rings.clear();
    outside.clear();
    m->getRingNeighbors(1, 3, rings, outside);
    ASSERT_EQ(rings.size(), 4u);
    std::vector<int> ring1 = rings[1];
    std::sort(ring1.begin(), ring1.end());
    EXPECT_EQ(ring1, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(rings[2], (std::vector<int>{2}));
    EXPECT_TRUE(rings[3].empty());
    EXPECT_EQ(outside, (std::vector<int>{7}));  // vertex 0 is never listed

    std::vector<int> faces;
    m->getRegionNeighbors({7}, faces);
    EXPECT_TRUE(faces.empty());
    m->getRegionNeighbors({1, 1, 3}, faces);
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    m->getRegionRings({{1}, {2}}, faces);
    EXPECT_EQ(faces.size(), 8u);
}
