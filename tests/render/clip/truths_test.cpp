// Clip modes against independent truths: the sphere selection, the ellipse area and volume,
// contour levels on a hemisphere, the cross section through a landmark of the real scan,
// the stored mode winning over the pass's mode, and the subroutine tables.
#include <QFile>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QTextStream>
#include <QVector2D>
#include <QVector4D>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <set>

#include "cliptestmeshes.h"
#include "render/scene/camera.h"
#include "render/passes/isohypsedraw.h"
#include "render/scene/shaderhubs.h"
#include "render/passes/streamanalysic.h"
#include "render/passes/streamhubs.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/testsupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// An owner whose uniforms come from a function.
struct TruthOwner : ClipPassOwner {
    // Called from setClipUniforms when set; a default-constructed function is skipped, so an owner
    // without one sends no uniforms.
    std::function<void(QOpenGLShaderProgram&)> set;
    int mode = 0;
    void setClipUniforms(QOpenGLShaderProgram& p) override {
        if (set) set(p);
    }
    int clipMode() const override { return mode; }
};

// The vector is sized from the count recorded for the stream, so this must run after the pass
// whose output is wanted and before the next one. T has to match the stream's record: ivec4 for
// faces (0 and 1), vec3 for points and levels (2 and 3). A failed read is recorded by EXPECT and
// the vector still comes back, because ASSERT cannot be used in a function that returns a value.
template <typename T>
std::vector<T> readAll(int stream) {
    std::vector<T> out(static_cast<std::size_t>(getStreamHubs()->writtenCounts[stream]));
    EXPECT_TRUE(getStreamHubs()->readStream(stream, out.size() * sizeof(T), out.data()));
    return out;
}

}  // namespace

class ClipTruths : public RenderFixture {
protected:
    // Every test calls this before its first clipPass: it makes the mesh the current model,
    // creates its buffers, then binds it to both the mesh and the clip renderer. Only the raw
    // pointer is kept, so the caller's mesh must outlive the drawing.
    void load(MeshOperationCls& m) {
        current = &m;
        mesh->genModelBuffers(m);
        mesh->bindModel(&m);
        clip->bindModel(&m);
    }
    void TearDown() override {
        RenderFixture::TearDown();
        // The pointer refers to a mesh owned by the test body, so it is not left set once the test
        // is over.
        current = nullptr;
    }
};

TEST_F(ClipTruths, SphereSelectsExactlyTheFacesWithAVertexInsideTheRadius) {
    auto grid = cliptest::makeGrid(40, 1.0f, {-20.0f + 0.41f, -20.0f + 0.17f});
    const int centre = cliptest::addAnchor(*grid, {0.3f, -0.6f, 0.0f});
    load(*grid);
    // With radius 0 the strict comparison below rejects even the centre vertex, whose distance is
    // 0, so nothing may be selected.
    for (float radius : {0.0f, 0.7f, 6.789f, 13.1f}) {
        TruthOwner owner;
        owner.mode = 4;
        // The centre travels as a vertex index packed into a float beside the radius, not as a
        // position. The captures by reference hold because the owner is used only within this
        // iteration.
        owner.set = [&](QOpenGLShaderProgram& p) { p.setUniformValue("sphere", QVector2D(float(centre), radius)); };
        clip->clearClip();
        ASSERT_TRUE(clip->clipPass(&owner, 4, grid.get()));
        std::set<int> expected;
        const glm::vec3 c = grid->verts[static_cast<std::size_t>(centre)].vert;
        // Expected faces come from a plain CPU search: one vertex strictly inside the radius is
        // enough. The vertex index is taken by magnitude because a face entry may carry a sign.
        for (const FaceItem& f : grid->faces)
            for (int k = 0; k < 3; ++k)
                if (glm::distance(grid->verts[static_cast<std::size_t>(std::abs(f[k]))].vert, c) < radius)
                    expected.insert(f.index);
        std::set<int> got;
        // The fourth component of a face record is the face's index, which is what the two sets
        // compare.
        for (const glm::ivec4& r : readAll<glm::ivec4>(1)) got.insert(r.w);
        EXPECT_EQ(got, expected) << "radius " << radius;
        // A set hides duplicates, so the raw counts are checked too: kept plus selected must add
        // up to the whole face list.
        EXPECT_EQ(getStreamHubs()->writtenCounts[0] + getStreamHubs()->writtenCounts[1], int(grid->faces.size()));
        if (radius == 0.0f) EXPECT_TRUE(got.empty());
    }
}

