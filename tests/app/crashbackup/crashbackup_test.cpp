// The crash backup job with a 100 ms cycle: what it writes, when, and what a crash (a
// SIGKILL of a process running the job) can leave behind.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/modelstream.h"
#include "support/testsupport.h"
#include "core/backup/autosavecurrentmeshthread.h"
#include "core/backup/crashrecord.h"
#include "core/system/usermessage.h"

namespace {

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

std::unique_ptr<MeshOperationCls> head(int rings, int segments) {
    ExampleHeadParams p;
    p.latitudeRings = rings;
    p.longitudeSegments = segments;
    p.textureWidth = 64;
    p.textureHeight = 32;
    return std::move(makeExampleHead(p).mesh);
}

// Points the hub's record at scan `id` in `folder` (a folder outside the data folder: the
// record then simply names the file) and makes `model` current.
void makeCurrent(MeshOperationCls* model, const QString& folder, const QString& id) {
    jsonHubs* hub = jsonHubs::getInstance();
    hub->pointRecordAtModelFile(folder + "/" + id + ".kiq");
    hub->JSM.store(model);
}

struct Record {
    bool present = false;
    std::string folder, id;
};
Record readRecord(const QString& dir) {
    Record r;
    r.present = readCrashRecordFile(local(dir + "/.dat"), r.folder, r.id);
    return r;
}

class CrashBackup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        crash_ = tmp_.path() + "/crashedModel";
        scans_ = tmp_.path() + "/scans";
        QDir().mkpath(scans_);
    }
    void TearDown() override {
        job_.reset();
        jsonHubs::getInstance()->JSM.store(nullptr);
    }
    void startJob(int cycleMs = 100) {
        CrashBackupParams p;
        p.folder = crash_;
        p.cycleMs = cycleMs;
        job_ = std::make_unique<autoSaveCurrentMeshThread>(p);
        job_->start();
    }
    // Runs the GUI event loop (the job's copies are made there) until n more cycles ended.
    bool waitCycles(int n) {
        const int target = job_->cyclesDone() + n;
        return testsupport::pumpEventsUntil([&] { return job_->cyclesDone() >= target; }, 60000);
    }
    bool exists(const char* name) const { return QFileInfo::exists(crash_ + "/" + name); }

    QTemporaryDir tmp_;
    QString crash_, scans_;
    std::unique_ptr<autoSaveCurrentMeshThread> job_;
};

TEST_F(CrashBackup, NoChangeWritesNothing) {
    auto model = head(10, 12);
    model->dirty = 0;
    makeCurrent(model.get(), scans_, "a_b_c_20230101090000");
    startJob();
    ASSERT_TRUE(waitCycles(4));
    for (const char* f : {".kiq", ".jpg", ".dat", ".kiqe", ".jpeg", ".date"}) EXPECT_FALSE(exists(f)) << f;
    EXPECT_EQ(job_->backupsWritten(), 0);
}

TEST_F(CrashBackup, NoCurrentModelSkipsTheCycle) {
    jsonHubs::getInstance()->JSM.store(nullptr);
    startJob();
    ASSERT_TRUE(waitCycles(3));
    EXPECT_FALSE(exists(".dat"));
}

TEST_F(CrashBackup, AChangeWritesModelTextureAndRecord) {
    auto model = head(10, 12);
    model->texture = QImage(64, 32, QImage::Format_RGB32);
    model->texture.fill(QColor(200, 120, 90));
    model->dirty = 1;
    makeCurrent(model.get(), scans_, "a_b_c_20230101090000");
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    const Record r = readRecord(crash_);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.folder, local(scans_ + "/"));
    EXPECT_EQ(r.id, "a_b_c_20230101090000");
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream(local(crash_ + "/.kiq"), content, error)) << error;
    EXPECT_EQ(content.verts.size(), model->verts.size());
    EXPECT_EQ(content.faces, model->faces);
    const QImage jpg(crash_ + "/.jpg");
    ASSERT_FALSE(jpg.isNull());
    EXPECT_EQ(jpg.size(), QSize(64, 32));
    EXPECT_NEAR(QColor(jpg.pixel(10, 10)).red(), 200, 8);
    EXPECT_EQ(model->dirty, 0);
    // Nothing changes afterwards: no further backup.
    const int written = job_->backupsWritten();
    ASSERT_TRUE(waitCycles(3));
    EXPECT_EQ(job_->backupsWritten(), written);
}

