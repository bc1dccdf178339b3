// Saving the open scan as a new scan: files, database row and hub state, the doctor and
// counselor columns, ids with fewer fields, two saves in one second, and failures that must
// leave nothing behind.
#include "core/hub/hubtestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsonhubs.h"
#include "core/records/scansaveas.h"
#include "core/mesh/meshoperationcls.h"
#include "core/database/queryops.h"
#include "core/system/execontrol.h"
#include "support/artifactkeys.h"
#include "support/testsupport.h"

using hubtest::HubTest;

namespace {

const QString kCustomer = QStringLiteral("C001");
const QString kOldId = QStringLiteral("a_b_c_20230101090000");
const QDateTime kNow(QDate(2023, 6, 1), QTime(12, 0, 0));

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SaveAsTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        BodyPartChooseBackends::setQelReconType(1);
        gpu->runImmediately = true;
        folder = customerFolder(kCustomer);
        addCustomer(kCustomer, "Li", "", "N-1", "1990-01-01", "X");
        addStaff("doc", "Doctor", "1");
        addStaff("cou", "Counselor", "0");
        addStaff("cou2", "Other", "0");
        addScan({kOldId, kCustomer, "cou", "", "D7", "2023-01-01 09:00:00", "1", "0"});
        addModelFiles(folder, kOldId);
    }
    void TearDown() override {
        BodyPartChooseBackends::setQelReconType(1);
        HubTest::TearDown();
    }
    void signIn(const QString& userId) { writeConfigIniValue("cms_state", "userId", userId); }
    // Opens the old scan in the hub (signed in as `user`).
    void open(const QString& user, const QString& id = kOldId) {
        signIn(user);
        ASSERT_TRUE(hub.loadMeshFromDataBase(folder, id, false));
        ASSERT_NE(hub.JSM.load(), nullptr);
    }
    ScanRecordTable row(const QString& id) {
        QVector<ScanRecordTable> rows;
        ScanRecordTableOps::instance().queryById(rows, id);
        return rows.isEmpty() ? ScanRecordTable() : rows.first();
    }
    bool hasRow(const QString& id) {
        QVector<ScanRecordTable> rows;
        ScanRecordTableOps::instance().queryById(rows, id);
        return !rows.isEmpty();
    }
    // The customer folder's files, temporaries (hidden) included.
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QString folder;
    jsonHubs hub;
};

}  // namespace

TEST(SaveAsIds, NewIdKeepsThreeFieldsAndTakesTheTime) {
    EXPECT_EQ(ScanSaveAs::newScanId("a_b_c_20230101090000", kNow), "a_b_c_20230601120000");
    EXPECT_EQ(ScanSaveAs::newScanId("a_b_c_d_e", kNow), "a_b_c_20230601120000");
    EXPECT_EQ(ScanSaveAs::newScanId("a_b", kNow), "a_b_20230601120000");
    EXPECT_EQ(ScanSaveAs::newScanId("scan7", kNow), "scan7_20230601120000");
}

