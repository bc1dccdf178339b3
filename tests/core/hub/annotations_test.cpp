// Per-model annotations of the side file: every key round-trips to the six significant
// digits the file keeps, the three point forms of a line are read as stored, damaged
// elements are skipped.
#include "core/records/jsondocumentcls.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Equal to the six significant digits the side file keeps.
::testing::AssertionResult sixDigits(float read, float written) {
    // Rounding to six significant digits shifts a value by at most 5e-6 of itself: 123.456789 is
    // stored as 123.457, off by about 0.0002 where about 0.0006 is allowed. A NaN makes the
    // comparison false and so counts as a difference.
    if (std::abs(read - written) <= 5e-6f * std::abs(written) + 1e-30f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << read << " differs from " << written;
}
::testing::AssertionResult sixDigits(const glm::vec3& read, const glm::vec3& written) {
    // Stops at the first component that differs and repeats its comparison to get a message that
    // the component index can be appended to.
    for (int k = 0; k < 3; ++k)
        if (!sixDigits(read[k], written[k])) return sixDigits(read[k], written[k]) << " (component " << k << ")";
    return ::testing::AssertionSuccess();
}

// A 9 x 9 vertex grid in the plane z = 0.3 (spacing 1.5), vertex 0 and face 0 placeholders:
// 128 triangles.
std::unique_ptr<MeshOperationCls> makeGrid() {
    auto m = std::make_unique<MeshOperationCls>();
    // Occupies index 0, so that grid vertices start at 1 and a face corner of 0 can only mean the
    // placeholder.
    m->verts.emplace_back();
    const int n = 9;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            VertItem v;
            v.vert = glm::vec3(1.5f * i, 1.5f * j, 0.3f);
            m->verts.push_back(v);
        }
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    // Rows follow each other after the placeholder: at(0, 0) is 1, at(0, 1) is 10 and at(8, 8) is
    // 81, the last vertex.
    auto at = [n](int i, int j) { return 1 + j * n + i; };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // Taken before the two pushes, so f and f + 1 are the indices the new faces get. Quad
            // (i, j) holds faces 1 + 2 * (8 * j + i) and the one after it; face 12, used by
            // several tests, is the upper triangle of quad (5, 0).
            const int f = static_cast<int>(m->faces.size());
            // Both triangles run counter-clockwise seen from +z and share the diagonal from (i, j)
            // to (i + 1, j + 1).
            m->faces.push_back(FaceItem{at(i, j), at(i + 1, j), at(i + 1, j + 1), f});
            m->faces.push_back(FaceItem{at(i, j), at(i + 1, j + 1), at(i, j + 1), f + 1});
        }
    // Sized from the finished face list, placeholder included, so a face index also works as a
    // selector index. Faces added later would need both of these steps again.
    m->uvSelectors.assign(m->faces.size(), makeUVSelector(0));
    m->buildVertFaces();
    return m;
}

// Turns a face and its two weights into the point the tests expect. A failed conversion is
// reported without ending the test, which then goes on with whatever p holds.
glm::vec3 onFace(const MeshOperationCls& m, int face, glm::vec2 w) {
    glm::vec3 p(0.0f);
    EXPECT_TRUE(pointFromBarycentric(face, w, p, m));
    return p;
}

// The tests own the records they create and the ones the readers hand back. Clearing after the
// delete lets one vector serve several reads without keeping dangling pointers.
template <class T>
void deleteAll(std::vector<T*>& list) {
    for (T* p : list) delete p;
    list.clear();
}

