// The skull tool end to end on the installed program with the example head: the "颅骨对齐"
// category's tool "颅骨" (panel 1-4), "导入上颌" through its file dialog with the synthetic
// jaw (a horseshoe wider than the head, so it shows beside it), "调整Skull" with a drag that
// turns the jaw, the lip line painted into the mask image, a refused file, and closing the
// panel, which takes the jaw away again.
// Screenshots: build/test-artifacts/skull-before.png, skull-loaded.png, skull-closed.png
// (and skull-adjusted.png, skull-lipline.png, skull-nicp.png, skull-dialog-before.png, skull-open-dialog.png on the way).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <functional>

#include <glm/glm.hpp>

#include "core/io/skullmeshfile.h"
#include "support/artifactkeys.h"
#include "support/dicomzipfixture.h"
#include "support/jawfixture.h"
#include "support/skullfixture.h"
#include "support/skullsteps.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace skullsteps;

namespace {
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::panelAt;
using toolframe::toolButton;
// The panel's buttons: 200 x 34 from x 20, one every 42 pixels from y 100 of the view.
QPoint panelButton(int index) { return panelAt(120, 100 + 42 * index + 17); }
const QPoint kPanelClose(96 + 224 + 360 - 8 - 15, kTitleHeight + 22);
// Below the three sliders: "选点", "配准", the six transform texts, "导出牙齿".
const QPoint kMatchButton = panelAt(120, 615);
const QPoint kRegisterButton = panelAt(120, 657);
const QRect kTransformTexts(panelAt(20, 680), QSize(200, 40));
const QPoint kExportTeethButton = panelAt(120, 747);
constexpr int kViewLeft = 96 + 224 + 360 + 10;  // the view right of the open panel

// An export through the panel's save dialog ("导出模型"): `button`, the file typed in, the
// panel's note "skull: save <kind> ok". Screenshots <shots>-*.png.
::testing::AssertionResult saveThroughDialog(const Screen& screen, Program& program, QPoint button, const QString& kind,
                                             const QString& path, const QString& shots) {
    const int from = program.mark();
    const QImage before = screen.screenshot(shots + "-before.png");
    if (!clickUntil(screen, program, button, "skull: save dialog " + kind))
        return ::testing::AssertionFailure() << "no save dialog " << kind.toStdString();
    if (!typeIntoFileDialog(screen, QString::fromUtf8("导出模型"), before, path, shots))
        return ::testing::AssertionFailure() << "the file name was not taken";
    if (!program.waitForLine("skull: save " + kind + " ok", from))
        return ::testing::AssertionFailure() << "not saved\n" << program.tail().toStdString();
    return ::testing::AssertionSuccess();
}
}  // namespace