TEST_F(SaveAsTest, WritesFilesRowAndMovesTheHubToTheNewScan) {
    open("cou");
    MeshOperationCls* model = hub.JSM.load();
    model->thirdParty = 1;
    model->keyPtsLocated = 0;
    const QString oldJson = hub.getJsonPath();
    {  // a signature in the old side file must not follow into the new scan
        QJsonObject root = QJsonDocument::fromJson(fileBytes(oldJson)).object();
        root["signName"] = QJsonArray{QJsonObject{{"pts", "1,2,0"}}};
        QFile f(oldJson);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(root).toJson());
    }

    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *model, false, kNow);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    const QString id = "a_b_c_20230601120000";
    EXPECT_EQ(r.newId, id);
    for (const char* suffix : {".kiq", ".jpg", ".json"}) EXPECT_TRUE(QFileInfo::exists(folder + id + suffix)) << suffix;
    // The model file is the model: it reads back with the same vertices and faces.
    MeshOperationCls back;
    ASSERT_TRUE(back.loadDtStream((folder + id + ".kiq").toLocal8Bit().toStdString()));
    ASSERT_EQ(back.verts.size(), model->verts.size());
    ASSERT_EQ(back.faces.size(), model->faces.size());
    for (size_t i = 0; i < back.verts.size(); i += 97) EXPECT_LT(glm::distance(back.verts[i].vert, model->verts[i].vert), 1e-3f);
    EXPECT_FALSE(QImage(folder + id + ".jpg").isNull());

    const ScanRecordTable saved = row(id);
    EXPECT_EQ(saved.value("parent"), kOldId);
    EXPECT_EQ(saved.value("customerid"), kCustomer);
    EXPECT_EQ(saved.value("createdate"), "2023-06-01 12:00:00");
    EXPECT_EQ(saved.value("deviceid"), "D7");
    EXPECT_EQ(saved.value("bodytype"), "1");
    EXPECT_EQ(saved.value("counselorid"), "cou");

    EXPECT_EQ(hub.getModelId(), id);
    EXPECT_EQ(hub.getKIQpath(), folder + id + ".kiq");
    EXPECT_EQ(hub.getParentId(), kOldId);
    const QJsonObject side = QJsonDocument::fromJson(fileBytes(folder + id + ".json")).object();
    EXPECT_TRUE(side.value("signName").toArray().isEmpty());
    EXPECT_FALSE(QJsonDocument::fromJson(fileBytes(oldJson)).object().value("signName").toArray().isEmpty());
    EXPECT_EQ(model->thirdParty, 0);
    EXPECT_EQ(model->keyPtsLocated, 1);
    // The old scan is untouched.
    EXPECT_TRUE(hasRow(kOldId));
    EXPECT_TRUE(QFileInfo::exists(folder + kOldId + ".kiq"));
}

TEST_F(SaveAsTest, DoctorAndCounselorColumns) {
    struct Case {
        const char* user;
        bool haveSign;
        const char* counselor;
        const char* doctor;
    };
    const Case cases[] = {
        {"doc", true, "cou", "doc"},   // a doctor who signs
        {"doc", false, "cou", ""},     // a doctor without signature
        {"cou2", true, "cou2", ""},    // a counselor: stored as the counselor, no doctor
    };
    int second = 0;
    for (const Case& c : cases) {
        open(c.user);
        const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), c.haveSign, kNow.addSecs(10 * ++second));
        ASSERT_TRUE(r.ok) << c.user;
        const ScanRecordTable saved = row(r.newId);
        EXPECT_EQ(saved.value("counselorid"), c.counselor) << c.user << " " << c.haveSign;
        EXPECT_EQ(saved.value("doctorid"), c.doctor) << c.user << " " << c.haveSign;
        EXPECT_EQ(saved.value("parent"), kOldId);
    }
}

TEST_F(SaveAsTest, IdWithFewerFieldsGetsTheTimeAppended) {
    addScan({"scan7", kCustomer, "cou", "", "D7", "2023-01-01 09:00:00", "1", "0"});
    addModelFiles(folder, "scan7");
    open("cou", "scan7");
    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.newId, "scan7_20230601120000");
    EXPECT_EQ(row(r.newId).value("parent"), "scan7");
}

// A scan imported from another format has no customer folder yet: the save makes it.
TEST_F(SaveAsTest, AMissingCustomerFolderIsCreated) {
    open("cou");
    MeshOperationCls* model = hub.JSM.load();
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::gray);
    model->texture = texture;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *model, false, kNow);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + r.newId + ".kiq"));
    EXPECT_TRUE(QFileInfo::exists(folder + r.newId + ".jpg"));
    EXPECT_TRUE(hasRow(r.newId));
}

TEST_F(SaveAsTest, TwoSavesInOneSecondKeepBoth) {
    open("cou");
    const ScanSaveResult first = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
    ASSERT_TRUE(first.ok);
    const QByteArray firstModel = fileBytes(folder + first.newId + ".kiq");
    hub.JSM.load()->verts[1].vert += glm::vec3(1.0f);  // the second save holds another shape
    const ScanSaveResult second = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.newId, "a_b_c_20230601120000");
    EXPECT_EQ(second.newId, "a_b_c_20230601120001");
    EXPECT_EQ(fileBytes(folder + first.newId + ".kiq"), firstModel);
    EXPECT_NE(fileBytes(folder + second.newId + ".kiq"), firstModel);
    EXPECT_TRUE(hasRow(first.newId));
    EXPECT_TRUE(hasRow(second.newId));
    // The second scan's parent is the first (the hub had moved on).
    EXPECT_EQ(row(second.newId).value("parent"), first.newId);
}

