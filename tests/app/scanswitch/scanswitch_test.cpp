// Opening another scan through the model hub's own route with the program's wiring
// (installProgramServices) and a render thread: what the panels hold of scan A (stored
// soft-tissue points, signature strokes, the beauty-score agreement and picture, a texture
// retouch on the undo stack, the skin views' kept texture) is dropped when scan B opens, so
// B's panels show B's data or none, saving on B never writes A's data, and Ctrl+Z on B
// changes nothing of B's texture. Then A opened again shows its own stored signature, and
// an empty signature pad does not overwrite it. A chest prosthesis application of A that
// races the opening of B reaches nothing of B.
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/analysis/beautyprescriptionbackens.h"
#include "core/jobs/jobowner.h"
#include "app/commands/chestprosthesiscommand.h"
#include "app/chest/chestcommonbackends.h"
#include "app/chest/applychestprothsisthread.h"
#include "app/comparison/autovolumejobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/commands/euclideandistancecommand.h"
#include "app/scan/commonbackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/skin/skinanalysisbackendscls.h"
#include "app/skull/skullbackends.h"
#include "app/wiring/labeldelegate.h"
#include "core/database/archivetagtable.h"
#include "core/database/queryops.h"
#include "core/comparison/texturefeaturematch.h"
#include "core/database/tagdicttable.h"
#include "core/volume/manualvolume.h"
#include "render/overlays/markrender.h"
#include "app/commands/undobackends.h"
#include "app/commands/whitecommands.h"
#include "core/system/usermessage.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "core/records/softtissuekptset.h"
#include "app/landmarks/autofacemarkptsadjusttool.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/programwiring.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/toolpanelframe.h"
#include "core/mesh/mirrorops.h"
#include "core/records/scanchangehooks.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"
#include "support/exampleclient.h"
#include "support/renderscenetest.h"
#include "support/rowreport.h"
#include "support/testsupport.h"

namespace {

constexpr int kLimitMs = 180000;

// A stored signature of two strokes (screen points, the stroke form).
const char* const kSignatureA =
    R"([{"color":"1,1,1,1","pts":"10,20,0,30,40,0,50,45,0","width":4,"ptsForm":"stroke"},)"
    R"({"color":"1,1,1,1","pts":"60,20,0,80,60,0","width":4,"ptsForm":"stroke"}])";

void settle() {
    testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); },
                                 kLimitMs);
}

// 32 soft-tissue points on faces of `m`, as the side file stores them.
QString storedSoftTissue(const MeshOperationCls& m) {
    QStringList parts;
    const int n = static_cast<int>(m.faces.size());
    for (int i = 0; i < 32; ++i) parts << "0.2" << "0.3" << QString::number(1 + (i * (n - 2)) / 32);
    return parts.join(',');
}

QImage argbOf(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// What each case leaves on scan A and checks on scan B (after B opened).
struct SwitchCase {
    const char* name;
    std::function<void()> onA;
    std::function<void()> onB;
};

class ScanSwitch : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        setUserMessagePresenter([](const QString&, const QString&, int) {});
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(exampleclient::seed(tmp_.path(), &folderA_));
        folderB_ = getDataStorageDirectory() + "/ClientModel/C002/";
        ASSERT_TRUE(exampleclient::writeExampleFiles(folderB_));
        getRenderHubs()->addTask([] {
            if (!getShaderHubs()->initShaders().ok()) ADD_FAILURE() << "the shader programs were not built";
        });
    }
    void TearDown() override {
        settle();
        getUndoBackends()->clear();
    }
    // Opens the scan "example" of `folder` as a person's Ctrl+O of it would, and waits until
    // its texture is on the GPU.
    static ::testing::AssertionResult open(const QString& folder, const QString& id = QStringLiteral("example")) {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* before = hub->JSM.load();
        if (!hub->loadMeshFromDataBase(folder, id, false))
            return ::testing::AssertionFailure() << "the hub did not open " << folder.toStdString();
        if (!testsupport::pumpEventsUntil(
                [before, hub] {
                    MeshOperationCls* m = hub->JSM.load();
                    return m && m != before && m->glTexture != nullptr && getRenderHubs()->isIdle();
                },
                kLimitMs))
            return ::testing::AssertionFailure() << folder.toStdString() << " was not shown in time";
        settle();
        return ::testing::AssertionSuccess();
    }
    static MeshOperationCls& model() { return *jsonHubs::getInstance()->JSM.load(); }
    static QString sideFile() { return jsonHubs::getInstance()->getJsonPath(); }
    static void runSoftTissueJob(int mode) {
        CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay();
        ASSERT_TRUE(display->startSoftTissueJob(mode));
        ASSERT_TRUE(testsupport::pumpEventsUntil([display] { return !display->softTissueJobRunning(); }, kLimitMs));
        settle();
    }

    QTemporaryDir tmp_;
    QString folderA_, folderB_;
};

}  // namespace

