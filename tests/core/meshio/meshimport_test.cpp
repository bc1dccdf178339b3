// Mesh import: the real head scan (texture, UV slots, landmarks, scale rule), small STL and
// PLY fixtures, the edge cases of the importer and malformed files.
#include "meshiotestutil.h"

#include "core/io/meshgeometryreaders.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace meshio;

// ---------------------------------------------------------------- the head scan

struct ObjText {
    std::vector<glm::vec3> v;
    std::vector<glm::vec2> vt;
    std::vector<std::array<int, 3>> fv, ft;  // 0-based
};

// A plain reading of the scan's "v", "vt" and "f v/vt" lines, independent of the importer.
ObjText parseObjText(const QString& path) {
    ObjText o;
    std::ifstream in(path.toStdString());
    std::string line;
    while (std::getline(in, line)) {
        float a, b, c;
        int v[3], t[3];
        if (std::sscanf(line.c_str(), "v %f %f %f", &a, &b, &c) == 3 && line[1] == ' ')
            o.v.emplace_back(a, b, c);
        else if (std::sscanf(line.c_str(), "vt %f %f", &a, &b) == 2)
            o.vt.emplace_back(a, b);
        else if (std::sscanf(line.c_str(), "f %d/%d %d/%d %d/%d", &v[0], &t[0], &v[1], &t[1], &v[2], &t[2]) == 6) {
            o.fv.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
            o.ft.push_back({t[0] - 1, t[1] - 1, t[2] - 1});
        }
    }
    return o;
}

struct Landmark {
    int vertex;
    glm::vec3 mm;
};

// landmarks.csv (frame of head_mm.obj) or landmarks_scan.csv (frame of head_scan.obj).
std::vector<Landmark> readLandmarksCsv(const QString& file = "landmarks.csv") {
    std::vector<Landmark> out;
    std::ifstream in((headDir() + "/" + file).toStdString());
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        int index, vertex, face;
        float b0, b1, b2, x, y, z;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f,%f,%f,%f", &index, &vertex, &face, &b0, &b1, &b2, &x, &y,
                        &z) == 9)
            out.push_back({vertex, glm::vec3(x, y, z)});
    }
    return out;
}

// Copies head_scan.obj, head_mm.obj or head.obj with its MTL and texture into `dir` and
// writes the landmark text file beside it (points in the file's units and frame, "#"
// comment first).
QString stageHead(const QTemporaryDir& dir, const QString& name, bool withLandmarks) {
    for (const QString& f : {name + ".obj", name + ".mtl", QString("head.jpg")})
        QFile::copy(headDir() + "/" + f, dir.path() + "/" + f);
    if (withLandmarks) {
        QByteArray text = "# x y z\n";
        for (const Landmark& l : readLandmarksCsv(name == "head_scan" ? "landmarks_scan.csv" : "landmarks.csv")) {
            glm::vec3 p = l.mm;
            if (name == "head") p = p / 51.2593f + glm::vec3(-0.0845852f, 0.8362672f, 0.8824336f);
            text += QByteArray::number(p.x, 'g', 9) + "\t" + QByteArray::number(p.y, 'g', 9) + " " +
                    QByteArray::number(p.z, 'g', 9) + "\n";
        }
        writeFile(dir.path() + "/" + name + ".txt", text);
    }
    return dir.path() + "/" + name + ".obj";
}

// Shown height of an imported mesh: the model matrix applied to bounding-box corners 2, 3.
float shownHeight(const MeshOperationCls& m) {
    return glm::distance(glm::vec3(m.modelMatrix * glm::vec4(m.bboxCorners[2], 1.0f)),
                         glm::vec3(m.modelMatrix * glm::vec4(m.bboxCorners[3], 1.0f)));
}

