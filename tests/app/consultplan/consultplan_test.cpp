// The treatment plan and description tags backend: plan texts in the scan's side file (also
// what the report reads), the tag dictionary sorted by area, the record's flags and their
// saving (each change once, journalled), the label points against the camera's projection
// computed here, and the answers before the reads or without a model.
#include <QMetaMethod>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "core/database/archivetagtable.h"
#include "core/database/operationtable.h"
#include "core/database/queryops.h"
#include "core/database/tagdicttable.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "app/analysis/beautyprescriptionbackens.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "support/testsupport.h"
#include "core/faceanalysis/faceanalysisreport.h"

namespace {

// Fixture that gives each test its own temporary database and side file and publishes an empty
// model through the jsonHubs singleton. The object under test is handed none of these, so a test
// changes its surroundings through the same singletons and checks results by reading the database
// or side file directly.
class ConsultPlan : public ::testing::Test {
protected:
    // The database path comes first because the three tables are created in whichever file is then
    // set. A failed ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        DatabaseConnectionCls::instance().setDatabaseFile(dir_.path() + "/orvex.db");
        ASSERT_TRUE(TagDictTableOps::instance().ensureTable());
        ASSERT_TRUE(ArchiveTagTableOps::instance().ensureTable());
        ASSERT_TRUE(OperationTableOps::instance().ensureTable());
        model_ = std::make_unique<MeshOperationCls>();
        // The hub gets a raw pointer while model_ keeps ownership, so the pointer must be cleared
        // before the fixture is destroyed.
        jsonHubs::getInstance()->JSM.store(model_.get());
        jsonHubs::getInstance()->pointRecordAtModelFile(dir_.path() + "/scan.kiq");
        side_ = jsonHubs::getInstance()->getJsonPath();
        ASSERT_FALSE(side_.isEmpty());
        ASSERT_TRUE(JsonDocumentCls::instance().ensureJsonFile(side_));
        record_ = jsonHubs::getInstance()->getModelId();
        ASSERT_FALSE(record_.isEmpty());
    }
    // Runs before the members are destroyed, so the hub and the database connection, which outlive
    // the fixture, let go of the model and the path while both still exist.
    void TearDown() override {
        jsonHubs::getInstance()->JSM.store(nullptr);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
    }
    // The ASSERT leaves only this helper: after a failed insert the calling test is marked failed
    // but carries on.
    static void addTag(const QString& id, const QString& name, const QString& type) {
        TagDictTable tag;
        tag.setValue("id", id);
        tag.setValue("name", name);
        tag.setValue("type", type);
        ASSERT_TRUE(tag.insertIntoTable(TagDictTable::tableName()));
    }
    // Reads the stored links, not the flags held in plan_, so the two can be checked against each
    // other. The ids sort as text ("10" before "9"), which makes the result independent of row
    // order.
    QStringList recordTags() const {
        QVector<ArchiveTagTable> rows;
        ArchiveTagTableOps::instance().queryByArchiveId(rows, record_);
        QStringList ids;
        for (const auto& r : rows) ids << r.value("tag_id");
        ids.sort();
        return ids;
    }
    // Counts every row of the operation table, whatever wrote it, so callers take a baseline and
    // compare differences.
    static int journalRows() {
        QVector<OperationTable> rows;
        OperationTableOps::instance().queryAll(rows);
        return rows.size();
    }

    // Declared first and therefore destroyed last, after the model and plan_.
    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_;
    QString side_, record_;
    // Constructed before SetUp runs, when neither the test's database nor its model is set.
    BeautyPrescriptionBackens plan_;
};

}  // namespace

