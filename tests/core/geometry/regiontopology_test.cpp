// Union-find components, view-facing pieces, side walls, boundary edges and loops.
#include <map>

#include <gtest/gtest.h>

#include "core/geometry/regiontopology.h"
#include "core/mesh/meshregiontopology.h"
#include "core/geometry/unionfindcls.h"
#include "core/mesh/meshoperationcls.h"
#include "meshfixtures.h"

namespace {

using glm::vec3;

std::vector<glm::dvec3> toDouble(const std::vector<vec3>& p) {
    return std::vector<glm::dvec3>(p.begin(), p.end());
}

TEST(UnionFind, CountsAndComponents) {
    UnionFindCls uf;
    const std::vector<SubMeshFace> one = {{0, 1, 2}};
    EXPECT_EQ(uf.buildFromFaces(5, one), 3);  // the face, and vertices 3 and 4 alone
    ASSERT_EQ(uf.components.size(), 3u);
    EXPECT_EQ(uf.components[0], (std::unordered_set<int>{0, 1, 2}));
    EXPECT_EQ(uf.components[1], (std::unordered_set<int>{3}));

    UnionFindCls u2;
    u2.makeSet(7);
    u2.makeSet(7);
    u2.makeSet(9);
    EXPECT_EQ(u2.count, 2);
    u2.unite(7, 9);
    u2.unite(9, 7);  // already one set
    EXPECT_EQ(u2.count, 1);
    EXPECT_EQ(u2.find(7), u2.find(9));
}

TEST(UnionFind, ComponentsOpenInOrderOfSmallestId) {
    // Faces join 4-5 and 0-3 and, last, 3-4: components stay ordered by smallest id, and an
    // id added after a late union joins the earlier component.
    UnionFindCls uf;
    for (int i = 0; i < 6; ++i) uf.makeSet(i);
    uf.unite(4, 5);
    uf.unite(0, 3);
    uf.addToComponent(4);  // opens component 0 for {4, 5}
    uf.addToComponent(0);  // opens component 1 for {0, 3}
    uf.unite(3, 4);
    uf.addToComponent(5);
    uf.addToComponent(3);
    ASSERT_EQ(uf.components.size(), 2u);
    EXPECT_EQ(uf.components[0], (std::unordered_set<int>{4, 5, 3}));
    EXPECT_EQ(uf.components[1], (std::unordered_set<int>{0}));
}

TEST(UnionFind, SurvivesLongStripInFaceOrder) {
    // 500,000 faces joined one after the other: a recursive find would nest ~250,000 deep.
    const auto s = fixtures::strip(250000);
    ASSERT_EQ(s.faces.size(), 500000u);
    UnionFindCls uf;
    EXPECT_EQ(uf.buildFromFaces(int(s.positions.size()), s.faces), 1);
    ASSERT_EQ(uf.components.size(), 1u);
    EXPECT_EQ(uf.components[0].size(), s.positions.size());

    // The same ids joined as a chain that always hangs the old root under the new id.
    UnionFindCls chain;
    const int n = 500000;
    for (int i = 0; i < n; ++i) chain.makeSet(i);
    for (int i = 1; i < n; ++i) chain.unite(i - 1, i);
    EXPECT_EQ(chain.count, 1);
    EXPECT_EQ(chain.find(0), chain.find(n - 1));
}

TEST(UnionFind, ThreeSpheresAreThreeComponents) {
    fixtures::PlainMesh m = fixtures::sphere({0, 0, 0}, 1.0f, 12, 16);
    fixtures::append(m, fixtures::sphere({5, 0, 0}, 1.0f, 8, 10));
    fixtures::append(m, fixtures::sphere({0, 5, 0}, 2.0f, 10, 12));
    UnionFindCls uf;
    EXPECT_EQ(uf.buildFromFaces(int(m.positions.size()), m.faces), 3);
    ASSERT_EQ(uf.components.size(), 3u);
    EXPECT_EQ(uf.components[0].size(), 2u + 11u * 16u);
    EXPECT_EQ(uf.components[1].size(), 2u + 7u * 10u);
    EXPECT_EQ(uf.components[2].size(), 2u + 9u * 12u);
}

TEST(ViewFacing, KeepsTheComponentFacingTheViewer) {
    // Two grids, one facing +z and one flipped to face -z, side by side.
    fixtures::PlainMesh m = fixtures::grid(2, 2);
    fixtures::PlainMesh back = fixtures::grid(2, 2, 1.0f, 10.0f, 0.0f);
    for (auto& f : back.faces) std::swap(f[1], f[2]);
    fixtures::append(m, back);
    const auto verts = toDouble(m.positions);

    auto faces = m.faces;
    keepViewFacingComponent(faces, verts, vec3(0, 0, 1));
    EXPECT_EQ(faces, std::vector<SubMeshFace>(m.faces.begin(), m.faces.begin() + 8));
    faces = m.faces;
    keepViewFacingComponent(faces, verts, vec3(0, 0, -1));
    EXPECT_EQ(faces, std::vector<SubMeshFace>(m.faces.begin() + 8, m.faces.end()));

    // One connected piece is left as it is, whatever it faces.
    auto unchanged = back.faces;
    keepViewFacingComponent(unchanged, toDouble(back.positions), vec3(0, 0, 1));
    EXPECT_EQ(unchanged, back.faces);
}

TEST(ViewFacing, SmallAndDegeneratePiecesAreNeverChosen) {
    const std::vector<glm::dvec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}};
    const std::vector<SubMeshFace> facing3 = {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}};             // +z
    const std::vector<SubMeshFace> facing4 = {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {0, 1, 2}};  // +z
    const std::vector<SubMeshFace> away = {{0, 2, 1}, {1, 2, 3}, {1, 3, 4}, {0, 2, 1}};     // -z
    const std::vector<SubMeshFace> flat = {{0, 1, 4}, {0, 4, 1}, {1, 4, 0}, {4, 0, 1}};     // collinear
    const vec3 z(0, 0, 1);
    EXPECT_EQ(chooseViewFacingComponent({facing3, away}, v, true, z), 1);  // 3 faces: never
    EXPECT_EQ(chooseViewFacingComponent({flat, away}, v, true, z), 1);     // NaN: never
    EXPECT_EQ(chooseViewFacingComponent({flat}, v, true, z), 0);           // none: 0
    EXPECT_EQ(chooseViewFacingComponent({away, facing4}, v, true, z), 1);
    // Without the flag the normal is (C0 - C1) x (C2 - C1): the other way round.
    EXPECT_EQ(chooseViewFacingComponent({away, facing4}, v, false, z), 0);
    EXPECT_EQ(chooseViewFacingComponent({facing4, facing4}, v, true, z), 0);  // tie: earlier
}