// A mesh just opened (an import is not rebuilt, so no edit marked it changed) is written by
// the first cycle after the opening, and the record of an earlier crash that names another
// scan goes.
TEST_F(CrashBackup, TheFirstCycleAfterAnOpeningWritesTheScanNowOpen) {
    QDir().mkpath(crash_);
    ASSERT_TRUE(writeCrashRecordFile(local(crash_ + "/.dat"), local(scans_ + "/"), "x_y_z_20200101090000"));
    const QString obj = scans_ + "/tetra.obj";
    {
        QFile f(obj);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("v 0 0 0\nv 100 0 0\nv 0 100 0\nv 0 0 100\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    }
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_TRUE(hub->loadThirdPartyMesh(obj, "C001", "0", 1));
    MeshOperationCls* opened = hub->JSM.load();
    ASSERT_NE(opened, nullptr);
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    job_.reset();
    const Record r = readRecord(crash_);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.id, "tetra.obj");
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream(local(crash_ + "/.kiq"), content, error)) << error;
    EXPECT_EQ(content.faces.size(), 5u) << "the placeholder face and the four of the file";
    delete hub->JSM.exchange(nullptr);
}

// The backup is a copy of a client's scan: its folder is the user's only (0700), its files 0600.
TEST_F(CrashBackup, TheBackupIsTheUsersOnly) {
    const mode_t oldMask = ::umask(022);
    auto model = head(10, 12);
    model->texture = QImage(64, 32, QImage::Format_RGB32);
    model->texture.fill(Qt::gray);
    model->dirty = 1;
    makeCurrent(model.get(), scans_, "a_b_c_20230101090000");
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    EXPECT_EQ(QFileInfo(crash_).permissions() & 0x7777, file | QFile::ExeOwner | QFile::ExeUser);
    for (const char* name : {".kiq", ".jpg", ".dat"})
        EXPECT_EQ(QFileInfo(crash_ + "/" + name).permissions() & 0x7777, file) << name;
    ::umask(oldMask);
}

TEST_F(CrashBackup, ThreeChangesInOneCycleGiveOneBackupOfTheLast) {
    auto model = head(10, 12);
    model->dirty = 0;
    makeCurrent(model.get(), scans_, "scan1");
    startJob(1500);
    ASSERT_TRUE(waitCycles(1));  // just after a cycle: the next is a whole period away
    for (int k = 1; k <= 3; ++k) {
        model->verts[1].vert.x = float(k) * 10.0f;
        model->dirty = 1;
    }
    ASSERT_TRUE(waitCycles(2));
    EXPECT_EQ(job_->backupsWritten(), 1);
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream(local(crash_ + "/.kiq"), content, error)) << error;
    EXPECT_FLOAT_EQ(content.verts[1].vert.x, 30.0f);
}

TEST_F(CrashBackup, AFailedWriteMarksTheModelChangedAgain) {
    // A plain file where the crash folder should be: nothing can be written.
    QFile blocker(crash_);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto model = head(10, 12);
    model->dirty = 1;
    makeCurrent(model.get(), scans_, "scan1");
    startJob();
    ASSERT_TRUE(waitCycles(2));
    testsupport::pumpEventsUntil([&] { return model->dirty != 0; }, 5000);
    EXPECT_EQ(model->dirty, 1);
    EXPECT_EQ(job_->backupsWritten(), 0);
    // The folder becomes writable: the retried backup arrives without a further change.
    job_.reset();
    ASSERT_TRUE(QFile::remove(crash_));
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    EXPECT_TRUE(readRecord(crash_).present);
}