TEST_F(ConsultPlan, ATemplateSideFileGivesFiveEmptyTextsAndAnEyePlanKeepsTheOthers) {
    EXPECT_EQ(plan_.readChestPresc2Json(), "");
    EXPECT_EQ(plan_.readFacePresc2Json(), "");
    EXPECT_EQ(plan_.readNosePresc2Json(), "");
    EXPECT_EQ(plan_.readMouthPresc2Json(), "");
    EXPECT_EQ(plan_.readEyePresc2Json(), "");
    EXPECT_EQ(plan_.readGenderFromJson(), "");

    // Eye is saved last: a save that replaced the whole plan instead of one entry would lose the
    // four texts before it. The quotes in the chest text and the line break in the eye text must
    // survive JSON escaping.
    plan_.saveFacePresc2Json(QStringLiteral("面部填充"));
    plan_.saveNosePresc2Json(QStringLiteral("隆鼻"));
    plan_.saveMouthPresc2Json(QStringLiteral("丰唇"));
    plan_.saveChestPresc2Json(QStringLiteral("chest \"quoted\""));
    plan_.saveEyePresc2Json(QStringLiteral("双眼皮\n第二行"));
    EXPECT_EQ(plan_.readEyePresc2Json(), QStringLiteral("双眼皮\n第二行"));
    EXPECT_EQ(plan_.readFacePresc2Json(), QStringLiteral("面部填充"));
    EXPECT_EQ(plan_.readNosePresc2Json(), QStringLiteral("隆鼻"));
    EXPECT_EQ(plan_.readMouthPresc2Json(), QStringLiteral("丰唇"));
    EXPECT_EQ(plan_.readChestPresc2Json(), QStringLiteral("chest \"quoted\""));
    // The file itself, read here, and the report's reader agree.
    EXPECT_EQ(JsonDocumentCls::instance().getSubValue(side_, "Plan", "EyeSurgery").toString(), QStringLiteral("双眼皮\n第二行"));
    const ReportPlanTexts report = reportPlanTextsOfCurrentScan();
    EXPECT_EQ(report.eye, QStringLiteral("双眼皮\n第二行"));
    EXPECT_EQ(report.face, QStringLiteral("面部填充"));
    EXPECT_EQ(report.nose, QStringLiteral("隆鼻"));
    EXPECT_EQ(report.mouth, QStringLiteral("丰唇"));

    // Written straight to the file after an empty gender was already read, so the next read also
    // shows that the earlier answer is not kept.
    ASSERT_TRUE(JsonDocumentCls::instance().setSubValue(side_, "ClientInfo", "gender", QStringLiteral("女")));
    EXPECT_EQ(plan_.readGenderFromJson(), QStringLiteral("女"));
}

TEST_F(ConsultPlan, PlanWritesWithoutAModelAreRefused) {
    // Only the model goes; side_ still names the file, so the last check can show that the refused
    // text did not reach it.
    jsonHubs::getInstance()->JSM.store(nullptr);
    testsupport::LogCapture log;
    plan_.saveEyePresc2Json(QStringLiteral("x"));
    EXPECT_TRUE(log.contains("not saved"));
    EXPECT_EQ(JsonDocumentCls::instance().getSubValue(side_, "Plan", "EyeSurgery").toString(), "");
}

// The type text selects the area: "1" face, "2" mouth, "3" eyes, "4" nose. Types "5" and "x"
// appear in none of the four lists.
TEST_F(ConsultPlan, TagsSortIntoAreasAndEachSavedChangeIsStoredOnce) {
    addTag("7", QStringLiteral("单眼皮"), "3");
    addTag("9", QStringLiteral("肿眼泡"), "3");
    addTag("1", QStringLiteral("方脸"), "1");
    addTag("2", QStringLiteral("薄唇"), "2");
    addTag("4", QStringLiteral("驼峰鼻"), "4");
    addTag("5", QStringLiteral("其他"), "5");
    addTag("6", QStringLiteral("无类"), "x");
    ArchiveTagTable link;
    link.setValue("archive_id", record_);
    link.setValue("tag_id", "9");
    ASSERT_TRUE(ArchiveTagTableOps::instance().insertRecord(link));

    plan_.readAllDescriptionTags();
    plan_.readArchiveDescriptionTags();
    EXPECT_EQ(plan_.readAllDescriptionTagsonEyes(), (QVector<QString>{QStringLiteral("单眼皮"), QStringLiteral("肿眼泡")}));
    EXPECT_EQ(plan_.readAllDescriptionTagsonFace(), (QVector<QString>{QStringLiteral("方脸")}));
    EXPECT_EQ(plan_.readAllDescriptionTagsonMouth(), (QVector<QString>{QStringLiteral("薄唇")}));
    EXPECT_EQ(plan_.readAllDescriptionTagsonNose(), (QVector<QString>{QStringLiteral("驼峰鼻")}));
    // Flags pair with names by index: tag 7 is first and unlinked, tag 9 second and linked, hence
    // false, true.
    EXPECT_EQ(plan_.readArchiveDescriptionTagsonEyes(), (QVector<bool>{false, true}));
    EXPECT_EQ(plan_.readArchiveDescriptionTagsonFace(), (QVector<bool>{false}));

    const int journal = journalRows();
    // Only differences from the flags in memory are stored: tag 7 goes from false to true and is
    // inserted, tag 9 is already true and skipped, so the journal grows by one row, not two.
    plan_.saveArchiveDescriptionTagsonEyes({true, true});
    EXPECT_EQ(recordTags(), (QStringList{"7", "9"}));
    EXPECT_EQ(journalRows(), journal + 1);
    EXPECT_EQ(plan_.readArchiveDescriptionTagsonEyes(), (QVector<bool>{true, true}));
    // The same flags again (extra entries ignored): nothing stored, nothing journalled.
    plan_.saveArchiveDescriptionTagsonEyes({true, true, true});
    EXPECT_EQ(recordTags(), (QStringList{"7", "9"}));
    EXPECT_EQ(journalRows(), journal + 1);
    // Clearing tag 7, twice: one delete.
    plan_.saveArchiveDescriptionTagsonEyes({false, true});
    plan_.saveArchiveDescriptionTagsonEyes({false, true});
    EXPECT_EQ(recordTags(), (QStringList{"9"}));
    // Two rows above the baseline: one for the insert of tag 7, one for its delete. The second
    // clearing finds the flag already false.
    EXPECT_EQ(journalRows(), journal + 2);
    // A fresh read agrees.
    plan_.readArchiveDescriptionTags();
    EXPECT_EQ(plan_.readArchiveDescriptionTagsonEyes(), (QVector<bool>{false, true}));
}