// The document store is a single shared instance, so tests are kept apart by their paths: each one
// gets its own temporary directory, and with it its own side file and grid.
class AnnotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The base name matters to the front view test, where the hub has to derive this same path
        // from scan.kiq.
        path = dir.path() + "/scan.json";
        mesh = makeGrid();
    }
    // Builds a new editor per call, so a value that reads back has gone through the document and
    // not through members of the editor that wrote it. The mesh stays owned by the fixture and has
    // to outlive the editor.
    JsonEditforModel editor(const QString& key) { return JsonEditforModel(key, path, mesh.get()); }
    QJsonArray stored(const QString& key) { return JsonDocumentCls::instance().getArray(path, key); }
    // Goes around the writers, to store content they would not produce. Text that is not valid
    // JSON parses to an empty array, so a typo in a literal shows up as missing elements and not
    // as a parse error.
    void storeRaw(const QString& key, const QByteArray& json) {
        JsonDocumentCls::instance().setArray(path, key, QJsonDocument::fromJson(json).array());
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MeshOperationCls> mesh;
};

TEST_F(AnnotationTest, NumbersHaveSixSignificantDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // The texts cover both notations: plain for 123.457, exponent for small values such as 1e-06
    // and for 1234567.8, which has more whole digits than are kept. Trailing zeros are dropped, as
    // in -12.
    const Case cases[] = {{0.5f, "0.5"},          {1e-6f, "1e-06"},          {-12.0f, "-12"},
                          {123.456789f, "123.457"}, {1.0f / 3.0f, "0.333333"}, {-7.77777e-5f, "-7.77777e-05"},
                          {1234567.8f, "1.23457e+06"}, {0.1f, "0.1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(JsonEditforModel::numberText(c.value), c.text) << c.value;
        EXPECT_TRUE(sixDigits(JsonEditforModel::numberText(c.value).toFloat(), c.value));
    }
}

TEST_F(AnnotationTest, MirrorPlaneRoundTrip) {
    // The normal already has length 1 (0.36 + 0.64), so the comparison holds whether or not it is
    // normalised on the way. The origin has components that need rounding.
    const PlaneRecord plane{{123.456789f, -2.25f, 1.0f / 3.0f}, {0.0f, 0.6f, 0.8f}};
    editor("Plane").saveMirrorPlane(plane);
    PlaneRecord back;
    ASSERT_TRUE(editor("Plane").readPlane(back));
    EXPECT_TRUE(sixDigits(back.origin, plane.origin));
    EXPECT_TRUE(sixDigits(back.normal, plane.normal));

    // A plane has to be the single element of its array: two are refused even though they are
    // identical and well formed.
    storeRaw("Plane", R"([{"vert":"1,2,3","norm":"0,0,1"},{"vert":"1,2,3","norm":"0,0,1"}])");
    EXPECT_FALSE(editor("Plane").readPlane(back));
    // Here the point has two numbers instead of three.
    storeRaw("Plane", R"([{"vert":"1,2","norm":"0,0,1"}])");
    EXPECT_FALSE(editor("Plane").readPlane(back));
    EXPECT_FALSE(JsonEditforModel("Plane", dir.path() + "/missing.json", mesh.get()).readPlane(back));
}

TEST_F(AnnotationTest, SoftTissueRoundTrip) {
    std::vector<SoftTissueKpt*> set;
    for (int i = 0; i < 32; ++i) {
        auto* k = new SoftTissueKpt;
        // Faces 1, 4, ... 94, all inside the 128 of the grid. The weights add up to 0.8 + 0.005 *
        // i, at most 0.955, so each point lies inside its triangle.
        k->face = 1 + 3 * i;
        k->u = 0.1f + 0.02f * i;
        k->v = 0.7f - 0.015f * i;
        // The position is derived from the weights, so the second half of the test can wipe the
        // weights and still know what has to come back.
        k->position = onFace(*mesh, k->face, {k->u, k->v});
        set.push_back(k);
    }
    // Stored weights.
    editor("SoftTissue").saveSoftTissuePts(set, "SoftTissue", true);
    std::vector<SoftTissueKpt*> back;
    ASSERT_TRUE(editor("SoftTissue").readPoints(back));
    ASSERT_EQ(back.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(sixDigits(back[i]->u, set[i]->u)) << i;
        EXPECT_TRUE(sixDigits(back[i]->v, set[i]->v)) << i;
        EXPECT_EQ(back[i]->face, set[i]->face) << i;
        EXPECT_LT(glm::distance(back[i]->position, set[i]->position), 1e-5f) << i;
        EXPECT_TRUE(back[i]->name.isEmpty());
    }
    deleteAll(back);

    // Weights recomputed from the positions.
    for (SoftTissueKpt* k : set) k->u = k->v = 0.0f;
    // With the flag off, the zeroed weights must not reach the file. Reading 0.1 + 0.02 * i again
    // is possible only if they were worked out from position and face.
    editor("SoftTissue").saveSoftTissuePts(set, "SoftTissue", false);
    ASSERT_TRUE(editor("SoftTissue").readPoints(back));
    for (int i = 0; i < 32; ++i) {
        EXPECT_NEAR(back[i]->u, 0.1f + 0.02f * i, 1e-5f) << i;
        EXPECT_NEAR(glm::distance(back[i]->position, set[i]->position), 0.0f, 1e-5f) << i;
    }
    deleteAll(back);

    // 93 numbers: false, nothing read. A face outside the model: false, the ones before stay.
    QStringList numbers;
    // 93 numbers make 31 complete triples, one point short of the 32 a set has. Every third number
    // is the valid face 5, so the count is the sole reason for refusal.
    for (int i = 0; i < 93; ++i) numbers << QString::number(i % 3 == 2 ? 5 : 0);
    storeRaw("SoftTissue", QString(R"([{"pts":"%1"}])").arg(numbers.join(',')).toUtf8());
    EXPECT_FALSE(editor("SoftTissue").readPoints(back));
    EXPECT_TRUE(back.empty());
    set[3]->face = 100000;
    editor("SoftTissue").saveSoftTissuePts(set, "SoftTissue", true);
    EXPECT_FALSE(editor("SoftTissue").readPoints(back));
    // Points 0 to 2 were read before the bad face at index 3. A caller therefore has to free the
    // list even when the result is false.
    EXPECT_EQ(back.size(), 3u);
    deleteAll(back);

    std::vector<SoftTissueKpt*> none;
    editor("SoftTissue").saveSoftTissuePts(none, "SoftTissue", true);
    EXPECT_EQ(stored("SoftTissue").at(0).toObject().value("pts").toString(), "");
    deleteAll(set);
}

// A line whose records lack their faces (none recorded, or all 0 as the projected line
// once gave): each point is saved on the face that holds it and reads back where it was.
TEST_F(AnnotationTest, PointsWithoutTheirFaceAreSavedOnTheFaceUnderThem) {
    const std::pair<int, glm::vec2> points[] = {{12, {0.25f, 0.5f}}, {57, {0.125f, 0.7f}}, {100, {0.6f, 0.3f}}};
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "no faces" : "faces all 0");
        auto* line = new TeachingLine;
        line->color = glm::vec4(1.0f);
        line->width = 1;
        // The weights stay empty in both variants, so the position is all the writer has to find
        // the face and the weights from.
        for (const auto& [face, w] : points) line->pts.push_back(onFace(*mesh, face, w));
        // Same length as the points, so the list looks complete and just the value 0 tells that no
        // face is known.
        if (variant == 1) line->faceIds.assign(line->pts.size(), 0);
        std::vector<TeachingLine*> saved{line};
        editor("lines").saveLines(saved, "lines", false);
        std::vector<TeachingLine*> back;
        editor("lines").readLines(back);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(back[0]->pts.size(), line->pts.size());
        for (std::size_t i = 0; i < line->pts.size(); ++i) {
            EXPECT_LT(glm::distance(back[0]->pts[i], line->pts[i]), 1e-5f) << i;
            // Index 0 is the placeholder, so a real face is greater than 0. The position check
            // above shows that it is a face holding the point.
            EXPECT_GT(back[0]->faceIds[i], 0) << i;
        }
        deleteAll(back);
        deleteAll(saved);
    }
}

