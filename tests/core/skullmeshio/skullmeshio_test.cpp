// The skull view's mesh files and geometry: the loader on the synthetic jaw and its odd
// variants, the material lookup, area-weighted normals, the box, the view codes and the
// turntable swing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "core/deformation/igl/per_vertex_normals.h"
#include "core/io/examplemodel.h"
#include "core/io/folderconfinedpath.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/skullgeometry.h"
#include "core/io/skullmeshfile.h"
#include "support/jawfixture.h"
#include "support/testsupport.h"
#include "core/faceanalysis/liplinepoints.h"

namespace {

// Checks how skull meshes are read from disk and the geometry computed on them. The file tests
// share one folder of jaw files, written once before the first of them runs, and compare what the
// reader returns with the fixture that produced the files. The remaining tests need no such
// folder: they feed hand-made points, a sphere, the jaw or an example head straight into the
// normal, box, view, swing and lip line functions. Expected values come from the fixture or from
// hand calculation, so a change to the jaw fixture shows up here too.
class SkullMeshFiles : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests must leave the written files as they are. A
    // fatal failure here reports the writer's own error text.
    static void SetUpTestSuite() {
        root_ = new QTemporaryDir;
        ASSERT_TRUE(root_->isValid());
        QString error;
        ASSERT_TRUE(jawfix::writeJawFiles(folder(), {}, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete root_;
        // Cleared so that no pointer to the deleted folder stays behind.
        root_ = nullptr;
    }
    // Valid only between suite set-up and tear-down, since it dereferences root_. The jaws sit one
    // level below the temporary folder, so a path such as ../x.jpg leaves the mesh folder yet
    // stays inside the temporary one.
    static QString folder() { return root_->path() + "/jaws"; }
    static QTemporaryDir* root_;
};
QTemporaryDir* SkullMeshFiles::root_ = nullptr;

const jawfix::JawParams kJaw;
// A grid has one more row and column of vertices than of quads, and each quad gives two triangles.
// With 24 segments and 8 sides that would be 25 * 9 = 225 vertices and 2 * 24 * 8 = 384 faces.
const std::size_t kGridVertices = std::size_t(kJaw.segments + 1) * std::size_t(kJaw.sides + 1);
const std::size_t kFaces = std::size_t(2 * kJaw.segments * kJaw.sides);

// One file and what loading it must give. The expectations after loads matter only for files that
// load, except logText, which is checked either way.
struct LoaderCase {
    const char* file;
    bool loads;
    bool textured;
    bool coloured;
    std::size_t vertices;  // 0: not checked
    std::size_t faces;
    const char* logText;   // a line the load writes (nullptr: not checked)
};

// A texture that cannot be used costs only the texture: the rows for too few coordinates, a path
// outside the folder and a material without an image still load with full geometry. The quad row
// expects four vertices and two triangles, so polygons are split. STL rows of the jaw leave the
// vertex count open.
const LoaderCase kLoaderCases[] = {
    {"jaw.obj", true, true, false, kGridVertices, kFaces, "load mesh check \n[verts.size()="},
    {"jaw_fewuv.obj", true, false, false, kGridVertices, kFaces, nullptr},
    {"jaw_tab.obj", true, true, false, kGridVertices, kFaces, nullptr},
    {"jaw_later.obj", true, true, false, kGridVertices, kFaces, nullptr},
    {"jaw_escape.obj", true, false, false, kGridVertices, kFaces, "lies outside the folder of the mesh file"},
    {"jaw_nomap.obj", true, false, false, kGridVertices, kFaces, " newmtl has no map_Kd..."},
    {"jaw_colour.ply", true, false, true, kGridVertices, kFaces, nullptr},
    {"jaw_nocolour.ply", true, false, false, kGridVertices, kFaces, nullptr},
    {"jaw_binary.stl", true, false, false, 0, kFaces, nullptr},
    {"jaw_ascii.stl", true, false, false, 0, kFaces, nullptr},
    {"JAW.STL", true, false, false, 0, kFaces, nullptr},
    {"jaw_quad.obj", true, false, false, 4, 2, nullptr},
    {"empty.stl", false, false, false, 0, 0, "load mesh check Err!\n[verts.size()=0]\n[normals.size()=0]\n[faces.size()=0]"},
    {"empty.obj", false, false, false, 0, 0, nullptr},
    {"missing.obj", false, false, false, 0, 0, nullptr},
    {"jaw.png", false, false, false, 0, 0, "load mesh check Err!"},
};

TEST_F(SkullMeshFiles, LoaderTable) {
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(c.file);
        // Declared inside the loop so that a line logged for one file cannot satisfy the check of
        // a later one.
        testsupport::LogCapture log;
        SkullMeshLists m;
        SkullMeshFileNames names;
        const QString path = folder() + "/" + c.file;
        // Fatal, so the first file with the wrong outcome ends the whole table; the later rows are
        // then not tested.
        ASSERT_EQ(readSkullMeshFile(path, m, names), c.loads);
        if (c.logText) EXPECT_TRUE(log.contains(c.logText)) << log.lines().join("\n").toStdString();
        if (!c.loads) {
            // A failed load must leave nothing half-filled behind.
            EXPECT_TRUE(m.vertices.empty() && m.faces.empty());
            continue;
        }
        EXPECT_EQ(names.fullPath, QFileInfo(path).absoluteFilePath());
        EXPECT_EQ(names.folder, folder());
        EXPECT_EQ(names.baseName, QFileInfo(path).baseName());
        EXPECT_EQ(m.hasTexture, c.textured);
        EXPECT_EQ(m.vertexColorValid, c.coloured);
        if (c.vertices) EXPECT_EQ(m.vertices.size(), c.vertices);
        EXPECT_EQ(m.faces.size(), c.faces);
        // One normal per vertex is expected of each loaded file, whatever its format, so users of
        // the lists can index both alike.
        EXPECT_EQ(m.normals.size(), m.vertices.size());
        // Indices are zero-based and must stay inside the vertex list, because other code uses
        // them without a further check, as the corner comparisons in these tests do.
        for (const auto& f : m.faces)
            for (int32_t v : f) ASSERT_TRUE(v >= 0 && std::size_t(v) < m.vertices.size());
        if (c.textured) {
            // Texture indices for every face corner, inside the texture coordinates.
            ASSERT_EQ(m.faceTexcoords.size(), m.faces.size());
            for (const auto& t : m.faceTexcoords)
                for (int32_t i : t) ASSERT_TRUE(i >= 0 && std::size_t(i) < m.texcoords.size());
            EXPECT_EQ(m.texture.pixelColor(10, 10),
                      QColor(jawfix::kTextureColour[0], jawfix::kTextureColour[1], jawfix::kTextureColour[2]));
        }
        if (c.coloured) {
            ASSERT_EQ(m.colors.size(), m.vertices.size());
            // The fixture's colour is a function of the vertex number, so this also shows that the
            // reader keeps the file's vertex order. Every 37th vertex is sampled.
            for (std::size_t i = 0; i < m.colors.size(); i += 37)
                EXPECT_EQ(glm::ivec3(m.colors[i]), jawfix::jawVertexColour(int(i)));
        } else {
            // Without colours the list stays empty and is not filled with a default.
            EXPECT_TRUE(m.colors.empty());
        }
    }
}

// A textured load keeps the file's surface: one vertex per position, the faces as the file
// gives them; each face corner keeps its own texture coordinate, and the drawn corners pair
// them (entry 3k + c: face k's corner c).
TEST_F(SkullMeshFiles, TexturedLoadKeepsOneVertexPerPosition) {
    const jawfix::JawMesh jaw = jawfix::makeJaw();
    SkullMeshLists m;
    SkullMeshFileNames names;
    ASSERT_TRUE(readSkullMeshFile(folder() + "/jaw.obj", m, names));
    ASSERT_TRUE(m.hasTexture);
    ASSERT_EQ(m.vertices.size(), jaw.positions.size());
    ASSERT_EQ(m.faces.size(), jaw.faces.size());
    for (std::size_t v = 0; v < jaw.positions.size(); v += 11) EXPECT_LT(glm::length(m.vertices[v] - jaw.positions[v]), 1e-3f);
    SkullDrawCorners corners;
    ASSERT_TRUE(skullDrawCorners(m.vertices, m.normals, m.faces, m.faceTexcoords, m.texcoords, corners));
    // The drawn lists are unshared: three entries per face, so a vertex used by six triangles
    // appears six times. That lets corners at one position carry different texture coordinates.
    ASSERT_EQ(corners.positions.size(), 3 * jaw.faces.size());
    for (std::size_t k = 0; k < jaw.faces.size(); k += 13) {
        for (int c = 0; c < 3; ++c) {
            const int v = jaw.faces[k][c];
            EXPECT_EQ(m.faces[k][c], v);
            EXPECT_LT(glm::length(corners.positions[3 * k + c] - jaw.positions[v]), 1e-3f);
            // Exact equality, because the corner's normal is expected to be the vertex normal
            // itself, not one computed again.
            EXPECT_EQ(corners.normals[3 * k + c], m.normals[std::size_t(v)]);
            EXPECT_LT(glm::length(corners.texcoords[3 * k + c] - jaw.texcoords[v]), 1e-5f);
        }
    }
    // A face naming a texture coordinate outside the list: no corners.
    std::vector<std::array<int32_t, 3>> bad = m.faceTexcoords;
    // The size of the list is the first index outside it. It is put in the very last corner, so a
    // check that stops early would miss it.
    bad.back()[2] = int32_t(m.texcoords.size());
    EXPECT_FALSE(skullDrawCorners(m.vertices, m.normals, m.faces, bad, m.texcoords, corners));
    // The same object still held the good result from above, so being empty shows that a refusal
    // also clears old content.
    EXPECT_TRUE(corners.positions.empty());
}

TEST_F(SkullMeshFiles, MaterialLookupStaysInsideTheFolder) {
    QImage image;
    EXPECT_TRUE(readSkullMaterialTexture(folder(), "jaw", "jawSkin", image));
    EXPECT_FALSE(image.isNull());
    QImage none;
    testsupport::LogCapture log;
    // The material exists but names an image outside the folder, so the lookup fails and the image
    // stays null.
    EXPECT_FALSE(readSkullMaterialTexture(folder(), "jaw_escape", "jawSkin", none));
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(readSkullMaterialTexture(folder(), "nothere", "jawSkin", none));
    EXPECT_TRUE(log.contains("/nothere.mtl mtlFile open err!"));
    // An unknown material name in an existing file ends in the same message as a material without
    // an image.
    EXPECT_FALSE(readSkullMaterialTexture(folder(), "jaw", "otherName", none));
    EXPECT_TRUE(log.contains("jaw.mtl newmtl has no map_Kd..."));

    // The confinement itself: relative names inside pass, the rest is refused.
    const QString outside = QDir(folder()).absoluteFilePath("../x.jpg");
    EXPECT_EQ(fileInsideFolder(folder(), "jaw.png"), folder() + "/jaw.png");
    EXPECT_TRUE(fileInsideFolder(folder(), "../x.jpg").isEmpty());
    // An absolute path is refused here even though it points at the same place as the relative one
    // before it.
    EXPECT_TRUE(fileInsideFolder(folder(), outside).isEmpty());
    EXPECT_TRUE(fileInsideFolder(folder(), "").isEmpty());
    // The link's own name lies inside the folder and only its target lies outside. Comparing the
    // text of the path would let it pass, so the target has to be resolved.
    ASSERT_TRUE(QFile::link(QDir::cleanPath(outside), folder() + "/link.jpg"));
    EXPECT_TRUE(fileInsideFolder(folder(), "link.jpg").isEmpty());
}

// Sphere: the area-weighted normals are radial within one degree.
TEST(SkullGeometry, SphereNormalsAreRadial) {
    std::vector<glm::vec3> v;
    std::vector<std::array<int32_t, 3>> f;
    const int rings = 40, segs = 60;
    const float pi = 3.14159265f;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segs; ++j) {
            // th runs from pole to pole along y and ph goes around it. The last column is not
            // repeated, which makes 41 rows of 60 vertices.
            const float th = pi * float(i) / rings, ph = 2 * pi * float(j) / segs;
            v.emplace_back(50.0f * std::sin(th) * std::cos(ph), 50.0f * std::cos(th), 50.0f * std::sin(th) * std::sin(ph));
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            // The modulo joins the last column to the first: for j = 59, b is column 0 of the same
            // row. c and d lie one row further on.
            const int a = i * segs + j, b = i * segs + (j + 1) % segs, c = a + segs, d = b + segs;
            f.push_back({a, b, d});
            f.push_back({a, d, c});
        }
    const std::vector<glm::vec3> n = iglite::per_vertex_normals(v, f);
    ASSERT_EQ(n.size(), v.size());
    // Leaves out two rows at each pole, where 60 vertices share one point and some triangles have
    // no area. Of 2460 vertices, numbers 120 to 2339 are tested.
    for (std::size_t i = 2 * segs; i < v.size() - 2 * segs; ++i) {
        // The absolute value accepts normals pointing in or out; only the direction of the line is
        // tested here.
        const float cosAngle = std::abs(glm::dot(n[i], glm::normalize(v[i])));
        ASSERT_GT(cosAngle, std::cos(glm::radians(1.0f))) << "vertex " << i;
    }
    // Single triangle, hand computed: normal (0, 0, 1) for the counter-clockwise corners.
    const auto one = iglite::per_vertex_normals({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    // The edges (2, 0, 0) and (0, 3, 0) have the cross product (0, 0, 6), which normalises without
    // rounding, so exact comparison holds.
    for (const glm::vec3& q : one) EXPECT_EQ(q, glm::vec3(0, 0, 1));
}

// Jaw fixture normals point away from the tube's centre line.
TEST(SkullGeometry, JawNormalsPointOutwards) {
    const jawfix::JawMesh jaw = jawfix::makeJaw();
    std::vector<std::array<int32_t, 3>> f(jaw.faces.begin(), jaw.faces.end());
    const auto n = iglite::per_vertex_normals(jaw.positions, f);
    const int columns = kJaw.sides + 1;
    // The border rows and columns of the grid are skipped: their vertices have faces on one side
    // only, which tilts the normal.
    for (int i = 1; i < kJaw.segments; ++i)
        for (int j = 1; j < kJaw.sides; ++j) {
            const glm::vec3 p = jaw.positions[i * columns + j];
            const glm::vec3 radial = glm::normalize(p - jawfix::jawAxisPoint(p));
            // No absolute value, unlike the sphere test: normals turned inwards must fail.
            ASSERT_GT(glm::dot(n[i * columns + j], radial), std::cos(glm::radians(3.0f)));
        }
}

TEST(SkullGeometry, BoxAndCentre) {
    // With no points the bounds keep their start values, low at 10000 and high at -10000. Low
    // above high marks the box as empty, while the centre falls back to the origin instead of
    // dividing by zero.
    const auto empty = skullBoundingBox({});
    EXPECT_EQ(empty[0], glm::vec3(10000.0f));
    EXPECT_EQ(empty[5], glm::vec3(-10000.0f));
    EXPECT_EQ(skullMeshCentre({}), glm::vec3(0.0f));
    const std::vector<glm::vec3> pts = {{1, 2, 3}, {-4, 5, 0}, {2, -1, 7}};
    const auto box = skullBoundingBox(pts);
    const glm::vec3 lo(-4, -1, 0), hi(2, 5, 7);
    // The corner order is part of the contract: the first four lie at low z, the last four at high
    // z, with corner 0 the lowest and corner 5 the highest.
    const glm::vec3 expected[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                                   {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(box[i], expected[i]) << i;
    // The centre is the mean of the points, not the middle of the box: x is (1 - 4 + 2) / 3 =
    // -1/3, where the box would give -1.
    EXPECT_EQ(skullMeshCentre(pts), glm::vec3(-1.0f / 3.0f, 2.0f, 10.0f / 3.0f));
}

// The view codes turn a mesh that sits on the scan's front matrix by the documented turns;
// codes without a turn of their own leave the mesh where it is.
TEST(SkullGeometry, ViewCodesOnAVector) {
    const glm::mat4 front = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    const glm::mat4 before = glm::rotate(front, 0.4f, glm::vec3(0, 1, 0));  // the scan was turned
    // Unturned by any code, this mesh would put p at about (0.921, 0, -0.389). Code 1 expects (1,
    // 0, 0), so the scan's earlier turn has to be taken out before a code's own turn applies.
    const glm::mat4 mesh = before;                                          // the mesh with it
    const glm::vec3 p(100.0f, 0.0f, 0.0f);                                  // mesh point -> (1, 0, 0) at front
    struct Case {
        int code;
        glm::vec3 expected;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {1, {1, 0, 0}},        {0, {0, 0, 1}},   {2, {0, 0, -1}},  {5, {s, 0, -s}},
        {6, {s, 0, s}},        {11, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec3 q = glm::vec3(skullViewModeMatrix(c.code, front, before, mesh) * glm::vec4(p, 1.0f));
        EXPECT_LT(glm::length(q - c.expected), 1e-5f) << "code " << c.code;
    }
    // Code 7 turns (1, 0, 0) by +30 degrees about (1, 1, 0)/sqrt 2: hand computed with
    // Rodrigues' formula.
    const glm::vec3 k = glm::normalize(glm::vec3(1, 1, 0));
    const float a = glm::radians(30.0f);
    const glm::vec3 v(1, 0, 0);
    // The sum comes to about (0.933, 0.067, -0.354).
    const glm::vec3 rod = v * std::cos(a) + glm::cross(k, v) * std::sin(a) + k * glm::dot(k, v) * (1 - std::cos(a));
    const glm::vec3 q7 = glm::vec3(skullViewModeMatrix(7, front, before, mesh) * glm::vec4(p, 1.0f));
    EXPECT_LT(glm::length(q7 - rod), 1e-5f);
    // Compared exactly: the matrix must come back as it went in, the 0.4 turn included, also for
    // codes such as -1 and 13.
    for (int code : {3, 4, 9, 10, 12, -1, 13})
        EXPECT_EQ(skullViewModeMatrix(code, front, before, mesh), mesh) << "code " << code;
}

// From 0: 180 half-degree steps to 90, 59 still frames, then back towards -90.
TEST(SkullGeometry, TurntableSwing) {
    SkullSwing s;
    float total = 0.0f;
    for (int i = 0; i < 180; ++i) {
        const float turn = advanceSkullSwing(s);
        // 0.5 has an exact binary form, so neither the steps nor their sum collect rounding
        // errors.
        ASSERT_EQ(turn, 0.5f) << "frame " << i;
        total += turn;
    }
    EXPECT_FLOAT_EQ(s.angle, 90.0f);
    EXPECT_FLOAT_EQ(total, 90.0f);
    for (int i = 0; i < 59; ++i) ASSERT_EQ(advanceSkullSwing(s), 0.0f) << "still frame " << i;
    // The 60th call after reaching 90 already moves, to 89.5, and the counter then stands at 60.
    EXPECT_EQ(advanceSkullSwing(s), -0.5f);
    EXPECT_EQ(s.dwell, 60);
    // Going from 90 to -90 takes 360 half-degree steps, and one has been made above.
    for (int i = 0; i < 359; ++i) ASSERT_EQ(advanceSkullSwing(s), -0.5f);
    EXPECT_FLOAT_EQ(s.angle, -90.0f);
    for (int i = 0; i < 59; ++i) ASSERT_EQ(advanceSkullSwing(s), 0.0f);
    EXPECT_EQ(advanceSkullSwing(s), 0.5f);
}

// The lip line on the example head: landmarks 60..67 exactly at their chain positions, the
// gap points on vertices of the scan, the chain closed around the mouth.
TEST(LipLine, ExampleHead) {
    const ExampleHead head = jawfix::smallExampleHead();
    const MeshOperationCls& m = *head.mesh;
    const LipLinePoints line = buildLipLinePoints(m);
    ASSERT_TRUE(line.ok) << line.error;
    ASSERT_EQ(line.points.size(), 16u);
    // Pairs of position in the chain and landmark number. The other eight of the 16 positions are
    // gap points, and 14 and 15 lead from landmark 67 back to 60.
    const int landmarkAt[8][2] = {{0, 60}, {3, 61}, {4, 62}, {5, 63}, {8, 64}, {11, 65}, {12, 66}, {13, 67}};
    for (const auto& pair : landmarkAt) EXPECT_EQ(line.points[pair[0]], m.fmiCoords[pair[1]]) << "point " << pair[0];
    for (int gap : {1, 2, 6, 7, 9, 10, 14, 15}) {
        bool onVertex = false;
        // The search begins at entry 1, so a gap point that matched only entry 0 would not count.
        // Exact equality works because a gap point is expected to be a copied vertex, not an
        // interpolated one.
        for (std::size_t v = 1; v < m.verts.size() && !onVertex; ++v) onVertex = m.verts[v].vert == line.points[gap];
        EXPECT_TRUE(onVertex) << "point " << gap;
        // Near the mouth: within the box of the inner-lip landmarks, widened by 8 mm.
        glm::vec3 lo(1e9f), hi(-1e9f);
        // Landmarks 60 to 67 span the box. Being on some vertex is not enough, since a point on
        // the forehead would pass that check too.
        for (int k = 60; k <= 67; ++k) {
            lo = glm::min(lo, m.fmiCoords[k]);
            hi = glm::max(hi, m.fmiCoords[k]);
        }
        const glm::vec3 q = line.points[gap];
        EXPECT_TRUE(glm::all(glm::greaterThanEqual(q, lo - 8.0f)) && glm::all(glm::lessThanEqual(q, hi + 8.0f)))
            << "point " << gap << " (" << q.x << ", " << q.y << ", " << q.z << ")";
    }
    // Without landmarks: nothing, and why.
    MeshOperationCls bare;
    const LipLinePoints none = buildLipLinePoints(bare);
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.points.empty());
    // The message names the lowest landmark the line needs, as a bare mesh has none of them set.
    EXPECT_EQ(none.error, "landmark 60 is not set on the scan");
}

}  // namespace
