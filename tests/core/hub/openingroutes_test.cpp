// The model hub's opening routes, second and extra models, against a seeded data folder
// and database, with a recording stand-in for the render scene.
#include "hubtestutil.h"

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "core/system/usermessage.h"
#include "core/records/modelpathrules.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <functional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using hubtest::HubTest;
using hubtest::ScanRow;

namespace {

const QString kRouteCustomer = QStringLiteral("13800000001");
const QString kId1 = QStringLiteral("A_B_C_20240101100000");
const QString kId2 = QStringLiteral("A_B_C_20240102100000");
const QString kId3 = QStringLiteral("A_B_C_20240103100000");

void writeImage(const QString& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

class OpeningTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        BodyPartChooseBackends::setQelReconType(1);
        folder = customerFolder(kRouteCustomer);
        addCustomer(kRouteCustomer, QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("P-001"),
                    QStringLiteral("1990-01-02"), QStringLiteral("ID123"));
        addStaff(QStringLiteral("c1"), QStringLiteral("Ann"), QStringLiteral("0"));
        addStaff(QStringLiteral("d1"), QStringLiteral("Dr Bo"), QStringLiteral("1"));
        const QString parents[] = {QStringLiteral("0"), kId1, kId1};
        const QString ids[] = {kId1, kId2, kId3};
        for (int i = 0; i < 3; ++i) {
            addScan({ids[i], kRouteCustomer, "c1", "d1", "DEV1", QStringLiteral("2024-01-0%1 10:00:00").arg(i + 1), "1",
                     parents[i]});
            addModelFiles(folder, ids[i]);
        }
        // The counselor of all three scans is signed in, so every one of them is listed.
        writeConfigIniValue("cms_state", "userId", "c1");
    }
    void TearDown() override {
        BodyPartChooseBackends::setQelReconType(1);
        HubTest::TearDown();
    }

    QString folder;
    jsonHubs hub;
};

TEST_F(OpeningTest, StoredScanFillsTheHubAndPostsOneGpuStep) {
    testsupport::LogCapture log;
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    MeshOperationCls* jsm = hub.JSM.load();
    ASSERT_NE(jsm, nullptr);
    EXPECT_GT(jsm->verts.size(), 1000u);

    const HubScanRecord r = hub.record();
    EXPECT_EQ(r.customerId, kRouteCustomer);
    EXPECT_EQ(r.modelId, kId2);
    EXPECT_EQ(r.modelFolder, folder);
    EXPECT_EQ(r.kiqPath, folder + kId2 + ".kiq");
    EXPECT_EQ(r.jsonPath, folder + kId2 + ".json");
    EXPECT_EQ(r.customerName, QStringLiteral("张三"));
    EXPECT_EQ(r.gender, QStringLiteral("男"));
    EXPECT_EQ(r.customerNumber, "P-001");
    EXPECT_EQ(r.counselorId, "c1");
    EXPECT_EQ(r.counselorName, "Ann");
    EXPECT_EQ(r.doctorId, "d1");
    EXPECT_EQ(r.doctorName, "Dr Bo");
    EXPECT_EQ(r.deviceId, "DEV1");
    EXPECT_EQ(r.parentId, kId1);
    EXPECT_FALSE(r.original);
    EXPECT_EQ(r.bodyType, 1);
    EXPECT_EQ(hub.getCreateDate(0), "20240102100000");
    EXPECT_EQ(hub.getCreateDate(1), "2024-01-02 10:00:00");
    EXPECT_EQ(hub.getCreateDate(2), "");
    EXPECT_EQ(bodyPartTypeCode.load(), 1);
    // The signed-in counselor's scans, newest first.
    EXPECT_EQ(hub.getModelIdList(), (QJsonArray{kId3, kId2, kId1}));
    EXPECT_EQ(hub.getCurrentModelIndex(), "1");

    JsonDocumentCls& doc = JsonDocumentCls::instance();
    const QString json = hub.getJsonPath();
    const std::pair<const char*, QString> clientInfo[] = {
        {"projectno", "P-001"}, {"id", "ID123"},  {"name", QStringLiteral("张三")}, {"gender", QStringLiteral("男")},
        {"birthday", "1990-01-02"}, {"tel", kRouteCustomer}, {"counselorname", "Ann"}, {"doctor", "Dr Bo"}};
    for (const auto& [key, value] : clientInfo)
        EXPECT_EQ(doc.getSubValue(json, "ClientInfo", key).toString(), value) << key;
    EXPECT_EQ(doc.getVariant(json, "FrontViewXAxis").toString(), "0");

    QSettings ini(configIniFilePath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("cms_state/customerId").toString(), kRouteCustomer);
    EXPECT_EQ(ini.value("cms_state/archiveId").toString(), kId2);
    EXPECT_EQ(ini.value("cms_state/selectStr").toString(), "");

    ASSERT_EQ(gpu->pending(), 1u);
    // The image is in place before the render thread's step: the crash backup copies the
    // current model on this thread, and a copy without it could not be written.
    EXPECT_EQ(jsm->texture.size(), QImage(folder + kId2 + ".jpg").size());
    gpu->runAll();
    EXPECT_EQ(gpu->calls, (QStringList{"gen", "upload", "bind", "clip"}));
    for (MeshOperationCls* m : gpu->models) EXPECT_EQ(m, jsm);
    EXPECT_EQ(gpu->uploaded[jsm].size(), QImage(folder + kId2 + ".jpg").size());
    EXPECT_EQ(jsm->texture.size(), QImage(folder + kId2 + ".jpg").size());
    EXPECT_TRUE(log.contains("init GL..."));
    EXPECT_TRUE(log.contains("Open Model Success!"));
}

TEST_F(OpeningTest, QRPictureOnlyWhenAsked) {
    int qr = 0, keyPoints = 0;
    jsonHubs::hooks().setQRCodeImage = [&] { ++qr; };
    jsonHubs::hooks().setKeyPoints = [&] { ++keyPoints; };
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId1, false));
    EXPECT_EQ(qr, 0);
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, true));
    EXPECT_EQ(qr, 1);
    EXPECT_EQ(keyPoints, 2);  // every preparation re-chooses the key-point set
}