TEST(MeshImport, HeadScanWithTextureUVSlotsAndLandmarks) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dir;
    const QString path = stageHead(dir, "head_scan", true);
    const ObjText file = parseObjText(path);
    ASSERT_EQ(file.v.size(), 8844u);

    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(path));
    expectConsistentImport(m);

    // Placeholders first, then the file's vertices and faces in file order.
    ASSERT_EQ(m.verts.size(), 8845u);
    ASSERT_EQ(m.faces.size(), file.fv.size() + 1);
    glm::dvec3 mean(0.0);
    for (const glm::vec3& p : file.v) mean += glm::dvec3(p);
    mean /= double(file.v.size());
    for (std::size_t i = 0; i < file.v.size(); ++i) {
        ASSERT_LT(glm::distance(m.originalVerts[i + 1].vert, file.v[i]), 1e-4f);
        ASSERT_NEAR(glm::distance(glm::dvec3(m.verts[i + 1].vert), glm::dvec3(file.v[i]) - mean), 0.0, 1e-3);
    }
    EXPECT_NEAR(glm::length(m.verts[0].vert), 0.0f, 1e-3f);  // placeholder at the centre
    for (std::size_t j = 0; j < file.fv.size(); ++j)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(m.faces[j + 1][k], file.fv[j][k] + 1);
    for (const VertItem& v : m.verts) ASSERT_NEAR(glm::length(v.norm), 1.0f, 1e-4f);

    // Texture, flipped vertically on import.
    const QImage jpg(headDir() + "/head.jpg");
    ASSERT_FALSE(m.texture.isNull());
    ASSERT_EQ(m.texture.size(), jpg.size());
    EXPECT_EQ(m.texture.pixel(100, 0), jpg.pixel(100, jpg.height() - 1));
    EXPECT_EQ(m.texture.pixel(700, 300), jpg.pixel(700, jpg.height() - 301));

    // UV slots: every face takes its file coordinates from the slot its selector names, and
    // a vertex carries one slot per distinct coordinate pair its faces give it.
    std::vector<std::vector<glm::vec2>> distinct(m.verts.size());
    for (std::size_t j = 0; j < file.fv.size(); ++j) {
        const int slot = selectedUVSlot(m.uvSelectors[j + 1]);
        EXPECT_EQ(m.uvSelectors[j + 1], makeUVSelector(slot));
        for (int k = 0; k < 3; ++k) {
            const glm::vec2 uv = file.vt[file.ft[j][k]];
            ASSERT_LT(glm::distance(m.verts[file.fv[j][k] + 1].uvs[slot], uv), 1e-3f) << "face " << j;
            auto& list = distinct[file.fv[j][k] + 1];
            if (std::none_of(list.begin(), list.end(), [&](const glm::vec2& q) {
                    return std::abs(q.x - uv.x) <= 1e-3f && std::abs(q.y - uv.y) <= 1e-3f;
                }))
                list.push_back(uv);
        }
    }
    // (A face that cannot use slot k at one corner moves all three corners to a later slot,
    // so a vertex may hold the same pair twice; every distinct pair is in some slot.)
    int seamVertices = 0;
    for (std::size_t i = 1; i < m.verts.size(); ++i) {
        ASSERT_LE(distinct[i].size(), 4u);
        for (const glm::vec2& uv : distinct[i])
            EXPECT_TRUE(std::any_of(std::begin(m.verts[i].uvs), std::end(m.verts[i].uvs),
                                    [&](const glm::vec2& s) { return glm::distance(s, uv) < 1e-3f; }))
                << "vertex " << i;
        if (distinct[i].size() >= 2) ++seamVertices;
    }
    EXPECT_GT(seamVertices, 100);

    // Landmarks: each point snapped to the vertex the data set names as nearest (+1 for the
    // placeholder), placed on that vertex.
    const auto landmarks = readLandmarksCsv("landmarks_scan.csv");
    ASSERT_EQ(landmarks.size(), 70u);
    for (std::size_t i = 0; i < landmarks.size(); ++i) {
        EXPECT_EQ(m.fmi[i], landmarks[i].vertex + 1) << "landmark " << i;
        EXPECT_LT(glm::distance(m.fmiCoords[i], m.verts[m.fmi[i]].vert), 1e-4f);
    }
    EXPECT_EQ(m.fmiBackup, m.fmi);
    EXPECT_EQ(m.fmiFaceBackup, m.fmiFace);

    // Scale rule: 250 / height, shown 1.5 units high; x and z exchanged.
    const float height = m.bboxCorners[2].y - m.bboxCorners[3].y;
    EXPECT_NEAR(height, 160.8f + 246.5f, 0.2f);
    EXPECT_NEAR(shownHeight(m), 1.5f, 1e-5f);
    const float s = 0.006f * 250.0f / height;
    EXPECT_NEAR(m.modelMatrix[2][0], s, 1e-9f);
    EXPECT_NEAR(m.modelMatrix[1][1], s, 1e-9f);
    EXPECT_NEAR(m.modelMatrix[0][2], s, 1e-9f);
    EXPECT_FLOAT_EQ(m.modelMatrix[3][1], -0.1f);
    // A file in the scanning convention stands upright in the view (which shows world y
    // downwards), faces the camera (+z) and is not mirrored (the subject's left on the
    // right, +x).
    auto shown = [&m](int landmark) {
        return glm::vec3(m.modelMatrix * glm::vec4(m.verts[m.fmi[landmark]].vert, 1.0f));
    };
    EXPECT_GT(shown(8).y - shown(68).y, 0.5f) << "chin below the forehead";
    EXPECT_GT(shown(69).z - shown(0).z, 0.1f) << "nose tip towards the camera";
    EXPECT_GT(shown(45).x - shown(36).x, 0.1f) << "subject's left eye corner on the right";
    EXPECT_EQ(m.baseMatrix, m.modelMatrix);
    // Body frame of the front view: lateral z, vertical y, depth x of the file.
    EXPECT_EQ(m.model_csys, glm::mat3(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)));

    EXPECT_EQ(m.thirdParty, 1);
    EXPECT_EQ(m.streamLoaded, 1);
    EXPECT_EQ(m.fmiStreamOffset, int64_t(16) * int64_t(m.faces.size() + m.uvSelectors.size() + 4 * m.verts.size() + 1));
}

