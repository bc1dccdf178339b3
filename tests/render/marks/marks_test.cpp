// The mark renderer on the offscreen context: colour codes and group tables, landmark
// selection on a flat grid with the real GPU pick, sprites over the example head, value
// labels, the 3D text label and the guarded faults (indices out of range, surface-line
// label, landmark moves kept in step, overlays of removed models, label textures freed).
#include <QOpenGLFunctions_4_5_Core>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "core/records/jsonhubs.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/label3d.h"
#include "render/scene/renderhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "support/framethread.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/landmarks/facefrontpoint.h"

using namespace std::chrono_literals;
using Range = markRender::IndexRange;

// ------------------------------------------------------------------ pure tables

struct CodeCase {
    // Number of points, and so also the length of the expected list.
    int N;
    std::vector<Range> ranges;
    // Index of the highlighted point; -1 means none.
    int highlight;
    std::vector<int32_t> expected;
};

// Ranges include both of their ends, and each one adds 1 to the points it covers. With {0, 5} and
// {2, 3} over six points, points 2 and 3 are covered twice and get 2, the others 1. Highlighting
// point 4 then gives it 3, whatever its sum was. A reversed range such as {2, 1} covers nothing,
// and zero points give an empty list even with highlight 0.
TEST(MarkColours, RangesAddUpAndTheHighlightWins) {
    const CodeCase cases[] = {
        {6, {{0, 5}, {2, 3}}, -1, {1, 1, 2, 2, 1, 1}},
        {6, {{0, 5}, {2, 3}}, 4, {1, 1, 2, 2, 3, 1}},
        {4, {{0, 3}}, -1, {1, 1, 1, 1}},
        // Out of range: the part outside is skipped, a highlight beyond the points ignored.
        {4, {{2, 9}}, -1, {0, 0, 1, 1}},
        {4, {{-3, 1}}, 7, {1, 1, 0, 0}},
        {3, {{2, 1}}, -1, {0, 0, 0}},
        {0, {{0, 3}}, 0, {}},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(markRender::colourCodes(c.N, c.ranges, c.highlight), c.expected);
}

// A group of -1 means that the landmark is not shown. The reduced table keeps 28 of its 70
// entries, the full one has no -1 at all, and the call with both arguments true returns five
// entries of group 0 instead.
TEST(MarkGroups, ReducedTableHas28LandmarksAndBothTablesKeep68And69) {
    const std::vector<int32_t> reduced = markRender::groupTable(false, false);
    const std::vector<int32_t> full = markRender::groupTable(true, false);
    ASSERT_EQ(reduced.size(), 70u);
    EXPECT_EQ(std::count_if(reduced.begin(), reduced.end(), [](int g) { return g != -1; }), 28);
    EXPECT_EQ(std::count(full.begin(), full.end(), -1), 0);
    for (const auto* t : {&reduced, &full}) {
        EXPECT_EQ((*t)[68], 0);
        EXPECT_EQ((*t)[69], 3);
    }
    EXPECT_EQ(reduced[30], 3);
    EXPECT_EQ(reduced[28], -1);
    EXPECT_EQ(markRender::groupTable(true, true), std::vector<int32_t>(5, 0));
}

// ------------------------------------------------------------------ the renderer on a context

class Marks : public RenderFixture {
protected:
    // Connects the renderer to the fixture: picks go through the real GPU pick, and the label
    // signals are recorded in members so that tests can compare them. The handlers capture this
    // fixture, so they must not be called once it is gone.
    void SetUp() override {
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        marks->markIndexForAll = [] { return false; };
        marks->pickFunction = [this](const std::vector<PickPoint>& points) {
            // The request is posted, served and collected on this one thread. The answer is
            // already there when it is asked for, so a wait of 0 ms is enough. Without an answer
            // the caller gets a default PickResult.
            const uint64_t ticket = pick->postRequest(points);
            target->bind();
            pick->servePick();
            std::optional<PickResult> r = pick->takeAnswer(ticket, 0ms);
            return r ? *r : PickResult{};
        };
        markLabelSignals().labelConstruction = [this](unsigned x, unsigned y, const QString& t) {
            labels.push_back(t);
            lastLabel = glm::ivec2(x, y);
        };
        markLabelSignals().labelMovement = [this](unsigned x, unsigned y) { lastLabel = glm::ivec2(x, y); };
        markLabelSignals().multiLableMove = [this](const QString& s) { moves.push_back(s); };
        markLabelSignals().multiLableConstruction = [this](const QString& s) { built.push_back(s); };
    }
    // Models made in a test body are locals and are already destroyed when this runs. The
    // fixture's pointers to them are therefore cleared before the base TearDown could follow them.
    void TearDown() override {
        marks.reset();
        // The tests own their models (and release their GPU objects themselves).
        current = second = nullptr;
        RenderFixture::TearDown();
    }
    // The mesh display and the mark renderer into the target (row 0 = framebuffer row 0).
    QImage frame() {
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewport(0, 0, W, H);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The mesh goes first, because the marks are drawn over the image it leaves.
        mesh->render();
        marks->render();
        return target->image();
    }
    // A flat grid [-50, 50]² (model units) seen from the front, with 70 landmarks far away.
    std::unique_ptr<MeshOperationCls> flatGrid() {
        auto m = fixtures::makeGrid(40);
        // Enlarges the grid to the 100-unit extent the tests count in; the model matrix below
        // scales it down again, so that 50 units become 0.75.
        for (VertItem& v : m->verts) v.vert *= 100.0f;
        m->modelMatrix = m->baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.015f));
        m->fmi.assign(kFmiCount, 1);
        m->fmiFace.assign(kFmiCount, 1);
        m->fmiUV.assign(kFmiCount, glm::vec2(0.0f));
        // All landmarks start about 1400 units from the grid's centre, far beyond the 15-unit
        // selection distance. A test then moves only the landmark it needs, and no other can be
        // hit by accident.
        m->fmiCoords.assign(kFmiCount, glm::vec3(1000.0f, 1000.0f, 0.0f));
        m->buildVertFaces();
        return m;
    }
    // Uses the same pick as the renderer, so a test can work out where the renderer should have
    // put a landmark.
    PickResult pickAt(int x, int y) { return marks->pickFunction({PickPoint{x, y, 1}}); }

    std::unique_ptr<markRender> marks;
    std::vector<QString> labels, moves, built;
    ScopedTable<MarkLabelSignals> savedLabels{markLabelSignals(), ScopedTable<MarkLabelSignals>::kClear};
    glm::ivec2 lastLabel{-1};
};