TEST_F(AnnotationTest, LinesRoundTripInTheirForms) {
    // A line whose first point lies on face 0 and whose weights have more than 6 digits.
    auto* surface = new TeachingLine;
    surface->color = glm::vec4(0.1f, 0.25f, 1.0f / 3.0f, 1.0f);
    surface->width = 3;
    // The first point is stored as 0,0,0, which without a form name would be taken for an empty
    // point and dropped; here face 0 has to come back. The weight 0.123456789 is kept as 0.123457.
    const std::pair<int, glm::vec2> points[] = {{0, {0.0f, 0.0f}}, {12, {0.25f, 0.5f}}, {57, {0.123456789f, 0.7f}}};
    for (const auto& [face, w] : points) {
        surface->faceIds.push_back(face);
        surface->baryPts.push_back(w);
        glm::vec3 p(0.0f);
        // Called directly and not through onFace, so nothing is asserted about the result for the
        // placeholder face 0; p starts at zero to have a defined value in that case.
        pointFromBarycentric(face, w, p, *mesh);
        surface->pts.push_back(p);
    }
    auto* stroke = new TeachingLine;
    stroke->color = glm::vec4(1, 0, 0, 1);
    stroke->width = 2;
    // The z of 1 differs from the 0 the file should get, so the stored text shows that z is
    // replaced and not copied.
    stroke->pts = {{120.5f, 80.25f, 1.0f}, {0.0f, 0.0f, 1.0f}, {121.125f, 79.0f, 1.0f}};
    stroke->faceIds = {0, 0, 0};

    for (const char* key : {"lines", "eyelidBorder"}) {
        // The braces build a temporary list of pointers. The line itself still belongs to the test
        // and is saved again under the next key.
        editor(key).saveLines({surface}, key, true);
        std::vector<TeachingLine*> back;
        editor(key).readLines(back);
        ASSERT_EQ(back.size(), 1u) << key;
        EXPECT_EQ(back[0]->faceIds, surface->faceIds) << key;
        ASSERT_EQ(back[0]->baryPts.size(), surface->baryPts.size()) << key;
        ASSERT_EQ(back[0]->pts.size(), surface->pts.size()) << key;
        for (std::size_t i = 0; i < surface->pts.size(); ++i) {
            EXPECT_TRUE(sixDigits(back[0]->baryPts[i].x, surface->baryPts[i].x)) << key << " " << i;
            EXPECT_TRUE(sixDigits(back[0]->baryPts[i].y, surface->baryPts[i].y)) << key << " " << i;
            EXPECT_LT(glm::distance(back[0]->pts[i], surface->pts[i]), 1e-5f) << key << " " << i;
        }
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(sixDigits(back[0]->color[k], surface->color[k])) << key;
        EXPECT_EQ(back[0]->width, 3) << key;
        deleteAll(back);
    }

    // The signature is written as x, y, 0 even when stored weights are asked for; the point
    // at (0, 0) is not read back.
    editor("signName").saveLines({stroke}, "signName", true);
    // The middle point is still in the stored text as 0,0,0. It is the reader that leaves it out,
    // which is why three points are saved and two come back.
    EXPECT_EQ(stored("signName").at(0).toObject().value("pts").toString(), "120.5,80.25,0,0,0,0,121.125,79,0");
    std::vector<TeachingLine*> back;
    editor("signName").readLines(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->pts, (std::vector<glm::vec3>{{120.5f, 80.25f, 0.0f}, {121.125f, 79.0f, 0.0f}}));
    // Points of this form lie on the screen and not on the model, so a line read from them has
    // neither faces nor weights.
    EXPECT_TRUE(back[0]->faceIds.empty());
    EXPECT_TRUE(back[0]->baryPts.empty());
    deleteAll(back);

    // Weights recomputed from the points.
    surface->baryPts.clear();
    // The faces are still set; just the weights are missing and have to be solved from each point
    // and its face.
    editor("lines").saveLines({surface}, "lines", false);
    editor("lines").readLines(back);
    ASSERT_EQ(back.size(), 1u);
    // Starts at 1 because point 0 lies on face 0, whose three corners are the same vertex: such a
    // triangle has no unique weights to recompute.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_NEAR(glm::distance(back[0]->pts[i], surface->pts[i]), 0.0f, 1e-5f);
    deleteAll(back);

    // Deleting the lines of a type keeps the key with an empty array.
    editor("lines").saveLines({}, "lines", false);
    // The first check shows that the key still exists, the second that it holds no line.
    EXPECT_TRUE(JsonDocumentCls::instance().getVariant(path, "lines").isValid());
    EXPECT_TRUE(stored("lines").isEmpty());
    delete surface;
    delete stroke;
}

