// End to end: a mesh without landmarks (the real head as head_scan.obj, no landmark file)
// opened, saved as a scan (另存为), and that scan opened again with Ctrl+O; then its crash
// backup (written by the first backup cycle after the opening), the program killed and
// started with "Crash". Each time the view's centre shows the texture as the import's first
// frame did (mean colour of the centre region), the front view is turned as the import's
// (the logged front pose against the import's front matrix: the file's scanning axes, x and
// z exchanged, support/headscan.h), and the view matches the import's first frame. Pictures:
// build/test-artifacts/saved-import-*.png; figures: saved-import-reopened.txt.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/backup/crashrecord.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/savesteps.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace savedimportreopen {

// Mean colour (r, g, b) of the square of half size `half` at the image's centre.
glm::dvec3 centreMean(const QImage& image, int half) {
    const QRect box = picture::centreBox(image, half);
    glm::dvec3 sum(0.0);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += glm::dvec3(qRed(p), qGreen(p), qBlue(p));
        }
    return box.isEmpty() ? sum : sum / double(box.width() * box.height());
}

// The centre shows the texture as `reference` does: its mean colour within 30 (RGB
// distance) of the reference's, and lit (not the black of a surface seen from behind).
ScreenCondition texturedAs(const QImage& reference) {
    const glm::dvec3 want = centreMean(reference, 40);
    return {"the centre region in the colours of the import's first frame", [want](const QImage& image, QString& seen) {
                const glm::dvec3 got = centreMean(image, 40);
                const double d = glm::distance(got, want);
                seen = QString("centre mean (%1, %2, %3), the import's (%4, %5, %6): distance %7")
                           .arg(got.x, 0, 'f', 1).arg(got.y, 0, 'f', 1).arg(got.z, 0, 'f', 1)
                           .arg(want.x, 0, 'f', 1).arg(want.y, 0, 'f', 1).arg(want.z, 0, 'f', 1).arg(d, 0, 'f', 1);
                return d < 30.0 && picture::nonBlackShare(image, 40) > 0.9;
            }};
}

