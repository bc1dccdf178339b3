// The soft-tissue job and the display's editing of the set, through the program's own
// wiring (installProgramServices) with a render thread: reading the stored points of a scan
// (and what happens when there are none), showing them with their names, dragging, reset,
// save, the refusals while a job runs, and the set carried over a removal of faces.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "core/database/queryops.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/records/softtissuekptset.h"
#include "app/landmarks/autofacemarkptsadjusttool.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/teardownservices.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/programwiring.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "support/nullgpusteps.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

namespace {

// Runs the soft-tissue job and the landmark display's editing on a small generated head, and in
// one test on a real scan. A test writes u, v, face triples into the side file of the current
// scan, runs the job, and then compares the display's set, the mark renderer's positions and the
// file read back. Job and rendering proceed while the test waits, so events are pumped until the
// job flag clears and the render queue is empty before anything is compared. The current model,
// the display's set and the message list are shared by the tests, so the fixture resets the first
// two around each one.
std::unique_ptr<MeshOperationCls> smallHead() {
    ExampleHeadParams p;
    p.latitudeRings = 40;
    p.longitudeSegments = 60;
    p.textureWidth = 64;
    p.textureHeight = 32;
    auto m = std::move(makeExampleHead(p).mesh);
    m->updateMeshData(true);
    return m;
}

// A + u (C - A) + v (B - A) from the face's corners.
glm::vec3 byHand(const MeshOperationCls& m, int face, float u, float v) {
    const FaceItem& f = m.faces[static_cast<size_t>(face)];
    const glm::vec3 A = m.verts[static_cast<size_t>(f.a)].vert, B = m.verts[static_cast<size_t>(f.b)].vert,
                    C = m.verts[static_cast<size_t>(f.c)].vert;
    // Here u weighs corner C and v weighs corner B, which is easy to swap. With u = 0.25 and v =
    // 0.5 the result is 0.25 A + 0.5 B + 0.25 C.
    return A + u * (C - A) + v * (B - A);
}

// One landmark as the tests keep it, with the face first. The side file has the order u, v, face,
// so storePoints has to reorder the members.
struct Stored {
    int face;
    float u, v;
};

// 32 stored points spread over the faces of `m`.
std::vector<Stored> spreadPoints(const MeshOperationCls& m) {
    std::vector<Stored> out;
    const int n = static_cast<int>(m.faces.size());
    // Integer division spreads the faces from 1 up to below n - 1, leaving out face 0. With n =
    // 1000, point 0 gets face 1 and point 31 gets 1 + 30938 / 32 = 967. The weights differ from
    // point to point, so points that changed places would be noticed.
    for (int i = 0; i < 32; ++i) out.push_back({1 + (i * (n - 2)) / 32, 0.1f + 0.02f * i, 0.05f + 0.01f * i});
    return out;
}

// Writes the points as a single array element whose "pts" text holds three fields per point, 96
// for 32 points. Point 0 of spreadPoints becomes "0.1,0.05,1". Six significant digits are kept, so
// weights read back are compared with a tolerance. A failed assertion here leaves only this
// helper, not the calling test.
void storePoints(const QString& jsonPath, const std::vector<Stored>& points) {
    QStringList parts;
    for (const Stored& s : points)
        parts << QString::number(s.u, 'g', 6) << QString::number(s.v, 'g', 6) << QString::number(s.face);
    QJsonObject element;
    element.insert("pts", parts.join(','));
    ASSERT_TRUE(JsonDocumentCls::instance().setArray(jsonPath, "SoftTissue", QJsonArray{element}));
}

// Fixture that owns the scans and their folder, while the display, the renderer and the hub it
// works on are global and outlive it.
class SoftTissueJob : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        // Messages are recorded, not shown (the program's presenter would wait for a click).
        setUserMessagePresenter([](const QString&, const QString& text, int) {
            // The lock lets the presenter be called from a thread other than the one that reads
            // the list.
            std::lock_guard<std::mutex> lock(messagesMutex());
            messages().push_back(text);
        });
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(dir_.isValid());
        // Drops a set left by an earlier test before the new scan becomes current, so that it
        // cannot pass for a set of this scan.
        display()->setSoftTissueSet(nullptr);
        useScan(smallHead(), "scanA");
        // shownPositions uses the mark renderer without a null check, so no test body may run
        // before it exists. A fatal failure in SetUp makes GoogleTest skip the body.
        ASSERT_TRUE(testsupport::pumpEventsUntil([] { return getMarkRender() != nullptr; }, 60000))
            << "the render thread made no mark renderer";
        readDone_ = 0;
        // Without a receiver object the lambda runs directly in the thread that emits the signal,
        // which is why the counter is atomic. It captures this fixture, so TearDown has to
        // disconnect it before the fixture goes away.
        connection_ = QObject::connect(display(), &CFaceKeyPointsDisplay::stKptsReadDone, [this] { ++readDone_; });
    }
    void TearDown() override {
        QObject::disconnect(connection_);
        // Queued render work gets time to finish while models_ still owns the meshes. Only then
        // are the set and the current model cleared, so that the hub is not left pointing at a
        // destroyed mesh.
        testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
        display()->setSoftTissueSet(nullptr);
        clearCurrentModel();
    }
    static std::mutex& messagesMutex() {
        static std::mutex m;
        return m;
    }
    // The list lasts as long as the process and is not emptied between tests. Access it with
    // messagesMutex held, or take a copy through shownMessages.
    static QStringList& messages() {
        static QStringList list;
        return list;
    }
    static QStringList shownMessages() {
        std::lock_guard<std::mutex> lock(messagesMutex());
        return messages();
    }
    static CFaceKeyPointsDisplay* display() { return getFaceKeyPointsDisplay(); }
    // Makes `model` the current model, its record pointing at <tmp>/<id>.kiq.
    void useScan(std::unique_ptr<MeshOperationCls> model, const QString& id) {
        // The hub is given a raw pointer, and moving the unique_ptr into models_ does not change
        // that address. Earlier models stay in models_ too, so references to them remain valid
        // after a switch to another scan.
        jsonHubs::getInstance()->JSM.store(model.get());
        models_.push_back(std::move(model));
        jsonHubs::getInstance()->pointRecordAtModelFile(dir_.path() + "/" + id + ".kiq");
    }
    // Asks the hub at each call. After useScan it yields the new scan, whereas a reference taken
    // earlier still names the old one.
    MeshOperationCls& model() { return *jsonHubs::getInstance()->JSM.load(); }
    QString jsonPath() const { return jsonHubs::getInstance()->getJsonPath(); }
    // Runs the job in `mode` as QML does and waits until it has ended.
    void runJob(int mode) {
        // The start must be accepted, which it is not while another job runs. The end of the job
        // is not yet the end of its effects: the second wait drains the render tasks, so that
        // positions can be compared right after this returns.
        ASSERT_TRUE(display()->startSoftTissueJob(mode));
        ASSERT_TRUE(testsupport::pumpEventsUntil([] { return !display()->softTissueJobRunning(); }, 60000));
        testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
    }
    // Returns a copy made under the renderer's own mutex, so the caller can compare the positions
    // without holding up the render thread.
    std::vector<glm::vec3> shownPositions() {
        markRender* marks = getMarkRender();
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        return marks->keyPointPositions;
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<MeshOperationCls>> models_;
    std::atomic<int> readDone_{0};
    QMetaObject::Connection connection_;
};

}  // namespace