TEST_F(AnnotationTest, OlderFilesAreReadByTheThirdNumber) {
    storeRaw("lines", R"([
        {"color":"1,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","width":2},
        {"color":"0,1,0,1","pts":"120.5,80.25,0,0,0,0,5,6,0","width":2.5},
        {"color":"0,0,1,1","pts":"1.5,2.5,3.5,4.4,4.6,0.3"},
        {"color":"0,0,1","pts":"1,2,3"},
        {"color":"0,0,1,1","pts":"0,0,0"},
        {"color":"0,0,1,1","pts":"1.5,x,3"},
        {"color":"1,1,1,1","pts":"0.25,0.5,12,0.5"}
    ])");
    std::vector<TeachingLine*> lines;
    editor("lines").readLines(lines);
    // Three of the seven elements are dropped: the colour with three channels, the line whose one
    // point is 0,0,0, and the points with a text among the numbers. The last element therefore
    // becomes lines[3].
    ASSERT_EQ(lines.size(), 4u);

    // The third numbers 12 and 13 are whole and not 0, so the triples are read as two weights and
    // a face.
    EXPECT_EQ(lines[0]->faceIds, (std::vector<int>{12, 13}));
    EXPECT_EQ(lines[0]->pts[0], onFace(*mesh, 12, {0.25f, 0.5f}));
    EXPECT_EQ(lines[0]->width, 2);

    // A third number of 0 marks screen points, and the 0,0,0 between the two is left out.
    EXPECT_EQ(lines[1]->pts, (std::vector<glm::vec3>{{120.5f, 80.25f, 0.0f}, {5.0f, 6.0f, 0.0f}}));
    // A width of 2.5 is not whole and reads as 0, as does the missing width of the next line.
    EXPECT_EQ(lines[1]->width, 0);

    // Position form: the points as stored, each located on the face under it.
    EXPECT_EQ(lines[2]->pts, (std::vector<glm::vec3>{{1.5f, 2.5f, 3.5f}, {4.4f, 4.6f, 0.3f}}));
    ASSERT_EQ(lines[2]->faceIds.size(), 2u);
    // The point lies in quad (2, 3) below its diagonal, that is on face 53. The test asks for the
    // position and not for the index. The first point is off the plane at z = 3.5, so just its
    // stored coordinates are compared.
    EXPECT_NEAR(glm::distance(onFace(*mesh, lines[2]->faceIds[1], lines[2]->baryPts[1]), glm::vec3(4.4f, 4.6f, 0.3f)),
                0.0f, 1e-5f);
    EXPECT_EQ(lines[2]->width, 0);

    // The partial triple at the end is ignored.
    EXPECT_EQ(lines[3]->faceIds, (std::vector<int>{12}));
    deleteAll(lines);

    // A written form name wins over the numbers: a stored position with a whole z.
    storeRaw("lines", R"([{"color":"1,0,0,1","pts":"3,4.5,2","width":1,"ptsForm":"xyz"}])");
    // By the numbers alone, 3,4.5,2 would be two weights on face 2, because the 2 is whole.
    editor("lines").readLines(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->pts, (std::vector<glm::vec3>{{3.0f, 4.5f, 2.0f}}));
    deleteAll(lines);
}