TEST_F(Marks, ClickSelectsWithin15UnitsOnAFlatGrid) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    marks->doActiveMark(-100);  // reduced table: landmark 30 shown (group 3)
    frame();
    const PickResult at = pickAt(120, 90);
    // A face id below zero means that the pixel shows no face; the cases below need a real surface
    // point.
    ASSERT_TRUE(at.ok && at.ids[0] >= 0.0f);
    struct Case {
        float distance;
        int result;
    };
    // The limit itself is outside: 14.9 units select, 15.0 do not. A hit returns the landmark's
    // group, here 3, and a miss returns -100.
    for (const Case c : {Case{14.9f, 3}, Case{15.0f, -100}, Case{0.0f, 3}, Case{20.0f, -100}}) {
        grid->fmiCoords[30] = at.points[0] + glm::vec3(c.distance, 0.0f, 0.0f);
        marks->postFaceMarkRender();
        EXPECT_EQ(marks->doFaceMarkCoordSelect(120, 90, false), c.result) << c.distance << " units";
        // The active index names the landmark, 30, while the return value names its group, 3. A
        // miss also clears an earlier selection to -1.
        EXPECT_EQ(marks->activeMarkIndex(), c.result == -100 ? -1 : 30);
    }
    // A hidden landmark (28, not in the reduced table) is never selected, even under the click.
    grid->fmiCoords[30] = glm::vec3(1000.0f);
    // Landmark 28 now lies exactly under the click, at distance 0, so only its absence from the
    // shown table can keep it from being selected.
    grid->fmiCoords[28] = at.points[0];
    marks->postFaceMarkRender();
    EXPECT_EQ(marks->doFaceMarkCoordSelect(120, 90, false), -100);
    // Outside the view, on the background, and a drag without a selection: nothing.
    EXPECT_EQ(marks->doFaceMarkCoordSelect(W, 10, false), -100);
    EXPECT_EQ(marks->doFaceMarkCoordSelect(2, 2, false), -100);
    EXPECT_EQ(marks->doFaceMarkCoordSelect(120, 90, true), -100);
    // The GPU objects are released while the grid still exists, as the fixture does not do this
    // for models owned by a test.
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, DragPutsTheLandmarkOnThePickedPointWithFaceAndUvInStep) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    marks->doActiveMark(-100);
    frame();
    const PickResult at = pickAt(100, 100);
    // The position and its face are set together before the conversion, which derives (u, v) from
    // the two of them.
    grid->fmiCoords[30] = at.points[0];
    grid->fmiFace[30] = static_cast<int>(at.ids[0]);
    ASSERT_TRUE(grid->convertCoord2UV(30));
    ASSERT_EQ(marks->doFaceMarkCoordSelect(100, 100, false), 3);
    EXPECT_EQ(labels.back(), "30");
    // The label is placed 25 pixels to the left of the click: 100 - 25 = 75, and after the drag
    // 140 - 25 = 115.
    EXPECT_EQ(lastLabel, glm::ivec2(75, 100));
    // With the last argument true the call moves the landmark selected before instead of looking
    // for a new one.
    ASSERT_EQ(marks->doFaceMarkCoordSelect(140, 70, true), 3);
    // Picking the same pixel again gives the surface point and face that the drag should have
    // stored.
    const PickResult there = pickAt(140, 70);
    EXPECT_LT(glm::distance(grid->fmiCoords[30], there.points[0]), 1e-4f);
    EXPECT_EQ(grid->fmiFace[30], static_cast<int>(there.ids[0]));
    EXPECT_EQ(lastLabel, glm::ivec2(115, 70)) << "the label follows the landmark";
    // Position, face and (u, v) agree: the position rebuilt from face and (u, v) is the same.
    const glm::vec3 moved = grid->fmiCoords[30];
    // This call overwrites the position with the one computed from face and (u, v), which is why
    // the moved position was copied first. If the drag had left either of them stale, the point
    // would land elsewhere.
    ASSERT_TRUE(grid->convertUV2Coord(30));
    EXPECT_LT(glm::distance(grid->fmiCoords[30], moved), 1e-3f);
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, VertexSnappingMovesKeepPositionFaceAndUvInStep) {
    // Two selection functions share this behaviour, so the whole sequence runs once for each, on a
    // fresh grid.
    for (bool select1 : {true, false}) {
        auto grid = flatGrid();
        current = grid.get();
        loadToGpu(*grid);
        marks->doActiveMark(-100);
        frame();
        // Landmark 30 on a vertex near the click.
        const PickResult at = pickAt(100, 100);
        const FaceItem& face = grid->faces[static_cast<size_t>(at.ids[0])];
        // Vertex, position, face and (u, v) are all set to the same corner of the picked face. The
        // landmark starts consistent, and a mismatch after the drag must come from the drag.
        grid->fmi[30] = face.a;
        grid->fmiCoords[30] = grid->verts[static_cast<size_t>(face.a)].vert;
        grid->fmiFace[30] = static_cast<int>(at.ids[0]);
        ASSERT_TRUE(grid->convertCoord2UV(30));
        auto select = [&](unsigned x, unsigned y, bool changed) {
            return select1 ? marks->doFaceMarkSelect1(0, x, y, changed) : marks->doFaceMarkSelect(0, x, y, changed);
        };
        ASSERT_EQ(select(100, 100, false), 3);
        ASSERT_EQ(select(150, 60, true), 3);
        const int v = grid->fmi[30];
        // Makes sure the landmark really moved; the agreement checks that follow would also pass
        // for one left in place.
        EXPECT_NE(v, face.a);
        EXPECT_LT(glm::distance(grid->fmiCoords[30], grid->verts[static_cast<size_t>(v)].vert), 1e-4f)
            << "the drawn position follows the vertex";
        const glm::vec3 moved = grid->fmiCoords[30];
        ASSERT_TRUE(grid->convertUV2Coord(30));
        EXPECT_LT(glm::distance(grid->fmiCoords[30], moved), 1e-3f) << "face and (u, v) follow the vertex";
        // The saved vertex (re-derived from face and (u, v)) is the one shown.
        grid->syncFmiAndUV(false);
        EXPECT_EQ(grid->fmi[30], v);
        meshRender::releaseModelBuffers(*grid);
        // The grid is destroyed at the end of this round, so the fixture must not keep pointing at
        // it.
        current = nullptr;
    }
}