TEST_F(SoftTissueJob, WithoutStoredPointsReadingShowsNothingAndTheUnshownReadKeepsBlankPoints) {
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    EXPECT_EQ(display()->softTissueSet(), nullptr);
    EXPECT_EQ(readDone_.load(), 0);

    // The unshown read does leave a set, with all 32 points at the origin and loaded() false. Code
    // that takes such a set must therefore ask loaded() before it uses the positions. The read
    // signal stays silent in this mode as well.
    runJob(AutoFaceMarkPtsAdjustTool::ReadOnly);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->loaded());
    ASSERT_EQ(set->size(), 32);
    for (const SoftTissueKpt& p : set->points()) EXPECT_EQ(p.position, glm::vec3(0.0f));
    EXPECT_EQ(readDone_.load(), 0);
}

TEST_F(SoftTissueJob, ASetPlacedButNotSavedSurvivesAReadOfAScanWithoutStoredPoints) {
    auto placed = std::make_shared<SoftTissueKptSet>(false);
    ASSERT_TRUE(placed->placePoint(0, byHand(model(), 10, 0.2f, 0.2f), 10, model()));
    display()->setSoftTissueSet(placed);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    // Comparing the shared pointers checks identity: the very set that was placed must still be
    // there, not an equal copy. Replacing it with a blank one would lose the user's unsaved point
    // on face 10.
    EXPECT_EQ(display()->softTissueSet(), placed);
    EXPECT_EQ(placed->points()[0].face, 10);
    EXPECT_EQ(readDone_.load(), 0);
}