TEST_F(AnnotationTest, TextLabelsRoundTrip) {
    // The first text has characters outside ASCII and angle brackets, which have to survive
    // unchanged. The second label sits at the origin with no text and still counts, unlike a line
    // point at 0,0.
    std::vector<TxtLabelFree*> labels{new TxtLabelFree{{1.0f / 3.0f, 2.5f, -7.0f}, {640.25f, 360.0f}, "眼角 <1>"},
                                      new TxtLabelFree{{0, 0, 0}, {1, 2}, ""}};
    editor("txtlabelfree").saveTxtLabelFrees(labels);
    std::vector<TxtLabelFree*> back;
    editor("txtlabelfree").readTextLabels(back);
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(sixDigits(back[i]->ptBegin, labels[i]->ptBegin));
        EXPECT_TRUE(sixDigits(back[i]->ptEnd.x, labels[i]->ptEnd.x));
        EXPECT_TRUE(sixDigits(back[i]->ptEnd.y, labels[i]->ptEnd.y));
        EXPECT_EQ(back[i]->text, labels[i]->text);
    }
    deleteAll(back);

    storeRaw("txtlabelfree", R"([{"ptBegin":"1,2","ptEnd":"1,2","text":"short"},
                                 {"ptBegin":"1,2,3","ptEnd":"4,5,6","text":7}])");
    editor("txtlabelfree").readTextLabels(back);
    // The label with a two-number start is dropped. The other is kept although its end has three
    // numbers, of which the first two are used, and its text is a number, which reads as empty.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->ptEnd, glm::vec2(4, 5));
    EXPECT_EQ(back[0]->text, "");
    deleteAll(back);
    deleteAll(labels);
}

