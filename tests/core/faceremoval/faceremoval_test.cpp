// Permanent removal of clipped faces: renumbering of faces and vertices against brute-force
// truths on a small model, the example head and the real head scan; landmarks on removed
// faces move to the L1-nearest vertex. Also the plane and ray-line drags.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <set>

#include <tiny_obj_loader.h>

#include "core/io/examplemodel.h"
#include "core/mesh/faceremoval.h"
#include "core/mesh/meshoperationcls.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"
#include "core/measure/planedrag.h"

namespace {

using HooksGuard = ScopedBodyType;

// Gives a face its own position as its index, the state in which nothing is marked for removal. A
// test marks face i later by making that index negative.
std::unique_ptr<MeshOperationCls> makeMesh(const std::vector<glm::vec3>& positions,
                                           const std::vector<glm::ivec3>& triangles) {
    auto m = std::make_unique<MeshOperationCls>();
    for (const glm::vec3& p : positions) {
        VertItem v;
        v.vert = p;
        m->verts.push_back(v);
    }
    for (const glm::ivec3& t : triangles) {
        m->faces.push_back(FaceItem{t.x, t.y, t.z, static_cast<int>(m->faces.size())});
        // The face is already in the list here, so the argument is its position plus one, modulo
        // 4: face 0 gets 1, face 3 gets 0. Neighbouring faces thus get different arguments, and a
        // selector list that slips by one against the faces shows up in expectMatchesTruth.
        m->uvSelectors.push_back(makeUVSelector(static_cast<int>(m->faces.size()) % 4));
    }
    return m;
}

// Surface point of face f at barycentric (u, v): P0 + u (P2 - P0) + v (P1 - P0).
glm::vec3 surfacePoint(const std::vector<VertItem>& verts, const FaceItem& f, glm::vec2 uv) {
    // Corner numbers are taken without their sign, as truthOf and nearestTruth do too, so a
    // negative corner still finds its vertex.
    const glm::vec3 a = verts[std::abs(f.a)].vert, b = verts[std::abs(f.b)].vert, c = verts[std::abs(f.c)].vert;
    // The x weight belongs to the third corner and the y weight to the second. Swapping them would
    // put a landmark on a different point of the same face.
    return a + uv.x * (c - a) + uv.y * (b - a);
}

float l1(const glm::vec3& a, const glm::vec3& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
}

// Brute-force truth of a removal: kept faces (old indices) in order and the kept vertices.
struct Truth {
    // Position n holds the old number of the face that becomes new face n.
    std::vector<int> keptFaces;
    std::vector<int> keptVerts;
    // Old vertex number to new one, or -1 for a vertex that no kept face uses.
    std::vector<int> vertexMap;
};
// Faces before start are kept whatever their index says; from start on, a negative index means
// removed. With faces 5 and 7 of the strip marked, the kept faces are 0 1 2 3 4 6 8 9, so old face
// 8 becomes new face 6.
Truth truthOf(const MeshOperationCls& m, int start) {
    Truth t;
    for (int i = 0; i < static_cast<int>(m.faces.size()); ++i)
        if (i < start || m.faces[i].index >= 0) t.keptFaces.push_back(i);
    // The set drops repeats and iterates in ascending order, so the kept vertices stay in their
    // old relative order. The new numbers depend on that order.
    std::set<int> used;
    for (int f : t.keptFaces)
        for (int k = 0; k < 3; ++k) used.insert(std::abs(m.faces[f][k]));
    t.keptVerts.assign(used.begin(), used.end());
    t.vertexMap.assign(m.verts.size(), -1);
    for (size_t i = 0; i < t.keptVerts.size(); ++i) t.vertexMap[t.keptVerts[i]] = static_cast<int>(i);
    return t;
}

// The new vertex L1-nearest to p (first of equals) and its lowest face, by brute force.
std::pair<int, int> nearestTruth(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                                 const glm::vec3& p) {
    // The strict comparison lets the lowest vertex number win a tie, and the ascending face scan
    // further down returns the first face with that corner.
    int best = -1;
    float d = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < verts.size(); ++i)
        if (l1(verts[i].vert, p) < d) {
            d = l1(verts[i].vert, p);
            best = static_cast<int>(i);
        }
    for (size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (std::abs(faces[f][k]) == best) return {best, static_cast<int>(f)};
    // Reached when no face uses the vertex found, or when there was no vertex to find and both
    // numbers are -1.
    return {best, -1};
}

void expectMatchesTruth(const MeshOperationCls& old, const FaceRemovalPlan& plan, const Truth& t) {
    // The sizes are asserted before the lists are indexed. A failed assertion leaves this helper,
    // but the calling test carries on with its next statement.
    ASSERT_EQ(plan.faces.size(), t.keptFaces.size());
    ASSERT_EQ(plan.verts.size(), t.keptVerts.size());
    ASSERT_EQ(plan.selectors.size(), t.keptFaces.size());
    for (size_t i = 0; i < t.keptVerts.size(); ++i) ASSERT_EQ(plan.verts[i].vert, old.verts[t.keptVerts[i]].vert);
    for (size_t n = 0; n < t.keptFaces.size(); ++n) {
        const FaceItem& was = old.faces[t.keptFaces[n]];
        const FaceItem& now = plan.faces[n];
        // Kept faces are numbered afresh by their new position, which also restores the unmarked
        // state.
        EXPECT_EQ(now.index, static_cast<int>(n));
        EXPECT_EQ(plan.selectors[n], old.uvSelectors[t.keptFaces[n]]);
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(now[k], 0);
            ASSERT_LT(now[k], static_cast<int>(plan.verts.size()));
            // The old corner's sign is dropped before the lookup. A corner mapped to -1 would mean
            // a kept face had lost its vertex.
            EXPECT_EQ(now[k], t.vertexMap[std::abs(was[k])]) << "face " << n << " corner " << k;
        }
        if (t.keptFaces[n] > 0) EXPECT_EQ(plan.faceMap[t.keptFaces[n]], static_cast<int>(n));
    }
}