TEST_F(CrashBackup, ARecordOfAnotherScanIsReplaced) {
    QDir().mkpath(crash_);
    ASSERT_TRUE(writeCrashRecordFile(local(crash_ + "/.dat"), "/other/folder/", "other_scan"));
    auto model = head(10, 12);
    model->dirty = 1;
    makeCurrent(model.get(), scans_, "scan1");
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    EXPECT_EQ(readRecord(crash_).id, "scan1");
}

// A model whose image could not be read is backed up without one, silently; the image of
// an earlier backup goes, so that it is never paired with this scan's copy.
TEST_F(CrashBackup, AModelWithoutAnImageIsKeptWithoutOne) {
    QStringList messages;
    setUserMessagePresenter([&](const QString&, const QString& text, int) { messages << text; });
    struct PresenterGuard {
        ~PresenterGuard() { setUserMessagePresenter(nullptr); }
    } presenterGuard;
    auto textured = head(10, 12);
    ASSERT_FALSE(textured->texture.isNull());
    textured->dirty = 1;
    makeCurrent(textured.get(), scans_, "scan1");
    startJob();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 1; }, 60000));
    ASSERT_TRUE(exists(".jpg"));

    auto bare = head(8, 10);
    bare->texture = QImage();
    bare->dirty = 1;
    makeCurrent(bare.get(), scans_, "scan2");
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 2; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(readRecord(crash_).id, "scan2");
    EXPECT_FALSE(exists(".jpg"));
    ModelStreamContent content;
    std::string error;
    ASSERT_TRUE(readModelStream(local(crash_ + "/.kiq"), content, error)) << error;
    EXPECT_EQ(content.faces, bare->faces);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(job_->userMessagesSent(), 0);
}

// A scan whose folder is too long for the record gets no backup at all (a record the
// reader refuses would lose it without a word): the user is told once, the cycles go on.
// A full disk is told once as well.
TEST_F(CrashBackup, BackupsThatCannotBeMadeAreToldOnce) {
    QCoreApplication::processEvents();
    QStringList messages;
    setUserMessagePresenter([&](const QString&, const QString& text, int) { messages << text; });
    struct PresenterGuard {
        ~PresenterGuard() { setUserMessagePresenter(nullptr); }
    } presenterGuard;
    // A folder longer than any path the system can open (a record holds 4095 bytes).
    QString longFolder = scans_;
    while (local(longFolder + "/").size() <= 4095u) longFolder += "/" + QString(200, 'a');
    const struct {
        const char* name;
        QString folder;
        bool blockCrashFolder;
        const char* message;
    } cases[] = {
        {"folder too long", longFolder, false, "崩溃备份无法保存：模型路径过长"},
        {"nothing can be written", scans_, true, "崩溃备份无法写入，请检查磁盘空间"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QFile::remove(crash_);
        QDir(crash_).removeRecursively();
        if (c.blockCrashFolder) {  // a plain file where the crash folder should be
            QFile blocker(crash_);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        auto model = head(10, 12);
        model->dirty = 1;
        makeCurrent(model.get(), c.folder, "a_b_c_20230101090000");
        startJob();
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return !messages.isEmpty(); }, 60000));
        for (int k = 0; k < 4; ++k) {  // the model keeps changing; the problem is told only once
            model->dirty = 1;
            ASSERT_TRUE(waitCycles(1));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(job_->userMessagesSent(), 1);
        EXPECT_EQ(job_->backupsWritten(), 0);
        EXPECT_FALSE(readRecord(crash_).present);
        job_.reset();
        jsonHubs::getInstance()->JSM.store(nullptr);
    }
}

TEST_F(CrashBackup, ModelsReplacedAndDeletedWhileTheJobRuns) {
    // The GUI thread swaps and deletes models every few milliseconds; the job copies them
    // only on the GUI thread, so it never reads a deleted one (the sanitizer run checks).
    startJob(20);
    std::unique_ptr<MeshOperationCls> shown = head(10, 12);
    makeCurrent(shown.get(), scans_, "scan1");
    int swaps = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto next = head(10 + swaps % 3, 12);
        next->dirty = 1;
        jsonHubs::getInstance()->JSM.store(next.get());
        shown = std::move(next);  // the previous model is deleted here
        ++swaps;
    });
    timer.start(3);
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->backupsWritten() >= 10; }, 60000));
    timer.stop();
    EXPECT_TRUE(readRecord(crash_).present);
}

