#pragma once
// The fixture of the comparison picture tests: the program's wiring, a real view (the
// program's renderer in a threaded Qt Quick window, 600 × 400) made once for the whole
// run and kept (the view renderer is the program's one), and
// per test the seeded pair (support/scanpair.h) with the later scan as the second model.
#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "common/bodypartchoosebackends.h"
#include "common/execontrol.h"
#include "common/filepathfun.h"
#include "databaseops/dbops/queryops.h"
#include "gl_hubs/jsonhubs.h"
#include "handler/contrastanalysis.h"
#include "handler/viewwiring.h"
#include "render/fborenderer.h"
#include "render/modelfborender.h"
#include "render/renderhubs.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

class PairView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (window_) return;
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
        registerRendererType();
        installViewServices();
        qmlDir_ = new QTemporaryDir();
        QFile qml(qmlDir_->filePath("view.qml"));
        if (qml.open(QIODevice::WriteOnly))
            qml.write("import QtQuick 2.15\nimport SceneGraphRendering 1.0\n"
                      "Rectangle { width: 600; height: 400; color: \"black\"; Renderer { anchors.fill: parent } }\n");
        qml.close();
        window_ = new QQuickView();
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->setSource(QUrl::fromLocalFile(qmlDir_->filePath("view.qml")));
        window_->resize(600, 400);
        window_->show();
        testsupport::pumpEventsUntil([] { return window_->isExposed() && viewRenderer.load(); }, 20000);
    }
    // The seeded pair, the earlier scan current, the later one second.
    void open() {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(viewRenderer.load()) << "the view did not start";
        testsupport::clearSettings();
        ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), tmp_.path() + "/ORVEX");
        BodyPartChooseBackends::setQelReconType(1);
        QString error;
        std::optional<scanpair::Client> client = scanpair::seed(getDataStorageDirectory(), {}, &error);
        ASSERT_TRUE(client) << error.toStdString();
        client_ = *client;
        jsonHubs* hub = jsonHubs::getInstance();
        ASSERT_TRUE(hub->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        getContrastAnalysis()->requestMeshList();
        ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.afterIndexDescending()));
        ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
        opened_ = true;
    }
    void TearDown() override {
        if (!opened_) return;
        waitFor([] { return getRenderHubs()->pendingTaskCount() == 0; });
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
    }
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 180000); }

    static QQuickView* window_;
    static QTemporaryDir* qmlDir_;
    QTemporaryDir tmp_;
    scanpair::Client client_;
    bool opened_ = false;
};