TEST(MeshImport, HeadInModelUnitsGivesTheSameLandmarksAndScale) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dirMm, dirUnits;
    MeshOperationCls mm, units;
    ASSERT_TRUE(mm.loadMeshFromDisc(stageHead(dirMm, "head_mm", true)));
    ASSERT_TRUE(units.loadMeshFromDisc(stageHead(dirUnits, "head", true)));
    EXPECT_EQ(units.fmi, mm.fmi);
    EXPECT_NEAR(units.bboxCorners[2].y - units.bboxCorners[3].y, 7.945f, 0.001f);
    EXPECT_NEAR(shownHeight(units), 1.5f, 1e-5f);
    // Centred on the vertex mean given in the data set's README.
    EXPECT_LT(glm::distance(units.originalVerts[1].vert - units.verts[1].vert,
                            glm::vec3(-0.0845852f, 0.8362672f, 0.8824336f)), 1e-4f);
}

// ---------------------------------------------------------------- STL and PLY fixtures

// Compares an imported octahedron with the original: same positions (as a set) and the
// same faces up to the vertex numbering.
void expectOctahedron(const MeshOperationCls& m) {
    expectConsistentImport(m);
    ASSERT_EQ(m.verts.size(), 7u);
    ASSERT_EQ(m.faces.size(), 9u);
    std::map<std::array<int, 3>, int> byPosition;
    for (std::size_t i = 1; i < m.verts.size(); ++i) {
        const glm::vec3 p = glm::round(m.originalVerts[i].vert);
        byPosition[{int(p.x), int(p.y), int(p.z)}] = int(i);
        EXPECT_LT(glm::distance(m.originalVerts[i].vert, p), 1e-6f);
    }
    ASSERT_EQ(byPosition.size(), 6u);
    std::set<std::array<int, 3>> expected, got;
    auto rotateMin = [](std::array<int, 3> t) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        return t;
    };
    for (const glm::ivec3& f : octaFaces()) {
        std::array<int, 3> t;
        for (int k = 0; k < 3; ++k) {
            const glm::vec3& p = octaVertices()[f[k]];
            t[k] = byPosition.at({int(p.x), int(p.y), int(p.z)});
        }
        expected.insert(rotateMin(t));
    }
    for (std::size_t f = 1; f < m.faces.size(); ++f) got.insert(rotateMin({m.faces[f].a, m.faces[f].b, m.faces[f].c}));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m.texture.isNull(), true);
    for (const VertItem& v : m.verts)
        for (const glm::vec2& uv : v.uvs) EXPECT_EQ(uv, glm::vec2(kNoTextureUV));
}

TEST(MeshImport, StlAsciiAndBinaryWeldCornersWithin1e7) {
    HooksGuard hooks(1);
    QTemporaryDir dir;
    // Every facet repeats its corners; every second facet's zero coordinates are 3e-8 off.
    const auto corners = octaCorners(3e-8f);
    for (const NamedBytes& file : {NamedBytes{"ascii.stl", asciiStl(corners)}, NamedBytes{"binary.STL", binaryStl(corners)}}) {
        SCOPED_TRACE(file.name);
        const auto m = importFile(dir.path(), file);
        ASSERT_TRUE(m);
        expectOctahedron(*m);
    }
    // 2e-7 apart is not the same vertex.
    auto apart = octaCorners(0.0f);
    apart[0].y = 2e-7f;
    const auto m = importFile(dir.path(), {"apart.stl", binaryStl(apart)});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->verts.size(), 8u);
}