TEST_F(CrashBackup, NormalShutdownStopsTheJobAndLeavesNoRecord) {
    backends* b = getBackends();
    backends::WaitLimits limits = b->waitLimits();
    limits.crashBackupCycleMs = 100;
    b->setWaitLimits(limits);
    b->setCrashFolder(crash_);
    auto model = head(10, 12);
    makeCurrent(model.get(), scans_, "scan1");
    // The model keeps changing: every cycle would write a record again.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { model->dirty = 1; });
    timer.start(10);
    b->autoSaveCurrentMesh();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return exists(".dat"); }, 60000));
    b->autoDeleteCurrentMesh();
    EXPECT_FALSE(exists(".dat"));
    EXPECT_FALSE(autoSaveCurrentMeshThread::running());
    // Several cycle lengths later the record has not come back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    testsupport::pumpEventsUntil([&] { return std::chrono::steady_clock::now() > until; }, 5000);
    EXPECT_FALSE(exists(".dat"));
    timer.stop();
    limits.crashBackupCycleMs = 5000;
    b->setWaitLimits(limits);
}

// ---------------------------------------------------------------- killed at random moments

// Vertex counts of the two scans the child alternates between.
constexpr int kRingsA = 30, kSegmentsA = 40, kRingsB = 40, kSegmentsB = 50;
std::size_t vertCount(int rings, int segments) { return std::size_t(rings) * segments + 3; }

// Run only as the child of the test below: the backup job at 50 ms while the current model
// changes between two scans every few milliseconds, until the parent kills the process.
TEST(CrashBackupChild, RunUntilKilled) {
    const QString dir = qEnvironmentVariable("ORVEX_CRASH_CHILD_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "only run as the child process of CrashBackupKill";
    auto a = head(kRingsA, kSegmentsA), b = head(kRingsB, kSegmentsB);
    const QString scans = dir + "/scans";
    int turn = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        MeshOperationCls* m = (turn++ % 2) ? b.get() : a.get();
        makeCurrent(m, scans, m == a.get() ? "scanA" : "scanB");
        m->dirty = 1;
    });
    timer.start(7);
    CrashBackupParams p;
    p.folder = dir + "/crashedModel";
    p.cycleMs = 50;
    autoSaveCurrentMeshThread job(p);
    job.start();
    testsupport::pumpEventsUntil([] { return false; }, 10 * 60 * 1000);
}

TEST(CrashBackupKill, KilledAtRandomMomentsLeavesNoRecordOrAConsistentOne) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString crash = tmp.path() + "/crashedModel";
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delay(0, 400);
    int consistent = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_CRASH_CHILD_DIR", tmp.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CrashBackupChild.RunUntilKilled"});
        ASSERT_TRUE(child.waitForStarted(20000));
        // The first run waits for a first backup; later runs start over an existing one.
        if (run == 0)
            ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return QFileInfo::exists(crash + "/.dat"); }, 60000));
        else
            ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return QFileInfo::exists(crash + "/.kiqe"); }, 60000));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));  // the random moment
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(20000));

        const Record r = readRecord(crash);
        if (!r.present) {
            EXPECT_FALSE(QFileInfo::exists(crash + "/.dat"));
            continue;
        }
        ASSERT_TRUE(r.id == "scanA" || r.id == "scanB") << r.id;
        ModelStreamContent content;
        std::string error;
        ASSERT_TRUE(readModelStream(local(crash + "/.kiq"), content, error)) << error;
        const std::size_t expected =
            r.id == "scanA" ? vertCount(kRingsA, kSegmentsA) : vertCount(kRingsB, kSegmentsB);
        EXPECT_EQ(content.verts.size(), expected) << "the record names " << r.id;
        MeshOperationCls loaded;
        EXPECT_TRUE(loaded.loadDtStream(local(crash + "/.kiq")));
        EXPECT_FALSE(QImage(crash + "/.jpg").isNull());
        ++consistent;
    }
    RecordProperty("runs_with_record", consistent);
}

}  // namespace