TEST_F(OpeningTest, CurrentModelIsReplacedOnlyWhenTheFileReads) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    gpu->runAll();
    MeshOperationCls* first = hub.JSM.load();

    // A second customer whose scan file is damaged: nothing of it may stay.
    const QString other = QStringLiteral("13900000002");
    addCustomer(other, "Li", "", "P-9", "", "");
    addScan({"X_Y_Z_20240301100000", other, "c1", "d1", "DEV2", "2024-03-01 10:00:00", "2", "0"});
    const QString otherFolder = customerFolder(other);
    addModelFiles(otherFolder, "X_Y_Z_20240301100000");
    writeBytes(otherFolder + "X_Y_Z_20240301100000.kiq", QByteArray("not a model stream"));

    gpu->calls.clear();
    testsupport::LogCapture log;
    EXPECT_FALSE(hub.loadMeshFromDataBase(otherFolder, "X_Y_Z_20240301100000", false));
    EXPECT_EQ(hub.JSM.load(), first);
    EXPECT_EQ(gpu->pending(), 0u);
    EXPECT_EQ(hub.getModelId(), kId2);
    EXPECT_EQ(hub.getPhoneNum(), kRouteCustomer);
    EXPECT_EQ(hub.getClientName(), QStringLiteral("张三"));
    EXPECT_EQ(hub.getKIQpath(), folder + kId2 + ".kiq");
    EXPECT_EQ(bodyPartTypeCode.load(), 1);
    EXPECT_TRUE(log.contains("model file could not be read"));
    QSettings ini(configIniFilePath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("cms_state/archiveId").toString(), kId2);

    // A good file replaces the model; the old one is released on the render thread.
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId3, false));
    EXPECT_NE(hub.JSM.load(), first);
    gpu->runAll();
    EXPECT_TRUE(gpu->calls.contains("releaseModel"));
}

TEST_F(OpeningTest, TextureIsTakenBeforeTheFirstKiq) {
    const QString odd = folder + "x.kiq_scans/";
    addModelFiles(odd, "scan");
    writeImage(folder + "x.jpg", 7, 5);
    ASSERT_TRUE(hub.loadMeshFromDataBase(odd, "scan", false));
    gpu->runAll();
    EXPECT_EQ(gpu->uploaded[hub.JSM.load()].size(), QSize(7, 5));
}