TEST(SkullEndToEnd, JawLoadedBesideTheHeadAndTakenAwayOnClose) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    jawfix::JawParams wide;
    wide.archRadius = 90.0f;
    wide.tubeRadius = 8.0f;
    const QString jaws = program.folder() + "/jaws";
    ASSERT_TRUE(jawfix::writeJawFiles(jaws, wide));

    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("skull-before.png", viewNotBlack(100, 0.9), &before));

    // ---- 颅骨对齐 › 颅骨
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const QStringList categories = toolCategories(program);
    const int skull = categories.indexOf(QString::fromUtf8("颅骨对齐"));
    ASSERT_GE(skull, 0) << categories.join(' ').toStdString();
    QStringList tools = openToolList(screen, program, categoryButton(skull), QString::fromUtf8("颅骨对齐"));
    ASSERT_TRUE(tools.contains("1-4")) << "the skull tool is not enabled: " << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(int(tools.indexOf("1-4"))), "tool panel opened: 1-4"));
    ASSERT_TRUE(program.waitForLine("skull: panel shown"));

    // ---- the upper jaw through the dialog
    int from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(0), jaws + "/jaw.obj"));
    ASSERT_TRUE(program.waitForLine("skull: load 1 ok", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("load mesh check \n[verts.size()=", from));
    EXPECT_TRUE(program.waitForSettled(from));
    QImage loaded;
    EXPECT_TRUE(screen.waitForScreen("skull-loaded.png", differsFrom(before, "the head alone", 150, 2.0), &loaded))
        << "the jaw beside the head";

    // ---- "调整Skull": the box shows, a left drag turns the jaw about its own origin
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(3), "skull: adjust on"));
    EXPECT_TRUE(program.waitForSettled(from));
    const QPoint centre(loaded.width() / 2 + 150, loaded.height() / 2);  // in the view, right of the panels
    from = program.mark();
    screen.xdo({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    screen.xdo({"mousedown", "1"});
    for (int i = 0; i < 6; ++i) screen.xdo({"mousemove_relative", "--", "0", "30"});
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(program.waitForSettled(from));
    QImage adjusted;
    EXPECT_TRUE(screen.waitForScreen("skull-adjusted.png", differsFrom(loaded, "the jaw as loaded", 150, 0.5), &adjusted))
        << "the box and the turned jaw";
    ASSERT_TRUE(clickUntil(screen, program, panelButton(3), "skull: adjust off"));

    // ---- the lip line on the example head, painted into the mask image
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line on"));
    EXPECT_EQ(program.output().indexOf("no lip line", from), -1) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skull-lipline.png");
    EXPECT_TRUE(clickUntil(screen, program, panelButton(6), "skull: lip line painted saved"));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line off"));

    // ---- a file the loader refuses: the message, the jaw stays
    from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(1), jaws + "/empty.stl"));
    EXPECT_TRUE(program.waitForLine("skull: load 2 refused", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("load mesh check Err!", from));

    // ---- the page "NICP": the scan goes, the meshes take their colours, the template (slot 1)
    // is the active mesh; back on "Skull" the scan is drawn with the meshes again
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelAt(124 + 48, 56 + 15), "skull: nicp page, active 1"));
    EXPECT_TRUE(program.waitForLine("skull view: the meshes drawn, the scan hidden", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skull-nicp.png");
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelAt(20 + 48, 56 + 15), "skull: skull page"));
    EXPECT_TRUE(program.waitForLine("skull view: the meshes drawn, the scan drawn", from)) << program.tail().toStdString();

    // ---- closing the panel takes the jaw away
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kPanelClose, "tool panel closed: 1-4"));
    EXPECT_TRUE(program.waitForLine("tool panel closed: 1-4 (tear-down called)", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("skull-closed.png", matches(before, "the head alone", 150, 1.0)))
        << "the head as before";
    EXPECT_EQ(program.output().indexOf("toolViews/1-4.qml:"), -1) << "QML warnings of the panel";
    EXPECT_TRUE(program.running());
}

// Matching the jaws to the example head as a person would: both jaws through the panel's
// dialogs, "选点" (the split views: the head left, the active jaw right, both in the upper half
// of the view), three clicks on each side, "配准", the six transform texts; then "导出牙齿"
// through its dialog as "teeth.stl": both jaws written beside it.
// Screenshots: build/test-artifacts/skull-split.png, skull-registered.png; the exported
// teeth_UpperJaw.stl and teeth_LowerJaw.stl are copied there too.
TEST(SkullEndToEnd, PairsClickedRegisteredAndTeethExported) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString jaws = program.folder() + "/jaws";
    ASSERT_TRUE(jawfix::writeJawFiles(jaws));
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForScreen("skull-match-before.png", viewNotBlack(100, 0.9)));
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const int skull = toolCategories(program).indexOf(QString::fromUtf8("颅骨对齐"));
    ASSERT_GE(skull, 0);
    QStringList tools = openToolList(screen, program, categoryButton(skull), QString::fromUtf8("颅骨对齐"));
    ASSERT_TRUE(clickUntil(screen, program, toolButton(int(tools.indexOf("1-4"))), "tool panel opened: 1-4"));
    ASSERT_TRUE(program.waitForLine("skull: panel shown"));

    const QRect area = screen.windowArea(window);  // the view fills the window
    ASSERT_FALSE(area.isEmpty());
    int from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(0), jaws + "/jaw.obj", "skullmatch"));
    ASSERT_TRUE(program.waitForLine("skull: load 1 ok", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    // The next dialog is recognised against the screen before it: the first one must be gone.
    const QImage firstDialog(testsupport::artifactsDir() + "/skullmatch-open-dialog.png");
    const QRect dialogMiddle(area.center().x() - 250, area.center().y() - 150, 500, 300);
    EXPECT_TRUE(screen.waitForScreen("skull-match-upper.png",
                                     areaDiffersFrom(firstDialog, "the first dialog", dialogMiddle, 2.0)));
    from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(1), jaws + "/jaw_binary.stl", "skullmatch"));
    ASSERT_TRUE(program.waitForLine("skull: load 2 ok", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));

    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kMatchButton, "skull: matching on"));
    const SplitViews split = splitViews(area, program.restAfter("skull split view: ", from));
    ASSERT_FALSE(split.left.isEmpty()) << program.tail().toStdString();
    EXPECT_GE(split.left.left(), area.left() + kViewLeft - 10) << "the split views lie right of the panel";
    EXPECT_TRUE(program.waitForSettled(from));
    ASSERT_TRUE(screen.waitForScreen("skull-split.png", shows("the jaw in the right split view", split.right, isLit, 40)));

    // The split views lie right of the panel: the head shows without being moved.
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen("skull-split-shown.png",
                                     allOf({shows("the head in the left split view", split.left, isSkin, 4000),
                                            shows("the jaw in the right split view", split.right, isLit, 40)}),
                                     &shown));

    // Three pairs: a point of the head, then one of the jaw, each a click as a person makes it.
    const std::vector<QPoint> headPoints = spreadPoints(shown, split.left, isSkin);
    const std::vector<QPoint> jawPoints = spreadPoints(shown, split.right, isLit);
    ASSERT_EQ(headPoints.size(), 3u);
    ASSERT_EQ(jawPoints.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        for (const QPoint& at : {headPoints[i], jawPoints[i]}) EXPECT_TRUE(skullsteps::clickAddsPoint(screen, program, at));

    // "配准": the registration, the lower jaw follows, the six texts.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kRegisterButton, "skull: register ok"));
    const QString texts = program.restAfter("skull: transform ", from);
    const QStringList numbers = texts.split(' ', Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(numbers.size(), 6) << texts.toStdString();
    for (const QString& n : numbers) {
        bool ok = false;
        n.toDouble(&ok);
        EXPECT_TRUE(ok && n.contains(QRegularExpression("^-?\\d+\\.\\d{3}$"))) << n.toStdString();
    }
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("skull-registered.png",
                                     shows("the transform texts in the panel", kTransformTexts, isLit, 30)));

    // "导出牙齿" as "teeth.stl": both jaws in binary STL beside it.
    const QString out = program.folder() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(saveThroughDialog(screen, program, kExportTeethButton, "teeth", out + "/teeth.stl", "skull-save"));
    const jawfix::JawMesh jaw = jawfix::makeJaw();
    for (const char* name : {"teeth_UpperJaw.stl", "teeth_LowerJaw.stl"}) {
        const QString path = out + "/" + name;
        ASSERT_TRUE(program.waitForFile(path)) << name;
        EXPECT_EQ(QFileInfo(path).size(), qint64(84 + 50 * jaw.faces.size())) << name;
        const QString kept = testsupport::artifactsDir() + "/" + name;
        QFile::remove(kept);
        EXPECT_TRUE(QFile::copy(path, kept)) << name;
    }
    EXPECT_FALSE(QFile::exists(out + "/teeth.stl"));
    EXPECT_TRUE(program.running());
}

