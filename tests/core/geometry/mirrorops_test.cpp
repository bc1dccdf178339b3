// Mirroring: cut seams, shared cut vertices, landmarks, and the backup state machine.
#include <QFile>
#include <QTextStream>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "core/io/examplemodel.h"
#include "core/mesh/mirrorops.h"
#include "meshfixtures.h"
#include "support/testsupport.h"

namespace {

using glm::vec3;
using Lists = MirrorOps::Lists;

Lists listsOf(const fixtures::PlainMesh& m, int landmarkSlots = 70) {
    auto mesh = fixtures::toMeshObject(m);
    Lists l{mesh->verts, mesh->uvSelectors, mesh->faces, {}, {}, {}, {}};
    l.fmi.assign(size_t(landmarkSlots), 0);
    l.fmiFace.assign(size_t(landmarkSlots), 1);
    l.fmiUV.assign(size_t(landmarkSlots), glm::vec2(0.25f));
    l.fmiCoords.assign(size_t(landmarkSlots), vec3(0.5f));
    return l;
}

void run(MirrorOps& ops, Lists& l, const vec3& point, const vec3& normal, bool toLeft,
         bool chest = false) {
    ops.mirror(l.verts, l.uvSelectors, l.faces, l.fmi, l.fmiFace, l.fmiUV, l.fmiCoords, point,
               normal, toLeft, chest);
}

template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameBytes(const Lists& a, const Lists& b) {
    return sameBytes(a.verts, b.verts) && sameBytes(a.uvSelectors, b.uvSelectors) &&
           sameBytes(a.faces, b.faces) && sameBytes(a.fmi, b.fmi) && sameBytes(a.fmiFace, b.fmiFace) &&
           sameBytes(a.fmiUV, b.fmiUV) && sameBytes(a.fmiCoords, b.fmiCoords);
}

// Faces other than slot 0 and the degenerate copy of the placeholder face.
std::vector<SubMeshFace> realFaces(const Lists& l) {
    std::vector<SubMeshFace> out;
    for (size_t i = 1; i < l.faces.size(); ++i) {
        const FaceItem& f = l.faces[i];
        if (f.a == f.b || f.b == f.c || f.a == f.c) continue;
        out.push_back({f.a, f.b, f.c});
    }
    return out;
}

// Every directed edge has exactly one partner walked the other way: a closed surface with
// consistent winding.
void expectClosedAndOriented(const std::vector<SubMeshFace>& faces) {
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) ++directed[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
    int bad = 0;
    for (const auto& [e, n] : directed)
        if (n != 1 || directed.count({e.second, e.first}) == 0 || directed.at({e.second, e.first}) != 1)
            ++bad;
    EXPECT_EQ(bad, 0) << "edges that are not shared by exactly two consistently wound faces";
}

void expectWellFormed(const Lists& l) {
    ASSERT_FALSE(l.faces.empty());
    EXPECT_EQ(l.faces[0], (FaceItem{0, 0, 0, 0}));
    EXPECT_EQ(l.faces.size(), l.uvSelectors.size());
    for (size_t i = 1; i < l.faces.size(); ++i) {
        EXPECT_EQ(l.faces[i].index, int(i));
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(l.faces[i][k], 0);
            EXPECT_LT(size_t(l.faces[i][k]), l.verts.size());
        }
    }
    for (int id : l.fmi) {
        EXPECT_GE(id, 0);
        EXPECT_LT(size_t(id), l.verts.size());
    }
}

TEST(Mirror, MeshWhollyOnKeptSideIsDoubled) {
    const auto grid = fixtures::grid(2, 2, 1.0f, 1.0f, 0.0f);  // x in [1, 3]
    Lists l = listsOf(grid);
    const Lists before = l;
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(2, 0, 0), false);
    expectWellFormed(l);
    EXPECT_EQ(l.verts[0].vert, before.verts[0].vert);
    // The placeholder, 8 faces and their 8 mirrors, and the moved copy of the placeholder.
    EXPECT_EQ(l.faces.size(), 1u + 8u + 8u + 1u);
    EXPECT_EQ(realFaces(l).size(), 16u);
    // No cut vertex: every position is an original one or its mirror image.
    for (size_t i = 2; i < l.verts.size(); ++i) {
        const vec3 p = l.verts[i].vert;
        EXPECT_TRUE(std::fabs(std::fabs(p.x) - std::round(std::fabs(p.x))) < 1e-6f &&
                    std::fabs(p.x) >= 1.0f)
            << p.x;
    }
}