// Numbers a side file may hold that no scan has: each refused per element (or per point, or
// per value where the element stands without it) with a log line, the good elements read,
// and nothing written back by reading.
TEST_F(AnnotationTest, UnusableNumbersAreRefusedAndTheRestIsRead) {
    const char* goodLine = R"({"color":"1,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv","width":2})";
    const char* goodLabel = R"({"ptBegin":"1,2,3","ptEnd":"4,5","text":"ok"})";
    struct Case {
        const char* what;
        const char* key;
        const char* bad;    // one element
        int read;           // elements read from [bad, good] (the plane and soft tissue: bad alone, 0 or 1)
        const char* logged; // part of the log line
    };
    // A count of 2 means the bad element survives without its bad part, 1 that it is refused
    // whole. Losing one point of two (face 2.5) drops the line, losing one of three (weight 1e8)
    // does not. The soft-tissue rows have no element text; the loop builds theirs.
    const Case cases[] = {
        {"1e300 coordinate", "txtlabelfree", R"({"ptBegin":"1e300,2,3","ptEnd":"4,5","text":"x"})", 1, "out of range"},
        {"1e300 screen position", "txtlabelfree", R"({"ptBegin":"1,2,3","ptEnd":"4,-1e300","text":"x"})", 1, "out of range"},
        {"NaN weight", "lines", R"({"color":"1,0,0,1","pts":"nan,0.5,12,0.5,0.25,13","ptsForm":"uv"})", 1, "not finite"},
        {"infinite coordinate", "lines", R"({"color":"1,0,0,1","pts":"inf,2,3,4,5,6","ptsForm":"xyz"})", 1, "not finite"},
        {"face -1", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,-1,0.5,0.25,-1","ptsForm":"uv"})", 1, "outside the model dropped"},
        {"face 2.5", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,2.5,0.5,0.25,13","ptsForm":"uv"})", 1, "1 point(s) refused"},
        {"face 1e20", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,1e20,0.5,0.25,13","ptsForm":"uv"})", 1, "out of range"},
        {"weight 1e8", "lines", R"({"color":"1,0,0,1","pts":"1e8,0.5,12,0.5,0.25,13,0.1,0.1,14","ptsForm":"uv"})", 2, "1 point(s) refused"},
        {"width 1e300", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv","width":1e300})", 2, "width"},
        {"width -1", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv","width":-1})", 2, "width"},
        {"width as text", "lines", R"({"color":"1,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv","width":"3"})", 2, "width"},
        {"points as a number", "lines", R"({"color":"1,0,0,1","pts":5,"ptsForm":"uv"})", 1, "not a text"},
        {"colour as an array", "lines", R"({"color":[1,0,0,1],"pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv"})", 1, "not a text"},
        {"colour 7", "lines", R"({"color":"7,0,0,1","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv"})", 2, "clamped"},
        {"label text as a number", "txtlabelfree", R"({"ptBegin":"1,2,3","ptEnd":"4,5","text":7})", 2, "not a text"},
        {"zero plane normal", "Plane", R"({"vert":"1,2,3","norm":"0,0,0"})", 0, "no length"},
        {"1e300 plane point", "Plane", R"({"vert":"1e300,2,3","norm":"0,0,1"})", 0, "out of range"},
        {"plane normal as a number", "Plane", R"({"vert":"1,2,3","norm":1})", 0, "not a text"},
        {"soft-tissue face 1e20", "SoftTissue", nullptr, 0, "out of range"},
        {"soft-tissue face -1", "SoftTissue", nullptr, 0, "soft-tissue point 5 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray array;
        const QString key = c.key;
        if (key == "SoftTissue") {
            QStringList triples;
            for (int i = 0; i < 32; ++i) triples << QString("0.25,0.25,%1").arg(1 + i);
            // The case name selects the input here, so renaming a soft-tissue case can change what
            // it tests. Index 5 matches the point number in the expected log line; the other 31
            // triples are valid.
            triples[5] = QString(c.what).endsWith("1e20") ? "0.25,0.25,1e20" : "0.25,0.25,-1";
            array = "[{\"pts\":\"" + triples.join(',').toUtf8() + "\"}]";
        } else if (key == "Plane") {
            array = QByteArray("[") + c.bad + "]";
        } else {
            // The bad element comes first, so finding the good one proves that reading goes on
            // after a refusal.
            array = QByteArray("[") + c.bad + "," + (key == "lines" ? goodLine : goodLabel) + "]";
        }
        storeRaw(key, array);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Taken after storeRaw and before the read, so any difference later on comes from the
        // reader.
        const QByteArray before = file.readAll();
        // Closed so that the same QFile can be opened again after the read, starting from the
        // first byte.
        file.close();

        // Declared after storeRaw and inside the loop, so that within its scope just this case's
        // read takes place.
        testsupport::LogCapture log;
        int read = 0;
        if (key == "lines") {
            std::vector<TeachingLine*> lines;
            editor(key).readLines(lines);
            read = int(lines.size());
            for (const TeachingLine* l : lines) {
                for (const glm::vec3& p : l->pts) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
                // Stricter than an index check: the placeholder face 0 is refused too, and the
                // upper bound is 129 for this grid.
                for (int f : l->faceIds) EXPECT_TRUE(f >= 1 && f < int(mesh->faces.size())) << f;
                EXPECT_TRUE(l->width >= 0 && l->width <= 100) << l->width;
                for (int k = 0; k < 4; ++k) EXPECT_TRUE(l->color[k] >= 0.0f && l->color[k] <= 1.0f);
            }
            deleteAll(lines);
        } else if (key == "txtlabelfree") {
            std::vector<TxtLabelFree*> labels;
            editor(key).readTextLabels(labels);
            read = int(labels.size());
            for (const TxtLabelFree* l : labels) EXPECT_TRUE(std::isfinite(l->ptEnd.y) && std::abs(l->ptBegin.x) < 1e10f);
            deleteAll(labels);
        } else if (key == "Plane") {
            PlaneRecord plane;
            read = editor(key).readPlane(plane) ? 1 : 0;
        } else {
            std::vector<SoftTissueKpt*> set;
            // A refused set may still leave the points before the bad one in the list, so it is
            // freed whatever the result was.
            read = editor(key).readPoints(set) ? 1 : 0;
            deleteAll(set);
        }
        EXPECT_EQ(read, c.read);
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << "reading changed the side file";
        file.close();
    }
}

// Line colours: drawn lines store fractions; a projected line stores its white as 255 in
// every channel and reads back as white without a complaint in the log.
TEST_F(AnnotationTest, ProjectedLineColourOnTheByteScaleReadsAsFractions) {
    struct Case {
        const char* stored;
        glm::vec4 read;
        bool logged;  // "clamped" in the log
    };
    // 127.5 tells scaling from clamping: divided by 255 it is 0.5, clamped it would be 1. In the
    // last row the alpha of 1 keeps the colour on the fraction scale, since 1 / 255 would read as
    // about 0.004; its 255s are clamped and logged.
    const Case cases[] = {
        {"255,255,255,255", glm::vec4(1.0f), false},
        {"0,127.5,255,255", glm::vec4(0.0f, 0.5f, 1.0f, 1.0f), false},
        {"1,0,0,1", glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), false},
        {"0.25,0.5,0.75,1", glm::vec4(0.25f, 0.5f, 0.75f, 1.0f), false},
        {"300,0,0,255", glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), true},
        {"255,255,255,1", glm::vec4(1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeRaw("lines", QByteArray(R"([{"color":")") + c.stored +
                              R"(","pts":"0.25,0.5,12,0.5,0.25,13","ptsForm":"uv","width":1}])");
        testsupport::LogCapture log;
        std::vector<TeachingLine*> lines;
        editor("lines").readLines(lines);
        ASSERT_EQ(lines.size(), 1u);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(lines[0]->color[k], c.read[k], 1e-6f) << "channel " << k;
        // Compares in both directions, so an unexpected complaint fails the test just like a
        // missing one.
        EXPECT_EQ(log.contains("clamped"), c.logged) << log.lines().join('\n').toStdString();
        deleteAll(lines);
    }
}

