// Limits of the mesh readers: OBJ numbers and indices that do not fit are refused (never read
// as other geometry), the skin-weight and tag lines cannot reach the parser's unchecked
// conversions, and files larger than the memory they need are refused before reading.
#include "meshiotestutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>

#include "core/io/meshgeometryreaders.h"

namespace {

using namespace meshio;

const char* kFourVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";

// Peak resident memory of this process (VmHWM), in bytes.
uint64_t peakResidentBytes() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

}  // namespace

// Each file would load as other geometry (or hit undefined behaviour in the parser) if the
// number were read as the parser reads it; the import refuses it with the reason, and the
// mesh that was there stays.
TEST(ReaderLimits, OverflowingObjNumbersAreRefused) {
    const struct {
        const char* name;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"index 4294967299 (wraps to 3)", QByteArray(kFourVertices) + "f 1 2 4294967299\n", "does not fit in 32 bits"},
        {"index -4294967295 (wraps to -1)", QByteArray(kFourVertices) + "f -4294967295 2 3\n", "does not fit in 32 bits"},
        {"index 99999999999999999999", QByteArray(kFourVertices) + "f 1 2 99999999999999999999\n",
         "does not fit in 32 bits"},
        {"texture index 4294967297", QByteArray(kFourVertices) + "vt 0 0\nf 1/1 2/1 3/4294967297\n",
         "does not fit in 32 bits"},
        {"normal index 2^40", QByteArray(kFourVertices) + "vn 0 0 1\nf 1//1 2//1 3//1099511627776\n",
         "does not fit in 32 bits"},
        {"face after a lone CR", QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\rf 1 2 4294967299\n"),
         "does not fit in 32 bits"},
        {"exponent 2147483648 (read as 0)", "v 1e2147483648 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "exponent is out of range"},
        {"exponent 2147483647", "v 1e2147483647 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "exponent is out of range"},
        {"negative exponent", "v 1e-2147483649 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "exponent is out of range"},
        {"exponent in a colour", "v 0 0 0 1 1e2147483648 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "exponent is out of range"},
        {"exponent in a normal", QByteArray(kFourVertices) + "vn 0 1e99999 0\nf 1 2 3\n", "exponent is out of range"},
        {"exponent in a texture coordinate", QByteArray(kFourVertices) + "vt 0 1e2147483648\nf 1 2 3\n",
         "exponent is out of range"},
        {"infinite texture coordinate", QByteArray(kFourVertices) + "vt 1e400 0\nf 1/1 2/1 3/1\n", "not a finite number"},
        {"empty exponent", "v 1e 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite number"},
        {"weights after a #", QByteArray(kFourVertices) + "vw 0 1 # 2147483649 1\nf 1 2 3\n", "vertex weight"},
        {"weight joint 2^31", QByteArray(kFourVertices) + "vw 0 2147483648 1\nf 1 2 3\n", "vertex weight"},
        {"tag line", QByteArray(kFourVertices) + "t crease 2000000000/0/0 1 2\nf 1 2 3\n", "tag lines"},
        {"zero byte", QByteArray(kFourVertices) + QByteArray("f 1 2 3\n\0\n", 10), "zero byte"},
        {"line over 1 MiB", QByteArray(kFourVertices) + "# " + QByteArray(1 << 20, 'x') + "\nf 1 2 3\n",
         "longer than 1 MiB"},
    };
    QTemporaryDir dir;
    auto current = meshtest::makeOctahedron(2.0f);
    const auto facesBefore = current->faces;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.obj");
        ASSERT_TRUE(writeFile(path, c.text));
        testsupport::LogCapture log;
        EXPECT_FALSE(current->loadMeshFromDisc(path));
        EXPECT_TRUE(log.contains(c.reason)) << log.lines().join("\n").toStdString();
        EXPECT_EQ(current->importProblem, ImportProblem::Malformed);
        EXPECT_EQ(current->faces, facesBefore);
    }
}

// Numbers that are ordinary, however written, still load: the checks refuse only what the
// parser would misread.
TEST(ReaderLimits, OrdinaryNumberShapesStillLoad) {
    const QByteArray text = "# comment\n"
                            "v -1.5e+00 0 .0\n"
                            "v +1. -0.0E-3 0\n"
                            "v 0 1e0 0 0.5 0.5 0.5\n"
                            "v 1 1 0 # trailing comment\n"
                            "vt 0.25 0.75 # comment\n"
                            "vn 0 0 1\n"
                            "vw 0 1 0.5 2 0.5\n"
                            "s off\n"
                            "f 1/1 2/1 3/1\r\n"
                            "f -1/-1 -3/-1 -2/-1\n"
                            "f 0000000002 4 3\n";
    ImportedGeometry g;
    std::string error;
    ASSERT_TRUE(parseObjGeometry(text.toStdString(), g, error)) << error;
    ASSERT_EQ(g.positions.size(), 4u);
    EXPECT_EQ(g.positions[0], glm::vec3(-1.5f, 0, 0));
    EXPECT_EQ(g.positions[1], glm::vec3(1.0f, -0.0f, 0));
    ASSERT_EQ(g.triangles.size(), 3u);
    EXPECT_EQ(g.triangles[1], (std::array<int32_t, 3>{3, 1, 2}));
    EXPECT_EQ(g.triangles[2], (std::array<int32_t, 3>{1, 3, 2}));
}

// Each reader estimates what the import will take and refuses a file that needs more
// memory than there is, before reading its geometry.
TEST(ReaderLimits, FilesNeedingMoreMemoryThanAvailableAreRefused) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        bool (*read)(const QString&, ImportedGeometry&, std::string&, const ReadLimits&);
    } cases[] = {
        {"m.obj", QByteArray(kFourVertices) + "f 1 2 3\nf 2 4 3\n", readObjGeometry},
        {"m.stl", binaryStl(octaCorners()), readStlGeometry},
        {"m2.stl", asciiStl(octaCorners()), readStlGeometry},
        {"m.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                  "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         readPlyGeometry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        ImportedGeometry g;
        std::string error;
        EXPECT_TRUE(c.read(path, g, error, ReadLimits{1 << 20})) << error;  // 1 MiB is plenty
        EXPECT_FALSE(c.read(path, g, error, ReadLimits{256}));
        EXPECT_NE(error.find("MB of memory to import, more than the 0 MB available"), std::string::npos) << error;
        EXPECT_TRUE(g.positions.empty());
    }
}

// A 2 GB sparse file (zeros) is refused at once, without taking its size in memory.
TEST(ReaderLimits, HugeSparseFilesAreRefusedWithoutReadingThemIntoMemory) {
    QTemporaryDir dir;
    const qint64 size = qint64(2) << 30;
    const struct {
        const char* name;
        const char* reason;
        ImportProblem problem;
    } cases[] = {
        {"sparse.obj", "zero byte", ImportProblem::Malformed},
        {"sparse.stl", "not a readable STL", ImportProblem::Malformed},
        {"sparse.ply", "does not start with", ImportProblem::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (!f.resize(size)) GTEST_SKIP() << "no sparse files in " << dir.path().toStdString();
        f.close();
        const uint64_t peakBefore = peakResidentBytes();
        MeshOperationCls m;
        testsupport::LogCapture log;
        EXPECT_FALSE(m.loadMeshFromDisc(path));
        EXPECT_TRUE(log.contains(c.reason)) << log.lines().join("\n").toStdString();
        EXPECT_EQ(m.importProblem, c.problem);
        EXPECT_LT(peakResidentBytes(), peakBefore + (uint64_t(256) << 20)) << "the import took the file's size";
        QFile::remove(path);
    }
}

// A folder or a missing path is told apart from a malformed file.
TEST(ReaderLimits, FolderAndMissingPathsSayWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.obj"));
    const struct {
        QString path;
        ImportProblem problem;
        const char* log;
    } cases[] = {
        {dir.filePath("folder.obj"), ImportProblem::IsFolder, "a folder"},
        {dir.filePath("missing.obj"), ImportProblem::NotFound, "file not found"},
        {dir.filePath("notes.txt"), ImportProblem::UnknownType, "not an OBJ, STL or PLY"},
    };
    for (const auto& c : cases) {
        MeshOperationCls m;
        testsupport::LogCapture log;
        EXPECT_FALSE(m.loadMeshFromDisc(c.path));
        EXPECT_EQ(m.importProblem, c.problem);
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
    }
}

// The memory check reads MemAvailable (what the kernel can hand out without swapping), never
// MemFree, from a meminfo text of any length.
TEST(ReaderLimits, AvailableMemoryComesFromMemAvailable) {
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"MemTotal:       32768000 kB\nMemFree:         1522688 kB\nMemAvailable:   21950464 kB\nBuffers: 1 kB\n",
         21950464ull * 1024},
        {"MemFree: 100 kB\nMemAvailable: 7 kB", 7ull * 1024},         // last line without an end
        {"MemAvailable:\t0 kB\n", 0},                                 // nothing left
        {"MemTotal: 1000 kB\nMemFree: 900 kB\n", 0},                  // old kernels: no field
        {"MemAvailableX: 5 kB\nMemAvailable: x kB\n", 0},             // not a number
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(memAvailableFromMeminfo(c.text), c.bytes);
    }
    // The machine's own figure is MemAvailable as the kernel reports it now (within what
    // changes between two reads), not the free pages.
    std::ifstream meminfo("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(meminfo)), std::istreambuf_iterator<char>());
    const uint64_t reported = memAvailableFromMeminfo(text);
    ASSERT_GT(reported, 0u) << "this kernel reports no MemAvailable";
    const uint64_t read = availableMemoryBytes(ReadLimits());
    const uint64_t slack = uint64_t(256) << 20;
    EXPECT_LT(read, reported + slack);
    EXPECT_GT(read + slack, reported);
}