QByteArray plyHeader(const char* format, const char* extraVertexProperty) {
    QByteArray h = QByteArray("ply\nformat ") + format + " 1.0\ncomment fixture\nelement vertex 6\n" +
                   "property float x\nproperty float y\nproperty float z\n" + extraVertexProperty +
                   "element face 7\nproperty list uchar int vertex_indices\n" +
                   "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n";
    return h;
}

// The octahedron with two of its faces as one quad (0, 4, 3, 5)... split back into a fan
// by the reader: (0 4 3) and (0 3 5).
std::vector<std::vector<int>> octaPolygons() {
    std::vector<std::vector<int>> p;
    for (std::size_t f = 0; f < octaFaces().size(); ++f) {
        if (f == 2) p.push_back({0, 4, 3, 5});
        if (f == 2 || f == 3) continue;
        p.push_back({octaFaces()[f].x, octaFaces()[f].y, octaFaces()[f].z});
    }
    return p;
}

QByteArray asciiPly() {
    QByteArray b = plyHeader("ascii", "property uchar quality\n");
    for (const glm::vec3& v : octaVertices())
        b += QByteArray::number(v.x) + " " + QByteArray::number(v.y) + " " + QByteArray::number(v.z) + " 7\n";
    for (const auto& poly : octaPolygons()) {
        b += QByteArray::number(int(poly.size()));
        for (int i : poly) b += " " + QByteArray::number(i);
        b += "\n";
    }
    b += "0 1\n";
    return b;
}

QByteArray binaryPly(bool bigEndian) {
    QByteArray b = plyHeader(bigEndian ? "binary_big_endian" : "binary_little_endian", "property double quality\n");
    auto put = [&](const void* p, int n) {
        QByteArray bytes(static_cast<const char*>(p), n);
        if (bigEndian) std::reverse(bytes.begin(), bytes.end());
        b += bytes;
    };
    for (const glm::vec3& v : octaVertices()) {
        for (int k = 0; k < 3; ++k) put(&v[k], 4);
        const double q = 0.5;
        put(&q, 8);
    }
    for (const auto& poly : octaPolygons()) {
        b += char(poly.size());
        for (int i : poly) put(&i, 4);
    }
    const int edge[2] = {0, 1};
    put(&edge[0], 4);
    put(&edge[1], 4);
    return b;
}

TEST(MeshImport, PlyAsciiAndBinarySplitPolygonsAndSkipOtherData) {
    HooksGuard hooks(1);
    QTemporaryDir dir;
    const NamedBytes files[] = {{"ascii.ply", asciiPly()}, {"little.ply", binaryPly(false)}, {"big.Ply", binaryPly(true)}};
    for (const NamedBytes& file : files) {
        SCOPED_TRACE(file.name);
        const auto m = importFile(dir.path(), file);
        ASSERT_TRUE(m);
        expectOctahedron(*m);
        // PLY is not welded: the file's vertex order is kept.
        for (std::size_t i = 0; i < octaVertices().size(); ++i) EXPECT_EQ(m->originalVerts[i + 1].vert, octaVertices()[i]);
    }
}

// ---------------------------------------------------------------- importer rules

struct ObjFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + "/" + name; }
};

// Two triangles sharing the edge (2, 3), each with its own texture chart.
const char* kTwoCharts =
    "mtllib two.mtl\nusemtl skin\n"
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
    "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.1 0.4\nvt 0.6 0.6\nvt 0.9 0.6\nvt 0.6 0.9\n"
    "f 1/1 2/2 3/3\nf 2/4 4/5 3/6\n";

QImage smallTexture() {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int x = 0; x < 4; ++x) image.setPixel(x, 0, qRgb(255, 0, 0));  // top row red
    return image;
}