TEST_F(Marks, KeyPointDragMovesTheDisplayRecordAndAPickShowsItsName) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    frame();
    const PickResult at = pickAt(100, 100);
    ASSERT_TRUE(at.ok && at.ids[0] >= 0.0f);
    // The display's records (a stand-in for the key-point display).
    std::vector<MarkKeyPoint> records(2);
    records[0].position = glm::vec3(1000.0f);
    records[0].name = "far";
    records[1].position = at.points[0];
    records[1].faceIndex = static_cast<int>(at.ids[0]);
    records[1].name = QString::fromUtf8("鼻尖");
    marks->keyPointRecords = [&] { return records; };
    // Stands for the owner of the records taking over a moved point. The renderer reports index,
    // position and face, and the test checks that all three arrive correctly.
    marks->keyPointMoved = [&](int i, const glm::vec3& p, int face) {
        records[static_cast<size_t>(i)].position = p;
        records[static_cast<size_t>(i)].faceIndex = face;
    };
    // The renderer keeps its own list of positions beside the records. Both have to start equal,
    // and the drag must update both.
    marks->keyPointPositions = {records[0].position, records[1].position};
    marks->showKeyPoints({{0, 1}, {0, 1}}, -1);
    QString named;
    // Replaces the handler for this label with one that writes to a local, so the name shown by
    // the pick can be compared.
    markLabelSignals().labelLSTXTConstruction = [&](unsigned, unsigned, const QString& t) { named = t; };

    // Unlike the landmark functions, this one returns the index of the key point itself, 1 here,
    // and not a group.
    ASSERT_EQ(marks->doFaceMarkCoordSetSelect(100, 100, false), 1);
    EXPECT_EQ(named, QString::fromUtf8("鼻尖"));
    ASSERT_EQ(marks->doFaceMarkCoordSetSelect(140, 70, true), 1);
    const PickResult there = pickAt(140, 70);
    ASSERT_TRUE(there.ok && there.ids[0] >= 0.0f);
    EXPECT_LT(glm::distance(records[1].position, there.points[0]), 1e-4f);
    EXPECT_EQ(records[1].faceIndex, static_cast<int>(there.ids[0]));
    // If both pixels lay on one face, a face index that was never updated would pass the
    // comparison above.
    EXPECT_NE(records[1].faceIndex, static_cast<int>(at.ids[0])) << "the drag crossed faces";
    EXPECT_EQ(marks->keyPointPositions[1], records[1].position);
    EXPECT_EQ(records[0].position, glm::vec3(1000.0f)) << "the other key point stays";
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, TheEndOfALandmarkEditRebuildsTheMeshOnlyWithTheFramesHeldOff) {
    auto grid = flatGrid();
    grid->thirdParty = true;  // the rebuild re-derives the landmarks and marks the mesh changed
    grid->keyPtsLocated = false;
    current = grid.get();
    // Shortens the first wait limit to 200 ms so that the refused rebuild below gives up quickly;
    // the idle limit keeps its value.
    scene.setWaitLimits({200ms, scene.waitLimits().idle});
    // Another thread holds the drawing (as a frame that does not end would).
    std::atomic<bool> holding{false}, done{false};
    std::thread holder([&] {
        auto hold = scene.holdDrawing(60000ms);
        // Records whether the lock was really obtained, so the test does not go on with the
        // drawing unheld.
        holding.store(hold.owns_lock());
        while (!done.load()) std::this_thread::sleep_for(1ms);  // polls; ends when the test lets go
    });
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return holding.load(); }));
    // Reset just before the call, so that a 1 can only come from a rebuild.
    grid->dirty = 0;
    marks->doActiveMark(-1);
    EXPECT_EQ(grid->dirty, 0) << "rebuilt while a frame may read the mesh";
    done.store(true);
    // The lock is a local of the thread's function. Once the thread is joined it has been
    // released, and the second attempt can succeed.
    holder.join();
    marks->doActiveMark(-1);
    EXPECT_EQ(grid->dirty, 1) << "rebuilt once the frames are held off";
    current = nullptr;
}