// An example model inside the installation (the application folder) is read from there, but
// its side file is the user's own copy in the data folder: writes to it (lines, notes) never
// reach the installation, and the copy starts from the installation's file.
TEST_F(OpeningTest, AScanInsideTheInstallationWritesItsSideFileInTheDataFolder) {
    const QString below = QString("kiq/sidefile-test-%1/").arg(QCoreApplication::applicationPid());
    const QString installed = QCoreApplication::applicationDirPath() + "/" + below;
    addModelFiles(installed, "example");
    {
        QFile json(installed + "example.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write("{\"DoctorNote\": \"installed\"}");
    }
    const QByteArray installedJson = [&] {
        QFile f(installed + "example.json");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QStringList installedFiles = QDir(installed).entryList(QDir::Files, QDir::Name);

    const QString own = dataDir() + "/examples/" + below + "example.json";
    struct Route {
        const char* what;
        std::function<bool()> open;
    };
    const Route routes[] = {
        {"stored scan", [&] { return hub.loadMeshFromDataBase(installed, "example", false); }},
        {"model file", [&] {
             hub.pointRecordAtModelFile(installed + "example.kiq");
             return true;
         }},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.what);
        QFile::remove(own);
        ASSERT_TRUE(r.open());
        EXPECT_EQ(hub.getJsonPath(), own);
        ASSERT_TRUE(QFileInfo::exists(own));
        EXPECT_EQ(JsonDocumentCls::instance().getVariant(own, "DoctorNote").toString(), "installed");
        ASSERT_TRUE(JsonDocumentCls::instance().setValue(hub.getJsonPath(), "DoctorNote", QString("mine")));
        EXPECT_EQ(JsonDocumentCls::instance().getVariant(own, "DoctorNote").toString(), "mine");
        QFile f(installed + "example.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), installedJson);
        EXPECT_EQ(QDir(installed).entryList(QDir::Files, QDir::Name), installedFiles);
        // The user's copy and the folders made for it are the owner's only.
        EXPECT_EQ(QFile::permissions(own) & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner);
        for (QString folder = QFileInfo(own).absolutePath(); folder.startsWith(dataDir() + "/examples");
             folder = QFileInfo(folder).path())
            EXPECT_EQ(QFile::permissions(folder) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                << folder.toStdString();
    }
    // A side file outside the installation is its own.
    EXPECT_EQ(userSideFilePath(folder + "x.json"), folder + "x.json");
    QDir(installed).removeRecursively();
}

TEST_F(OpeningTest, ScanWithoutRowClearsThePreviousCustomer) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    const QString kiqFolder = dataDir() + "/kiq/";
    addModelFiles(kiqFolder, "example");
    ASSERT_TRUE(hub.loadMeshFromDataBase(kiqFolder, "example", false));
    const HubScanRecord r = hub.record();
    EXPECT_EQ(r.modelId, "example");
    EXPECT_EQ(r.customerId, "");
    EXPECT_EQ(r.customerName, "");
    EXPECT_EQ(r.counselorName, "");
    EXPECT_EQ(r.doctorName, "");
    EXPECT_EQ(r.createDate, "");
    EXPECT_TRUE(r.modelIdList.isEmpty());
    EXPECT_EQ(hub.getModelGender(), QStringLiteral("女"));
    EXPECT_TRUE(QFile::exists(kiqFolder + "example.json"));
}

TEST_F(OpeningTest, CrashBackupTakesRecordOfTheScanAndFilesOfTheCopy) {
    const QString crash = dataDir() + "/crashedModel/";
    addModelFiles(crash, "");
    writeImage(crash + ".jpg", 9, 4);
    ASSERT_TRUE(hub.loadCrashFromDataBase(folder, kId3, crash + ".kiq"));
    EXPECT_EQ(hub.getModelId(), kId3);
    EXPECT_EQ(hub.getKIQpath(), folder + kId3 + ".kiq");
    EXPECT_EQ(hub.getClientName(), QStringLiteral("张三"));
    gpu->runAll();
    EXPECT_EQ(gpu->uploaded[hub.JSM.load()].size(), QSize(9, 4));
}

TEST_F(OpeningTest, ScannerModelKeepsTheRecordAndSetsTheBodyType) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    const QString scanner = tmp.path() + "/scanner/";
    addModelFiles(scanner, "raw");
    writeImage(scanner + "tex.png", 3, 2);
    testsupport::LogCapture log;
    ASSERT_TRUE(hub.loadTempMeshfromDisk(scanner + "raw.kiq", scanner + "tex.png", 2));
    EXPECT_EQ(hub.getBodyType(), 2);
    EXPECT_EQ(bodyPartTypeCode.load(), 2);
    EXPECT_EQ(hub.getClientName(), QStringLiteral("张三"));
    EXPECT_EQ(hub.getKIQpath(), scanner + "raw.kiq");  // landmark writes go to the file shown
    EXPECT_EQ(hub.getJsonPath(), scanner + "raw.json");
    gpu->runAll();
    EXPECT_EQ(gpu->uploaded[hub.JSM.load()].size(), QSize(3, 2));
    EXPECT_TRUE(log.contains("Open Model Success!"));

    // A file that cannot be read leaves model and body type as they were.
    MeshOperationCls* before = hub.JSM.load();
    EXPECT_FALSE(hub.loadTempMeshfromDisk(scanner + "missing.kiq", scanner + "tex.png", 3));
    EXPECT_EQ(hub.JSM.load(), before);
    EXPECT_EQ(bodyPartTypeCode.load(), 2);
    EXPECT_EQ(gpu->pending(), 0u);
}

TEST_F(OpeningTest, PathsFromOutsideAreRefused) {
    const QString outside = tmp.path() + "/outside/";
    addModelFiles(outside, "x");
    ASSERT_TRUE(QFile::link(tmp.path() + "/outside", dataDir() + "/ClientModel/link"));
    addModelFiles(folder, "ok");
    addScan({"EVIL_1_2_20240101100000", "../../outside", "c1", "d1", "D", "2024-01-01 10:00:00", "1", "0"});
    addModelFiles(folder, "EVIL_1_2_20240101100000");

    struct Case {
        const char* name;
        std::function<bool()> open;
    };
    const Case cases[] = {
        {"folder outside the data folder", [&] { return hub.loadMeshFromDataBase(outside, "x", false); }},
        {"folder leaving through ..", [&] { return hub.loadMeshFromDataBase(folder + "../../../outside/", "x", false); }},
        {"folder through a link", [&] { return hub.loadMeshFromDataBase(dataDir() + "/ClientModel/link/", "x", false); }},
        {"model id with ..", [&] { return hub.loadMeshFromDataBase(folder, "../../../outside/x", false); }},
        {"model id with a separator", [&] { return hub.loadMeshFromDataBase(folder, "a/ok", false); }},
        {"crash copy outside", [&] { return hub.loadCrashFromDataBase(folder, "ok", outside + "x.kiq"); }},
        {"crash record folder outside", [&] { return hub.loadCrashFromDataBase(outside, "x", folder + "ok.kiq"); }},
        {"customer id leaving the folder",
         [&] { return hub.loadThirdPartyMesh(outside + "x.kiq", "../evil", "0", 0); }},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_FALSE(c.open()) << c.name;
        EXPECT_EQ(hub.JSM.load(), nullptr) << c.name;
        EXPECT_EQ(gpu->pending(), 0u) << c.name;
        EXPECT_TRUE(log.contains("refused")) << c.name;
    }
    EXPECT_FALSE(QFile::exists(outside + "x.json"));

    // A database row whose customer id would leave the client folder is not used.
    testsupport::LogCapture log;
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, "EVIL_1_2_20240101100000", false));
    EXPECT_EQ(hub.getPhoneNum(), "");
    EXPECT_TRUE(log.contains("cannot name a folder"));
    EXPECT_EQ(hub.getKIQpathbyId("x"), "");
    EXPECT_EQ(hub.getKIQpathbyId(".."), "");
}

// ---------------------------------------------------------------- second model

TEST_F(OpeningTest, SecondModelCases) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    gpu->runAll();
    gpu->calls.clear();
    gpu->models.clear();

    // -1 without a second model: nothing posted.
    EXPECT_TRUE(hub.loadDiffMeshByIndex(-1));
    EXPECT_EQ(gpu->pending(), 0u);

    // -111: the current model's own file, a separate object without record id.
    ASSERT_TRUE(hub.loadDiffMeshByIndex(-111));
    MeshOperationCls* second = hub.diffMesh.load();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, hub.JSM.load());
    EXPECT_EQ(second->recordId, "");
    EXPECT_FALSE(hub.isDiffMeshSameAsJSM());
    gpu->runAll();
    EXPECT_EQ(gpu->calls, (QStringList{"gen", "bindMesh", "marks", "upload"}));
    EXPECT_EQ(gpu->models[0], second);

    // A list position: its record id; the replaced second model goes to the render thread.
    ASSERT_TRUE(hub.loadDiffMeshByIndex(0));  // newest first: kId3
    EXPECT_EQ(hub.diffMesh.load()->recordId, kId3);
    EXPECT_TRUE(hub.isJSMEarlierThanDiffMesh());
    gpu->runAll();
    EXPECT_TRUE(gpu->calls.contains("releaseModel"));
    ASSERT_TRUE(hub.loadDiffMeshByIndex(1));
    EXPECT_TRUE(hub.isDiffMeshSameAsJSM());
    EXPECT_FALSE(hub.isJSMEarlierThanDiffMesh());
    EXPECT_FALSE(hub.loadDiffMeshByIndex(7));  // outside the list: unchanged
    EXPECT_EQ(hub.diffMesh.load()->recordId, kId2);
    gpu->runAll();

    // -1 while the render thread runs: texture released, current model clipped, pointer null.
    gpu->runImmediately = true;
    gpu->calls.clear();
    EXPECT_TRUE(hub.loadDiffMeshByIndex(-1));
    EXPECT_EQ(hub.diffMesh.load(), nullptr);
    EXPECT_EQ(gpu->calls, (QStringList{"releaseTexture", "clip", "releaseModel"}));
    EXPECT_FALSE(hub.isJSMEarlierThanDiffMesh());
    EXPECT_FALSE(hub.isDiffMeshSameAsJSM());
}