// A strip of the program's format: placeholder vertex and face 0, vertices 1..10 on a
// bent sheet, faces 1..9. Vertex 9 is used by faces 5 and 7 only, vertex 10 by face 7.
std::unique_ptr<MeshOperationCls> strip() {
    std::vector<glm::vec3> p = {{0, 0, 0}};
    // Vertices lie four to a row, 3 apart in x and 2 in y, with a height from 0 to 1.2. Vertex 7,
    // for example, is at (9, 2, 1.2), since 49 % 5 is 4.
    for (int i = 1; i <= 10; ++i) p.emplace_back(float(i % 4) * 3.0f, float(i / 4) * 2.0f, 0.3f * float(i * i % 5));
    const std::vector<glm::ivec3> f = {{0, 0, 0}, {1, 2, 5}, {2, 6, 5}, {2, 3, 6}, {3, 7, 6}, {5, 9, 6},
                                       {3, 4, 7}, {9, 10, 6}, {4, 8, 7}, {6, 7, 8}};
    return makeMesh(p, f);
}

}  // namespace

TEST(FaceRemoval, ProgramFormatKeepsFaceZeroRenumbersInOrderAndDropsUnusedVertices) {
    HooksGuard guard(4);
    auto m = strip();
    // The mark is the negative index alone; the corners stay in place, so the landmark on this
    // face can still be evaluated below.
    m->faces[5].index = -5;
    m->faces[7].index = -7;
    // Set to a nonzero value so that the reset by apply can be seen at the end.
    m->streamLoaded = 1;
    // Landmark 0 on removed face 5 near vertex 9's side, landmark 1 on kept face 3.
    m->fmi = {9, 3};
    m->fmiFace = {5, 3};
    m->fmiUV = {glm::vec2(0.2f, 0.7f), glm::vec2(0.25f, 0.25f)};
    // Landmark 0 comes out at (3.6, 3.4, 0.27). Its heaviest corner, vertex 9, disappears with
    // faces 5 and 7, so the landmark has to go to another vertex.
    m->fmiCoords = {surfacePoint(m->verts, m->faces[5], m->fmiUV[0]), surfacePoint(m->verts, m->faces[3], m->fmiUV[1])};

    const Truth t = truthOf(*m, 1);
    FaceRemovalPlan plan = FaceRemoval::plan(*m);
    ASSERT_TRUE(plan.removed);
    EXPECT_EQ(plan.start, 1);
    expectMatchesTruth(*m, plan, t);
    EXPECT_EQ(plan.faces[0], m->faces[0]);
    EXPECT_EQ(t.vertexMap[9], -1);
    EXPECT_EQ(t.vertexMap[10], -1);
    EXPECT_EQ(plan.vertexMap[9], -1);
    EXPECT_EQ(plan.vertexMap[10], -1);

    // Vertex 5 at (3, 2, 0) is nearest, with an L1 distance of 0.6 + 1.4 + 0.27 = 2.27, and face 1
    // is the first to use it. It is that face's third corner, which the weights (1, 0) reach.
    const auto [a, firstFace] = nearestTruth(plan.verts, plan.faces, m->fmiCoords[0]);
    EXPECT_EQ(plan.fmi[0], a);
    EXPECT_EQ(plan.fmiFace[0], firstFace);
    EXPECT_EQ(plan.movedLandmarks, std::vector<int>{0});
    EXPECT_EQ(surfacePoint(plan.verts, plan.faces[plan.fmiFace[0]], plan.fmiUV[0]), plan.verts[a].vert)
        << "the landmark sits on its vertex's corner";
    EXPECT_EQ(plan.fmiFace[1], 3);
    // Exact equality is possible because the face keeps its vertices and both points come from the
    // same formula.
    EXPECT_EQ(surfacePoint(plan.verts, plan.faces[plan.fmiFace[1]], plan.fmiUV[1]), m->fmiCoords[1]);

    // Records of other owners follow the same rule; faces outside the old range stay.
    EXPECT_EQ(plan.newFace(4, glm::vec3(0.0f)), 4);
    // Two removed faces, 5 and 7, lie before face 8, hence 6. The point passed along has no
    // influence for a kept face.
    EXPECT_EQ(plan.newFace(8, glm::vec3(0.0f)), 6);
    EXPECT_EQ(plan.newFace(7, m->fmiCoords[0]), firstFace);
    EXPECT_EQ(plan.newFace(99, glm::vec3(0.0f)), 99);

    FaceRemoval::apply(*m, plan);
    EXPECT_EQ(m->faces.size(), t.keptFaces.size());
    EXPECT_EQ(m->verts.size(), t.keptVerts.size());
    EXPECT_EQ(m->uvSelectors.size(), t.keptFaces.size());
    EXPECT_EQ(m->streamLoaded, 0) << "the file's landmark tail no longer matches";
    EXPECT_EQ(m->fmiFace[0], firstFace);
    EXPECT_EQ(m->vertFaces.size(), m->verts.size());
    // Still usable after the lists were moved out.
    EXPECT_EQ(plan.newFace(8, glm::vec3(0.0f)), 6);
}

