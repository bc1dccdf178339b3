// The side file of a mesh imported from another format: while the import is not saved as a
// scan, what the program writes into its side file stays out of the client folder of the
// data folder (ClientModel/<customer>/); a side file placed there with the mesh is read but
// not written; saving the import as a scan keeps the side file beside the new scan.
#include "core/hub/hubtestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/mesh/meshoperationcls.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "core/records/scansaveas.h"

using hubtest::HubTest;

namespace importsidefile {

// A square of two triangles, no texture coordinates.
void writeObj(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nf 1 2 3\nf 1 3 4\n");
}

QStringList filesBelow(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        out << (info.isDir() ? filesBelow(info.absoluteFilePath()) : QStringList{info.absoluteFilePath()});
    return out;
}

class ImportSideFile : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        gpu->runImmediately = true;
        ASSERT_TRUE(outside_.isValid());
        obj_ = outside_.path() + "/head_scan.obj";
        writeObj(obj_);
    }
    // Opens the OBJ as the command line and Ctrl+O do, then writes into its side file as the
    // panels do (the front-view value, a doctor note).
    void openAndAnnotate() {
        ASSERT_TRUE(hub.loadThirdPartyMesh(obj_, "0", "0", 0));
        ASSERT_NE(hub.JSM.load(), nullptr);
        hub.setFrontViewXAxis(0.5f);
        ASSERT_TRUE(JsonDocumentCls::instance().setValue(hub.getJsonPath(), "DoctorNote", "note of the import"));
    }

    QTemporaryDir outside_;
    QString obj_;
    jsonHubs hub;
};

TEST_F(ImportSideFile, AnImportNeverSavedWritesNothingIntoTheClientFolder) {
    openAndAnnotate();
    const QString client = customerFolder("0");
    EXPECT_EQ(filesBelow(client), QStringList()) << client.toStdString();
    EXPECT_FALSE(QFileInfo::exists(client + "head_scan.obj.json"));
    EXPECT_FALSE(hub.getJsonPath().startsWith(dataDir())) << hub.getJsonPath().toStdString();
    // The program reads back what it wrote while the import is open.
    EXPECT_EQ(hub.getDoctorNote(), "note of the import");
    EXPECT_FLOAT_EQ(hub.getFrontViewXAxis(), 0.5f);
    // Nothing beside the mesh either.
    EXPECT_EQ(QDir(outside_.path()).entryList(QDir::Files), QStringList{"head_scan.obj"});
}

TEST_F(ImportSideFile, ASideFileDeliveredWithTheMeshIsReadAndLeftAsItWas) {
    const QString client = customerFolder("0");
    ASSERT_TRUE(QDir().mkpath(client));
    const QString stored = client + "head_scan.obj.json";
    QJsonObject point;
    point.insert("pts", "1,2,3");
    ASSERT_TRUE(JsonDocumentCls::instance().setArray(stored, "SoftTissue", QJsonArray{point}));
    QFile before(stored);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    openAndAnnotate();
    EXPECT_EQ(JsonDocumentCls::instance().getArray(hub.getJsonPath(), "SoftTissue").size(), 1);
    QFile after(stored);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the delivered side file was written";
    EXPECT_EQ(filesBelow(client), QStringList{stored});
}

TEST_F(ImportSideFile, SavedAsAScanTheImportKeepsItsSideFile) {
    openAndAnnotate();
    MeshOperationCls* model = hub.JSM.load();
    ASSERT_EQ(model->thirdParty, 1);
    const ScanSaveResult saved =
        ScanSaveAs::saveScanAs(hub, *model, false, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)), {});
    ASSERT_TRUE(saved.ok) << saved.reason.toStdString();
    const QString json = customerFolder("0") + saved.newId + ".json";
    ASSERT_TRUE(QFileInfo::exists(json));
    EXPECT_EQ(JsonDocumentCls::instance().getVariant(json, "DoctorNote").toString(), "note of the import");
    EXPECT_EQ(hub.getJsonPath(), json);
    EXPECT_FALSE(QFileInfo::exists(customerFolder("0") + "head_scan.obj.json"));
}

}  // namespace importsidefile