// The front view's x-axis angle of the side file: a value no scan has reads as 0 (logged).
TEST_F(AnnotationTest, FrontViewAngleBeyondAnyScanReadsAsZero) {
    jsonHubs* hub = jsonHubs::getInstance();
    // The hub is shared by the whole process, so the path set here would stay in force for later
    // tests; the call with an empty name at the end of the test takes it back.
    hub->pointRecordAtModelFile(dir.path() + "/scan.kiq");
    ASSERT_EQ(hub->getJsonPath(), path);
    // The angle is accepted as text or as a number. 1e300 fits a double but not a float, so it is
    // tried in both forms; NaN and infinity appear as text because JSON has no numbers for them.
    const struct {
        QJsonValue stored;
        float read;
    } cases[] = {{"12.5", 12.5f}, {-3.0, -3.0f}, {"1e300", 0.0f}, {1e300, 0.0f}, {"nan", 0.0f}, {"-inf", 0.0f}, {"x", 0.0f}};
    for (const auto& c : cases) {
        // The refused values follow a good -3, so a result of 0 also shows that the previous angle
        // is not carried over.
        JsonDocumentCls::instance().setValue(path, "FrontViewXAxis", c.stored);
        EXPECT_EQ(hub->getFrontViewXAxis(), c.read) << c.stored.toVariant().toString().toStdString();
    }
    hub->pointRecordAtModelFile(QString());
}

TEST_F(AnnotationTest, WritersKeepTheOtherKeys) {
    // Neither of the two writers below is given this key, so it survives only if they replace
    // their own entry and leave the rest of the document alone.
    JsonDocumentCls::instance().setValue(path, "DoctorNote", "keep me");
    editor("Plane").saveMirrorPlane(PlaneRecord{});
    std::vector<TxtLabelFree*> none;
    editor("txtlabelfree").saveTxtLabelFrees(none);
    EXPECT_EQ(JsonDocumentCls::instance().getVariant(path, "DoctorNote").toString(), "keep me");
    // A plane is always saved as one element, even a default one, while an empty label list leaves
    // an empty array.
    EXPECT_EQ(stored("Plane").size(), 1);
    EXPECT_TRUE(stored("txtlabelfree").isEmpty());
}

}  // namespace
