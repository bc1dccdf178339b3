// Mesh exports: file names, the STL and print files through the facade, and the OBJ with
// a baked texture (the real head's landmarks keep their colour; a closed mesh falls back
// to the plain export).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include "core/mesh/meshtestutil.h"
#include "core/deformation/iglprocesscls.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "core/io/exportnames.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/texturebake.h"
#include "support/scopedtable.h"
#include "support/artifactkeys.h"
#include "support/testsupport.h"
#include "app/wiring/paneljobs.h"
#include "core/records/scanchangehooks.h"
#include "core/system/languagessetting.h"

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(ExportNames, RunningNumberStepsOnUntilTheNameIsFree) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QStringList occupied{"mtl", "jpg"};
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "obj", occupied), "Li");
    touch(dir + "/Li.obj");
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "obj", occupied), "Li_1");
    touch(dir + "/Li_1.obj");
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "obj", occupied), "Li_2");
    touch(dir + "/Li_2.obj");
    // An export deleted by the user: two files counted, but Li_2 is taken.
    QFile::remove(dir + "/Li_1.obj");
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "obj", occupied), "Li_3");
    // A left-over texture of a deleted export also keeps its name taken.
    touch(dir + "/Li_3.jpg");
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "obj", occupied), "Li_4");
    // Other suffixes do not count; names beginning with the customer's name do (Lily after Li).
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "Li", "id1", "stl"), "Li");
    EXPECT_EQ(ExportNames::nextExportBaseName(dir, "L", "id1", "obj", occupied), "L_2");
}

TEST(ExportNames, NamesFromOutsideStayOneComponent) {
    QTemporaryDir tmp;
    const struct {
        const char* name;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"../../etc/passwd", "id", "___.._etc_passwd"},
        {"a/b\\c:d", "id", "a_b_c_d"},
        {"  ..", "id", "__"},
        {"", "a_b_c_20230101090000", "a_b_c_20230101090000"},
        {"", "", "export"},
        {"王小明", "id", "王小明"},
    };
    for (const auto& c : cases) {
        const QString base = ExportNames::nextExportBaseName(tmp.path(), QString::fromUtf8(c.name), c.fallback, "obj");
        EXPECT_EQ(base, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(QFileInfo(QDir(tmp.path()).filePath(base + ".obj")).absolutePath(), QDir(tmp.path()).absolutePath());
    }
}

// ---------------------------------------------------------------- through the facade

namespace {

class FacadeExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isValid());
        meshHooks().desktopFolder = [this] { return desktop.path(); };
        model = meshtest::makeOctahedron(10.0f);
        jsonHubs::getInstance()->JSM.store(model.get());
        connection = QObject::connect(getBackends(), &backends::exportFinished,
                                      [this](bool ok, QString path) { results.push_back({ok, path}); });
    }
    void TearDown() override {
        QObject::disconnect(connection);
        jsonHubs::getInstance()->JSM.store(nullptr);
    }
    QTemporaryDir desktop;
    std::unique_ptr<MeshOperationCls> model;
    std::vector<std::pair<bool, QString>> results;
    QMetaObject::Connection connection;
    ScopedTable<MeshHooks> savedHooks{meshHooks()};
};

}  // namespace

// Binary STL: 80 header bytes, the count, 50 bytes per facet; the second export is numbered.
TEST_F(FacadeExports, StlIs84Plus50BytesPerFace) {
    getBackends()->saveStlFile();
    getBackends()->saveStlFile();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].first);
    const QString folder = desktop.path() + "/ORVEXFiles";
    EXPECT_EQ(QFileInfo(results[0].second).absolutePath(), folder);
    EXPECT_EQ(QFileInfo(results[1].second).fileName(), QFileInfo(results[0].second).completeBaseName() + "_1.stl");
    const QByteArray stl = bytesOf(results[0].second);
    const size_t n = model->faces.size();
    ASSERT_EQ(size_t(stl.size()), 84 + 50 * n);
    EXPECT_EQ(qFromLittleEndian<quint32>(stl.constData() + 80), n);
    // Facet 1 (the first real face), corner 0: the octahedron's vertex, as stored.
    float corner[3];
    std::memcpy(corner, stl.constData() + 84 + 50 + 12, 12);
    const glm::vec3 expected = model->verts[size_t(model->faces[1].a)].vert;
    EXPECT_EQ(glm::vec3(corner[0], corner[1], corner[2]), expected);
}

