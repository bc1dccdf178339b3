// The mesh object: records, defaults, adjacency, bounding box, normals, landmarks.
#include "meshtestutil.h"

#include "core/io/examplemodel.h"

#include "support/testsupport.h"

#include <cmath>
#include <random>

using namespace meshtest;

// The record sizes and offsets are fixed by static_asserts in the header.
TEST(MeshRecords, FaceCornersAndUVSlotSelectors) {
    // The index operator reaches past the three corners: f[3] is the fourth value of the record,
    // here 2.
    FaceItem f{4, 7, 9, 2};
    EXPECT_EQ(f[0], 4);
    EXPECT_EQ(f[2], 9);
    EXPECT_EQ(f[3], 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(selectedUVSlot(makeUVSelector(k)), k);
        EXPECT_FLOAT_EQ(makeUVSelector(k)[k], 1.0f);
    }
    // With slots 1 and 2 tied at 0.5 the lower slot is expected, so a blended selector still gives
    // one definite slot.
    EXPECT_EQ(selectedUVSlot(UVSelector(0, 0.5f, 0.5f, 0)), 1);
}

// Matrices are compared exactly, without a tolerance, because the defaults are assigned and not
// computed.
TEST(MeshObject, NewMeshHasTheDefaults) {
    MeshOperationCls m;
    const glm::mat4 id(1.0f);
    EXPECT_EQ(m.modelMatrix, id);
    EXPECT_EQ(m.baseMatrix, id);
    EXPECT_EQ(m.alignMatrix, id);
    EXPECT_EQ(m.rtModel, id);
    EXPECT_EQ(m.transitionMatrix, id);
    EXPECT_EQ(m.targetMatrix, id);
    EXPECT_EQ(m.model_csys, glm::mat3(1.0f));
    EXPECT_EQ(m.zoomScale, 1.0);
    EXPECT_EQ(m.swingStep, 1.0f);
    EXPECT_EQ(m.swingPauseFrames, 60);
    EXPECT_EQ(m.bboxFmiStart, 5);
    EXPECT_EQ(m.glTexture, nullptr);
    EXPECT_EQ(m.dirty, 0);
    EXPECT_TRUE(m.texture.isNull());
    ASSERT_TRUE(m.skinData);
}

TEST(MeshObject, TextureUploadStoresTheImageAndAsksTheRenderer) {
    HooksGuard guard;
    MeshOperationCls* seen = nullptr;
    // The hook takes the place of the renderer, so the upload runs without a graphics context. It
    // refers to the local variable seen, so it must not be called after this test returns.
    meshHooks().createGlTexture = [&seen](MeshOperationCls& m) { seen = &m; };
    MeshOperationCls m;
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    m.textureUpload(img);
    EXPECT_EQ(m.texture.size(), QSize(4, 2));
    EXPECT_EQ(seen, &m);
}