TEST(MeshImport, SharedEdgeWithTwoChartsUsesSlotsZeroAndOne) {
    HooksGuard hooks(1);
    ObjFixture fx;
    writeFile(fx.path("two.obj"), kTwoCharts);
    writeFile(fx.path("two.mtl"), "# comment\n\nnewmtl other\nmap_Kd other.png\nnewmtl skin\nKd 1 1 1\n"
                                  "map_Kd\ttex/skin.png\n");
    QDir(fx.dir.path()).mkdir("tex");
    ASSERT_TRUE(smallTexture().save(fx.path("tex/skin.png")));
    testsupport::LogCapture log;
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(fx.path("two.obj")));
    EXPECT_TRUE(log.contains("has fts|vts|texture_img"));
    EXPECT_EQ(m.uvSelectors[1], makeUVSelector(0));
    EXPECT_EQ(m.uvSelectors[2], makeUVSelector(1));
    // Shared vertices 2 and 3 (mesh 3 and 4... after the placeholder: file 2, 3 -> 2, 3).
    EXPECT_EQ(m.verts[2].uvs[0], glm::vec2(0.4f, 0.1f));
    EXPECT_EQ(m.verts[2].uvs[1], glm::vec2(0.6f, 0.6f));
    EXPECT_EQ(m.verts[3].uvs[0], glm::vec2(0.1f, 0.4f));
    EXPECT_EQ(m.verts[3].uvs[1], glm::vec2(0.6f, 0.9f));
    EXPECT_EQ(m.verts[4].uvs[1], glm::vec2(0.9f, 0.6f));
    EXPECT_EQ(m.verts[4].uvs[0], glm::vec2(0.0f));
    // The texture is the material's, flipped: the red top row is now the bottom row.
    ASSERT_EQ(m.texture.size(), QSize(4, 2));
    EXPECT_EQ(m.texture.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(m.texture.pixel(0, 0), qRgb(0, 0, 255));
}