TEST_F(SoftTissueJob, StoredPointsOfTheRealScanAreReadOnTheirFacesAndShownWithTheirNames) {
    ORVEX_REQUIRE_SHARED_DATA();
    auto scan = std::make_unique<MeshOperationCls>();
    ASSERT_TRUE(scan->loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_scan.obj"));
    useScan(std::move(scan), "realScan");
    const std::vector<Stored> stored = spreadPoints(model());
    storePoints(jsonPath(), stored);

    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    EXPECT_EQ(readDone_.load(), 1);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->loaded());
    const auto positions = set->getPositions(false);
    const auto shown = shownPositions();
    ASSERT_EQ(positions.size(), 32u);
    ASSERT_EQ(shown.size(), 32u);
    const auto records = display()->keyPoints();
    ASSERT_EQ(records.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
        // The expected position is computed from the stored triple alone, independently of the
        // set's own arithmetic. This catches swapped u and v weights.
        const glm::vec3 expected = byHand(model(), stored[i].face, stored[i].u, stored[i].v);
        EXPECT_LT(glm::distance(positions[i], expected), 1e-4f) << i;
        // Exact equality is intended, since the renderer has to receive the same floats as the set
        // holds, not recomputed ones.
        EXPECT_EQ(shown[i], positions[i]) << i;
        EXPECT_EQ(records[i].name, QString::fromUtf8(SoftTissueKptSet::pointTable()[i].name));
        EXPECT_EQ(records[i].faceIndex, stored[i].face);
    }
    // One name label per point, made by the render thread.
    markRender* marks = getMarkRender();
    // The labels can appear later than the positions, so runJob's waits are not relied on here.
    // The predicate takes the mutex only for its one comparison, which lets the render thread go
    // on between two polls.
    ASSERT_TRUE(testsupport::pumpEventsUntil(
        [marks] {
            std::lock_guard<std::recursive_mutex> lock(marks->mutex());
            return marks->freeQuadTextures[0].size() == 32u;
        },
        60000));
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        // Each label is a quad of two triangles, hence six indices, 192 in all. Index 6 opens the
        // second quad and must be 4, because the first one uses vertices 0 to 3.
        EXPECT_EQ(marks->freeQuadIndices[0].size(), 32u * 6u);
        EXPECT_EQ(marks->freeQuadIndices[0][6], 4u);
        EXPECT_EQ(marks->markColors().size(), 32u);
    }
    // The backup serves the reset and carries the path of the scan it belongs to, so points of one
    // scan are not restored into another.
    EXPECT_EQ(display()->backupScan(), jsonPath());
    EXPECT_EQ(display()->backupSize(), 32u);
}

