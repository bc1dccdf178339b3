// Mesh export: OBJ, MTL and STL bytes of a tiny mesh written out by hand, the texture's
// orientation, and round trips of the head scan through OBJ and STL.
#include "meshiotestutil.h"

#include "core/system/atomicfilewrite.h"
#include "core/io/examplemodel.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace {

using namespace meshio;

// Vertex 0 is the placeholder. Face 1 uses slot 0, face 2 (selector 0, .5, .5, 0) slot 1,
// face 3 has two equal leading corners.
std::unique_ptr<MeshOperationCls> tinyMesh() {
    auto m = std::make_unique<MeshOperationCls>();
    auto vert = [](glm::vec3 p, glm::vec3 n, glm::vec2 uv0, glm::vec2 uv1) {
        VertItem v;
        v.vert = p;
        v.norm = n;
        v.uvs[0] = uv0;
        v.uvs[1] = uv1;
        return v;
    };
    m->verts = {vert({0, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0}),
                vert({1.5f, -2, 0.25f}, {0, 0, 1}, {0.25f, 0.75f}, {0.5f, 0.5f}),
                vert({3, 0.1f, -1}, {0, 0, 1}, {0.125f, 0.5f}, {1, 0}),
                vert({0, 1e-5f, 100000}, {0.6f, 0.8f, 0}, {0.375f, 1}, {0, 1})};
    m->faces = {{0, 0, 0, 0}, {1, 2, 3, 1}, {3, 2, 1, 2}, {2, 2, 3, 3}};
    m->uvSelectors = {makeUVSelector(0), makeUVSelector(0), UVSelector(0, 0.5f, 0.5f, 0), makeUVSelector(0)};
    return m;
}

const char* const kTinyObj =
    "# ORVEX&KIQ https://www.orvex.com\n"
    "mtllib tiny.mtl\n"
    "s 1\n"
    "usemtl Material\n"
    "v 0 0 0\n"
    "v 1.5 -2 0.25\n"
    "v 3 0.1 -1\n"
    "v 0 1e-05 100000\n"
    "vn 0 1 0\n"
    "vn 0 0 1\n"
    "vn 0 0 1\n"
    "vn 0.6 0.8 0\n"
    "vt 0 0\n"
    "vt 0 0\n"
    "vt 0 0\n"
    "vt 0.25 0.75\n"
    "vt 0.125 0.5\n"
    "vt 0.375 1\n"
    "vt 0 1\n"
    "vt 1 0\n"
    "vt 0.5 0.5\n"
    "vt 0.125 0.5\n"
    "vt 0.125 0.5\n"
    "vt 0.375 1\n"
    "f 2/4/2 3/5/3 4/6/4\n"
    "f 4/7/4 3/8/3 2/9/2\n";

// The material file of a model whose texture is `texture`: the one material "Material" with
// each property printed to six decimals (shininess Ns = 3500 / 255, no ambient, diffuse
// 0.8² grey, specular 1 / 126 grey, refraction index and opacity 1), lighting model 2.
QByteArray expectedMtl(const QByteArray& texture) {
    struct Property {
        const char* key;
        double value;
        int count;  // 1 for a scalar, 3 for a colour
    };
    const Property properties[] = {{"Ns", 3500.0 / 255.0, 1}, {"Ka", 0.0, 3}, {"Kd", 0.8 * 0.8, 3},
                                   {"Ks", 1.0 / 126.0, 3},    {"Ni", 1.0, 1}, {"d", 1.0, 1}};
    QByteArray text = "# Material Count: 1\nnewmtl Material\n";
    for (const Property& p : properties) {
        text += p.key;
        for (int i = 0; i < p.count; ++i) text += ' ' + QByteArray::number(p.value, 'f', 6);
        text += '\n';
    }
    return text + "illum 2\nmap_Kd " + texture + "\n";
}