TEST_F(OpeningTest, ReleasingTheSecondModelGivesUpWhenNoFrameRuns) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    ASSERT_TRUE(hub.loadDiffMeshByIndex(0));
    hub.setWaitLimits({10, 200});
    testsupport::LogCapture log;
    EXPECT_FALSE(hub.loadDiffMeshByIndex(-1));
    EXPECT_EQ(hub.diffMesh.load(), nullptr);
    EXPECT_TRUE(log.contains("did not release its texture"));
    gpu->runAll();  // a later frame still releases and deletes it
    EXPECT_TRUE(gpu->calls.contains("releaseModel"));
}

TEST_F(OpeningTest, SecondModelByPath) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    EXPECT_FALSE(hub.loadDiffMeshByPath(folder + "missing.kiq"));
    EXPECT_EQ(hub.diffMesh.load(), nullptr);
    ASSERT_TRUE(hub.loadDiffMeshByPath(folder + kId1 + ".kiq"));
    MeshOperationCls* second = hub.diffMesh.load();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->recordId, "");
    writeBytes(folder + "bad.kiq", QByteArray(40, '\1'));
    EXPECT_FALSE(hub.loadDiffMeshByPath(folder + "bad.kiq"));  // read failure is reported
    EXPECT_EQ(hub.diffMesh.load(), second);
    EXPECT_FALSE(hub.loadDiffMeshByPath(QString()));
    EXPECT_EQ(hub.diffMesh.load(), nullptr);
}

// ---------------------------------------------------------------- extra models

TEST_F(OpeningTest, MultiModelsKeepTheOrderOfTheIndices) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));  // list: kId3, kId2, kId1
    gpu->runAll();
    gpu->calls.clear();
    gpu->models.clear();
    const QVariantList stamps = hub.loadMultiModels({2, 1, 0});  // paths ascending: read backwards
    EXPECT_EQ(stamps, (QVariantList{"20240101100000", "20240102100000", "20240103100000"}));
    ASSERT_EQ(hub.multiModels.size(), 3);
    ASSERT_EQ(gpu->pending(), 1u);
    gpu->runAll();
    ASSERT_EQ(gpu->calls.size(), 9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gpu->calls.mid(3 * i, 3), (QStringList{"gen", "bindMesh", "upload"}));
        EXPECT_EQ(gpu->models[3 * i], hub.multiModels[i]);
    }

    const QVector<MeshOperationCls*> old = hub.multiModels.snapshot();
    const QVariantList forward = hub.loadMultiModels({0, 9, 1});  // 9 is not in the list
    EXPECT_EQ(forward, (QVariantList{"20240103100000", "20240102100000"}));
    EXPECT_EQ(hub.multiModels.size(), 2);
    gpu->calls.clear();
    gpu->runAll();
    EXPECT_EQ(gpu->calls.count("releaseModel"), old.size());
}

TEST_F(OpeningTest, PreviewSlotGrowsTheList) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    const QVariant stamp = hub.loadPreviewModel(0, 7);
    EXPECT_EQ(stamp, QVariant("20240103100000"));
    ASSERT_EQ(hub.multiModels.size(), 8);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(hub.multiModels[i], nullptr) << i;
    EXPECT_NE(hub.multiModels[7], nullptr);

    EXPECT_FALSE(hub.loadPreviewModel(99, 2).isValid());
    EXPECT_EQ(hub.multiModels[2], nullptr);
    EXPECT_FALSE(hub.loadPreviewModel(0, -1).isValid());

    jsonHubs::hooks().previewSlotCount = [] { return 10; };
    EXPECT_TRUE(hub.loadPreviewModel(1, 3).isValid());
    EXPECT_EQ(hub.multiModels.size(), 10);
}

namespace {
// Fake GPU steps that note, at each post, which models the extra-model list shows.
class ListWatchingSteps : public hubtest::FakeGpuSteps {
public:
    explicit ListWatchingSteps(jsonHubs& hub) : hub_(hub) {}
    std::vector<QVector<MeshOperationCls*>> listAtPost;
    bool postTask(std::function<void()> task) override {
        listAtPost.push_back(hub_.multiModels.snapshot());
        return FakeGpuSteps::postTask(std::move(task));
    }

private:
    jsonHubs& hub_;
};
}  // namespace

// A model's GPU step is queued before the list shows the model: from then on another thread
// may take it out again and queue its release, which must run after the step (the other order
// reads a deleted model on the render thread).
TEST_F(OpeningTest, ExtraModelsAreQueuedForTheGpuBeforeTheListShowsThem) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));  // list: kId3, kId2, kId1
    gpu->runAll();
    auto watching = std::make_shared<ListWatchingSteps>(hub);
    installModelGpuSteps(watching);

    ASSERT_TRUE(hub.loadPreviewModel(0, 1).isValid());
    ASSERT_EQ(watching->listAtPost.size(), 1u);
    MeshOperationCls* first = hub.multiModels[1];
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(watching->listAtPost[0].contains(first));

    // The next preview in the same slot: the new model's step, then the old one's release.
    ASSERT_TRUE(hub.loadPreviewModel(2, 1).isValid());
    MeshOperationCls* second = hub.multiModels[1];
    ASSERT_NE(second, first);
    EXPECT_FALSE(watching->listAtPost[1].contains(second));
    watching->runAll();
    EXPECT_EQ(watching->calls, (QStringList{"gen", "bindMesh", "upload", "gen", "bindMesh", "upload", "releaseModel"}));
    EXPECT_EQ(watching->models.front(), first);
    EXPECT_EQ(watching->models.back(), first);

    watching->listAtPost.clear();
    hub.loadMultiModels({2, 1, 0});
    ASSERT_FALSE(watching->listAtPost.empty());
    ASSERT_EQ(hub.multiModels.size(), 3);
    for (MeshOperationCls* m : hub.multiModels.snapshot()) EXPECT_FALSE(watching->listAtPost.front().contains(m));
    watching->runAll();
}

