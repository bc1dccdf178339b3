// The soft-tissue landmark set: the fixed table, reading the stored points (and every way
// the stored text can be unusable), the two ways of writing the weights, the position cache,
// and edits that keep (u, v) on position and face.
#include "core/records/jsondocumentcls.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/softtissuekptset.h"
#include "core/mesh/meshoperationcls.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A 6 x 6 vertex grid, z = 0.5 x + 0.25 y (spacing 2): 50 triangles, the first corner of
// each face at its lower-left vertex.
std::unique_ptr<MeshOperationCls> makeGrid() {
    auto m = std::make_unique<MeshOperationCls>();
    const int n = 6;
    // Vertices are stored row by row, so vertex (i, j) gets index 6j + i. The lambda `at` below
    // relies on this order.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            VertItem v;
            v.vert = glm::vec3(2.0f * i, 2.0f * j, 1.0f * i + 0.5f * j);
            m->verts.push_back(v);
        }
    auto at = [n](int i, int j) { return j * n + i; };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // The two triangles of cell (i, j) get indices 2(5j + i) and one more, and share the
            // diagonal from (i, j) to (i + 1, j + 1). Cell (1, 1) gives faces 12 and 13, with
            // corners 7, 8, 14 and 7, 14, 13. The last field of each face is its own index.
            const int f = static_cast<int>(m->faces.size());
            m->faces.push_back(FaceItem{at(i, j), at(i + 1, j), at(i + 1, j + 1), f});
            m->faces.push_back(FaceItem{at(i, j), at(i + 1, j + 1), at(i, j + 1), f + 1});
        }
    m->uvSelectors.assign(m->faces.size(), makeUVSelector(0));
    m->buildVertFaces();
    return m;
}

// A + u (C - A) + v (B - A) straight from the face's corners.
glm::vec3 byHand(const MeshOperationCls& m, int face, float u, float v) {
    // u runs towards corner c and v towards corner b, so the second corner has weights (0, 1) and
    // the third (1, 0).
    const FaceItem& f = m.faces[static_cast<size_t>(face)];
    const glm::vec3 A = m.verts[static_cast<size_t>(f.a)].vert, B = m.verts[static_cast<size_t>(f.b)].vert,
                    C = m.verts[static_cast<size_t>(f.c)].vert;
    return A + u * (C - A) + v * (B - A);
}

// Default for `lastFace`, meaning that the last triple keeps its own index. It must differ from
// every face number a test passes on purpose, negative ones included.
constexpr int kOwnFace = -1000;

// Each test gets a new fixture, with its own temporary folder, side file path and grid.
// JsonDocumentCls is one instance shared by the tests, and the differing paths keep their entries
// apart.
class SoftTissueSet : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so no test works without a
        // folder.
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + "/scan.json";
        mesh = makeGrid();
    }
    // Text that does not parse to a JSON array is stored as an empty array, so a typing slip in a
    // case's text turns it into the "no object" case.
    void storeText(const QString& json) {
        ASSERT_TRUE(JsonDocumentCls::instance().setArray(path, "SoftTissue",
                                                         QJsonDocument::fromJson(json.toUtf8()).array()));
    }
    // "pts" with `triples` triples (i: 0.1, 0.2 on face i) and one object.
    static QString ptsText(int triples, int lastFace = kOwnFace) {
        QStringList parts;
        // Only the last triple takes `lastFace`: ptsText(32, 50) names faces 0 to 30 and then 50.
        for (int i = 0; i < triples; ++i)
            parts << "0.1" << "0.2" << QString::number(i == triples - 1 && lastFace != kOwnFace ? lastFace : i);
        return parts.join(',');
    }
    // A file that cannot be opened gives the same empty result as an empty file.
    QByteArray fileBytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Failed loading still leaves a full set: all 32 points exist, at the origin on face 0 with
    // zero weights.
    static void expectBlank(const SoftTissueKptSet& set) {
        EXPECT_FALSE(set.loaded());
        ASSERT_EQ(set.size(), 32);
        for (const SoftTissueKpt& p : set.points()) {
            EXPECT_EQ(p.position, glm::vec3(0.0f));
            EXPECT_EQ(p.face, 0);
            EXPECT_EQ(p.u, 0.0f);
            EXPECT_EQ(p.v, 0.0f);
        }
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MeshOperationCls> mesh;
};

