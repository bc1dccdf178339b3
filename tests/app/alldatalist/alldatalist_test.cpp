// The analysis item list: categories from the embedded item table, check marks kept in the
// data folder's "/config.json", named selections, the export file on the desktop, and the
// item dispatcher on a model with the synthetic face.
#include "app/analysis/alldataanalistmodel.h"

#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/softtissuekptset.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"

#include "support/scopedtable.h"
#include "support/syntheticface.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Reads the file afresh on each call, so the tests compare what is on disk and not what the model
// holds. A file that can't be opened gives an empty object, and value() on that gives "", the same
// as a saved empty list.
QJsonObject readConfig() {
    QFile f(getDataStorageDirectory() + "/config.json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Checks the item `key` of the shown category through the role the grid's buttons write.
bool check(AllDataAnaListModel& m, const QString& key, bool on = true) {
    // Searches the rows on show, so the item's category must have been picked with initListModel
    // first. A key from another category returns false and nothing is written, which is why
    // callers wrap this in ASSERT_TRUE.
    for (int row = 0; row < m.rowCount(); ++row)
        if (m.data(m.index(row), AllDataAnaListModel::FunctionNameRole).toString() == key)
            return m.setData(m.index(row), on, AllDataAnaListModel::IsCheckedRole);
    return false;
}

// False also when the key isn't in the category on show. An EXPECT_FALSE on it means something
// only after initListModel has put that category up.
bool isChecked(const AllDataAnaListModel& m, const QString& key) {
    for (int row = 0; row < m.rowCount(); ++row)
        if (m.data(m.index(row), AllDataAnaListModel::FunctionNameRole).toString() == key)
            return m.data(m.index(row), AllDataAnaListModel::IsCheckedRole).toBool();
    return false;
}

// Gives each test its own data and desktop folders, so no config.json or export file carries over
// from one test to the next.
class AllDataList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid() && desktop_.isValid());
        testsupport::clearSettings();
        // Written after the settings are cleared. getDataStorageDirectory(), and with it
        // readConfig(), depends on this folder.
        ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), data_.path() + "/ORVEX");
        // The lambda captures the fixture and asks for the path at each call. A test can therefore
        // swap the hook later, as the failed export test does.
        meshHooks().desktopFolder = [this] { return desktop_.path(); };
    }
    QTemporaryDir data_, desktop_;
    ScopedTable<MeshHooks> savedHooks_{meshHooks()};
};

}  // namespace

TEST_F(AllDataList, WithoutConfigShowsTheAngleCategoryUncheckedAndEightCategories) {
    AllDataAnaListModel m;
    ASSERT_EQ(m.rowCount(), 5);
    const QStringList keys = {"faceAngle", "mouthInclination", "nasofrontalAngle", "nasolabialAngle",
                              "nasorostralAngle"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(m.data(m.index(row), AllDataAnaListModel::FunctionNameRole).toString(), keys[row]);
        EXPECT_FALSE(m.data(m.index(row), AllDataAnaListModel::IsCheckedRole).toBool());
    }
    EXPECT_EQ(m.data(m.index(0), AllDataAnaListModel::TitleRole).toString(), QString::fromUtf8("面角"));
    // One flat string of title;key; pairs with a closing semicolon: eight categories make sixteen
    // fields.
    EXPECT_EQ(m.getCategory(),
              QString::fromUtf8("角度分析;AngleDataAna;审美平面;EstheticPlaneDataAna;整体眉眼;EyebrowsFrontDataAna;"
                                "左侧眉眼;EyebrowsLeftDataAna;右侧眉眼;EyebrowsRightDataAna;正面分析;FrontFaceDataAna;"
                                "嘴部分析;MouthDataAna;鼻部分析;NoseDataAna;"));
    // Category sizes, 53 items in all, each with a title and a tooltip.
    const int sizes[] = {5, 4, 4, 8, 8, 9, 10, 5};
    // kCategoryCount also indexes sizes, so a new category needs its own entry there. The present
    // ones add up as 5 + 4 + 4 + 8 + 8 + 9 + 10 + 5 = 53.
    for (int c = 0; c < AllDataAnaListModel::kCategoryCount; ++c) {
        m.initListModel(c);
        EXPECT_EQ(m.rowCount(), sizes[c]) << c;
        for (int row = 0; row < m.rowCount(); ++row) {
            EXPECT_FALSE(m.data(m.index(row), AllDataAnaListModel::TitleRole).toString().isEmpty());
            EXPECT_FALSE(m.data(m.index(row), AllDataAnaListModel::TooltipRole).toString().isEmpty());
        }
    }
}

