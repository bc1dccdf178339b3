// The turntable film and the view capture on a real (small) view: the example head in a
// threaded Qt Quick window with the program's renderers, driven through the view facade.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include <chrono>
#include <vector>

#include "capturetestutil.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/viewwiring.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "support/jawfixture.h"
#include "support/testsupport.h"
#include "support/viewwindow.h"

namespace {

const bool kThreadedLoop = [] {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
    return true;
}();

const char* kQml = R"(
import QtQuick 2.15
import SceneGraphRendering 1.0
Rectangle {
    width: 240; height: 150
    color: "black"
    Renderer { anchors.fill: parent }
}
)";

using testsupport::probeVideo;

bool sameMatrix(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > 1e-5f) return false;
    return true;
}

}  // namespace

TEST(CaptureOnAView, TurntableFilmAndCaptures) {
    ASSERT_TRUE(kThreadedLoop);
    const bool haveFfmpeg =
        !QStandardPaths::findExecutable("ffmpeg").isEmpty() && !QStandardPaths::findExecutable("ffprobe").isEmpty();
    if (!haveFfmpeg) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh)";
    capturetest::TemporaryHome home;
    registerRendererType();
    installViewServices();

    QTemporaryDir dir;
    QString error;
    // The coarse head: every frame of the film draws it in software.
    ASSERT_TRUE(writeExampleModel(dir.path(), &error, jawfix::smallExampleHeadParams())) << error.toStdString();
    jsonHubs* hub = jsonHubs::getInstance();
    renderHubs* scene = getRenderHubs();
    backends* facade = getBackends();

    QQuickView window;
    ASSERT_TRUE(viewwindow::show(window, kQml, QSize(240, 150), 20000));
    ASSERT_TRUE(hub->loadTempMeshfromDisk(dir.filePath("example.kiq"), dir.filePath("example.jpg"), 1));
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return scene->isIdle(); }, 120000)) << "the head was not drawn";
    MeshOperationCls* head = hub->JSM.load();
    ASSERT_NE(head, nullptr);

    // ---- the turntable film
    facade->setViewModeIm(1);
    const glm::mat4 front = head->modelMatrix;
    facade->setViewModeIm(2);
    ASSERT_FALSE(sameMatrix(head->modelMatrix, front));

    std::vector<bool> panel;
    // The facade outlives the test: its connections to this test's locals go at the end.
    const QMetaObject::Connection panelSignal =
        QObject::connect(facade, &backends::enableToolPanelInMainQML, facade, [&](bool on) { panel.push_back(on); });
    testsupport::LogCapture log;
    facade->autoVideo(true);
    {
        auto hold = scene->holdDrawing(std::chrono::milliseconds(5000));
        EXPECT_TRUE(sameMatrix(head->modelMatrix, front)) << "not put into the front view";
        EXPECT_EQ(head->autoRotate, 1);
        EXPECT_EQ(head->swingStep, 1.0f);
        // The swing's own speed is the renderer's business: start its last degrees here so
        // that the test does not wait for a whole swing.
        head->swingAngle = -4.0f;
        head->swingPauseFrames = 0;
    }
    EXPECT_EQ(panel, std::vector<bool>{false});
    EXPECT_TRUE(facade->isVideoRecording());
    const QString recording = QString::fromLocal8Bit(facade->recordingPath().c_str());
    EXPECT_EQ(QFileInfo(recording).absolutePath(), QDir(capturetest::TemporaryHome::movies() + "/orvex").absolutePath());

    // As the tool view does: poll every 16 ms until the swing is back at the front.
    // Each frame of the film is read back and encoded at 1540 x 960, several seconds a frame
    // for the instrumented build on a loaded machine.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return facade->getJSMAutoRotateStaus(); }, 300000))
        << "the turntable cycle did not end";
    facade->autoVideo(false);
    EXPECT_EQ(panel, (std::vector<bool>{false, true}));
    EXPECT_FALSE(facade->isVideoRecording());
    EXPECT_EQ(head->autoRotate, 0);
    ASSERT_TRUE(capturetest::waitForConversions(log, 1, 120000));
    EXPECT_TRUE(log.contains("f.remove():\t1"));
    EXPECT_FALSE(QFile::exists(recording));
    const testsupport::VideoProbe film = probeVideo(recording.left(recording.indexOf(".mp4")) + "_Short.mp4");
    EXPECT_EQ(film.width, 1540);
    EXPECT_EQ(film.height, 960);
    EXPECT_GE(film.frames, 30) << "a swing of 4 degrees at 0.1 degrees per frame";

    // ---- two captures of the same scan
    std::vector<QString> written;
    int answers = 0;
    const QMetaObject::Connection captureSignal =
        QObject::connect(facade, &backends::captureFinished, facade, [&](bool ok, QString path) {
        ++answers;
        if (ok) written.push_back(path);
    });
    for (int i = 0; i < 2; ++i) {
        facade->getRenderImageCapture();
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return answers == i + 1; }, 60000)) << "capture " << i;
    }
    ASSERT_EQ(written.size(), 2u);
    const QString prefix = QFileInfo(written[0]).completeBaseName();
    EXPECT_EQ(QFileInfo(written[1]).fileName(), prefix + "_1.png");
    EXPECT_EQ(QFileInfo(written[0]).absolutePath(), QDir(home.path() + "/Pictures/orvex").absolutePath());
    EXPECT_EQ(QImageReader(written[0]).size(), QSize(4096, 2160));
    QFile::remove(testsupport::artifactsDir() + "/capture-view-4096.png");
    QFile::copy(written[0], testsupport::artifactsDir() + "/capture-view-4096.png");

    QObject::disconnect(panelSignal);
    QObject::disconnect(captureSignal);
    window.close();
}
