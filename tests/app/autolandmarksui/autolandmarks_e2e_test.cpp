// End to end on the real head imported as a user does: the cephalometrics panel's "自动定位"
// places the 32 soft-tissue points on faces of the mesh and shows them with their names
// (build/test-artifacts/softtissue-auto.png), "全部激活" shows them active again, "保存"
// stores 96 values on faces of the mesh;
// then the Measuring Point panel's
// "自动识别关键点" finds the landmarks again without the failure message and offers to save
// the mesh (build/test-artifacts/autolandmarks-mode0.png). Without the face-landmark model
// file the user is told which file is missing.
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/records/jsondocumentcls.h"
#include "core/io/modelstream.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// 1-5.qml: buttons 200 x 34 from (20, 60), one every 42 pixels: read, reset, save, close, auto,
// all active.
const QPoint kSoftTissueSave = panelAt(120, 161), kSoftTissueClose = panelAt(120, 203),
             kSoftTissueAuto = panelAt(120, 245), kSoftTissueAllActive = panelAt(120, 287);
// 1-1.qml: "自动识别关键点" 320 x 34 at (20, 860).
const QPoint kDetectLandmarks = panelAt(180, 877);
// 1-1.qml: "保存" is the eighth button (y 20 + 7 x 42).
const QPoint kSaveLandmarks = panelAt(180, 20 + 7 * 42 + 17);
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
    ASSERT_TRUE(clickUntil(screen, program, kSoftTissueAuto, "soft-tissue: placement started", 12000, 3, &from));
    ASSERT_TRUE(program.waitForText("soft-tissue: placed", 4 * kWaitLimitMs, from)) << program.tail().toStdString();
    const int placedAt = program.output().indexOf("soft-tissue landmarks placed: 32 of 32 on the model", from);
    ASSERT_GE(placedAt, 0) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(placedAt));
    screen.screenshot("softtissue-auto.png");
    EXPECT_FALSE(program.output().mid(from).contains("soft-tissue: placement failed"));

    // "全部激活": the 32 points shown active again.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kSoftTissueAllActive, "soft-tissue: all points active", 12000, 3, &from));
    EXPECT_TRUE(program.waitForText("soft-tissue landmarks: 32 points shown active", kWaitLimitMs, from));
    // "保存": 96 values, every face one of the mesh's.
    ASSERT_TRUE(clickUntil(screen, program, kSoftTissueSave, "soft-tissue: saved true")) << program.tail().toStdString();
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
    click(screen, kSoftTissueClose);

    // Measuring Point › "自动识别关键点": the landmarks found, saving offered, no failure.
    ASSERT_TRUE(openToolPanel(screen, program, "1-1"));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kDetectLandmarks, "landmarks: detection started", 12000, 3, &from));
    ASSERT_TRUE(program.waitForText("face detect Done!", 4 * kWaitLimitMs, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("landmarks: detection ended", kWaitLimitMs, from));
    // The landmarks are placed before "face detect Done!"; the frame that shows them may be
    // logged before the panel's "detection ended".
    ASSERT_TRUE(program.waitForSettled(program.output().indexOf("face detect Done!", from)));
    screen.screenshot("autolandmarks-mode0.png");
    const QString after = program.output().mid(from);
    EXPECT_FALSE(after.contains("automatic landmarks:")) << after.toStdString();

    // "保存": the found landmarks in the file's coordinates; over landmarks 17-67 (brows, eyes,
    // nose, mouth) within 3 mm of the scan's known ones on average, as the offscreen run of the
    // same job finds, and the eye points on the eyes (build/test-artifacts/
    // autolandmarks-window-error.txt).
    const QString kptsFile = program.folder() + "/home/Desktop/ORVEX/head_scan.obj_kpts.txt";
    QFile::remove(kptsFile);
    bool written = false;
    for (int attempt = 0; attempt < 5 && !written; ++attempt) {
        // The offer to save the mesh as a new scan is declined first (Escape).
        screen.xdo({"key", "Escape"});
        click(screen, kSaveLandmarks);
        written = program.waitFor([&](const QString&) { return QFile::exists(kptsFile); }, 10000);
    }
    ASSERT_TRUE(written) << "no key-point file " << kptsFile.toStdString() << "\n" << program.tail().toStdString();
    QFile file(kptsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const std::optional<std::vector<headscan::LandmarkRow>> known = headscan::readLandmarks();
    ASSERT_TRUE(known);
    double sum = 0.0, eyes = 0.0;
    int n = 0;
    for (const headscan::LandmarkRow& row : *known) {
        if (row.index < 17 || row.index > 67 || row.index >= lines.size()) continue;
        const QStringList xyz = lines[row.index].split('\t');
        ASSERT_EQ(xyz.size(), 3) << "landmark " << row.index << ": " << lines[row.index].toStdString();
        const glm::dvec3 p(xyz[0].toDouble(), xyz[1].toDouble(), xyz[2].toDouble());
        const double d = glm::distance(p, row.file);
        sum += d;
        if (row.index >= 36 && row.index <= 47) eyes += d;
        ++n;
    }
    ASSERT_EQ(n, 51);
    QFile report(testsupport::artifactsDir() + "/autolandmarks-window-error.txt");
    if (report.open(QIODevice::WriteOnly | QIODevice::Text))
        report.write(QString("mean_17_67_mm=%1\nmean_eyes_36_47_mm=%2\n").arg(sum / n).arg(eyes / 12).toUtf8());
    EXPECT_LE(sum / n, 3.0) << "mean 3D distance over landmarks 17-67 (mm)";
    // The eyes stay on the eyes: the brows lie 15 mm and more above them.
    EXPECT_LE(eyes / 12, 5.0) << "mean 3D distance over the eye landmarks 36-47 (mm)";
}

// The example head (the installation's generated model, its landmarks known): "自动识别关键点"
// from the window, then "保存" (the landmarks written into the model file): the eye points
// (36-47) stay on the eyes and the brow points (17-26) on the brows
// (build/test-artifacts/autolandmarks-example.png, autolandmarks-example-error.txt).
TEST(AutoLandmarksPanels, ExampleHeadKeepsTheEyePointsOnTheEyes) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok());
    Program program(screen);
    const std::string kiq = program.installation().exampleModel().toStdString();
    ModelStreamContent before, after;
    std::string error;
    ASSERT_TRUE(readModelStream(kiq, before, error)) << error;
    ASSERT_GE(before.fmi.size(), 48u);
    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    ASSERT_TRUE(openToolPanel(screen, program, "1-1"));
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kDetectLandmarks, "landmarks: detection started", 12000, 3, &from));
    ASSERT_TRUE(program.waitForText("landmarks: detection ended", 4 * kWaitLimitMs, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(program.output().indexOf("landmarks: detection ended", from)));
    screen.screenshot("autolandmarks-example.png");
    bool written = false;
    for (int attempt = 0; attempt < 5 && !written; ++attempt) {
        screen.xdo({"key", "Escape"});
        const int mark = program.mark();
        click(screen, kSaveLandmarks);
        written = program.waitForText("update key points success!", 10000, mark);
    }
    ASSERT_TRUE(written) << program.tail().toStdString();
    ASSERT_TRUE(readModelStream(kiq, after, error)) << error;
    ASSERT_EQ(after.fmi.size(), before.fmi.size());
    auto at = [](const ModelStreamContent& m, int k) { return m.verts[size_t(m.fmi[size_t(k)])].vert; };
    auto mean = [&](int first, int last) {
        double sum = 0.0;
        for (int k = first; k <= last; ++k) sum += glm::distance(at(before, k), at(after, k));
        return sum / (last - first + 1);
    };
    // The distance of the eye points from the brow points on the model: what a move onto the
    // brows would be.
    double browToEye = 0.0;
    for (int k = 36; k <= 47; ++k) {
        double nearest = 1e30;
        for (int b = 17; b <= 26; ++b) nearest = std::min(nearest, double(glm::distance(at(before, k), at(before, b))));
        browToEye += nearest / 12.0;
    }
    const double eyes = mean(36, 47), brows = mean(17, 26), inner = mean(17, 67);
    QFile report(testsupport::artifactsDir() + "/autolandmarks-example-error.txt");
    if (report.open(QIODevice::WriteOnly | QIODevice::Text))
        report.write(QString("mean_17_67=%1\nmean_eyes_36_47=%2\nmean_brows_17_26=%3\neye_to_brow=%4\n")
                         .arg(inner).arg(eyes).arg(brows).arg(browToEye).toUtf8());
    EXPECT_LT(eyes, browToEye / 3) << "the eye points moved " << eyes << " (the brows are " << browToEye << " away)";
    EXPECT_LT(brows, browToEye / 3);
}

