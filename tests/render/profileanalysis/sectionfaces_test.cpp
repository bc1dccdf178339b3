// A section pass restricted to the faces near its plane: the faces chosen on the CPU hold
// every face the GPU test cuts, and the restricted pass writes the very points of the pass
// over all faces, in the same order.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "profilefixture.h"
#include "profilemeshes.h"
#include "render/passes/cliprender.h"
#include "render/passes/gpusection.h"
#include "render/passes/streamhubs.h"
#include "core/geometry/meshplanesection.h"

namespace {

std::vector<uint32_t> nearFaces(const MeshOperationCls& m, const glm::mat4& registration, const glm::vec3& n,
                                const glm::vec3& q) {
    return facesNearPlane(&m.verts[0].vert.x, m.verts.size(), sizeof(VertItem) / sizeof(float), &m.faces[0][0],
                          m.faces.size(), sizeof(FaceItem) / sizeof(int32_t), registration, n, q);
}

}  // namespace

class SectionFaces : public ProfileFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        makeFaceScanMarks();
    }
};

// Cube of half-size 10 centred at the origin: the plane x = 0.3 cuts the eight faces of the
// four sides that span x = -10 .. 10 and no face of the two ends; x = 10 touches the end
// x = 10 (on the plane) and its sides; x = 11 reaches no face.
TEST_F(SectionFaces, FacesNearThePlaneOfACubeByHand) {
    MeshOperationCls* cube = load(profiletest::makeCube(10.0f));
    const glm::mat4 identity(1.0f);
    const std::vector<uint32_t> middle = nearFaces(*cube, identity, {1, 0, 0}, {0.3f, 0, 0});
    ASSERT_EQ(middle.size(), 8u) << "two faces a side, four sides";
    EXPECT_TRUE(std::is_sorted(middle.begin(), middle.end()));
    for (uint32_t f : middle) {
        float lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 3; ++k) {
            const float x = cube->verts[size_t(std::abs(cube->faces[f][k]))].vert.x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        EXPECT_EQ(lo, -10.0f);
        EXPECT_EQ(hi, 10.0f);
    }
    EXPECT_EQ(nearFaces(*cube, identity, {1, 0, 0}, {10, 0, 0}).size(), 10u) << "the end on the plane and the sides";
    EXPECT_TRUE(nearFaces(*cube, identity, {1, 0, 0}, {11, 0, 0}).empty());
    // Registered 4 units along x, the plane x = 13 meets the model's end x = 9..10 band no
    // more; x = 5 cuts the sides (model x = 1).
    const glm::mat4 rt = glm::translate(identity, glm::vec3(4, 0, 0));
    EXPECT_TRUE(nearFaces(*cube, rt, {1, 0, 0}, {15, 0, 0}).empty());
    EXPECT_EQ(nearFaces(*cube, rt, {1, 0, 0}, {5, 0, 0}).size(), 8u);
    // A removed face (negative face index) and a face with a corner out of range are left out.
    MeshOperationCls copy;
    copy.verts = cube->verts;
    copy.faces = cube->faces;
    copy.faces[middle[0]].index = -1;
    copy.faces[middle[1]].a = int32_t(copy.verts.size());
    const std::vector<uint32_t> left = nearFaces(copy, identity, {1, 0, 0}, {0.3f, 0, 0});
    EXPECT_EQ(left, std::vector<uint32_t>(middle.begin() + 2, middle.end()));
}

