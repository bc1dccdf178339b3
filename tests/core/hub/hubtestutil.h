#pragma once
// Helpers of the model hub tests: a recording stand-in for the render scene's GPU steps, a
// private data folder with its database, and scan files made from the example model.
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/mesh/meshoperationcls.h"
#include "support/scopedtable.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MeshOperationCls;

namespace hubtest {

// Records every step; queued tasks run only when the test says so (or at once when
// runImmediately is set, as a render thread that is always between frames would).
class FakeGpuSteps : public ModelGpuSteps {
public:
    bool runImmediately = false;
    std::vector<std::function<void()>> queue;
    QStringList calls;                            // "gen", "upload", "bind", "bindMesh", "clip", ...
    std::vector<MeshOperationCls*> models;        // the model of each call (null where none)
    std::map<MeshOperationCls*, QImage> uploaded; // last image uploaded per model

    bool postTask(std::function<void()> task) override;
    void genModelBuffers(MeshOperationCls& model) override;
    void textureUpload(MeshOperationCls& model, const QImage& image) override;
    void bindModel(MeshOperationCls* model) override;
    void bindMeshRenderer(MeshOperationCls& model) override;
    void clipPass(MeshOperationCls* model) override;
    void updateMarkBuffers() override;
    void releaseTexture(MeshOperationCls& model) override;
    void releaseModelBuffers(MeshOperationCls& model) override;

    // Runs the queued tasks in order (tasks posted meanwhile run too).
    void runAll();
    std::size_t pending() const { return queue.size(); }

private:
    void record(const char* what, MeshOperationCls* model);
};

// A scan row of table `archive`.
struct ScanRow {
    QString id, customerId, counselorId, doctorId, deviceId, createDate, bodyType, parent;
};

// A private data folder (setting "dataStorageDirectory") with the database "/orvex.db" in
// it, fake GPU steps installed, and helpers to seed rows and scan files. Every test starts
// with fresh settings, no hub hooks and no installed steps.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataDir() const;                    // the data folder (no trailing "/")
    QString customerFolder(const QString& customerId) const;  // ".../ClientModel/<id>/"

    // Copies the example model (".kiq" and ".jpg") to folder + id; the folder is created.
    void addModelFiles(const QString& folder, const QString& id) const;
    void addScan(const ScanRow& row) const;
    void addCustomer(const QString& id, const QString& name, const QString& gender, const QString& no,
                     const QString& birthday, const QString& identityCard) const;
    void addStaff(const QString& id, const QString& name, const QString& duty) const;
    void addTag(const QString& id, const QString& name) const;
    void linkTag(const QString& scanId, const QString& tagId) const;
    static void writeBytes(const QString& path, const QByteArray& bytes);

    // Folder of the generated example model (a coarse one, written once per test run).
    static QString exampleFolder();

    QTemporaryDir tmp;
    std::shared_ptr<FakeGpuSteps> gpu;
    // The hub hooks start empty; both tables come back as they were when the test ends.
    ScopedTable<HubHooks> hubHooks_{jsonHubs::hooks(), ScopedTable<HubHooks>::kClear};
    ScopedTable<MeshHooks> meshHooks_{meshHooks()};
};

}  // namespace hubtest