TEST_F(SoftTissueSet, TableNamesAndMidlineFlagsAreTheSameReadOrBlank) {
    const auto& table = SoftTissueKptSet::pointTable();
    int midline = 0;
    // Fourteen midline rows leave 18 of the 32 off the midline.
    for (const auto& row : table) midline += row.midline ? 1 : 0;
    EXPECT_EQ(midline, 14);
    EXPECT_STREQ(table[0].name, "Tri");
    EXPECT_STREQ(table[2].name, "N'");
    EXPECT_STREQ(table[16].name, "Pn");
    EXPECT_STREQ(table[31].name, "Trg_l");

    // 32 triples make 96 values on faces 0 to 31, all within the grid's 50 faces, so this text
    // loads.
    storeText(QString(R"([{"pts":"%1"}])").arg(ptsText(32)));
    SoftTissueKptSet read(path, mesh.get());
    SoftTissueKptSet blank(false);
    ASSERT_TRUE(read.loaded());
    const auto a = read.points(), b = blank.points();
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(a[i].name, QString::fromUtf8(table[i].name));
        EXPECT_EQ(b[i].name, a[i].name);
        EXPECT_EQ(a[i].midline, table[i].midline);
        EXPECT_EQ(b[i].midline, table[i].midline);
    }
}

TEST_F(SoftTissueSet, UnusableStoredPointsGiveThirtyTwoBlankPoints) {
    // The grid has 50 faces, numbered 0 to 49, so the count itself is the smallest index that is
    // too high.
    const int faces = static_cast<int>(mesh->faces.size());
    struct Case {
        const char* what;
        QString json;
    };
    // Each text breaks one rule: 31 triples and two values make 95, 32 triples and one value make
    // 97. With two objects, arg() fills both %1 marks with the same usable points, so only the
    // number of objects is wrong.
    const Case cases[] = {
        {"95 values", QString(R"([{"pts":"%1,0.1,0.2"}])").arg(ptsText(31))},
        {"97 values", QString(R"([{"pts":"%1,7"}])").arg(ptsText(32))},
        {"two objects", QString(R"([{"pts":"%1"},{"pts":"%1"}])").arg(ptsText(32))},
        {"no object", "[]"},
        {"face = face count", QString(R"([{"pts":"%1"}])").arg(ptsText(32, faces))},
        {"negative face", QString(R"([{"pts":"%1"}])").arg(ptsText(32, -3))},
    };
    for (const Case& c : cases) {
        // Names the case in failures reported from inside expectBlank.
        SCOPED_TRACE(c.what);
        storeText(c.json);
        SoftTissueKptSet set(path, mesh.get());
        expectBlank(set);
    }
    // No key at all, no file, no model.
    SoftTissueKptSet missing(dir.path() + "/none.json", mesh.get());
    expectBlank(missing);
    SoftTissueKptSet noModel(path, nullptr);
    expectBlank(noModel);
}

TEST_F(SoftTissueSet, LastFaceReadsAndPositionsAreOnTheirFaces) {
    // Face 49 is the highest usable index, the neighbour of the refused 50 in the test above.
    const int last = static_cast<int>(mesh->faces.size()) - 1;
    storeText(QString(R"([{"pts":"%1"}])").arg(ptsText(32, last)));
    SoftTissueKptSet set(path, mesh.get());
    ASSERT_TRUE(set.loaded());
    const auto points = set.points();
    const auto positions = set.getPositions(true);
    ASSERT_EQ(positions.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        const int face = i == 31 ? last : i;
        EXPECT_EQ(points[size_t(i)].face, face);
        const glm::vec3 expected = byHand(*mesh, face, 0.1f, 0.2f);
        EXPECT_NEAR(glm::distance(positions[size_t(i)], expected), 0.0f, 1e-5f) << i;
    }
}