TEST_F(Marks, AnActiveIndexOfALongerListIsRefusedOnAShorterOne) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    frame();
    grid->cFmi = {1, 2, 3};  // type 4: chest list of three
    // Index 30 is valid for the 70 landmarks but not for the list of three. It models a selection
    // that stays behind when the user changes to another list.
    marks->setActiveMarkIndex(30);
    EXPECT_EQ(marks->doFaceMarkSelect1(4, 100, 100, true), -100);
    EXPECT_EQ(marks->doFaceMarkSelect(4, 100, 100, true), -100);
    // A refused move must leave the list as it was, neither writing to it nor making it longer.
    EXPECT_EQ(grid->cFmi, (std::vector<int>{1, 2, 3}));
    marks->keyPointPositions = {glm::vec3(0.0f)};
    EXPECT_EQ(marks->doFaceMarkCoordSetSelect(100, 100, true), -100);
    // The same index is now tried on a landmark list cut to ten entries, which the coordinate
    // variant has to refuse as well.
    grid->fmiCoords.resize(10);
    EXPECT_EQ(marks->doFaceMarkCoordSelect(100, 100, true), -100);
    meshRender::releaseModelBuffers(*grid);
}

// ------------------------------------------------------------------ sprites over the example head

class MarksOnHead : public Marks {
protected:
    void SetUp() override {
        // The view size is set before Marks::SetUp runs, so the renderer and the target are made
        // for 800 x 800.
        W = 800;
        H = 800;
        Marks::SetUp();
    }
};

TEST_F(MarksOnHead, ShownLandmarksAreGreenAndTheActiveGroupBlue) {
    QTemporaryDir folder;
    QString error;
    // The model is written to a temporary folder and read back, so the landmarks tested here have
    // been through the file format.
    ASSERT_TRUE(writeExampleModel(folder.path(), &error)) << error.toStdString();
    MeshOperationCls head;
    ASSERT_TRUE(head.loadDtStream(folder.filePath("example.kiq").toLocal8Bit().toStdString()));
    head.texture = QImage(folder.filePath("example.jpg"));
    head.setViewMode(1);
    resetCameraTo(W, H);
    current = &head;
    loadToGpu(head);
    ASSERT_EQ(head.fmiCoords.size(), 70u);

    const QColor green(0, 240, 117), blue(0, 124, 195);
    const std::vector<int32_t> groups = markRender::groupTable(false, false);
    // Option -100 shows the landmarks with none active, so all are green. Option 3 makes group 3
    // active, and only its landmarks turn blue.
    for (int option : {-100, 3}) {
        marks->doActiveMark(option);
        const QImage image = frame();
        image.save(testsupport::artifactsDir() + QString("/marks_example_head_%1.png").arg(option));
        int checked = 0;
        for (int k = 0; k < kFmiCount; ++k) {
            if (groups[static_cast<size_t>(k)] < 0) continue;
            // Projects the landmark on the CPU to the pixel where the centre of its sprite should
            // be, so the colour check tests position and colour together.
            const QPoint p = framebufferPixelOf(head.modelMatrix, head.fmiCoords[static_cast<size_t>(k)], W, H);
            const QColor expected = option == 3 && groups[static_cast<size_t>(k)] == 3 ? blue : green;
            EXPECT_TRUE(colourNear(image.pixelColor(p.x(), p.y()), expected, 6)) << "landmark " << k;
            ++checked;
        }
        // Shows that the loop really tested the 28 shown landmarks and did not skip them all.
        EXPECT_EQ(checked, 28);
    }
    // Landmark 28 is not in the reduced table: its pixel shows the scan.
    const QPoint hidden = framebufferPixelOf(head.modelMatrix, head.fmiCoords[28], W, H);
    // The tolerance is wider here, 30 instead of 6, because this check must fail even for a colour
    // only roughly like the green.
    EXPECT_FALSE(colourNear(frame().pixelColor(hidden.x(), hidden.y()), green, 30));
    marks->doActiveMark(-1);
    EXPECT_FALSE(marks->hasOverlay());
    meshRender::releaseModelBuffers(head);
}

// ------------------------------------------------------------------ measurement labels

TEST_F(Marks, DistanceAndAngleLabels) {
    // The two ends lie 10 units apart on the x axis, so the label belongs at their midpoint, (5,
    // 0, 0). Its text comes from the value passed in, written with two decimals, and not from the
    // points.
    glm::vec3 p1(0, 0, 0), p2(10, 0, 0), n(0, 0, 1), p3(1, 0, 0);
    marks->calDistanceLabel(p1, p2, n, p3, 10.0, 0);
    ASSERT_EQ(marks->analysisLabels[0].size(), 1u);
    EXPECT_EQ(marks->analysisLabels[0][0].text, "10.00");
    EXPECT_LT(glm::distance(marks->analysisLabels[0][0].position, glm::vec3(5, 0, 0)), 1e-6f);
    marks->calDistanceLabel(p1, p2, n, p3, 12.346, 2);
    EXPECT_TRUE(marks->analysisLabels[0].empty()) << "kind 2 only empties the labels";
    EXPECT_EQ(markRender::numberText(-3), "-3.00");

    // Angle mode: a triple replaces the last two points.
    marks->appendLinePoints({glm::vec3(1), glm::vec3(2)}, true);
    // The list holds 1 and 2 at this point. The triple takes their place and leaves 1, 2, 3
    // instead of five points.
    marks->appendLinePoints({glm::vec3(1), glm::vec3(2), glm::vec3(3)}, false);
    EXPECT_EQ(marks->measurePoints, (std::vector<glm::vec3>{glm::vec3(1), glm::vec3(2), glm::vec3(3)}));
    // Distance mode keeps earlier pairs only with lineDistanceMode.
    marks->lineDistanceMode = true;
    // Each pair is added to what is there: the three points from above and three pairs of two make
    // nine.
    for (int k = 0; k < 3; ++k) marks->appendLinePoints({glm::vec3(k), glm::vec3(k + 1)}, true);
    EXPECT_EQ(marks->measurePoints.size(), 9u);
}