TEST_F(AllDataList, ChecksAreSavedInCategoryOrderAndUncheckingAllSavesNothing) {
    AllDataAnaListModel m;
    // Category 7 is ticked before category 0 on purpose: the saved text must come out as
    // faceAngle;nasalWidth, by category and not by the order of the clicks.
    m.initListModel(7);
    ASSERT_TRUE(check(m, "nasalWidth"));
    m.initListModel(0);
    ASSERT_TRUE(check(m, "faceAngle"));
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(), "faceAngle;nasalWidth");
    // Clears the category on show, here 0, so nasalWidth of category 7 stays saved.
    m.allUnChecked();
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(), "nasalWidth");
    m.initListModel(7);
    m.allUnChecked();
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(), "");
    // A missing key would read as "" too. This tells a saved empty list from no entry at all.
    EXPECT_TRUE(readConfig().contains("allDataAnaItems"));

    m.allChecked();
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(),
              "mountainRootHeight;nasalWidth;noseBridgeHeight;noseBridgeLength;noseTipHeight");
    ASSERT_TRUE(check(m, "nasalWidth", false));
    // Before this, four of the five nose items are ticked and nasalWidth is not. The flip leaves
    // nasalWidth alone.
    m.reverseChecked();
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(), "nasalWidth");

    // A new model starts from the saved marks.
    AllDataAnaListModel again;
    // A new model starts on category 0, where isChecked would not find the nose items.
    again.initListModel(7);
    EXPECT_TRUE(isChecked(again, "nasalWidth"));
    EXPECT_FALSE(isChecked(again, "noseTipHeight"));
}

TEST_F(AllDataList, SavedMarksAreNeverUncheckedByReading) {
    AllDataAnaListModel m;
    ASSERT_TRUE(check(m, "faceAngle"));
    // Another writer drops the mark from the file: the model keeps it.
    ASSERT_TRUE(JsonDocumentCls::instance().setValue(getDataStorageDirectory() + "/config.json", "allDataAnaItems",
                                                     QString("nasolabialAngle")));
    // Showing the category again takes in the marks of the file but drops none held in memory.
    // Memory has faceAngle and the file has nasolabialAngle, so both end up ticked.
    m.initListModel(0);
    EXPECT_TRUE(isChecked(m, "faceAngle"));
    EXPECT_TRUE(isChecked(m, "nasolabialAngle"));
}