TEST_F(SoftTissueJob, DragResetAndSaveKeepTheWeightsOnTheirFaces) {
    const std::vector<Stored> stored = spreadPoints(model());
    storePoints(jsonPath(), stored);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    ASSERT_EQ(readDone_.load(), 1);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);

    // A drag moves point 5 to another face (as the mark renderer reports it).
    const int face = stored[20].face;
    const glm::vec3 to = byHand(model(), face, 0.25f, 0.5f);
    // Only a position and a face are passed in. The set has to work the weights out again, and the
    // checks below expect the 0.25 and 0.5 from which the position was built.
    ASSERT_TRUE(display()->moveKeyPoint(5, to, face));
    // This is a copy of the point, so it has to be fetched again after the reset to see the
    // restored values.
    SoftTissueKpt p = set->points()[5];
    EXPECT_EQ(p.face, face);
    EXPECT_NEAR(p.u, 0.25f, 1e-4f);
    EXPECT_NEAR(p.v, 0.5f, 1e-4f);

    // Reset: back to the stored face, weights and position.
    display()->resetSoftTissueKeyPoint();
    p = set->points()[5];
    EXPECT_EQ(p.face, stored[5].face);
    EXPECT_NEAR(p.u, stored[5].u, 1e-4f);
    EXPECT_NEAR(p.v, stored[5].v, 1e-4f);
    // The reset reaches the renderer through a queued task, and reading the shown positions before
    // the queue is empty could still give the dragged point.
    ASSERT_TRUE(testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000));
    EXPECT_EQ(shownPositions()[5], p.position);

    // Drag again and save: only that triple changes in the side file.
    ASSERT_TRUE(display()->moveKeyPoint(5, to, face));
    EXPECT_TRUE(display()->saveSoftTissueKpt(false));
    // The first save wrote the points and released the set, so a second one has nothing to save
    // and reports false.
    EXPECT_FALSE(display()->saveSoftTissueKpt(false));
    EXPECT_EQ(display()->softTissueSet(), nullptr);
    // A new set built from the side file shows what was really written, independently of anything
    // the display still holds.
    SoftTissueKptSet back(jsonPath(), &model());
    ASSERT_TRUE(back.loaded());
    const auto read = back.points();
    for (size_t i = 0; i < 32; ++i) {
        if (i == 5) {
            EXPECT_EQ(read[i].face, face);
            // The position is rebuilt from the weights in the file, so it is compared more loosely
            // than a position held in memory.
            EXPECT_LT(glm::distance(read[i].position, to), 1e-3f);
        } else {
            EXPECT_EQ(read[i].face, stored[i].face) << i;
            EXPECT_NEAR(read[i].u, stored[i].u, 1e-5f) << i;
            EXPECT_NEAR(read[i].v, stored[i].v, 1e-5f) << i;
        }
    }
}

TEST_F(SoftTissueJob, TheResetOfAnotherScanReturnsToThatScansPoints) {
    const std::vector<Stored> storedA = spreadPoints(model());
    storePoints(jsonPath(), storedA);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    ASSERT_TRUE(display()->saveSoftTissueKpt(true));

    useScan(smallHead(), "scanB");
    std::vector<Stored> storedB = storedA;
    // Shifting the faces by 3 tells the two scans apart. Point 0 is on face 1 in scan A and on
    // face 4 in scan B; it is dragged to face 7, and the reset must give 4. A backup still kept
    // from scan A would give 1.
    for (Stored& s : storedB) s.face += 3;
    storePoints(jsonPath(), storedB);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    // One signal for each of the two shown reads.
    ASSERT_EQ(readDone_.load(), 2);
    EXPECT_EQ(display()->backupScan(), jsonPath());
    const auto set = display()->softTissueSet();
    ASSERT_TRUE(display()->moveKeyPoint(0, byHand(model(), 7, 0.2f, 0.2f), 7));
    display()->resetSoftTissueKeyPoint();
    EXPECT_EQ(set->points()[0].face, storedB[0].face);
}

