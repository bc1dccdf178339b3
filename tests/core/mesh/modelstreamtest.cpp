// The ".kiq" model stream: layout, round trips, corrupt files, landmark store, side files.
#include "meshtestutil.h"

#include "core/io/examplemodel.h"
#include "core/io/modelstream.h"

#include "support/testsupport.h"

#include <QDir>
#include <QImageReader>
#include <QTextStream>

#include <glm/gtc/matrix_transform.hpp>

#include <climits>
#include <map>
#include <cmath>
#include <cstring>

using namespace meshtest;

namespace {

// Octahedron with 70 landmark slots: slots 0..5 on vertices 1..6 by face and (u, v).
std::unique_ptr<MeshOperationCls> smallModel() {
    // Radius 10 puts the six corners at ±10 on the axes; with the placeholder this gives 7
    // vertices and 9 faces, the counts that the byte offsets in the corruption test are built on.
    auto m = makeOctahedron(10.0f);
    m->buildVertFaces();
    m->fmi.assign(kFmiCount, 0);
    // Slot i gets vertex i + 1 because vertex 0 is the placeholder, so an entry of 0 can stand for
    // an unset slot. Slots 6 to 69 stay 0.
    for (int i = 0; i < 6; ++i) m->fmi[i] = i + 1;
    // With false, the landmarks are synchronised from the vertex, face and (u, v) data rather than
    // from positions. The vertex list must be filled before this call.
    m->syncFmiAndUV(false);
    // Distinct ids from 100 to 105 make a lost or swapped id visible when two streams are compared
    // byte by byte.
    for (int i = 0; i < 6; ++i) m->verts[i + 1].v_id = 100.0f + i;
    return m;
}

// A failed save is reported but does not stop the test; the result is then whatever the path
// holds, or empty bytes if it cannot be opened. Use a new path for each stream that must remain on
// disk.
QByteArray streamBytes(const MeshOperationCls& m, const QString& path) {
    EXPECT_TRUE(m.saveDtStream(str(path)));
    return readAll(path);
}

// Overwrites sizeof(T) bytes in the machine's byte order. There is no bounds check, so offset +
// sizeof(T) must lie within the array. Calling data() detaches the array first, so another
// QByteArray sharing the same buffer keeps its bytes.
template <typename T>
void put(QByteArray& b, qint64 offset, T value) {
    std::memcpy(b.data() + offset, &value, sizeof value);
}

// Besides returning the result, this checks the parser's contract for each input: an empty error
// text on success and a non-empty one on failure. Both outputs are optional, and `out` is replaced
// on failure too.
bool parses(const QByteArray& b, ModelStreamContent* out = nullptr, std::string* why = nullptr) {
    ModelStreamContent c;
    std::string error;
    const bool ok = parseModelStream(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<uint64_t>(b.size()), c, error);
    if (ok) EXPECT_TRUE(error.empty());
    else EXPECT_FALSE(error.empty());
    if (out) *out = std::move(c);
    if (why) *why = error;
    return ok;
}

// A mesh holding exactly what a stream content holds (no post-processing).
std::unique_ptr<MeshOperationCls> meshFrom(ModelStreamContent&& c) {
    // The fields are moved straight across because loadDtStream would also turn the vertices into
    // the body frame, and a second save would then differ from the first. The content must not be
    // read again afterwards.
    auto m = std::make_unique<MeshOperationCls>();
    m->verts = std::move(c.verts);
    m->faces = std::move(c.faces);
    m->uvSelectors = std::move(c.uvSelectors);
    m->fmi = std::move(c.fmi);
    m->fmiFace = std::move(c.fmiFace);
    m->fmiUV = std::move(c.fmiUV);
    return m;
}

// Largest distance between `a` mapped rigidly onto `b` and `b`.
float rigidResidual(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b) {
    // The empty mesh only gives access to calRigidRT; the points come from the arguments. Both
    // lists need the same length and order, since point i of one is compared with point i of the
    // other.
    MeshOperationCls m;
    const glm::mat4 r = m.calRigidRT(a, b);
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, glm::distance(glm::vec3(r * glm::vec4(a[i], 1)), b[i]));
    return worst;
}

// The placeholder at index 0 is included, so the indices still match the mesh's vertex numbers.
std::vector<glm::vec3> positions(const std::vector<VertItem>& v) {
    std::vector<glm::vec3> p;
    p.reserve(v.size());
    for (const VertItem& x : v) p.push_back(x.vert);
    return p;
}

