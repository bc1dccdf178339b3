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

#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsonhubs.h"
#include "core/records/scansaveas.h"
#include "core/mesh/meshoperationcls.h"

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
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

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

// A scan without a customer is never saved as a new scan: the installation's example model
// (no record, its folder inside the installation) and a stored scan without a record are
// refused before anything is written; no row, the hub stays on the open scan.
TEST_F(SaveAsTest, ScansOfNoCustomerAndTheInstallationsExampleAreRefused) {
    const QString install = QCoreApplication::applicationDirPath();
    HubScanRecord rec;
    rec.modelFolder = install + "/kiq/";
    rec.customerId = kCustomer;
    EXPECT_STREQ(ScanSaveAs::saveAsRefusal(rec, install), "示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为");
    rec.customerId.clear();
    EXPECT_STREQ(ScanSaveAs::saveAsRefusal(rec, install), "示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为");
    rec.modelFolder = folder;
    EXPECT_STREQ(ScanSaveAs::saveAsRefusal(rec, install), "此模型不属于任何客户，不能另存为");
    rec.customerId = kCustomer;
    EXPECT_EQ(ScanSaveAs::saveAsRefusal(rec, install), nullptr);

    struct Case {
        const char* what;
        QString folder;  // where the scan "example" (no record) lies
        const char* reason;
    };
    const QString example = install + QString("/kiq/saveas-test-%1/").arg(QCoreApplication::applicationPid());
    const Case cases[] = {
        {"the installation's example", example, "inside the installation"},
        {"a stored scan without a record", folder, "belongs to no customer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addModelFiles(c.folder, "example");
        signIn("cou");
        ASSERT_TRUE(hub.loadMeshFromDataBase(c.folder, "example", false));
        const QStringList before = QDir(c.folder).entryList(QDir::Files, QDir::Name);
        const ScanSaveResult r = ScanSaveAs::saveScanAs(hub, *hub.JSM.load(), false, kNow);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.reason.contains(c.reason)) << r.reason.toStdString();
        EXPECT_EQ(QDir(c.folder).entryList(QDir::Files, QDir::Name), before);
        EXPECT_FALSE(hasRow("example_20230601120000"));
        EXPECT_EQ(hub.getModelId(), "example");
    }
    QDir(example).removeRecursively();
}