TEST_F(OpeningTest, WithoutRenderSceneTheStepsAreSkipped) {
    installModelGpuSteps(nullptr);
    testsupport::LogCapture log;
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId3, false));  // the first one is deleted at once
    EXPECT_TRUE(hub.loadDiffMeshByIndex(0));
    EXPECT_TRUE(hub.loadDiffMeshByIndex(-1));
    EXPECT_EQ(hub.diffMesh.load(), nullptr);
    EXPECT_TRUE(log.contains("GPU step skipped"));
}

}  // namespace

// ---------------------------------------------------------------- meshes of other formats

namespace {

TEST_F(OpeningTest, TransferFormOpensTheRealScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString obj = testsupport::sharedDataDir() + "/head/head_scan.obj";
    testsupport::LogCapture log;
    ASSERT_TRUE(hub.loadThirdPartyMesh(obj, kRouteCustomer, "c1", 7));
    MeshOperationCls* jsm = hub.JSM.load();
    ASSERT_NE(jsm, nullptr);
    EXPECT_TRUE(jsm->thirdParty);
    const HubScanRecord r = hub.record();
    EXPECT_EQ(r.customerId, kRouteCustomer);
    EXPECT_EQ(r.counselorId, "c1");
    EXPECT_EQ(r.bodyType, 7);
    EXPECT_EQ(bodyPartTypeCode.load(), 7);
    EXPECT_EQ(r.deviceId, "000000000000");
    EXPECT_EQ(r.modelId, "head_scan.obj");
    EXPECT_EQ(r.modelFolder, folder);
    EXPECT_EQ(r.customerName, "");  // nothing of an earlier customer is kept
    gpu->runAll();
    EXPECT_EQ(gpu->calls, (QStringList{"gen", "upload", "bind", "clip"}));
    EXPECT_EQ(gpu->uploaded[jsm].size(), QImage(testsupport::sharedDataDir() + "/head/head.jpg").size());
    EXPECT_TRUE(log.contains("loadThirdPartyMesh Success!"));
    EXPECT_FALSE(log.contains("init GL..."));
}

TEST_F(OpeningTest, MeshWithoutTextureGetsTheEmptyImage) {
    const QString obj = tmp.path() + "/tetra.obj";
    writeBytes(obj, "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    ASSERT_TRUE(hub.loadThirdPartyMesh(obj, "0", "0", 0));
    EXPECT_EQ(hub.JSM.load()->texture, QImage(":/images/empty.jpg")) << "before the render thread's step";
    gpu->runAll();
    EXPECT_EQ(gpu->uploaded[hub.JSM.load()], QImage(":/images/empty.jpg"));

    // A path that names no file changes nothing at all.
    const HubScanRecord before = hub.record();
    MeshOperationCls* current = hub.JSM.load();
    EXPECT_FALSE(hub.loadThirdPartyMesh(tmp.path() + "/none.obj", "5", "5", 2));
    EXPECT_EQ(hub.JSM.load(), current);
    EXPECT_EQ(hub.getPhoneNum(), before.customerId);
    EXPECT_EQ(gpu->pending(), 0u);

    // A file the importer refuses leaves the model and the record as they were.
    writeBytes(tmp.path() + "/broken.obj", "this is not a mesh\n");
    EXPECT_FALSE(hub.loadThirdPartyMesh(tmp.path() + "/broken.obj", "6", "6", 2));
    EXPECT_EQ(hub.JSM.load(), current);
    EXPECT_EQ(hub.getPhoneNum(), before.customerId);
    EXPECT_EQ(bodyPartTypeCode.load(), 0);
    EXPECT_EQ(gpu->pending(), 0u);
}

// Each opening is told to the scan-change hook with the scan's key: imported meshes of
// customer "0" by their own files, a failed opening not at all.
TEST_F(OpeningTest, EveryOpeningIsAScanChangeWithTheScansOwnKey) {
    const QString first = tmp.path() + "/first.obj", second = tmp.path() + "/second.obj";
    for (const QString& obj : {first, second})
        writeBytes(obj, "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    std::vector<ScanChange> changes;
    jsonHubs::hooks().scanChanged = [&](const ScanChange& c) { changes.push_back(c); };
    ASSERT_TRUE(hub.loadThirdPartyMesh(first, "0", "0", 0));
    ASSERT_TRUE(hub.loadThirdPartyMesh(second, "0", "0", 0));
    writeBytes(tmp.path() + "/broken.obj", "this is not a mesh\n");
    EXPECT_FALSE(hub.loadThirdPartyMesh(tmp.path() + "/broken.obj", "0", "0", 0));
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    jsonHubs::hooks().scanChanged = nullptr;

    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].currentKey, "file:" + QFileInfo(first).absoluteFilePath());
    EXPECT_EQ(changes[1].currentKey, "file:" + QFileInfo(second).absoluteFilePath());
    EXPECT_EQ(changes[1].previousKey, changes[0].currentKey);
    EXPECT_EQ(changes[2].currentKey, "scan:" + folder + kId2 + ".kiq");
    EXPECT_EQ(changes[2].previousKey, changes[1].currentKey);
    EXPECT_EQ(hub.scanKey(), changes[2].currentKey);
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_NE(changes[i].current, nullptr);
        if (i > 0) {
            EXPECT_EQ(changes[i].previous, changes[i - 1].current);
            EXPECT_EQ(changes[i].generation, changes[i - 1].generation + 1);
        }
    }
    EXPECT_EQ(hub.scanGeneration(), changes.back().generation);
    gpu->runAll();
}

}  // namespace