// Faces 1 to 3 have the facet normal (0, 0, 1) + (0, 0, 1) + (0.6, 0.8, 0) made unit
// (0.6, 0.8, 2) / sqrt(5); face 0 (0, 1, 0) * 3 made unit.
const char* const kTinyAsciiStl =
    "solid filenamestl\n"
    "facet normal\t0\t1\t0\nouter loop\nvertex\t0\t0\t0\nvertex\t0\t0\t0\nvertex\t0\t0\t0\nendloop\nendfacet\n"
    "facet normal\t0.268328\t0.357771\t0.894427\nouter loop\n"
    "vertex\t1.5\t-2\t0.25\nvertex\t3\t0.1\t-1\nvertex\t0\t1e-05\t100000\nendloop\nendfacet\n"
    "facet normal\t0.268328\t0.357771\t0.894427\nouter loop\n"
    "vertex\t0\t1e-05\t100000\nvertex\t3\t0.1\t-1\nvertex\t1.5\t-2\t0.25\nendloop\nendfacet\n"
    "facet normal\t0.268328\t0.357771\t0.894427\nouter loop\n"
    "vertex\t3\t0.1\t-1\nvertex\t3\t0.1\t-1\nvertex\t0\t1e-05\t100000\nendloop\nendfacet\n"
    "endsolid filenamestl";

QByteArray littleEndianFloats(std::initializer_list<float> values) {
    QByteArray b;
    for (float f : values) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i) b += char((bits >> (8 * i)) & 0xff);
    }
    return b;
}

