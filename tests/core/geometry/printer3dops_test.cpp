// The 3D-print shell: faces, watertightness, the STL bytes, and the file name.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>

#include <CGAL/IO/STL.h>
#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "core/io/exportnames.h"
#include "core/io/printer3dops.h"
#include "meshfixtures.h"

namespace {

using glm::vec3;

// A right triangle in the plane z = 3. The first corner has three different coordinates, so a
// swapped axis shows up in the tests below.
std::unique_ptr<MeshOperationCls> singleTriangle() {
    fixtures::PlainMesh m;
    m.positions = {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}};
    m.faces = {{0, 1, 2}};
    return fixtures::toMeshObject(m);  // normals +z
}

TEST(PrintShell, SingleTriangleGivesEightFaces) {
    auto mesh = singleTriangle();
    const auto shell = Printer3DOps::buildPrintShell(*mesh, -2.0f);
    // Three surface vertices followed by their three offset copies: the copy of vertex i is i + 3.
    ASSERT_EQ(shell.positions.size(), 6u);
    // Each border edge gets two wall triangles. The surface walks 0 to 1, so its wall starts 1, 0,
    // 4 and walks that edge the other way, which keeps the winding consistent. The comparison is
    // exact, so the order of the faces counts too.
    const std::vector<SubMeshFace> expected = {
        {0, 1, 2},                                          // the surface
        {1, 0, 4}, {3, 4, 0}, {2, 1, 5}, {4, 5, 1}, {0, 2, 3}, {5, 3, 2},  // walls
        {3, 5, 4}};                                         // the offset layer, reversed
    EXPECT_EQ(shell.faces, expected);
    EXPECT_EQ(shell.positions[3], vec3(1, 2, 1));  // moved by -2 along +z

    // Zero thickness still gives six positions; each offset copy just coincides with its original.
    const auto flat = Printer3DOps::buildPrintShell(*mesh, 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(flat.positions[size_t(k)], flat.positions[size_t(k + 3)]);
}

TEST(PrintShell, PlaceholderCopiesAndDegenerateFacesAreLeftOut) {
    auto mesh = singleTriangle();
    // All three corners are the same vertex, so the face has no area. Its last number is its own
    // slot in the face list.
    mesh->faces.push_back({1, 1, 1, 2});  // what mirroring leaves at the end
    std::vector<vec3> positions;
    std::vector<SubMeshFace> faces;
    Printer3DOps::buildWorkingMesh(*mesh, positions, faces);
    // The working mesh is zero-based again: the object's face 1, 2, 3 comes back as 0, 1, 2.
    EXPECT_EQ(faces, (std::vector<SubMeshFace>{{0, 1, 2}}));
    std::vector<vec3> outline;
    Printer3DOps::displayOutline(outline, *mesh);
    // Two end points for each of the three edges; the degenerate face adds no segment.
    EXPECT_EQ(outline.size(), 6u);
    EXPECT_EQ(outline[0], vec3(1, 2, 3));
    EXPECT_EQ(outline[1], vec3(4, 2, 3));
}

TEST(PrintShell, StlBytesAndPrintOrientation) {
    QTemporaryDir tmp;
    auto mesh = singleTriangle();
    const auto shell = Printer3DOps::buildPrintShell(*mesh, -1.0f);
    const QString path = tmp.filePath("tri.stl");
    ASSERT_TRUE(Printer3DOps::writePrintStl(path, shell));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // Binary STL: an 80-byte header, a 4-byte facet count, then 50 bytes for each of the 8 facets,
    // 484 in all.
    ASSERT_EQ(b.size(), 84 + 8 * 50);
    // The header is simply the byte values 0 to 79, so it cannot begin with the "solid" of a text
    // STL.
    for (int i = 0; i < 80; ++i) EXPECT_EQ(uint8_t(b[i]), i);
    uint32_t count;
    std::memcpy(&count, b.constData() + 80, 4);
    EXPECT_EQ(count, 8u);
    // The 48 bytes of floats in a facet: the normal, then three corners. The two attribute bytes
    // follow at offsets 48 and 49.
    float facet[12];
    std::memcpy(facet, b.constData() + 84, sizeof facet);
    EXPECT_EQ(facet[0], 0.0f);  // zero normal
    // The written point is (z, -x, -y). That is a pure rotation, not a reflection, so the facets
    // keep their winding in the file.
    EXPECT_EQ(vec3(facet[3], facet[4], facet[5]), vec3(3, -1, -2));  // (1, 2, 3)
    EXPECT_EQ(b[84 + 48], 0);
    EXPECT_EQ(b[84 + 49], 0);

    // A folder that does not exist is reported as false, not created.
    EXPECT_FALSE(Printer3DOps::writePrintStl(tmp.filePath("no/such/folder/x.stl"), shell));
}

// Polyhedral volume by the divergence theorem: positive when the faces wind outwards.
double signedVolume(const std::vector<std::array<double, 3>>& p,
                    const std::vector<std::array<int, 3>>& faces) {
    // Each face spans a tetrahedron with the origin, of signed volume a . (b x c) / 6. On a closed
    // surface the parts outside the solid cancel, wherever the origin lies. The face (1,0,0),
    // (0,1,0), (0,0,1) adds 1/6.
    double v = 0.0;
    for (const auto& f : faces) {
        const glm::dvec3 a(p[size_t(f[0])][0], p[size_t(f[0])][1], p[size_t(f[0])][2]);
        const glm::dvec3 b(p[size_t(f[1])][0], p[size_t(f[1])][1], p[size_t(f[1])][2]);
        const glm::dvec3 c(p[size_t(f[2])][0], p[size_t(f[2])][1], p[size_t(f[2])][2]);
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

TEST(PrintShell, OpenHemisphereShellIsWatertightAndReimports) {
    // The normals point outwards, so the negative thickness puts the second layer inside, at
    // radius 45.
    const float radius = 50.0f, thickness = -5.0f;
    auto mesh = fixtures::toMeshObject(fixtures::hemisphere(radius, 12, 32));
    QTemporaryDir tmp;
    const QString path = Printer3DOps::print3DMesh(*mesh, thickness, QStringLiteral("测试 客户"), tmp.path());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("测试 客户_")));

    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> facets;
    ASSERT_TRUE(CGAL::IO::read_STL(path.toStdString(), points, facets));
    const auto shell = Printer3DOps::buildPrintShell(*mesh, thickness);
    ASSERT_EQ(facets.size(), shell.faces.size());
    // STL repeats the corners in every facet, so equal counts mean that shared corners were
    // written with identical coordinates and that no two shell vertices fell together.
    EXPECT_EQ(points.size(), shell.positions.size());  // the reader welds equal corners

    // Every edge is used by exactly two faces, once in each direction.
    std::map<std::pair<int, int>, int> directed;
    // A gap leaves a directed edge without its reverse, and a flipped face makes one direction
    // count twice; both add to bad.
    for (const auto& f : facets)
        for (int k = 0; k < 3; ++k) ++directed[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
    int bad = 0;
    for (const auto& [e, n] : directed) {
        auto back = directed.find({e.second, e.first});
        if (n != 1 || back == directed.end() || back->second != 1) ++bad;
    }
    EXPECT_EQ(bad, 0);

    // The solid between the two hemispheres (the offset layer is a sphere of radius 45).
    const double pi = 3.14159265358979;
    // About 70948 cubic units. The flat facets only approximate the spheres, hence the 3 percent,
    // while a shell wound inwards would give a ratio near -1.
    const double analytic = 2.0 / 3.0 * pi * (std::pow(50.0, 3) - std::pow(45.0, 3));
    EXPECT_NEAR(signedVolume(points, facets) / analytic, 1.0, 0.03);
}

TEST(PrintShell, CustomerNameIsOneSafeComponent) {
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5));
    struct Case {
        QString name;
        QString expected;
    };
    // Leading dots, separators, reserved characters and inner whitespace each become one
    // underscore, while outer whitespace is trimmed. In the third case the second pair of dots
    // stays, being no longer at the start. An empty name leaves just the underscore before the
    // time.
    const Case cases[] = {
        {QStringLiteral("张三"), QStringLiteral("张三_20240102030405.stl")},
        {QString(), QStringLiteral("_20240102030405.stl")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("___.._etc_passwd_20240102030405.stl")},
        {QStringLiteral("a\\b:c*?\"<>|"), QStringLiteral("a_b_c_______20240102030405.stl")},
        {QStringLiteral(" a\tb\n "), QStringLiteral("a_b_20240102030405.stl")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden_20240102030405.stl")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printer3DOps::printFileName(c.name, t), c.expected) << c.name.toStdString();
    // The name is cut to 100 characters; the other 19 are the underscore, 14 digits of time and
    // ".stl".
    EXPECT_EQ(Printer3DOps::printFileName(QString(300, QChar('x')), t).size(), 100 + 19);
    // A scan without customer name (an imported mesh) is named after its id or file name.
    const Case fallbacks[] = {
        {QStringLiteral("head_scan.obj"), QStringLiteral("head_scan_20240102030405.stl")},
        {QStringLiteral("a_b_c_20230101090000"), QStringLiteral("a_b_c_20230101090000_20240102030405.stl")},
        {QStringLiteral("../x.ply"), QStringLiteral("x_20240102030405.stl")},
    };
    // The fallback loses its folder part and its extension, so "../x.ply" becomes "x"; an id
    // without a dot is kept whole.
    for (const auto& c : fallbacks)
        EXPECT_EQ(Printer3DOps::printFileName(QString(), t, c.name), c.expected) << c.name.toStdString();
    // A customer name takes precedence over the fallback.
    EXPECT_EQ(Printer3DOps::printFileName(QStringLiteral("张三"), t, QStringLiteral("head_scan.obj")),
              QStringLiteral("张三_20240102030405.stl"));

    QTemporaryDir tmp;
    auto mesh = singleTriangle();
    const QString folder = tmp.filePath("3dPrinter");
    // The folder does not exist yet, so the print has to create it as well as keep the file inside
    // it.
    const QString path = Printer3DOps::print3DMesh(*mesh, -1.0f, QStringLiteral("../../escape"), folder);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    // Nothing landed one level up, next to the folder.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 0);
}

// Two prints of one scan in the same second are two files: the second never writes over the
// first (the name takes "_1", "_2", ... as it does for the other exports).
TEST(PrintShell, PrintsOfTheSameSecondAreKeptSideBySide) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("3dPrinter");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString names[] = {"Li_20240102030405.stl", "Li_20240102030405_1.stl", "Li_20240102030405_2.stl"};
    // A fixed time makes the names collide on every run, whatever the clock says.
    const QDateTime second(QDate(2024, 1, 2), QTime(3, 4, 5));
    for (const QString& expected : names) {
        // Reserving creates the empty file at once, and that file is what pushes the next call on
        // to the following suffix.
        const QString path = Printer3DOps::reservePrintFile(folder, QStringLiteral("Li"), second);
        EXPECT_EQ(QFileInfo(path).fileName(), expected);
        EXPECT_EQ(QFileInfo(path).size(), 0);
        // No one but the owner may read the reserved file.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
    // Reserving does not create folders: a missing one gives an empty path.
    EXPECT_TRUE(ExportNames::reserveExportFile(tmp.filePath("none/3dPrinter"), "Li", "stl").isEmpty());

    auto mesh = singleTriangle();
    // These two use the real clock, so they may or may not share a second; the paths must differ
    // either way.
    const QString first = Printer3DOps::print3DMesh(*mesh, -1.0f, QStringLiteral("Wang"), folder);
    const QString next = Printer3DOps::print3DMesh(*mesh, -2.0f, QStringLiteral("Wang"), folder);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(next.isEmpty());
    EXPECT_NE(first, next);
    // Eight facets each: 84 + 8 * 50 bytes.
    EXPECT_EQ(QFileInfo(first).size(), 484);
    // The same size again shows that the second print neither emptied nor extended the first.
    EXPECT_EQ(QFileInfo(next).size(), 484);
}

TEST(PrintShell, MeshWithoutFacesWritesNothing) {
    MeshOperationCls empty;
    QTemporaryDir tmp;
    // An empty path is how a failed print is reported. The folder must stay empty too, so no
    // reserved file may be left behind.
    EXPECT_TRUE(Printer3DOps::print3DMesh(empty, -2.0f, QStringLiteral("x"), tmp.path()).isEmpty());
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