TEST_F(Marks, ALabelInTheCentreOfTheViewIsAtHalfTheViewport) {
    auto grid = flatGrid();
    current = grid.get();
    marks->analysisLabels[0] = {{glm::vec3(0.0f), "1.00"}};
    getCamera()->getMatrix();
    // The last argument switches the labels on or off. With 1 the positions are sent as text, with
    // 0 an empty text is sent.
    marks->moveLabelsOnScreen(grid.get(), 0, 1);
    ASSERT_EQ(moves.size(), 1u);
    // The grid's origin projects to the middle of the view. Each label adds its x and y, each
    // followed by a semicolon: a view of 200 x 100 would give "100;50;".
    EXPECT_EQ(moves.back(), QString("%1;%2;").arg(W / 2).arg(H / 2));
    marks->moveLabelsOnScreen(grid.get(), 0, 0);
    EXPECT_EQ(moves.back(), "");
}

TEST_F(Marks, SurfaceLineDropsTheUnfinishedLabelOnceAndShortLinesHaveNone) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    marks->frameDepth = glm::vec3(0, 0, 1);
    marks->frameLateral = glm::vec3(1, 0, 0);
    // Two segments of 10 units each, at a right angle, match the length of 20 set below, which the
    // label shows as 20.00.
    marks->committedLinePoints = {glm::vec3(0, 0, 0), glm::vec3(10, 0, 0), glm::vec3(10, 10, 0)};
    marks->surfaceLineLength = 20.0;
    marks->surfaceLineFinished = false;
    marks->uploadLineAreaLines(grid.get());
    ASSERT_EQ(marks->analysisLabels[0].size(), 1u);
    // The first frame sends the label of an unfinished line to the display and then drops it from
    // the list. That is why the list is empty while the text has arrived in built.
    frame();
    EXPECT_TRUE(marks->analysisLabels[0].empty());
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built.back().endsWith("20.00;")) << built.back().toStdString();
    // Later frames of the same overlay pop nothing more (another label stays).
    marks->analysisLabels[0].push_back({glm::vec3(0.0f), "other"});
    // Two more frames are drawn: dropping the label again at either of them would remove the
    // unrelated one.
    frame();
    frame();
    EXPECT_EQ(marks->analysisLabels[0].size(), 1u);

    // A finished line keeps its label; a line of one point makes none.
    marks->surfaceLineFinished = true;
    marks->uploadLineAreaLines(grid.get());
    frame();
    // The list held the unrelated label before the upload and still has one entry afterwards, so
    // the upload rebuilds the list instead of adding to it.
    EXPECT_EQ(marks->analysisLabels[0].size(), 1u);
    marks->committedLinePoints = {glm::vec3(1, 2, 3)};
    marks->uploadLineAreaLines(grid.get());
    // The label is already gone after the upload, before a frame is drawn; a single point has no
    // length to show.
    EXPECT_TRUE(marks->analysisLabels[0].empty());
    frame();
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, OverlaysOfARemovedModelDrawNothingAndTouchNothing) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    auto other = flatGrid();
    second = other.get();
    marks->appendLinePoints({glm::vec3(-40, 0, 0), glm::vec3(40, 0, 0)}, true);
    // The line and the red point are tied to the second model while it is still there, so both
    // overlays are accepted first and lose their model afterwards.
    marks->uploadDistanceLines(other.get(), true);
    marks->postDrawPoints({glm::vec3(0.0f)}, other.get(), glm::vec4(1, 0, 0, 1));
    // The second model is dropped and freed; the overlay still holds its address.
    second = nullptr;
    // From here on the address held by the overlays points at freed memory. The renderer may
    // compare it with the models now shown but must not read through it.
    other.reset();
    testsupport::LogCapture log;
    const QImage image = frame();
    EXPECT_TRUE(log.contains("no longer shown"));
    // The red point was set at the origin, which projects to the centre of the view, so that pixel
    // would be red if the overlay were still drawn.
    EXPECT_FALSE(colourNear(image.pixelColor(W / 2, H / 2), Qt::red, 40));
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, SelectionTrianglesSkipFaceIdsOutsideTheModel) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    testsupport::LogCapture log;
    // The small offset moves the point off the grid line through the origin, so that it lies
    // inside one face and not on an edge.
    const int centre = fixtures::gridFaceAt(40, glm::vec2(0.001f, 0.001f));
    // One valid face is mixed with an id far above the face count and with the largest 32-bit
    // value. The bad ids must be skipped without losing the good one.
    marks->drawSelectionTriangles(new std::vector<uint32_t>{static_cast<uint32_t>(centre), 999999u, 0xFFFFFFFFu}, grid.get(),
                                  glm::vec4(0, 0, 1, 1));
    EXPECT_TRUE(log.contains("not faces of the model"));
    int blueish = 0;
    const QImage image = target->image();
    // The mesh is not drawn in this test and the target is black, so strong blue can only come
    // from the selection triangle.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) blueish += image.pixelColor(x, y).blue() > 200 ? 1 : 0;
    EXPECT_GT(blueish, 0) << "the valid face is drawn";
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, ShowOperationsWithMorePointsThanHeldDrawOnlyWhatExists) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    // Key points: the range asks ten points, three exist.
    marks->keyPointPositions = {glm::vec3(0, 0, 0), glm::vec3(10, 0, 0), glm::vec3(20, 0, 0)};
    marks->showKeyPoints({{0, 9}}, 12);
    // The range reaches to point 9 and the highlight is 12, but the colour list follows the three
    // points that exist.
    EXPECT_EQ(marks->markColors().size(), 3u);
    frame();
    // The head-perimeter planes before kWDactiveMark: no colours yet, so nothing is shown.
    grid->kWDFmi = {1, 2, 3, 4, 5, 6, 7, 8};
    // Empties the colours, so that the display call below meets the state before any have been
    // made.
    marks->setMarkColors({});
    marks->showKWDMarkPlane({{4, 7}, {0, 3}}, -1);
    EXPECT_TRUE(marks->markColors().empty());
    // The frame is drawn only to show that an empty colour list can be rendered; its content is
    // not compared.
    const QImage image = frame();
    (void)image;
    marks->kWDactiveMark();
    EXPECT_EQ(marks->markColors().size(), 8u);
    marks->showKWDMarkPlane({{4, 7}, {0, 3}, {0, 3}}, -1);
    // The range {0, 3} is given twice and {4, 7} once, so the first four points count up to 2 and
    // the last four to 1.
    EXPECT_EQ(marks->markColors(), (std::vector<int32_t>{2, 2, 2, 2, 1, 1, 1, 1}));
    frame();
    meshRender::releaseModelBuffers(*grid);
}

