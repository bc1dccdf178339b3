// Several models at once: the grid of the multi-view, its start and end jobs over a client
// with eight stored scans (the program's render layer, run by a stand-in render thread),
// the turn and zoom of the listed models, the name signals and the one-screen cycle.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/clientinfotable.h"
#include "core/database/counselortable.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/scan/moreopenbackends.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "support/forwardinggpusteps.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

namespace {

// ---------------------------------------------------------------- the grid

struct GridCase {
    // The number of models given to multiModelLayout. The table also holds 0 and 9, for which no
    // cells are expected and the cell size stays that of the whole window.
    int n;
    float cellW, cellH;                      // for a 1200 x 600 window
    // The order matters, because the test compares index by index. With 6 and 8 models the last
    // model is expected first: for 6 the cells are 1200 / 3 = 400 by 600 / 2 = 300, and model 5 in
    // the third column of the second row, at 800, 300, leads the list.
    std::vector<std::array<float, 3>> cells; // model, x, y in drawing order
};

TEST(MultiModelGrid, CellsFollowTheTable) {
    const float W = 1200, H = 600;
    // Counts that do not fill their grid leave the last cell free: 5 models use the three by two
    // grid of 6 without the place at 800, 300, and 7 use the four by two grid of 8 without the one
    // at 900, 300.
    const GridCase cases[] = {
        {1, 1200, 600, {{0, 0, 0}}},
        {2, 600, 600, {{0, 0, 0}, {1, 600, 0}}},
        {3, 400, 600, {{0, 0, 0}, {1, 400, 0}, {2, 800, 0}}},
        {4, 600, 300, {{0, 0, 0}, {1, 600, 0}, {2, 0, 300}, {3, 600, 300}}},
        {5, 400, 300, {{0, 0, 0}, {1, 400, 0}, {2, 800, 0}, {3, 0, 300}, {4, 400, 300}}},
        {6, 400, 300, {{5, 800, 300}, {0, 0, 0}, {1, 400, 0}, {2, 800, 0}, {3, 0, 300}, {4, 400, 300}}},
        {7, 300, 300, {{0, 0, 0}, {1, 300, 0}, {2, 600, 0}, {3, 900, 0}, {4, 0, 300}, {5, 300, 300}, {6, 600, 300}}},
        {8, 300, 300,
         {{7, 900, 300}, {0, 0, 0}, {1, 300, 0}, {2, 600, 0}, {3, 900, 0}, {4, 0, 300}, {5, 300, 300}, {6, 600, 300}}},
        {0, 1200, 600, {}},
        {9, 1200, 600, {}},
    };
    for (const GridCase& c : cases) {
        // All cases run in one loop, so the trace adds the model count to a failure message.
        SCOPED_TRACE(c.n);
        const MultiModelLayout l = multiModelLayout(c.n, W, H);
        EXPECT_FLOAT_EQ(l.cellWidth, c.cellW);
        EXPECT_FLOAT_EQ(l.cellHeight, c.cellH);
        // An ASSERT rather than an EXPECT: it leaves the test on a wrong count, since the loop
        // below indexes both lists by the expected size.
        ASSERT_EQ(l.cells.size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(l.cells[i].model, int(c.cells[i][0]));
            EXPECT_FLOAT_EQ(l.cells[i].x, c.cells[i][1]);
            EXPECT_FLOAT_EQ(l.cells[i].y, c.cells[i][2]);
        }
    }
}

// ---------------------------------------------------------------- a client with eight scans

const QString kCustomer = QStringLiteral("13800000001");
// k runs from 0 to 7 here and k + 1 has to stay one digit: k = 7 gives A_B_C_20240108100000. The
// last 14 characters are the part the multi-view uses as a scan's name.
QString scanId(int k) { return QStringLiteral("A_B_C_2024010") + QString::number(k + 1) + QStringLiteral("100000"); }

// The render layer's GPU steps, with the releases recorded (model, on the render thread).
class RecordingSteps : public ForwardingGpuSteps {
public:
    using ForwardingGpuSteps::ForwardingGpuSteps;
    // Notes the model and the calling thread first, then forwards to the real steps, and looks at
    // the texture only afterwards, when a handle that is still nonzero means the release left it
    // behind.
    void releaseModelBuffers(MeshOperationCls& m) override {
        {
            // The inner block gives the mutex back before the forwarded call, so it is not held
            // during the GPU work.
            std::lock_guard<std::mutex> lock(mutex);
            released.insert(&m);
            if (!getRenderHubs()->onRenderThread()) offRenderThread = true;
        }
        real_->releaseModelBuffers(m);
        std::lock_guard<std::mutex> lock(mutex);
        if (m.glTexture) textureLeft = true;
    }
    // Guards the three records below: they are written by whichever thread releases a model and
    // read by the test on the GUI thread.
    std::mutex mutex;
    // Holds addresses as keys only; the models may be gone by the time a test looks them up. An
    // address is stored once however often it is released, so a count of 1 means released at least
    // once.
    std::set<MeshOperationCls*> released;
    bool offRenderThread = false;
    bool textureLeft = false;
};

class SeveralModels : public RenderSceneTest {
protected:
    // One stand-in render thread (one GL context) for the whole suite: GPU objects of one
    // test are released by tasks that may run during the next.
    static void SetUpTestSuite() {
        installRenderLayer();
        // Read after the render layer is installed and kept for the suite: SetUp wraps these steps
        // in a fresh recorder and TearDown puts them back.
        real_ = modelGpuSteps();
        startFrames();
        // A coarse example model's files, generated once and copied into each test's folder
        // (every test opens several of them in full).
        example_ = std::make_unique<QTemporaryDir>();
        // The result goes into a flag that SetUp asserts, so a failed generation shows up in the
        // tests that need the files.
        exampleWritten_ = example_->isValid() && testsupport::writeSmallExampleModel(example_->path());
    }
    static void TearDownTestSuite() {
        RenderSceneTest::TearDownTestSuite();
        example_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        testsupport::clearSettings();
        // The storage directory has to be written after the settings are cleared and before
        // getDataStorageDirectory() is asked, because the database file and the client's folder
        // are both built from its answer.
        ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), tmp_.path() + "/ORVEX");
        DatabaseConnectionCls::instance().setDatabaseFile(getDataStorageDirectory() + "/orvex.db");
        BodyPartChooseBackends::setQelReconType(1);
        folder_ = getDataStorageDirectory() + "/ClientModel/" + kCustomer + "/";
        ASSERT_TRUE(QDir().mkpath(folder_));
        ASSERT_TRUE(exampleWritten_);
        ASSERT_TRUE(ClientInfoTableOps::instance().ensureTable());
        ClientInfoTable client;
        client.setValue("id", kCustomer);
        client.setValue("name", QStringLiteral("张三"));
        client.setValue("gender", QStringLiteral("女"));
        client.setValue("no", "P-001");
        ASSERT_TRUE(client.insertIntoTable(ClientInfoTable::tableName()));
        ASSERT_TRUE(CounselorTableOps::instance().ensureTable());
        CounselorTable staff;
        staff.setValue("id", "c1");
        staff.setValue("name", "Ann");
        staff.setValue("duty", "0");
        ASSERT_TRUE(staff.insertIntoTable(CounselorTable::tableName()));
        for (int k = 0; k < 8; ++k) {
            ScanRecordTable scan;
            scan.setValue("id", scanId(k));
            scan.setValue("customerid", kCustomer);
            scan.setValue("counselorid", "c1");
            scan.setValue("doctorid", "d1");
            scan.setValue("deviceid", "DEV1");
            // The day follows the id: k = 0 gives 2024-01-01 10:00:00 for A_B_C_20240101100000.
            scan.setValue("createdate", QStringLiteral("2024-01-0%1 10:00:00").arg(k + 1));
            scan.setValue("bodytype", "1");
            scan.setValue("parent", k == 0 ? "0" : scanId(0));
            ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(scan));
            for (const char* suffix : {".kiq", ".jpg"})
                ASSERT_TRUE(QFile::copy(example_->path() + "/example" + suffix, folder_ + scanId(k) + suffix));
        }
        // The user id is that of the counselor inserted above and named by all eight scans. It is
        // set before the scans are loaded from the database.
        writeConfigIniValue("cms_state", "userId", "c1");
        // A new recorder for each test starts with empty records, and it is installed before the
        // first load so that the models of the test are released through it.
        steps_ = std::make_shared<RecordingSteps>(real_);
        installModelGpuSteps(steps_);
        ASSERT_TRUE(framesReady());
        *getCamera() = Camera();
        // The fresh camera gets the 1200 x 600 view that the tests calculate with: three cells are
        // 400 wide, two are 600, and after an end the full size must be back.
        getCamera()->setViewport(1200.f, 600.f, 0);
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(folder_, scanId(0), false));
        // The tests pass indexes up to 7 into this list, so a short list stops the test here.
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 8);
    }
    // A view that is still shown is ended by its own job, with events pumped until the list is
    // empty, while the recorder is still installed. Only then is the list cleared for the
    // remaining cases and the suite's steps put back.
    void TearDown() override {
        MoreOpenBackends* more = getMoreOpenBackends();
        if (more->multiViewShown()) {
            more->multiModelunDisplay();
            testsupport::pumpEventsUntil([] { return jsonHubs::getInstance()->multiModels.isEmpty(); }, 60000);
        }
        jsonHubs::getInstance()->multiModels.clear();
        installModelGpuSteps(real_);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
    }
    // Keeps the GUI thread's event loop running while it waits, because queued signals and posted
    // calls would not arrive during a plain sleep. It gives up after 60 seconds and returns false.
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 60000); }

    // The static members are shared by the suite, while the folder and the recorder below belong
    // to one test; the temporary folder is deleted with the fixture object, after TearDown.
    static std::shared_ptr<ModelGpuSteps> real_;
    static std::unique_ptr<QTemporaryDir> example_;
    static bool exampleWritten_;
    QTemporaryDir tmp_;
    QString folder_;
    std::shared_ptr<RecordingSteps> steps_;
};
std::shared_ptr<ModelGpuSteps> SeveralModels::real_;
std::unique_ptr<QTemporaryDir> SeveralModels::example_;
bool SeveralModels::exampleWritten_ = false;

