// Chest prosthesis: the generated hemisphere, its placement on a scan and the ray test.
#include "core/mesh/chestprosthesismesh.h"

#include "meshiotestutil.h"
#include "support/testsupport.h"

#include <QFileInfo>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {

// The resource file in the source tree (core tests do not embed the resources).
QString halfBallPath() {
    return testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj";
}

// A chest scan stand-in: landmark 2 on vertex 5 at a known position, a tilted body frame
// and a model matrix of its own.
std::unique_ptr<MeshOperationCls> chestModel() {
    auto m = meshtest::makeOctahedron(100.0f);
    m->verts[5].vert = glm::vec3(30.0f, -40.0f, 120.0f);
    m->fmi.assign(kFmiCount, 0);
    m->fmi[2] = 5;
    m->model_csys = glm::mat3(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 0, 1)));
    m->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f)) *
                     glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
    return m;
}

TEST(ChestProsthesis, HemisphereOf3644FacesWithItsOwnVertices) {
    ChestProsthesisMesh p;
    auto model = chestModel();
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *model));
    ASSERT_EQ(p.vertices.size(), 10932u);
    ASSERT_EQ(p.faces.size(), 3644u);
    ASSERT_EQ(p.normals.size(), 10932u);
    for (std::size_t f = 0; f < p.faces.size(); ++f) EXPECT_EQ(p.faces[f], glm::ivec3(3 * f, 3 * f + 1, 3 * f + 2));
    // Radius 52.5, flat side in y = 0, dome towards -y; centre inside the hemisphere.
    for (const glm::vec3& v : p.vertices) {
        ASSERT_LE(glm::length(v), 52.5f + 1e-3f);
        ASSERT_LE(v.y, 0.0f);
        ASSERT_GE(v.y, -52.5f);
    }
    EXPECT_LT(p.centre.y, 0.0f);
    EXPECT_GT(p.centre.y, -52.5f);
    EXPECT_NEAR(p.bboxCorners[0].y, -52.5f, 1e-4f);
    EXPECT_NEAR(p.bboxCorners[2].x, 52.5f, 0.1f);
    EXPECT_EQ(p.bboxCorners[5], glm::max(p.bboxCorners[0], p.bboxCorners[5]));
    // Closed and wound outwards: the enclosed volume is about 2/3 pi r^3 (303 ml).
    double volume = 0.0;
    for (const glm::ivec3& f : p.faces)
        volume += glm::dot(glm::dvec3(p.vertices[f.x]),
                           glm::cross(glm::dvec3(p.vertices[f.y]), glm::dvec3(p.vertices[f.z]))) / 6.0;
    EXPECT_NEAR(volume / 1000.0, 2.0 / 3.0 * M_PI * std::pow(52.5, 3) / 1000.0, 3.0);
    for (std::size_t i = 0; i < p.vertices.size(); ++i)
        ASSERT_NEAR(glm::length(p.normals[i]), 1.0f, 1e-5f);
}

TEST(ChestProsthesis, PlacedAtLandmarkTwoTurnedAboutTheBodyFrameX) {
    ChestProsthesisMesh p;
    auto model = chestModel();
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *model));
    const glm::mat4 expected =
        glm::rotate(glm::translate(model->modelMatrix, glm::vec3(30.0f, -40.0f, 120.0f)), 1.5707964f,
                    model->model_csys[0]);
    EXPECT_EQ(p.modelMatrix, expected);
    EXPECT_EQ(p.placementMatrix, expected);
    EXPECT_EQ(p.bodyFrame, model->model_csys);
    // The prosthesis's origin lands on the landmark, drawn through the scan's model matrix.
    const glm::vec4 origin = p.modelMatrix * glm::vec4(0, 0, 0, 1);
    const glm::vec4 landmark = model->modelMatrix * glm::vec4(30.0f, -40.0f, 120.0f, 1);
    EXPECT_LT(glm::distance(glm::vec3(origin), glm::vec3(landmark)), 1e-5f);
    // Local axes: the view's x and y axes in prosthesis coordinates.
    const glm::mat4 inv = glm::inverse(expected);
    EXPECT_EQ(p.getLocalXDir(), glm::vec3(inv[0]));
    EXPECT_EQ(p.getLocalYDir(), glm::vec3(inv[1]));
}

