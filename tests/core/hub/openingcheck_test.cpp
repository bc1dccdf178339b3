// The check every opening makes before anything of the shown scan changes, and the hub's
// routes around it: a file that cannot be opened runs no opening step and leaves the model,
// the record and the body-part code as they were; one that can runs the steps once and is
// announced once.
#include "hubtestutil.h"

#include "core/chest/chestsample.h"
#include "core/io/modelstream.h"
#include "core/mesh/meshoperationcls.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelfilecheck.h"
#include "core/records/scanchangehooks.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/usermessage.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using hubtest::HubTest;

namespace {

const char kTetraObj[] = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
const char kTetraPly[] =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n10 0 0\n0 10 0\n0 0 10\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

// A binary STL of `facets` facets, holding `written` of them.
QByteArray binaryStl(quint32 facets, quint32 written) {
    QByteArray bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&facets), 4);
    for (quint32 f = 0; f < written; ++f) {
        const float values[12] = {0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0};
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
        bytes.append(2, '\0');
    }
    return bytes;
}

class OpeningCheck : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        BodyPartChooseBackends::setQelReconType(1);
        dir = tmp.path() + "/files/";
        QDir().mkpath(dir);
        QFile::copy(exampleFolder() + "/example.kiq", dir + "good.kiq");
        QFile::copy(exampleFolder() + "/example.jpg", dir + "good.jpg");
        QFile kiq(dir + "good.kiq");
        ASSERT_TRUE(kiq.open(QIODevice::ReadOnly));
        goodKiq = kiq.readAll();
        ASSERT_GT(goodKiq.size(), 1000);
        addScanOpeningStep("opening check test", [this](const char*) { ++steps; });
        jsonHubs::hooks().scanOpened = [this](const QString& path) { announced << path; };
        setUserMessagePresenter([this](const QString& title, const QString& text, int) { messages << title + "|" + text; });
    }
    void TearDown() override {
        addScanOpeningStep("opening check test", {});
        setUserMessagePresenter(nullptr);
        HubTest::TearDown();
    }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir + name;
        writeBytes(path, bytes);
        return path;
    }
    void takeMessages() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QString dir;
    QByteArray goodKiq;
    int steps = 0;
    QStringList announced;
    QStringList messages;
};

}  // namespace