TEST_F(Marks, LabelTexturesEmptiedFromTheListsAreDeletedOnTheRenderThread) {
    auto grid = flatGrid();
    current = grid.get();
    loadToGpu(*grid);
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    ASSERT_TRUE(marks->createTexture(12.5, grid.get(), true));
    ASSERT_TRUE(marks->createTexture(QString("name"), grid.get()));
    ASSERT_TRUE(marks->createTexture3(1.0, grid.get()));
    // The names are copied now because the lists holding them are emptied below, and the test
    // still has to ask GL about them.
    const std::vector<uint32_t> made = {marks->freeQuadTextures[0][0], marks->freeQuadTextures[0][1],
                                        marks->elineQuadTextures[0][0]};
    // Two textures were made in this list but only one flag: the call with a number and true adds
    // a flag, the call with a text does not.
    EXPECT_EQ(marks->freeLabelFlags[0], std::vector<bool>{true});
    for (uint32_t t : made) EXPECT_TRUE(f->glIsTexture(t));
    // Indexed destinations that were not sized: refused, nothing made.
    testsupport::LogCapture log;
    // Slots 0 and 7 are both refused because the indexed lists have no entries yet; they have to
    // be sized before these overloads are used.
    EXPECT_FALSE(marks->createTexture(1.0, 0, grid.get()));
    EXPECT_FALSE(marks->createTexture2(1.0, 7, grid.get()));
    EXPECT_TRUE(log.contains("outside the 0 sized entries"));

    marks->clearDrawLinesFreeData();
    marks->clearDrawLinesData();
    // Clearing the lists deletes nothing in GL. It only puts the three names aside, because
    // deletion needs the render context and is left to the next frame.
    EXPECT_EQ(marks->retiredTextureCount(), 3u);
    frame();
    EXPECT_EQ(marks->retiredTextureCount(), 0u);
    for (uint32_t t : made) EXPECT_FALSE(f->glIsTexture(t));
    meshRender::releaseModelBuffers(*grid);
}

// The run of strongly red pixels through the image's column x (vertical) or row y.
int redRun(const QImage& image, int at, bool alongColumn) {
    // Counts red pixels along the whole row or column without asking that they touch. The result
    // is the line's width because only one line crosses the place measured.
    int n = 0;
    const int length = alongColumn ? image.height() : image.width();
    for (int i = 0; i < length; ++i) {
        const QRgb p = alongColumn ? image.pixel(at, i) : image.pixel(i, at);
        if (qRed(p) > 128 && qGreen(p) < 80 && qBlue(p) < 80) ++n;
    }
    return n;
}

TEST_F(Marks, DepthLinesAreDrawnAsWideAsTheirRecordAsks) {
    resizeView(300, 200);  // not square: the width is in pixels along both axes
    auto grid = flatGrid();
    current = grid.get();
    QFile report(QDir(testsupport::artifactsDir()).filePath("line-widths.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream out(&report);
    for (int width : {1, 3, 8}) {
        int measured[2] = {0, 0};
        for (int vertical = 0; vertical < 2; ++vertical) {
            // A strip of two segments (a joint in the middle) across the view.
            markRender::DepthLineRecord record;
            record.colour = glm::vec4(1, 0, 0, 1);
            record.width = width;
            // The points lie at -40, 3 and 40 along the line, so the inner joint is at 3, one of
            // the two places measured below.
            for (float t : {-40.0f, 3.0f, 40.0f})
                record.points.push_back(vertical ? glm::vec3(0.2f, t, 0.0f) : glm::vec3(t, 0.2f, 0.0f));
            clearTarget();
            glharness::gl()->glViewport(0, 0, W, H);
            marks->drawDepthLines(record, false, grid.get());
            const QImage image = target->image();
            if (width == 8 && vertical == 0) image.save(QDir(testsupport::artifactsDir()).filePath("line-width-8.png"));
            // Across the line, a quarter of the way along it and at the joint.
            const glm::mat4 matrix = grid->modelMatrix;
            for (float t : {-20.0f, 3.0f}) {
                const QPoint at = framebufferPixelOf(matrix, vertical ? glm::vec3(0.2f, t, 0) : glm::vec3(t, 0.2f, 0), W, H);
                // The width is measured across the line: a vertical line along an image row, a
                // horizontal one along a column.
                const int run = vertical ? redRun(image, at.y(), false) : redRun(image, at.x(), true);
                // The run must match exactly; a line one pixel too wide or too narrow fails.
                EXPECT_EQ(run, width) << "width " << width << (vertical ? " vertical" : " horizontal") << " at " << t;
                // The report gets the width measured at -20, on the plain part of the strip, and
                // not the one at the joint.
                if (t < 0.0f) measured[vertical] = run;
            }
        }
        out << "w" << width << "=" << measured[0] << "\n";
        out << "w" << width << "_vertical=" << measured[1] << "\n";
    }
}

// ------------------------------------------------------------------ 3D text label

class TextLabel : public RenderFixture {
protected:
    void SetUp() override {
        W = 240;
        H = 240;
        RenderFixture::SetUp();
        // The label's front view comes from the hub's current model.
        front.baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.03f)) *
                           glm::mat4(glm::vec4(0, 0, 1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, 1));
        // The label reads its front view from this shared hub. The stored matrix swaps x and z and
        // scales by 0.03: the model point (10, 0, 0) goes to (0, 0, 0.3).
        jsonHubs::getInstance()->JSM.store(&front);
    }
    void TearDown() override {
        // The hub outlives the test, so its pointer to the member front is removed before the
        // fixture is destroyed.
        jsonHubs::getInstance()->JSM.store(nullptr);
        RenderFixture::TearDown();
    }
    MeshOperationCls front;
};