TEST_F(AllDataList, NamedSelectionsAddTwiceDeleteOnceAndLoad) {
    AllDataAnaListModel m;
    ASSERT_TRUE(check(m, "faceAngle"));
    m.addCheckedSetting("A");
    ASSERT_TRUE(check(m, "nasolabialAngle"));
    // The title list gets a second "A", while the JSON object can hold one value per name. The
    // later selection, with both angles, replaces the first.
    m.addCheckedSetting("A");
    EXPECT_EQ(m.getSettingTitles(), QStringList({"A", "A"}));
    EXPECT_EQ(readConfig().value("allDataAnaItemsSetting").toObject().value("A").toString(),
              "faceAngle;nasolabialAngle");
    // Takes one of the two titles away but removes the stored entry itself, so the "A" still
    // listed has no selection behind it in the file.
    m.deleteCheckedSetting("A");
    EXPECT_EQ(m.getSettingTitles(), QStringList({"A"}));
    EXPECT_FALSE(readConfig().value("allDataAnaItemsSetting").toObject().contains("A"));

    ASSERT_TRUE(check(m, "faceAngle", false));
    m.addCheckedSetting("B");  // nasolabialAngle only
    // Makes the current marks differ from "B". Without this, loading "B" would change nothing and
    // the check after it would pass anyway.
    m.allChecked();
    m.loadCheckedSetting("B");
    EXPECT_EQ(readConfig().value("allDataAnaItems").toString(), "nasolabialAngle");
    EXPECT_TRUE(isChecked(m, "faceAngle"));  // the rows shown are not refreshed
    // Rebuilds the rows from the loaded marks. Until then the rows show the ticks from before the
    // load.
    m.initListModel(0);
    EXPECT_FALSE(isChecked(m, "faceAngle"));
    EXPECT_TRUE(isChecked(m, "nasolabialAngle"));

    AllDataAnaListModel reread;
    // The left-over "A" title lived in the first model's memory. A model that starts from the file
    // finds just "B".
    EXPECT_EQ(reread.getSettingTitles(), QStringList({"B"}));
}

TEST_F(AllDataList, RolesAndOutOfRangeRequests) {
    AllDataAnaListModel m;
    const QHash<int, QByteArray> roles = m.roleNames();
    EXPECT_EQ(roles.value(0), "functionName");
    EXPECT_EQ(roles.value(3), "dataValue");
    EXPECT_EQ(roles.value(4), "isChecked");
    m.setItemRunner([](const QString&, bool) { return QString("1.00mm"); });
    m.doAllCheckedFunctions();
    // The runner has just returned a text, yet data() doesn't hand out values through this role.
    // The export test reads them with getCheckedDataValues().
    EXPECT_FALSE(m.data(m.index(0), AllDataAnaListModel::DataValueRole).isValid());
    // The angle category has rows 0 to 4, so index(5) is the first one past the end and yields an
    // invalid index that data() must accept.
    EXPECT_FALSE(m.data(m.index(5), AllDataAnaListModel::FunctionNameRole).isValid());
    EXPECT_FALSE(m.setData(m.index(9), true, AllDataAnaListModel::IsCheckedRole));
    // Valid categories are 0 to 7. The two nearest numbers outside are ignored and leave the
    // current rows in place.
    m.initListModel(8);
    m.initListModel(-1);
    EXPECT_EQ(m.rowCount(), 5);  // still the angle category
}

TEST_F(AllDataList, ExportWritesTheCheckedTitlesAndValuesInCategoryOrder) {
    AllDataAnaListModel m;
    QStringList ran;
    // Stands in for the item dispatcher. It records the order of the calls and checks that an
    // export asks for silent runs, which leave the shared overlay line alone.
    m.setItemRunner([&ran](const QString& key, bool silent) {
        EXPECT_TRUE(silent);
        ran << key;
        return key == "nasalWidth" ? QString("34.03mm") : QString::fromUtf8("12.50°");
    });
    m.initListModel(7);
    ASSERT_TRUE(check(m, "nasalWidth"));
    m.initListModel(0);
    ASSERT_TRUE(check(m, "nasolabialAngle"));
    m.doAllCheckedFunctions();
    // All 53 items are run although two are ticked; the ticks decide which results are listed and
    // written.
    EXPECT_EQ(ran.size(), 53);
    EXPECT_EQ(ran.last(), "noseTipHeight");
    EXPECT_EQ(m.getCheckedTitles(), QStringList({QString::fromUtf8("鼻唇角"), QString::fromUtf8("鼻宽")}));
    // Runs parallel to getCheckedTitles(): the same position in both lists is the same item, and
    // the file pairs them line by line.
    EXPECT_EQ(m.getCheckedDataValues(), QStringList({QString::fromUtf8("12.50°"), "34.03mm"}));

    const QString path = m.lastExportPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(desktop_.path() + "/ORVEX").absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QString::fromUtf8("鼻唇角\t12.50°\n鼻宽\t34.03mm\n"));
}