TEST(Mirror, CutVerticesAreSharedAndInterpolateUVs) {
    // x in {-1.5, -0.5, 0.5, 1.5, 2.5}: the plane x = 0 cuts the second column.
    const auto grid = fixtures::grid(4, 2, 1.0f, -1.5f, 0.0f);
    Lists l = listsOf(grid);
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    expectWellFormed(l);

    int onPlane = 0;
    for (size_t i = 2; i < l.verts.size(); ++i) {
        const VertItem& v = l.verts[i];
        EXPECT_GE(v.vert.x, -2.5f - 1e-5f);
        if (std::fabs(v.vert.x) > 1e-5f) continue;
        ++onPlane;
        // The grid's UVs are linear in position: u = (x + 1.5) / 4, v = y / 2.
        for (const auto& uv : v.uvs) {
            EXPECT_NEAR(uv.x, 0.375f, 1e-6) << "at y " << v.vert.y;
            EXPECT_NEAR(uv.y, v.vert.y / 2.0f, 1e-6);
        }
    }
    // Three horizontal edges and two diagonals cross the plane: one vertex each.
    EXPECT_EQ(onPlane, 5);
    // The result is symmetric: each position has its mirror image among the vertices.
    for (size_t i = 2; i < l.verts.size(); ++i) {
        const vec3 m = l.verts[i].vert * vec3(-1, 1, 1);
        bool found = false;
        for (size_t j = 2; j < l.verts.size() && !found; ++j)
            found = glm::length(l.verts[j].vert - m) < 1e-5f;
        EXPECT_TRUE(found) << i;
    }
}

TEST(Mirror, VerticesOnThePlaneAreSharedNotCopied) {
    const auto grid = fixtures::grid(4, 2, 1.0f, -2.0f, 0.0f);  // a column of vertices at x = 0
    Lists l = listsOf(grid);
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    expectWellFormed(l);
    int onPlane = 0;
    for (size_t i = 2; i < l.verts.size(); ++i) onPlane += l.verts[i].vert.x == 0.0f;
    EXPECT_EQ(onPlane, 3);
    EXPECT_EQ(l.verts.size(), 2u + 3u + 2u * 6u);  // placeholders, seam, two halves
    EXPECT_EQ(realFaces(l).size(), 16u);
}

TEST(Mirror, ClosedSurfaceStaysClosed) {
    // An off-centre plane through a sphere: cut faces of every kind (one or two kept).
    Lists l = listsOf(fixtures::sphere(vec3(0.2f, 0.1f, 0.0f), 1.0f, 14, 18));
    MirrorOps ops;
    run(ops, l, vec3(0.13f, 0, 0), vec3(1, 0.3f, 0.1f), true);
    expectWellFormed(l);
    expectClosedAndOriented(realFaces(l));
}

TEST(Mirror, ToLeftKeepsTheSideOppositeTheNormal) {
    const auto ball = fixtures::sphere(vec3(0.5f, 0, 0), 1.0f, 10, 12);  // x in [-0.5, 1.5]
    auto extent = [](const Lists& l) {
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 2; i < l.verts.size(); ++i) {
            lo = std::min(lo, l.verts[i].vert.x);
            hi = std::max(hi, l.verts[i].vert.x);
        }
        return std::make_pair(lo, hi);
    };
    Lists right = listsOf(ball), left = listsOf(ball);
    MirrorOps a, b;
    run(a, right, vec3(0), vec3(1, 0, 0), false);
    run(b, left, vec3(0), vec3(1, 0, 0), true);
    EXPECT_NEAR(extent(right).second, 1.5f, 1e-5);
    EXPECT_NEAR(extent(right).first, -1.5f, 1e-5);
    EXPECT_NEAR(extent(left).second, 0.5f, 1e-5);
    EXPECT_TRUE(a.mirroredToRight() && !a.mirroredToLeft());
    EXPECT_TRUE(b.mirroredToLeft() && !b.mirroredToRight());
}