TEST_F(ScanSwitch, NothingOfScanAIsShownSavedOrUndoneOnScanB) {
    ASSERT_TRUE(open(folderA_));
    const QString sideA = sideFile();
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay();
    QImage textureB;  // B's texture when B opened

    const std::vector<SwitchCase> cases = {
        {"soft-tissue points",
         [&] {
             ASSERT_TRUE(JsonDocumentCls::instance().setArray(
                 sideA, "SoftTissue", QJsonArray{QJsonObject{{"pts", storedSoftTissue(model())}}}));
             runSoftTissueJob(AutoFaceMarkPtsAdjustTool::ReadOnly);  // 数据分析 reads them
             ASSERT_NE(display->softTissueSet(), nullptr);
             ASSERT_TRUE(display->softTissueSet()->loaded());
         },
         [&] {
             EXPECT_EQ(display->softTissueSet(), nullptr) << "A's points on B";
             EXPECT_EQ(display->backupSize(), 0u);
             // 数据分析 on B (none stored) and closing 头影测量: nothing written into B's file.
             runSoftTissueJob(AutoFaceMarkPtsAdjustTool::ReadOnly);
             display->saveSoftTissueKpt(false);
             EXPECT_FALSE(JsonDocumentCls::instance().getVariant(sideFile(), "SoftTissue").isValid())
                 << "B's side file got soft-tissue points";
         }},
        {"signature strokes",
         [&] {
             ASSERT_TRUE(JsonDocumentCls::instance().setArray(sideA, "signName",
                                                             QJsonDocument::fromJson(kSignatureA).array()));
             skin->resetsignNameTeachingLines();  // the signature dialog opens
             ASSERT_EQ(skin->getSignNameData().size(), 2);
         },
         [&] {
             EXPECT_TRUE(skin->getSignNameData().isEmpty()) << "A's strokes on B's pad";
             skin->saveTeachingLines("signName", false);  // 保存 on B
             EXPECT_TRUE(JsonDocumentCls::instance().getArray(sideFile(), "signName").isEmpty())
                 << "A's signature saved into B";
         }},
        {"beauty-score agreement and picture",
         [&] {
             skin->scoreBeautyConsent();
             ASSERT_FALSE(skin->scoreBeautyNeedsConsent());
             skin->scoreBeautyImagePrepare("scoreBeautyImage.png");
             ASSERT_FALSE(skin->scoreImagePath.isEmpty());
         },
         [&] {
             EXPECT_TRUE(skin->scoreBeautyNeedsConsent()) << "A's agreement covers B";
             EXPECT_TRUE(skin->scoreImagePath.isEmpty()) << "A's picture is still prepared";
             testsupport::LogCapture log;
             skin->scoreBeauty();  // no agreement for B: nothing captured or sent
             EXPECT_TRUE(log.contains("scoreBeauty refused"));
             EXPECT_FALSE(log.contains("beauty score: the picture of the current scan is taken"));
         }},
        {"texture retouch on the undo stack",
         [&] {
             auto* whiten = new whiteCommands(0);
             ASSERT_TRUE(whiten->ready());
             ASSERT_TRUE(getUndoBackends()->push(whiten));
             settle();
             ASSERT_TRUE(getUndoBackends()->canUndo());
         },
         [&] {
             EXPECT_FALSE(getUndoBackends()->canUndo()) << "A's retouch can be undone on B";
             getUndoBackends()->undo();  // Ctrl+Z
             settle();
             EXPECT_EQ(argbOf(model().texture), textureB) << "Ctrl+Z changed B's texture";
         }},
        {"the skin views' kept texture",
         [&] {
             skin->detectPatches();  // 5-1 色斑: keeps A's unprocessed texture
             settle();
             ASSERT_FALSE(skin->backupImg.empty());
         },
         [&] {
             EXPECT_TRUE(skin->backupImg.empty()) << "A's texture is kept on B";
             EXPECT_EQ(skin->backupModel(), nullptr);
         }},
    };

    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.onA();
    }
    ASSERT_TRUE(open(folderB_));
    ASSERT_NE(sideFile(), sideA);
    textureB = argbOf(model().texture);
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.onB();
    }
    // A's files kept A's data.
    EXPECT_EQ(JsonDocumentCls::instance().getArray(sideA, "signName").size(), 2);
    EXPECT_FALSE(JsonDocumentCls::instance().getArray(sideA, "SoftTissue").isEmpty());
}