// Each writer failing in turn: no file of the save stays, no row, the hub keeps the old scan.
TEST_F(SaveAsTest, FailuresLeaveNothingBehind) {
    open("cou");
    const QStringList before = files();
    const HubScanRecord hubBefore = hub.record();
    const auto no = [](const MeshOperationCls&, const QString&) { return false; };
    struct Case {
        const char* what;
        ScanSaveServices services;
    };
    std::vector<Case> cases(4);
    cases[0] = {"model", {}};
    cases[0].services.writeModel = no;
    cases[1] = {"texture", {}};
    cases[1].services.writeTexture = no;
    cases[2] = {"side file", {}};
    cases[2].services.copySideFile = [](const QString&, const QString&) { return false; };
    cases[3] = {"row", {}};
    cases[3].services.insertRow = [](const ScanRecordTable&) { return false; };
    for (const Case& c : cases) {
        const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow, c.services);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.newId.isEmpty()) << c.what;
        EXPECT_FALSE(r.reason.isEmpty()) << c.what;
        EXPECT_EQ(files(), before) << c.what;
        EXPECT_FALSE(hasRow("a_b_c_20230601120000")) << c.what;
        EXPECT_EQ(hub.getModelId(), hubBefore.modelId) << c.what;
        EXPECT_EQ(hub.getJsonPath(), hubBefore.jsonPath) << c.what;
    }
}

TEST_F(SaveAsTest, ReadOnlyFolderFailsWithoutStrayFiles) {
    open("cou");
    const QStringList before = files();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QFile probe(folder + "probe");
    const bool writable = probe.open(QIODevice::WriteOnly);
    if (writable) {
        probe.close();
        probe.remove();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "the folder stays writable for this user (root); FailuresLeaveNothingBehind covers the writers";
    }
    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(hasRow("a_b_c_20230601120000"));
    EXPECT_EQ(hub.getModelId(), kOldId);
}

// A mesh imported from another format (customer "0", its file name as id, no texture) saves
// as a new scan: the customer folder is made, the new id is the file's base name and the
// time, and the stored scan opens again from the records.
TEST_F(SaveAsTest, ImportedMeshSavesAsANewScanInAFolderMadeForIt) {
    signIn("cou");
    const QString mesh = QDir(dataDir()).filePath("import/tetra.obj");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mesh).absolutePath()));
    {
        QFile f(mesh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    }
    ASSERT_TRUE(hub.loadThirdPartyMesh(mesh, "0", "0", 0));
    MeshOperationCls* model = hub.JSM.load();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->thirdParty);
    const QString importFolder = customerFolder("0");
    ASSERT_FALSE(QFileInfo::exists(importFolder));

    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *model, false, kNow);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.newId, "tetra_20230601120000");
    for (const char* suffix : {".kiq", ".jpg"})
        EXPECT_TRUE(QFileInfo::exists(importFolder + r.newId + suffix)) << suffix;
    EXPECT_EQ(row(r.newId).value("customerid"), "0");
    EXPECT_EQ(hub.getKIQpath(), importFolder + r.newId + ".kiq");

    jsonHubs again;
    ASSERT_TRUE(again.loadMeshFromDataBase(importFolder, r.newId, false));
    ASSERT_NE(again.JSM.load(), nullptr);
    EXPECT_EQ(again.JSM.load()->faces.size(), model->faces.size());
    delete again.JSM.exchange(nullptr);
}

// The installation's example model (its folder inside the installation) is refused before
// anything is written; no row, the hub stays on the open scan.
TEST_F(SaveAsTest, TheInstallationsExampleIsRefused) {
    const QString install = QCoreApplication::applicationDirPath();
    HubScanRecord rec;
    rec.modelFolder = install + "/kiq/";
    rec.customerId = kCustomer;
    const char* const refusal = "示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为";
    EXPECT_STREQ(ScanSaveAs::installationRefusal(rec, install), refusal);
    rec.customerId.clear();
    EXPECT_STREQ(ScanSaveAs::installationRefusal(rec, install), refusal);
    rec.modelFolder = folder;
    EXPECT_EQ(ScanSaveAs::installationRefusal(rec, install), nullptr) << "a scan of no customer is saved";

    const QString example = install + QString("/kiq/saveas-test-%1/").arg(QCoreApplication::applicationPid());
    addModelFiles(example, "example");
    signIn("cou");
    ASSERT_TRUE(hub.loadMeshFromDataBase(example, "example", false));
    const QStringList before = QDir(example).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains("inside the installation")) << r.reason.toStdString();
    EXPECT_STREQ(r.messageKey, refusal);
    EXPECT_EQ(QDir(example).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    EXPECT_FALSE(hasRow("example_20230601120000"));
    EXPECT_EQ(hub.getModelId(), "example");
    QDir(example).removeRecursively();
}