TEST_F(ClipTruths, EllipseAreaAndVolumeOnTheGridFacingTheCamera) {
    struct Case {
        float height;   // grid plane z (mm)
        double scaleY, scaleX, radius;  // world units; world = 0.01 × mm
    };
    for (const Case c : {Case{0.0f, 1.0, 0.5, 0.2}, Case{12.5f, 0.8, 1.1, 0.25}, Case{-7.25f, 1.0, 1.0, 0.3}}) {
        auto grid = cliptest::makeGrid(100, 1.0f, {-50.0f + 0.29f, -50.0f + 0.43f}, c.height);
        const int centre = cliptest::addAnchor(*grid, {0.0f, 0.0f, c.height});
        grid->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
        load(*grid);
        // The radius is divided by the axis scale, then by 0.01 to get from world units to mm. The
        // first case gives a = 0.2 / 0.5 / 0.01 = 40 and b = 0.2 / 1.0 / 0.01 = 20, which fits in
        // a grid reaching about 50 mm each way.
        const double a = c.radius / c.scaleX / 0.01, b = c.radius / c.scaleY / 0.01;  // semi-axes (mm)
        for (int volume : {0, 1}) {
            TruthOwner owner;
            owner.mode = 5;
            owner.set = [&](QOpenGLShaderProgram& p) {
                p.setUniformValue("ellipse", QVector4D(float(centre), float(c.scaleY), float(c.scaleX), float(c.radius)));
                // The same selection is measured twice: 0 asks for the area, 1 for the volume.
                p.setUniformValue("isAreaFlag", volume);
            };
            clip->clearClip();
            ASSERT_TRUE(clip->clipPass(&owner, 5, grid.get()));
            streamAnalysic analysis;
            const double value = analysis.calValue(grid.get());
            // 1 mm cells, two faces each; the placeholder face 0 (at the origin) is selected
            // too but has no area.
            const double selectedArea = 0.5 * (getStreamHubs()->writtenCounts[1] - 1);
            if (!volume) {
                // Only whole faces count, so the sum stays below the true ellipse and misses a
                // ragged border. The 1.5 mm taken off each semi-axis is just over a cell's
                // diagonal of 1.41 mm. For a = 40, b = 20 the value must lie between about 2238
                // and 2513.
                EXPECT_GT(value, kPi * (a - 1.5) * (b - 1.5)) << "a " << a << " b " << b;
                EXPECT_LT(value, kPi * a * b) << "a " << a << " b " << b;
                EXPECT_NEAR(value, selectedArea, 1e-3);
            } else {
                // The volume is the flat area times |height + 3000|, so the plane at 12.5 has the
                // factor 3012.5 and the one at -7.25 has 2992.75. The tolerance is relative
                // because the values run into the millions.
                EXPECT_NEAR(value, selectedArea * std::abs(c.height + 3000.0), 1e-5 * value) << "height " << c.height;
            }
        }
        // The grid is destroyed at the end of this iteration, so its buffers are released while it
        // still exists.
        meshRender::releaseModelBuffers(*grid);
    }
}