// Reopening a scan with a stored signature: the dialog shows it (reloaded when it opens),
// and 保存 with nothing drawn leaves it stored.
TEST_F(ScanSwitch, AReopenedScanShowsItsSignatureAndAnEmptyPadKeepsIt) {
    ASSERT_TRUE(open(folderA_));
    const QString sideA = sideFile();
    ASSERT_TRUE(JsonDocumentCls::instance().setArray(sideA, "signName", QJsonDocument::fromJson(kSignatureA).array()));
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    ASSERT_TRUE(open(folderB_));
    ASSERT_TRUE(open(folderA_));
    skin->resetsignNameTeachingLines();  // the signature dialog opens (5-4.qml)
    const QVariantList strokes = skin->getSignNameData();
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].toList().value(1).toPoint(), QPoint(30, 40));
    skin->deleteTeachingLines("signName");  // nothing on the pad
    skin->saveTeachingLines("signName", false);
    EXPECT_EQ(JsonDocumentCls::instance().getArray(sideA, "signName").size(), 2) << "an empty pad overwrote it";
}

// The simulation panels' state, the mirror backup and the opening route with the program's
// wiring: scan A gets simulation tools, a smoothing region, an injection texture record and a
// left mirror; scan B opened through the hub's route starts with none of them. Re-seeding the
// tools on B (the path of a click in 注射 and of a moved simulation mark) touches no tool of
// A (the instrumented build reports a read of A's freed mesh), and 取消镜像 on B leaves B's
// own edit in place. The opening route first asked the tool frame to end its open panel.
// The rows go to build/test-artifacts/scan-switch-panels.txt (fault=...).
TEST_F(ScanSwitch, SimulationStateAndMirrorBackupStayWithTheirScan) {
    ASSERT_TRUE(open(folderA_));
    AnaloguePlastic* plastic = getAnaloguePlastic();
    ToolPanelFrame* frame = getToolPanelFrame();
    std::vector<std::string> steps = scanOpeningStepNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "open tool panel"), steps.end());

    // ---- on A: the injection tool, a region, the texture record, a left mirror
    plastic->oneKeyDeformationToolReady();
    ASSERT_FALSE(plastic->tools.empty());
    ASSERT_FALSE(plastic->moves.empty());
    plastic->selectionVertexIds = {1, 2, 3};
    plastic->initTextureImgOriInject();
    ASSERT_TRUE(plastic->hasTextureImgOriInject());
    MeshOperationCls* a = &model();
    const size_t vertsA = a->verts.size();
    getMorphBackends()->leftMirrors();
    settle();
    ASSERT_TRUE(MirrorOps::instance().holdsBackupOf(a)) << "the left mirror took no backup";
    ASSERT_NE(a->verts.size(), vertsA);

    // ---- the opening route asks the frame to end the open panel before B opens
    QStringList ended;
    frame->setOpenPanel(QStringLiteral("2-5"));
    const auto connection = QObject::connect(frame, &ToolPanelFrame::openPanelEndRequested, [&](const QString& why) {
        ended << why;
        frame->setOpenPanel(QString());
    });
    ASSERT_TRUE(open(folderB_));
    QObject::disconnect(connection);
    EXPECT_EQ(ended.size(), 1) << "the open panel was not ended before B opened";

    // ---- on B
    int crashFault = 0, textureFault = 0, mirrorFault = 0;
    if (!plastic->tools.empty() || !plastic->moves.empty() || !plastic->faces.empty()) ++crashFault;
    EXPECT_TRUE(plastic->tools.empty()) << "A's tools on B";
    EXPECT_TRUE(plastic->moves.empty());
    EXPECT_TRUE(plastic->faces.empty());
    EXPECT_TRUE(plastic->selectionVertexIds.empty()) << "A's smoothing region on B";
    if (!plastic->selectionVertexIds.empty()) ++crashFault;
    // A moved simulation mark re-seeds the tools: none of A's is left to read A's mesh.
    model().simFmi.assign(1, 1);
    plastic->upDateFaceDeformateMode();
    if (plastic->hasTextureImgOriInject()) ++textureFault;
    EXPECT_FALSE(plastic->hasTextureImgOriInject()) << "A's injection texture record would be blended onto B";
    EXPECT_EQ(getMorphBackends()->arapCls, nullptr);
    // 取消镜像 on B, after an edit of B's own: B has no backup, nothing changes.
    EXPECT_FALSE(MirrorOps::instance().hasBackup()) << "A's mirror backup is kept after A was replaced";
    MeshOperationCls& b = model();
    b.verts[1].vert += glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 edited = b.verts[1].vert;
    const size_t vertsB = b.verts.size();
    getMorphBackends()->noMirrors();
    settle();
    if (b.verts.size() != vertsB || b.verts[1].vert != edited) ++mirrorFault;
    EXPECT_EQ(b.verts.size(), vertsB) << "取消镜像 on B put A's mesh in its place";
    EXPECT_EQ(b.verts[1].vert, edited);

    rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-panels.txt",
                            {QString("fault=simulation-tools crashed=0 kept_from_a=%1").arg(crashFault),
                             QString("fault=injection-texture crashed=0 kept_from_a=%1").arg(textureFault),
                             QString("fault=mirror-backup crashed=0 kept_from_a=%1").arg(mirrorFault)});
}