TEST_F(SoftTissueSet, StoredWeightsRoundTripToSixDigits) {
    SoftTissueKptSet set(false);
    for (int i = 0; i < 32; ++i) {
        // 7 and 50 share no factor, so the 32 points land on 32 different faces: point 8 on face
        // 6, point 31 on face 17.
        const int face = (7 * i) % static_cast<int>(mesh->faces.size());
        // u shrinks from about 0.12 to 0.0039, which tells six significant digits from six
        // decimals. v falls from 0.5 to 0.19, so u + v stays below 1 and each point lies inside
        // its face.
        const float u = 0.123456789f / (i + 1), v = 0.5f - 0.01f * i;
        ASSERT_TRUE(set.placePoint(i, byHand(*mesh, face, u, v), face, *mesh));
    }
    // The comparison uses the weights the set holds after placing, since deriving them from a
    // position already rounds them slightly.
    const auto written = set.points();
    ASSERT_TRUE(set.save(path, mesh.get(), true));
    SoftTissueKptSet back(path, mesh.get());
    ASSERT_TRUE(back.loaded());
    const auto read = back.points();
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(read[i].face, written[i].face);
        // Rounding to six significant digits changes a value by at most 5e-6 of itself, the worst
        // case being a leading digit of 1. The small constant keeps the bound above zero for a
        // zero weight.
        EXPECT_NEAR(read[i].u, written[i].u, 5e-6f * std::abs(written[i].u) + 1e-12f) << i;
        EXPECT_NEAR(read[i].v, written[i].v, 5e-6f * std::abs(written[i].v) + 1e-12f) << i;
        // The file holds weights and faces but no positions, so the position read back is computed
        // from rounded weights and gets a wider tolerance.
        EXPECT_NEAR(glm::distance(read[i].position, written[i].position), 0.0f, 1e-4f) << i;
    }
}

TEST_F(SoftTissueSet, RecomputedWeightsOfAPointOnTheSecondCornerAreZeroAndOne) {
    SoftTissueKptSet set(false);
    // Face 9 is the upper triangle of cell (4, 0), with corners 4, 11 and 10. Its second corner is
    // vertex 11 at (10, 2, 5.5).
    const int face = 9;
    const glm::vec3 second = mesh->verts[size_t(mesh->faces[face].b)].vert;
    ASSERT_TRUE(set.placePoint(3, second, face, *mesh));
    // Stale weights must not be written: position and face are what counts.
    std::vector<SoftTissueKpt*> stale;
    // copyPointsTo fills the list with newly allocated points that the caller must delete.
    set.copyPointsTo(stale);
    for (SoftTissueKpt* p : stale) p->face = face, p->position = second;
    set.copyValuesFrom(stale, nullptr);  // weights left as they were (zero for most)
    for (SoftTissueKpt* p : stale) delete p;
    // With false, the weights are worked out from position and face at saving; with true, as in
    // the round trip above, the held weights are written.
    ASSERT_TRUE(set.save(path, mesh.get(), false));
    const QString pts =
        JsonDocumentCls::instance().getArray(path, "SoftTissue").at(0).toObject().value("pts").toString();
    const QStringList parts = pts.split(',');
    // Stops the test here if the count is off, since the loop indexes up to parts[95].
    ASSERT_EQ(parts.size(), 96);
    for (int i = 0; i < 32; ++i) {
        // The text is compared exactly, so a weight written as -0 or as a tiny remainder would
        // fail.
        EXPECT_EQ(parts[3 * i], "0") << i;
        EXPECT_EQ(parts[3 * i + 1], "1") << i;
        EXPECT_EQ(parts[3 * i + 2], "9") << i;
    }
}

TEST_F(SoftTissueSet, PositionsAreCachedUntilRefreshed) {
    SoftTissueKptSet set(false);
    const auto first = set.getPositions(false);  // empty cache: built
    ASSERT_EQ(first.size(), 32u);
    // Quarter weights on this grid give (5, 0.5, 2.625), which floats hold exactly, so the
    // comparisons below need no tolerance.
    const glm::vec3 p = byHand(*mesh, 4, 0.25f, 0.25f);
    ASSERT_TRUE(set.placePoint(5, p, 4, *mesh));
    // Placing a point does not touch the cache, so the old origin is still returned until a caller
    // asks for a refresh.
    EXPECT_EQ(set.getPositions(false)[5], glm::vec3(0.0f));
    EXPECT_EQ(set.getPositions(true)[5], p);
    EXPECT_EQ(set.getPositions(false)[5], p);
}

