// The GPU sections against the CPU section, the profile measurement task on an extruded
// face profile with hand-computed E-line distances, and the task on the real head scan.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>
#include <set>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/geometry/meshplanesection.h"
#include "profilefixture.h"
#include "profilemeshes.h"
#include "render/scene/drawhubs.h"
#include "render/passes/gpusection.h"
#include "render/overlays/label3d.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/renderfixture.h"
#include "render/overlays/profilemeasures.h"
#include "support/testsupport.h"
#include "core/faceanalysis/faceanalysisgeometry.h"

namespace {

using Segments = std::vector<glm::vec3>;

// Every segment of `a` has a segment of `b` with the same ends (either order) within tol,
// and the counts agree: the two unordered segment sets are equal.
::testing::AssertionResult sameSegments(const Segments& a, const Segments& b, float tol) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() / 2 << " segments against " << b.size() / 2;
    std::vector<bool> used(b.size() / 2, false);
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        bool found = false;
        for (size_t j = 0; j < used.size() && !found; ++j) {
            if (used[j]) continue;
            const glm::vec3 &p = b[2 * j], &q = b[2 * j + 1];
            auto near = [tol](const glm::vec3& u, const glm::vec3& v) {
                return std::fabs(u.x - v.x) <= tol && std::fabs(u.y - v.y) <= tol && std::fabs(u.z - v.z) <= tol;
            };
            if ((near(a[i], p) && near(a[i + 1], q)) || (near(a[i], q) && near(a[i + 1], p))) used[j] = found = true;
        }
        if (!found)
            return ::testing::AssertionFailure() << "segment " << i / 2 << " (" << a[i].x << ", " << a[i].y << ", "
                                                 << a[i].z << ") - (" << a[i + 1].x << ", " << a[i + 1].y << ", "
                                                 << a[i + 1].z << ") has no partner";
    }
    return ::testing::AssertionSuccess();
}

// Faces that the CPU section cuts, by face index.
std::set<int> crossedFaces(const MeshOperationCls& m, const glm::vec3& n, const glm::vec3& p) {
    std::set<int> out;
    for (size_t f = 1; f < m.faces.size(); ++f)
        if (!sliceMeshByPlane(&m.verts[0].vert.x, m.verts.size(), 16, &m.faces[f].a, 1, 4, p, n, false).empty())
            out.insert(int(f));
    return out;
}

}  // namespace

class ProfileAnalysis : public ProfileFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        makeFaceScanMarks();
        installProfileMeasureHooks(*marks);
    }
};

TEST_F(ProfileAnalysis, GpuSectionsEqualTheCpuSectionOnTheExampleHead) {
    MeshOperationCls* head = load(scaledExampleHead(1.0f));
    const std::vector<glm::vec3>& L = head->fmiCoords;
    ASSERT_GE(L.size(), 70u);
    const glm::vec3 oblique = glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f));
    // Coordinates reach 100 mm: single-precision crossings of a vertex 0.01 mm from the
    // plane differ by about 1e-4 between the GPU and the CPU interpolation.
    const float kTol = 2e-4f;
    for (int k : {27, 30, 33})
        for (const glm::vec3& n : {head->getCsysX(), head->getCsysY(), oblique}) {
            SCOPED_TRACE(::testing::Message() << "landmark " << k << " normal (" << n.x << ", " << n.y << ", " << n.z << ")");
            // The landmarks of the example head are vertices: the plane passes 0.01 mm beside
            // them, so no vertex lies on it (which side a vertex on the plane falls is a
            // matter of rounding).
            const glm::vec3 q = L[size_t(k)] + 0.01f * n;
            const Segments cpu = meshPlaneSection(*head, q, n);
            ASSERT_GT(cpu.size(), 20u);
            Segments gpu, gpu3;
            std::vector<glm::ivec4> triangles;
            ASSERT_TRUE(sliceContourOnGpu(*clip, head, n, q, gpu));
            EXPECT_TRUE(sameSegments(gpu, cpu, kTol));
            ASSERT_TRUE(sliceContourOnGpu3(*clip, head, n, q, gpu3));
            EXPECT_TRUE(sameSegments(gpu3, cpu, kTol));
            ASSERT_TRUE(sliceContourOnGpu2(*clip, head, n, q, triangles, gpu));
            EXPECT_TRUE(sameSegments(gpu, cpu, kTol));
            // The triangles are the cut faces, each with the segment of its own points.
            ASSERT_EQ(triangles.size() * 2, gpu.size());
            std::set<int> faces;
            for (size_t t = 0; t < triangles.size(); ++t) {
                const glm::ivec4 r = triangles[t];
                faces.insert(r.w);
                const FaceItem& f = head->faces[size_t(r.w)];
                EXPECT_EQ(glm::ivec3(std::abs(f.a), std::abs(f.b), std::abs(f.c)),
                          glm::ivec3(std::abs(r.x), std::abs(r.y), std::abs(r.z)));
                const Segments own = sliceMeshByPlane(&head->verts[0].vert.x, head->verts.size(), 16, &f.a, 1, 4, q, n,
                                                      false);
                EXPECT_TRUE(sameSegments({gpu[2 * t], gpu[2 * t + 1]}, own, kTol)) << "triangle " << t;
            }
            EXPECT_EQ(faces, crossedFaces(*head, n, q));
        }
    EXPECT_EQ(clip->clipMode(), 11) << "the clip mode stays in the cross-section mode";
}