namespace {

// The angle at b between the legs to a and c, in degrees (the truth the command is checked by).
double angleAt(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const glm::dvec3 u = glm::normalize(glm::dvec3(a) - glm::dvec3(b)), v = glm::normalize(glm::dvec3(c) - glm::dvec3(b));
    return std::acos(std::max(-1.0, std::min(1.0, glm::dot(u, v)))) * 180.0 / 3.141592653589793;
}

// Three vertices of the current model, spread over it by `k`.
std::vector<glm::vec3> threeVertices(const MeshOperationCls& m, int k) {
    const size_t n = m.verts.size();
    return {m.verts[(n / 7 * (k + 1)) % n].vert, m.verts[n / 2].vert, m.verts[(n / 5 * (k + 3)) % n].vert};
}

// An angle measured as the length panel's third click measures it (the command on the
// undo stack runs on the render thread).
void measureAngle(std::vector<glm::vec3> points) {
    ASSERT_TRUE(getUndoBackends()->push(new euclideanDistanceCommand(points, euclideanDistanceCommand::kAngleMode)));
    settle();
    QCoreApplication::processEvents();  // the value reported from the render thread
}

// The example scan of `from` as the scan `id` of another client's folder `to` (a record id
// of its own, for the customer database's rows).
::testing::AssertionResult copyScan(const QString& from, const QString& to, const QString& id) {
    if (!QDir().mkpath(to)) return ::testing::AssertionFailure() << "cannot create " << to.toStdString();
    for (const char* suffix : {".kiq", ".jpg", ".json"})
        if (!QFile::copy(from + "example" + suffix, to + id + suffix))
            return ::testing::AssertionFailure() << "cannot write " << (to + id + suffix).toStdString();
    return ::testing::AssertionSuccess();
}

std::vector<QString> storedLabelTexts(const QString& side) {
    std::vector<QString> texts;
    for (const QJsonValue& v : JsonDocumentCls::instance().getArray(side, "txtlabelfree"))
        texts.push_back(v.toObject().value("text").toString());
    return texts;
}

QStringList tagsOf(const QString& record) {
    QVector<ArchiveTagTable> rows;
    ArchiveTagTableOps::instance().queryByArchiveId(rows, record);
    QStringList ids;
    for (const auto& r : rows) ids << r.value("tag_id");
    return ids;
}

}  // namespace