// ---------------------------------------------------------------- reading on a worker

namespace {

// Runs the GUI thread's events until `done` holds or 60 s have passed.
bool processEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Every opening a person asks for and the hub refuses tells them why, in their language:
// the message names the reason and the path. (The core has no language tables: the texts
// are the keys, which are the zh-CN texts.)
TEST_F(OpeningTest, RefusedOpeningsTellTheUserWhy) {
    QCoreApplication::processEvents();  // messages of earlier tests still queued
    QStringList messages;
    setUserMessagePresenter([&](const QString& title, const QString& text, int) { messages << title + "|" + text; });
    struct PresenterGuard {
        ~PresenterGuard() { setUserMessagePresenter(nullptr); }
    } presenterGuard;
    const QString outside = tmp.path() + "/outside/";
    addModelFiles(outside, "x");
    const QString star = tmp.path() + "/scan*1.obj";
    writeBytes(star, "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    addScan({"N_A_N_20240101100000", kRouteCustomer, "c1", "d1", "D", "2024-01-01 10:00:00", "1", "0"});
    addModelFiles(folder, "N_A_N_20240101100000");
    {
        QFile kiq(folder + "N_A_N_20240101100000.kiq");
        ASSERT_TRUE(kiq.open(QIODevice::ReadWrite));
        const float nan = std::nanf("");
        ASSERT_TRUE(kiq.seek(16 + 64 * 2 + 4));  // y of vertex 2
        ASSERT_EQ(kiq.write(reinterpret_cast<const char*>(&nan), 4), 4);
    }
    const struct {
        const char* name;
        std::function<bool()> open;
        const char* reason;
        QString detail;
    } cases[] = {
        {"file name with *", [&] { return hub.loadThirdPartyMesh(star, "0", "0", 0); }, "文件名含有不能使用的字符",
         QString::fromUtf8("scan*1.obj: 文件名中不能使用的字符：“*”")},
        {"folder outside the data folder", [&] { return hub.loadMeshFromDataBase(outside, "x", false); },
         "模型不在数据目录中", outside + "x.kiq"},
        {"model id with a separator", [&] { return hub.loadMeshFromDataBase(folder, "a/ok", false); },
         "文件名含有不能使用的字符", QString::fromUtf8("a/ok: 文件名中不能使用的字符：“/”")},
        {"crash copy outside", [&] { return hub.loadCrashFromDataBase(folder, kId1, outside + "x.kiq"); },
         "模型不在数据目录中", outside + "x.kiq"},
        {"model file with a NaN position", [&] { return hub.loadMeshFromDataBase(folder, "N_A_N_20240101100000", false); },
         "模型文件格式错误", QString::fromUtf8("(第2个顶点的位置不是有效数字)")},
        {"scanner model missing", [&] { return hub.loadTempMeshfromDisk(folder + "gone.kiq", folder + "gone.jpg", 1); },
         "模型文件不存在", folder + "gone.kiq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_FALSE(c.open());
        ASSERT_TRUE(processEventsUntil([&] { return !messages.isEmpty(); }));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("温馨提示|模型文件无法打开\n") + QString::fromUtf8(c.reason)))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.detail)) << messages[0].toStdString();
        // Nothing in another language than the user's: the reason and its detail hold no
        // English words (the path and the offending name are the file system's).
        QString words = messages[0];
        words.remove(c.detail).remove(QRegularExpression("\\n/[^\\n]*$"));
        EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]{3,}"))) << messages[0].toStdString();
    }
}


TEST_F(OpeningTest, WorkerReadPreparesTheRecordAtOnceAndHandsTheModelOverLater) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString obj = testsupport::sharedDataDir() + "/head/head_scan.obj";
    std::optional<bool> opened;
    hub.beginWorkerReads([&](bool ok) { opened = ok; });
    ASSERT_TRUE(hub.loadThirdPartyMesh(obj, kRouteCustomer, "c1", 7));
    EXPECT_TRUE(hub.endWorkerReads());
    // The record (and so the body type the window is built for) is ready before the read ends.
    EXPECT_EQ(hub.record().modelId, "head_scan.obj");
    EXPECT_EQ(bodyPartTypeCode.load(), 7);

    ASSERT_TRUE(processEventsUntil([&] { return hub.JSM.load() != nullptr; })) << "the read model never arrived";
    MeshOperationCls* jsm = hub.JSM.load();
    EXPECT_EQ(jsm->thread(), QCoreApplication::instance()->thread());
    EXPECT_FALSE(opened.has_value()) << "reported before its GPU step ran";
    gpu->runAll();
    EXPECT_EQ(gpu->calls, (QStringList{"gen", "upload", "bind", "clip"}));
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(*opened);

    // The same model as read on the calling thread.
    jsonHubs direct;
    ASSERT_TRUE(direct.loadThirdPartyMesh(obj, kRouteCustomer, "c1", 7));
    MeshOperationCls* reference = direct.JSM.load();
    ASSERT_EQ(jsm->verts.size(), reference->verts.size());
    EXPECT_EQ(0, std::memcmp(jsm->verts.data(), reference->verts.data(), jsm->verts.size() * sizeof(jsm->verts[0])));
    ASSERT_EQ(jsm->faces.size(), reference->faces.size());
    EXPECT_EQ(0, std::memcmp(jsm->faces.data(), reference->faces.data(), jsm->faces.size() * sizeof(jsm->faces[0])));
    EXPECT_EQ(jsm->texture, reference->texture);
}

