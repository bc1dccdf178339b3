// Opening another scan through the model hub's own route with the program's wiring
// (installProgramServices) and a render thread: what the panels hold of scan A (stored
// soft-tissue points, signature strokes, the beauty-score agreement and picture, a texture
// retouch on the undo stack, the skin views' kept texture) is dropped when scan B opens, so
// B's panels show B's data or none, saving on B never writes A's data, and Ctrl+Z on B
// changes nothing of B's texture. Then A opened again shows its own stored signature, and
// an empty signature pad does not overwrite it.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/skin/skinanalysisbackendscls.h"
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
    static ::testing::AssertionResult open(const QString& folder) {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* before = hub->JSM.load();
        if (!hub->loadMeshFromDataBase(folder, QStringLiteral("example"), false))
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
