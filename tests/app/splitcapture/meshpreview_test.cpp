// The scan preview on a real view with the seeded pair: the slot cycle, the inset's place,
// an unreadable scan, the refusal while a several-models view shows; the preview job reads
// no freed model (the sanitizer build runs this too).
#include <QImage>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/scan/meshpreviewthread.h"
#include "pairview.h"
#include "render/scene/camera.h"

namespace {

// Collects the statuses in the order they arrive: false when a preview is asked for, true once the
// request is answered, whether the scan shows or not. The lambda holds this and the sender is
// shared by the tests, so the destructor has to disconnect.
struct PreviewStatus {
    std::vector<bool> seen;
    QMetaObject::Connection c;
    PreviewStatus() {
        ContrastAnalysis* contrast = getContrastAnalysis();
        c = QObject::connect(contrast, &ContrastAnalysis::preivewModelFinishedStatus, contrast,
                             [this](bool on) { seen.push_back(on); });
    }
    ~PreviewStatus() { QObject::disconnect(c); }
};

int countLines(const testsupport::LogCapture& log, const QString& text) { return log.lines().filter(text).size(); }

}  // namespace

// A last slot outside the cycle starts again at 0: for 7 of 5, a plain (7 + 1) % 5 would give 3,
// but 0 is wanted.
TEST(MeshPreviewRules, SlotCycleAndInset) {
    const struct {
        int last, count, next;
    } cases[] = {{-1, 5, 0}, {0, 5, 1}, {3, 5, 4}, {4, 5, 0}, {0, 1, 0}, {7, 5, 0}};
    for (const auto& c : cases) EXPECT_EQ(meshPreviewThread::nextSlot(c.last, c.count), c.next) << c.last;
    // The order is x, y, width, height: a quarter of each side, so 800 / 4 = 200 and 400 / 4 =
    // 100, placed one quarter along y. The picture test below looks for the same band.
    EXPECT_EQ(meshPreviewThread::insetViewport(800.f, 400.f), glm::vec4(0.f, 100.f, 200.f, 100.f));
    EXPECT_EQ(meshPreviewThread::overlayName(3), "meshPreview3");
}

class MeshPreview : public PairView {
protected:
    void SetUp() override {
        open();
        // The slot lives in the shared ContrastAnalysis. Starting from -1 makes the first preview
        // of each test take slot 0, which the log texts and multiModels.at(0) below count on.
        getContrastAnalysis()->previewSlot = -1;
    }
    // A preview may still be listed when the test body returns, so the list has to run empty
    // before the base class drops the second model and resets the database file.
    void TearDown() override {
        waitFor([] { return jsonHubs::getInstance()->multiModels.isEmpty(); });
        PairView::TearDown();
    }
};

TEST_F(MeshPreview, SixPreviewsCycleTheSlotsAndTheInsetSitsAtTheLeft) {
    if (IsSkipped() || HasFatalFailure()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    ModelFboRender* view = viewRenderer.load();
    const QImage before = view->getSnapshot();
    ASSERT_FALSE(before.isNull());
    testsupport::LogCapture log;
    PreviewStatus status;
    // The first inset stays long enough for a slow frame (an instrumented build on a loaded
    // machine) to show it in the snapshot; the others flash for the usual second.
    contrast->previewShownMs = 10000;
    contrast->meshPreview(client_.afterIndexDescending());
    contrast->previewShownMs = 1000;
    ASSERT_TRUE(waitFor([&] { return status.seen.size() >= 2; }));
    const QImage during = view->getSnapshot();
    // Checked after the snapshot: had the preview ended by then, the pixel comparison below would
    // say nothing about the inset.
    ASSERT_FALSE(log.contains("mesh preview ended in slot")) << "the inset went before the snapshot's frame";
    ASSERT_EQ(during.size(), before.size());
    // What changed lies inside the inset: columns 0 .. w/4, rows h/4 .. h/2 (row 0 at the top).
    const int w = before.width(), h = before.height();
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (before.pixel(x, y) != during.pixel(x, y)) {
                // One pixel of slack on the inner edges: a 600 × 400 view accepts columns up to
                // 151 and rows 99 to 201.
                const bool in = x <= w / 4 + 1 && y >= h / 4 - 1 && y <= h / 2 + 1;
                (in ? inside : outside)++;
            }
    EXPECT_GT(inside, 100) << "the inset shows the scan";
    EXPECT_EQ(outside, 0) << "nothing else changes";
    QImage(during).save(testsupport::artifactsDir() + "/mesh-preview.png");

    // With the first preview the slots run 0, 1, 2, 3, 4, 0, so slot 0 shows twice and the others
    // once. The counts are read only after all six have ended.
    for (int i = 1; i < 6; ++i) contrast->meshPreview(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([&] { return countLines(log, "mesh preview ended in slot") == 6; }));
    EXPECT_EQ(countLines(log, "mesh preview shown in slot 0"), 2);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(countLines(log, QString("mesh preview shown in slot %1").arg(k)), 1) << k;
    EXPECT_EQ(std::count(status.seen.begin(), status.seen.end(), false), 6);
    EXPECT_TRUE(waitFor([] { return jsonHubs::getInstance()->multiModels.isEmpty(); })) << "the list shrinks to nothing";
    EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load() != nullptr, true) << "the pair is untouched";
}

TEST_F(MeshPreview, UnreadableScanLeavesTheSlotEmpty) {
    if (IsSkipped() || HasFatalFailure()) return;
    PreviewStatus status;
    testsupport::LogCapture log;
    // Index 99 lies beyond the seeded scans. The slot is still taken, with a null model in the
    // list, and the closing true comes all the same.
    getContrastAnalysis()->meshPreview(99);
    ASSERT_TRUE(waitFor([&] { return status.seen.size() >= 2; }));
    EXPECT_EQ(status.seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(jsonHubs::getInstance()->multiModels.at(0), nullptr);
    EXPECT_EQ(countLines(log, "mesh preview shown"), 0);
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender("meshPreview0"));
}

TEST_F(MeshPreview, RefusedWhileASeveralModelsViewShows) {
    if (IsSkipped() || HasFatalFailure()) return;
    renderHubs* scene = getRenderHubs();
    ASSERT_TRUE(scene->setViewRender("multiModelRender", [] { return true; }));
    PreviewStatus status;
    testsupport::LogCapture log;
    getContrastAnalysis()->meshPreview(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([&] { return status.seen.size() >= 2; }));
    EXPECT_EQ(status.seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(log.contains("a several-models view shows"));
    // Unlike the unreadable scan, a refused request adds no entry to the list.
    EXPECT_TRUE(jsonHubs::getInstance()->multiModels.isEmpty());
    scene->setViewRender("multiModelRender", {});
}