TEST_F(SoftTissueJob, OneJobAtATimeAndNoEditingDuringIt) {
    const std::vector<Stored> stored = spreadPoints(model());
    storePoints(jsonPath(), stored);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(display()->moveKeyPoint(1, byHand(model(), 9, 0.3f, 0.3f), 9));

    testsupport::LogCapture log;
    // Claims the job flag without starting any work, so the refusals are tested in a fixed state
    // instead of racing a real job. The matching endSoftTissueJob is needed, or later jobs would
    // be refused.
    ASSERT_TRUE(display()->beginSoftTissueJob());  // a job is running
    EXPECT_FALSE(display()->startSoftTissueJob(AutoFaceMarkPtsAdjustTool::ReadOnly));
    display()->resetSoftTissueKeyPoint();
    EXPECT_EQ(set->points()[1].face, 9) << "no reset during a job";
    EXPECT_FALSE(display()->saveSoftTissueKpt(false));
    EXPECT_EQ(display()->softTissueSet(), set);
    display()->activeKpt();
    display()->endSoftTissueJob();
    // The log gives the mode as a number, and ReadOnly appears as 3, so renumbering the modes
    // breaks this check.
    EXPECT_TRUE(log.contains("a soft-tissue job is running; mode 3 not started"));
    EXPECT_TRUE(log.contains("resetSoftTissueKeyPoint refused"));
    EXPECT_TRUE(log.contains("saveSoftTissueKpt refused"));
    EXPECT_TRUE(log.contains("activeKpt refused"));

    // Without a set.
    display()->setSoftTissueSet(nullptr);
    display()->resetSoftTissueKeyPoint();
    // The reason is part of the expected text because the shorter "refused" line is already in the
    // log from the attempt during the job.
    EXPECT_TRUE(log.contains("resetSoftTissueKeyPoint refused: no soft-tissue set"));
    EXPECT_FALSE(display()->saveSoftTissueKpt(true));
}