// What the length, label, plan, tag and comparison panels built on scan A is not shown,
// measured or saved on scan B once B is open (through the hub's own opening route).
TEST_F(ScanSwitch, NothingOfScanAsPanelsIsMeasuredShownOrSavedOnScanB) {
    ASSERT_TRUE(open(folderA_));
    const QString sideA = sideFile();
    const QString recordA = jsonHubs::getInstance()->getModelId();
    // Client C003's scan, with a record id of its own.
    const QString folderC = getDataStorageDirectory() + "/ClientModel/C003/";
    ASSERT_TRUE(copyScan(folderB_, folderC, QStringLiteral("laterScan")));
    markRender* marks = getMarkRender();
    ASSERT_NE(marks, nullptr);
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    BeautyPrescriptionBackens* plan = getBeautyPrescription();
    ContrastAnalysis* contrast = getContrastAnalysis();
    jsonHubs* hub = jsonHubs::getInstance();

    std::vector<float> reported;
    const auto measured = QObject::connect(getBackends(), &backends::mesureValueChanged, getBackends(),
                                           [&reported](float v, bool) { reported.push_back(v); });
    QStringList screenLabels, freeLabels;
    const auto labelled = QObject::connect(getLabelDelegate(), &labelDelegate::multiLableConstruction, getLabelDelegate(),
                                           [&screenLabels](const QString& s) { screenLabels << s; });
    const auto freeLabelled = QObject::connect(skin, &SkinAnalysisBackendsCls::multiTxtLabelFreereConstruction, skin,
                                               [&freeLabels](const QString& s) { freeLabels << s; });
    ASSERT_TRUE(TagDictTableOps::instance().ensureTable());
    ASSERT_TRUE(ArchiveTagTableOps::instance().ensureTable());
    QString angleTextA;

    const std::vector<SwitchCase> cases = {
        {"the length panel's angle, its lines and its label",
         [&] {
             const std::vector<glm::vec3> p = threeVertices(model(), 0);
             reported.clear();
             ASSERT_NO_FATAL_FAILURE(measureAngle(p));
             ASSERT_EQ(reported.size(), 1u);
             EXPECT_NEAR(reported[0], angleAt(p[0], p[1], p[2]), 1e-3);
             angleTextA = markRender::numberText(reported[0]);
             marks->withMarks([&](markRender& m) {
                 ASSERT_EQ(m.measurePoints.size(), 3u);
                 ASSERT_FALSE(m.analysisLabels[0].empty());
                 EXPECT_EQ(m.analysisLabels[0].back().text, angleTextA);
             });
         },
         [&] {
             marks->withMarks([&](markRender& m) {
                 EXPECT_TRUE(m.measurePoints.empty()) << "A's angle lines over B";
                 EXPECT_TRUE(m.measureArcPoints.empty()) << "A's arc over B";
                 for (const auto& label : m.analysisLabels[0]) EXPECT_NE(label.text, angleTextA) << "A's angle label on B";
             });
             EXPECT_TRUE(screenLabels.contains(" ")) << "the screen labels of A were not cleared";
             // The next angle on B is B's own, and it is reported.
             const std::vector<glm::vec3> p = threeVertices(model(), 2);
             const double truth = angleAt(p[0], p[1], p[2]);
             ASSERT_GT(std::abs(markRender::numberText(truth).toDouble() - angleTextA.toDouble()), 0.5);
             reported.clear();
             ASSERT_NO_FATAL_FAILURE(measureAngle(p));
             ASSERT_EQ(reported.size(), 1u) << "B's angle was not reported (the panel keeps A's " << angleTextA.toStdString() << ")";
             EXPECT_NEAR(reported[0], truth, 1e-3);
             marks->withMarks([&](markRender& m) {
                 EXPECT_EQ(m.measurePoints.size(), 3u) << "B's angle draws A's lines too";
                 ASSERT_FALSE(m.analysisLabels[0].empty());
                 EXPECT_EQ(m.analysisLabels[0].back().text, markRender::numberText(truth));
             });
         }},
        {"free text labels",
         [&] {
             skin->showTxtLabelFrees();  // 5-4 opens
             skin->createTxtLabelFreePos(QPoint(100, 100), QPoint(160, 40));
             skin->saveTxtinTxtLabelFrees(QPoint(160, 40), QPoint(160, 40), QStringLiteral("label on A"));
             skin->saveTxtLabelFrees();
             skin->showTxtLabelFrees();
             settle();
             ASSERT_EQ(storedLabelTexts(sideA), std::vector<QString>{QStringLiteral("label on A")});
             ASSERT_EQ(skin->txtLabelFrees.copies().size(), 1u);
         },
         [&] {
             EXPECT_TRUE(skin->txtLabelFrees.copies().empty()) << "A's labels on B";
             EXPECT_TRUE(freeLabels.contains(QString())) << "A's labels stay on the screen";
             // The next label on B: B's side file holds B's label alone.
             skin->createTxtLabelFreePos(QPoint(120, 110), QPoint(200, 60));
             skin->saveTxtinTxtLabelFrees(QPoint(200, 60), QPoint(200, 60), QStringLiteral("label on B"));
             skin->saveTxtLabelFrees();
             EXPECT_EQ(storedLabelTexts(sideFile()), std::vector<QString>{QStringLiteral("label on B")})
                 << "A's label saved into B's side file";
             // A second label on B keeps the first.
             skin->createTxtLabelFreePos(QPoint(130, 120), QPoint(240, 80));
             skin->saveTxtinTxtLabelFrees(QPoint(240, 80), QPoint(240, 80), QStringLiteral("second on B"));
             skin->saveTxtLabelFrees();
             EXPECT_EQ(storedLabelTexts(sideFile()).size(), 2u);
             skin->unShowMarkRender();
             skin->deleteTxtLabelFrees();
         }},
        {"plan text and description tags",
         [&] {
             TagDictTable tag;
             tag.setValue("id", "T-face");
             tag.setValue("name", QStringLiteral("鼻唇沟"));
             tag.setValue("type", "1");
             ASSERT_TRUE(tag.insertIntoTable(TagDictTable::tableName()));
             ArchiveTagTable link;
             link.setValue("archive_id", recordA);
             link.setValue("tag_id", "T-face");
             ASSERT_TRUE(ArchiveTagTableOps::instance().insertRecord(link));
             plan->readAllDescriptionTags();  // 6-3 opens on A
             plan->readArchiveDescriptionTags();
             ASSERT_EQ(plan->readArchiveDescriptionTagsonFace(), QVector<bool>{true});
             EXPECT_EQ(plan->readFacePresc2Json(), QString());  // 6-2 opens on A
         },
         [&] {
             const QString recordB = hub->getModelId();
             ASSERT_NE(recordB, recordA);
             EXPECT_TRUE(plan->readArchiveDescriptionTagsonFace().isEmpty()) << "A's tag flags shown for B";
             // 保存 of the panel still showing A's: nothing of A goes into B.
             plan->saveFacePresc2Json(QStringLiteral("plan typed on A"));
             EXPECT_EQ(plan->readFacePresc2Json(), QString()) << "A's plan text saved into B";
             plan->saveArchiveDescriptionTagsonFace({true});
             EXPECT_TRUE(tagsOf(recordB).isEmpty());
             // Read again on B: the tag shown checked is stored for B, B's plan is saved.
             plan->readArchiveDescriptionTags();
             ASSERT_EQ(plan->readArchiveDescriptionTagsonFace(), QVector<bool>{false});
             plan->saveArchiveDescriptionTagsonFace({true});
             EXPECT_EQ(tagsOf(recordB), QStringList{"T-face"});
             plan->saveFacePresc2Json(QStringLiteral("plan of B"));
             EXPECT_EQ(plan->readFacePresc2Json(), QStringLiteral("plan of B"));
             EXPECT_EQ(tagsOf(recordA), QStringList{"T-face"});
         }},
        {"the comparison pair and its records",
         [&] {
             ASSERT_TRUE(hub->loadDiffMeshByPath(hub->getKIQpath()));  // the scan read again as the pair
             ASSERT_TRUE(testsupport::pumpEventsUntil(
                 [] { return autoVolumePairReady() && getRenderHubs()->isIdle(); }, kLimitMs));
             contrast->setManualVolume(std::make_shared<ManualVolume>());
             // The second model's analysis, as the comparison report reads it.
             marks->withMarks([](markRender& m) { m.analysisLabels[1].push_back({glm::vec3(1.0f), "77.77"}); });
         },
         [&] {
             EXPECT_EQ(hub->diffMesh.load(), nullptr) << "A's scan stays B's comparison pair";
             EXPECT_EQ(getRenderHubs()->secondModel(), nullptr);
             EXPECT_FALSE(autoVolumePairReady()) << "自动体积 would measure between two people";
             EXPECT_EQ(contrast->getManualVolume(), nullptr) << "A's manual volume records apply to B";
             marks->withMarks([](markRender& m) {
                 EXPECT_TRUE(m.analysisLabels[1].empty()) << "the report shows A's second scan beside B";
             });
         }},
        {"the texture track's match and arrows",
         [&] {
             AnaloguePlastic* plastic = getAnaloguePlastic();
             getRenderHubs()->addTask([plastic] { plastic->replaceFeatureMatch(new TextureFeatureMatch({}, {}, {})); });
             settle();
             std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
             ASSERT_NE(plastic->featureMatch, nullptr);
         },
         [&] {
             AnaloguePlastic* plastic = getAnaloguePlastic();
             std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
             EXPECT_EQ(plastic->featureMatch, nullptr) << "A's texture-track arrows stay for B";
         }},
        {"a jaw placed on the scan in the skull view",
         [&] {
             const QString obj = tmp_.path() + "/jaw.obj";
             QFile f(obj);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
             f.close();
             ASSERT_TRUE(getSkullBackends()->loadMesh(1, QUrl::fromLocalFile(obj)));
             ASSERT_NE(getSkullBackends()->meshSlots[1], nullptr);
         },
         [&] {
             for (SkullMesh* mesh : getSkullBackends()->meshSlots) EXPECT_EQ(mesh, nullptr) << "A's jaw stays on B";
         }},
    };

    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.onA();
    }
    QCoreApplication::processEvents();
    screenLabels.clear();
    freeLabels.clear();
    ASSERT_TRUE(open(folderC, QStringLiteral("laterScan")));
    ASSERT_NE(sideFile(), sideA);
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.onB();
    }
    EXPECT_EQ(storedLabelTexts(sideA), std::vector<QString>{QStringLiteral("label on A")}) << "A's labels changed";
    QObject::disconnect(measured);
    QObject::disconnect(labelled);
    QObject::disconnect(freeLabelled);
}