TEST_F(OpeningCheck, TellsWhyAFileCannotBeOpened) {
    const QString unreadable = write("locked.kiq", goodKiq);
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    const bool rootReads = QFile(unreadable).open(QIODevice::ReadOnly);  // root reads it all the same
    const struct {
        const char* name;
        QString path;
        ModelFileKind kind;
        const char* reason;      // "" when it can be opened
        const char* detailWord;  // in the log detail
    } cases[] = {
        {"missing", dir + "gone.kiq", ModelFileKind::ByName, "模型文件不存在", "no such file"},
        {"a folder", dir.chopped(1), ModelFileKind::ByName, "模型路径是文件夹", "folder"},
        {"unreadable", unreadable, ModelFileKind::ByName, rootReads ? "" : "没有读取权限", rootReads ? "" : "cannot open"},
        {"unknown extension", write("notes.txt", "v 0 0 0\n"), ModelFileKind::ByName, "不支持的模型文件类型", "not a model"},
        {"upper-case .KIQ", write("upper.KIQ", goodKiq), ModelFileKind::ByName, "不支持的模型文件类型", "not a model"},
        {"empty", write("empty.kiq", QByteArray()), ModelFileKind::ByName, "文件是空的", "empty"},
        {"model stream shorter than its header", write("short.kiq", "0123456789"), ModelFileKind::ByName,
         "模型文件格式错误", "shorter than the 16-byte header"},
        {"text as a model stream", write("text.kiq", QByteArray(200, 'x')), ModelFileKind::ByName, "模型文件格式错误",
         "truncated"},
        {"truncated model stream", write("cut.kiq", goodKiq.left(goodKiq.size() / 2)), ModelFileKind::ByName,
         "模型文件格式错误", "truncated"},
        {"picture named .obj", write("picture.obj", QByteArray("\xff\xd8\xff\xe0 JFIF\n\x01\x02", 12)),
         ModelFileKind::ByName, "模型文件格式错误", "no vertex"},
        {"text named .ply", write("text.ply", "not a ply file"), ModelFileKind::ByName, "模型文件格式错误", "PLY"},
        {"truncated binary STL", write("cut.stl", binaryStl(10, 3)), ModelFileKind::ByName, "模型文件格式错误",
         "truncated"},
        {"STL shorter than its header", write("short.stl", QByteArray(40, 'a')), ModelFileKind::ByName,
         "模型文件格式错误", "shorter"},
        {"good .kiq", dir + "good.kiq", ModelFileKind::ByName, "", ""},
        {"good crash backup .kiqe", write("backup.kiqe", goodKiq), ModelFileKind::ByName, "", ""},
        {"good model stream of another name", write("scanner.raw", goodKiq), ModelFileKind::ModelStream, "", ""},
        {"good .obj", write("tetra.OBJ", kTetraObj), ModelFileKind::ByName, "", ""},
        {"good binary .stl", write("tetra.stl", binaryStl(4, 4)), ModelFileKind::ByName, "", ""},
        {"good ASCII .stl", write("ascii.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                              "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n"),
         ModelFileKind::ByName, "", ""},
        {"good .ply", write("tetra.ply", kTetraPly), ModelFileKind::ByName, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelFileCheck check = checkModelFile(c.path, c.kind);
        EXPECT_STREQ(check.reasonKey, c.reason) << check.detail;
        EXPECT_EQ(check.ok(), c.reason[0] == '\0');
        EXPECT_NE(check.detail.find(c.detailWord), std::string::npos) << check.detail;
    }
    // A good model stream hands its landmark slots over as the file holds them.
    const ModelFileCheck good = checkModelFile(dir + "good.kiq");
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream((dir + "good.kiq").toStdString(), content, error)) << error;
    EXPECT_EQ(good.landmarks, content.fmi);
    EXPECT_EQ(good.landmarks.size(), 70u);
}

TEST_F(OpeningCheck, AChestScanIsToldByItsLandmarks) {
    std::vector<int> face(70, 0), chest(70, 0), chestWithBox(70, 0), none(70, 0);
    for (int k = 0; k < 70; ++k) face[k] = 100 + k;
    for (int k = 0; k < 5; ++k) chest[k] = chestWithBox[k] = 10 + k;
    for (int k = 5; k < 11; ++k) chestWithBox[k] = 200 + k;  // the box's extreme vertices
    std::vector<int> partChest = chest;
    partChest[3] = 0;
    const struct {
        const char* name;
        std::vector<int> fmi;
        int faceCode, expected;
    } cases[] = {
        {"face scan", face, 1, 1},
        {"face scan, another face code", face, 6, 6},
        {"chest marks only", chest, 1, 2},
        {"chest marks and box extremes", chestWithBox, 0, 2},
        {"no landmarks", none, 1, 1},
        {"four chest marks", partChest, 1, 1},
        {"too few slots", std::vector<int>(5, 7), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonHubs::chestBodyTypeOfLandmarks(c.fmi, c.faceCode), c.expected);
    }
}

// The routes: a file that cannot be opened changes nothing and runs no opening step; one that
// can runs them once (also when the caller ran them itself before) and is announced once.
TEST_F(OpeningCheck, AFailedOpeningChangesNothingAndAGoodOneRunsTheStepsOnce) {
    jsonHubs hub;
    ASSERT_TRUE(hub.loadTempMeshfromDisk(dir + "good.kiq", dir + "good.jpg", 2));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(announced, QStringList{dir + "good.kiq"});
    MeshOperationCls* shown = hub.JSM.load();
    const HubScanRecord before = hub.record();
    gpu->runAll();

    const QString cut = write("cut.kiq", goodKiq.left(goodKiq.size() / 2));
    const QString notModel = write("notes.obj", "# nothing but a comment\n");
    const struct {
        const char* name;
        std::function<bool()> open;
        QString path;
        const char* reason;
    } failing[] = {
        {"scanner route, missing", [&] { return hub.loadTempMeshfromDisk(dir + "gone.kiq", dir + "gone.jpg", 1); },
         dir + "gone.kiq", "模型文件不存在"},
        {"scanner route, truncated", [&] { return hub.loadTempMeshfromDisk(cut, dir + "good.jpg", 1); }, cut,
         "模型文件格式错误"},
        {"mesh route, not a model", [&] { return hub.loadThirdPartyMesh(notModel, "0", "0", 0); }, notModel,
         "模型文件格式错误"},
        {"model file, truncated", [&] { return hub.loadJSMFromDisk(cut); }, cut, "模型文件格式错误"},
        {"model file prepared, missing", [&] { return hub.prepareOpening(dir + "gone.kiq", "test"); }, dir + "gone.kiq",
         "模型文件不存在"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        steps = 0;
        announced.clear();
        messages.clear();
        EXPECT_FALSE(c.open());
        takeMessages();
        EXPECT_EQ(steps, 0) << "an opening step ran for a file that cannot be opened";
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_EQ(hub.JSM.load(), shown);
        EXPECT_EQ(hub.record().kiqPath, before.kiqPath);
        EXPECT_EQ(hub.record().bodyType, 2);
        EXPECT_EQ(BodyPartChooseBackends::qelReconType(), 2);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("温馨提示|模型文件无法打开\n") + QString::fromUtf8(c.reason)))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].endsWith(c.path)) << messages[0].toStdString();
    }

    // The view facade's order: check and steps first, then the route under the hold (no
    // second run of the steps); the body-part code follows the file's landmarks (a face here).
    steps = 0;
    ASSERT_TRUE(hub.prepareOpening(dir + "good.kiq", "test"));
    EXPECT_EQ(steps, 1);
    ASSERT_TRUE(hub.loadJSMFromDisk(dir + "good.kiq"));
    EXPECT_EQ(steps, 1);
    EXPECT_NE(hub.JSM.load(), shown);
    EXPECT_EQ(hub.record().kiqPath, dir + "good.kiq");
    EXPECT_TRUE(BodyPartChooseBackends::isFaceType());
    // Without a preparation the route checks and runs them itself.
    ASSERT_TRUE(hub.loadJSMFromDisk(dir + "good.kiq"));
    EXPECT_EQ(steps, 2);
    gpu->runAll();
}