namespace {
const QPoint kLoadSkullButton = panelAt(228 + 56, 100 + 17);  // right of "导入上颌"
const QPoint kSwitchButton = panelButton(2);
const QPoint kExportBoneButton = panelAt(120, 789);

// Binary STL corners in file order (three per facet); empty when the file is not one.
std::vector<glm::vec3> readBinaryStlCorners(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 84) return {};
    quint32 count = 0;
    std::memcpy(&count, bytes.constData() + 80, 4);
    if (bytes.size() != qint64(84 + 50 * qint64(count))) return {};
    std::vector<glm::vec3> corners;
    for (quint32 k = 0; k < count; ++k)
        for (int c = 0; c < 3; ++c) {
            float xyz[3];
            std::memcpy(xyz, bytes.constData() + 84 + 50 * k + 12 + 12 * c, 12);
            corners.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
    return corners;
}

// The 16 numbers of a "file to reference (rows)" log line as a matrix.
bool parseRows(const QString& text, glm::dmat4& m) {
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 16) return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            bool ok = false;
            m[c][r] = parts[r * 4 + c].toDouble(&ok);
            if (!ok) return false;
        }
    return true;
}

// The program on the example head with the skull panel open (颅骨对齐 › 颅骨); `before` the
// view before, `area` the window. Screenshot <shots>-before.png.
::testing::AssertionResult openSkullPanel(Screen& screen, Program& program, const QString& shots, QImage& before,
                                          QRect& area) {
    if (!program.start({})) return ::testing::AssertionFailure() << "the program did not start";
    if (!program.waitForLine("Open Model Success!", 0, kOpenLimitMs)) return ::testing::AssertionFailure() << "no model";
    const QString window = screen.windowId("ORVEX");
    if (window.isEmpty()) return ::testing::AssertionFailure() << "no window";
    if (!screen.waitForScreen(shots + "-before.png", viewNotBlack(100, 0.9), &before))
        return ::testing::AssertionFailure() << "the view stays black";
    if (!program.waitForLine("tool categories: ")) return ::testing::AssertionFailure() << "no tool categories";
    const int category = toolCategories(program).indexOf(QString::fromUtf8("颅骨对齐"));
    if (category < 0) return ::testing::AssertionFailure() << "no category 颅骨对齐";
    const QStringList tools = openToolList(screen, program, categoryButton(category), QString::fromUtf8("颅骨对齐"));
    if (!clickUntil(screen, program, toolButton(int(tools.indexOf("1-4"))), "tool panel opened: 1-4") ||
        !program.waitForLine("skull: panel shown"))
        return ::testing::AssertionFailure() << "the skull panel did not open";
    area = screen.windowArea(window);
    if (area.isEmpty()) return ::testing::AssertionFailure() << "no window area";
    return ::testing::AssertionSuccess();
}