TEST_F(SeveralModels, DisplayThreeScansThenEnd) {
    MoreOpenBackends* more = getMoreOpenBackends();
    QVariantList names;
    // Disconnected at the end: later tests emit the names too.
    const QMetaObject::Connection c =
        QObject::connect(more, &MoreOpenBackends::modelsNameRenderinQml, more, [&](QVariantList v) { names = v; });
    // The numbers are indexes into getModelIdList(), not scan ids. The call only starts a job, so
    // the view is waited for.
    more->multiModelDisplay({3, 5, 7});
    ASSERT_TRUE(waitFor([&] { return more->multiViewShown(); }));
    const QJsonArray ids = jsonHubs::getInstance()->getModelIdList();
    ASSERT_TRUE(waitFor([&] { return names.size() == 3; }));
    // The names keep the order of the request, and each is the end of a scan id:
    // A_B_C_20240104100000 would be shown as 20240104100000.
    EXPECT_EQ(names, (QVariantList{ids.at(3).toString().right(14), ids.at(5).toString().right(14),
                                   ids.at(7).toString().right(14)}));
    EXPECT_EQ(jsonHubs::getInstance()->multiModels.size(), 3);
    // Three models share the 1200 x 600 window side by side, so the camera is set to one cell,
    // 1200 / 3 = 400 by 600, while savedViewWidth keeps the 1200 that the end restores.
    EXPECT_FLOAT_EQ(getCamera()->width, 400.f);
    EXPECT_FLOAT_EQ(getCamera()->height, 600.f);
    EXPECT_FLOAT_EQ(more->savedViewWidth, 1200.f);

    // A second start stops at once: the list keeps its models.
    const QVector<MeshOperationCls*> listed = jsonHubs::getInstance()->multiModels.snapshot();
    // Created before the second start so that its message cannot be missed; the same capture later
    // sees the end of the view.
    testsupport::LogCapture log;
    more->multiModelDisplay({1, 2});
    ASSERT_TRUE(waitFor([&] { return log.contains("multi-view: already shown; start ignored"); }));
    // The snapshots compare pointers, so the very same model objects must still be listed in the
    // same order.
    EXPECT_EQ(jsonHubs::getInstance()->multiModels.snapshot(), listed);

    more->multiModelunDisplay();
    ASSERT_TRUE(waitFor([&] { return !more->multiViewShown() && jsonHubs::getInstance()->multiModels.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return log.contains("multi-view removed"); }));
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_FLOAT_EQ(getCamera()->height, 600.f);
    // Taken only after the last wait: releaseModelBuffers needs this mutex too, and waiting with
    // it held would block the release that is waited for.
    std::lock_guard<std::mutex> lock(steps_->mutex);
    for (MeshOperationCls* m : listed) EXPECT_EQ(steps_->released.count(m), 1u);
    EXPECT_FALSE(steps_->offRenderThread);
    EXPECT_FALSE(steps_->textureLeft);
    QObject::disconnect(c);
}