TEST_F(OpeningTest, WorkerReadOfABrokenFilePutsTheRecordBack) {
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId1, false));
    gpu->runAll();
    MeshOperationCls* current = hub.JSM.load();
    const HubScanRecord before = hub.record();
    const std::size_t stepsBefore = gpu->calls.size();
    // A mesh whose first lines look right (the check before the opening passes) and whose
    // face names a vertex it does not have: the read on the worker refuses it.
    writeBytes(tmp.path() + "/broken.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 9\n");

    std::optional<bool> opened;
    hub.beginWorkerReads([&](bool ok) { opened = ok; });
    ASSERT_TRUE(hub.loadThirdPartyMesh(tmp.path() + "/broken.obj", "6", "6", 2));
    EXPECT_TRUE(hub.endWorkerReads());
    ASSERT_TRUE(processEventsUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(hub.JSM.load(), current);
    EXPECT_EQ(hub.getPhoneNum(), before.customerId);
    EXPECT_EQ(hub.getModelId(), before.modelId);
    EXPECT_EQ(bodyPartTypeCode.load(), before.bodyType);
    EXPECT_EQ(gpu->calls.size(), stepsBefore);
    EXPECT_EQ(gpu->pending(), 0u);

    // After endWorkerReads the route reads on the calling thread again.
    EXPECT_FALSE(hub.loadThirdPartyMesh(tmp.path() + "/broken.obj", "6", "6", 2));
}

TEST_F(OpeningTest, ModelOpenedDuringAWorkerReadStays) {
    const QString obj = tmp.path() + "/tetra.obj";
    writeBytes(obj, "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    std::optional<bool> opened;
    hub.beginWorkerReads([&](bool ok) { opened = ok; });
    ASSERT_TRUE(hub.loadThirdPartyMesh(obj, "0", "0", 0));
    hub.endWorkerReads();
    // Opened before the worker's result is handed over (the GUI thread's events have not run).
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId2, false));
    MeshOperationCls* chosen = hub.JSM.load();
    ASSERT_TRUE(processEventsUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(hub.JSM.load(), chosen);
    EXPECT_EQ(hub.getModelId(), kId2);
}

}  // namespace

// ---------------------------------------------------------------- stored-scan and scanner forms on a worker

namespace {

// The stored-scan route (loadMeshFromDataBase) and the scanner route (loadTempMeshfromDisk)
// read on a worker as the path route does: record at once, model later, failures undone.
class WorkerRouteTest : public OpeningTest {
protected:
    static void damageVertex(const QString& path) {
        QFile kiq(path);
        ASSERT_TRUE(kiq.open(QIODevice::ReadWrite)) << path.toStdString();
        const float nan = std::nanf("");
        ASSERT_TRUE(kiq.seek(16 + 64 * 2 + 4));  // y of vertex 2
        ASSERT_EQ(kiq.write(reinterpret_cast<const char*>(&nan), 4), 4);
    }
    struct Route {
        const char* name;
        std::function<bool(jsonHubs&)> openGood;   // opens a readable model
        std::function<bool(jsonHubs&)> openBroken; // names a file that is no model
        QString kiqPath;                           // the record's model path once openGood ran
        int bodyType;                              // the body type once openGood ran (-1: the scan's own)
    };
    std::vector<Route> routes() {
        const QString scanner = tmp.path() + "/scanner/";
        addModelFiles(scanner, "raw");
        writeImage(scanner + "tex.png", 3, 2);
        // Model files whose header reads (the check before the opening passes) and whose
        // vertex 2 has no finite position: the read on the worker refuses them.
        addModelFiles(scanner, "bad");
        damageVertex(scanner + "bad.kiq");
        // A listed scan whose model file is damaged.
        damageVertex(folder + kId3 + ".kiq");
        return {
            {"stored scan", [this](jsonHubs& h) { return h.loadMeshFromDataBase(folder, kId2, false); },
             [this](jsonHubs& h) { return h.loadMeshFromDataBase(folder, kId3, false); }, folder + kId2 + ".kiq", -1},
            {"scanner model",
             [scanner](jsonHubs& h) { return h.loadTempMeshfromDisk(scanner + "raw.kiq", scanner + "tex.png", 2); },
             [scanner](jsonHubs& h) { return h.loadTempMeshfromDisk(scanner + "bad.kiq", scanner + "tex.png", 3); },
             scanner + "raw.kiq", 2},
        };
    }
};

TEST_F(WorkerRouteTest, RecordAtOnceModelHandedOverLaterAndTheSameAsReadDirectly) {
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        std::optional<bool> opened;
        const std::size_t stepsBefore = gpu->calls.size();
        hub.beginWorkerReads([&](bool ok) { opened = ok; });
        MeshOperationCls* const before = hub.JSM.load();
        ASSERT_TRUE(route.openGood(hub));
        EXPECT_TRUE(hub.endWorkerReads());
        // The record is ready before the read has ended.
        EXPECT_EQ(hub.getKIQpath(), route.kiqPath);
        if (route.bodyType >= 0) EXPECT_EQ(bodyPartTypeCode.load(), route.bodyType);

        ASSERT_TRUE(processEventsUntil([&] { return hub.JSM.load() != before; })) << "the read model never arrived";
        MeshOperationCls* jsm = hub.JSM.load();
        EXPECT_EQ(jsm->thread(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(opened.has_value()) << "reported before its GPU step ran";
        gpu->runAll();
        // The opened model's step (then the release of the model it replaced, if any).
        EXPECT_EQ(gpu->calls.mid(int(stepsBefore), 4), (QStringList{"gen", "upload", "bind", "clip"}));
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(*opened);

        // The same model, view and texture as read on the calling thread.
        jsonHubs direct;
        ASSERT_TRUE(route.openGood(direct));
        MeshOperationCls* reference = direct.JSM.load();
        ASSERT_EQ(jsm->verts.size(), reference->verts.size());
        EXPECT_EQ(0, std::memcmp(jsm->verts.data(), reference->verts.data(), jsm->verts.size() * sizeof(jsm->verts[0])));
        ASSERT_EQ(jsm->faces.size(), reference->faces.size());
        EXPECT_EQ(0, std::memcmp(jsm->faces.data(), reference->faces.data(), jsm->faces.size() * sizeof(jsm->faces[0])));
        EXPECT_EQ(jsm->modelMatrix, reference->modelMatrix);
        gpu->runAll();
        EXPECT_EQ(gpu->uploaded[jsm], gpu->uploaded[reference]);
    }
}

TEST_F(WorkerRouteTest, AFailedReadPutsTheRecordBackAndKeepsTheModel) {
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId1, false));
        gpu->runAll();
        MeshOperationCls* current = hub.JSM.load();
        const HubScanRecord before = hub.record();
        const std::size_t stepsBefore = gpu->calls.size();

