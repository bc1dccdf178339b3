// Files written from the skull view's meshes: STL (binary, ASCII), OBJ with its material
// (textured and not), the vertex-and-face export (OBJ, STL, binary PLY), handle lines, the
// export path names and the transform texts. Written files are read back with the skull
// view's own reader and compared with the matrix applied by hand.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>

#include "core/io/skullmeshfile.h"
#include "core/io/skullmeshwriters.h"
#include "support/jawfixture.h"

namespace {

// Writes small meshes into a temporary folder through the skull writers, then checks the result as
// raw bytes, as text, or as geometry read back. A single triangle serves where exact bytes or
// lines matter, because its expected values can be worked out by hand; the jaw fixture serves for
// file size and round trips. The writing tests share a fixture class that gives each of them its
// own folder, so names may repeat between tests. The naming and transform-text tests work on
// values alone and touch no file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a float at a byte offset by way of a little-endian integer, so the result depends neither
// on the byte order of the machine nor on alignment. There is no range check: the caller must have
// asserted the size of the array first.
float floatAt(const QByteArray& bytes, int offset) {
    const uint32_t bits = qFromLittleEndian<uint32_t>(bytes.constData() + offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

glm::vec3 apply(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 1.0f)); }

// A turn of 30 degrees about (1, 2, 2) and a shift.
glm::mat4 someMove() {
    // The rotation stands on the right, so a point is turned about the origin first and shifted
    // afterwards: (0, 0, 0) lands on (5, -3, 12). Swapping the two would turn the shift as well.
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, -3.0f, 12.0f)), glm::radians(30.0f),
                       glm::normalize(glm::vec3(1.0f, 2.0f, 2.0f)));
}

struct JawLists {
    std::vector<glm::vec3> vertices, normals;
    std::vector<SkullFace> faces;
};
JawLists jawLists() {
    const jawfix::JawMesh jaw = jawfix::makeJaw();
    JawLists out;
    out.vertices = jaw.positions;
    // One unit normal per vertex, pointing from the jaw's axis to the vertex, pushed in vertex
    // order so that a face index fits both lists.
    for (const glm::vec3& p : jaw.positions) out.normals.push_back(glm::normalize(p - jawfix::jawAxisPoint(p)));
    for (const auto& f : jaw.faces) out.faces.push_back({f[0], f[1], f[2]});
    return out;
}

const std::vector<glm::vec3> kTriangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// The third normal differs on purpose: the mean is (0, 1/3, 2/3), neither of unit length nor equal
// to the triangle's own normal (0, 0, 1). A writer that normalised the mean or computed the normal
// from the corners would be caught.
const std::vector<glm::vec3> kTriangleNormals{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
const std::vector<SkullFace> kOneFace{{0, 1, 2}};

class SkullExport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    // Removed with its contents when the fixture object goes, which gtest builds anew for each
    // test.
    QTemporaryDir dir_;
};

TEST_F(SkullExport, BinaryStlLayout) {
    const glm::mat4 m = someMove();
    const QString file = path("one.stl");
    ASSERT_TRUE(writeSkullStl(file, kTriangle, kTriangleNormals, kOneFace, m, true));
    const QByteArray bytes = readAll(file);
    // 80 header bytes, 4 for the face count, then 50 per face: twelve floats and a two-byte
    // attribute. Fatal on mismatch, because the reads below rely on this length.
    ASSERT_EQ(bytes.size(), 84 + 50);
    // The header is not blank: each of its 80 bytes holds its own position, 0 to 79.
    for (int i = 0; i < 80; ++i) EXPECT_EQ(uint8_t(bytes[i]), i);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 80), 1u);
    // Normal: the plain mean of the three stored normals, the matrix not applied.
    EXPECT_FLOAT_EQ(floatAt(bytes, 84), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(bytes, 88), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(floatAt(bytes, 92), 2.0f / 3.0f);
    for (int c = 0; c < 3; ++c) {
        const glm::vec3 want = apply(m, kTriangle[size_t(c)]);
        // Corners follow the 12-byte normal at 84. The last value read is z of corner 2, at 96 +
        // 24 + 8 = 128, which ends where the attribute bytes begin.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(floatAt(bytes, 96 + 12 * c + 4 * k), want[k]);
    }
    EXPECT_EQ(bytes.mid(132, 2), QByteArray(2, '\0'));

    const JawLists jaw = jawLists();
    ASSERT_TRUE(writeSkullStl(path("jaw.stl"), jaw.vertices, jaw.normals, jaw.faces, m, true));
    EXPECT_EQ(QFileInfo(path("jaw.stl")).size(), qint64(84 + 50 * jaw.faces.size()));
}