TEST_F(SeveralModels, RotateTurnsEveryListedModel) {
    auto a = std::make_unique<MeshOperationCls>(), b = std::make_unique<MeshOperationCls>();
    // With a translation the order of the product shows: turn * a0 also carries the position
    // around the origin, while a0 * turn would leave it at 1, 2, 3.
    a->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    // The list holds plain pointers to models owned by this test. The empty entry in the middle
    // checks that rotate passes over it and still reaches b.
    jsonHubs::getInstance()->multiModels = {a.get(), nullptr, b.get()};
    const glm::mat4 a0 = a->modelMatrix, b0 = b->modelMatrix;
    MoreOpenBackends* more = getMoreOpenBackends();
    more->rotate(4, 4);  // neither direction dominates: nothing turns
    EXPECT_EQ(a->modelMatrix, a0);
    more->rotate(10, 3);
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.03f, glm::vec3(0, 1, 0));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(a->modelMatrix[c][r], (turn * a0)[c][r], 1e-6f);
            EXPECT_NEAR(b->modelMatrix[c][r], (turn * b0)[c][r], 1e-6f);
        }
    // Emptied before the unique_ptrs delete their models, or the shared list would keep dangling
    // pointers.
    jsonHubs::getInstance()->multiModels.clear();
}

TEST_F(SeveralModels, ResizeZoomsOncePerListedModel) {
    auto a = std::make_unique<MeshOperationCls>(), b = std::make_unique<MeshOperationCls>();
    jsonHubs::getInstance()->multiModels = {a.get(), b.get()};
    // The model loaded by SetUp. It is not in the list but is zoomed as well, so its scale is read
    // before the call and compared by difference.
    MeshOperationCls* current = jsonHubs::getInstance()->JSM.load();
    getCamera()->isOrth = false;
    getCamera()->fov = 16.f;
    const double currentScale = current->zoomScale;
    getMoreOpenBackends()->resize(1);
    // The field of view moves a single step, 16 to 17, although two models are listed, while the
    // current model's scale grows by 2.0.
    EXPECT_FLOAT_EQ(getCamera()->fov, 17.f);
    EXPECT_DOUBLE_EQ(current->zoomScale, currentScale + 2.0);
    EXPECT_DOUBLE_EQ(a->zoomScale, 2.0);
    EXPECT_DOUBLE_EQ(b->zoomScale, 2.0);
    jsonHubs::getInstance()->multiModels.clear();
}