TEST(MeshExport, ObjAndMtlBytesOfATinyMesh) {
    QTemporaryDir dir;
    auto m = tinyMesh();
    testsupport::LogCapture log;
    ASSERT_TRUE(m->saveOBJFile2DiskWithTex(dir.path() + "/tiny", false));
    EXPECT_EQ(readFile(dir.path() + "/tiny.obj"), QByteArray(kTinyObj));
    EXPECT_EQ(readFile(dir.path() + "/tiny.mtl"), expectedMtl("tiny.jpg"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/tiny.jpg"));
    EXPECT_TRUE(log.contains("tiny.obj mirror happend, abandon the 3 face!"));
}

TEST(MeshExport, StlBinaryAndAsciiBytesOfATinyMesh) {
    QTemporaryDir dir;
    auto m = tinyMesh();
    ASSERT_TRUE(m->saveSTLFile2Disk(dir.path() + "/tiny.stl", true));
    const glm::vec3 n1 = glm::vec3(0.6f, 0.8f, 2.0f) / glm::length(glm::vec3(0.6f, 0.8f, 2.0f));
    QByteArray expected;
    for (int i = 0; i < 80; ++i) expected += char(i);
    expected += QByteArray("\x04\x00\x00\x00", 4);
    expected += littleEndianFloats({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + QByteArray(2, '\0');
    expected += littleEndianFloats({n1.x, n1.y, n1.z, 1.5f, -2, 0.25f, 3, 0.1f, -1, 0, 1e-5f, 100000}) +
                QByteArray(2, '\0');
    expected += littleEndianFloats({n1.x, n1.y, n1.z, 0, 1e-5f, 100000, 3, 0.1f, -1, 1.5f, -2, 0.25f}) +
                QByteArray(2, '\0');
    expected += littleEndianFloats({n1.x, n1.y, n1.z, 3, 0.1f, -1, 3, 0.1f, -1, 0, 1e-5f, 100000}) +
                QByteArray(2, '\0');
    const QByteArray written = readFile(dir.path() + "/tiny.stl");
    EXPECT_EQ(written.size(), 84 + 50 * 4);
    EXPECT_EQ(written, expected);
    EXPECT_NEAR(glm::length(n1), 1.0f, 1e-6f);

    ASSERT_TRUE(m->saveSTLFile2Disk(dir.path() + "/tiny_ascii.stl", false));
    EXPECT_EQ(readFile(dir.path() + "/tiny_ascii.stl"), QByteArray(kTinyAsciiStl));
}

TEST(MeshExport, FaceLinesNumberTextureCoordinatesByFace) {
    QTemporaryDir dir;
    std::vector<glm::vec3> positions;
    for (int i = 0; i < 10; ++i) positions.emplace_back(float(i), float(i % 3), 0.0f);
    auto m = meshtest::makeMesh(positions, {{0, 0, 0}, {1, 2, 3}, {4, 7, 9}});
    ASSERT_TRUE(m->saveOBJFile2DiskWithTex(dir.path() + "/ten", false));
    const QByteArray obj = readFile(dir.path() + "/ten.obj");
    EXPECT_TRUE(obj.contains("\nf 5/7/5 8/8/8 10/9/10\n"));
    EXPECT_EQ(obj.count("\nvt "), 9);

    // A face drawn from slot 3 writes slot 3's coordinates.
    for (int v : {4, 7, 9}) m->verts[v].uvs[3] = glm::vec2(0.5f + 0.0625f * v, 0.25f);
    m->uvSelectors[2] = makeUVSelector(3);
    ASSERT_TRUE(m->saveOBJFile2DiskWithTex(dir.path() + "/ten", false));
    EXPECT_TRUE(readFile(dir.path() + "/ten.obj").contains("\nvt 0.75 0.25\nvt 0.9375 0.25\nvt 1.0625 0.25\n"));

    // A mesh with only its placeholder face: texture coordinates but no face line.
    auto one = meshtest::makeMesh({{0, 0, 0}}, {{0, 0, 0}});
    ASSERT_TRUE(one->saveOBJFile2DiskWithTex(dir.path() + "/one", false));
    const QByteArray oneObj = readFile(dir.path() + "/one.obj");
    EXPECT_EQ(oneObj.count("\nvt "), 3);
    EXPECT_FALSE(oneObj.contains("\nf "));

    // A base name with a dot: the MTL and image are named as written.
    ASSERT_TRUE(one->saveOBJFile2DiskWithTex(dir.path() + "/scan.v2", false));
    EXPECT_TRUE(readFile(dir.path() + "/scan.v2.obj").contains("mtllib scan.v2.mtl\n"));
    EXPECT_TRUE(readFile(dir.path() + "/scan.v2.mtl").endsWith("map_Kd scan.v2.jpg\n"));
}

TEST(MeshExport, TextureIsWrittenInFileOrientation) {
    QTemporaryDir dir;
    auto m = tinyMesh();
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(255, 0, 0));  // top half red (GL order)
    m->texture = image;
    ASSERT_TRUE(m->saveOBJFile2DiskWithTex(dir.path() + "/tex", true));
    const QImage jpg(dir.path() + "/tex.jpg");
    ASSERT_EQ(jpg.size(), QSize(32, 32));
    EXPECT_GT(qRed(jpg.pixel(16, 28)), 200);   // flipped: red at the bottom
    EXPECT_GT(qBlue(jpg.pixel(16, 3)), 200);
}

TEST(MeshExport, UnwritableTargetsFail) {
    auto m = tinyMesh();
    testsupport::LogCapture log;
    EXPECT_FALSE(m->saveSTLFile2Disk("/nonexistent-folder/x.stl", true));
    EXPECT_TRUE(log.contains("IOError: /nonexistent-folder/x.stl could not be opened for writing."));
    EXPECT_FALSE(m->saveOBJFile2DiskWithTex("/nonexistent-folder/x", true));
}

// An OBJ export is whole or absent: when any of its three files cannot be written (here a
// folder stands where the file should go), none of the others stays behind.
TEST(MeshExport, AFailedObjExportLeavesNoPartialFiles) {
    auto m = tinyMesh();
    m->texture = QImage(8, 8, QImage::Format_RGB32);
    m->texture.fill(Qt::gray);
    for (const char* blocked : {"jpg", "mtl", "obj"}) {
        SCOPED_TRACE(blocked);
        QTemporaryDir dir;
        const QString base = dir.path() + "/x";
        ASSERT_TRUE(QDir().mkdir(base + "." + blocked));
        testsupport::LogCapture log;
        EXPECT_FALSE(m->saveOBJFile2DiskWithTex(base, true));
        for (const char* suffix : {"obj", "mtl", "jpg"}) {
            if (QString(suffix) == blocked) continue;
            EXPECT_FALSE(QFileInfo::exists(base + "." + suffix)) << suffix << " left behind";
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);  // no temporary file either
    }
}

// Files holding client data are the user's only: new model, texture and export files 0600
// and new folders 0700, whatever the umask lets through; an existing file keeps its mode.
TEST(MeshExport, NewClientFilesAndFoldersAreOwnerOnly) {
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    auto m = tinyMesh();
    m->fmi.assign(kFmiCount, 0);
    m->texture = QImage(8, 8, QImage::Format_RGB32);
    m->texture.fill(Qt::gray);
    const QString folder = dir.path() + "/a/b/c";
    ASSERT_TRUE(makeOwnerOnlyPath(folder));
    for (const QString& f : {dir.path() + "/a", dir.path() + "/a/b", folder})
        EXPECT_EQ(QFileInfo(f).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)
            << f.toStdString();
    const struct {
        const char* name;
        std::function<bool(const QString&)> write;
    } cases[] = {
        {"scan.kiq", [&](const QString& p) { return m->saveDtStream(p.toStdString()); }},
        {"scan.jpg", [&](const QString& p) { return m->saveTexture(p.toStdString()); }},
        {"export.stl", [&](const QString& p) { return m->saveSTLFile2Disk(p, true); }},
        {"export.obj", [&](const QString& p) { return m->saveOBJFile2DiskWithTex(p.left(p.size() - 4), true); }},
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(c.write(path));
        EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, ownerOnly);
    }
    for (const char* side : {"export.mtl", "export.jpg"})
        EXPECT_EQ(QFileInfo(folder + "/" + side).permissions() & 0x7777, ownerOnly) << side;
    // A file the user opened up keeps its mode when it is written again.
    const QFile::Permissions shared = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(folder + "/scan.kiq", shared));
    ASSERT_TRUE(m->saveDtStream((folder + "/scan.kiq").toStdString()));
    EXPECT_EQ(QFileInfo(folder + "/scan.kiq").permissions() & 0x7777, shared);
    ::umask(oldMask);
}

// ---------------------------------------------------------------- round trips

TEST(MeshExport, HeadRoundTripsThroughObjKeepingPositionsAndUVSlots) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("out");
    MeshOperationCls first;
    ASSERT_TRUE(first.loadMeshFromDisc(headDir() + "/head_scan.obj"));
    ASSERT_TRUE(first.saveOBJFile2DiskWithTex(dir.path() + "/out/head", true));

    MeshOperationCls again;
    ASSERT_TRUE(again.loadMeshFromDisc(dir.path() + "/out/head.obj"));
    // The exported placeholder vertex has no face and is left out: same numbering again.
    ASSERT_EQ(again.verts.size(), first.verts.size());
    ASSERT_EQ(again.faces, first.faces);
    for (std::size_t i = 1; i < first.verts.size(); ++i) {
        const glm::vec3 a = first.verts[i].vert, b = again.originalVerts[i].vert;
        for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(a[k] - b[k]), 5e-6f * std::abs(a[k]) + 1e-9f) << "vertex " << i;
    }
    int slotOne = 0;
    for (std::size_t f = 1; f < first.faces.size(); ++f) {
        ASSERT_EQ(again.uvSelectors[f], first.uvSelectors[f]) << "face " << f;
        slotOne += selectedUVSlot(first.uvSelectors[f]) > 0;
    }
    EXPECT_GT(slotOne, 0);
    // The texture came back in the same orientation (JPEG is lossy: compare on average).
    ASSERT_EQ(again.texture.size(), first.texture.size());
    double diff = 0.0;
    for (int y = 0; y < first.texture.height(); y += 7)
        for (int x = 0; x < first.texture.width(); x += 7)
            diff += std::abs(qGray(first.texture.pixel(x, y)) - qGray(again.texture.pixel(x, y)));
    EXPECT_LT(diff / ((first.texture.height() / 7 + 1) * (first.texture.width() / 7 + 1)), 6.0);
}