// Two meshes through the panel's file dialog one after the other (the second dialog is
// recognised once the first is gone): `first` by its button into the slot its load note
// names, then `second`. Screenshots <shots>-*.png.
struct DialogLoad {
    QPoint button;
    QString path;
    QString okNote;  // "skull: load <slot> ok"
};
::testing::AssertionResult loadTwo(const Screen& screen, Program& program, const QRect& area, const DialogLoad& first,
                                   const DialogLoad& second, const QString& shots) {
    int from = program.mark();
    if (::testing::AssertionResult typed = loadThroughDialog(screen, program, first.button, first.path, shots); !typed)
        return typed;
    if (!program.waitForLine(first.okNote, from))
        return ::testing::AssertionFailure() << "no " << first.okNote.toStdString() << "\n" << program.tail().toStdString();
    program.waitForSettled(from);
    const QImage firstDialog(testsupport::artifactsDir() + "/" + shots + "-open-dialog.png");
    const QRect dialogMiddle(area.center().x() - 250, area.center().y() - 150, 500, 300);
    if (!screen.waitForScreen(shots + "-first.png", areaDiffersFrom(firstDialog, "the first dialog", dialogMiddle, 2.0)))
        return ::testing::AssertionFailure() << "the first dialog stays";
    from = program.mark();
    if (::testing::AssertionResult typed = loadThroughDialog(screen, program, second.button, second.path, shots); !typed)
        return typed;
    if (!program.waitForLine(second.okNote, from))
        return ::testing::AssertionFailure() << "no " << second.okNote.toStdString() << "\n" << program.tail().toStdString();
    program.waitForSettled(from);
    return ::testing::AssertionSuccess();
}

}  // namespace