// The list is loaded, grown and emptied on a worker (as the multi-view and preview jobs do)
// while the GUI thread turns and zooms the listed models (as drags during the loading
// message or the close do). The sanitizer run checks that no model is used after it left.
TEST_F(SeveralModels, LoadsAndClearsOnAWorkerWhileTheGuiThreadTurnsAndZooms) {
    // The full-size head: its loads last long enough for the GUI thread to turn and zoom
    // the list while a load is under way.
    QString error;
    ASSERT_TRUE(writeExampleModel(tmp_.path() + "/full", &error)) << error.toStdString();
    for (int k = 0; k < 8; ++k)
        for (const char* suffix : {".kiq", ".jpg"}) {
            // QFile::copy does not overwrite, so the coarse files placed by SetUp have to go
            // first.
            QFile::remove(folder_ + scanId(k) + suffix);
            ASSERT_TRUE(QFile::copy(tmp_.path() + "/full/example" + suffix, folder_ + scanId(k) + suffix));
        }
    jsonHubs* hub = jsonHubs::getInstance();
    constexpr int kRounds = 4;
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        for (int k = 0; k < kRounds; ++k) {
            // The first index changes with the round, 1, 2, 3 and 1 again, while 4 and 6 stay, so
            // successive rounds do not all ask for the same set.
            hub->loadMultiModels({1 + k % 3, 4, 6});
            hub->loadPreviewModel(2, 4);
            // An empty request empties the list. As the last step of a round it also leaves the
            // list empty for the check at the end.
            hub->loadMultiModels({});
            ++rounds;
        }
        done.store(true);
    });
    int turns = 0;
    while (!done.load()) {
        getBackends()->rotate(5, 1);
        getMoreOpenBackends()->rotate(10, 3);
        // The direction alternates, starting with -1, so the zoom swings around its start instead
        // of drifting however many turns the loop makes.
        getMoreOpenBackends()->resize(turns % 2 ? 1 : -1);
        // The loop occupies the GUI thread, so events posted to it are handled here while the
        // worker runs.
        QCoreApplication::processEvents();
        ++turns;
    }
    // The worker uses local variables by reference, and the final check of the list is only
    // meaningful once it has stopped.
    worker.join();
    EXPECT_EQ(rounds.load(), kRounds);
    EXPECT_GT(turns, 0);
    EXPECT_TRUE(hub->multiModels.isEmpty());
}