TEST_F(AllDataList, ExportNamesStayInTheirFolder) {
    const QString folder = desktop_.path() + "/ORVEX";
    for (const QString name : {"../x", "a/b", "", "/", "..", "Li Na"}) {
        const QString path = AllDataAnaListModel::exportFilePath(folder, name);
        // Pasted in unchanged, "a/b" would land in a subfolder and "../x" in the parent, and the
        // directory part would differ from the folder.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << name.toStdString();
        EXPECT_TRUE(path.endsWith(".txt"));
        // An empty name must still get a stem; a bare ".txt" would be a hidden file on Linux.
        EXPECT_NE(QFileInfo(path).fileName(), ".txt") << name.toStdString();
    }
    EXPECT_EQ(QFileInfo(AllDataAnaListModel::exportFilePath(folder, "Li Na")).fileName(), "Li Na.txt");
}

TEST_F(AllDataList, AFailedExportKeepsTheValuesAndIsReported) {
    // The desktop folder is a file: the export folder cannot be made.
    QFile blocker(desktop_.path() + "/blocked");
    // Opening for writing creates the empty file. A folder can't be made below a regular file, so
    // the export has to fail whatever the user's permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    meshHooks().desktopFolder = [this] { return desktop_.path() + "/blocked"; };
    AllDataAnaListModel m;
    m.setItemRunner([](const QString&, bool) { return QString("2.00mm"); });
    ASSERT_TRUE(check(m, "faceAngle"));
    QStringList alerts;
    const QMetaObject::Connection c = QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert,
                                                       [&alerts](QString text, double) { alerts << text; });
    m.doAllCheckedFunctions();
    // The slot holds a reference to the local alerts list, so it must be gone before the test
    // returns.
    QObject::disconnect(c);
    EXPECT_EQ(m.getCheckedDataValues(), QStringList({"2.00mm"}));
    // An empty path is how the model tells that nothing was exported, while the values worked out
    // before the write stay readable.
    EXPECT_TRUE(m.lastExportPath().isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts[0].isEmpty());
}

// ---------------------------------------------------------------- the item dispatcher