// The whole skull workflow as a new user does it with the installation's sample files beside
// the example head: "导入颅骨" (bin/kiq/skull/skull.obj, textured), "导入上颌"
// (upper_jaw.obj); "选点" with the jaw active (the skull left, the jaw right), three pairs,
// "配准" (the jaw to the skull); "切换模型" to the skull, "选点" (the head left, the skull
// right), three pairs, "配准" (the skull to the head); "导出颅骨" as bone.stl. The export read
// back matches the skull file carried by the registration the program logged. Beside it the
// sample skull's Morph, textured against its untextured copy.
// Writes build/test-artifacts/skull-workflow.txt: bone_export_dev_mm=, morph_textured_vs_plain_mm=,
// vertex0_moved_mm=. Screenshots skullwf-*.png.
TEST(SkullEndToEnd, SkullAndJawRegisteredToTheHeadAndTheBoneExported) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const QString samples = testsupport::installDir() + "/bin/kiq/skull";
    ASSERT_TRUE(QFile::exists(samples + "/skull.obj")) << "the installation has no sample skull in " << samples.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QImage before;
    QRect area;
    ASSERT_TRUE(openSkullPanel(screen, program, "skullwf", before, area));

    // ---- the skull and the upper jaw from the installation
    ASSERT_TRUE(loadTwo(screen, program, area, {kLoadSkullButton, samples + "/skull.obj", "skull: load 0 ok"},
                        {panelButton(0), samples + "/upper_jaw.obj", "skull: load 1 ok"}, "skullwf"));

    // ---- the jaw to the skull
    ASSERT_TRUE(clickPairs(screen, program, area, kMatchButton, "skull: matching on slot 1", isLit, isLit, "skullwf-jaw"));
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kRegisterButton, "skull: register ok slot 1")) << program.tail().toStdString();
    EXPECT_TRUE(program.output().indexOf("registered to the bone", from) >= 0);
    EXPECT_TRUE(program.waitForSettled(from));

    // ---- the skull to the head
    ASSERT_TRUE(clickUntil(screen, program, kSwitchButton, "skull: switch"));
    ASSERT_TRUE(clickPairs(screen, program, area, kMatchButton, "skull: matching on slot 0", isSkin, isLit, "skullwf-bone"));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kRegisterButton, "skull: register ok slot 0")) << program.tail().toStdString();
    glm::dmat4 registration(1.0);
    ASSERT_TRUE(parseRows(program.restAfter("registerSkull: slot 0 registered to the scan; file to reference (rows): ", from),
                          registration));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skullwf-registered.png");

    // ---- "导出颅骨" as bone.stl
    const QString out = program.folder() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(saveThroughDialog(screen, program, kExportBoneButton, "bone", out + "/bone.stl", "skullwf-save"));
    ASSERT_TRUE(program.waitForFile(out + "/bone.stl"));

    // The export against the skull file carried by the logged registration, corner by corner.
    SkullMeshLists file;
    SkullMeshFileNames names;
    ASSERT_TRUE(readSkullMeshFile(samples + "/skull.obj", file, names));
    const std::vector<glm::vec3> corners = readBinaryStlCorners(out + "/bone.stl");
    ASSERT_EQ(corners.size(), 3 * file.faces.size());
    double deviation = 0.0;
    for (size_t k = 0; k < file.faces.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            const glm::dvec3 want(registration * glm::dvec4(glm::dvec3(file.vertices[size_t(file.faces[k][c])]), 1.0));
            deviation = std::max(deviation, glm::length(glm::dvec3(corners[3 * k + size_t(c)]) - want));
        }
    EXPECT_LT(deviation, 1e-4);
    QFile::remove(testsupport::artifactsDir() + "/skullwf-bone.stl");
    QFile::copy(out + "/bone.stl", testsupport::artifactsDir() + "/skullwf-bone.stl");

    // Morph of the installation's textured skull against its untextured copy.
    const skullfix::MorphComparison morph = skullfix::morphSampleSkulls(samples);
    EXPECT_TRUE(morph.ok) << morph.error;
    EXPECT_TRUE(morph.textured);
    EXPECT_LT(morph.texturedVsPlainMm, 1e-5);
    EXPECT_GT(morph.vertex0MovedMm, 0.5);
    EXPECT_EQ(morph.sharedEdgesAfter, morph.sharedEdgesBefore);

    QFile report(testsupport::artifactsDir() + "/skull-workflow.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream(&report) << "bone_export_dev_mm=" << QString::number(deviation, 'g', 6) << "\n"
                         << "morph_textured_vs_plain_mm=" << QString::number(morph.texturedVsPlainMm, 'g', 6) << "\n"
                         << "vertex0_moved_mm=" << QString::number(morph.vertex0MovedMm, 'g', 6) << "\n"
                         << "morph_shared_edges_before=" << morph.sharedEdgesBefore << "\n"
                         << "morph_shared_edges_after=" << morph.sharedEdgesAfter << "\n";
    report.close();

    // The swing from the turn pad's middle cell (the bar's left end at the panel's right edge,
    // its top 72 pixels above the bottom): the head with the skull and the jaw turns; pressed
    // again it stops; key 1 brings the front view back.
    const QImage still = screen.screenshot("skullwf-before-swing.png");
    const QPoint swingCell(area.left() + 96 + 224 + 360 + 18 + 36 + 16, area.top() + area.height() - 72 - 150 + 36 + 16);
    ASSERT_TRUE(clickUntil(screen, program, swingCell, "view swing: on"));
    EXPECT_TRUE(screen.waitForScreen("skullwf-swing.png", differsFrom(still, "the view before the swing", 150, 2.0)));
    ASSERT_TRUE(clickUntil(screen, program, swingCell, "view swing: off"));
    from = program.mark();
    screen.xdo({"key", "1"});
    EXPECT_TRUE(program.waitForSettled(from));

    // Closing the panel in the middle of a pairing: the split view goes, the camera has its
    // full view again, the head is shown as before.
    ASSERT_TRUE(clickUntil(screen, program, kMatchButton, "skull: matching on"));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kPanelClose, "tool panel closed: 1-4"));
    EXPECT_TRUE(program.waitForLine("tool panel closed: 1-4 (tear-down called)", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("skullwf-closed.png", matches(before, "the head alone", 150, 1.0)))
        << "the head as before";
    EXPECT_TRUE(program.running());
}