TEST_F(TextLabel, StaysAnUprightAxisAlignedSquareWhileTheViewTurns) {
    Label3D label(0, "L", glm::vec3(0.0f));
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    for (const glm::vec3 axis : {glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)})
        for (float degrees : {-60.0f, -30.0f, 0.0f, 30.0f, 60.0f}) {
            // Turns the front view by up to 60 degrees about the vertical and then the horizontal
            // axis. The label has to make up for each turn itself.
            const glm::mat4 model = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) * front.baseMatrix;
            target->bind();
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            label.render(model, model, 0);
            const QImage image = target->image();
            // Corners on screen: an axis-aligned square.
            const auto& c = label.placedCorners();
            QPoint s[4];
            // Corners 0 and 2 share a screen row and corners 0 and 1 a column, so the checks below
            // compare these pairs. One pixel of difference is allowed for rounding.
            for (int k = 0; k < 4; ++k) s[k] = framebufferPixelOf(model, c[k], W, H);
            const QString what = QString("%1 degrees about (%2, %3, %4)").arg(degrees).arg(axis.x).arg(axis.y).arg(axis.z);
            EXPECT_LE(std::abs(s[0].y() - s[2].y()), 1) << what.toStdString();
            EXPECT_LE(std::abs(s[0].x() - s[1].x()), 1) << what.toStdString();
            // The horizontal and vertical sides must be equally long on screen, which makes the
            // outline a square and not just a rectangle.
            EXPECT_NEAR(std::abs(s[0].x() - s[2].x()), std::abs(s[0].y() - s[1].y()), 2) << what.toStdString();
            // The glyph: bounding box of lit pixels; the stroke runs down its left side and the
            // foot along its bottom (image rows as the view shows them, row 0 at the top).
            int x0 = W, x1 = -1, y0 = H, y1 = -1;
            // The box starts inside out, with x0 = W and x1 = -1. If no pixel is lit it stays that
            // way and the assertion below stops the test.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (qGray(image.pixel(x, y)) > 128) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            ASSERT_GT(x1, x0) << what.toStdString();
            // Both borders belong to the box, hence the + 1: columns 10 to 19 are ten pixels wide.
            const int w = x1 - x0 + 1, h = y1 - y0 + 1;
            EXPECT_GT(h, w) << "an L is taller than wide: " << what.toStdString();
            auto lit = [&](int x, int y) { return qGray(image.pixel(x, y)) > 128; };
            int left = 0, bottom = 0, topRight = 0;
            // A row counts if either of the two outermost columns is lit, which tolerates a soft
            // edge. Of a glyph 50 rows high, at least 40 rows must have the stroke on the left.
            for (int y = y0; y <= y1; ++y) left += lit(x0, y) || lit(x0 + 1, y) ? 1 : 0;
            for (int x = x0; x <= x1; ++x) bottom += lit(x, y1) || lit(x, y1 - 1) ? 1 : 0;
            // The upper right quarter of an L is empty. A mirrored or upside-down glyph would put
            // its stroke or its foot there, so this tells the right orientation from the wrong
            // ones.
            for (int y = y0; y < y0 + h / 2; ++y)
                for (int x = x0 + w / 2 + 1; x <= x1; ++x) topRight += lit(x, y) ? 1 : 0;
            EXPECT_GE(left, h * 8 / 10) << what.toStdString();
            EXPECT_GE(bottom, w * 8 / 10) << what.toStdString();
            EXPECT_EQ(topRight, 0) << what.toStdString();
            if (degrees == 30.0f && axis.y == 1.0f) image.save(testsupport::artifactsDir() + "/marks_label3d_L.png");
        }
}

TEST_F(TextLabel, RestoresDepthAndBlendAndKeepsOneTexture) {
    Label3D label(0, "12.50", glm::vec3(0.0f));
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    target->bind();
    // All four combinations of the two states are set before a render, so a label that always left
    // one of them on or off would fail in some round.
    for (bool depth : {false, true})
        for (bool blend : {false, true}) {
            depth ? f->glEnable(GL_DEPTH_TEST) : f->glDisable(GL_DEPTH_TEST);
            blend ? f->glEnable(GL_BLEND) : f->glDisable(GL_BLEND);
            label.render(front.baseMatrix, front.baseMatrix, 0);
            EXPECT_EQ(f->glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, depth);
            EXPECT_EQ(f->glIsEnabled(GL_BLEND) == GL_TRUE, blend);
        }
    const uint32_t texture = label.texture();
    ASSERT_TRUE(f->glIsTexture(texture));
    // Each new text has to reuse the existing texture; the name must be the same after a hundred
    // changes.
    for (int k = 0; k < 100; ++k) label.setText(QString::number(k));
    EXPECT_EQ(label.texture(), texture);
    // The next name the driver hands out is the one after the label's objects: none leaked.
    GLuint probe = 0;
    f->glGenTextures(1, &probe);
    EXPECT_LE(probe, texture + 1);
    f->glDeleteTextures(1, &probe);
}

// ------------------------------------------------------------------ the face marker point