TEST_F(ProfileAnalysis, GpuSectionOfACubeIsItsSquare) {
    MeshOperationCls* cube = load(profiletest::makeCube(10.0f));
    for (float x : {0.3f, -7.25f}) {
        Segments gpu;
        ASSERT_TRUE(sliceContourOnGpu(*clip, cube, {1, 0, 0}, {x, 0.5f, -2.0f}, gpu));
        EXPECT_TRUE(sameSegments(gpu, meshPlaneSection(*cube, {x, 0, 0}, {1, 0, 0}), 1e-4f));
        ASSERT_EQ(gpu.size(), 16u) << "two faces a side, four sides";
        double length = 0.0;
        for (size_t i = 0; i < gpu.size(); i += 2) {
            for (const glm::vec3& p : {gpu[i], gpu[i + 1]}) {
                EXPECT_NEAR(p.x, x, 1e-5);
                EXPECT_TRUE(std::fabs(std::fabs(p.y) - 10.0f) < 1e-5f || std::fabs(std::fabs(p.z) - 10.0f) < 1e-5f);
            }
            length += glm::distance(gpu[i], gpu[i + 1]);
        }
        EXPECT_NEAR(length, 80.0, 1e-3) << "the square's perimeter";
    }
    // A plane beside the cube cuts nothing.
    Segments none{glm::vec3(1.0f)};
    ASSERT_TRUE(sliceContourOnGpu(*clip, cube, {1, 0, 0}, {11, 0, 0}, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(ProfileAnalysis, RegistrationMovesThePlaneTestOfTheFirstFormOnly) {
    MeshOperationCls* cube = load(profiletest::makeCube(10.0f));
    // Registered 4 units along x: the plane x = 3 of the registered cube is x = -1 of the
    // model; the identity form cuts at x = 3 and leaves the registration as it was.
    const glm::mat4 rt = glm::translate(glm::mat4(1.0f), glm::vec3(4, 0, 0));
    cube->rtModel = rt;
    Segments registered, plain;
    ASSERT_TRUE(sliceContourOnGpu(*clip, cube, {1, 0, 0}, {3, 0, 0}, registered));
    ASSERT_TRUE(sliceContourOnGpu3(*clip, cube, {1, 0, 0}, {3, 0, 0}, plain));
    EXPECT_EQ(cube->rtModel, rt);
    EXPECT_TRUE(sameSegments(registered, meshPlaneSection(*cube, {-1, 0, 0}, {1, 0, 0}), 1e-4f));
    EXPECT_TRUE(sameSegments(plain, meshPlaneSection(*cube, {3, 0, 0}, {1, 0, 0}), 1e-4f));
}

// The E-line of the extruded profile: tangent at the nose tip (24, 3) and the chin (14, 58);
// subnasal (6, 16), upper lip (12, 24), lower lip (20, 34, in front of the line), mentolabial
// (4, 44). Distances by hand: |55 (x - 24) + 10 (y - 3)| / |(-10, 55)|, positive behind
// the line (towards the face).
TEST_F(ProfileAnalysis, ELineOfAnExtrudedProfileClosedAtTheBack) {
    MeshOperationCls* face = load(profiletest::makeExtrudedFace(profiletest::faceProfile()));
    marks->clearAnalysisData = false;
    runProfileMeasureTask(section(), face, nullptr);
    EXPECT_TRUE(marks->profileAnalysisShown);
    const double len = std::sqrt(10.0 * 10.0 + 55.0 * 55.0);
    auto dist = [&](double x, double y) { return std::fabs(55.0 * (x - 24.0) + 10.0 * (y - 3.0)) / len; };
    const double expected[4] = {dist(6, 16), dist(12, 24), -dist(20, 34), dist(4, 44)};
    const glm::vec2 q[4] = {{6, 16}, {12, 24}, {20, 34}, {4, 44}};
    ASSERT_EQ(marks->eLinePoints[0].size(), 10u);
    const std::vector<glm::vec3>& d = marks->eLinePoints[0];
    // The E-line doubled about its middle: N' = N + (N - K)/2, K' = K - (N - K)/2.
    const glm::vec2 N(24, 3), K(14, 58);
    EXPECT_NEAR(glm::distance(glm::vec2(d[0]), N + 0.5f * (N - K)), 0.0, 1e-3);
    EXPECT_NEAR(glm::distance(glm::vec2(d[1]), K - 0.5f * (N - K)), 0.0, 1e-3);
    ASSERT_EQ(marks->analysisLabels[0].size(), 44u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(glm::distance(glm::vec2(d[size_t(2 + 2 * i)]), q[i]), 0.0, 1e-3) << "profile point";
        const double value = marks->analysisLabels[0][size_t(40 + i)].text.toDouble();
        EXPECT_NEAR(value, expected[i], 5e-3) << "two decimals";
        EXPECT_EQ(marks->analysisLabels[0][size_t(40 + i)].text, QString::number(expected[i], 'f', 2));
        EXPECT_NEAR(glm::distance(d[size_t(3 + 2 * i)], d[size_t(2 + 2 * i)]), std::fabs(expected[i]), 1e-3);
        EXPECT_NEAR(d[size_t(2 + 2 * i)].z, 1.0f, 1e-3) << "lifted at the section's mean lateral position";
    }
    ASSERT_EQ(marks->rickettsValues.size(), 2u);
    EXPECT_NEAR(marks->rickettsValues[0], expected[1], 1e-3);
    EXPECT_NEAR(marks->rickettsValues[1], expected[2], 1e-3);
    EXPECT_EQ(marks->elineQuadTextures[0].size(), 4u);
    EXPECT_EQ(marks->elineQuadPositions[0].size(), 16u);
    EXPECT_EQ(face->modelMatrix, glm::mat4(face->baseMatrix)) << "left in the front view";
    EXPECT_EQ(clip->clipMode(), 0);

    // A second run: the same results, four more quads, the first pair of values kept.
    marks->rickettsValues = {1.0, 2.0};
    runProfileMeasureTask(section(), face, nullptr);
    EXPECT_EQ(marks->elineQuadTextures[0].size(), 8u);
    EXPECT_EQ(marks->elineQuadIndices[0].size(), 48u);
    EXPECT_EQ(marks->rickettsValues, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(marks->analysisLabels[0][41].text, QString::number(expected[1], 'f', 2));
}

TEST_F(ProfileAnalysis, RealHeadNoseMeasuresAndELine) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto loaded = profiletest::realHeadScan();
    ASSERT_TRUE(loaded);
    MeshOperationCls* head = load(std::move(loaded));
    const std::vector<glm::vec3> L = head->fmiCoords;
    runProfileMeasureTask(section(), head, nullptr);
    ASSERT_EQ(head->profileMeasurePts.size(), 20u);
    ASSERT_EQ(head->profileMeasureLabels.size(), 5u);
    const std::vector<glm::vec3>& p = head->profileMeasurePts;
    const float backLimit = 0.5f * (L[0].x + L[16].x);
    // Each label: the two-decimal distance of its pair, at its offset.
    const int pair[5][2] = {{8, 9}, {12, 13}, {14, 15}, {16, 17}, {18, 19}};
    const glm::vec3 ax = head->getCsysX(), ay = head->getCsysY();
    const glm::vec3 offset[5] = {10.0f * ax, glm::vec3(0.0f), -5.0f * ay, -5.0f * ay, -5.0f * ay};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Label3D* label = head->profileMeasureLabels[size_t(i)];
        ASSERT_TRUE(label) << "every step measures the real head";
        const glm::vec3 a = p[size_t(pair[i][0])], b = p[size_t(pair[i][1])];
        EXPECT_EQ(label->text(), QString::number(double(glm::distance(a, b)), 'f', 2));
        EXPECT_NEAR(glm::distance(label->position(), 0.5f * (a + b) + offset[i]), 0.0f, 1e-4f);
        EXPECT_GT(label->texture(), 0u);
    }
    for (size_t k = 0; k < p.size(); ++k) EXPECT_GT(p[k].x, backLimit) << "point " << k << " lies behind the face";
    // Plausible sizes (mm): alar width about 30-45, nose root and tip widths 10-45, depth 10-40.
    EXPECT_GT(glm::distance(p[0], p[7]), 30.0f);
    EXPECT_GT(glm::distance(p[12], p[13]), 5.0f);
    EXPECT_LT(glm::distance(p[12], p[13]), 40.0f);
    for (int i = 2; i < 5; ++i) {
        const float w = glm::distance(p[size_t(pair[i][0])], p[size_t(pair[i][1])]);
        EXPECT_GT(w, 5.0f) << i;
        EXPECT_LT(w, 50.0f) << i;
    }
    // The E-line rests on the nose near landmark 30, and every E-line point is in front.
    const std::vector<glm::vec3>& e = marks->eLinePoints[0];
    ASSERT_EQ(e.size(), 10u);
    const glm::vec3 n = 0.5f * (e[0] + e[1]) + 0.5f * (e[0] - e[1]) * 0.5f;  // N from N', K'
    EXPECT_LT(glm::distance(glm::vec2(n), glm::vec2(L[30])), 5.0f) << "E-line nose point against landmark 30";
    for (size_t k = 2; k < e.size(); ++k) EXPECT_GT(e[k].x, backLimit) << "E-line point " << k;
    ASSERT_EQ(marks->analysisLabels[0].size(), 44u);

    // A second run replaces the five labels.
    for (Label3D* label : head->profileMeasureLabels) label->setObjectName("first run");
    runProfileMeasureTask(section(), head, nullptr);
    for (Label3D* label : head->profileMeasureLabels) {
        ASSERT_TRUE(label);
        EXPECT_NE(label->objectName(), QString("first run"));
    }
}

TEST_F(ProfileAnalysis, OptionTenHooksDrawOnlyMeasuredPairs) {
    MeshOperationCls* face = load(profiletest::makeExtrudedFace(profiletest::faceProfile()));
    face->profileMeasurePts.assign(20, glm::vec3(0.0f));
    face->profileMeasurePts[10] = {1, 2, 3};
    face->profileMeasurePts[11] = {4, 5, 6};
    const std::vector<glm::vec3> drawn = marks->profileMeasurePoints(face);
    EXPECT_EQ(drawn, (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
    face->profileMeasureLabels.assign(5, nullptr);
    marks->renderProfileMeasureLabels(face);  // nothing to draw, nothing to crash on
}

// An imported scan keeps the identity as its face frame, whose first axis is the depth, not
// the eye line: the measures take the eye line as the lateral axis and still measure.
TEST_F(ProfileAnalysis, RealHeadWithoutAFaceFrameMeasuresAlongTheEyeLine) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto loaded = profiletest::realHeadScan();
    ASSERT_TRUE(loaded);
    MeshOperationCls* head = load(std::move(loaded));
    runProfileMeasureTask(section(), head, nullptr);
    const std::vector<glm::vec3> framed = marks->eLinePoints[0];
    std::vector<double> widths;
    for (int k : {14, 16, 18}) widths.push_back(glm::distance(head->profileMeasurePts[size_t(k)], head->profileMeasurePts[size_t(k + 1)]));
    head->model_csys = glm::mat3(1.0f);
    marks->eLinePoints[0].clear();
    head->profileMeasurePts.assign(20, glm::vec3(0.0f));
    runProfileMeasureTask(section(), head, nullptr);
    ASSERT_EQ(marks->eLinePoints[0].size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_LT(glm::distance(marks->eLinePoints[0][i], framed[i]), 3.0f) << i;
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(head->profileMeasureLabels[i]) << i;
    for (size_t j = 0; j < 3; ++j) {
        const int k = 14 + 2 * int(j);
        EXPECT_NEAR(glm::distance(head->profileMeasurePts[size_t(k)], head->profileMeasurePts[size_t(k + 1)]), widths[j], 3.0)
            << "width " << j;
    }
}