// glm takes columns, so the frame's first axis is model z, its second model y and its third model
// x. The cross product of the first two is (-1, 0, 0), so this is a left-handed frame and cannot
// be compared as if it were a rotation.
const glm::mat3 kAlignedFaceFrame(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));

float frameError(const glm::mat3& a, const glm::mat3& b) {
    float e = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) e = std::max(e, std::abs(a[c][r] - b[c][r]));
    return e;
}

}  // namespace

TEST(ModelStream, LandmarkTailOffset) {
    // A 16 byte header, 64 bytes per vertex and 16 bytes for each face and each selector: 16 + 64
    // * 1000 + 16 * 2000 + 16 * 2000 = 128016.
    EXPECT_EQ(modelStreamTailOffset(1000, 2000, 2000), 128016u);

    HooksGuard guard(4);
    std::vector<glm::vec3> p(1000);
    for (int i = 0; i < 1000; ++i) p[i] = glm::vec3(std::sin(i * 0.1f), std::cos(i * 0.37f), i * 0.01f);
    std::vector<glm::ivec3> f = {{0, 0, 0}};
    // The remainders keep the three indices different and within 1 to 999, so the 1999 real faces
    // never use the placeholder vertex.
    for (int i = 1; i < 2000; ++i) f.push_back({1 + i % 999, 1 + (i + 1) % 999, 1 + (i + 2) % 999});
    auto m = makeMesh(p, f);
    m->fmi.assign(kFmiCount, 0);
    // The values 10 to 79 are all different and non-zero, so a list written one slot too early or
    // too late fails the comparison below.
    for (int i = 0; i < kFmiCount; ++i) m->fmi[i] = 10 + i;
    QTemporaryDir dir;
    const QString path = dir.filePath("tail.kiq");
    const QByteArray bytes = streamBytes(*m, path);
    // This has to stop the test on a short file, because memcmp would otherwise read past the end
    // of the buffer.
    ASSERT_GE(bytes.size(), 128016 + 4 * kFmiCount);
    EXPECT_EQ(std::memcmp(bytes.constData() + 128016, m->fmi.data(), 4 * kFmiCount), 0);
    MeshOperationCls loaded;
    ASSERT_TRUE(loaded.loadDtStream(str(path)));
    EXPECT_EQ(loaded.fmiStreamOffset, 128016);
    EXPECT_EQ(loaded.streamLoaded, 1);
}

TEST(ModelStream, WriteParseWriteIsByteIdentical) {
    for (const bool example : {false, true}) {
        HooksGuard guard(1);
        std::unique_ptr<MeshOperationCls> m = example ? makeExampleHead().mesh : smallModel();
        QTemporaryDir dir;
        const QByteArray first = streamBytes(*m, dir.filePath("a.kiq"));
        ModelStreamContent c;
        ASSERT_TRUE(parses(first, &c));
        // Notes record repairs made while parsing. An intact file must need none, or the second
        // stream could differ from the first.
        EXPECT_TRUE(c.notes.empty());
        EXPECT_EQ(c.verts.size(), m->verts.size());
        EXPECT_EQ(c.faces, m->faces);
        EXPECT_EQ(c.uvSelectors, m->uvSelectors);
        EXPECT_EQ(c.fmi, m->fmi);
        EXPECT_EQ(c.fmiFace, m->fmiFace);
        EXPECT_EQ(c.fmiUV, m->fmiUV);
        const QByteArray second = streamBytes(*meshFrom(std::move(c)), dir.filePath("b.kiq"));
        EXPECT_TRUE(first == second) << "example " << example;
        // The 32 bytes per face are its record and its selector. After the landmark list come two
        // 4 byte counts, then a 4 byte face and an 8 byte (u, v) per landmark. The small model
        // takes 16 + 448 + 288 + 280 + 8 + 840 = 1880 bytes.
        EXPECT_EQ(first.size(), 16 + 64 * int(m->verts.size()) + 32 * int(m->faces.size()) + 4 * kFmiCount + 8 +
                                    12 * kFmiCount);
    }
}