TEST(Mirror, SameSideTwiceRestoresAndOtherSideStartsFromBackup) {
    const auto ball = fixtures::sphere(vec3(0.3f, 0, 0), 1.0f, 12, 16);
    Lists original = listsOf(ball);
    original.fmi[36] = 20;
    original.fmi[45] = 30;

    Lists l = original;
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    EXPECT_FALSE(sameBytes(l, original));
    EXPECT_TRUE(ops.hasBackup());
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    EXPECT_TRUE(sameBytes(l, original));
    EXPECT_FALSE(ops.hasBackup() || ops.mirroredToLeft() || ops.mirroredToRight());

    // Left, then right, equals right of the original.
    run(ops, l, vec3(0), vec3(1, 0, 0), true);
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    Lists fresh = original;
    MirrorOps other;
    run(other, fresh, vec3(0), vec3(1, 0, 0), false);
    EXPECT_TRUE(sameBytes(l, fresh));
    EXPECT_TRUE(ops.mirroredToRight());

    // Un-mirror restores; a second un-mirror (no mirroring held) changes nothing.
    EXPECT_TRUE(ops.restore(l.verts, l.uvSelectors, l.faces, l.fmi, l.fmiFace, l.fmiUV, l.fmiCoords));
    EXPECT_TRUE(sameBytes(l, original));
    l.verts[5].vert.x += 1.0f;  // an edit after un-mirroring
    const Lists edited = l;
    EXPECT_FALSE(ops.restore(l.verts, l.uvSelectors, l.faces, l.fmi, l.fmiFace, l.fmiUV, l.fmiCoords));
    EXPECT_TRUE(sameBytes(l, edited));
}