// A second model of another client's scan is no comparison pair of the current scan: the
// automatic volume does not start on it and a capture of the two does not name it as this
// client's scan; the scan read again, or another scan of the client, is a pair.
TEST_F(ScanSwitch, TheAutomaticVolumeAndTheCaptureTakeOnlyAPairOfOneClient) {
    ASSERT_TRUE(open(folderA_));
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_TRUE(hub->loadDiffMeshByPath(hub->getKIQpath()));
    ASSERT_TRUE(testsupport::pumpEventsUntil([] { return autoVolumePairReady() && getRenderHubs()->isIdle(); }, kLimitMs));
    MeshOperationCls* second = hub->diffMesh.load();
    ASSERT_NE(second, nullptr);
    // The client blocks a capture carries, painted on a black picture.
    auto captureBlocks = [] {
        cv::Mat picture(600, 800, CV_8UC3, cv::Scalar(0, 0, 0));
        getContrastAnalysis()->paintTwoClientsInfo(picture);
        return picture;
    };
    struct Case {
        QString recordId;
        bool pair;
    };
    const QJsonArray ids = hub->getModelIdList();
    const Case cases[] = {{QString(), true},
                          {QStringLiteral("another-client-scan"), false},
                          {ids.isEmpty() ? QString() : ids.first().toString(), true}};
    std::vector<cv::Mat> pictures;
    for (const Case& c : cases) {
        second->recordId = c.recordId;
        EXPECT_EQ(autoVolumePairReady(), c.pair) << c.recordId.toStdString();
        pictures.push_back(captureBlocks());
    }
    second->recordId.clear();
    hub->loadDiffMeshByPath(QString());
    settle();
    const cv::Mat alone = captureBlocks();  // the current scan's block only
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(cv::norm(pictures[i], alone, cv::NORM_INF) == 0.0, !cases[i].pair)
            << cases[i].recordId.toStdString() << ": " << (cases[i].pair ? "the pair's second block is missing"
                                                                          : "another client's scan named in the capture");
}

