// The vertex arithmetic of the face morph: hand values, and the pre-volume of a flat patch
// lifted along its normal against area x height.
#include <gtest/gtest.h>

#include <set>

#include "support/meshfixtures.h"
#include "core/mesh/meshoperationcls.h"
#include "core/simulation/facemorphsteps.h"

namespace {

using glm::vec3;
using glm::vec4;
using meshfix::gridIndex;

void expectNearVec(const vec3& a, const vec3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(FaceMorphSteps, HandValuesOfTheFourDeformations) {
    auto m = meshfix::grid(4, 4);
    const int v = gridIndex(4, 2, 2);
    const vec3 p = m->verts[size_t(v)].vert;
    // Region: value x D.
    {
        std::vector<VertItem> shown = m->verts;
        const auto r = regionDeformation(m->verts, shown, {vec4(float(v), 0, 2, 0)}, 0.5f);
        EXPECT_EQ(r.moved, 1);
        expectNearVec(shown[size_t(v)].vert, p + vec3(0, 1, 0));
        expectNearVec(m->verts[size_t(v)].vert, p);  // the source list is not written
    }
    // Normalised direction: unit D x value x 0.05; D = 0 is not written.
    {
        std::vector<VertItem> shown = m->verts;
        shown[1].vert = vec3(-7.0f);
        const auto r = directionDeformation(m->verts, shown, {vec4(float(v), 0, 0, 5), vec4(1, 0, 0, 0)}, 10.0f);
        EXPECT_EQ(r.moved, 1);
        EXPECT_EQ(r.zeroSkipped, 1);
        expectNearVec(shown[size_t(v)].vert, p + vec3(0, 0, 0.5f));
        expectNearVec(shown[1].vert, vec3(-7.0f));
    }
    // Free hand: |D| x move / 100, in place on one list; D = 0 stays.
    {
        std::vector<VertItem> list = m->verts;
        const auto r = freeHandStep(list, list, {vec4(float(v), 3, 4, 0), vec4(1, 0, 0, 0)}, vec3(10, 0, -20));
        EXPECT_EQ(r.moved, 1);
        EXPECT_EQ(r.zeroSkipped, 1);
        expectNearVec(list[size_t(v)].vert, p + vec3(0.5f, 0, -1.0f));
        expectNearVec(list[1].vert, m->verts[1].vert);
    }
    // Personality hand: the same move; a vertex without neighbours stays.
    {
        std::vector<VertItem> list = m->verts;
        auto neighbours = m->vertNeighbors;
        neighbours[2].clear();
        const auto r = freeHandStep(list, list, {vec4(float(v), 3, 4, 0), vec4(2, 1, 1, 1)}, vec3(10, 0, -20),
                                    &neighbours);
        EXPECT_EQ(r.moved, 1);
        expectNearVec(list[size_t(v)].vert, p + vec3(0.5f, 0, -1.0f));
        expectNearVec(list[2].vert, m->verts[2].vert);
    }
}

TEST(FaceMorphSteps, EntriesNamingNoVertexAreSkipped) {
    auto m = meshfix::grid(2, 2);
    std::vector<VertItem> shown = m->verts;
    const float n = float(m->verts.size());
    const auto r = regionDeformation(m->verts, shown, {vec4(n, 1, 1, 1), vec4(-1, 1, 1, 1), vec4(NAN, 1, 1, 1)}, 1.0f);
    EXPECT_EQ(r.invalid, 3);
    EXPECT_EQ(r.moved, 0);
}

TEST(FaceMorphSteps, PreVolumeOfALiftedPatchIsValueTimesHeightTimesArea) {
    auto m = meshfix::grid(10, 10);
    // The faces of the 4 x 3 cells from cell (3, 2): 24 triangles of area 0.5.
    std::vector<int> faces;
    for (int j = 2; j < 5; ++j)
        for (int i = 3; i < 7; ++i) {
            const int cell = j * 10 + i;
            faces.push_back(1 + 2 * cell);
            faces.push_back(2 + 2 * cell);
        }
    std::set<int> verts;
    for (int f : faces)
        for (int k = 0; k < 3; ++k) verts.insert(m->faces[size_t(f)][k]);
    struct Case {
        float value;
        vec3 d;
    };
    for (const Case c : {Case{1.0f, vec3(0, 0, 2)}, Case{0.5f, vec3(0, 0, 2)}, Case{3.0f, vec3(0, 0, -0.7f)}}) {
        std::vector<vec4> moves;
        for (int v : verts) moves.emplace_back(float(v), c.d.x, c.d.y, c.d.z);
        std::vector<VertItem> shown = m->verts;
        regionDeformation(m->verts, shown, moves, c.value);
        const double area = 24 * 0.5;
        const double expected = double(c.value) * double(glm::length(c.d)) * area / 1000.0;
        EXPECT_NEAR(faceMorphPreVolume(m->verts, shown, m->faces, faces), expected, 1e-4 * expected)
            << "value " << c.value;
        // Nothing moved: nothing swept.
        EXPECT_EQ(faceMorphPreVolume(m->verts, m->verts, m->faces, faces), 0.0);
    }
}

TEST(FaceMorphSteps, NormalsFollowTheMovedSurface) {
    // Moving every vertex by z = y / 2 tilts the grid into the plane z = y / 2, whose normal
    // is (0, -0.5, 1) normalised.
    auto m = meshfix::grid(10, 10);
    std::vector<vec4> moves;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) moves.emplace_back(float(gridIndex(10, i, j)), 0, 0, float(j) * 0.5f);
    std::vector<VertItem> shown = m->verts;
    regionDeformation(m->verts, shown, moves, 1.0f);  // a plane z = y / 2
    m->updateVertNormals(shown);
    const vec3 expected = glm::normalize(vec3(0, -0.5f, 1));
    for (int v : {gridIndex(10, 5, 5), gridIndex(10, 0, 0), gridIndex(10, 10, 3)})
        expectNearVec(shown[size_t(v)].norm, expected);
    expectNearVec(m->verts[size_t(gridIndex(10, 5, 5))].norm, vec3(0, 0, 1));
}

}  // namespace