// The wall thickness is any finite number above 0 (mm): it is written with its offset, and one
// outside the usual 1 to 10 mm is logged ("input value maybe invalid") and written all the
// same; text that is no such number writes nothing and the refusal says why.
TEST_F(FacadeExports, PrintThicknessOutsideTheUsualRangeIsLoggedAndWrittenNoNumberIsRefused) {
    const struct {
        const char* text;
        const char* offset;  // the logged offset of a written shell; null: refused
        bool unusual;        // "input value maybe invalid" logged
    } cases[] = {{"5", "offset: -5", false},    {"1", "offset: -1", false},   {"10", "offset: -10", false},
                 {"12", "offset: -12", true},   {"0.5", "offset: -0.5", true}, {"abc", nullptr, false},
                 {"inf", nullptr, false},       {"nan", nullptr, false},       {"", nullptr, false},
                 {"5mm", nullptr, false},       {"1e39", nullptr, false},      {"-1", nullptr, false},
                 {"0", nullptr, false}};
    const QString folder = desktop.path() + "/3dPrinter";
    std::map<QString, bool> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::LogCapture log;
        results.clear();
        const int before = QDir(folder).entryList(QDir::Files).size();
        getBackends()->printe3DMesh(c.text);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(log.contains("input value maybe invalid"), c.unusual);
        if (c.offset) {
            EXPECT_TRUE(log.contains(c.offset));
            EXPECT_TRUE(results[0].first);
            EXPECT_EQ(QFileInfo(results[0].second).absolutePath(), folder);
            EXPECT_GT(QFileInfo(results[0].second).size(), 84);
            written[c.text] = results[0].first && QFileInfo(results[0].second).size() > 84 &&
                              log.contains(c.offset) && log.contains("input value maybe invalid") == c.unusual;
        } else {
            EXPECT_FALSE(results[0].first);
            EXPECT_EQ(results[0].second, userMessageText("请输入大于%1的数字").arg("0"));
            EXPECT_TRUE(log.contains("nothing written"));
            EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), before);
        }
    }
    EXPECT_TRUE(artifactkeys::write("results-in-sight", "thickness",
                                    {{"thickness_0.5_written", written["0.5"] ? "1" : "0"},
                                     {"thickness_12_written", written["12"] ? "1" : "0"}}));
}

// A closed mesh has no disc to flatten onto: the plain export with the mesh's own texture
// coordinates, and the mesh is not changed.
TEST_F(FacadeExports, ClosedMeshFallsBackToThePlainObj) {
    const std::vector<VertItem> before = model->verts;
    testsupport::LogCapture log;
    getBackends()->saveObjFile();
    EXPECT_TRUE(log.contains("parametrization Failed!"));
    // The plain export is the expected road for a closed surface: no error on the way.
    EXPECT_TRUE(log.contains("the mesh is closed (no boundary)"));
    EXPECT_FALSE(log.contains("no boundary loop to map onto the circle"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].first);
    const QString obj = results[0].second;
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(obj).path() + "/" + QFileInfo(obj).completeBaseName() + ".mtl"));
    const QString text = QString::fromUtf8(bytesOf(obj));
    EXPECT_TRUE(text.contains("\nvt 0.1 0.1\n"));
    ASSERT_EQ(model->verts.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(model->verts[i].vert, before[i].vert);
    // No export folder can be made: reported as a failure.
    results.clear();
    meshHooks().desktopFolder = [this] { return desktop.path() + "/file"; };
    touch(desktop.path() + "/file");
    getBackends()->saveObjFile();
    getBackends()->saveStlFile();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].first);
    EXPECT_FALSE(results[1].first);
}

