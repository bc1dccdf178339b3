/*
 * Gives the hub tests a recorder for GPU steps and a private data folder whose tables they can
 * fill. SetUp points the storage setting and the database into a temporary folder and installs the
 * recorder; the helpers then insert rows and copy model files there. GPU work posted by the code
 * under test waits in a queue until the test calls runAll, unless runImmediately is set. TearDown
 * takes the recorder out and lets go of the database file.
 */
#include "hubtestutil.h"

#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/archivetagtable.h"
#include "core/database/clientinfotable.h"
#include "core/database/counselortable.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/database/tagdicttable.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

namespace hubtest {

// ---------------------------------------------------------------- fake GPU steps

void FakeGpuSteps::record(const char* what, MeshOperationCls* model) {
    // Both lists grow together, so calls[i] and models[i] describe the same step; steps without a
    // model add a null.
    calls << QString::fromLatin1(what);
    models.push_back(model);
}

bool FakeGpuSteps::postTask(std::function<void()> task) {
    // An immediate task runs inside the caller's own call, before postTask returns. A queued one
    // runs later, so what it captures must still be alive then.
    if (runImmediately)
        task();
    else
        queue.push_back(std::move(task));
    return true;
}

void FakeGpuSteps::genModelBuffers(MeshOperationCls& model) { record("gen", &model); }

void FakeGpuSteps::textureUpload(MeshOperationCls& model, const QImage& image) {
    record("upload", &model);
    // Keyed by model: a second upload for the same model replaces the first image, while calls
    // still shows both.
    uploaded[&model] = image;
    // The base step runs as well, so its effect on the model is kept.
    ModelGpuSteps::textureUpload(model, image);
}

void FakeGpuSteps::bindModel(MeshOperationCls* model) { record("bind", model); }
void FakeGpuSteps::bindMeshRenderer(MeshOperationCls& model) { record("bindMesh", &model); }
void FakeGpuSteps::clipPass(MeshOperationCls* model) { record("clip", model); }
void FakeGpuSteps::updateMarkBuffers() { record("marks", nullptr); }
void FakeGpuSteps::releaseTexture(MeshOperationCls& model) { record("releaseTexture", &model); }
void FakeGpuSteps::releaseModelBuffers(MeshOperationCls& model) { record("releaseModel", &model); }

void FakeGpuSteps::runAll() {
    // A running task may post another. Swapping the queue out first keeps that push from
    // invalidating the loop's iterators, and the outer loop picks the new task up: if A posts C
    // while B waits, the order is A, B, C. A task that posts itself each time would never let this
    // end.
    while (!queue.empty()) {
        std::vector<std::function<void()>> now;
        now.swap(queue);
        for (auto& task : now) task();
    }
}

// ---------------------------------------------------------------- fixture

void HubTest::SetUp() {
    ASSERT_TRUE(tmp.isValid());
    // Cleared before the next line writes the storage folder, which would otherwise be wiped
    // again.
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), tmp.path() + QStringLiteral("/ORVEX"));
    // dataDir reads the setting written just above, so this order is needed for the database to
    // land in the temporary folder.
    DatabaseConnectionCls::instance().setDatabaseFile(dataDir() + QStringLiteral("/orvex.db"));
    gpu = std::make_shared<FakeGpuSteps>();
    installModelGpuSteps(gpu);
}

void HubTest::TearDown() {
    // Runs before the fixture's members are destroyed, so neither the recorder nor a database path
    // into the deleted folder stays in use after the test.
    installModelGpuSteps(nullptr);
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
}

QString HubTest::dataDir() const { return getDataStorageDirectory(); }

QString HubTest::customerFolder(const QString& customerId) const {
    // The trailing slash lets callers append a scan id directly, as in folder + id + ".json".
    return dataDir() + QStringLiteral("/ClientModel/") + customerId + QLatin1Char('/');
}

QString HubTest::exampleFolder() {
    // Both statics are set up on the first call, and later tests reuse the same files. They must
    // therefore copy the example and not change it in place.
    static QTemporaryDir dir;
    // Every model these tests open is read and prepared in full: a coarse example model.
    static const bool written = testsupport::writeSmallExampleModel(dir.path());
    // An ASSERT needs a function returning void, so a failure here is reported and the path is
    // still returned.
    EXPECT_TRUE(written);
    return dir.path();
}

void HubTest::addModelFiles(const QString& folder, const QString& id) const {
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* suffix : {".kiq", ".jpg"}) {
        const QString target = folder + id + QLatin1String(suffix);
        // QFile::copy refuses to overwrite, so an earlier target is removed first; that there may
        // be none does not matter.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(exampleFolder() + QStringLiteral("/example") + QLatin1String(suffix), target))
            << target.toStdString();
    }
}

void HubTest::addScan(const ScanRow& row) const {
    ScanRecordTable scan;
    scan.setValue(QStringLiteral("id"), row.id);
    scan.setValue(QStringLiteral("customerid"), row.customerId);
    scan.setValue(QStringLiteral("counselorid"), row.counselorId);
    scan.setValue(QStringLiteral("doctorid"), row.doctorId);
    scan.setValue(QStringLiteral("deviceid"), row.deviceId);
    scan.setValue(QStringLiteral("createdate"), row.createDate);
    scan.setValue(QStringLiteral("bodytype"), row.bodyType);
    scan.setValue(QStringLiteral("parent"), row.parent);
    ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(scan)) << row.id.toStdString();
}

void HubTest::addCustomer(const QString& id, const QString& name, const QString& gender, const QString& no,
                          const QString& birthday, const QString& identityCard) const {
    // Each test starts with a new database file, so the table has to exist before the insert.
    ASSERT_TRUE(ClientInfoTableOps::instance().ensureTable());
    ClientInfoTable c;
    c.setValue(QStringLiteral("id"), id);
    c.setValue(QStringLiteral("name"), name);
    c.setValue(QStringLiteral("gender"), gender);
    c.setValue(QStringLiteral("no"), no);
    c.setValue(QStringLiteral("birthday"), birthday);
    c.setValue(QStringLiteral("identitycard"), identityCard);
    ASSERT_TRUE(c.insertIntoTable(ClientInfoTable::tableName()));
}

void HubTest::addStaff(const QString& id, const QString& name, const QString& duty) const {
    ASSERT_TRUE(CounselorTableOps::instance().ensureTable());
    CounselorTable d;
    d.setValue(QStringLiteral("id"), id);
    d.setValue(QStringLiteral("name"), name);
    d.setValue(QStringLiteral("duty"), duty);
    ASSERT_TRUE(d.insertIntoTable(CounselorTable::tableName()));
}

void HubTest::addTag(const QString& id, const QString& name) const {
    ASSERT_TRUE(TagDictTableOps::instance().ensureTable());
    TagDictTable t;
    t.setValue(QStringLiteral("id"), id);
    t.setValue(QStringLiteral("name"), name);
    ASSERT_TRUE(t.insertIntoTable(TagDictTable::tableName()));
}

void HubTest::linkTag(const QString& scanId, const QString& tagId) const {
    ArchiveTagTable link;
    // The scan's row id goes into archive_id; one scan may be linked to several tags, one row for
    // each.
    link.setValue(QStringLiteral("archive_id"), scanId);
    link.setValue(QStringLiteral("tag_id"), tagId);
    ASSERT_TRUE(ArchiveTagTableOps::instance().insertRecord(link));
}

void HubTest::writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Opening for writing empties an existing file but creates no folder, so the parent must
    // exist. The file is closed when f goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace hubtest