// A scan of no customer (a stored scan without a record; a model file opened from outside
// the data folder, with teaching lines and soft-tissue points in its side file) is saved as
// a scan of customer "0", as an imported mesh is: its files in that customer's folder, a row
// of customer "0", the hub on the new scan, which opens again from the records. The scan
// it came from, side file included, keeps every byte.
TEST_F(SaveAsTest, ScansOfNoCustomerAreSavedAsScansOfCustomerZero) {
    const QString outside = tmp.path() + "/outside/";
    struct Case {
        const char* what;
        QString folder;
        bool fromDatabase;  // opened as a stored scan, else as a model file
    };
    const Case cases[] = {
        {"a stored scan without a record", folder, true},
        {"a model file opened from outside the data folder", outside, false},
    };
    const QByteArray side =
        QJsonDocument(QJsonObject{{"lines", QJsonArray{QJsonObject{{"pts", "1,2,0;3,4,0"}, {"faceIds", "5,6"}}}},
                                  {"SoftTissue", QJsonArray{QJsonObject{{"name", "Prn"}, {"face", 12}}}}})
            .toJson();
    const QString zero = customerFolder("0");
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addModelFiles(c.folder, "example");
        writeBytes(c.folder + "example.json", side);
        signIn("cou");
        ASSERT_TRUE(c.fromDatabase ? hub.loadMeshFromDataBase(c.folder, "example", false)
                                   : hub.loadTempMeshfromDisk(c.folder + "example.kiq", c.folder + "example.jpg", 1));
        ASSERT_NE(hub.JSM.load(), nullptr);
        QMap<QString, QByteArray> before;
        for (const QString& name : QDir(c.folder).entryList(QDir::Files | QDir::Hidden))
            before[name] = fileBytes(c.folder + name);

        const QDateTime when = kNow.addSecs(10 * ++second);
        const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, when);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(r.newId, ScanSaveAs::newScanId("example", when));
        EXPECT_EQ(r.modelPath, zero + r.newId + ".kiq");
        for (const char* suffix : {".kiq", ".jpg", ".json"})
            EXPECT_TRUE(QFileInfo::exists(zero + r.newId + suffix)) << suffix;
        EXPECT_EQ(QJsonDocument::fromJson(fileBytes(zero + r.newId + ".json")).object().value("lines"),
                  QJsonDocument::fromJson(side).object().value("lines"));
        const ScanRecordTable saved = row(r.newId);
        EXPECT_EQ(saved.value("customerid"), "0");
        EXPECT_EQ(saved.value("parent"), "example");
        EXPECT_EQ(hub.getKIQpath(), r.modelPath);
        EXPECT_EQ(hub.getPhoneNum(), "0");

        QMap<QString, QByteArray> after;
        for (const QString& name : QDir(c.folder).entryList(QDir::Files | QDir::Hidden))
            after[name] = fileBytes(c.folder + name);
        EXPECT_EQ(after, before) << "the scan it came from is left as it was";

        jsonHubs again;
        ASSERT_TRUE(again.loadMeshFromDataBase(zero, r.newId, false));
        ASSERT_NE(again.JSM.load(), nullptr);
        EXPECT_EQ(again.JSM.load()->faces.size(), hub.JSM.load()->faces.size());
        delete again.JSM.exchange(nullptr);
    }
}