TEST(SideWalls, SingleTriangleAndClosedSurface) {
    std::vector<SubMeshFace> tri = {{0, 1, 2}};
    addBoundarySideWalls(tri, 10);
    const std::vector<SubMeshFace> expected = {{0, 1, 2},   {1, 0, 11}, {10, 11, 0}, {2, 1, 12},
                                               {11, 12, 1}, {0, 2, 10}, {12, 10, 2}};
    EXPECT_EQ(tri, expected);

    auto closed = fixtures::sphere({0, 0, 0}, 1.0f, 6, 8).faces;
    const auto before = closed;
    addBoundarySideWalls(closed, 100);
    EXPECT_EQ(closed, before);
}

TEST(EdgeChain, LoopsFromEdgePairs) {
    std::vector<int> loop;
    chainEdgePairsToLoop(loop, {0, 1, 2, 3, 1, 2, 3, 0});
    EXPECT_EQ(loop, (std::vector<int>{0, 1, 2, 3}));
    chainEdgePairsToLoop(loop, {5, 6, 6, 0, 0, 7, 7, 5});
    EXPECT_EQ(loop, (std::vector<int>{5, 6, 0, 7}));
    chainEdgePairsToLoop(loop, {4, 9});
    EXPECT_TRUE(loop.empty());
    chainEdgePairsToLoop(loop, {});
    EXPECT_TRUE(loop.empty());
    chainEdgePairsToLoop(loop, {1, 2, 2});  // odd length: one edge
    EXPECT_TRUE(loop.empty());
}