TEST_F(ConsultPlan, ATagChangeTheDatabaseRefusesKeepsItsFlag) {
    addTag("7", QStringLiteral("单眼皮"), "3");
    plan_.readAllDescriptionTags();
    plan_.readArchiveDescriptionTags();
    // Someone else stores the link meanwhile: the insert fails, the flag stays false.
    ArchiveTagTable link;
    // Inserted past plan_, whose flag for tag 7 was read as false and is now out of date, so the
    // save below tries to insert a link that already exists.
    link.setValue("archive_id", record_);
    link.setValue("tag_id", "7");
    ASSERT_TRUE(ArchiveTagTableOps::instance().insertRecord(link));
    testsupport::LogCapture log;
    plan_.saveArchiveDescriptionTagsonEyes({true});
    EXPECT_TRUE(log.contains("could not be stored"));
    EXPECT_EQ(plan_.readArchiveDescriptionTagsonEyes(), (QVector<bool>{false}));
}

TEST_F(ConsultPlan, BeforeTheReadsEverythingIsEmptyAndSavesChangeNothing) {
    addTag("7", QStringLiteral("单眼皮"), "3");
    // A separate object with nothing read yet, while the dictionary already holds a tag: the empty
    // lists come from the missing read, not from an empty table.
    BeautyPrescriptionBackens fresh;
    EXPECT_TRUE(fresh.readAllDescriptionTagsonEyes().isEmpty());
    EXPECT_TRUE(fresh.readArchiveDescriptionTagsonEyes().isEmpty());
    testsupport::LogCapture log;
    fresh.saveArchiveDescriptionTagsonEyes({true});
    EXPECT_TRUE(log.contains("were not read"));
    fresh.readAllDescriptionTags();
    EXPECT_EQ(fresh.readAllDescriptionTagsonEyes().size(), 1);
    // Reading the dictionary gives names but no flags; until the record's tags are read too, a
    // save stores nothing.
    EXPECT_TRUE(fresh.readArchiveDescriptionTagsonEyes().isEmpty());
    fresh.saveArchiveDescriptionTagsonEyes({true});
    EXPECT_TRUE(recordTags().isEmpty());
}