namespace {
// Distance from p to the triangle (a, b, c).
double pointTriangle(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c) {
    const glm::dvec3 n = glm::cross(b - a, c - a);
    const double area = glm::length(n);
    if (area > 0.0) {
        const glm::dvec3 u = n / area;
        const glm::dvec3 q = p - glm::dot(p - a, u) * u;  // onto the plane
        const bool inside = glm::dot(glm::cross(b - a, q - a), n) >= 0.0 && glm::dot(glm::cross(c - b, q - b), n) >= 0.0 &&
                            glm::dot(glm::cross(a - c, q - c), n) >= 0.0;
        if (inside) return std::abs(glm::dot(p - a, u));
    }
    auto segment = [&p](const glm::dvec3& s, const glm::dvec3& e) {
        const glm::dvec3 d = e - s;
        const double len2 = glm::dot(d, d);
        const double t = len2 > 0.0 ? std::clamp(glm::dot(p - s, d) / len2, 0.0, 1.0) : 0.0;
        return glm::length(p - (s + t * d));
    };
    return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

// Distance from p to the nearest face of the mesh.
double distanceToMesh(const glm::dvec3& p, const SkullMeshLists& m) {
    double best = 1e30;
    for (const auto& f : m.faces)
        best = std::min(best, pointTriangle(p, glm::dvec3(m.vertices[size_t(f[0])]), glm::dvec3(m.vertices[size_t(f[1])]),
                                            glm::dvec3(m.vertices[size_t(f[2])])));
    return best;
}
}  // namespace

// The non-rigid page with the installation's sample skull as template (textured) and its
// untextured copy as target: "Start ICP", three clicks on each side of the split view (the
// real GL pick of each mesh: every point it logs lies on that mesh's surface), "Apply ICP";
// "Point Alignment" (both centred again), three more pairs and "Morph" on the textured
// template. Screenshots skullnicp-*.png.
TEST(SkullEndToEnd, NicpPicksLandOnTemplateAndTargetAndMorphRuns) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const QString samples = testsupport::installDir() + "/bin/kiq/skull";
    SkullMeshLists skull;
    SkullMeshFileNames names;
    ASSERT_TRUE(readSkullMeshFile(samples + "/skull_plain.obj", skull, names)) << samples.toStdString();
    glm::dvec3 centre(0.0);
    for (const glm::vec3& v : skull.vertices) centre += glm::dvec3(v);
    centre /= double(skull.vertices.size());

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QImage before;
    QRect area;
    ASSERT_TRUE(openSkullPanel(screen, program, "skullnicp", before, area));
    ASSERT_TRUE(clickUntil(screen, program, panelAt(124 + 48, 56 + 15), "skull: nicp page"));

    ASSERT_TRUE(loadTwo(screen, program, area, {panelButton(0), samples + "/skull.obj", "skull: load 1 ok"},
                        {panelButton(1), samples + "/skull_plain.obj", "skull: load 2 ok"}, "skullnicp"));

    // Every point a click adds lies on the surface of the mesh clicked (both are the skull).
    const ClickCheck onSurface = [&](int side, QPoint at, int mark) -> QString {
        const QStringList xyz = program.restAfter("pick3DPtByMouse_NICP: slot ", mark).split(' ');
        if (xyz.size() < 7) return "no picked point logged";
        if (xyz[0].toInt() != side) return QString("the click at %1, %2 picked slot %3").arg(at.x()).arg(at.y()).arg(xyz[0]);
        const glm::dvec3 p = glm::dvec3(xyz[4].toDouble(), xyz[5].toDouble(), xyz[6].toDouble()) + centre;
        const double off = distanceToMesh(p, skull);
        if (off > 0.5) return QString("slot %1: the point (%2, %3, %4) lies %5 mm off the surface").arg(side).arg(p.x).arg(p.y).arg(p.z).arg(off);
        return {};
    };
    // "Apply ICP" and "Morph" are enabled once the panel has counted the pairs.
    auto pairs = [&](QPoint button, const QString& shots) {
        return clickPairs(screen, program, area, button, "skull: nicp pick pairs", isLit, isLit, shots, onSurface,
                          "skull: nicp pairs ready");
    };
    ASSERT_TRUE(pairs(panelButton(2), "skullnicp-icp"));
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(4), "skull: nicp aligned", 120000, 1)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skullnicp-aligned.png");

    ASSERT_TRUE(pairs(panelButton(3), "skullnicp-morph"));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: nicp morphed", 120000, 1)) << program.tail().toStdString();
    EXPECT_EQ(program.output().indexOf("doParametrizationMesh failed!", from), -1);
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skullnicp-morphed.png");

    // The NICP weights: "5mm" is marked (the field's red border) with its reason below the
    // fields, as the other number fields are; 0.0005, a weight above 0, is taken and the step
    // runs with it.
    auto typeWeight = [&](const QString& text) {
        click(screen, controlCentre(program, "nicpAlphaValue"));
        screen.xdo({"key", "ctrl+a"});
        screen.xdo({"type", "--delay", "20", "--", text});
    };
    from = program.mark();
    typeWeight("5mm");
    ASSERT_TRUE(program.waitForLine(QString::fromUtf8("skull: nicp weight refused: 请输入大于0的数字"), from))
        << program.tail().toStdString();
    const QRect field = controlRect(program, "nicpAlphaValue");
    ASSERT_FALSE(field.isNull());
    const QRect reason = controlRect(program, "nicpWeightReason");
    EXPECT_FALSE(reason.isNull()) << "the reason is shown below the fields";
    auto markPixels = [&](const QImage& shot) {
        int n = 0;
        for (int y = field.top() - 2; y <= field.bottom() + 2; ++y)
            for (int x = field.left() - 2; x <= field.right() + 2; ++x) {
                if (!shot.rect().contains(x, y)) continue;
                const QRgb p = shot.pixel(x, y);
                n += qRed(p) > 190 && qGreen(p) < 120 && qBlue(p) < 110 ? 1 : 0;
            }
        return n;
    };
    QImage marked;
    EXPECT_TRUE(screen.waitForScreen("skullnicp-weight-refused.png",
                                     {"the weight field marked red", [&](const QImage& shot, QString& seen) {
                                          const int n = markPixels(shot);
                                          seen = QString("%1 red pixels round the field").arg(n);
                                          return n >= 2 * field.width();
                                      }},
                                     &marked));
    typeWeight("0.0005");
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "nicpStep", "nicpTest: alpha 0.0005 and gamma 1 taken", 120000, 1))
        << program.tail().toStdString();
    screen.screenshot("skullnicp-weight-taken.png");
    EXPECT_TRUE(program.running());
}