TEST_F(SoftTissueSet, EditsKeepTheWeightsOnPositionAndFace) {
    SoftTissueKptSet set(false);
    // Placed (or dragged) points.
    const glm::vec3 p = byHand(*mesh, 12, 0.3f, 0.6f);
    ASSERT_TRUE(set.placePoint(0, p, 12, *mesh));
    // k is a copy and does not follow later edits, so it is fetched again after each one.
    SoftTissueKpt k = set.points()[0];
    EXPECT_NEAR(k.u, 0.3f, 1e-5f);
    EXPECT_NEAR(k.v, 0.6f, 1e-5f);
    // Both refusals are one past the end: face 50 of 0 to 49, then point 32 of 0 to 31. Neither
    // may alter the point already placed.
    EXPECT_FALSE(set.placePoint(0, p, static_cast<int>(mesh->faces.size()), *mesh));
    EXPECT_FALSE(set.placePoint(32, p, 12, *mesh));
    EXPECT_EQ(set.points()[0].face, 12);

    // Reset from a backup that carries only position and face.
    std::vector<SoftTissueKpt*> backup;
    set.copyPointsTo(backup);
    ASSERT_EQ(backup.size(), 32u);
    EXPECT_EQ(backup[0]->u, 0.0f);
    EXPECT_TRUE(backup[0]->name.isEmpty());
    // Moves the point off face 12 so that restoring the backup has something to undo.
    ASSERT_TRUE(set.placePoint(0, byHand(*mesh, 20, 0.1f, 0.1f), 20, *mesh));
    // Given a model, copyValuesFrom derives the weights from the backup's position and face, so
    // 0.3 and 0.6 return although the backup holds zeros. The set keeps its own names, as the
    // empty ones in the backup must not replace them.
    set.copyValuesFrom(backup, mesh.get());
    k = set.points()[0];
    EXPECT_EQ(k.face, 12);
    EXPECT_NEAR(k.u, 0.3f, 1e-5f);
    EXPECT_NEAR(k.v, 0.6f, 1e-5f);
    EXPECT_EQ(k.name, "Tri");
    for (SoftTissueKpt* b : backup) delete b;

    // Faces renumbered after a removal (the vertices may have moved with the model's frame):
    // the point keeps its weights and lies on its new face.
    set.remapFaces([](int f, const glm::vec3&) { return f == 12 ? 13 : f; }, *mesh);
    k = set.points()[0];
    EXPECT_EQ(k.face, 13);
    EXPECT_NEAR(k.u, 0.3f, 1e-5f);
    EXPECT_NEAR(k.v, 0.6f, 1e-5f);
    EXPECT_NEAR(glm::distance(k.position, byHand(*mesh, 13, 0.3f, 0.6f)), 0.0f, 1e-5f);
    EXPECT_EQ(set.getPositions(false)[0], k.position) << "the cache is rebuilt";
}

TEST_F(SoftTissueSet, SaveRefusesFacesOutsideTheModelAndUnwritableFiles) {
    storeText(QString(R"([{"pts":"%1"}])").arg(ptsText(32)));
    const QByteArray before = fileBytes();
    SoftTissueKptSet set(path, mesh.get());
    ASSERT_TRUE(set.loaded());

    // A smaller model: point 31 lies on face 31, which it lacks.
    MeshOperationCls small;
    small.verts = mesh->verts;
    // Copies faces 0 to 30 only, so points 0 to 30 still fit and point 31 is the first that does
    // not.
    small.faces.assign(mesh->faces.begin(), mesh->faces.begin() + 31);
    EXPECT_EQ(set.firstFaceOutside(small.faces.size()), 31);
    EXPECT_FALSE(set.save(path, &small, true));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(set.points()[31].face, 31);  // the set is kept

    // A side file that is not a JSON object is never rewritten.
    {
        // The inner scope closes the file, which puts the text on disk before save looks at it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not json");
    }
    EXPECT_FALSE(set.save(path, mesh.get(), true));
    EXPECT_EQ(fileBytes(), QByteArray("not json"));
    EXPECT_FALSE(set.save(QString(), mesh.get(), true));
    EXPECT_FALSE(set.save(path, nullptr, true));
}

}  // namespace