// The backup belongs to the mesh it was taken from: un-mirroring another mesh (a 4-vertex
// one, as a later scan) changes nothing of it; mirroring the other mesh starts its own
// backup; the replaced mesh's backup is dropped with it.
TEST(Mirror, TheBackupStaysWithItsMesh) {
    const auto ball = fixtures::sphere(vec3(0.3f, 0, 0), 1.0f, 12, 16);
    const Lists originalA = listsOf(ball);
    fixtures::PlainMesh four;
    four.positions = {vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    four.faces = {{0, 2, 1}, {0, 1, 3}};
    const Lists originalB = listsOf(four);
    int a = 0, b = 0;  // the two meshes' identities
    MirrorOps ops;
    Lists la = originalA, lb = originalB;
    ops.mirror(la.verts, la.uvSelectors, la.faces, la.fmi, la.fmiFace, la.fmiUV, la.fmiCoords, vec3(0),
               vec3(1, 0, 0), true, false, &a);
    ASSERT_TRUE(ops.holdsBackupOf(&a));
    EXPECT_FALSE(ops.restore(lb.verts, lb.uvSelectors, lb.faces, lb.fmi, lb.fmiFace, lb.fmiUV, lb.fmiCoords, &b));
    EXPECT_TRUE(sameBytes(lb, originalB)) << "B got A's lists";
    EXPECT_TRUE(ops.holdsBackupOf(&a));
    // A un-mirrors to its own lists.
    EXPECT_TRUE(ops.restore(la.verts, la.uvSelectors, la.faces, la.fmi, la.fmiFace, la.fmiUV, la.fmiCoords, &a));
    EXPECT_TRUE(sameBytes(la, originalA));
    // A mirrored again, then replaced: its backup goes; B's un-mirror still changes nothing.
    ops.mirror(la.verts, la.uvSelectors, la.faces, la.fmi, la.fmiFace, la.fmiUV, la.fmiCoords, vec3(0),
               vec3(1, 0, 0), false, false, &a);
    ops.forget(&b);
    EXPECT_TRUE(ops.holdsBackupOf(&a)) << "forgetting another mesh dropped A's backup";
    ops.forget(&a);
    EXPECT_FALSE(ops.hasBackup());
    EXPECT_FALSE(ops.restore(lb.verts, lb.uvSelectors, lb.faces, lb.fmi, lb.fmiFace, lb.fmiUV, lb.fmiCoords, &b));
    EXPECT_TRUE(sameBytes(lb, originalB));
}

TEST(Mirror, LandmarksMoveToTheirPartnersMirrorImages) {
    const auto ball = fixtures::sphere(vec3(0), 1.0f, 12, 16);
    Lists l = listsOf(ball);
    auto vertexWhere = [&](auto pred) {
        for (size_t i = 1; i < l.verts.size(); ++i)
            if (pred(l.verts[i].vert)) return int(i);
        return 0;
    };
    const int leftA = vertexWhere([](vec3 p) { return p.x < -0.5f && p.y > 0.3f; });
    const int leftB = vertexWhere([](vec3 p) { return p.x < -0.5f && p.y < -0.3f; });
    const int rightA = vertexWhere([](vec3 p) { return p.x > 0.5f && p.y < -0.3f; });
    ASSERT_TRUE(leftA && leftB && rightA);
    l.fmi[36] = leftA;   // removed side, partner 45 kept
    l.fmi[45] = rightA;
    l.fmi[0] = leftA;    // removed side, partner 16 removed as well
    l.fmi[16] = leftB;
    l.fmi[30] = leftB;   // its own partner
    const vec3 p45 = l.verts[size_t(rightA)].vert;
    const vec3 p16 = l.verts[size_t(leftB)].vert;
    const vec3 flip(-1, 1, 1);

    MirrorOps ops;
    run(ops, l, vec3(0), vec3(1, 0, 0), false);
    expectWellFormed(l);
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[36])].vert - p45 * flip), 0.0f, 1e-6);
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[45])].vert - p45), 0.0f, 1e-6);
    // Both partners removed: the mirror image of the partner's original vertex, snapped to
    // the nearest vertex in use (the kept vertex the image lands on).
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[0])].vert - p16 * flip), 0.0f, 1e-5);
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[30])].vert - p16 * flip), 0.0f, 1e-5);
    EXPECT_EQ(l.fmi[5], 0);  // unset slots stay unset
}

TEST(Mirror, ChestScansMoveOnlyTheChestMarks) {
    const auto ball = fixtures::sphere(vec3(0), 1.0f, 8, 8);
    Lists l = listsOf(ball, 11);
    int left = 0, right = 0;
    for (size_t i = 1; i < l.verts.size(); ++i) {
        if (!left && l.verts[i].vert.x < -0.5f) left = int(i);
        if (!right && l.verts[i].vert.x > 0.5f) right = int(i);
    }
    l.fmi[1] = left;
    l.fmi[2] = right;
    l.fmi[6] = left;  // a bounding-box slot: not moved by the partner rule
    const vec3 pRight = l.verts[size_t(right)].vert;
    const vec3 pLeft = l.verts[size_t(left)].vert;
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(1, 0, 0), false, true);
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[1])].vert - pRight * vec3(-1, 1, 1)), 0.0f, 1e-6);
    // Slot 6 is not moved; its vertex is gone, so it snaps to the nearest vertex in use.
    EXPECT_LT(glm::length(l.verts[size_t(l.fmi[6])].vert - pLeft), 0.5f);
}

TEST(Mirror, ZeroNormalChangesNothing) {
    Lists l = listsOf(fixtures::grid(2, 2));
    const Lists before = l;
    MirrorOps ops;
    run(ops, l, vec3(0), vec3(0), false);
    EXPECT_TRUE(sameBytes(l, before));
    EXPECT_FALSE(ops.hasBackup());
}