// A model file opened by itself names no body part: a chest scan (its five chest marks and
// no face landmark) opens as a chest, a head as a face again; a scanner model's code is
// taken as given.
TEST_F(OpeningCheck, AModelFileWithoutABodyPartTakesItFromItsLandmarks) {
    QString error;
    ASSERT_TRUE(chestsample::writeChestSample(dir + "chest", {}, &error)) << error.toStdString();
    jsonHubs hub;
    const struct {
        const char* name;
        std::function<bool()> open;
        int code;
    } cases[] = {
        {"chest by itself", [&] { return hub.loadJSMFromDisk(dir + "chest.kiq"); }, 2},
        {"head by itself", [&] { return hub.loadJSMFromDisk(dir + "good.kiq"); }, 1},
        {"chest from the scanner as a face", [&] { return hub.loadTempMeshfromDisk(dir + "chest.kiq", dir + "chest.jpg", 0); }, 0},
        {"chest by itself again", [&] { return hub.loadJSMFromDisk(dir + "chest.kiq"); }, 2},
        {"head by itself after a chest", [&] { return hub.loadJSMFromDisk(dir + "good.kiq"); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.open());
        EXPECT_EQ(BodyPartChooseBackends::qelReconType(), c.code);
        EXPECT_EQ(hub.record().bodyType, c.code);
        gpu->runAll();
    }
    // The chest's marks were placed as a chest scan's (the reader keeps them apart).
    ASSERT_TRUE(hub.loadJSMFromDisk(dir + "chest.kiq"));
    EXPECT_EQ(hub.JSM.load()->cFmi.size(), 5u);
    gpu->runAll();
}