TEST_F(SkullExport, AsciiStlEndsWithoutLineEnd) {
    const QString file = path("one_ascii.stl");
    ASSERT_TRUE(writeSkullStl(file, kTriangle, kTriangleNormals, kOneFace, glm::mat4(1.0f), false));
    const QByteArray text = readAll(file);
    EXPECT_TRUE(text.startsWith("solid filenamestl\nfacet normal\t0\t0.333333\t0.666667\nouter loop\nvertex\t0\t0\t0\n"))
        << text.toStdString();
    // The closing line has no line break after it; a trailing one would make this fail.
    EXPECT_TRUE(text.endsWith("endloop\nendfacet\nendsolid filenamestl")) << text.toStdString();
}

TEST_F(SkullExport, ObjFaceLinesTexturedAndNot) {
    const std::vector<glm::vec2> uv{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<SkullFace> texIdx{{0, 1, 2}};
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    struct Case {
        const char* name;
        bool textured;
        const char* faceLine;
    };
    // OBJ counts from 1, so face {0, 1, 2} becomes 1, 2, 3. Each corner reads
    // vertex/texture/normal, and without a texture the middle field stays empty but both slashes
    // remain.
    const Case cases[] = {{"tex", true, "f 1/1/1 2/2/2 3/3/3\n"}, {"plain", false, "f 1//1 2//2 3//3\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkullObjTexture texture;
        // The index and coordinate lists go in by address, so they must outlive the write. In the
        // plain case the texture stays default-built, which has to suppress the vt lines, the
        // map_Kd line and the image.
        if (c.textured) texture = {&texIdx, &uv, image};
        // The path has no ending here; the writer adds .obj, .mtl and .jpg to the same base.
        ASSERT_TRUE(writeSkullObj(path(c.name), kTriangle, kTriangleNormals, kOneFace, glm::mat4(1.0f), texture));
        const QString obj = QString::fromUtf8(readAll(path(c.name) + ".obj"));
        const QString mtl = QString::fromUtf8(readAll(path(c.name) + ".mtl"));
        EXPECT_TRUE(obj.startsWith("# ORVEX&KIQ ")) << obj.toStdString();
        EXPECT_TRUE(obj.contains(QString("\nmtllib %1.mtl\ns 1\nusemtl Material\n").arg(c.name)));
        EXPECT_EQ(obj.count("\nvn "), 3);
        EXPECT_EQ(obj.count("\nvt "), c.textured ? 3 : 0);
        EXPECT_TRUE(obj.endsWith(c.faceLine)) << obj.toStdString();
        EXPECT_EQ(mtl.contains(QString("map_Kd %1.jpg\n").arg(c.name)), c.textured) << mtl.toStdString();
        EXPECT_FALSE(mtl.contains("map_Bump"));
        EXPECT_EQ(QFile::exists(path(c.name) + ".jpg"), c.textured);
    }
    // The written image is the one the material names, readable.
    EXPECT_EQ(QImage(path("tex.jpg")).size(), QSize(4, 4));
}

// The written meshes read back with the matrix applied, corner by corner.
TEST_F(SkullExport, ReReadExportsCarryTheMatrix) {
    const JawLists jaw = jawLists();
    const glm::mat4 m = someMove();
    ASSERT_TRUE(writeSkullObj(path("jaw"), jaw.vertices, jaw.normals, jaw.faces, m));
    ASSERT_TRUE(writeSkullStl(path("jaw_bin.stl"), jaw.vertices, jaw.normals, jaw.faces, m, true));
    ASSERT_TRUE(writeSkullStl(path("jaw_txt.stl"), jaw.vertices, jaw.normals, jaw.faces, m, false));
    for (const char* name : {"jaw.obj", "jaw_bin.stl", "jaw_txt.stl"}) {
        SCOPED_TRACE(name);
        SkullMeshLists read;
        SkullMeshFileNames names;
        ASSERT_TRUE(readSkullMeshFile(path(name), read, names));
        ASSERT_EQ(read.faces.size(), jaw.faces.size());
        float worst = 0.0f;
        // Compared through the faces, not by vertex number, because STL stores corners without
        // shared indices and the reader may number vertices differently. This needs face order and
        // corner order to survive the round trip.
        for (size_t k = 0; k < jaw.faces.size(); ++k)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, glm::length(read.vertices[size_t(read.faces[k][size_t(c)])] -
                                                    apply(m, jaw.vertices[size_t(jaw.faces[k][size_t(c)])])));
        EXPECT_LT(worst, 1e-3f);
    }
}

TEST_F(SkullExport, VertsFacesByExtension) {
    const JawLists jaw = jawLists();
    // The ending picks the format, and its case must not matter, hence the upper-case OBJ. This
    // export takes no matrix, so the vertices must come back unmoved.
    for (const char* name : {"nicp.ply", "nicp.OBJ", "nicp.stl"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeSkullVertsFaces(path(name), jaw.vertices, jaw.faces));
        SkullMeshLists read;
        SkullMeshFileNames names;
        ASSERT_TRUE(readSkullMeshFile(path(name), read, names));
        ASSERT_EQ(read.faces.size(), jaw.faces.size());
        // Every 37th face is a sample that keeps the loop short.
        for (size_t k = 0; k < jaw.faces.size(); k += 37)
            for (int c = 0; c < 3; ++c)
                EXPECT_LT(glm::length(read.vertices[size_t(read.faces[k][size_t(c)])] -
                                      jaw.vertices[size_t(jaw.faces[k][size_t(c)])]),
                          1e-4f);
    }
    const QByteArray ply = readAll(path("nicp.ply"));
    EXPECT_TRUE(ply.startsWith("ply\nformat binary_little_endian 1.0\nelement vertex "));
    EXPECT_FALSE(ply.contains("property float nx"));
    EXPECT_FALSE(ply.contains("property uchar red"));
    // Other endings write nothing and say so.
    EXPECT_FALSE(writeSkullVertsFaces(path("nicp.txt"), jaw.vertices, jaw.faces));
    EXPECT_FALSE(QFile::exists(path("nicp.txt")));
    EXPECT_FALSE(writeSkullVertsFaces(QString(), jaw.vertices, jaw.faces));
}

TEST_F(SkullExport, FailuresLeaveTargetsAndSayFalse) {
    // A face naming a missing vertex: nothing replaced.
    QFile old(path("keep.stl"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Index 7 is out of range for three vertices, where 0 to 2 are valid. The old content must
    // survive, so a bad face may not cost the user the existing file.
    const std::vector<SkullFace> bad{{0, 1, 7}};
    EXPECT_FALSE(writeSkullStl(path("keep.stl"), kTriangle, kTriangleNormals, bad, glm::mat4(1.0f), true));
    EXPECT_EQ(readAll(path("keep.stl")), QByteArray("old"));
    // A folder that does not exist.
    EXPECT_FALSE(writeSkullStl(path("none/x.stl"), kTriangle, kTriangleNormals, kOneFace, glm::mat4(1.0f), false));
    // The material cannot be written (a folder of that name): no OBJ either.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("blocked.mtl"));
    EXPECT_FALSE(writeSkullObj(path("blocked"), kTriangle, kTriangleNormals, kOneFace, glm::mat4(1.0f)));
    EXPECT_FALSE(QFile::exists(path("blocked.obj")));
}

TEST_F(SkullExport, HandleLines) {
    // The second argument is added to each handle: (1, 2, 3) + (10, 0, -0.5) gives 11, 2, 2.5.
    // Values are split by tabs and lines end in CR LF.
    ASSERT_TRUE(writeSkullHandleLines(path("h.txt"), {{1, 2, 3}, {0.5f, 0, 0}}, {10, 0, -0.5f}));
    EXPECT_EQ(readAll(path("h.txt")), QByteArray("11\t2\t2.5\r\n10.5\t0\t-0.5\r\n"));
    ASSERT_TRUE(writeSkullHandleLines(path("empty.txt"), {}, {10, 0, -0.5f}));
    // Checked apart from the size, because readAll also returns an empty array for a file that is
    // not there.
    EXPECT_TRUE(QFile::exists(path("empty.txt")));
    EXPECT_EQ(readAll(path("empty.txt")).size(), 0);
}

TEST(SkullExportNames, PathsAndHandleNames) {
    const SkullExportPath p = splitSkullExportPath("/t/teeth.STL");
    EXPECT_EQ(p.base, "/t/teeth");
    // The ending comes back in lower case with its dot, while the base keeps its folder and
    // spelling.
    EXPECT_EQ(p.extension, ".stl");
    EXPECT_EQ(p.base + "_UpperJaw" + ".stl", "/t/teeth_UpperJaw.stl");
    // A bare ending leaves an empty base, which lets a caller tell that no name was given.
    EXPECT_TRUE(splitSkullExportPath(".stl").base.isEmpty());
    const auto names = skullHandleFileNames("/case/h.txt");
    EXPECT_EQ(names[0], "/case/h_Template_StaticHandles.txt");
    EXPECT_EQ(names[1], "/case/h_Template_NoN_StaticHandles.txt");
    EXPECT_EQ(names[2], "/case/h_Target_NoN_StaticHandles.txt");
}

TEST(SkullExportNames, TransformTexts) {
    // Identity registration of a mesh centred at (1, 2, 3): M = T(-centre).
    const auto t = skullTransformTexts(glm::translate(glm::mat4(1.0f), -glm::vec3(1, 2, 3)));
    // Rotation vector first, translation last, each with three decimals.
    const std::array<QString, 6> want{"0.000", "0.000", "0.000", "-1.000", "-2.000", "-3.000"};
    EXPECT_EQ(t, want);
    // A quarter turn about z: the rotation vector is along z with length pi / 2.
    const auto r = skullTransformTexts(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1)));
    EXPECT_EQ(r[0], "0.000");
    EXPECT_EQ(r[1], "0.000");
    // The sign is left open by the absolute value. The tolerance covers the text's rounding: pi /
    // 2 = 1.5708 is written as 1.571.
    EXPECT_NEAR(std::abs(r[2].toDouble()), M_PI / 2, 1e-3);
    EXPECT_EQ(QString::number(12.5, 'f', 3), "12.500");
}

}  // namespace
