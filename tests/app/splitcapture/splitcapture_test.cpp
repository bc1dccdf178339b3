// The comparison captures of the seeded pair (two scans of the real head): one split
// picture and six views, the files, the separator, the panels and the alert; the failures
// (Pictures not writable, a language without the alert). The program's own wiring and a
// real view (the program's renderer in a threaded Qt Quick window) run the render tasks.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <memory>
#include <vector>

#include "../capture/capturetestutil.h"
#include "pairview.h"
#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace {

// The panels' and the alert's signals, as QML sees them.
struct Signals {
    // Values add up over the captures of a test, so two captures leave six entries. finished()
    // therefore only suits a test with a single capture.
    std::vector<bool> panel;
    std::vector<QString> alerts;
    std::vector<QMetaObject::Connection> connections;
    Signals() {
        backends* b = getBackends();
        labelDelegate* d = getLabelDelegate();
        // The sender doubles as the context object: a signal raised on another thread is queued to
        // the sender's own thread instead of running the lambda where it was emitted.
        connections.push_back(QObject::connect(b, &backends::enableToolPanelInMainQML, b, [this](bool on) { panel.push_back(on); }));
        connections.push_back(QObject::connect(d, &labelDelegate::labelAlert, d, [this](QString t, double) { alerts.push_back(t); }));
    }
    ~Signals() {
        for (auto& c : connections) QObject::disconnect(c);
    }
    // false, true (posted), true (task done)
    bool finished() const { return panel.size() >= 3; }
};

}  // namespace

// The one definition of the static member for every test file that includes pairview.h; a second
// one in the same program would break the link.
QQuickView* PairView::window_ = nullptr;

class SplitCapture : public PairView {
protected:
    void SetUp() override { open(); }
    // The tests count the files in this folder and one removes its parent, so they depend on home_
    // being in place before SetUp runs. As a member it is built with the fixture, ahead of SetUp.
    static QString pictures() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/orvex"; }
    capturetest::TemporaryHome home_;
};

TEST_F(SplitCapture, OnePictureOfThePairWithABlueSeparator) {
    if (IsSkipped() || HasFatalFailure()) return;
    // Kept from before the capture, which renders at 4096 × 2160, to compare with the camera
    // afterwards.
    const float viewW = getCamera()->width, viewH = getCamera()->height;
    Signals s;
    getContrastAnalysis()->getSplitViewSingleCapture();
    ASSERT_TRUE(waitFor([&] { return s.finished(); }));
    EXPECT_EQ(s.panel, (std::vector<bool>{false, true, true}));
    const QStringList files = QDir(pictures()).entryList({"Image_*.png"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Fourteen digits are a time down to the second, yyyyMMddhhmmss.
    EXPECT_TRUE(QRegExp("Image_\\d{14}\\.png").exactMatch(files[0])) << files[0].toStdString();
    const QString path = QDir(pictures()).filePath(files[0]);
    // IMREAD_UNCHANGED keeps the channels of the file. The default mode converts to three, and the
    // channel check below would then pass for a picture with alpha too.
    const cv::Mat picture = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(picture.cols, 4096);
    ASSERT_EQ(picture.rows, 2160);
    ASSERT_EQ(picture.channels(), 3);
    // Column 2048 is the middle of 4096. OpenCV keeps blue first, so (255, 0, 0) is blue; every
    // 97th row is sampled, 0 to 2134.
    for (int y = 0; y < 2160; y += 97) EXPECT_EQ(picture.at<cv::Vec3b>(y, 2048), cv::Vec3b(255, 0, 0)) << "row " << y;
    // Both halves show a scan.
    EXPECT_GT(cv::countNonZero(picture(cv::Rect(600, 400, 848, 1400)).reshape(1)), 10000);
    // The same window as on the left, moved by half the width: 600 + 2048 = 2648. countNonZero
    // takes one channel only, hence reshape(1), so the limit counts channel values and not pixels.
    EXPECT_GT(cv::countNonZero(picture(cv::Rect(2648, 400, 848, 1400)).reshape(1)), 10000);
    EXPECT_EQ(s.alerts, std::vector<QString>{QStringLiteral("图片已保存到系统图片目录")});
    // The view's size and layout come back.
    EXPECT_EQ(getCamera()->width, viewW);
    EXPECT_EQ(getCamera()->height, viewH);
    QDir().mkpath(testsupport::artifactsDir());
    // QFile::copy does not overwrite, so the picture of an earlier run has to go first.
    QFile::remove(testsupport::artifactsDir() + "/split-capture-test.png");
    QFile::copy(path, testsupport::artifactsDir() + "/split-capture-test.png");
}

TEST_F(SplitCapture, SixViewsTwiceInOneSecondGoToTwoFolders) {
    if (IsSkipped() || HasFatalFailure()) return;
    Signals s;
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->getSplitViewMultiCapture();
    // Called with no wait in between, so both captures get the same second in their name and the
    // later folder takes the suffix _1.
    contrast->getSplitViewMultiCapture();
    // Three panel signals for each capture.
    ASSERT_TRUE(waitFor([&] { return s.panel.size() >= 6; }));
    const QStringList folders = QDir(pictures()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(folders.size(), 2) << folders.join(", ").toStdString();
    EXPECT_TRUE(QRegExp("\\d{14}").exactMatch(folders[0]));
    EXPECT_EQ(folders[1], folders[0] + "_1");
    for (const QString& f : folders) {
        const QDir dir(QDir(pictures()).filePath(f));
        EXPECT_EQ(dir.entryList({"*.png"}, QDir::Files),
                  (QStringList{"Image_0.png", "Image_1.png", "Image_2.png", "Image_3.png", "Image_4.png", "Image_5.png"}));
        // QImageReader takes the size without decoding the whole picture.
        EXPECT_EQ(QImageReader(dir.filePath("Image_3.png")).size(), QSize(4096, 2160));
    }
    // The six pictures differ (six views), and the view comes back to code 1.
    const QDir first(QDir(pictures()).filePath(folders[0]));
    const cv::Mat front = cv::imread(first.filePath("Image_0.png").toStdString());
    const cv::Mat side = cv::imread(first.filePath("Image_2.png").toStdString());
    // The L1 norm sums the absolute differences, so it is zero only for identical pictures.
    EXPECT_GT(cv::norm(front, side, cv::NORM_L1), 0.0);
    EXPECT_EQ(s.alerts.size(), 2u);
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->pendingTaskCount() == 0; }));
    // The condition never holds, so events are pumped for the full 200 ms.
    testsupport::pumpEventsUntil([] { return false; }, 200);  // the queued view change
    MeshOperationCls* current = jsonHubs::getInstance()->JSM.load();
    ASSERT_NE(current, nullptr);
    // The expected matrix is worked out on a separate mesh with the same base matrix, so the check
    // itself does not alter the current model's view.
    MeshOperationCls reference;
    reference.baseMatrix = current->baseMatrix;
    reference.setViewMode(1);
    EXPECT_TRUE(waitFor([&] { return current->modelMatrix == reference.modelMatrix; })) << "view code 1 again";
}

