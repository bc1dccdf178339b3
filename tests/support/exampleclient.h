#pragma once
// The program's example model as the one scan of a client in a data folder of the test's
// own, for in-process tests that open a textured model through the program's own route.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"

namespace exampleclient {

// Writes the example model's files into `folder` (created when missing): the model is
// generated once per test executable and its files copied, since generating it (a dense
// mesh and its painted texture) costs far more than copying. Fails with the reason.
inline ::testing::AssertionResult writeExampleFiles(const QString& folder) {
    static QTemporaryDir generated;
    static QString generationError;
    static const bool ok = generated.isValid() && writeExampleModel(generated.path(), &generationError);
    if (!ok) return ::testing::AssertionFailure() << "the example model was not written: " << generationError.toStdString();
    if (!QDir().mkpath(folder)) return ::testing::AssertionFailure() << "cannot create " << folder.toStdString();
    for (const char* name : {"example.kiq", "example.jpg", "example.json"}) {
        const QString target = QDir(folder).filePath(QString::fromLatin1(name));
        QFile::remove(target);
        if (!QFile::copy(QDir(generated.path()).filePath(QString::fromLatin1(name)), target))
            return ::testing::AssertionFailure() << "cannot write " << target.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Clears the settings, points the program's data folder at `root`/ORVEX (its database file
// there), chooses the face and writes the example model as client C001's scan "example".
// The client's folder in `folder`; fails, with the reason, when the model cannot be written.
inline ::testing::AssertionResult seed(const QString& root, QString* folder) {
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), root + "/ORVEX");
    DatabaseConnectionCls::instance().setDatabaseFile(getDataStorageDirectory() + "/orvex.db");
    BodyPartChooseBackends::setQelReconType(1);
    *folder = getDataStorageDirectory() + "/ClientModel/C001/";
    return writeExampleFiles(*folder);
}

// Opens the scan "example" of `folder` as the current model and waits (180 s at the most)
// until its texture is on the GPU and the scene is idle. The view item builds the shader
// programs in the program; here the first task does.
inline bool open(const QString& folder) {
    getRenderHubs()->addTask([] {
        if (!getShaderHubs()->initShaders().ok()) ADD_FAILURE() << "the shader programs were not built";
    });
    return jsonHubs::getInstance()->loadMeshFromDataBase(folder, QStringLiteral("example"), false) &&
           testsupport::pumpEventsUntil(
               [] {
                   MeshOperationCls* m = jsonHubs::getInstance()->JSM.load();
                   return m && m->glTexture != nullptr && getRenderHubs()->isIdle();
               },
               180000);
}

}  // namespace exampleclient
