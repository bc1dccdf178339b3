// End to end: the "Measuring Point" panel shows no key-point picture before a landmark group
// is chosen (build/test-artifacts/keypoint-none.png); with the right-eye group active the
// right-eye picture appears with its landmarks' markers blue, and a press on landmark 38 in
// the view turns its marker pink (keypoint-picture.png); "Details" shows the face with its eight
// detail points (keypoint-details.png) and, pressed again, the group once more. Marker positions are the female
// table's (the example model has no client).
#include <QImage>

#include <gtest/gtest.h>

#include "core/image/keypointpictures.h"
#include "core/mesh/meshoperationcls.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The picture's top-left corner in the panel's view (1-1.qml, the view found by its name
// "toolView1-1", support/pagecontrols.h).
const QPoint kPictureInView(60, 610);
const QRgb kBlueRgb = qRgb(0, 124, 195), kPinkRgb = qRgb(239, 155, 160);

int markersOf(const QImage& shot, QPoint picture, QRgb colour) {
    int n = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x)
            if ((shot.pixel(picture + QPoint(x, y)) & 0xffffff) == (colour & 0xffffff)) ++n;
    return n;
}

bool markerAt(const QImage& shot, QPoint picture, const QPoint& p, QRgb colour) {
    return (shot.pixel(picture + p) & 0xffffff) == (colour & 0xffffff);
}

}  // namespace

TEST(KeyPointPicturePanel, NoneBeforeAGroupThenTheRightEyeWithLandmark38Selected) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    MeshOperationCls head;
    ASSERT_TRUE(head.loadDtStream(program.installation().exampleModel().toLocal8Bit().toStdString()));
    head.setViewMode(1);
    ASSERT_GE(head.fmiCoords.size(), 70u);

    const QString window = startOnExampleModel(screen, program);
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);
    ASSERT_TRUE(openToolPanel(screen, program, "1-1"));
    const QPoint picture = controlRect(program, "toolView1-1").topLeft() + kPictureInView;
    screen.xdo({"mousemove", "1900", "900"});
    const QImage none = screenUntil(screen, "keypoint-none.png", [](const QImage& s) { return !s.isNull(); });
    EXPECT_EQ(markersOf(none, picture, kBlueRgb), 0);
    EXPECT_EQ(markersOf(none, picture, kPinkRgb), 0);

    // The right-eye group (second group button).
    ASSERT_TRUE(clickControlUntil(screen, program, "markGroup1", "key-point picture: group 1"));
    const auto& at = keypointpictures::landmarkPositions(false);
    const QImage eye = screenUntil(screen, "keypoint-eye.png", [&](const QImage& s) {
        for (int k : {17, 18, 19, 20, 21, 36, 37, 38, 39, 40, 41})
            if (!markerAt(s, picture, at[size_t(k)], kBlueRgb)) return false;
        return true;
    });
    for (int k : {17, 18, 19, 20, 21, 36, 37, 38, 39, 40, 41}) EXPECT_TRUE(markerAt(eye, picture, at[size_t(k)], kBlueRgb)) << k;

    // A press on landmark 38 selects it: its marker turns pink.
    const glm::vec2 p38 = headscan::project(head.fmiCoords[38], head.modelMatrix, view);
    int from = program.mark();
    click(screen, p38);
    ASSERT_TRUE(program.waitForText("key-point picture: group 1", 20000, from));
    const QImage selected = screenUntil(screen, "keypoint-picture.png",
                                        [&](const QImage& s) { return markerAt(s, picture, at[38], kPinkRgb); });
    EXPECT_TRUE(markerAt(selected, picture, at[38], kPinkRgb));
    for (int k : {17, 18, 19, 20, 21, 36, 37, 39, 40, 41}) EXPECT_TRUE(markerAt(selected, picture, at[size_t(k)], kBlueRgb)) << k;

    // "Details": the face with its eight detail points blue; pressed again, the group's picture
    // with landmark 38 still pink.
    ASSERT_TRUE(clickControlUntil(screen, program, "keyPointDetails", "key-point picture: details"));
    const auto& details = keypointpictures::detailPositions(false);
    const QImage detailShot = screenUntil(screen, "keypoint-details.png", [&](const QImage& s) {
        for (const QPoint& p : details)
            if (!markerAt(s, picture, p, kBlueRgb)) return false;
        return true;
    });
    for (const QPoint& p : details) EXPECT_TRUE(markerAt(detailShot, picture, p, kBlueRgb)) << p.x() << "," << p.y();
    ASSERT_TRUE(clickControlUntil(screen, program, "keyPointDetails", "key-point picture: group 1"));
    EXPECT_TRUE(markerAt(screenUntil(screen, "keypoint-back.png",
                                     [&](const QImage& s) { return markerAt(s, picture, at[38], kPinkRgb); }),
                         picture, at[38], kPinkRgb));
}
