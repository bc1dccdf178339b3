// A chest prosthesis application racing a scan change, with the program's wiring
// (installProgramServices) and a render thread: the application job of scan A hands its push
// to the GUI thread, and scan B is opened before the GUI thread takes it, by the two routes a
// person uses (the model hub's opening of a stored scan, which a second start's hand-over
// runs, and the view facade's Ctrl+O of a model file). The change cancels the job, its push
// is dropped, and B's undo stack holds nothing of A. A push that names an earlier scan is
// dropped on the GUI thread too, without any cancel. Rows of
// build/test-artifacts/scan-switch-outside.txt: case=prosthesis route=<handover|ctrlo>
// kept_from_a=<count>.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/chest/applychestprothsisthread.h"
#include "app/chest/chestcommonbackends.h"
#include "app/commands/chestprosthesiscommand.h"
#include "app/commands/undobackends.h"
#include "app/main/programwiring.h"
#include "app/scan/commonbackends.h"
#include "core/jobs/jobowner.h"
#include "core/records/jsonhubs.h"
#include "core/records/scanchangehooks.h"
#include "core/system/usermessage.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"
#include "support/exampleclient.h"
#include "support/renderscenetest.h"
#include "support/rowreport.h"
#include "support/testsupport.h"

namespace {

constexpr int kProsthesisRaceLimitMs = 180000;

void settleProsthesisRace() {
    testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); },
                                 kProsthesisRaceLimitMs);
}

// The application job's last step (its push through the GUI thread) for scan `scan`, run as
// the chest backend's job: it says when it is about to hand over.
class FootprintPushJob : public QThread {
public:
    FootprintPushJob(QString path, std::uint64_t scan) : path_(std::move(path)), scan_(scan) {}
    std::atomic<bool> handingOver{false};
    std::atomic<int> result{-1};

protected:
    void run() override {
        handingOver.store(true);
        result.store(int(getChestCommon()->applyFootprintFor(path_, scan_)));
    }

private:
    const QString path_;
    const std::uint64_t scan_;
};

int prosthesisCommandsOnStack() {
    int n = 0;
    const QUndoStack& stack = getUndoBackends()->undoStack;
    for (int i = 0; i < stack.count(); ++i)
        if (dynamic_cast<const chestProsthesisCommand*>(stack.command(i))) ++n;
    return n;
}

class ProsthesisScanSwitch : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        setUserMessagePresenter([](const QString&, const QString&, int) {});
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(tmp_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(tmp_.path());
        ASSERT_TRUE(exampleclient::seed(tmp_.path(), &folderA_));
        folderB_ = getDataStorageDirectory() + "/ClientModel/C002/";
        ASSERT_TRUE(exampleclient::writeExampleFiles(folderB_));
        getRenderHubs()->addTask([] {
            if (!getShaderHubs()->initShaders().ok()) ADD_FAILURE() << "the shader programs were not built";
        });
        // A footprint covering the whole view: an application that went through would lift.
        QImage footprint(64, 64, QImage::Format_RGB32);
        footprint.fill(Qt::red);
        ASSERT_TRUE(footprint.save(ChestCommonBackends::footprintPath(), "BMP"));
    }
    void TearDown() override {
        settleProsthesisRace();
        getUndoBackends()->clear();
        QDir::setCurrent(previousDir_);
    }
    static ::testing::AssertionResult shownAfter(MeshOperationCls* before) {
        jsonHubs* hub = jsonHubs::getInstance();
        if (!testsupport::pumpEventsUntil(
                [before, hub] {
                    MeshOperationCls* m = hub->JSM.load();
                    return m && m != before && m->glTexture != nullptr && getRenderHubs()->isIdle();
                },
                kProsthesisRaceLimitMs))
            return ::testing::AssertionFailure() << "the scan was not shown in time";
        settleProsthesisRace();
        return ::testing::AssertionSuccess();
    }
    static ::testing::AssertionResult openStored(const QString& folder) {
        MeshOperationCls* before = jsonHubs::getInstance()->JSM.load();
        if (!jsonHubs::getInstance()->loadMeshFromDataBase(folder, QStringLiteral("example"), false))
            return ::testing::AssertionFailure() << "the hub did not open " << folder.toStdString();
        return shownAfter(before);
    }
    static ::testing::AssertionResult openFile(const QString& folder) {
        MeshOperationCls* before = jsonHubs::getInstance()->JSM.load();
        if (!getBackends()->openFile(QUrl::fromLocalFile(folder + "example.kiq").toString()))
            return ::testing::AssertionFailure() << "Ctrl+O did not open " << folder.toStdString();
        return shownAfter(before);
    }

    QTemporaryDir tmp_;
    QString previousDir_;
    QString folderA_, folderB_;
};

}  // namespace