TEST(FaceRemoval, RecordsOnRemovedFacesAreRemappedAfterTheListsMovedIntoTheModel) {
    // No landmark lies on a removed face: nothing asks for the nearest-vertex search before
    // the lists go into the model. Records on removed faces asked afterwards still reach the
    // first face of their nearest kept vertex.
    HooksGuard guard(4);
    auto m = strip();
    m->faces[5].index = -5;
    m->faces[7].index = -7;
    m->fmi = {3};
    m->fmiFace = {3};
    m->fmiUV = {glm::vec2(0.25f, 0.25f)};
    m->fmiCoords = {surfacePoint(m->verts, m->faces[3], m->fmiUV[0])};
    FaceRemovalPlan plan = FaceRemoval::plan(*m);
    ASSERT_TRUE(plan.removed);
    EXPECT_TRUE(plan.movedLandmarks.empty());
    // Copied before apply, which empties the plan's vertex list; the brute-force search below
    // still needs both lists.
    const std::vector<VertItem> verts = plan.verts;
    const std::vector<FaceItem> faces = plan.faces;
    FaceRemoval::apply(*m, plan);
    EXPECT_TRUE(plan.verts.empty()) << "the vertices moved into the model";
    for (const glm::vec3& p : {glm::vec3(6.0f, 4.0f, 0.6f), glm::vec3(9.5f, 2.0f, 1.0f), glm::vec3(-3.0f, 0.0f, 0.0f),
                               glm::vec3(3.0f, 2.0f, 0.5f)})
        for (int removed : {5, 7}) {
            // The expected face depends on the point and not on which removed face is asked about.
            // For (6, 4, 0.6) the nearest kept vertex is 6, at a distance of 2.3, and its first
            // face is 2.
            const auto [a, first] = nearestTruth(verts, faces, p);
            ASSERT_GE(a, 0);
            EXPECT_EQ(plan.newFace(removed, p), first) << p.x << ", " << p.y << ", " << p.z;
        }
    EXPECT_EQ(plan.newFace(8, glm::vec3(0.0f)), 6);
}