TEST(MeshExport, HeadBinaryAndAsciiStlReimportWeldedToTheSameVertexCount) {
    ORVEX_REQUIRE_SHARED_DATA();
    HooksGuard hooks(1);
    QTemporaryDir dir;
    MeshOperationCls head;
    ASSERT_TRUE(head.loadMeshFromDisc(headDir() + "/head_scan.obj"));
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const QString path = dir.path() + (binary ? "/head.stl" : "/head_ascii.stl");
        ASSERT_TRUE(head.saveSTLFile2Disk(path, binary));
        if (binary) EXPECT_EQ(QFileInfo(path).size(), qint64(84 + 50 * head.faces.size()));
        MeshOperationCls again;
        ASSERT_TRUE(again.loadMeshFromDisc(path));
        EXPECT_EQ(again.verts.size(), head.verts.size());
        EXPECT_EQ(again.faces.size(), head.faces.size());
        EXPECT_NEAR(again.bboxCorners[2].y - again.bboxCorners[3].y, head.bboxCorners[2].y - head.bboxCorners[3].y,
                    1e-3f);
    }
}

// The program's own exports re-open as the model was shown: the example model opened from
// its model file, exported to OBJ and STL and imported again, shows the same silhouette
// and the same landmark places (shown positions compared after taking out the shown scale
// and offset: centre of the shown box, divided by the shown height).
TEST(MeshExport, ExampleModelExportsReopenAsShown) {
    HooksGuard hooks(1);
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeExampleModel(dir.path(), &error)) << error.toStdString();
    MeshOperationCls original;
    ASSERT_TRUE(original.loadDtStream((dir.path() + "/example.kiq").toStdString()));
    original.setViewMode(1);

    // Shown positions of the vertices that faces use, normalised by the shown box.
    struct Shown {
        glm::vec3 centre{0.0f};
        float height = 0.0f;
        glm::vec3 operator()(const MeshOperationCls& m, const glm::vec3& p) const {
            return (glm::vec3(m.modelMatrix * glm::vec4(p, 1.0f)) - centre) / height;
        }
    };
    auto frame = [](const MeshOperationCls& m) {
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (std::size_t f = 1; f < m.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const glm::vec3 p = glm::vec3(m.modelMatrix * glm::vec4(m.verts[std::abs(m.faces[f][k])].vert, 1.0f));
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
        return Shown{(lo + hi) * 0.5f, hi.y - lo.y};
    };
    const Shown before = frame(original);
    ASSERT_GT(before.height, 0.0f);

    // The landmarks go with the export as the text file the import reads beside the mesh.
    QDir(dir.path()).mkdir("out");
    QByteArray text = "# x y z\n";
    for (int i = 0; i < kFmiCount; ++i) {
        const glm::vec3 p = original.verts[original.fmi[i]].vert;
        text += QByteArray::number(p.x, 'g', 9) + " " + QByteArray::number(p.y, 'g', 9) + " " +
                QByteArray::number(p.z, 'g', 9) + "\n";
    }
    ASSERT_TRUE(writeFile(dir.path() + "/out/example.txt", text));
    ASSERT_TRUE(original.saveOBJFile2DiskWithTex(dir.path() + "/out/example", false));
    ASSERT_TRUE(original.saveSTLFile2Disk(dir.path() + "/out/example.stl", true));

    for (const char* suffix : {".obj", ".stl"}) {
        SCOPED_TRACE(suffix);
        MeshOperationCls again;
        ASSERT_TRUE(again.loadMeshFromDisc(dir.path() + "/out/example" + suffix));
        const Shown after = frame(again);
        for (int i = 0; i < kFmiCount; ++i)
            ASSERT_LT(glm::distance(before(original, original.verts[original.fmi[i]].vert),
                                    after(again, again.verts[again.fmi[i]].vert)),
                      1e-3f)
                << "landmark " << i;
        if (QString(suffix) == ".obj") {  // same vertex numbering: the whole silhouette
            ASSERT_EQ(again.verts.size(), original.verts.size());
            for (std::size_t v = 1; v < original.verts.size(); ++v)
                ASSERT_LT(glm::distance(before(original, original.verts[v].vert), after(again, again.verts[v].vert)),
                          1e-3f)
                    << "vertex " << v;
        }
        // Upright (the view shows world y downwards), facing the camera, not mirrored.
        auto shown = [&](int i) { return after(again, again.verts[again.fmi[i]].vert); };
        EXPECT_GT(shown(8).y, shown(68).y) << "chin below the forehead";
        EXPECT_GT(shown(69).z, shown(0).z) << "nose tip towards the camera";
        EXPECT_GT(shown(45).x, shown(36).x) << "subject's left on the right";
    }
}

}  // namespace