TEST_F(SplitCapture, UnwritablePicturesTellsAndReEnablesThePanels) {
    if (IsSkipped() || HasFatalFailure()) return;
    // Pictures is a file: the folder cannot be made.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder has to go before a file can take its name.
    QDir(location).removeRecursively();
    QFile blocker(location);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Signals s;
    testsupport::LogCapture log;
    getContrastAnalysis()->getSplitViewSingleCapture();
    // Nothing is waited for: the failure is reported inside the call. With no task posted, the
    // third signal (task done) does not come.
    EXPECT_EQ(s.panel, (std::vector<bool>{false, true}));
    EXPECT_TRUE(log.contains("图片路劲创建失败。"));
    getContrastAnalysis()->getSplitViewMultiCapture();
    // The list still holds the first call's pair; the six-view capture adds the same two values.
    EXPECT_EQ(s.panel, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(s.alerts.empty());
    EXPECT_TRUE(QDir(pictures()).entryList({"*.png"}, QDir::Files).isEmpty());
    // The blocking file is removed so that the path is free again.
    QFile::remove(location);
}

TEST_F(SplitCapture, OtherLanguageWritesWithoutAlert) {
    if (IsSkipped() || HasFatalFailure()) return;
    ExeControl::writeDeviceSettingValue("Language Mode", "fr-FR");
    Signals s;
    getContrastAnalysis()->getSplitViewSingleCapture();
    ASSERT_TRUE(waitFor([&] { return s.finished(); }));
    EXPECT_EQ(QDir(pictures()).entryList({"Image_*.png"}, QDir::Files).size(), 1);
    EXPECT_TRUE(s.alerts.empty());
    // The setting is written outside the fixture's own members, and the other tests here expect
    // the Chinese alerts, so zh-CN is put back.
    ExeControl::writeDeviceSettingValue("Language Mode", "zh-CN");
}

TEST_F(SplitCapture, AFailedWriteSaysSoInsteadOfSaved) {
    if (IsSkipped() || HasFatalFailure()) return;
    // The file names of the next seconds are taken by folders: the picture cannot be written.
    ASSERT_TRUE(QDir().mkpath(pictures()));
    // Read once, so the loop blocks thirty seconds in a row, from now to now + 29 s. Whichever of
    // them the capture starts in, its file name already belongs to a folder.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s)
        ASSERT_TRUE(QDir(pictures()).mkpath("Image_" + now.addSecs(s).toString("yyyyMMddhhmmss") + ".png"));
    Signals s;
    getContrastAnalysis()->getSplitViewSingleCapture();
    ASSERT_TRUE(waitFor([&] { return s.finished(); }));
    // The panels see the same three signals as after a good capture: the task ran to its end, and
    // only the alert tells the failure.
    EXPECT_EQ(s.panel, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(s.alerts, std::vector<QString>{QStringLiteral("截图失败")});
}
