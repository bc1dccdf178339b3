// End to end on the real head imported as a user does: the cephalometrics panel's "自动定位"
// places the 32 soft-tissue points on faces of the mesh and shows them with their names
// (build/test-artifacts/softtissue-auto.png), "保存" stores 96 values on faces of the mesh;
// then the Measuring Point panel's
// "自动识别关键点" finds the landmarks again without the failure message and offers to save
// the mesh (build/test-artifacts/autolandmarks-mode0.png).
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "gl_hubs/jsondocumentcls.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The buttons of 1-5.qml (save, close, auto) and 1-1.qml (自动识别关键点), found by their names
// (support/pagecontrols.h).
const QString kSoftTissueSave = QStringLiteral("softTissueSave"), kSoftTissueClose = QStringLiteral("softTissueClose"),
              kSoftTissueAuto = QStringLiteral("softTissueAuto"), kDetectLandmarks = QStringLiteral("autoLandmarks");
constexpr int kHeadFaces = 17684;  // faces of head_scan.obj (the model's are 1..17684)

// The side files under `folder` that hold stored soft-tissue points.
QStringList sideFilesWithSoftTissue(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("SoftTissue")) out << path;
    }
    return out;
}

}  // namespace

TEST(AutoLandmarksPanels, SoftTissuePlacedAndSavedThenLandmarksDetected) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    run.privateHome();
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    const QStringList categories = toolCategories(program);
    const QString key = QString::fromUtf8("面部分析");
    const int category = int(categories.indexOf(key));
    ASSERT_GE(category, 0) << categories.join(' ').toStdString();
    ASSERT_TRUE(openToolPanel(screen, program, "1-5", categoryButton(category), key));
    screen.xdo({"mousemove", "1900", "900"});

    // "自动定位": placed and shown with the names.
    int from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, kSoftTissueAuto, "soft-tissue: placement started", 12000, 3, &from));
    ASSERT_TRUE(program.waitForText("soft-tissue: placed", 4 * kWaitLimitMs, from)) << program.tail().toStdString();
    const int placedAt = program.output().indexOf("soft-tissue landmarks placed: 32 of 32 on the model", from);
    ASSERT_GE(placedAt, 0) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(placedAt));
    screen.screenshot("softtissue-auto.png");
    EXPECT_FALSE(program.output().mid(from).contains("soft-tissue: placement failed"));

    // "保存": 96 values, every face one of the mesh's.
    ASSERT_TRUE(clickControlUntil(screen, program, kSoftTissueSave, "soft-tissue: saved true")) << program.tail().toStdString();
    const QStringList files = sideFilesWithSoftTissue(program.folder());
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QJsonArray stored = JsonDocumentCls::instance().getArray(files.first(), "SoftTissue");
    ASSERT_EQ(stored.size(), 1);
    const QStringList values = stored.at(0).toObject().value("pts").toString().split(',');
    ASSERT_EQ(values.size(), 96);
    for (int i = 2; i < 96; i += 3) {
        const int face = values[i].toInt();
        EXPECT_GT(face, 0) << "point " << i / 3;
        EXPECT_LE(face, kHeadFaces) << "point " << i / 3;
    }
    click(screen, controlCentre(program, kSoftTissueClose));

    // Measuring Point › "自动识别关键点": the landmarks found, saving offered, no failure.
    ASSERT_TRUE(openToolPanel(screen, program, "1-1"));
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, kDetectLandmarks, "landmarks: detection started", 12000, 3, &from));
    ASSERT_TRUE(program.waitForText("face detect Done!", 4 * kWaitLimitMs, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("landmarks: detection ended", kWaitLimitMs, from));
    ASSERT_TRUE(program.waitForSettled(program.output().indexOf("landmarks: detection ended", from)));
    screen.screenshot("autolandmarks-mode0.png");
    const QString after = program.output().mid(from);
    EXPECT_FALSE(after.contains("automatic landmarks:")) << after.toStdString();
}