TEST_F(SeveralModels, ContrastExchangeToggles) {
    MoreOpenBackends* more = getMoreOpenBackends();
    // The backend object is shared by the tests, so the starting state is set here: the first call
    // must report true and the second false.
    more->contrastExchanged = false;
    std::vector<bool> flags;
    auto c = QObject::connect(more, &MoreOpenBackends::contrastModelsNameRenderinQml, more,
                              [&](QVariantList, bool exchange) { flags.push_back(exchange); });
    more->oneScreenContrastViewExchange();
    more->oneScreenContrastViewExchange();
    QObject::disconnect(c);
    // Nothing is pumped before this check, so both signals have to arrive before their calls
    // return.
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(more->contrastExchanged);
}

TEST_F(SeveralModels, OneScreenCycleStandsStillWithoutSpeedAndEndsWithItsView) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->oneScreenVisibleIndex = 0;
    contrast->oneScreenSpeed = 0;
    contrast->oneScreenSuspend = false;
    MoreOpenBackends* more = getMoreOpenBackends();
    testsupport::LogCapture log;
    more->startOneScreenView({1, 2, 3});
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->hasViewRender("multiModelOneScreenView"); }));
    // Speed 0: the view stands still for a while (many would-be periods).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // The condition is the clock alone: this pumps events for half a second, giving the cycle the
    // chance to advance if it wrongly would.
    waitFor([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(contrast->oneScreenVisibleIndex.load(), 0);
    // A speed: it advances.
    contrast->oneScreenSpeed = 50;
    ASSERT_TRUE(waitFor([&] { return contrast->oneScreenVisibleIndex.load() != 0; }));
    more->multiModelunOneScreenView();
    ASSERT_TRUE(waitFor([&] { return log.contains("one-screen view cycle ended"); }));
    ASSERT_TRUE(waitFor([] { return jsonHubs::getInstance()->multiModels.isEmpty(); }));
    // The ContrastAnalysis object outlives the test, so it is left without speed and suspended for
    // the next one.
    contrast->oneScreenSpeed = 0;
    contrast->oneScreenSuspend = true;
}

// Another scan opens: the one-screen view and its cycle end, the list is released and
// emptied, the QML is told, and names posted for the old view before are not delivered.
TEST_F(SeveralModels, AnotherScanEndsTheViewsAndDropsTheirNames) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->oneScreenVisibleIndex = 0;
    contrast->oneScreenSpeed = 50;
    contrast->oneScreenSuspend = false;
    MoreOpenBackends* more = getMoreOpenBackends();
    int told = 0, names = 0;
    auto c1 = QObject::connect(more, &MoreOpenBackends::otherScanOpening, more, [&] { ++told; });
    auto c2 = QObject::connect(more, &MoreOpenBackends::modelNameRenderOneByOneinQml, more,
                               [&](QVariant, int) { ++names; });
    testsupport::LogCapture log;
    more->startOneScreenView({1, 2, 3});
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->hasViewRender("multiModelOneScreenView"); }));
    ASSERT_TRUE(waitFor([&] { return names > 0; }));  // the draw names the shown scan
    // Taken while the models are still listed, because the list is empty after the end and the
    // release check needs their addresses.
    const QVector<MeshOperationCls*> listed = jsonHubs::getInstance()->multiModels.snapshot();
    ASSERT_EQ(listed.size(), 3);

    // Unlike the end by multiModelunDisplay, this is followed by checks without a wait: view, job
    // and list must be finished with when the call returns.
    more->endForAnotherScan("a test opens another scan");
    const int namesAtEnd = names;
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(getRenderHubs()->hasViewRender("multiModelOneScreenView"));
    EXPECT_FALSE(more->jobs().busy());
    EXPECT_TRUE(jsonHubs::getInstance()->multiModels.isEmpty());
    EXPECT_TRUE(log.contains("one-screen view cycle ended"));
    EXPECT_TRUE(log.contains("several models ended before another scan opens (a test opens another scan): "
                             "multi-view 0, one-screen view 1, models 3"));
    {
        // The block gives the mutex back before the wait below, during which the render thread may
        // need it for a release.
        std::lock_guard<std::mutex> lock(steps_->mutex);
        for (MeshOperationCls* m : listed) EXPECT_EQ(steps_->released.count(m), 1u);
    }
    // Names queued before the end arrive after it: dropped. A name posted now is delivered.
    bool later = false;
    // Serves as a marker: posted after the old names, it has its turn behind them in the queue, so
    // once it has run a name that was going to be delivered would have been counted.
    more->deliverNames([&later](MoreOpenBackends*) { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_EQ(names, namesAtEnd);

    // A multi-view whose job is cancelled while it loads: nothing installed, the single
    // view's size again, the list empty.
    std::vector<bool> status;
    // The direct connection runs the handler inside the emit, so the states reported during the
    // two calls are recorded without the event loop running.
    auto c3 = QObject::connect(contrast, &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus, more,
                               [&](bool ready) { status.push_back(ready); }, Qt::DirectConnection);
    more->multiModelDisplay({1, 2, 3, 4});
    // Follows the start without pumping events, so the job is ended while it is still at work.
    more->endForAnotherScan("a test opens another scan at once");
    QObject::disconnect(c3);
    // A job stopped before it reported anything leaves the list empty, which is accepted; if there
    // were reports, the last one must be true.
    if (!status.empty()) EXPECT_TRUE(status.back()) << "the panels still wait for the cancelled multi-view";
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(more->jobs().busy());
    EXPECT_FALSE(more->multiViewShown());
    EXPECT_TRUE(jsonHubs::getInstance()->multiModels.isEmpty());
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_FLOAT_EQ(getCamera()->height, 600.f);

    // A shown multi-view: removed, the single view's size again.
    more->multiModelDisplay({1, 2});
    ASSERT_TRUE(waitFor([&] { return more->multiViewShown(); }));
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);
    more->endForAnotherScan("a test opens another scan");
    EXPECT_FALSE(more->multiViewShown());
    EXPECT_TRUE(jsonHubs::getInstance()->multiModels.isEmpty());
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_EQ(told, 3);
    // Both handlers refer to local counters while the sender lives on, so they must be
    // disconnected before the test returns.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    contrast->oneScreenSpeed = 0;
    contrast->oneScreenSuspend = true;
}

}  // namespace