TEST_F(SectionFaces, RestrictedPassWritesThePointsOfTheWholePassOnTheExampleHead) {
    MeshOperationCls* head = load(scaledExampleHead(1.0f));
    const std::vector<glm::vec3>& L = head->fmiCoords;
    ASSERT_GE(L.size(), 70u);
    const glm::vec3 oblique = glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f));
    const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2, -3, 1)), 0.2f, glm::vec3(0, 1, 0));
    struct Case {
        glm::mat4 registration;
        int landmark;
        glm::vec3 normal;
        float beside;  // 0: the plane passes through the landmark vertex itself
    };
    // A whole pass over the head is what the restriction saves: few cases.
    const Case cases[] = {{glm::mat4(1.0f), 27, head->getCsysX(), 0.0f},
                          {glm::mat4(1.0f), 33, oblique, 0.01f},
                          {turned, 21, head->getCsysY(), 0.01f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "landmark " << c.landmark << (c.registration == turned ? " registered" : ""));
        head->rtModel = c.registration;
        const glm::vec3 n = c.normal, q = L[size_t(c.landmark)] + c.beside * c.normal;
        std::vector<glm::vec3> whole, restricted;
        ASSERT_TRUE(sliceContourOnGpu(*clip, head, n, q, whole));
        ASSERT_GT(whole.size(), 20u);
        const std::vector<uint32_t> faces = nearFaces(*head, c.registration, n, q);
        EXPECT_LT(faces.size(), head->faces.size() / 5) << "a section reaches few faces";
        clip->restrictNextPass(faces);
        ASSERT_TRUE(sliceContourOnGpu(*clip, head, n, q, restricted));
        EXPECT_EQ(restricted, whole) << "the same points in the same order";
        // The restriction held for one pass: the next one runs on all faces again, and the
        // faces it cuts (the triangles stream) are all among the chosen ones.
        std::vector<glm::ivec4> triangles;
        std::vector<glm::vec3> again;
        ASSERT_TRUE(sliceContourOnGpu2(*clip, head, n, q, triangles, again));
        EXPECT_EQ(again, whole);
        const std::set<uint32_t> chosen(faces.begin(), faces.end());
        for (const glm::ivec4& t : triangles) EXPECT_TRUE(chosen.count(uint32_t(t.w))) << "face " << t.w;
    }
    head->rtModel = glm::mat4(1.0f);
}

// The program's own sections choose their faces on the GPU: the chosen faces hold every
// face the whole pass cuts, lie among the CPU's near faces, and the section equals the
// pass over every face, point for point, also through vertices on the plane and with a
// registration.
TEST_F(SectionFaces, FacesChosenOnTheGpuGiveTheSectionOfTheWholePass) {
    MeshOperationCls* head = load(scaledExampleHead(1.0f));
    const std::vector<glm::vec3>& L = head->fmiCoords;
    ASSERT_GE(L.size(), 70u);
    const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2, -3, 1)), 0.2f, glm::vec3(0, 1, 0));
    struct Case {
        glm::mat4 registration;
        int landmark;
        glm::vec3 normal;
    };
    const Case cases[] = {{glm::mat4(1.0f), 30, head->getCsysX()},  // through a vertex
                          {turned, 8, glm::normalize(glm::vec3(0.1f, 1.0f, 0.3f))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "landmark " << c.landmark);
        head->rtModel = c.registration;
        const glm::vec3 n = c.normal, q = L[size_t(c.landmark)];
        clip->setCrossPlane(n, q);
        ASSERT_TRUE(clip->clipPassNoCamera(nullptr, 11, head));
        streamHubs* streams = getStreamHubs();
        std::vector<glm::vec3> whole(size_t(streams->writtenCounts[2]));
        std::vector<glm::ivec4> cut(size_t(streams->writtenCounts[1]));
        ASSERT_TRUE(streams->readStream(2, whole.size() * sizeof(glm::vec3), whole.data()));
        ASSERT_TRUE(streams->readStream(1, cut.size() * sizeof(glm::ivec4), cut.data()));
        ASSERT_GT(whole.size(), 20u);

        const std::optional<std::vector<uint32_t>> chosen = clip->facesCrossingPlane(*head, c.registration, n, q);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_TRUE(std::is_sorted(chosen->begin(), chosen->end()));
        EXPECT_LT(chosen->size(), head->faces.size() / 5);
        const std::set<uint32_t> chosenSet(chosen->begin(), chosen->end());
        for (const glm::ivec4& t : cut) EXPECT_TRUE(chosenSet.count(uint32_t(t.w))) << "cut face " << t.w << " not chosen";
        const std::vector<uint32_t> near = nearFaces(*head, c.registration, n, q);
        const std::set<uint32_t> nearSet(near.begin(), near.end());
        for (uint32_t f : *chosen) EXPECT_TRUE(nearSet.count(f)) << "face " << f << " chosen but far from the plane";

        std::vector<glm::vec3> section;
        ASSERT_TRUE(sliceContourOnGpu(*clip, head, n, q, section));
        EXPECT_EQ(section, whole) << "the same points in the same order";
    }
    head->rtModel = glm::mat4(1.0f);
}