// Exports are client data: the folders the export makes are the user's only (0700), the
// files 0600. An export that cannot be written says why and leaves nothing behind.
TEST_F(FacadeExports, ExportsAreOwnerOnlyAndFailuresSayWhy) {
    const mode_t oldMask = ::umask(022);
    const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const QFile::Permissions folder = file | QFile::ExeOwner | QFile::ExeUser;
    getBackends()->saveStlFile();
    getBackends()->saveObjFile();
    getBackends()->printe3DMesh("5");
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        ASSERT_TRUE(r.first);
        EXPECT_EQ(QFileInfo(r.second).permissions() & 0x7777, file) << r.second.toStdString();
        EXPECT_EQ(QFileInfo(QFileInfo(r.second).path()).permissions() & 0x7777, folder) << r.second.toStdString();
    }
    // The export folder's name is taken by a file: each export fails with its reason, in the
    // user's language, in place of the path.
    results.clear();
    QTemporaryDir other;
    meshHooks().desktopFolder = [&other] { return other.path(); };
    touch(other.path() + "/ORVEXFiles");
    touch(other.path() + "/3dPrinter");
    getBackends()->saveStlFile();
    getBackends()->saveObjFile();
    getBackends()->printe3DMesh("5");
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_FALSE(r.first);
        EXPECT_EQ(r.second, QString::fromUtf8("文件无法写入"));
    }
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    ::umask(oldMask);
}

TEST(TextureBake, FlatLayoutHasNoExtent) {
    std::vector<glm::vec2> uv;
    int w = 0, h = 0;
    EXPECT_FALSE(TextureBake::bakedCoordinates({{0, 0}, {1, 0}, {2, 0}}, {}, 1024, uv, w, h));
    EXPECT_FALSE(TextureBake::bakedCoordinates({{0, 0}, {1000, 0}, {0, 0.1f}}, {}, 1024, uv, w, h));  // under a pixel
    ASSERT_TRUE(TextureBake::bakedCoordinates({{5, 5}, {-1, 1}, {3, 9}, {99, 99}}, {true, true, true, false}, 100,
                                              uv, w, h));
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(uv[1], glm::vec2(0, 0));
    EXPECT_EQ(uv[2], glm::vec2(4.0f / 6.0f, 1.0f));
}

// ---------------------------------------------------------------- the real head

namespace {

struct ObjFile {
    std::vector<glm::vec2> vt;
    std::vector<std::array<glm::ivec2, 3>> faces;  // (v, vt) per corner, 0-based
};

ObjFile readObj(const QString& path) {
    ObjFile obj;
    std::ifstream in(path.toStdString());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("vt ", 0) == 0) {
            std::istringstream s(line.substr(3));
            glm::vec2 t;
            s >> t.x >> t.y;
            obj.vt.push_back(t);
        } else if (line.rfind("f ", 0) == 0) {
            std::istringstream s(line.substr(2));
            std::array<glm::ivec2, 3> f{};
            for (int k = 0; k < 3; ++k) {
                std::string c;
                s >> c;
                int v = 0, t = 0;
                std::sscanf(c.c_str(), "%d/%d", &v, &t);
                f[size_t(k)] = glm::ivec2(v - 1, t - 1);
            }
            obj.faces.push_back(f);
        }
    }
    return obj;
}

// Mean colour of the 3 x 3 texels around (u, v) (v = 0 at the bottom row).
glm::vec3 texel(const QImage& image, glm::vec2 uv) {
    const int cx = int(uv.x * image.width()), cy = int((1.0f - uv.y) * image.height());
    glm::vec3 sum(0.0f);
    int n = 0;
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QRgb c = image.pixel(x, y);
            sum += glm::vec3(qRed(c), qGreen(c), qBlue(c));
            ++n;
        }
    return n ? sum / float(n) : sum;
}