namespace {

// A model with the synthetic face's landmarks and one triangle the soft-tissue points are
// placed on; it is the scene's current model while the fixture lives.
class ItemDispatch : public AllDataList {
protected:
    void SetUp() override {
        AllDataList::SetUp();
        const std::vector<glm::vec3> face = syntheticFace();
        // Entry 0 of the vertices and of the faces is a placeholder. The real triangle uses
        // vertices 1 to 3 and is face 1, the number passed to placePoint below.
        model_.verts.resize(4);
        model_.verts[1].vert = glm::vec3(0, 0, 0);
        model_.verts[2].vert = glm::vec3(0, 1, 0);
        model_.verts[3].vert = glm::vec3(0, 0, 1);
        model_.faces = {FaceItem{0, 0, 0, 0}, FaceItem{1, 2, 3, 1}};
        // All landmark indices point at vertex 1, while the real positions are in fmiCoords. Items
        // that measure landmarks therefore have to take their coordinates from there.
        model_.fmi.assign(kFmiCount, 1);
        model_.fmiCoords = face;
        // glm takes columns: three perpendicular unit vectors with determinant +1, so the frame is
        // a pure rotation and keeps lengths.
        model_.model_csys = glm::mat3(glm::vec3(0, 0, 1), glm::vec3(0, -1, 0), glm::vec3(1, 0, 0));
        // Hands out the address of a member, so TearDown must replace this source before the
        // fixture is destroyed.
        getRenderHubs()->setModelSource({[this] { return &model_; }, [] { return nullptr; }, {}});
        set_ = std::make_shared<SoftTissueKptSet>(QString(), nullptr);
        const std::vector<glm::vec3> st = syntheticSoftTissue();
        // The points need not lie on the triangle, which is in the plane x = 0. Their distance
        // from it is kept, as the drag test shows by moving one along x.
        for (int i = 0; i < 32; ++i) ASSERT_TRUE(set_->placePoint(i, st[size_t(i)], 1, model_));
        getFaceKeyPointsDisplay()->setSoftTissueSet(set_);
    }
    void TearDown() override {
        getFaceKeyPointsDisplay()->setSoftTissueSet(nullptr);
        getRenderHubs()->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        AllDataList::TearDown();
    }
    MeshOperationCls model_;
    std::shared_ptr<SoftTissueKptSet> set_;
};

// Every field alike: a copy taken half-way through a write differs from both items' lines.
bool sameRecord(const ClipLineRecord& x, const ClipLineRecord& y) {
    // Exact comparison is right here, since an untorn copy has identical values. A field added to
    // ClipLineRecord must be added here too, or a mix in that field goes unnoticed.
    return x.kind == y.kind && x.state == y.state && x.flag == y.flag && x.distance == y.distance &&
           x.spare1 == y.spare1 && x.spare2 == y.spare2 && x.fraction == y.fraction && x.index == y.index &&
           x.a == y.a && x.b == y.b && x.colour == y.colour && x.count == y.count;
}

ClipLineRecord sharedLine() {
    ContrastAnalysis* c = getContrastAnalysis();
    // The returned copy is made before the lock is released, so the caller can compare it at
    // leisure without holding the mutex.
    std::lock_guard<std::mutex> lock(c->clipLineMutex);
    return c->currentClipLine;
}

}  // namespace

TEST_F(ItemDispatch, SilentAndShownRunsGiveTheSameTextAndOnlyShownOnesWriteTheLine) {
    struct Case {
        const char* key;
        const char* text;
    };
    for (const Case c : {Case{"middleCourt", "70.00mm"}, Case{"upperLowerLipRatio", "1:1.50"},
                         Case{"pogonionSubnasaleVDistance", "3.00mm"}, Case{"leftLateralCanthus", "90.00\u00B0"},
                         Case{"subnasaleDistance", "0mm"}}) {
        EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey(c.key, true), QString::fromUtf8(c.text)) << c.key;
        EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey(c.key, false), QString::fromUtf8(c.text)) << c.key;
    }
    // The shown middleCourt wrote the shared line; a silent run leaves it.
    AllDataAnaListModel::runAnaFunctionByKey("middleCourt", false);
    // middleCourt was shown once more just before this, because the later cases of the loop are
    // shown runs as well and may have left their own line.
    const ClipLineRecord shown = sharedLine();
    EXPECT_EQ(shown.kind, 4);
    EXPECT_EQ(shown.state, 3);
    EXPECT_DOUBLE_EQ(shown.distance, 70.0);
    EXPECT_EQ(shown.b, syntheticSoftTissue()[1]);  // G
    // Shown, this item would set the distance to 30. The line must still hold the 70 of
    // middleCourt.
    AllDataAnaListModel::runAnaFunctionByKey("eyebrowDistance", true);
    EXPECT_EQ(sharedLine().a, shown.a);
    EXPECT_DOUBLE_EQ(sharedLine().distance, 70.0);
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("noSuchItem", false), "");
}

TEST_F(ItemDispatch, ItemsReadTheMovedPointAfterADrag) {
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("noseTipHeight", true), "12.00mm");
    // Fills the cache on purpose: placing the point afterwards must make it stale, or the item
    // would still read 12.00mm.
    set_->getPositions(true);  // the cache now holds the old Pn
    glm::vec3 pn = syntheticSoftTissue()[16];
    // The height is measured along x in this setup, so a move of 3 turns 12 into 15.
    pn.x += 3.0f;
    ASSERT_TRUE(set_->placePoint(16, pn, 1, model_));
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("noseTipHeight", true), "15.00mm");
}