// "导入DICOM" as a person would: a zip of CT slices (a ball of bone, support/dicomzipfixture.h)
// through the panel's dialog; its bone surface is drawn in the bone's slot beside the head.
// Then a zip whose middle slice is damaged: the refusal names the damaged slice and is held
// over the view until it is clicked away (a passing alert goes after 1.5 s), and the bone
// stays. Screenshots skulldicom-*.png (skulldicom-refused-held.png: the refusal 3 s on).
TEST(SkullEndToEnd, BoneFromAZipOfCtSlices) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zip = dir.filePath("ball.zip");
    ASSERT_TRUE(dicomzipfixture::writeBallZip(zip));
    dicomzipfixture::Ball smaller;
    smaller.slices = 20;
    const QString damaged = dir.filePath("damaged.zip");
    ASSERT_TRUE(dicomzipfixture::writeBytes(damaged, dicomzipfixture::truncatedSliceZip(smaller, 9)));

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QImage before;
    QRect area;
    ASSERT_TRUE(openSkullPanel(screen, program, "skulldicom", before, area));
    const QPoint dicomButton = panelAt(228 + 56, 100 + 42 + 17);  // right of "导入下颌"
    const QImage dialogBefore = screen.screenshot("skulldicom-dialog-before.png");
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, dicomButton, "skull: dicom dialog"));
    ASSERT_TRUE(typeIntoFileDialog(screen, QString::fromUtf8("导入DICOM"), dialogBefore, zip, "skulldicom"));
    ASSERT_TRUE(program.waitForLine("skull: dicom ok", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("readDicomZip: 40 slices of 64 x 64", from));
    EXPECT_TRUE(program.waitForLine("loadDicomForZip: bone surface of ", from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1900", "1000"});
    EXPECT_TRUE(screen.waitForScreen("skulldicom-loaded.png", differsFrom(before, "the head alone", 150, 0.5)))
        << "the bone beside the head";

    // The damaged series: refused, the damaged slice named and counted, the text held.
    const QImage loaded = screen.screenshot("skulldicom-refused-before.png");
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, dicomButton, "skull: dicom dialog"));
    ASSERT_TRUE(typeIntoFileDialog(screen, QString::fromUtf8("导入DICOM"), loaded, damaged, "skulldicom-refused"));
    const QString held = program.restAfter("alert held: ", from);
    EXPECT_EQ(held, QString::fromUtf8("CT压缩包中有1个损坏的DICOM切片，未导入。")) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("skull: dicom refused: CT压缩包中有1个损坏的DICOM切片"), from));
    EXPECT_EQ(program.output().indexOf("skull: dicom ok", from), -1) << "the bone stays";
    screen.xdo({"mousemove", "1900", "1000"});
    const QRect alertBox(960 - 60, 540 - 30, 120, 60);
    const ScreenCondition alertShown = areaDiffersFrom(loaded, "the view before the refusal", alertBox, 8.0);
    ASSERT_TRUE(screen.waitForScreen("skulldicom-refused.png", alertShown)) << "the refusal never showed";
    // Still there three seconds after the frame that first shows it. Not a wait for the
    // program: the test watches the screen for that long.
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 3000) {
        const QImage shot = screen.screenshot("skulldicom-refused-held.png");
        QString seen;
        ASSERT_TRUE(alertShown.holds(shot, seen)) << "the refusal went after " << watched.elapsed() << " ms: "
                                                  << seen.toStdString();
    }
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, alertBox.center(), "alert dismissed", 12000, 3, &from));
    EXPECT_EQ(program.output().indexOf("toolViews/1-4.qml:"), -1) << "QML warnings of the panel";
    EXPECT_TRUE(program.running());
}