// Per channel the smallest and largest value of the 5 x 5 texels around (u, v): where the
// colour changes fast (brows, nostrils) the flattened layout may put a landmark a texel
// or two away.
std::pair<glm::vec3, glm::vec3> texelRange(const QImage& image, glm::vec2 uv) {
    const int cx = int(uv.x * image.width()), cy = int((1.0f - uv.y) * image.height());
    glm::vec3 lo(255.0f), hi(0.0f);
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QRgb c = image.pixel(x, y);
            const glm::vec3 v(qRed(c), qGreen(c), qBlue(c));
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
    return {lo, hi};
}

}  // namespace

// The front of the head (a disc-like surface) flattened and baked: at every landmark the
// baked image shows the colour the original texture has there; the mesh is not changed.
TEST(TextureBake, RealHeadLandmarksKeepTheirColour) {
    ORVEX_REQUIRE_SHARED_DATA();
    meshtest::HooksGuard hooks(1);
    const QString dir = testsupport::sharedDataDir() + "/head";
    QTemporaryDir stage, out;
    for (const QString& f : {QString("head_mm.obj"), QString("head_mm.mtl"), QString("head.jpg")})
        ASSERT_TRUE(QFile::copy(dir + "/" + f, stage.path() + "/" + f));
    MeshOperationCls head;
    ASSERT_TRUE(head.loadMeshFromDisc(stage.path() + "/head_mm.obj"));
    const ObjFile original = readObj(dir + "/head_mm.obj");
    ASSERT_EQ(original.faces.size() + 1, head.faces.size());

    // Keep the faces in front (the face looks along +z of head_mm.obj; imported positions
    // are centred, so the file's z decides).
    std::vector<float> fileZ;
    {
        std::ifstream in((dir + "/head_mm.obj").toStdString());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("v ", 0) == 0) {
                std::istringstream s(line.substr(2));
                float x, y, z;
                s >> x >> y >> z;
                fileZ.push_back(z);
            }
    }
    std::vector<FaceItem> kept{head.faces[0]};
    std::vector<UVSelector> keptSelectors{head.uvSelectors[0]};
    std::map<int, int> keptIndex;  // file face -> exported face line
    for (size_t k = 1; k < head.faces.size(); ++k) {
        const FaceItem& f = head.faces[k];
        if (fileZ[size_t(f.a - 1)] < 20.0f || fileZ[size_t(f.b - 1)] < 20.0f || fileZ[size_t(f.c - 1)] < 20.0f) continue;
        keptIndex[int(k) - 1] = int(kept.size()) - 1;
        FaceItem g = f;
        g.index = int(kept.size());
        kept.push_back(g);
        keptSelectors.push_back(head.uvSelectors[k]);
    }
    head.faces = kept;
    head.uvSelectors = keptSelectors;
    const std::vector<VertItem> before = head.verts;

    testsupport::LogCapture log;
    const TextureBake::ObjBakeResult r =
        TextureBake::exportObjWithBakedTexture(head, out.path() + "/baked", IGLProcessCls::flattenOntoDisc, 2048);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.baked) << "the front of the head did not flatten";
    EXPECT_TRUE(log.contains("parametrization Success!"));
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(head.verts[i].vert, before[i].vert);

    const QImage baked(out.path() + "/baked.jpg");
    const QImage source(dir + "/head.jpg");
    ASSERT_FALSE(baked.isNull());
    const ObjFile exported = readObj(out.path() + "/baked.obj");
    ASSERT_EQ(exported.faces.size(), kept.size() - 1);
    QFile::remove(testsupport::artifactsDir() + "/baked-head.jpg");
    QFile::copy(out.path() + "/baked.jpg", testsupport::artifactsDir() + "/baked-head.jpg");

    std::ifstream csv((dir + "/landmarks.csv").toStdString());
    std::string line;
    std::getline(csv, line);
    int checked = 0;
    while (std::getline(csv, line)) {
        int index, vertex, face;
        float b0, b1, b2, x, y, z;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f,%f,%f,%f,%f", &index, &vertex, &face, &b0, &b1, &b2, &x, &y,
                        &z) != 9)
            continue;
        const auto at = keptIndex.find(face);
        if (at == keptIndex.end()) continue;
        const auto& of = original.faces[size_t(face)];
        const auto& ef = exported.faces[size_t(at->second)];
        for (int k = 0; k < 3; ++k) {
            if (of[size_t(k)].x != vertex) continue;
            // Exported vertex ids are shifted by the placeholder vertex.
            ASSERT_EQ(ef[size_t(k)].x, vertex + 1);
            const auto [lo, hi] = texelRange(source, original.vt[size_t(of[size_t(k)].y)]);
            const glm::vec3 got = texel(baked, exported.vt[size_t(ef[size_t(k)].y)]);
            for (int c = 0; c < 3; ++c) {
                EXPECT_GE(got[c], lo[c] - 12.0f) << "landmark " << index << " channel " << c;
                EXPECT_LE(got[c], hi[c] + 12.0f) << "landmark " << index << " channel " << c;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

// The sagittal section print: a thickness that is not a finite number above 0 and a scan
// without landmarks are refused with their reason and start no job (one outside the usual
// 1 to 10 mm starts it, with "input value maybe invalid" logged); a print is a job of the
// export panel's owner on the current scan, and opening another scan cancels it before it
// writes anything (no frame runs here, so its capture waits until the cancel).
TEST_F(FacadeExports, TheSectionPrintRefusesWhatItCannotUseAndStopsForAnotherScan) {
    const QString folder = desktop.path() + "/3dPrinter";
    auto resultsCount = [this] { return results.size(); };
    getBackends()->printe3DVerticalSection("5");
    ASSERT_EQ(resultsCount(), 1u);
    EXPECT_FALSE(results[0].first);
    EXPECT_EQ(results[0].second, userMessageText("矢状面打印需要带标记点的面部模型"));

    model->fmi.assign(kFmiCount, 1);
    model->fmiCoords.assign(kFmiCount, glm::vec3(0.0f));
    for (const char* text : {"5mm", "", "inf", "nan", "-1", "0", "1e39"}) {
        SCOPED_TRACE(text);
        results.clear();
        getBackends()->printe3DVerticalSection(text);
        ASSERT_EQ(resultsCount(), 1u);
        EXPECT_FALSE(results[0].first);
        EXPECT_EQ(results[0].second, userMessageText("请输入大于%1的数字").arg("0"));
        EXPECT_FALSE(getPanelJobs()->sectionPrint().busy());
    }
    for (const char* text : {"0.5", "12"}) {
        SCOPED_TRACE(text);
        testsupport::LogCapture log;
        results.clear();
        getBackends()->printe3DVerticalSection(text);
        ASSERT_TRUE(getPanelJobs()->sectionPrint().busy()) << "started";
        EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return log.contains("input value maybe invalid"); }, 60000));
        EXPECT_TRUE(log.contains(QString("thickness: -") + text));
        runCurrentScanChangeHooks("another scan is opened");
        EXPECT_FALSE(getPanelJobs()->sectionPrint().busy());
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return resultsCount() >= 1; }, 60000));
    }

    results.clear();
    getBackends()->printe3DVerticalSection("5");
    ASSERT_TRUE(getPanelJobs()->sectionPrint().busy());
    runCurrentScanChangeHooks("another scan is opened");
    EXPECT_FALSE(getPanelJobs()->sectionPrint().busy()) << "the scan change waits for the cancelled job";
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return resultsCount() >= 1; }, 60000));
    EXPECT_FALSE(results[0].first);
    EXPECT_EQ(results[0].second, userMessageText("已打开其他模型，导出已取消"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "nothing written";
}