TEST_F(ItemDispatch, AnUnplacedPointEmptiesItsItemsOnly) {
    auto blank = std::make_shared<SoftTissueKptSet>(QString(), nullptr);
    const std::vector<glm::vec3> st = syntheticSoftTissue();
    for (int i = 0; i < 32; ++i)
        if (i != 19) ASSERT_TRUE(blank->placePoint(i, st[size_t(i)], 1, model_));  // Sn stays on face 0
    getFaceKeyPointsDisplay()->setSoftTissueSet(blank);
    // middleCourt needs the missing Sn and gives an empty text, not a zero. upperCourt doesn't use
    // that point, and eyebrowDistance reads landmarks.
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("middleCourt", false), "");
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("upperCourt", false), "60.00mm");
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("eyebrowDistance", true), "30.00mm");

    // No set held and none stored: the soft-tissue items are empty, landmark items run.
    getFaceKeyPointsDisplay()->setSoftTissueSet(nullptr);
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("faceAngle", true), "");
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("leftCornealDiameter", true), "22.36mm");

    // No model: nothing.
    getRenderHubs()->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    EXPECT_EQ(AllDataAnaListModel::runAnaFunctionByKey("leftCornealDiameter", true), "");
}

TEST_F(ItemDispatch, AReaderOfTheSharedLineSeesWholeRecordsOnly) {
    // The render thread's overlays read the record under its lock at every frame while the
    // GUI thread writes it: every copy is one item's whole line, never a mix of two. Both
    // items are shown once before the reader starts, so that the line holds one of them from
    // its first look on (until then it holds whatever an earlier item left there).
    AllDataAnaListModel::runAnaFunctionByKey("eyebrowDistance", false);
    // Both reference records are copied while no other thread runs, so they are whole by
    // construction.
    const ClipLineRecord brows = sharedLine();
    AllDataAnaListModel::runAnaFunctionByKey("middleCourt", false);
    const ClipLineRecord court = sharedLine();
    EXPECT_EQ(court.kind, 4);
    EXPECT_EQ(court.b, syntheticSoftTissue()[1]);  // G
    EXPECT_EQ(court.distance, 70.0);
    EXPECT_EQ(brows.kind, 6);
    EXPECT_EQ(brows.a, syntheticFace()[21]);
    EXPECT_EQ(brows.distance, 30.0);

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, reads{0};
    // From here to the join no check may return early: destroying a thread that is still joinable
    // ends the program.
    std::thread reader([&] {
        while (!stop.load()) {
            const ClipLineRecord r = sharedLine();
            // A copy must equal one of the two records in full. Fields taken from both, such as
            // kind 4 with distance 30, match neither and are counted.
            if (!sameRecord(r, court) && !sameRecord(r, brows)) ++mixed;
            ++reads;
        }
    });
    // Writes go on until the reader has looked often (time limit for a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Even rounds write the eyebrow line and odd ones middleCourt, so each write changes the
    // record. It takes at least 400 writes and 200 reads to finish, unless the deadline comes
    // first.
    for (int i = 0; (i < 400 || reads.load() < 200) && std::chrono::steady_clock::now() < deadline; ++i)
        AllDataAnaListModel::runAnaFunctionByKey(i % 2 ? "middleCourt" : "eyebrowDistance", false);
    // Must come before the join, as the reader loops until it sees this.
    stop.store(true);
    reader.join();
    // If the deadline cut the loop short, too few looks fail the test here; without this, zero
    // mixed records could simply mean that nobody looked.
    EXPECT_GE(reads.load(), 200);
    EXPECT_EQ(mixed.load(), 0);
}