TEST(FaceFrontPoint, LiesInFrontOfTheNoseSideOfTheFace) {
    // A synthetic face looking along +x: eyes at x 0, mouth below, nose tip at x 30.
    std::vector<glm::vec3> P(70, glm::vec3(0.0f));
    for (int k = 36; k <= 41; ++k) P[k] = glm::vec3(0, 0, -30);  // right eye
    for (int k = 42; k <= 47; ++k) P[k] = glm::vec3(0, 0, 30);   // left eye
    for (int k = 48; k <= 67; ++k) P[k] = glm::vec3(0, -60, 0);  // mouth
    // With the eyes' centre at (0, 0, 0) and the mouth's at (0, -60, 0), the nose tip lies level
    // with their midpoint and 30 in front of it.
    P[30] = glm::vec3(30, -30, 0);
    for (float mirror : {1.0f, -1.0f}) {  // both handednesses of the frame
        std::vector<glm::vec3> Q = P;
        // Flipping z swaps the two eyes, which reverses a direction built from them by a cross
        // product. The result must still lie on the nose side, at x +60 and not -60.
        for (glm::vec3& q : Q) q.z *= mirror;
        const auto p = calFaceFrontPoint(Q);
        ASSERT_TRUE(p.has_value());
        // (E + M)/2 = (0, -30, 0), d = 60: the point is 60 in front, towards the nose.
        EXPECT_LT(glm::distance(*p, glm::vec3(60, -30, 0)), 1e-4f) << "mirror " << mirror;
    }
    // Ten points do not reach the eye, nose and mouth indices, so the function has to return no
    // value.
    EXPECT_FALSE(calFaceFrontPoint(std::vector<glm::vec3>(10)).has_value());
}

TEST(FaceFrontPoint, IsInFrontOfTheRealHead) {
    ORVEX_REQUIRE_SHARED_DATA();
    QFile csv(testsupport::sharedDataDir() + "/head/landmarks.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QTextStream in(&csv);
    // Drops the header line, which would otherwise be read as a landmark.
    in.readLine();
    std::vector<glm::vec3> P;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        // The coordinates are in fields 6 to 8, counted from 0. Lines with fewer than nine fields,
        // such as an empty last one, are left out, and the count of 70 is checked afterwards.
        if (f.size() >= 9) P.emplace_back(f[6].toFloat(), f[7].toFloat(), f[8].toFloat());
    }
    ASSERT_EQ(P.size(), 70u);
    const auto p = calFaceFrontPoint(P);
    ASSERT_TRUE(p.has_value());
    glm::vec3 eyes(0.0f), mouth(0.0f);
    // Indices 36 to 47 are 12 eye points and 48 to 67 are 20 mouth points, so adding each point
    // divided by the count gives the two means.
    for (int k = 36; k <= 47; ++k) eyes += P[k] / 12.0f;
    for (int k = 48; k <= 67; ++k) mouth += P[k] / 20.0f;
    const glm::vec3 base = (eyes + mouth) * 0.5f;
    // The direction runs from the middle of eyes and mouth to the nose tip. A marker whose offset
    // from the tip has a positive part along it lies further out than the tip.
    const glm::vec3 forward = glm::normalize(P[30] - base);
    EXPECT_GT(glm::dot(*p - P[30], forward), 0.0f) << "the marker lies beyond the nose tip, not inside the head";
    std::printf("face marker %.1f mm from the nose tip\n", glm::distance(*p, P[30]));
}

// ------------------------------------------------------------------ 3D text label, posted steps

// A label of a mode other than 0 posts its GL steps to the program's render scene. One
// deleted before its steps ran leaves them nothing of its own to touch (the sanitizer run
// checks it), and its release, posted after them, deletes what they made; a label that
// lives gets its texture, deleted once the label is.
TEST(PostedTextLabel, StepsOfADeletedLabelTouchNothingOfItAndItsNamesAreReleased) {
    renderHubs* scene = getRenderHubs();
    MeshOperationCls model;
    std::atomic<bool> shown{false};
    // The source reads shown and model by reference from the frame thread, so shown is atomic, and
    // the source has to be replaced before both locals end.
    scene->setModelSource({[&]() -> MeshOperationCls* { return shown.load() ? &model : nullptr; },
                           [] { return nullptr; }, {}});
    {
        // The inner block ends the frame thread while the model and the flag it reads still exist.
        FrameThread frames;
        ASSERT_TRUE(frames.ready()) << "no 4.5 core context";
        frames.start();
        // No model shown: the frames run no task, the labels' steps wait.
        auto* gone = new Label3D(1, QStringLiteral("12.5"), glm::vec3(0.0f));
        // Adds further work for the label to the queue, so several steps are still waiting when it
        // is deleted on the next line.
        gone->setText(QStringLiteral("13.0"));
        delete gone;
        auto kept = std::make_unique<Label3D>(1, QStringLiteral("7"), glm::vec3(1.0f));
        kept->setText(QStringLiteral("8"));
        // From now on a model is shown and the frames run the waiting tasks: those of the deleted
        // label first, then those of the one kept.
        shown.store(true);
        ASSERT_TRUE(scene->waitIdle(60000ms));
        const uint32_t texture = kept->texture();
        ASSERT_NE(texture, 0u);
        // Asks on the render thread, where the GL context is current. The answer is shared with
        // the task, so it stays valid even if the wait ends before the task has run; -1 means that
        // no answer came.
        auto isTexture = [scene, texture] {
            auto answer = std::make_shared<std::atomic<int>>(-1);
            scene->addTask([answer, texture] {
                QOpenGLFunctions_4_5_Core* f = currentGl45();
                answer->store(f && f->glIsTexture(texture) ? 1 : 0);
            });
            scene->waitIdle(60000ms);
            return answer->load();
        };
        EXPECT_EQ(isTexture(), 1);
        // Deleting the label posts the release of its texture. The question asked next is queued
        // behind it and therefore sees the result.
        kept.reset();
        EXPECT_EQ(isTexture(), 0) << "the deleted label's texture is released on the render thread";
        shown.store(false);
    }
    // The scene outlives this test, so it gets a source without references to the test's locals.
    scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
}