TEST(ModelStream, LoadingRebuildsAndKeepsTheRecords) {
    struct Case {
        const char* name;
        ExampleHeadParams params;
    };
    ExampleHeadParams big;
    big.latitudeRings = 600;
    big.longitudeSegments = 500;  // 300,003 vertices
    // The texture plays no part in the stream, so a small one keeps the large case cheap.
    big.textureWidth = 64;
    big.textureHeight = 32;
    const Case cases[] = {{"example", ExampleHeadParams{}}, {"300k", big}};
    for (const Case& c : cases) {
        HooksGuard guard(1);
        ExampleHead head = makeExampleHead(c.params);
        const MeshOperationCls& m = *head.mesh;
        // Establishes that the weights start at 0, so the value set on vertex 7 below is the only
        // one that loading has to reset. The reference `m` sees that change, as it names the same
        // mesh.
        for (const VertItem& v : m.verts) ASSERT_EQ(v.color_weight, 0.0f);
        head.mesh->verts[7].color_weight = 3.0f;  // must read back as 0
        QTemporaryDir dir;
        const std::string path = str(dir.filePath("m.kiq"));
        ASSERT_TRUE(m.saveDtStream(path));

        MeshOperationCls loaded;
        ASSERT_TRUE(loaded.loadDtStream(path)) << c.name;
        EXPECT_EQ(loaded.faces, m.faces);
        EXPECT_EQ(loaded.uvSelectors, m.uvSelectors);
        EXPECT_EQ(loaded.fmiFace, m.fmiFace);
        EXPECT_EQ(loaded.fmiUV, m.fmiUV);
        EXPECT_EQ(loaded.fmi, m.fmi);
        EXPECT_EQ(loaded.fmiBackup, m.fmi);
        EXPECT_EQ(loaded.verts[7].color_weight, 0.0f);
        EXPECT_EQ(loaded.verts[7].v_id, m.verts[7].v_id);
        EXPECT_EQ(loaded.verts[7].uvs[1], m.verts[7].uvs[1]);
        EXPECT_EQ(loaded.dirty, 1);
        // The rebuild turned the head into its body frame: a rigid motion of the stored
        // positions, after which the frame is the aligned face frame.
        EXPECT_LT(rigidResidual(positions(m.verts), positions(loaded.verts)), 1e-3f) << c.name;
        EXPECT_LT(frameError(loaded.model_csys, kAlignedFaceFrame), 1e-4f) << c.name;
        // The landmarks are fitted separately from the vertices, against the generator's own
        // positions, so landmarks that failed to turn with the mesh would show here or in the
        // frame check.
        std::vector<glm::vec3> truth(head.landmarks.begin(), head.landmarks.end());
        EXPECT_LT(rigidResidual(truth, loaded.fmiCoords), 1e-3f) << c.name;

        // Saving the loaded mesh and loading it again changes nothing but rounding.
        const std::string again = str(dir.filePath("again.kiq"));
        ASSERT_TRUE(loaded.saveDtStream(again));
        MeshOperationCls reloaded;
        ASSERT_TRUE(reloaded.loadDtStream(again));
        EXPECT_EQ(reloaded.faces, loaded.faces);
        EXPECT_EQ(reloaded.fmi, loaded.fmi);
        float worst = 0;
        // Positions are compared directly, without a rigid fit: the first load already aligned the
        // mesh, so the second alignment should leave it where it is.
        for (size_t i = 0; i < loaded.verts.size(); ++i)
            worst = std::max(worst, glm::distance(loaded.verts[i].vert, reloaded.verts[i].vert));
        EXPECT_LT(worst, 1e-3f) << c.name;
    }
}

TEST(ModelStream, TruncatedFilesFailAtEveryCutPoint) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    const QByteArray full = streamBytes(*smallModel(), dir.filePath("full.kiq"));
    ASSERT_TRUE(parses(full));
    // Each length from 0 to one byte short of the full file is tried, so cuts inside a record,
    // between blocks and within the landmark counts are all covered.
    for (int cut = 0; cut < full.size(); ++cut) EXPECT_FALSE(parses(full.left(cut))) << "cut at " << cut;
    EXPECT_TRUE(parses(full + QByteArray(5, 'x')));  // bytes after the landmark block are ignored
}