TEST(FaceRemoval, AnotherSourceExaminesFaceZeroAndNothingRemovedIsNoChange) {
    HooksGuard guard(4);
    auto m = strip();
    FaceRemovalPlan none = FaceRemoval::plan(*m);
    EXPECT_FALSE(none.removed);

    m->thirdParty = 1;
    // The index is -1 because zero has no negative: negating face 0's own index would leave it
    // unmarked.
    m->faces[0] = FaceItem{1, 2, 3, -1};  // a real face of an imported mesh, marked
    m->faces[4].index = -4;
    // With start 0 the marked face 0 goes too. Vertex 0 is then unused, so the remaining vertices
    // move down by one, which the strip with its placeholder kept does not exercise.
    const Truth t = truthOf(*m, 0);
    FaceRemovalPlan plan = FaceRemoval::plan(*m);
    ASSERT_TRUE(plan.removed);
    EXPECT_EQ(plan.start, 0);
    expectMatchesTruth(*m, plan, t);
    EXPECT_EQ(plan.faces[0].index, 0);
    EXPECT_EQ(plan.faces.size(), m->faces.size() - 2);
}

TEST(FaceRemoval, ExampleHeadAroundTheNoseTipSavesAndReopensWithTheSameCounts) {
    HooksGuard guard(1);
    ExampleHeadParams params;
    params.latitudeRings = 120;
    params.longitudeSegments = 160;
    params.textureWidth = 512;
    params.textureHeight = 256;
    ExampleHead head = makeExampleHead(params);
    MeshOperationCls& m = *head.mesh;
    m.updateMeshData(true);
    // Copied by value, since apply later moves landmark 30 off its removed face.
    const glm::vec3 tip = m.fmiCoords[30];
    int marked = 0;
    // Starts at 1 because face 0 is the placeholder and its index 0 could not carry a mark.
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& face = m.faces[f];
        const glm::vec3 c = (m.verts[face.a].vert + m.verts[face.b].vert + m.verts[face.c].vert) / 3.0f;
        // A face is marked by its centroid here; the real head test marks by single corners
        // instead.
        if (glm::distance(c, tip) < 10.0f) {
            m.faces[f].index = -m.faces[f].index;
            ++marked;
        }
    }
    ASSERT_GT(marked, 10);
    // Must be taken before apply, which replaces the marked faces with the renumbered ones.
    const Truth t = truthOf(m, 1);
    FaceRemovalPlan plan = FaceRemoval::plan(m);
    expectMatchesTruth(m, plan, t);
    EXPECT_NE(std::find(plan.movedLandmarks.begin(), plan.movedLandmarks.end(), 30), plan.movedLandmarks.end());
    FaceRemoval::apply(m, plan);

    QTemporaryDir dir;
    const std::string path = (dir.path() + "/cut.kiq").toStdString();
    ASSERT_TRUE(m.saveDtStream(path));
    MeshOperationCls back;
    ASSERT_TRUE(back.loadDtStream(path));
    EXPECT_EQ(back.verts.size(), t.keptVerts.size());
    EXPECT_EQ(back.faces.size(), t.keptFaces.size());
    EXPECT_EQ(back.fmi, m.fmi);
    EXPECT_EQ(back.fmiFace, m.fmiFace);
}