TEST(ChestProsthesis, LoadFailuresKeepThePreviousProsthesis) {
    meshio::HooksGuard hooks(2);
    ChestProsthesisMesh p;
    auto model = chestModel();
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *model));
    const glm::mat4 placed = p.modelMatrix;
    testsupport::LogCapture log;
    EXPECT_FALSE(p.loadMesh("/nonexistent/halfBall.obj", *model));
    EXPECT_TRUE(log.contains("ChestPros open err!"));
    EXPECT_TRUE(log.contains("loadChestMesh..."));
    EXPECT_FALSE(p.loadMesh());  // no current model in the hub
    model->fmi.clear();
    EXPECT_FALSE(p.loadMesh(halfBallPath(), *model));
    EXPECT_EQ(p.vertices.size(), 10932u);
    EXPECT_EQ(p.modelMatrix, placed);
}

TEST(ChestProsthesis, TwoSidedRayTest) {
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    const glm::vec3 centroid = (a + b + c) / 3.0f;
    float t = 0, u = 0, v = 0;
    // From either side of the triangle, towards it.
    for (const float side : {1.0f, -1.0f}) {
        const glm::vec3 origin = centroid + glm::vec3(0, 0, 2.0f * side);
        ASSERT_TRUE(ChestProsthesisMesh::intersectRay(origin, glm::vec3(0, 0, -side), a, b, c, t, u, v));
        EXPECT_NEAR(t, 2.0f, 1e-6f);
        EXPECT_NEAR(u, 1.0f / 3.0f, 1e-6f);
        EXPECT_NEAR(v, 1.0f / 3.0f, 1e-6f);
        // Pointing away: the triangle is behind the origin and does not count.
        EXPECT_FALSE(ChestProsthesisMesh::intersectRay(origin, glm::vec3(0, 0, side), a, b, c, t, u, v));
    }
    // Parallel to the plane, outside the triangle, and a degenerate triangle.
    EXPECT_FALSE(ChestProsthesisMesh::intersectRay(glm::vec3(0.2f, 0.2f, 1), glm::vec3(1, 0, 0), a, b, c, t, u, v));
    EXPECT_FALSE(ChestProsthesisMesh::intersectRay(glm::vec3(0.8f, 0.8f, 1), glm::vec3(0, 0, -1), a, b, c, t, u, v));
    EXPECT_FALSE(ChestProsthesisMesh::intersectRay(glm::vec3(0.2f, 0.2f, 1), glm::vec3(0, 0, -1), a, b, b, t, u, v));
}

TEST(ChestProsthesis, RayThroughTheProsthesisHitsDomeAndFlatSide) {
    ChestProsthesisMesh p;
    auto model = chestModel();
    ASSERT_TRUE(p.loadMesh(halfBallPath(), *model));
    // A ray along +y from below: through the dome, then the flat side at y = 0.
    const glm::vec3 origin(10.3f, -80.0f, 5.7f), dir(0, 1, 0);
    std::vector<float> hits;
    for (const glm::ivec3& f : p.faces) {
        float t, u, v;
        if (ChestProsthesisMesh::intersectRay(origin, dir, p.vertices[f.x], p.vertices[f.y], p.vertices[f.z], t, u, v))
            hits.push_back(t);
    }
    ASSERT_EQ(hits.size(), 2u);
    std::sort(hits.begin(), hits.end());
    EXPECT_NEAR(hits[1], 80.0f, 1e-3f);
    const float depth = std::sqrt(52.5f * 52.5f - 10.3f * 10.3f - 5.7f * 5.7f);
    EXPECT_NEAR(hits[1] - hits[0], depth, 0.2f);
}

}  // namespace