// ---------------------------------------------------------------- a prosthesis application racing the change

namespace {

// The application job's last step (its push through the GUI thread) for scan `scan`, run as
// the chest backend's job: it says when it is about to hand over.
class FootprintPushJob : public QThread {
public:
    FootprintPushJob(QString path, std::uint64_t scan) : path_(std::move(path)), scan_(scan) {}
    std::atomic<bool> handingOver{false};

protected:
    void run() override {
        handingOver.store(true);
        getChestCommon()->applyFootprintFor(path_, scan_);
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

// A footprint covering the whole view in a working folder of its own: an application that
// went through would lift.
struct FootprintFolder {
    FootprintFolder() : previous(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
        QImage footprint(64, 64, QImage::Format_RGB32);
        footprint.fill(Qt::red);
        written = footprint.save(ChestCommonBackends::footprintPath(), "BMP");
    }
    ~FootprintFolder() { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString previous;
    bool written = false;
};

}  // namespace

// A chest prosthesis application racing a scan change: the application job of scan A hands
// its push to the GUI thread, and scan B is opened before the GUI thread takes it, by the two
// routes a person uses (the model hub's opening of a stored scan, which a second start's
// hand-over runs, and the view facade's Ctrl+O of a model file). The change cancels the job,
// its push is dropped, and B's undo stack holds nothing of A. Rows of
// build/test-artifacts/scan-switch-outside.txt: case=prosthesis route=<handover|ctrlo>
// kept_from_a=<count>.
TEST_F(ScanSwitch, AProsthesisApplicationOfScanAReachesNothingOfScanB) {
    FootprintFolder footprint;
    ASSERT_TRUE(footprint.written);
    // Both routes run the opening steps; the chest backend's step is among them.
    const std::vector<std::string> steps = scanOpeningStepNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "chest prosthesis"), steps.end());
    auto openByCtrlO = [](const QString& folder) -> ::testing::AssertionResult {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* before = hub->JSM.load();
        if (!getBackends()->openFile(QUrl::fromLocalFile(folder + "example.kiq").toString()))
            return ::testing::AssertionFailure() << "Ctrl+O did not open " << folder.toStdString();
        if (!testsupport::pumpEventsUntil(
                [before, hub] {
                    MeshOperationCls* m = hub->JSM.load();
                    return m && m != before && m->glTexture != nullptr && getRenderHubs()->isIdle();
                },
                kLimitMs))
            return ::testing::AssertionFailure() << folder.toStdString() << " was not shown in time";
        settle();
        return ::testing::AssertionSuccess();
    };
    struct Route {
        const char* name;
        std::function<::testing::AssertionResult(const QString&)> open;
    };
    const Route routes[] = {
        {"handover", [](const QString& f) { return ScanSwitch::open(f); }},
        {"ctrlo", openByCtrlO},
    };
    QStringList rows;
    ASSERT_TRUE(open(folderA_));
    bool onA = true;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        getUndoBackends()->clear();
        const std::uint64_t scanA = jsonHubs::getInstance()->scanGeneration();
        auto* job = new FootprintPushJob(ChestCommonBackends::footprintPath(), scanA);
        const std::shared_ptr<JobTicket> ticket =
            getChestCommon()->prosthesisJobs().start(job, "chest prosthesis", kJobUsesCurrentScan);
        // The job hands its push over; the GUI thread (this one) takes no event before the
        // other scan is being opened. The loop waits for that condition (the job's flag, 1 ms
        // polls, 10 s at most): the GUI thread must not run events meanwhile.
        QElapsedTimer started;
        started.start();
        while (!job->handingOver.load() && started.elapsed() < 10000) QThread::msleep(1);
        ASSERT_TRUE(job->handingOver.load()) << "the job did not start";
        ASSERT_TRUE(r.open(onA ? folderB_ : folderA_));
        onA = !onA;
        ASSERT_TRUE(ticket->waitEnded(10000));
        EXPECT_TRUE(ticket->cancelled()) << "the scan change cancels the application";
        EXPECT_NE(jsonHubs::getInstance()->scanGeneration(), scanA);
        settle();
        const int kept = prosthesisCommandsOnStack();
        EXPECT_EQ(kept, 0) << "B's undo stack holds A's application";
        rows << QString("case=prosthesis route=%1 kept_from_a=%2").arg(r.name).arg(kept);
    }
    rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-outside.txt", rows, 2);
}

// A push that names an earlier scan reaches the GUI thread without any cancel (a route that
// does not run the opening steps): it is dropped there, with a log line.
TEST_F(ScanSwitch, AProsthesisPushNamingAnEarlierScanIsDroppedOnTheGuiThread) {
    FootprintFolder footprint;
    ASSERT_TRUE(footprint.written);
    ASSERT_TRUE(open(folderA_));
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
