// While the facade waits for its save task on the render thread, the window keeps running
// but takes no clicks: a click made during the wait arrives only once the wait is over, so
// nothing (closing a panel, another edit) can re-enter the save. The click is a real X
// pointer click (xdotool) on a window of this process, on the test's X server.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "support/testsupport.h"

namespace {

class ClickCounter : public QWindow {
public:
    int presses = 0;
    int pressesWhileWaiting = 0;
    bool waiting = false;

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        if (waiting) ++pressesWhileWaiting;
    }
};

}  // namespace

TEST(SaveWait, AClickDuringTheSaveWaitArrivesOnlyAfterIt) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the xcb platform (an X server)";
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";

    // The suite's other tests share this X server and open windows of their own, mostly at
    // its top-left corner or centred: this window sits near the bottom-right corner, and is
    // raised before each click.
    ClickCounter window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(1560, 720, 300, 300);
    window.show();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return window.isExposed(); }, 10000));
    // The pointer's route to the window works: a click outside any wait arrives.
    window.raise();
    QProcess::execute(xdotool, {"mousemove", "1710", "870", "click", "1"});
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return window.presses == 1; }, 10000)) << "the click never arrived";

    // A save whose render task cannot run (no frames): the facade waits out its limit.
    ExampleHeadParams p;
    p.latitudeRings = 20;
    p.longitudeSegments = 30;
    std::unique_ptr<MeshOperationCls> model = std::move(makeExampleHead(p).mesh);
    jsonHubs::getInstance()->JSM.store(model.get());
    const backends::WaitLimits before = getBackends()->waitLimits();
    backends::WaitLimits limits = before;
    limits.saveMs = 2500;
    getBackends()->setWaitLimits(limits);

    bool clicked = false;
    window.raise();
    QTimer::singleShot(300, [&] {
        QProcess::execute(xdotool, {"mousemove", "1710", "870", "click", "1"});
        clicked = true;
    });
    window.waiting = true;
    QElapsedTimer waited;
    waited.start();
    getBackends()->exportFileToDisk(false, false);
    window.waiting = false;
    std::printf("the save waited %lld ms\n", static_cast<long long>(waited.elapsed()));
    EXPECT_TRUE(clicked) << "the click was made during the wait";
    EXPECT_EQ(window.pressesWhileWaiting, 0) << "a click was handled in the middle of the save";
    EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return window.presses == 2; }, 10000))
        << "the click held back during the wait is handled after it";

    // The save task stays queued until frames run (in a later test); it then finds another
    // current model and saves nothing. The model stays alive until the process ends.
    jsonHubs::getInstance()->JSM.store(nullptr);
    static std::vector<std::unique_ptr<MeshOperationCls>> kept;
    kept.push_back(std::move(model));
    getBackends()->setWaitLimits(before);
}
