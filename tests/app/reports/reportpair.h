#pragma once
// The report tests' fixture: a client with the real head scanned twice (support/scanpair.h),
// the first scan open, the report folders under a temporary working folder, the program's
// wiring and a real view (the program's renderer in a threaded Qt Quick window, 600 × 400,
// made once for the whole run: its renderer sets the camera the pictures are drawn with).
#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "render/scene/camera.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "support/pairseed.h"
#include "support/programview.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace reportstest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Alerts shown to the user while it lives.
struct Alerts {
    std::vector<QString> texts;
    QMetaObject::Connection c;
    Alerts() {
        c = QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert, getLabelDelegate(),
                             [this](QString t, double) { texts.push_back(t); });
    }
    ~Alerts() { QObject::disconnect(c); }
};


class ReportPair : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window_ = programview::window(); }
    void open() {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(viewRenderer.load()) << "the view did not start";
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_));
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        getContrastAnalysis()->requestMeshList();
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 2);
        ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
        getContrastAnalysis()->reportWorkingFolder = tmp_.path() + "/meshdesk";
        opened_ = true;
    }
    void TearDown() override {
        getContrastAnalysis()->reportWorkingFolder.clear();
        getContrastAnalysis()->reportLimits = ContrastAnalysis::ReportWaitLimits();
        if (!opened_) return;
        waitFor([] { return getRenderHubs()->pendingTaskCount() == 0; });
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
    }
    QString dataFile(const char* report) const { return tmp_.path() + "/meshdesk/res/" + report + "/json/data.json"; }
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 180000); }

    static inline QQuickView* window_ = nullptr;
    QTemporaryDir tmp_;
    scanpair::Client client_;
    bool opened_ = false;
};

}  // namespace reportstest