// With the face-landmark model set to a file that is not there ("faceLandmarkModelPath" in
// RZN.ini), 测量点 › 自动识别关键点 tells the user which model file is missing instead of asking
// to turn the model to the front (build/test-artifacts/autolandmarks-missing-model.png).
TEST(AutoLandmarksPanels, AMissingModelFileIsNamedToTheUser) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    const QString missing = run.program.folder() + "/no_such_model.dat";
    {
        QSettings app(run.program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("faceLandmarkModelPath", missing);
    }
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    ASSERT_TRUE(openToolPanel(screen, program, "1-1"));
    // The view settles once the panel's landmarks are drawn: looked for from the panel's
    // opening on (that frame may end before the opening has been read here).
    int from = int(program.output().lastIndexOf("tool panel opened: 1-1"));
    ASSERT_TRUE(program.waitForSettled(from));
    const QImage before = screen.screenshot("autolandmarks-before-missing-model.png");
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kDetectLandmarks, "landmarks: detection started", 12000, 3, &from));
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("message box: 未找到人脸关键点模型文件：") + missing, 4 * kWaitLimitMs, from))
        << program.tail().toStdString();
    EXPECT_FALSE(program.output().mid(from).contains(QString::fromUtf8("请将模型转到正面")));
    // The message over the dimmed window.
    EXPECT_TRUE(screen.waitForScreen("autolandmarks-missing-model.png", differsFrom(before, "the window before", 150, 4.0)));
    EXPECT_TRUE(program.running());
}
