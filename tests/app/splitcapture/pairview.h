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

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/viewwiring.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "support/pairseed.h"
#include "support/programview.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

class PairView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window_ = programview::window(); }
    // The seeded pair, the earlier scan current, the later one second.
    void open() {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(viewRenderer.load()) << "the view did not start";
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_));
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
    QTemporaryDir tmp_;
    scanpair::Client client_;
    bool opened_ = false;
};