TEST_F(SoftTissueJob, AFailedSaveKeepsTheSetAndWritesNothing) {
    const std::vector<Stored> stored = spreadPoints(model());
    storePoints(jsonPath(), stored);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    QFile file(jsonPath());
    // Replaces the stored points with text that is not JSON, which makes the save fail. The last
    // check reads the same bytes back, so a save that started the file afresh would be noticed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{damaged");
    file.close();
    testsupport::LogCapture log;
    EXPECT_FALSE(display()->saveSoftTissueKpt(false));
    EXPECT_EQ(display()->softTissueSet(), set);
    EXPECT_TRUE(log.contains("the soft-tissue landmarks were not written"));
    const QString told = userMessageText("软组织标记点保存失败");
    // The message may arrive only once events are processed, so the recorded list is polled rather
    // than read once.
    EXPECT_TRUE(testsupport::pumpEventsUntil([&told] { return shownMessages().contains(told); }, 10000))
        << "the user is told: " << told.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{damaged"));
}

TEST_F(SoftTissueJob, ClosingThePanelSavesTheSetThroughItsTearDown) {
    const std::vector<Stored> stored = spreadPoints(model());
    storePoints(jsonPath(), stored);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    const int face = stored[9].face;
    const glm::vec3 to = byHand(model(), face, 0.4f, 0.1f);
    ASSERT_TRUE(display()->moveKeyPoint(3, to, face));
    // The save goes through the hook used at tear-down instead of the display's own method, so the
    // wiring is tested along with the writing. The hook must be set before it can be called.
    ASSERT_TRUE(bool(tearDownServices().saveSoftTissueKpt));
    tearDownServices().saveSoftTissueKpt(false);
    EXPECT_EQ(display()->softTissueSet(), nullptr);
    SoftTissueKptSet back(jsonPath(), &model());
    ASSERT_TRUE(back.loaded());
    EXPECT_EQ(back.points()[3].face, face);
    EXPECT_LT(glm::distance(back.points()[3].position, to), 1e-3f);
}

TEST_F(SoftTissueJob, ARemovalKeepsEachPointOnItsFaceInTheNewNumbering) {
    auto steps = std::make_shared<NullGpuSteps>();
    // Kept so that the previous GPU steps can be put back after the removal; the installed steps
    // are global and would otherwise carry over into later tests.
    const std::shared_ptr<ModelGpuSteps> before = modelGpuSteps();
    installModelGpuSteps(steps);
    backends::WaitLimits limits = getBackends()->waitLimits();
    limits.saveMs = 60000;
    getBackends()->setWaitLimits(limits);

    MeshOperationCls& m = model();
    m.thirdParty = 0;
    const std::vector<Stored> stored = spreadPoints(m);
    storePoints(jsonPath(), stored);
    runJob(AutoFaceMarkPtsAdjustTool::ReadAndShow);
    // This shared pointer keeps the set alive after the removal has taken it from the display, so
    // its weights can still be compared with the saved ones.
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    // Copied before the removal, as the reference for the distances between points afterwards.
    const auto positions = set->getPositions(true);
    // Remove the first 200 faces that carry no point.
    std::set<int> carrying;
    for (const Stored& s : stored) carrying.insert(s.face);
    int marked = 0;
    // Starts at 1 because a face is marked by its negated number, and 0 has no negative: face 12
    // gets index -12. Faces that carry a point are passed over, so all 32 points must survive.
    for (size_t f = 1; f < m.faces.size() && marked < 200; ++f)
        if (!carrying.count(static_cast<int>(f))) {
            m.faces[f].index = -static_cast<int>(f);
            ++marked;
        }
    // The scan belongs to no customer: the removal saves it as a scan of customer "0" in a
    // data folder of this test's own.
    if (m.texture.isNull()) {
        QImage texture(16, 16, QImage::Format_RGB32);
        texture.fill(Qt::gray);
        m.texture = texture;
    }
    // The data folder is an application setting, so its old value is read first and written back
    // after the removal.
    const QVariant dataBefore = ExeControl::readAppSettingValue("dataStorageDirectory", defaultDataStorageDirectory());
    ExeControl::writeAppSettingValue("dataStorageDirectory", dir_.path() + "/data");
    DatabaseConnectionCls::instance().setDatabaseFile(dir_.path() + "/data/orvex.db");
    const QString oldJson = jsonPath();
    // The result is only stored here and asserted after the GPU steps, the database file and the
    // setting are restored. Asserting at once would leave the test on failure with those globals
    // still changed.
    const bool removed = getBackends()->applyRemovement(false);
    installModelGpuSteps(before);
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    ExeControl::writeAppSettingValue("dataStorageDirectory", dataBefore);
    ASSERT_TRUE(removed) << shownMessages().join(" | ").toStdString();

    // The removal saved the set (stored weights) into the scan it saved.
    EXPECT_NE(jsonPath(), oldJson) << "the hub names the new scan";
    EXPECT_TRUE(jsonPath().startsWith(dir_.path() + "/data/ClientModel/0/")) << jsonPath().toStdString();
    EXPECT_EQ(display()->softTissueSet(), nullptr);
    // Points and mesh both come from the scan that is current after the removal, since the old
    // side file counts faces in the old numbering.
    SoftTissueKptSet back(jsonPath(), &model());
    ASSERT_TRUE(back.loaded());
    const auto read = back.points();
    // The removal re-fits the model's frame, which moves every vertex rigidly: points that
    // stayed on their faces keep their distances to each other.
    for (size_t i = 0; i < 32; ++i) {
        // The face numbers are only checked for range, because removing faces shifts those behind
        // them. That each point kept its own face follows from the weights and distances below.
        ASSERT_GE(read[i].face, 0);
        ASSERT_LT(read[i].face, static_cast<int>(model().faces.size()));
        EXPECT_NEAR(read[i].u, set->points()[i].u, 1e-5f);
        // Running j below i compares each pair once, 496 pairs for 32 points.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NEAR(glm::distance(read[i].position, read[j].position), glm::distance(positions[i], positions[j]),
                        1e-3f)
                << i << ", " << j;
    }
    // The shown points moved with them.
    ASSERT_TRUE(testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000));
    const auto shown = shownPositions();
    ASSERT_EQ(shown.size(), 32u);
    // Compares the renderer with the points read from the new file, so the view and the saved scan
    // must agree in the re-fitted frame.
    for (size_t i = 0; i < 32; ++i) EXPECT_LT(glm::distance(shown[i], read[i].position), 1e-3f) << i;
}