// Consecutive vertices of every loop (and last -> first) share a boundary edge.
void expectClosedWalk(const std::vector<int>& loop,
                      const std::vector<std::pair<int, int>>& boundary) {
    std::set<std::pair<int, int>> edges(boundary.begin(), boundary.end());
    for (size_t i = 0; i < loop.size(); ++i) {
        const int a = loop[i], b = loop[(i + 1) % loop.size()];
        EXPECT_TRUE(edges.count({a, b})) << "no boundary edge " << a << "->" << b;
    }
}

TEST(BoundaryLoops, DiscWithTwoHolesHasThreeLoopsInOrder) {
    const int rings = 5, sectors = 12;
    const auto disc = fixtures::discWithTwoHoles(rings, sectors);
    const auto boundary = collectBoundaryEdges(disc.faces);
    EXPECT_EQ(boundary.size(), size_t(sectors + 4 + 4));

    const auto loops = traceBoundaryLoops(disc.faces);
    ASSERT_EQ(loops.size(), 3u);
    auto id = [](int r, int s) { return 1 + (r - 1) * sectors + (s % sectors); };
    // Face order meets the first hole, then the second, then the outer rim.
    EXPECT_EQ(loops[0], (std::vector<int>{id(2, 0), id(2, 1), id(3, 1), id(3, 0)}));
    EXPECT_EQ(loops[1], (std::vector<int>{id(2, 6), id(2, 7), id(3, 7), id(3, 6)}));
    ASSERT_EQ(loops[2].size(), size_t(sectors));
    for (int s = 0; s < sectors; ++s) EXPECT_EQ(loops[2][size_t(s)], id(rings, s));
    for (const auto& l : loops) expectClosedWalk(l, boundary);

    // chainEdgePairsToLoop over one hole's edges gives that loop as well.
    std::vector<int> flat;
    for (const auto& [p, q] : boundary)
        if (std::find(loops[1].begin(), loops[1].end(), p) != loops[1].end()) {
            flat.push_back(p);
            flat.push_back(q);
        }
    std::vector<int> loop;
    chainEdgePairsToLoop(loop, flat);
    EXPECT_EQ(loop, loops[1]);
}

TEST(BoundaryLoops, RegionOutlineOfMeshFaces) {
    // A 4 x 4 grid as a mesh object; the region is its central 2 x 2 quads.
    fixtures::PlainMesh m = fixtures::grid(4, 4);
    auto mesh = fixtures::toMeshObject(m);
    auto vid = [](int i, int j) { return 1 + j * 5 + i; };
    std::vector<int> region;
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) {
            const int q = j * 4 + i;
            region.push_back(1 + 2 * q);
            region.push_back(2 + 2 * q);
        }
    std::vector<int> loop;
    EXPECT_TRUE(buildRegionOutline(region, loop, *mesh));
    ASSERT_EQ(loop.size(), 8u);
    std::set<int> ring(loop.begin(), loop.end());
    const std::set<int> expected = {vid(1, 1), vid(2, 1), vid(3, 1), vid(3, 2),
                                    vid(3, 3), vid(2, 3), vid(1, 3), vid(1, 2)};
    EXPECT_EQ(ring, expected);

    // The texture variant reads face indices from captured records.
    std::vector<vec3> records;
    for (int f : region) records.emplace_back(float(f), 0.0f, 0.0f);
    std::vector<int> loop2{42};
    EXPECT_FALSE(buildTextureRegionOutline(loop2, *mesh, {}));
    EXPECT_EQ(loop2, std::vector<int>{42});
    EXPECT_TRUE(buildTextureRegionOutline(loop2, *mesh, records));
    EXPECT_EQ(loop2, loop);
}

TEST(SubMesh, LocalIndicesInOrderOfFirstUse) {
    auto mesh = fixtures::toMeshObject(fixtures::grid(2, 1));
    std::vector<int> meshIdx;
    std::vector<glm::dvec3> verts;
    std::vector<SubMeshFace> faces;
    buildSubMeshFromFaces(meshIdx, verts, faces, {3, 99, -1, 1}, *mesh);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], (SubMeshFace{0, 1, 2}));
    EXPECT_EQ(meshIdx[0], mesh->faces[3].a);
    EXPECT_EQ(meshIdx.size(), verts.size());
    for (size_t i = 0; i < verts.size(); ++i)
        EXPECT_EQ(glm::vec3(verts[i]), mesh->verts[size_t(meshIdx[i])].vert);
}

}  // namespace