TEST(ModelStream, CorruptFilesAreRefusedWithAReason) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    const QByteArray good = streamBytes(*smallModel(), dir.filePath("good.kiq"));
    // The small model has 7 vertices and 9 faces, so the faces start at 16 + 448 = 464, the
    // landmark list at 464 + 288 = 752 and the landmark block's counts at 752 + 280 = 1032.
    const qint64 faceBlock = 16 + 64 * 7;
    const qint64 fmiBlock = faceBlock + 16 * 9 * 2;
    const qint64 landmarkCounts = fmiBlock + 4 * kFmiCount;
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        const char* reason;
    };
    // The huge counts would overflow 32 bit sizes: 0x40000000 faces of 16 bytes wrap to 0. A zero
    // count instead makes the file longer than needed, so a length check alone cannot refuse it.
    // Index 7 is the first invalid one for vertices 0 to 6; offsets + 4 and + 8 in a face record
    // reach its second and third corner.
    const Case cases[] = {
        {"huge vertex count", [](QByteArray& b) { put<uint32_t>(b, 0, 0xFFFFFFFFu); }, "truncated or corrupt"},
        {"huge face count", [](QByteArray& b) { put<uint32_t>(b, 4, 0x40000000u); }, "truncated or corrupt"},
        {"huge landmark count", [](QByteArray& b) { put<uint32_t>(b, 12, 0x7FFFFFFFu); }, "truncated or corrupt"},
        {"no vertices", [](QByteArray& b) { put<uint32_t>(b, 0, 0u); }, "no vertices"},
        {"no faces", [](QByteArray& b) { put<uint32_t>(b, 4, 0u); }, "no faces"},
        {"zero landmarks", [](QByteArray& b) { put<uint32_t>(b, 12, 0u); }, "no landmark slots"},
        {"face index out of range", [=](QByteArray& b) { put<int32_t>(b, faceBlock + 16 * 3 + 4, 7); }, "outside the 7 vertices"},
        {"negative face index", [=](QByteArray& b) { put<int32_t>(b, faceBlock + 16 * 3 + 8, INT_MIN); }, "outside the 7 vertices"},
        {"huge landmark block", [=](QByteArray& b) { put<uint32_t>(b, landmarkCounts, 0xFFFFFFFFu); }, "landmark block declares"},
        {"NaN position", [](QByteArray& b) { put<float>(b, 16 + 64 * 3, std::nanf("")); },
         "vertex 3 has a position that is not a finite number"},
        {"infinite position", [](QByteArray& b) { put<float>(b, 16 + 64 * 6 + 8, -HUGE_VALF); },
         "vertex 6 has a position that is not a finite number"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the damage from adding up, so the reason found belongs to
        // this one change.
        QByteArray bad = good;
        c.damage(bad);
        std::string why;
        EXPECT_FALSE(parses(bad, nullptr, &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;

        // Through the mesh object: a log line, false, and the mesh untouched.
        const QString path = dir.filePath("bad.kiq");
        ASSERT_TRUE(writeBytes(path, bad));
        // A new mesh for each case means that data found after the failed load can only have come
        // from that load.
        MeshOperationCls m;
        testsupport::LogCapture log;
        EXPECT_FALSE(m.loadDtStream(str(path))) << c.name;
        EXPECT_TRUE(log.contains("loadDtStream failed")) << c.name;
        EXPECT_TRUE(m.verts.empty() && m.faces.empty() && m.fmi.empty()) << c.name;
        EXPECT_EQ(m.streamLoaded, 0);
    }
    MeshOperationCls m;
    EXPECT_FALSE(m.loadDtStream(str(dir.filePath("missing.kiq"))));
}

TEST(ModelStream, RepairsKeepTheMeshUsable) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    // Landmark 6 names a vertex beyond the mesh; one selector too few.
    auto m = smallModel();
    // The mesh has vertices 0 to 6, so 99 cannot be kept and must be read as an unset slot.
    m->fmi[6] = 99;
    // Full-length lists make the landmark block itself well formed, which leaves just two repairs
    // to be noted.
    m->fmiFace.assign(kFmiCount, 0);
    m->fmiUV.assign(kFmiCount, glm::vec2(0));
    m->fmiFace[0] = 1;
    // This leaves 8 selectors for 9 faces. The parser has to add a default one so that faces and
    // selectors can share an index.
    m->uvSelectors.pop_back();
    ModelStreamContent c;
    ASSERT_TRUE(parses(streamBytes(*m, dir.filePath("r.kiq")), &c));
    EXPECT_EQ(c.uvSelectors.size(), c.faces.size());
    EXPECT_EQ(c.uvSelectors.back(), makeUVSelector(0));
    EXPECT_EQ(c.fmi[6], 0);
    EXPECT_EQ(c.notes.size(), 2u);

    // A landmark block that does not match the list, and a short landmark list.
    auto s = smallModel();
    // The file now has 10 landmarks but only 4 landmark faces. The ten are kept, the list is
    // filled with zeros up to its full length, and the mismatched block is dropped as a whole.
    s->fmi.resize(10);
    s->fmiFace.resize(4);
    ASSERT_TRUE(parses(streamBytes(*s, dir.filePath("s.kiq")), &c));
    EXPECT_EQ(c.fmi.size(), size_t(kFmiCount));
    EXPECT_EQ(c.fmi[9], s->fmi[9]);
    EXPECT_EQ(c.fmi[10], 0);
    EXPECT_TRUE(c.fmiFace.empty() && c.fmiUV.empty());
    MeshOperationCls loaded;
    ASSERT_TRUE(loaded.loadDtStream(str(dir.filePath("s.kiq"))));
    EXPECT_EQ(loaded.fmiCoords.size(), size_t(kFmiCount));
    // Without the block, the position has to come from the vertex list: slot 2 names vertex 3.
    EXPECT_EQ(loaded.fmiCoords[2], loaded.verts[3].vert);
}

TEST(ModelStream, FirstLandmarkZeroMeansNoLandmarkBlock) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    auto m = smallModel();
    // Slot 0 decides whether the block counts as present, even though slots 1 to 5 still hold
    // landmarks.
    m->fmi[0] = 0;
    m->fmi[1] = 4;
    ModelStreamContent c;
    ASSERT_TRUE(parses(streamBytes(*m, dir.filePath("z.kiq")), &c));
    EXPECT_FALSE(c.landmarkBlockRead);
    EXPECT_TRUE(c.fmiFace.empty() && c.fmiUV.empty());
    // The first slot reads back as 4, the value saved in slot 1, and not as the 0 that was saved
    // there. Do not rely on slot 0 surviving a save when it is unset.
    EXPECT_EQ(c.fmi[0], 4);
}