// The lip line painted into the mask lies on the lips: on the example head, "唇线" shows the
// line's points on the mouth (the pixels that change when it is switched on), "应用唇线"
// writes freemask.bmp (the view's pixels, rows from the top), and the mask's red region lies
// within the rectangle of those points, give or take a few pixels.
// Pictures: skull-lip-before.png, skull-lip-points.png, skull-lip-mask.png.
TEST(SkullEndToEnd, LipLineMaskLiesOnTheLips) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    ASSERT_FALSE(screen.windowId("ORVEX").isEmpty());
    ASSERT_TRUE(screen.waitForScreen("skull-lip-start.png", viewNotBlack(100, 0.9)));
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const int skull = toolCategories(program).indexOf(QString::fromUtf8("颅骨对齐"));
    ASSERT_GE(skull, 0);
    const QStringList tools = openToolList(screen, program, categoryButton(skull), QString::fromUtf8("颅骨对齐"));
    ASSERT_TRUE(tools.contains("1-4")) << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(int(tools.indexOf("1-4"))), "tool panel opened: 1-4"));
    ASSERT_TRUE(program.waitForLine("skull: panel shown"));
    screen.xdo({"mousemove", "1900", "1060"});
    // The head as the panel shows it: two shots in a row alike (the panel has laid the view out).
    QImage before, last;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < kWaitLimitMs) {
        before = screen.grab();
        if (!last.isNull() && before == last) break;
        last = before;
    }
    Screen::keep(before, "skull-lip-before.png");
    int from = program.mark();

    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line on"));
    ASSERT_EQ(program.output().indexOf("no lip line", from), -1) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1060"});
    QImage points;
    ASSERT_TRUE(screen.waitForScreen("skull-lip-points.png", differsFrom(before, "the head without the line", 150, 0.05),
                                     &points));
    ASSERT_TRUE(program.waitForSettled(from));
    points = screen.screenshot("skull-lip-points.png");
    // The line's points: the pixels of the view (right of the panel) that changed and show
    // the points' green. On a slow machine the picture before may still show the panel
    // sliding in (the turn pad and the bottom bar elsewhere), which the colour leaves out.
    QRect lips;
    for (int y = 60; y < points.height() - 40; ++y)
        for (int x = kViewLeft; x < points.width() - 150; ++x) {
            const QRgb a = before.pixel(x, y), b = points.pixel(x, y);
            const bool green = qGreen(b) > 180 && qRed(b) < 100 && qBlue(b) < 170;
            if (green &&
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60)
                lips = lips.united(QRect(x, y, 1, 1));
        }
    ASSERT_FALSE(lips.isEmpty()) << "no lip points shown (skull-lip-points.png)";
    EXPECT_LT(lips.width(), 400) << "only the mouth changed";

    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(6), "skull: lip line painted saved"));
    const QString maskPath = program.installation().dir() + "/meshdesk/freemask.bmp";
    ASSERT_TRUE(program.waitForFile(maskPath));
    const QImage mask(maskPath);
    ASSERT_FALSE(mask.isNull());
    // The mask covers the view; where the view is on the screen.
    const QRect view = controlRect(program, "GLMouseAreaObject");
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(mask.size(), view.size());
    QRect red;
    long redCount = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (qRed(mask.pixel(x, y)) > 128) {
                red = red.united(QRect(x + view.left(), y + view.top(), 1, 1));
                ++redCount;
            }
    Screen::keep(mask, "skull-lip-mask.png");
    const QRect allowed = lips.adjusted(-4, -4, 4, 4);
    const bool inside = redCount > 20 && allowed.contains(red);
    std::printf("lip points on the screen: x %d..%d, y %d..%d; mask's red region (screen): x %d..%d, y %d..%d, "
                "%ld pixels; the view at (%d, %d)\n",
                lips.left(), lips.right(), lips.top(), lips.bottom(), red.left(), red.right(), red.top(), red.bottom(),
                redCount, view.left(), view.top());
    EXPECT_GT(redCount, 20) << "the mask holds the region";
    EXPECT_TRUE(allowed.contains(red)) << "the red region lies within the lip points' rectangle";
    EXPECT_TRUE(artifactkeys::write("controls", "lip", {{"lip_mask_inside_lips", inside ? "1" : "0"}}));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line off"));
    EXPECT_TRUE(program.running());
}