TEST(MeshImport, WithoutTextureEverySlotHoldsTheDefault) {
    HooksGuard hooks(1);
    ObjFixture fx;
    // a: no texture coordinates; b: coordinates but the image is missing; c: the MTL file
    // is missing; d: the MTL names an image outside the OBJ's folder.
    writeFile(fx.path("a.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    writeFile(fx.path("b.obj"), kTwoCharts);
    writeFile(fx.path("b.mtl"), "newmtl skin\nmap_Kd missing.png\n");
    writeFile(fx.path("c.obj"), kTwoCharts);
    QDir(fx.dir.path()).mkdir("inner");
    writeFile(fx.path("inner/d.obj"), kTwoCharts);
    writeFile(fx.path("inner/d.mtl"), "newmtl skin\nmap_Kd ../outside.png\n");
    ASSERT_TRUE(smallTexture().save(fx.path("outside.png")));
    for (const QString name : {"a.obj", "b.obj", "c.obj", "inner/d.obj"}) {
        SCOPED_TRACE(name.toStdString());
        testsupport::LogCapture log;
        MeshOperationCls m;
        ASSERT_TRUE(m.loadMeshFromDisc(fx.path(name)));
        EXPECT_TRUE(m.texture.isNull());
        for (const VertItem& v : m.verts)
            for (const glm::vec2& uv : v.uvs) EXPECT_EQ(uv, glm::vec2(kNoTextureUV));
        for (const UVSelector& s : m.uvSelectors) EXPECT_EQ(s, makeUVSelector(0));
        if (name == "c.obj") EXPECT_TRUE(log.contains("c.obj.mtl mtlFile open err!"));
        // Only a file with texture coordinates expects a texture (the user is told it is missing).
        EXPECT_EQ(objHasTextureCoordinates(fx.path(name)), name != "a.obj");
        if (name == "inner/d.obj") EXPECT_TRUE(log.contains("lies outside the folder of the OBJ file"));
    }
}

// The material file an OBJ's "mtllib" line names is read, inside the OBJ's folder only; the
// file beside the OBJ stays the fallback, and texture coordinates without an image are
// logged (the hub tells the user).
struct MaterialLibraryCase {
    const char* name;
    const char* objName;       // in the fixture folder's "scans" subfolder
    const char* library;       // the "mtllib" line's rest; nullptr: no such line
    bool besideMtl;            // "<obj base>.mtl" beside the OBJ names the texture too
    bool textured;
};
const MaterialLibraryCase kLibraryCases[] = {
    {"named other file", "head_scan2.obj", "head_scan.mtl", false, true},
    {"named file with a space", "s3.obj", "my skin.mtl", false, true},
    {"two names, the second exists", "s4.obj", "gone.mtl head_scan.mtl", false, true},
    {"named file missing, beside rule", "s5.obj", "gone.mtl", true, true},
    {"no mtllib line, beside rule", "s6.obj", nullptr, true, true},
    {"escapes the folder", "s7.obj", "../outside.mtl", false, false},
    {"absolute path", "s8.obj", "/tmp/abs.mtl", false, false},
};

TEST(MeshImport, MaterialFileNamedByMtllibGivesTheTexture) {
    HooksGuard hooks(1);
    ObjFixture fx;
    QDir(fx.dir.path()).mkdir("scans");
    const QString scans = fx.path("scans/");
    ASSERT_TRUE(smallTexture().save(scans + "head.png"));
    writeFile(scans + "head_scan.mtl", "newmtl skin\nmap_Kd head.png\n");
    writeFile(scans + "my skin.mtl", "newmtl skin\nmap_Kd head.png\n");
    writeFile(fx.path("outside.mtl"), "newmtl skin\nmap_Kd scans/head.png\n");
    const std::string geometry = std::string(kTwoCharts).substr(std::string("mtllib two.mtl\n").size());
    for (const MaterialLibraryCase& c : kLibraryCases) {
        SCOPED_TRACE(c.name);
        const QString obj = scans + c.objName;
        writeFile(obj, QByteArray::fromStdString((c.library ? std::string("mtllib ") + c.library + "\n" : std::string()) +
                                                 geometry));
        if (c.besideMtl)
            writeFile(scans + QFileInfo(obj).completeBaseName() + ".mtl", "newmtl skin\nmap_Kd head.png\n");
        testsupport::LogCapture log;
        MeshOperationCls m;
        ASSERT_TRUE(m.loadMeshFromDisc(obj));
        EXPECT_EQ(!m.texture.isNull(), c.textured);
        EXPECT_TRUE(objHasTextureCoordinates(obj));
        if (c.textured) {
            EXPECT_EQ(m.texture.size(), QSize(4, 2));
            EXPECT_EQ(m.uvSelectors[2], makeUVSelector(1));
        } else {
            EXPECT_TRUE(log.contains("lies outside its folder; not read"));
            EXPECT_TRUE(log.contains("the file has texture coordinates but no texture image could be loaded"));
        }
    }
}

TEST(MeshImport, PathEndingDecidesTheType) {
    HooksGuard hooks(1);
    ObjFixture fx;
    writeFile(fx.path("upper.OBJ"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    writeFile(fx.path("backup.obj.bak"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    MeshOperationCls upper, backup;
    EXPECT_TRUE(upper.loadMeshFromDisc(fx.path("upper.OBJ")));
    EXPECT_FALSE(backup.loadMeshFromDisc(fx.path("backup.obj.bak")));
    EXPECT_FALSE(backup.loadMeshFromDisc(fx.path("absent.obj")));
}

TEST(MeshImport, LandmarkFileRules) {
    HooksGuard hooks(1);
    ObjFixture fx;
    // A strip of 80 vertices along x; point i lies next to vertex i.
    QByteArray obj;
    for (int i = 0; i < 80; ++i) obj += "v " + QByteArray::number(i) + " " + QByteArray::number(i % 2) + " 0\n";
    for (int i = 1; i + 2 <= 80; ++i)
        obj += "f " + QByteArray::number(i) + " " + QByteArray::number(i + 1) + " " + QByteArray::number(i + 2) + "\n";
    auto points = [](int n, const char* comment) {
        QByteArray t = comment;
        for (int i = 0; i < n; ++i) t += QByteArray::number(i + 0.1) + "\t" + QByteArray::number(i % 2) + " 0.2\n";
        return t;
    };
    const struct {
        const char* name;
        QByteArray text;
        int expectedSet;
    } cases[] = {
        {"three", points(3, "# three points\n"), 3},
        {"seventy", points(70, ""), 70},
        {"seventyone", points(71, ""), 0},
        {"badline", "0.1 0 0\nnot a point\n2.1 0 0\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(fx.path(QString(c.name) + ".obj"), obj);
        writeFile(fx.path(QString(c.name) + ".txt"), c.text);
        testsupport::LogCapture log;
        MeshOperationCls m;
        ASSERT_TRUE(m.loadMeshFromDisc(fx.path(QString(c.name) + ".obj")));
        const int set = int(std::count_if(m.fmi.begin(), m.fmi.end(), [](int v) { return v != 0; }));
        EXPECT_EQ(set, c.expectedSet);
        if (c.expectedSet == 3)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(m.fmi[i], i + 1);
        if (std::string(c.name) == "badline") {
            EXPECT_EQ(m.fmi[0], 1);
            EXPECT_EQ(m.fmi[1], 0);
            EXPECT_EQ(m.fmi[2], 3);
        }
        if (c.expectedSet == 0) EXPECT_TRUE(log.contains("pts.size() Err:\t71"));
    }
    testsupport::LogCapture log;
    writeFile(fx.path("nofile.obj"), obj);
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(fx.path("nofile.obj")));
    EXPECT_TRUE(log.contains("nofile.txt=== Pts File do not exists!"));
}

TEST(MeshImport, AMesh300HighIsScaledBy0005) {
    HooksGuard hooks(1);
    ObjFixture fx;
    writeFile(fx.path("tall.obj"), "v 0 -100 0\nv 10 200 0\nv 0 0 10\nf 1 2 3\n");
    MeshOperationCls m;
    ASSERT_TRUE(m.loadMeshFromDisc(fx.path("tall.obj")));
    EXPECT_NEAR(m.modelMatrix[1][1], 0.005f, 1e-8f);
    const glm::mat4 expected =
        glm::mat4(glm::vec4(0, 0, 0.006f, 0), glm::vec4(0, 0.006f, 0, 0), glm::vec4(0.006f, 0, 0, 0),
                  glm::vec4(0, -0.1f, 0, 1)) *
        glm::scale(glm::mat4(1.0f), glm::vec3(250.0f / 300.0f));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.modelMatrix[c][r], expected[c][r], 1e-7f);
}

// ---------------------------------------------------------------- malformed files

TEST(MeshImport, MalformedFilesFailCleanlyAndLeaveTheMeshUnchanged) {
    HooksGuard hooks(1);
    ObjFixture fx;
    const float nan = std::nanf("");
    auto nanCorners = octaCorners();
    nanCorners[4].y = nan;
    QByteArray truncatedStl = binaryStl(octaCorners());
    truncatedStl.chop(30);
    QByteArray hugeCountStl = binaryStl(octaCorners());
    hugeCountStl[80] = char(0xff);
    hugeCountStl[83] = char(0x7f);
    QByteArray truncatedPly = binaryPly(false);
    truncatedPly.chop(9);
    QByteArray longListPly = binaryPly(false);
    longListPly.replace("list uchar int", "list uint  int");  // same length, lists now 4-byte counts

    const struct {
        const char* name;
        QByteArray bytes;
        const char* logText;
    } cases[] = {
        {"empty.obj", "", "load obj check Err!"},
        {"empty.stl", "", "load obj check Err!"},
        {"empty.ply", "", "no end_header"},
        {"novertices.obj", "# nothing\n", "load obj check Err!"},
        {"nofaces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "load obj check Err!"},
        {"pastend.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "past the end"},
        {"zeroindex.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "OBJ reader failed"},
        {"negative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -5 1 2\n", "names a vertex before the first of the 3 vertices"},
        {"nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite number"},
        {"weights.obj", "v 0 0 0\rvw 1 1e20 0.5\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "vertex weight"},
        // The parser reads 0e901 as 0 * inf (NaN) and 1e309 digits down by e-305 as infinity.
        {"weightnan.obj", "v 0 0 0\nv 1 0 0\nvw 1 0.E901 .1\nv 0 1 0\nf 1 2 3\n", "vertex weight"},
        {"weightinf.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvw 1 1" + QByteArray(309, '0') + "e-305 .1\nf 1 2 3\n",
         "vertex weight"},
        {"shortv.obj", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n", "three coordinates"},
        {"cutface.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/\n", "incomplete"},
        {"texpastend.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/2\n", "texture coordinate past the end"},
        {"flat.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n", "no height"},
        {"point.obj", "v 1 1 1\nf 1 1 1\n", "load obj check Err!"},
        {"truncated.stl", truncatedStl, "not a readable STL"},
        {"hugecount.stl", hugeCountStl, "not a readable STL"},
        {"nan.stl", binaryStl(nanCorners), "not a finite position"},
        {"garbage.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n", "not a readable STL"},
        {"pastend.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                        "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "past the end"},
        {"nan.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                    "0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n", "nan.ply: "},
        {"truncated.ply", truncatedPly, "truncated"},
        {"longlist.ply", longListPly, "PLY"},
        {"intcoords.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty int x\nproperty int y\n"
                          "property int z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                          "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "not a float"},
        {"noply.ply", "solid x\n", "does not start with"},
        // 2^64 does not fit the count: refused as too large, not read as the largest count.
        {"hugecount.ply", "ply\nformat ascii 1.0\nelement vertex 18446744073709551616\nproperty float x\n"
                          "property float y\nproperty float z\nelement face 1\n"
                          "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "vertex count 18446744073709551616 is too large"},
    };
    // The mesh already holds a model; a failed import must not touch it.
    auto current = meshtest::makeOctahedron(2.0f);
    const auto vertsBefore = current->verts;
    const auto facesBefore = current->faces;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = fx.path(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        testsupport::LogCapture log;
        EXPECT_FALSE(current->loadMeshFromDisc(path));
        EXPECT_TRUE(log.contains(c.logText)) << log.lines().join("\n").toStdString();
        ASSERT_EQ(current->verts.size(), vertsBefore.size());
        EXPECT_EQ(current->verts[1].vert, vertsBefore[1].vert);
        EXPECT_EQ(current->faces, facesBefore);
        EXPECT_EQ(current->thirdParty, 0);
    }
}

// Cuts `bytes` at `cuts` points spread over its length (every byte of the first `head`);
// every import must fail, or (when `partialOk`) give a consistent mesh.
void expectCutsHandled(const QString& path, const QByteArray& bytes, int cuts, int head, bool partialOk) {
    std::set<int> at;
    for (int i = 0; i < std::min(head, int(bytes.size())); ++i) at.insert(i);
    for (int i = 0; i < cuts; ++i) at.insert(int((long long)(bytes.size() - 1) * i / cuts));
    int loaded = 0;
    for (int cut : at) {
        ASSERT_TRUE(writeFile(path, bytes.left(cut)));
        MeshOperationCls m;
        const bool ok = m.loadMeshFromDisc(path);
        if (ok) {
            ++loaded;
            ASSERT_TRUE(partialOk) << "a cut at byte " << cut << " of " << bytes.size() << " loaded";
            expectConsistentImport(m);
        } else {
            ASSERT_TRUE(m.verts.empty() && m.faces.empty());
        }
    }
    if (!partialOk) EXPECT_EQ(loaded, 0);
}

TEST(MeshImport, TruncatedFilesFailCleanlyAtManyCutPoints) {
    HooksGuard hooks(1);
    ObjFixture fx;
    expectCutsHandled(fx.path("cut.stl"), binaryStl(octaCorners()), 0, 1000, false);
    expectCutsHandled(fx.path("cut.ply"), binaryPly(false), 0, 1000, false);
    expectCutsHandled(fx.path("cutbig.ply"), binaryPly(true), 0, 1000, false);
    // ASCII files and OBJ have no counts: a cut between lines can leave a smaller valid mesh.
    const QByteArray ascii = asciiStl(octaCorners());
    expectCutsHandled(fx.path("cutascii.stl"), ascii, 0, ascii.size() - 20, false);
    expectCutsHandled(fx.path("cutascii.ply"), asciiPly(), 0, 1000, true);
    if (testsupport::haveSharedData())
        expectCutsHandled(fx.path("cut.obj"), readFile(headDir() + "/head_mm.obj"), 60, 400, true);
}

// Random byte flips in small files of every format never crash the importer; whatever
// loads is consistent. A bounded, deterministic run (a fuzzer's corpus in miniature).
TEST(MeshImport, RandomByteFlipsNeverCrash) {
    HooksGuard hooks(1);
    ObjFixture fx;
    writeFile(fx.path("f.mtl"), "newmtl skin\nmap_Kd skin.png\n");
    smallTexture().save(fx.path("skin.png"));
    const NamedBytes seeds[] = {{"f.stl", binaryStl(octaCorners())},
                 {"f2.stl", asciiStl(octaCorners())},
                 {"f.ply", binaryPly(false)},
                 {"f2.ply", asciiPly()},
                 {"f.obj", QByteArray(kTwoCharts).replace("two.mtl", "f.mtl")}};
    std::mt19937 rng(12345);
    int loaded = 0, refused = 0;
    for (const auto& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = seed.bytes;
            const int flips = 1 + int(rng() % 6);
            for (int i = 0; i < flips; ++i) {
                const int at = int(rng() % bytes.size());
                bytes[at] = (rng() % 3 == 0) ? char(rng() % 256) : char(bytes[at] ^ (1 << (rng() % 8)));
            }
            if (const auto m = importFile(fx.dir.path(), {seed.name, bytes})) {
                ++loaded;
                expectConsistentImport(*m);
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