TEST(ModelStream, ChestMarksNeedTheFirstFiveLandmarks) {
    QTemporaryDir dir;
    for (const bool gap : {false, true}) {
        HooksGuard guard(2);
        auto m = smallModel();
        // With the faces, (u, v) and positions gone, loading has only the vertex list to work
        // from.
        m->fmiFace.clear();
        m->fmiUV.clear();
        m->fmiCoords.clear();
        if (gap) m->fmi[2] = 0;
        const std::string path = str(dir.filePath("chest.kiq"));
        ASSERT_TRUE(m->saveDtStream(path));
        MeshOperationCls loaded;
        ASSERT_TRUE(loaded.loadDtStream(path));
        // The chest marks are all or nothing: one unset landmark among the first five leaves the
        // list empty rather than shorter.
        if (gap) EXPECT_TRUE(loaded.cFmi.empty());
        else EXPECT_EQ(loaded.cFmi, (std::vector<int>{1, 2, 3, 4, 5}));
        // The bounding box extremes of a chest scan land in slots 5..10.
        for (int slot = 5; slot <= 10; ++slot) EXPECT_GT(loaded.fmi[slot], 0) << slot;
    }
}

TEST(ModelStream, LandmarkStoreRewritesOnlyTheTail) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.kiq");
    ASSERT_TRUE(makeExampleHead().mesh->saveDtStream(str(path)));
    const QByteArray before = readAll(path);
    // updateFmiStream takes no path and gets the target file through this hook. The guard puts the
    // hook back at the end of the test.
    meshHooks().kiqPath = [path] { return path; };

    MeshOperationCls m;
    ASSERT_TRUE(m.loadDtStream(str(path)));
    // Move landmark 30 to corner c of another face.
    m.fmiFace[30] = 1000;
    // u weighs corner c, v corner b, and the rest goes to corner a, so (1, 0) lies exactly on c.
    // The sync that follows turns this into the vertex number checked at the end.
    m.fmiUV[30] = glm::vec2(1.0f, 0.0f);
    m.syncFmiAndUV(false);
    testsupport::LogCapture log;
    ASSERT_TRUE(m.updateFmiStream());
    EXPECT_TRUE(log.contains("update key points success!" + path));
    const QByteArray after = readAll(path);
    // Loading turned the vertices in memory, so rewriting the whole file would change these bytes.
    // Equality shows that only the part from the landmark list onwards was touched.
    EXPECT_TRUE(after.left(m.fmiStreamOffset) == before.left(m.fmiStreamOffset));
    ModelStreamContent c;
    ASSERT_TRUE(parses(after, &c));
    EXPECT_EQ(c.fmi, m.fmi);
    EXPECT_EQ(c.fmiFace[30], 1000);
    EXPECT_EQ(c.fmi[30], m.faces[1000].c);

    // A mesh whose faces changed since it was read no longer matches the file.
    m.faces.pop_back();
    // One face fewer puts the computed tail 16 bytes earlier, where the file still holds
    // selectors, so storing has to be refused before a byte is written.
    EXPECT_FALSE(m.updateFmiStream());
    EXPECT_TRUE(readAll(path) == after);

    // A mesh neither imported nor read from a stream stores nothing.
    auto fresh = smallModel();
    EXPECT_FALSE(fresh->updateFmiStream());
    EXPECT_TRUE(readAll(path) == after);
}