TEST_F(ClipTruths, ContourLevelsOnTheHemisphere) {
    auto dome = cliptest::makeHemisphere(50.0f, 60, 120);
    load(*dome);
    const float top = 49.737f;
    // Levels are measured downwards from this point along the normal, so a contour at level L lies
    // at z = top - L.
    clip->setIsohypsePlane({0, 0, 1}, {0, 0, top});
    ASSERT_TRUE(clip->clipPass(nullptr, 3, dome.get()));
    const auto points = readAll<glm::vec3>(2);
    const auto levels = readAll<glm::vec3>(3);
    ASSERT_EQ(points.size(), levels.size());
    ASSERT_GT(points.size(), 100u);
    std::vector<double> expected{0.0};
    // Each gap is 0.1 wider than the one before. The list runs on to 61, past the dome's height,
    // so the search for the last level below always finds a larger entry and stops.
    for (double step = 2.1; expected.back() < 60.0; step += 0.1) expected.push_back(expected.back() + step);
    std::set<int> seen;
    // Streams 2 and 3 run in parallel: entry i of one is a point, and x of entry i of the other is
    // its level.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double level = levels[i].x;
        int k = -1;
        // The tolerance is far smaller than the narrowest gap of 2.1, so at most one entry
        // matches; k stays -1 when none does.
        for (std::size_t j = 0; j < expected.size(); ++j)
            if (std::abs(expected[j] - level) < 1e-4) k = static_cast<int>(j);
        ASSERT_GE(k, 0) << "level " << level << " is not 0, 2.1, 4.3, 6.6, ...";
        seen.insert(k);
        EXPECT_NEAR(points[i].z, top - level, 1e-4) << "point " << i << " at level " << level;
    }
    // Every level down to the rim is drawn: 0, 2.1, ..., the last above z = 0.
    int last = 0;
    while (expected[static_cast<std::size_t>(last + 1)] < top) ++last;
    // Level 17 is 49.3, still under 49.737, and level 18 would be 53.1, so 18 different levels are
    // expected.
    EXPECT_EQ(int(seen.size()), last + 1);
    // Points lie on the sphere's circle of that height (a chord of the mesh, so inside it).
    for (const glm::vec3& p : points) EXPECT_LE(glm::length(p), 50.0f + 1e-3f);
}

// The contour display's pass runs on the faces a level can cut, chosen on the GPU: the
// points and levels of the pass over every face, in the same order, on the hemisphere
// (levels through its rings of vertices) and on the example head along its depth axis.
TEST_F(ClipTruths, ContourPassOnTheChosenFacesEqualsThePassOverEveryFace) {
    auto dome = cliptest::makeHemisphere(50.0f, 60, 120);
    cliptest::TestMesh head = cliptest::exampleHeadMesh();
    struct Case {
        MeshOperationCls* model;
        glm::vec3 normal, point;
    };
    const Case cases[] = {{dome.get(), {0, 0, 1}, {0, 0, 49.737f}},
                          {dome.get(), glm::normalize(glm::vec3(0.2f, 0.1f, 1.0f)), {0, 0, 50.0f}},
                          {head.model.get(), head.model->getCsysZ(), head.centre}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model->faces.size() << " faces");
        load(*c.model);
        clip->setIsohypsePlane(c.normal, c.point);
        // The pass over every face goes first and its streams are copied out, since the restricted
        // pass below replaces them.
        ASSERT_TRUE(clip->clipPass(nullptr, 3, c.model));
        const auto wholePoints = readAll<glm::vec3>(2);
        const auto wholeLevels = readAll<glm::vec3>(3);
        ASSERT_GT(wholePoints.size(), 100u);
        ASSERT_TRUE(getStreamHubs()->holdsFacesOf(*c.model));

        // The face choice needs the plane stored by setIsohypsePlane above, so both passes cut
        // with the same levels.
        const auto chosen = clip->facesCrossingLevels(*c.model, clip->shape().clipPlane);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_LT(chosen->size(), c.model->faces.size()) << "faces no level reaches are left out";
        ASSERT_TRUE(runContourPass(*clip, c.model));
        EXPECT_EQ(readAll<glm::vec3>(2), wholePoints) << "the same points in the same order";
        EXPECT_EQ(readAll<glm::vec3>(3), wholeLevels);
        EXPECT_FALSE(getStreamHubs()->holdsFacesOf(*c.model)) << "the kept stream of a restricted pass is not the model";
    }
    clip->clearClip();
}

TEST_F(ClipTruths, CrossSectionThroughLandmark30OfTheRealScanLiesOnThePlane) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const int vertex30 = cliptest::realHeadLandmarkVertex((dir + "landmarks.csv").toStdString(), 30);
    // Stops here when the landmark gave no usable vertex, since the number indexes verts below.
    ASSERT_GT(vertex30, 0);
    MeshOperationCls head;
    ASSERT_TRUE(head.loadMeshFromDisc(dir + "head_mm.obj"));
    load(head);
    const glm::vec3 q = head.verts[static_cast<std::size_t>(vertex30)].vert;
    for (const glm::vec3 n : {glm::vec3(1, 0, 0), glm::normalize(glm::vec3(0.2f, 1.0f, -0.3f))}) {
        clip->setCrossPlane(n, q);
        ASSERT_TRUE(clip->clipPass(nullptr, 11, nullptr));  // current model, registration reset
        const auto points = readAll<glm::vec3>(2);
        ASSERT_GT(points.size(), 50u);
        EXPECT_EQ(points.size(), 2u * getStreamHubs()->writtenCounts[1]) << "two points per selected face";
        double worst = 0.0;
        // Both normals have unit length, so the dot product is the distance from the plane in mm.
        for (const glm::vec3& p : points) worst = std::max(worst, std::abs(double(glm::dot(n, p - q))));
        EXPECT_LT(worst, 1e-4) << "mm off the plane";
    }
    meshRender::releaseModelBuffers(head);
}