        std::optional<bool> opened;
        testsupport::LogCapture log;
        hub.beginWorkerReads([&](bool ok) { opened = ok; });
        ASSERT_TRUE(route.openBroken(hub));
        EXPECT_TRUE(hub.endWorkerReads());
        ASSERT_TRUE(processEventsUntil([&] { return opened.has_value(); }));
        EXPECT_FALSE(*opened);
        EXPECT_EQ(hub.JSM.load(), current);
        EXPECT_EQ(hub.getModelId(), before.modelId);
        EXPECT_EQ(hub.getKIQpath(), before.kiqPath);
        EXPECT_EQ(bodyPartTypeCode.load(), before.bodyType);
        EXPECT_EQ(gpu->calls.size(), stepsBefore);
        EXPECT_EQ(gpu->pending(), 0u);
        EXPECT_TRUE(log.contains("model file could not be read"));
    }
}

TEST_F(WorkerRouteTest, AModelOpenedDuringTheReadStays) {
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        std::optional<bool> opened;
        hub.beginWorkerReads([&](bool ok) { opened = ok; });
        ASSERT_TRUE(route.openGood(hub));
        hub.endWorkerReads();
        // Opened before the worker's result is handed over (the GUI thread's events have not run).
        ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kId1, false));
        MeshOperationCls* chosen = hub.JSM.load();
        ASSERT_TRUE(processEventsUntil([&] { return opened.has_value(); }));
        EXPECT_FALSE(*opened);
        EXPECT_EQ(hub.JSM.load(), chosen);
        EXPECT_EQ(hub.getModelId(), kId1);
    }
}

}  // namespace

// A mesh whose file name holds ordinary characters ("+ # , ' &", a long name) opens.
TEST_F(OpeningTest, OrdinaryCharactersInAFileNameAreAccepted) {
    const QString name = "scan+1 #2, O'Brien & Co " + QString(150, 'x') + ".obj";
    const QString path = tmp.path() + "/" + name;
    writeBytes(path, "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    EXPECT_TRUE(hub.loadThirdPartyMesh(path, kRouteCustomer, "c1", 1));
    EXPECT_EQ(hub.record().modelId, name);
}

// Which names can name a scan's files, and what the user is told about one that cannot.
TEST(PathIds, OrdinaryNamesAreAcceptedAndARefusalNamesTheCharacter) {
    const struct {
        QString id;
        PathIdProblem::Kind kind;
        const char* told;  // part of the user's text (zh-CN keys in the core)
    } cases[] = {
        {"scan+1", PathIdProblem::None, ""},
        {"a#b,c'd&e@f!g~h=i;j[k]l{m}n$o^p`q", PathIdProblem::None, ""},
        {QString::fromUtf8("王五 (2)"), PathIdProblem::None, ""},
        {QString(235, 'x'), PathIdProblem::None, ""},
        {QString(78, QChar(0x540D)), PathIdProblem::None, ""},  // 234 bytes
        {QString(236, 'x'), PathIdProblem::TooLong, "文件名过长"},
        {QString(79, QChar(0x540D)), PathIdProblem::TooLong, "文件名过长"},  // 237 bytes
        {"", PathIdProblem::Empty, "文件名为空"},
        {".hidden", PathIdProblem::LeadingDot, "文件名不能以点或空格开头"},
        {" x", PathIdProblem::LeadingDot, "文件名不能以点或空格开头"},
        {"a/b", PathIdProblem::Character, "“/”"},
        {"a\\b", PathIdProblem::Character, "“\\”"},
        {"c:d", PathIdProblem::Character, "“:”"},
        {"a*b", PathIdProblem::Character, "“*”"},
        {"a?b", PathIdProblem::Character, "“?”"},
        {"a\"b", PathIdProblem::Character, "“\"”"},
        {"a<b>", PathIdProblem::Character, "“<”"},
        {"a|b", PathIdProblem::Character, "“|”"},
        {"50%", PathIdProblem::Character, "“%”"},
        {"a\tb", PathIdProblem::Character, "U+0009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const PathIdProblem p = pathIdProblem(c.id);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(isSafePathId(c.id), c.kind == PathIdProblem::None);
        EXPECT_TRUE(pathIdProblemText(p).contains(QString::fromUtf8(c.told))) << pathIdProblemText(p).toStdString();
    }
}

// The readers' details a refusal shows are in each of the program's languages, with their
// numbers.
TEST(OpeningDetails, EveryDetailIsInEveryLanguage) {
    const char* keys[] = {"第%1个顶点的位置不是有效数字", "第%1个面引用了不存在的顶点%2", "文件只有%1字节，不足文件头的长度",
                          "模型缺少顶点、面或标记点数据", "文件内容不完整",               "文件读取出错",
                          "文件名为空",                   "文件名过长",                   "文件名不能以点或空格开头",
                          "文件名中不能使用的字符：%1"};
    for (const char* lang : {"zh-CN", "zh-HK", "en-US"}) {
        SCOPED_TRACE(lang);
        QFile f(testsupport::sourceDir() + "/resources/languages/" + lang + "/languages.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QJsonObject msg = QJsonDocument::fromJson(bytes).object().value("msg").toObject();
        for (const char* key : keys) {
            const QString k = QString::fromUtf8(key), text = msg.value(k).toString();
            EXPECT_FALSE(text.isEmpty()) << key;
            for (const char* arg : {"%1", "%2"}) EXPECT_EQ(text.contains(arg), k.contains(arg)) << key << " " << arg;
        }
    }
}