// A save writes its files under temporary names; the row comes when all are on disk, the
// scan's names only after it. What a process killed after each step leaves behind.
TEST_F(SaveAsTest, FilesKeepTemporaryNamesUntilTheRowIsStored) {
    open("cou");
    writeBytes(hub.getJsonPath(), "{}");
    const QString id = "a_b_c_20230601120000";
    struct Seen {
        QString step;
        QStringList files;
        bool row;
    };
    std::vector<Seen> seen;
    ScanSaveServices services;
    services.afterStep = [&](const char* step) {
        QStringList mine;
        for (const QString& name : files())
            if (name.contains(id)) mine << name;
        seen.push_back({step, mine, hasRow(id)});
    };
    const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow, services);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    const QString k = ".saving-" + id + ".kiq", j = ".saving-" + id + ".jpg", s = ".saving-" + id + ".json";
    const std::vector<Seen> expected = {
        {"model", {k}, false},
        {"texture", {j, k}, false},
        {"side file", {j, s, k}, false},
        {"row", {j, s, k}, true},
        {"renamed", {id + ".jpg", id + ".json", id + ".kiq"}, true},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].step.toStdString());
        EXPECT_EQ(seen[i].step, expected[i].step);
        QStringList got = seen[i].files, want = expected[i].files;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        EXPECT_EQ(seen[i].row, expected[i].row);
    }
    EXPECT_EQ(ScanSaveAs::temporaryPath(folder + id + ".kiq"), folder + k);
    EXPECT_EQ(ScanSaveAs::finalPathOfTemporary(folder + k), folder + id + ".kiq");
    EXPECT_TRUE(ScanSaveAs::finalPathOfTemporary(folder + id + ".kiq").isEmpty());
}

// The start-up pass over what killed saves left: the temporaries of a scan whose row is
// stored take the scan's names (one renamed before the kill stays), those of a save
// without row go; scan files and other files are not touched.
TEST_F(SaveAsTest, StartUpPassCompletesRegisteredScansAndRemovesTheRest) {
    const QString registered = "a_b_c_20230601120000", unregistered = "a_b_c_20230601120005";
    addScan({registered, kCustomer, "cou", "", "D7", "2023-06-01 12:00:00", "1", kOldId});
    writeBytes(folder + ".saving-" + registered + ".kiq", "model");
    writeBytes(folder + ".saving-" + registered + ".jpg", "texture");
    writeBytes(folder + registered + ".json", "{\"renamed\":1}");  // renamed before the kill
    for (const char* suffix : {".kiq", ".jpg", ".json"}) writeBytes(folder + ".saving-" + unregistered + suffix, "x");
    writeBytes(folder + "notes.txt", "kept");
    const QMap<QString, QByteArray> oldScan = {{kOldId + ".kiq", fileBytes(folder + kOldId + ".kiq")},
                                               {kOldId + ".jpg", fileBytes(folder + kOldId + ".jpg")}};

    const InterruptedSaves found = ScanSaveAs::finishInterruptedSaves(dataDir() + "/ClientModel/");
    EXPECT_EQ(found.completed, 2);
    EXPECT_EQ(found.removed, 3);
    EXPECT_EQ(found.failed, 0);
    QStringList want = {kOldId + ".jpg", kOldId + ".kiq", registered + ".jpg", registered + ".json",
                        registered + ".kiq", "notes.txt"};
    want.sort();
    EXPECT_EQ(files(), want);
    EXPECT_EQ(fileBytes(folder + registered + ".kiq"), "model");
    EXPECT_EQ(fileBytes(folder + registered + ".jpg"), "texture");
    EXPECT_EQ(fileBytes(folder + registered + ".json"), "{\"renamed\":1}");
    for (auto it = oldScan.begin(); it != oldScan.end(); ++it) EXPECT_EQ(fileBytes(folder + it.key()), it.value());
    // Nothing left: a second pass finds nothing.
    const InterruptedSaves again = ScanSaveAs::finishInterruptedSaves(dataDir() + "/ClientModel/");
    EXPECT_EQ(again.completed + again.removed + again.failed, 0);
}

// Run only as the child of the test below: saves the scan as a new scan again and again,
// pausing briefly after each step, until the parent kills the process.
TEST(SaveAsKillChild, SaveUntilKilled) {
    const QString data = qEnvironmentVariable("ORVEX_SAVEAS_CHILD_DATA");
    if (data.isEmpty()) GTEST_SKIP() << "only run as the child process of the save-as kill test";
    const int run = qEnvironmentVariableIntValue("ORVEX_SAVEAS_CHILD_RUN");
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), data);
    DatabaseConnectionCls::instance().setDatabaseFile(data + QStringLiteral("/orvex.db"));
    auto gpu = std::make_shared<hubtest::FakeGpuSteps>();
    gpu->runImmediately = true;
    installModelGpuSteps(gpu);
    BodyPartChooseBackends::setQelReconType(1);
    writeConfigIniValue("cms_state", "userId", "cou");
    const QString folder = data + "/ClientModel/" + kCustomer + "/";
    jsonHubs hub;
    ASSERT_TRUE(hub.loadMeshFromDataBase(folder, kOldId, false));
    std::mt19937 random(static_cast<unsigned>(run) * 7919u + 1u);
    std::uniform_int_distribution<int> pause(0, 4);
    // Each step reached is noted (the parent reads where the kill came), then a short pause.
    QFile steps(data + QString("/saveas-steps-%1").arg(run));
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    ScanSaveServices services;
    services.afterStep = [&](const char* step) {
        steps.write(QByteArray(step) + '\n');
        // A random pause is the point of this child: the parent's kill lands at a moment of
        // its own choosing, inside each step's window, not at a condition.
        QThread::msleep(static_cast<unsigned long>(pause(random)));
    };
    {
        QFile marker(data + QString("/saveas-child-%1").arg(run));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    const QDateTime start = kNow.addDays(run);
    for (int i = 0;; ++i) {
        const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, start.addSecs(i), services);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
    }
}