TEST_F(ProsthesisScanSwitch, AnApplicationOfScanAReachesNothingOfScanB) {
    // Both routes run the opening steps; the chest backend's step is among them.
    const std::vector<std::string> steps = scanOpeningStepNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "chest prosthesis"), steps.end());
    struct Route {
        const char* name;
        std::function<::testing::AssertionResult(const QString&)> open;
    };
    const Route routes[] = {
        {"handover", [this](const QString& f) { return openStored(f); }},
        {"ctrlo", [this](const QString& f) { return openFile(f); }},
    };
    QStringList rows;
    ASSERT_TRUE(openStored(folderA_));
    bool onA = true;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        getUndoBackends()->clear();
        const std::uint64_t scanA = jsonHubs::getInstance()->scanGeneration();
        auto* job = new FootprintPushJob(ChestCommonBackends::footprintPath(), scanA);
        const std::shared_ptr<JobTicket> ticket =
            getChestCommon()->prosthesisJobs().start(job, "chest prosthesis", kJobUsesCurrentScan);
        // The job hands its push over; the GUI thread (this one) takes no event before the
        // other scan is being opened.
        QElapsedTimer started;
        started.start();
        while (!job->handingOver.load() && started.elapsed() < 10000) QThread::msleep(1);
        ASSERT_TRUE(job->handingOver.load()) << "the job did not start";
        testsupport::LogCapture log;
        ASSERT_TRUE(r.open(onA ? folderB_ : folderA_));
        onA = !onA;
        ASSERT_TRUE(ticket->waitEnded(10000));
        EXPECT_TRUE(ticket->cancelled()) << "the scan change cancels the application";
        EXPECT_NE(jsonHubs::getInstance()->scanGeneration(), scanA);
        testsupport::pumpEventsUntil([] { return false; }, 300);  // the queued push, if any
        settleProsthesisRace();
        EXPECT_TRUE(log.contains("applyChestProthsis: cancelled while waiting for the GUI thread") ||
                    log.contains("is dropped"));
        const int kept = prosthesisCommandsOnStack() + (ticket->succeeded() ? 1 : 0);
        EXPECT_EQ(prosthesisCommandsOnStack(), 0) << "B's undo stack holds A's application";
        EXPECT_EQ(kept, 0);
        rows << QString("case=prosthesis route=%1 kept_from_a=%2").arg(r.name).arg(kept);
    }
    rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-outside.txt", rows, 2);
}

// A push that names an earlier scan reaches the GUI thread without any cancel (a route that
// does not run the opening steps): it is dropped there, with a log line.
TEST_F(ProsthesisScanSwitch, APushNamingAnEarlierScanIsDroppedOnTheGuiThread) {
    ASSERT_TRUE(openStored(folderA_));
    getUndoBackends()->clear();
    const std::uint64_t current = jsonHubs::getInstance()->scanGeneration();
    ASSERT_GT(current, 0u);
    testsupport::LogCapture log;
    EXPECT_EQ(getChestCommon()->applyFootprintFor(ChestCommonBackends::footprintPath(), current - 1),
              ChestCommonBackends::FootprintApplied::Dropped);
    EXPECT_TRUE(log.contains("is dropped (the open scan is of opening"));
    EXPECT_EQ(prosthesisCommandsOnStack(), 0);
    EXPECT_EQ(getUndoBackends()->undoStack.count(), 0);
}