TEST_F(ConsultPlan, LabelPointsAreTheCameraProjectionOfTheirLandmarks) {
    // Vertex k + 1 for landmark k, spread over the face; chest mark 1 at its own vertex.
    model_->verts.resize(80);
    // Index 0 stands for a landmark that is not set, which is why landmark k uses vertex k + 1:
    // otherwise landmark 0 would count as unset.
    model_->fmi.assign(70, 0);
    for (int k = 0; k < 70; ++k) {
        // k / 10 is integer division, giving rows of ten. Landmark 38, for example, is vertex 39
        // at x = 0.08 - 0.05 = 0.03 and y = 0.06 - 0.07 = -0.01.
        model_->verts[size_t(k + 1)].vert = glm::vec3(0.01f * (k % 10) - 0.05f, 0.02f * (k / 10) - 0.07f, 0.1f);
        model_->fmi[size_t(k)] = k + 1;
    }
    model_->verts[75].vert = glm::vec3(0.03f, -0.04f, 0.0f);
    model_->cFmi = {0, 75, 0, 0, 0};
    // glm takes columns, so this scales by 2 and then shifts by (0.1, 0.2, 0): vertex 75 moves
    // from (0.03, -0.04, 0) to (0.16, 0.12, 0). A projection that left out the model matrix would
    // miss the expected points.
    model_->modelMatrix = glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, 2, 0), glm::vec4(0.1f, 0.2f, 0, 1));
    // The camera is shared by the whole process, so it is copied here and put back at the end. The
    // checks in between are EXPECTs, which do not return early and skip that.
    Camera saved = *getCamera();
    *getCamera() = Camera();
    getCamera()->width = 800.f;
    getCamera()->height = 600.f;
    // Taken after width and height are set, so that it belongs to the 800 x 600 view used below.
    const glm::mat4 C = getCamera()->getMatrix();
    // Divides by w, then maps -1..1 to pixels: a clip x / w of 0.5 gives 0.75 * 800 = 600. The y
    // axis is not flipped.
    auto project = [&](int vertex) {
        const glm::vec4 clip = C * model_->modelMatrix * glm::vec4(model_->verts[size_t(vertex)].vert, 1.f);
        return glm::vec2((clip.x / clip.w * 0.5f + 0.5f) * 800.f, (clip.y / clip.w * 0.5f + 0.5f) * 600.f);
    };
    // Truncates rather than rounds: 412.9 becomes 412.
    auto point = [](glm::vec2 p) { return QPoint(int(p.x), int(p.y)); };
    // The arguments are vertices, one above the landmark: 39, 29 and 66 are landmarks 38, 28 and
    // 65. The chest's 75 comes straight from cFmi[1].
    EXPECT_EQ(plan_.getEyePrescPos(), point(project(39)));
    EXPECT_EQ(plan_.getNosePrescPos(), point(project(29)));
    EXPECT_EQ(plan_.getMouthPrescPos(), point(project(66)));
    EXPECT_EQ(plan_.getChestPrescPos(), point(project(75)));
    const QPoint face = plan_.getFacePrescPos();
    // The face label mixes two landmarks: x from landmark 41, y from landmark 48 less 10 pixels,
    // subtracted before truncation.
    EXPECT_EQ(face.x(), int(project(42).x));
    EXPECT_EQ(face.y(), int(project(49).y - 10.f));

    // A landmark not set, then no model: (-1, -1).
    model_->fmi[65] = 0;
    // Vertex 0 exists in verts, yet an index of 0 still has to answer (-1, -1).
    EXPECT_EQ(plan_.getMouthPrescPos(), QPoint(-1, -1));
    jsonHubs::getInstance()->JSM.store(nullptr);
    for (const QPoint p : {plan_.getFacePrescPos(), plan_.getNosePrescPos(), plan_.getEyePrescPos(), plan_.getChestPrescPos()})
        EXPECT_EQ(p, QPoint(-1, -1));
    *getCamera() = saved;
}

TEST(ConsultPlanMeta, OneSignalThenThirtyOneInvokablesInOrder) {
    const QMetaObject& meta = BeautyPrescriptionBackens::staticMetaObject;
    // methodOffset leaves out the methods inherited from QObject. A default argument would also
    // raise the count, since moc lists a shortened copy of such a method. Being an ASSERT, it
    // keeps the indices below in range.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 32);
    const QMetaMethod first = meta.method(meta.methodOffset());
    EXPECT_EQ(first.methodType(), QMetaMethod::Signal);
    EXPECT_EQ(QByteArray(first.name()), "defectAnalysisAnimationStart");
    // Follows declaration order, so a method added or moved in the class needs the same change
    // here and in the counts.
    const char* const names[] = {"getFacePrescPos", "getNosePrescPos", "getMouthPrescPos", "getEyePrescPos",
                                 "getChestPrescPos", "saveChestPresc2Json", "saveFacePresc2Json",
                                 "saveNosePresc2Json", "saveMouthPresc2Json", "saveEyePresc2Json",
                                 "readChestPresc2Json", "readFacePresc2Json", "readNosePresc2Json",
                                 "readMouthPresc2Json", "readEyePresc2Json", "readGenderFromJson",
                                 "confirmtoUploadJson", "readAllDescriptionTags", "readArchiveDescriptionTags",
                                 "readAllDescriptionTagsonFace", "readAllDescriptionTagsonMouth",
                                 "readAllDescriptionTagsonEyes", "readAllDescriptionTagsonNose",
                                 "readArchiveDescriptionTagsonFace", "readArchiveDescriptionTagsonMouth",
                                 "readArchiveDescriptionTagsonEyes", "readArchiveDescriptionTagsonNose",
                                 "saveArchiveDescriptionTagsonFace", "saveArchiveDescriptionTagsonMouth",
                                 "saveArchiveDescriptionTagsonEyes", "saveArchiveDescriptionTagsonNose"};
    for (int i = 0; i < 31; ++i) {
        // The extra 1 steps over the signal, which moc places first: i = 0 is getFacePrescPos, i =
        // 30 the last save method.
        const QMetaMethod m = meta.method(meta.methodOffset() + 1 + i);
        // Method means Q_INVOKABLE; a function declared as a slot would report Slot and fail.
        EXPECT_EQ(m.methodType(), QMetaMethod::Method) << names[i];
        EXPECT_EQ(QByteArray(m.name()), QByteArray(names[i]));
    }
}