// A save as killed at many moments, each followed by the start-up pass the next start runs:
// no scan file is left without its row, no temporary stays, and every stored row has its
// model, texture and side file.
TEST_F(SaveAsTest, KilledAtManyMomentsLeavesARegisteredScanOrNothing) {
    writeBytes(folder + kOldId + ".json", QJsonDocument(QJsonObject{{"lines", QJsonArray{}}}).toJson());
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delay(0, 400);
    const int runs = 40;
    int orphans = 0, temporaries = 0, incomplete = 0, saved = 0;
    std::set<QString> checked = {kOldId};
    std::map<QString, int> lastSteps;  // the last step each killed child reached
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_SAVEAS_CHILD_DATA", dataDir());
        env.insert("ORVEX_SAVEAS_CHILD_RUN", QString::number(run));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SaveAsKillChild.SaveUntilKilled"});
        ASSERT_TRUE(child.waitForStarted(20000));
        const QString started = dataDir() + QString("/saveas-child-%1").arg(run);
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [&] { return QFileInfo::exists(started) || child.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
        QThread::msleep(static_cast<unsigned long>(delay(random)));  // the moment
        child.kill();                                                 // SIGKILL
        ASSERT_TRUE(child.waitForFinished(20000));

        {
            QFile steps(dataDir() + QString("/saveas-steps-%1").arg(run));
            const QList<QByteArray> reached =
                steps.open(QIODevice::ReadOnly) ? steps.readAll().trimmed().split('\n') : QList<QByteArray>();
            ++lastSteps[reached.isEmpty() || reached.last().isEmpty() ? QString("before the first step")
                                                                        : QString(reached.last())];
        }
        ScanSaveAs::finishInterruptedSaves(dataDir() + "/ClientModel/");  // as the next start does

        for (const QString& name : files()) {
            if (name.startsWith(".saving-")) {
                ++temporaries;
                ADD_FAILURE() << "temporary left: " << name.toStdString();
                continue;
            }
            const QString id = QFileInfo(name).completeBaseName();
            if (!hasRow(id)) {
                ++orphans;
                ADD_FAILURE() << "scan file without row: " << name.toStdString();
            }
        }
        QVector<ScanRecordTable> rows;
        ASSERT_TRUE(ScanRecordTableOps::instance().queryByCustomerOrderByCreateDate(rows, kCustomer, true));
        for (const ScanRecordTable& r : rows) {
            const QString id = r.value("id");
            if (checked.count(id)) continue;
            checked.insert(id);
            ++saved;
            for (const char* suffix : {".kiq", ".jpg", ".json"}) {
                if (!QFileInfo::exists(folder + id + suffix)) {
                    ++incomplete;
                    ADD_FAILURE() << "stored scan " << id.toStdString() << " has no " << suffix;
                }
                QFile::remove(folder + id + suffix);  // keeps the folder small for the next runs
            }
        }
    }
    EXPECT_EQ(orphans, 0);
    EXPECT_EQ(temporaries, 0);
    EXPECT_EQ(incomplete, 0);
    EXPECT_GT(saved, runs) << "the children saved scans before they were killed";
    std::printf("%d kills, %d scans saved, %d scan files without row\n", runs, saved, orphans);
    for (const auto& [step, count] : lastSteps) std::printf("  %d killed after step \"%s\"\n", count, qPrintable(step));
    artifactkeys::write("bounded", "saveaskill", {{"saveas_kill_orphans", QString::number(orphans)}});
}