TEST(FaceRemoval, RealHeadAroundTheNoseTipMatchesBruteForce) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard guard(1);
    const std::string dir = (testsupport::sharedDataDir() + "/head/").toStdString();
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Triangulation guarantees three indices per face, which the loop in steps of three relies on.
    config.triangulate = true;
    ASSERT_TRUE(reader.ParseFromFile(dir + "head_mm.obj", config));
    const std::vector<float>& v = reader.GetAttrib().vertices;
    // The placeholder vertex and face take number 0, so the zero-based numbers from the OBJ file
    // and the landmark table are raised by one.
    std::vector<glm::vec3> p = {glm::vec3(0.0f)};
    for (size_t i = 0; i + 2 < v.size(); i += 3) p.emplace_back(v[i], v[i + 1], v[i + 2]);
    std::vector<glm::ivec3> f = {{0, 0, 0}};
    for (const tinyobj::shape_t& s : reader.GetShapes())
        for (size_t i = 0; i + 2 < s.mesh.indices.size(); i += 3)
            f.push_back(glm::ivec3(s.mesh.indices[i].vertex_index, s.mesh.indices[i + 1].vertex_index,
                                   s.mesh.indices[i + 2].vertex_index) + 1);
    auto mesh = makeMesh(p, f);
    MeshOperationCls& m = *mesh;
    QFile csv(QString::fromStdString(dir + "landmarks.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&csv);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 9) continue;
        m.fmi.push_back(c[1].toInt() + 1);
        m.fmiFace.push_back(c[2].toInt() + 1);
        // Column 5 comes before column 4 because x is the weight of the third corner in
        // surfacePoint.
        m.fmiUV.emplace_back(c[5].toFloat(), c[4].toFloat());
    }
    // The loop over kFmiCount landmarks below indexes these lists without a further check.
    ASSERT_EQ(m.fmi.size(), size_t(kFmiCount));
    m.buildVertFaces();
    // The landmark positions are not filled in by the test itself, so this has to come before
    // fmiCoords is read.
    m.syncFmiAndUV(false);
    const MeshOperationCls& old = m;

    const glm::vec3 tip = m.fmiCoords[30];
    std::set<int> removedFaces;
    for (size_t i = 1; i < m.faces.size(); ++i) {
        const FaceItem& face = m.faces[i];
        for (int k = 0; k < 3; ++k)
            if (glm::distance(m.verts[face[k]].vert, tip) < 10.0f) {
                // One corner within 10 of the tip is enough. The mark is built from the position,
                // not by flipping the sign.
                m.faces[i].index = -static_cast<int>(i);
                removedFaces.insert(static_cast<int>(i));
                break;
            }
    }
    ASSERT_GT(removedFaces.size(), 10u);
    const Truth t = truthOf(m, 1);
    FaceRemovalPlan plan = FaceRemoval::plan(m);
    expectMatchesTruth(old, plan, t);
    for (int i = 0; i < kFmiCount; ++i) {
        // The plan has not been applied, so the model still holds the old face numbers that
        // removedFaces contains.
        if (removedFaces.count(m.fmiFace[i])) {
            const auto [a, face] = nearestTruth(plan.verts, plan.faces, m.fmiCoords[i]);
            EXPECT_EQ(plan.fmi[i], a) << "landmark " << i;
            EXPECT_EQ(plan.fmiFace[i], face) << "landmark " << i;
            continue;
        }
        const glm::vec3 now = surfacePoint(plan.verts, plan.faces[plan.fmiFace[i]], plan.fmiUV[i]);
        // A tolerance is needed here: the reference position was computed by the mesh class, not
        // by surfacePoint.
        EXPECT_LT(glm::distance(now, m.fmiCoords[i]), 1e-5f) << "landmark " << i;
    }
    // Makes sure the tip landmark itself went through the nearest-vertex branch above.
    EXPECT_TRUE(removedFaces.count(m.fmiFace[30]));
}