TEST(Mirror, MeshEntryPointsMirrorAndUnmirror) {
    auto mesh = fixtures::toMeshObject(fixtures::sphere(vec3(0.3f, 0, 0), 1.0f, 10, 12));
    const auto faces = mesh->faces;
    auto& hooks = meshHooks();
    const auto savedPlane = hooks.mirrorPlane;
    hooks.mirrorPlane = [] { return std::array<float, 6>{0, 0, 0, 1, 0, 0}; };
    mesh->mirrorMesh(false);
    EXPECT_NE(mesh->faces.size(), faces.size());
    EXPECT_TRUE(MirrorOps::instance().mirroredToRight());
    mesh->unMirrorMesh();
    EXPECT_EQ(mesh->faces, faces);
    EXPECT_FALSE(MirrorOps::instance().hasBackup());
    mesh->unMirrorMesh();  // nothing held: nothing changes
    EXPECT_EQ(mesh->faces, faces);
    hooks.mirrorPlane = savedPlane;
}

// ---------------------------------------------------------------- the real head scan

std::vector<int> readLandmarkVertices(const QString& path) {
    std::vector<int> fmi(70, 0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return fmi;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 2) continue;
        const int slot = c[0].toInt();
        if (slot >= 0 && slot < 70) fmi[size_t(slot)] = c[1].toInt() + 1;  // after vertex 0
    }
    return fmi;
}

TEST(MirrorHeadScan, ExampleHeadTwiceRestoresAndSidesStartFromTheOriginal) {
    ExampleHeadParams params;
    params.latitudeRings = 60;
    params.longitudeSegments = 80;
    params.textureWidth = 64;
    params.textureHeight = 32;
    const ExampleHead head = makeExampleHead(params);
    ASSERT_TRUE(head.mesh);
    const MeshOperationCls& m = *head.mesh;
    const Lists original{m.verts, m.uvSelectors, m.faces, m.fmi, m.fmiFace, m.fmiUV, m.fmiCoords};
    const vec3 planePoint(0.0f), normal(1, 0, 0);

    Lists l = original;
    MirrorOps ops;
    run(ops, l, planePoint, normal, true);
    expectWellFormed(l);
    expectClosedAndOriented(realFaces(l));
    run(ops, l, planePoint, normal, true);
    EXPECT_TRUE(sameBytes(l, original));

    run(ops, l, planePoint, normal, true);
    run(ops, l, planePoint, normal, false);
    Lists fresh = original;
    MirrorOps other;
    run(other, fresh, planePoint, normal, false);
    EXPECT_TRUE(sameBytes(l, fresh));
}

TEST(MirrorHeadScan, TwiceRestoresAndSidesStartFromTheOriginal) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const auto head = fixtures::readObj(dir + "head.obj");
    ASSERT_EQ(head.positions.size(), 8844u);
    Lists original = listsOf(head);
    original.fmi = readLandmarkVertices(dir + "landmarks.csv");
    const vec3 planePoint(-0.10f, 0.0f, 0.0f), normal(1, 0, 0);  // the face midline

    Lists l = original;
    MirrorOps ops;
    run(ops, l, planePoint, normal, false);
    expectWellFormed(l);
    expectClosedAndOriented(realFaces(l));
    // Landmark 0 (subject's right, removed) is now the mirror image of landmark 16.
    const vec3 p16 = original.verts[size_t(original.fmi[16])].vert;
    const vec3 image(2.0f * planePoint.x - p16.x, p16.y, p16.z);
    EXPECT_NEAR(glm::length(l.verts[size_t(l.fmi[0])].vert - image), 0.0f, 1e-5);

    run(ops, l, planePoint, normal, false);
    EXPECT_TRUE(sameBytes(l, original));

    run(ops, l, planePoint, normal, true);
    expectClosedAndOriented(realFaces(l));
    run(ops, l, planePoint, normal, false);
    Lists fresh = original;
    MirrorOps other;
    run(other, fresh, planePoint, normal, false);
    EXPECT_TRUE(sameBytes(l, fresh));
}

}  // namespace