// Adjacency comes from the face indices alone, so all ten vertices can lie at the origin. Face 0
// is the placeholder {0, 0, 0}; face 1 is {0, 5, 9}.
TEST(MeshAdjacency, CornerZeroGetsNoSetOfItsOwn) {
    auto m = makeMesh(std::vector<glm::vec3>(10, glm::vec3(0)), {{0, 0, 0}, {0, 5, 9}});
    m->buildVertNeighbors();
    m->buildVertFaces();
    using Set = NeighborSet;
    // Vertex 5 is the middle corner of face 1, so its neighbours are the next corner 9 and,
    // wrapping round, corner 0. Index 0 may be a member of another vertex's set although it has no
    // set of its own.
    EXPECT_EQ(m->vertNeighbors[5], (Set{9, 0}));
    EXPECT_EQ(m->vertNeighbors[9], (Set{0, 5}));
    EXPECT_TRUE(m->vertNeighbors[0].empty());
    // Only the corner that follows in the face's winding is listed: 9 after 5, and 0 after 9 by
    // wrapping.
    EXPECT_EQ(m->nextVerts[5], (std::vector<int>{9}));
    EXPECT_EQ(m->nextVerts[9], (std::vector<int>{0}));
    // Unlike the neighbour sets, the face lists include vertex 0 and keep one entry for each
    // corner: three from the placeholder face, one from face 1.
    EXPECT_EQ(m->vertFaces[0], (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(m->vertFaces[5], (std::vector<int>{1}));
}

TEST(MeshAdjacency, NegatedCornersStillNameTheirVertexAndOutOfRangeIsIgnored) {
    auto m = makeMesh(std::vector<glm::vec3>(4, glm::vec3(0)), {{0, 0, 0}, {1, -2, 3}, {1, 2, 99}});
    m->buildVertFaces();
    // Corner -2 of face 1 counts as vertex 2, so both faces are listed. Corner 99 of face 2 is
    // dropped without losing that face's other corners.
    EXPECT_EQ(m->vertFaces[2], (std::vector<int>{1, 2}));
    EXPECT_EQ(m->vertFaces[1], (std::vector<int>{1, 2}));
}

TEST(MeshGeometry, OctahedronNormalsAndBoundingBox) {
    HooksGuard guard(4);  // no landmark frame: the rebuild leaves the positions alone
    auto m = makeOctahedron(2.0f);
    m->updateMeshData(true);
    // Area-weighted normals of a regular octahedron point along the vertex directions.
    for (int v = 1; v <= 6; ++v) {
        // The octahedron is centred on the origin, so a vertex's direction is simply its
        // normalized position.
        const glm::vec3 expected = glm::normalize(m->verts[v].vert);
        EXPECT_NEAR(glm::distance(m->verts[v].norm, expected), 0.0f, 1e-6f) << "vertex " << v;
    }
    // The placeholder vertex belongs to face 0 only (no area): it gets model_csys column 1.
    EXPECT_EQ(m->verts[0].norm, glm::vec3(0, 1, 0));
    const glm::vec3 lo(-2), hi(2);
    // Corners 0 to 3 go round the low z side and 4 to 7 return round the high z side, so corners c
    // and 7 - c differ only in z. Code that picks corners by number depends on this order.
    const glm::vec3 expected[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                                   {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(m->bboxCorners[c], expected[c]) << "corner " << c;
    // Corners 2 and 3 differ only in y, from 2 to -2, which gives 4.
    EXPECT_FLOAT_EQ(glm::distance(m->bboxCorners[2], m->bboxCorners[3]), 4.0f);  // the height
    EXPECT_EQ(m->dirty, 1);
    // The update also rebuilds the adjacency: one entry for the placeholder and six for the
    // octahedron, where each vertex touches all the others except the opposite one.
    ASSERT_EQ(m->vertNeighbors.size(), 7u);
    EXPECT_EQ(m->vertNeighbors[1].size(), 4u);
}

TEST(MeshGeometry, VertexWithoutFacesGetsFrameColumnOne) {
    HooksGuard guard(4);
    auto m = makeOctahedron();
    m->verts.push_back(VertItem{});  // vertex 7 belongs to no face
    // glm takes the matrix by columns, so column 1 is (0, 0, 1). It differs from the identity's
    // (0, 1, 0), which shows that the fallback is read from the mesh's frame and is not a fixed
    // direction.
    m->model_csys = glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
    m->updateVertNormals();
    EXPECT_EQ(m->verts[7].norm, glm::vec3(0, 0, 1));
}

TEST(MeshGeometry, NormalsIntoTheCallersArrayKeepUnusableOnes) {
    HooksGuard guard(4);
    auto m = makeOctahedron();
    m->buildVertFaces();
    std::vector<VertItem> moved = m->verts;
    for (VertItem& v : moved) v.vert *= glm::vec3(1, 1, 3);  // stretched along z
    // Vertex 0 has only the placeholder face, whose area is zero, so no normal can be computed for
    // it. The marker value shows that this overload keeps the old normal, where the one without an
    // argument writes frame column 1.
    moved[0].norm = glm::vec3(7, 7, 7);
    m->updateVertNormals(moved);
    EXPECT_EQ(moved[0].norm, glm::vec3(7, 7, 7));
    // The four faces round vertex 5 stay symmetric about z after the stretch, so their sum still
    // points along z.
    EXPECT_NEAR(glm::distance(moved[5].norm, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_EQ(m->verts[5].norm, glm::vec3(0));  // the mesh itself is untouched
}

TEST(MeshGeometry, ChestScansReceiveTheBoundingBoxExtremes) {
    auto run = [](int bodyType) {
        HooksGuard guard(bodyType);
        auto m = makeOctahedron();
        // Zeros everywhere make any slot that the bounding box writes stand out.
        m->fmi.assign(kFmiCount, 0);
        m->calBoundingBox();
        return m->fmi;
    };
    // Slots 5 to 10 receive vertex indices, not coordinates; 5 is the default of bboxFmiStart.
    const std::vector<int> chest = run(2);
    // min x, max x, min y, max y, min z, max z
    EXPECT_EQ(std::vector<int>(chest.begin() + 5, chest.begin() + 11), (std::vector<int>{2, 1, 4, 3, 6, 5}));
    // With body type 1 the landmark list must stay untouched, since its slots hold real landmarks
    // there.
    EXPECT_EQ(run(1), std::vector<int>(kFmiCount, 0));
}

namespace {
// One triangle a = (0,0,0) (vertex 1), b = (0,1,0) (vertex 2), c = (1,0,0) (vertex 3).
std::unique_ptr<MeshOperationCls> oneTriangle() {
    // Vertices 0 and 1 share a position, so a result of 1 shows that the corner was taken from the
    // face and not from the placeholder.
    return makeMesh({{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 2, 3}});
}
}  // namespace

TEST(MeshLandmarks, NearestCornerOfTheBarycentricPoint) {
    HooksGuard guard(1);
    struct Case {
        glm::vec2 uv;
        int corner;  // vertex
    };
    // The corner weights are 1 - u - v for vertex 1, v for vertex 2 and u for vertex 3. For (0.6,
    // 0.3) they are 0.1, 0.3 and 0.6, so vertex 3 wins; for (0.25, 0.25) vertex 1 wins with 0.5.
    const Case cases[] = {{{0.3f, 0.1f}, 1}, {{0.6f, 0.3f}, 3}, {{0.3f, 0.6f}, 2}, {{0.25f, 0.25f}, 1}};
    for (const Case& c : cases) {
        auto m = oneTriangle();
        m->buildVertFaces();
        // The starting index 0 is deliberately not a corner of face 1; the sync has to replace it
        // from the face and (u, v).
        m->fmi = {0};
        m->fmiFace = {1};
        m->fmiUV = {c.uv};
        m->syncFmiAndUV(false);
        EXPECT_EQ(m->fmi[0], c.corner) << c.uv.x << "," << c.uv.y;
        // P0 + u (P2 - P0) + v (P1 - P0)
        EXPECT_EQ(m->fmiCoords[0], glm::vec3(c.uv.x, c.uv.y, 0));
    }
}

TEST(MeshLandmarks, CoordinatesToBarycentricAndBack) {
    HooksGuard guard(1);
    auto m = oneTriangle();
    m->fmi = {1};
    m->fmiFace = {1};
    m->fmiUV = {glm::vec2(0)};
    // The triangle lies in the plane z = 0, so projection drops the 0.5 and leaves u = 0.2 along x
    // and v = 0.7 along y.
    m->fmiCoords = {glm::vec3(0.2f, 0.7f, 0.5f)};  // off the plane: projected
    ASSERT_TRUE(m->convertCoord2UV(0));
    EXPECT_NEAR(m->fmiUV[0].x, 0.2f, 1e-6f);
    EXPECT_NEAR(m->fmiUV[0].y, 0.7f, 1e-6f);
    ASSERT_TRUE(m->convertUV2Coord(0));
    // The round trip does not restore the original point: the stored coordinate is now the
    // projected one, with z = 0.
    EXPECT_NEAR(glm::distance(m->fmiCoords[0], glm::vec3(0.2f, 0.7f, 0)), 0.0f, 1e-6f);
}

TEST(MeshLandmarks, BadFaceIndexIsReportedAndLeavesTheSlot) {
    HooksGuard guard(1);
    auto m = oneTriangle();
    m->fmiFace = {-1};
    m->fmiUV = {glm::vec2(0.4f, 0.4f)};
    m->fmiCoords = {glm::vec3(1)};
    testsupport::LogCapture log;
    EXPECT_FALSE(m->convertCoord2UV(0));
    // One failure logs two lines, first the cause and then the function, each with the slot
    // number.
    EXPECT_TRUE(log.contains("fmiFace[index]>=faces.size():\t0\tfailed!"));
    EXPECT_TRUE(log.contains("convertCoord2UV:\t0\tfailed!"));
    EXPECT_EQ(m->fmiUV[0], glm::vec2(0.4f, 0.4f));
    EXPECT_FALSE(m->convertCoord2UV(1));  // lists too short: false, no message
    // The opposite conversion refuses the same face index -1.
    EXPECT_FALSE(m->convertUV2Coord(0));
}

TEST(MeshLandmarks, DegenerateTriangleGivesNoNaN) {
    HooksGuard guard(1);
    // Vertices 1 and 2 coincide, so one edge has zero length and the barycentric equations have no
    // unique solution.
    auto m = makeMesh({{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}}, {{0, 0, 0}, {1, 2, 3}});
    m->fmi = {1};
    m->fmiFace = {1};
    m->fmiUV = {glm::vec2(0.1f, 0.2f)};
    m->fmiCoords = {glm::vec3(1.5f)};
    EXPECT_FALSE(m->convertCoord2UV(0));
    EXPECT_EQ(m->fmiUV[0], glm::vec2(0.1f, 0.2f));
    // With true the sync starts from the coordinates, so it meets the same degenerate triangle and
    // must still leave finite numbers.
    m->syncFmiAndUV(true);
    EXPECT_TRUE(std::isfinite(m->fmiUV[0].x) && std::isfinite(m->fmiUV[0].y));
}

TEST(MeshLandmarks, EmptyListsPlaceEveryLandmarkOnItsVertex) {
    HooksGuard guard(1);
    auto m = makeOctahedron();
    m->verts.push_back(VertItem{});
    m->verts.back().vert = glm::vec3(5, 5, 5);  // vertex 7: no face
    m->buildVertFaces();
    // The list includes the placeholder vertex 0 and the faceless vertex 7, the two that no face
    // with an area can place.
    m->fmi = {0, 1, 3, 5, 7};
    m->syncFmiAndUV(false);
    ASSERT_EQ(m->fmiCoords.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->fmiCoords[i], m->verts[m->fmi[i]].vert) << "slot " << i;
    EXPECT_EQ(m->fmi, (std::vector<int>{0, 1, 3, 5, 7}));
    // Slot 4 holds vertex 7, and -1 marks that it has no face.
    EXPECT_EQ(m->fmiFace[4], -1);
    // A second sync from (u, v) keeps every landmark where it is.
    m->syncFmiAndUV(false);
    // The face and (u, v) lists are now filled, so slot 4 goes through with face -1 and must fall
    // back on its vertex.
    EXPECT_EQ(m->fmi, (std::vector<int>{0, 1, 3, 5, 7}));
}

TEST(MeshLandmarks, ChestScansWorkOnTheChestList) {
    HooksGuard guard(2);
    auto m = makeOctahedron();
    m->buildVertFaces();
    // The two lists differ in length and in first entry, so the size 5 and the position of vertex
    // 3 below can only come from cFmi.
    m->fmi = {1, 2};
    m->cFmi = {3, 4, 5, 6, 1};
    m->syncFmiAndUV(false);
    EXPECT_EQ(m->fmiCoords.size(), 5u);
    EXPECT_EQ(m->fmiCoords[0], m->verts[3].vert);
}

TEST(MeshLandmarks, RestoreNeedsABackupOfTheSameLength) {
    HooksGuard guard(1);
    auto m = oneTriangle();
    m->buildVertFaces();
    m->fmi = {2};
    // Two saved entries against one current landmark: the restore is refused before anything is
    // overwritten.
    m->fmiBackup = {2, 3};
    testsupport::LogCapture log;
    EXPECT_FALSE(m->restoreFmi());
    EXPECT_TRUE(log.contains("restoreFmi Err!"));
    EXPECT_EQ(m->fmi, (std::vector<int>{2}));

    m->fmiBackup = {3};
    m->fmiFaceBackup = {1};
    // On face 1, (0.9, 0) is the point (0.9, 0, 0), nearest to vertex 3, so the restored index and
    // position agree. The position is recomputed, as no coordinates are backed up here.
    m->fmiUVBackup = {glm::vec2(0.9f, 0.0f)};
    EXPECT_TRUE(m->restoreFmi());
    EXPECT_EQ(m->fmi, (std::vector<int>{3}));
    EXPECT_EQ(m->fmiCoords[0], glm::vec3(0.9f, 0, 0));

    m->cFmi = {1, 2};
    m->cFmiBackup = {1};
    EXPECT_FALSE(m->restoreCFmi());
    EXPECT_TRUE(log.contains("restorecFmi Err!"));
    // Only the length has to match; a repeated vertex is accepted.
    m->cFmiBackup = {3, 3};
    EXPECT_TRUE(m->restoreCFmi());
    EXPECT_EQ(m->cFmi, (std::vector<int>{3, 3}));
}

TEST(MeshObject, ViewDirectionsAndFaceNormal) {
    MeshOperationCls m;
    // Drawn turned 90 degrees about y and scaled by the alignment.
    m.modelMatrix = glm::mat4(glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, 1));
    m.alignMatrix = glm::mat4(2.0f);
    // mat4(2) also puts 2 in the homogeneous corner, which would cancel the scale; setting it to 1
    // leaves a true scale by 2.
    m.alignMatrix[3][3] = 1.0f;
    // inverse(model * inverse(align)) = align * inverse(model) = 2 * transpose(model)
    EXPECT_NEAR(glm::distance(m.getViewXDir(), glm::vec3(0, 0, 2)), 0.0f, 1e-6f);
    // The directions are the columns of that matrix and keep its scale, so they have length 2; a
    // caller needing unit vectors must normalize them.
    EXPECT_NEAR(glm::distance(m.getViewYDir(), glm::vec3(0, 2, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(m.getViewZDir(), glm::vec3(-2, 0, 0)), 0.0f, 1e-6f);
    auto o = makeOctahedron();
    // Giving vertex v the normal (v, v, v) lets the sum tell which corners were used: face 1 has
    // corners 1, 3 and 5, giving 9. The result is neither averaged nor normalized.
    for (int v = 1; v <= 6; ++v) o->verts[v].norm = glm::vec3(v);
    EXPECT_EQ(o->getFaceNormal(1), glm::vec3(1 + 3 + 5));
    EXPECT_EQ(o->getFaceNormal(42), glm::vec3(0));
}

TEST(MeshAdjacency, LargeMeshesGetTheSameSetsAsOnePass) {
    auto m = makeExampleHead().mesh;  // 120,003 vertices: built by several threads
    m->buildVertNeighbors();
    // These reference lists are filled by a plain loop in face order, which the threaded build has
    // to match, including the order within nextVerts.
    std::vector<NeighborSet> sets(m->verts.size());
    std::vector<std::vector<int>> next(m->verts.size());
    for (const FaceItem& f : m->faces)
        for (int k = 0; k < 3; ++k) {
            const int v = f[k];
            if (v <= 0) continue;
            sets[v].insert(f[(k + 1) % 3]);
            sets[v].insert(f[(k + 2) % 3]);
            next[v].push_back(f[(k + 1) % 3]);
        }
    EXPECT_TRUE(m->vertNeighbors == sets);
    EXPECT_TRUE(m->nextVerts == next);
    m->buildVertNeighbors();  // rebuilding replaces, never accumulates
    EXPECT_TRUE(m->vertNeighbors == sets);
}

// Faces that name a vertex twice, negated corners (removed faces), corners past the end and
// the placeholder: the sets and next-corner lists are those of one pass over the faces in
// order, each set iterates in the order of a set of its bucket count filled that way, and
// sets are sized for their contents (no more buckets than twice their neighbours).
TEST(MeshAdjacency, OddCornersGiveTheSetsOfOnePassInTheSameOrder) {
    MeshOperationCls m;
    const int n = 30000;  // several threads
    m.verts.resize(n);
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(3);
    // The range gives negative corners, 0 and indices from n to n + 50, about 1,200 such draws in
    // all, next to the valid ones.
    std::uniform_int_distribution<int> pick(-50, n + 50), odd(0, 9);
    m.faces.push_back(FaceItem{0, 0, 0, 0});
    for (int f = 1; f < 4 * n; ++f) {
        FaceItem face{pick(rng), pick(rng), pick(rng), f};
        if (odd(rng) == 0) face.b = face.a;                 // a vertex twice
        if (odd(rng) == 1) face.c = face.a = std::abs(face.a);  // twice, not first and second
        m.faces.push_back(face);
    }
    m.buildVertNeighbors();
    std::vector<std::vector<int>> next(n);
    std::vector<NeighborSet> sets(n);
    // The iteration order of an unordered set depends on its bucket count as well as on the
    // insertions, so the count is copied before filling; otherwise equal sets could iterate
    // differently.
    for (int v = 0; v < n; ++v) sets[v].rehash(m.vertNeighbors[v].bucket_count());
    for (const FaceItem& f : m.faces)
        for (int k = 0; k < 3; ++k) {
            const int v = f[k];
            if (v <= 0 || v >= n) continue;
            // Only the vertex that owns the set is range-checked; its neighbours go in as they
            // stand, even negative or past the end. A face {4, 4, 9} makes vertex 4 its own
            // neighbour and appends 4, then 9, to its next list.
            sets[v].insert(f[(k + 1) % 3]);
            sets[v].insert(f[(k + 2) % 3]);
            next[v].push_back(f[(k + 1) % 3]);
        }
    ASSERT_EQ(m.vertNeighbors.size(), std::size_t(n));
    EXPECT_TRUE(m.nextVerts == next);
    for (int v = 0; v < n; ++v) {
        // Copying into vectors compares the iteration order too, which == on the sets would
        // ignore.
        ASSERT_EQ(std::vector<int>(m.vertNeighbors[v].begin(), m.vertNeighbors[v].end()),
                  std::vector<int>(sets[v].begin(), sets[v].end()))
            << "vertex " << v;
        // A vertex with 3 neighbours may have at most 7 buckets, and one with none at most 3.
        ASSERT_LE(m.vertNeighbors[v].bucket_count(), 2 * std::max<std::size_t>(1, m.vertNeighbors[v].size()) + 1)
            << "vertex " << v;
    }
}