// ---------------------------------------------------------------- drags

TEST(PlaneDrag, MovesAlongTheLargerDragComponent) {
    const glm::vec3 right(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
    struct Case {
        int dx, dy;
        // The expected displacement, not the end position.
        glm::vec3 moved;
        bool changed;
    };
    // One unit of drag moves the point 0.01 along the chosen axis: (10, 2) gives 0.1 along right,
    // (-2, -20) gives -0.2 along up. Equal magnitudes, as in (-7, 7), choose no axis and report no
    // change.
    for (const Case c : {Case{10, 2, {0, 0, 0.1f}, true}, Case{3, 3, {0, 0, 0}, false}, Case{-2, -20, {0, -0.2f, 0}, true},
                         Case{0, 0, {0, 0, 0}, false}, Case{-7, 7, {0, 0, 0}, false}}) {
        glm::vec3 p(1.0f, 2.0f, 3.0f);
        EXPECT_EQ(PlaneDrag::move(p, c.dx, c.dy, right, up), c.changed);
        EXPECT_LT(glm::distance(p, glm::vec3(1, 2, 3) + c.moved), 1e-6f) << c.dx << ", " << c.dy;
    }
}

TEST(PlaneDrag, TurnsAboutTheScreenAxes) {
    const glm::vec3 right(1.0f, 0.0f, 0.0f), up(0.0f, 2.0f, 0.0f);  // the axis is normalised
    // (0, 100): 0.1 rad about +X: (0, 1, 0) -> (0, cos 0.1, sin 0.1).
    glm::vec3 n(0.0f, 1.0f, 0.0f);
    // One unit of drag turns by 0.001 rad. A mainly vertical drag turns about the right axis.
    ASSERT_TRUE(PlaneDrag::rotate(n, 0, 100, right, up));
    EXPECT_LT(glm::distance(n, glm::vec3(0.0f, std::cos(0.1f), std::sin(0.1f))), 1e-6f);
    // (50, 5): -0.05 rad about Y: (1, 0, 0) -> (cos 0.05, 0, sin 0.05).
    glm::vec3 d(1.0f, 0.0f, 0.0f);
    // The horizontal part is larger, so the 5 is ignored and the turn is about the up axis, with
    // the opposite sign to the drag.
    ASSERT_TRUE(PlaneDrag::rotate(d, 50, 5, right, up));
    EXPECT_LT(glm::distance(d, glm::vec3(std::cos(0.05f), 0.0f, std::sin(0.05f))), 1e-6f);
    // Equal magnitudes: nothing; the length is kept as it was.
    glm::vec3 e(0.0f, 3.0f, 0.0f);
    EXPECT_FALSE(PlaneDrag::rotate(e, 4, -4, right, up));
    // Compared exactly, because a refused drag must leave the vector untouched, without even a
    // rounding change.
    EXPECT_EQ(e, glm::vec3(0.0f, 3.0f, 0.0f));
}