TEST_F(ClipTruths, StoredModeWinsForContourCrossAndSegmentModes) {
    auto grid = cliptest::makeGrid(20, 1.0f, {-10.0f + 0.3f, -10.0f + 0.2f});
    load(*grid);
    clip->setCrossPlane({1, 0, 0}, {0.05f, 0, 0});
    ASSERT_TRUE(clip->clipPass(nullptr, 0, grid.get()));  // pass mode 0, stored mode 11
    // Vertices stand at x = -0.7 and 0.3 on either side of the plane, so it cuts one column of 20
    // cells, two faces each.
    EXPECT_EQ(getStreamHubs()->writtenCounts[1], 40) << "the 40 faces crossed by x = 0.05";
    // Dropping the stored mode lets the pass's own mode 0 take effect, which selects nothing and
    // keeps every face.
    clip->clearClip();
    ASSERT_TRUE(clip->clipPass(nullptr, 0, grid.get()));
    EXPECT_EQ(getStreamHubs()->writtenCounts[1], 0);
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], int(grid->faces.size()));
}

TEST_F(ClipTruths, RegistrationMatrixIsResetOnlyForTheCurrentModel) {
    auto grid = cliptest::makeGrid(4, 1.0f, {0.1f, 0.1f});
    load(*grid);
    const glm::mat4 rt = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    grid->rtModel = rt;
    // Naming the grid leaves its registration alone, although it is also the current model; the
    // null argument below is what triggers the reset.
    ASSERT_TRUE(clip->clipPass(nullptr, 0, grid.get()));
    EXPECT_EQ(grid->rtModel, rt);
    ASSERT_TRUE(clip->clipPass(nullptr, 0, nullptr));
    EXPECT_EQ(grid->rtModel, glm::mat4(1.0f));
}

TEST_F(ClipTruths, RemovedFacesAreNeitherKeptNorSelected) {
    auto grid = cliptest::makeGrid(4, 1.0f, {0.1f, 0.1f});
    // A negative index marks a face as removed. It is set before load so that the uploaded buffers
    // already carry it.
    grid->faces[3].index = -3;
    grid->faces[7].index = -7;
    load(*grid);
    ASSERT_TRUE(clip->clipPass(nullptr, 0, grid.get()));
    std::set<int> kept;
    for (const glm::ivec4& r : readAll<glm::ivec4>(0)) kept.insert(r.w);
    EXPECT_EQ(kept.size(), grid->faces.size() - 2);
    // Both signs are looked for, so a removed face cannot slip through with its index made
    // positive again.
    EXPECT_EQ(kept.count(-3) + kept.count(-7) + kept.count(3) + kept.count(7), 0u);
}

TEST_F(ClipTruths, SubroutineTablesFollowTheProgramsAndUnknownCodesTakeIndexZero) {
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    // The linker assigns subroutine indices, so the expected values are asked of the program by
    // name instead of being written down here.
    const GLuint tri = getShaderHubs()->program(shaderHubs::ClipTriangle)->programId();
    for (int mode : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 16})
        EXPECT_EQ(clip->triangleSubroutine(mode), f->glGetSubroutineIndex(tri, GL_GEOMETRY_SHADER, clipRender::triangleSubroutineName(mode)))
            << "mode " << mode;
    // The order of these three checks matters: looking up an unknown code returns 0 and also
    // stores an entry for it, so its absence can only be seen before the first lookup.
    EXPECT_EQ(clip->triangleSubroutines.count(6), 0u);
    EXPECT_EQ(clip->triangleSubroutine(6), 0u);
    EXPECT_EQ(clip->triangleSubroutines.count(6), 1u);
    EXPECT_EQ(clip->vertexSubroutine(12), 0u);
    // Codes 7 and 13 share one subroutine.
    EXPECT_EQ(clip->triangleSubroutine(13), clip->triangleSubroutine(7));
}