// The rotation of a logged front pose ("front view pose: " and nine numbers, the unit
// columns of the model matrix); nothing when the line is malformed.
std::optional<glm::dmat3> poseOf(const QString& logged) {
    const QStringList n = logged.split(' ', Qt::SkipEmptyParts);
    if (n.size() != 9) return std::nullopt;
    glm::dmat3 r(0.0);
    for (int k = 0; k < 9; ++k) {
        bool ok = false;
        r[k / 3][k % 3] = n[k].toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    return r;
}

// Angle (degrees) of the turn between two poses of the same handedness.
double angleBetween(const glm::dmat3& a, const glm::dmat3& b) {
    const glm::dmat3 d = glm::transpose(a) * b;
    const double c = std::clamp((d[0][0] + d[1][1] + d[2][2] - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / M_PI;
}

// The import's front pose: the unit columns of the front matrix (support/headscan.h).
glm::dmat3 importFrontPose() {
    const glm::mat4 m = headscan::frontMatrix(250.0f);
    glm::dmat3 r(0.0);
    for (int c = 0; c < 3; ++c) r[c] = glm::normalize(glm::dvec3(glm::vec3(m[c])));
    return r;
}

}  // namespace savedimportreopen

using namespace savedimportreopen;

TEST(ImportSavedAndReopened, TextureLightAndPoseComeBackFromTheSavedScanAndItsCrashBackup) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(usePrivateHome(program).isEmpty());
    const QString scans = program.folder() + "/scans";
    ASSERT_TRUE(QDir().mkpath(scans));
    const QString scan = headscan::stageForImport(scans, false);
    ASSERT_FALSE(scan.isEmpty());
    const glm::dmat3 truth = importFrontPose();

    // The import, without landmarks.
    ASSERT_TRUE(program.start({scan}));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!", 0, kOpenLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));
    QImage imported;
    ASSERT_TRUE(screen.waitForScreen("saved-import-imported.png", showsSkin(), &imported));
    const std::optional<glm::dmat3> importPose = poseOf(program.restAfter("front view pose: ", 0));
    ASSERT_TRUE(importPose.has_value()) << program.tail().toStdString();
    EXPECT_LT(angleBetween(truth, *importPose), 0.1) << "the import's front matrix";

    // 另存为: asked first, Return confirms.
    int from = program.mark();
    const SaveAsAnswer answer = saveAsConfirmed(screen, program);
    ASSERT_EQ(answer.asked, QString::fromUtf8("确定将模型另存为新模型吗?")) << program.tail().toStdString();
    const QString logged = answer.written;
    ASSERT_FALSE(logged.isEmpty()) << program.tail(40).toStdString();
    const QString saved = program.dataFile(logged, "0");
    const QString savedId = QFileInfo(saved).completeBaseName();
    ASSERT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
    ASSERT_TRUE(program.waitForLine(QString::fromUtf8("message box: 模型另存为成功"), from)) << program.tail().toStdString();
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(screen.waitForFocus(window));
        screen.xdo({"key", "Return"});
        if (screen.waitForScreen("saved-import-saved.png", showsSkin(), nullptr, kWaitLimitMs / 3)) break;
    }

    // The saved scan through Ctrl+O.
    from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, saved, "saved-import-reopen"));
    ASSERT_TRUE(program.waitForLine("loadDtStream Done!", from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine(".kiq shown", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    const bool reopenedTextured = bool(screen.waitForScreen("saved-import-reopened.png", texturedAs(imported)));
    EXPECT_TRUE(reopenedTextured) << "the saved scan shows its texture, lit, as the import did";
    EXPECT_TRUE(screen.waitForScreen("saved-import-reopened-as-imported.png",
                                     matches(imported, "the import's first frame", 150, 3.0)))
        << "placed, turned and sized as the import was";
    const std::optional<glm::dmat3> reopenPose = poseOf(program.restAfter("front view pose: ", from));
    ASSERT_TRUE(reopenPose.has_value()) << program.tail().toStdString();
    const double reopenDeviation = angleBetween(truth, *reopenPose);
    EXPECT_LT(reopenDeviation, 1.0) << "the saved scan's front view is the import's";

    // Its crash backup: the first cycle after the opening writes it.
    const QString crash = program.folder() + "/data/crashedModel";
    std::string recFolder, recId;
    ASSERT_TRUE(program.waitFor(
        [&](const QString&) {
            return readCrashRecordFile(QFile::encodeName(crash + "/.dat").toStdString(), recFolder, recId) &&
                   QString::fromLocal8Bit(recId.c_str()) == savedId;
        },
        kWaitLimitMs))
        << "no crash record of " << savedId.toStdString() << "; last lines:\n" << program.tail().toStdString();
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(screen.run("xdotool", {"getwindowpid", window}).trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 1) << "no process id for the window";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !program.running(); }, kWaitLimitMs) || !program.running());

    from = program.mark();
    ASSERT_TRUE(program.start({"Crash"}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_NE(program.output().indexOf(savedId, from), -1) << "the backup reopens as the saved scan";
    const bool crashTextured = bool(screen.waitForScreen("saved-import-crash-reopened.png", texturedAs(imported)));
    EXPECT_TRUE(crashTextured) << "the crash backup shows the texture, lit, as the import did";
    EXPECT_TRUE(screen.waitForScreen("saved-import-crash-as-imported.png",
                                     matches(imported, "the import's first frame", 150, 3.0)))
        << "placed, turned and sized as the import was";
    const std::optional<glm::dmat3> crashPose = poseOf(program.restAfter("front view pose: ", from));
    ASSERT_TRUE(crashPose.has_value()) << program.tail().toStdString();
    const double crashDeviation = angleBetween(truth, *crashPose);
    EXPECT_LT(crashDeviation, 1.0) << "the crash backup's front view is the import's";

    const double deviation = std::max(reopenDeviation, crashDeviation);
    std::printf("[ saved import ] reopened textured %d, crash backup textured %d, front pose deviation %.4f degrees\n",
                int(reopenedTextured), int(crashTextured), deviation);
    QFile report(testsupport::artifactsDir() + "/saved-import-reopened.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    report.write(QString("reopened_textured=%1\ncrash_reopened_textured=%2\nfront_pose_dev_deg=%3\n")
                     .arg(int(reopenedTextured))
                     .arg(int(crashTextured))
                     .arg(deviation, 0, 'f', 4)
                     .toUtf8());
    EXPECT_TRUE(program.running());
}