TEST(ModelStream, ImportedMeshesWriteKeyPointsInTheFileCoordinates) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    meshHooks().desktopFolder = [&dir] { return dir.path(); };
    meshHooks().modelId = [] { return QString("C01_D02_E03_20240101120000"); };
    auto m = smallModel();
    // This flag makes updateFmiStream write a text file of key points instead of patching a
    // stream.
    m->thirdParty = 1;
    // Must be copied before the motion below. The pairs of original and current vertices are what
    // allow the key points to be mapped back into the file's coordinates.
    m->originalVerts = m->verts;
    // The current model coordinates: the file's turned and moved.
    const glm::mat4 motion = glm::translate(glm::mat4(1), glm::vec3(5, -3, 2)) *
                             glm::rotate(glm::mat4(1), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    for (VertItem& v : m->verts) v.vert = glm::vec3(motion * glm::vec4(v.vert, 1));
    // resize only sets slots that do not exist yet, so the six landmarks have to be moved
    // explicitly in the next step.
    m->fmiCoords.resize(kFmiCount, m->verts[0].vert);
    for (int i = 0; i < 6; ++i) m->fmiCoords[i] = m->verts[i + 1].vert;
    ASSERT_TRUE(m->updateFmiStream());
    QFile f(dir.filePath("ORVEX/C01_D02_E03_20240101120000_kpts.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Unset slots take up a line too, so the line number gives the slot.
    ASSERT_EQ(lines.size(), kFmiCount);
    for (int i = 0; i < 6; ++i) {
        const QStringList xyz = lines[i].split('\t');
        ASSERT_EQ(xyz.size(), 3);
        const glm::vec3 p(xyz[0].toFloat(), xyz[1].toFloat(), xyz[2].toFloat());
        EXPECT_LT(glm::distance(p, m->originalVerts[i + 1].vert), 1e-3f) << lines[i].toStdString();
    }
    // An id that is not a plain file name writes nothing.
    meshHooks().modelId = [] { return QString("../escape"); };
    EXPECT_FALSE(m->updateFmiStream());
    // From the ORVEX subfolder, "../escape" would lead to this path, one level up.
    EXPECT_FALSE(QFile::exists(dir.filePath("escape_kpts.txt")));
    // Clipped since the import: the pairing is gone.
    meshHooks().modelId = [] { return QString("id"); };
    // With 6 vertices against 7 originals, the two lists no longer correspond and no mapping back
    // can be computed.
    m->verts.pop_back();
    EXPECT_FALSE(m->updateFmiStream());
}

// Landmarks placed on an imported mesh and stored come back when the same file is opened
// again: the stored key-points file is read when no landmark file lies beside the mesh; the
// slots without landmark stay unset; a file beside the mesh still wins.
TEST(ModelStream, StoredKeyPointsOfAnImportedMeshComeBackAtTheNextOpening) {
    HooksGuard guard(1);
    QTemporaryDir desktop, scans;
    meshHooks().desktopFolder = [&desktop] { return desktop.path(); };
    meshHooks().modelId = [] { return QString("grid.obj"); };
    QByteArray obj;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) obj += "v " + QByteArray::number(10 * i) + " " + QByteArray::number(7 * j) + " " +
                                         QByteArray::number((i * j) % 3) + "\n";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // OBJ indices start at 1 and a row has 5 vertices. For j = 2, i = 1 this gives 12, and
            // the cell splits into (12, 13, 18) and (12, 18, 17).
            const int a = 1 + j * 5 + i;
            obj += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " " + QByteArray::number(a + 6) + "\n";
            obj += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 6) + " " + QByteArray::number(a + 5) + "\n";
        }
    const QString mesh = scans.filePath("grid.obj");
    {
        // The inner scope closes the file, which flushes it to disk before it is loaded.
        QFile f(mesh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(obj);
    }
    MeshOperationCls first;
    ASSERT_TRUE(first.loadMeshFromDisc(mesh));
    ASSERT_EQ(first.fmi, std::vector<int>(kFmiCount, 0));
    // First, middle and last slot. The vertex numbers equal the OBJ's own, since the placeholder
    // takes index 0: vertex 25 is the grid's last corner at (40, 28, 1).
    const std::map<int, int> placed = {{0, 7}, {30, 13}, {69, 25}};
    // As the landmark tools place them: on the surface, then stored from the positions.
    for (const auto& [slot, vertex] : placed) {
        first.fmi[size_t(slot)] = vertex;
        first.fmiFace[size_t(slot)] = first.vertFaces[size_t(vertex)].front();
        first.fmiCoords[size_t(slot)] = first.verts[size_t(vertex)].vert;
    }
    // With true, the positions are the source, unlike the calls with false elsewhere.
    first.syncFmiAndUV(true);
    ASSERT_TRUE(first.updateFmiStream());
    ASSERT_TRUE(QFile::exists(desktop.filePath("ORVEX/grid.obj_kpts.txt")));

    testsupport::LogCapture log;
    MeshOperationCls again;
    ASSERT_TRUE(again.loadMeshFromDisc(mesh));
    for (int slot = 0; slot < kFmiCount; ++slot) {
        const auto it = placed.find(slot);
        // Slots that were never placed must stay 0 and not snap to some nearby vertex.
        EXPECT_EQ(again.fmi[size_t(slot)], it == placed.end() ? 0 : it->second) << "slot " << slot;
    }
    EXPECT_TRUE(log.contains("from the stored key points"));
    // The lines of unset slots have to be recognised as such, not reported as malformed.
    EXPECT_FALSE(log.contains("is not three numbers"));

    // A landmark file beside the mesh is read first.
    {
        QFile f(scans.filePath("grid.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        // The comment line is skipped, so the single point belongs to slot 0. It lies 1 unit from
        // vertex 25 at (40, 28, 1) and snaps to it.
        f.write("# one point\n40 28 0\n");
    }
    MeshOperationCls beside;
    ASSERT_TRUE(beside.loadMeshFromDisc(mesh));
    EXPECT_EQ(beside.fmi[0], 25);
    // The stored file had slot 30 set, so 0 here shows that the two sources are not merged.
    EXPECT_EQ(beside.fmi[30], 0);
}

TEST(ModelStream, TextureAndCrashCopies) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    ExampleHead head = makeExampleHead();
    const QString kiqe = dir.filePath("crash.kiqe"), jpeg = dir.filePath("crash.jpeg");
    ASSERT_TRUE(head.mesh->saveDtStream(str(kiqe)));
    ASSERT_TRUE(head.mesh->saveTexture(str(jpeg)));
    EXPECT_EQ(QImageReader(jpeg).format(), QByteArray("jpeg"));
    EXPECT_EQ(QImage(jpeg).size(), head.mesh->texture.size());
    MeshOperationCls m;
    EXPECT_TRUE(m.loadDtStream(str(kiqe)));

    EXPECT_EQ(modelTexturePath("/a/b/c_20240101.kiq"), "/a/b/c_20240101.jpg");
    // A path without an extension gets one appended instead of having its last part replaced.
    EXPECT_EQ(modelTexturePath("/a/b/c"), "/a/b/c.jpg");

    testsupport::LogCapture log;
    // Missing folders are not created; saving fails and logs it.
    EXPECT_FALSE(head.mesh->saveDtStream(str(dir.filePath("no/such/folder/x.kiq"))));
    EXPECT_TRUE(log.contains("saveDtStream failed"));
    MeshOperationCls empty;
    EXPECT_FALSE(empty.saveTexture(str(dir.filePath("x.jpg"))));
}

TEST(ExampleModel, InstallationFilesAndLandmarks) {
    HooksGuard guard(1);
    QTemporaryDir dir;
    const QString folder = dir.filePath("kiq");
    QString error;
    ASSERT_TRUE(writeExampleModel(folder, &error)) << error.toStdString();
    for (const char* name : {"example.kiq", "example.jpg", "example.json"})
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name;
    EXPECT_TRUE(readAll(folder + "/example.json").startsWith("{\"Plan\""));

    // Deterministic: the same bytes twice.
    const QString again = dir.filePath("again");
    ASSERT_TRUE(writeExampleModel(again));
    EXPECT_TRUE(readAll(folder + "/example.kiq") == readAll(again + "/example.kiq"));

    const ExampleHead head = makeExampleHead();
    const MeshOperationCls& m = *head.mesh;
    EXPECT_GE(m.verts.size(), 100000u);
    // Closed and 2-manifold: every edge of the real faces is shared by exactly two faces,
    // once in each direction; vertex 0 is used by face 0 only.
    std::unordered_map<uint64_t, int> edges;
    // Starts at 1 because the placeholder face (0, 0, 0) would add edges from vertex 0 to itself.
    for (size_t f = 1; f < m.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = m.faces[f][k], b = m.faces[f][(k + 1) % 3];
            ASSERT_NE(a, 0);
            // The key holds the start vertex in the upper 32 bits and the end vertex in the lower,
            // so 3 to 5 and 5 to 3 are separate entries.
            ++edges[(uint64_t(a) << 32) | uint32_t(b)];
        }
    for (const auto& [key, count] : edges) {
        ASSERT_EQ(count, 1);
        // Swapping the halves gives the same edge in the opposite direction, which the
        // neighbouring face must supply.
        ASSERT_EQ(edges.count((key << 32) | (key >> 32)), 1u);
    }
    // Each edge is in the map twice, hence the halving. A closed surface without handles gives 2,
    // as an octahedron does: 6 - 12 + 8.
    EXPECT_EQ(int(m.verts.size() - 1) - int(edges.size() / 2) + int(m.faces.size() - 1), 2);  // Euler
    // Outward normals (counter-clockwise winding seen from outside).
    int outward = 0;
    // The origin lies inside the head, so a vertex's position serves as its outward direction.
    // Concave spots can disagree, which is why a small share is tolerated.
    for (size_t v = 1; v < m.verts.size(); ++v) outward += glm::dot(m.verts[v].norm, m.verts[v].vert) > 0;
    EXPECT_GT(outward, int(0.999 * (m.verts.size() - 1)));
    // Head-sized, millimetres, y up, face towards +z.
    head.mesh->calBoundingBox();
    // Corners 0 and 5 are diagonal opposites, so their difference is the full extent. They are
    // valid only after calBoundingBox.
    const glm::vec3 size = head.mesh->bboxCorners[5] - head.mesh->bboxCorners[0];
    EXPECT_NEAR(size.y, 220.0f, 1.0f);
    EXPECT_GT(head.landmarks[68].y, head.landmarks[8].y);
    for (int k = 0; k < kFmiCount; ++k) EXPECT_EQ(head.landmarks[k], m.verts[m.fmi[k]].vert) << k;
    for (size_t v = 1; v < m.verts.size(); ++v) ASSERT_LE(m.verts[v].vert.z, head.landmarks[kFmiNose].z);
    EXPECT_GT(head.landmarks[45].x, head.landmarks[36].x);  // point 36 on the subject's right
    EXPECT_NEAR(glm::distance(head.landmarks[39], head.landmarks[42]), 40.0f, 2.0f);

    // The texture shows the features where the landmarks are.
    auto texel = [&m](int vertex) {
        const glm::vec2 uv = m.verts[vertex].uvs[0];
        // A coordinate of exactly 1 would index one texel past the edge: with width 64 it gives
        // 64, which is clamped to 63. v is not flipped, so it runs down the image rows.
        return m.texture.pixel(std::min(int(uv.x * m.texture.width()), m.texture.width() - 1),
                               std::min(int(uv.y * m.texture.height()), m.texture.height() - 1));
    };
    const QRgb lip = texel(m.fmi[66]), skin = texel(m.fmi[29]), brow = texel(m.fmi[19]), top = texel(1);
    EXPECT_GT(qRed(lip) - qGreen(lip), 60);
    EXPECT_GT(qRed(skin), 180);
    EXPECT_LT(qRed(brow), 120);
    EXPECT_LT(qRed(top), 120);  // hair
}
