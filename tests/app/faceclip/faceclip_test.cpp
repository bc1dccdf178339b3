// Trimming with a painted mask on the GPU: a flat grid seen from the front against a CPU
// reference of the free-mask rule (the mask written by the painter, rows as shown), nested
// trims with undo and redo, the preview of an undone trim; the mask canvas component; the
// skull matching-point commands. The test thread plays the render thread: it runs the
// commands' render steps itself.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "app/skull/skullbackends.h"
#include "app/commands/faceclipcommand.h"
#include "app/commands/polygonareacommand.h"
#include "app/commands/skullmatchptscommand.h"
#include "app/commands/undobackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/maskpainter.h"
#include "app/simulation/morphbackends.h"
#include "core/image/freemaskimage.h"
#include "core/mesh/faceclipcounts.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/skullmesh.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/label3d.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "render/passes/streamhubs.h"

namespace {

// Masks are painted at the size of the view, so one mask pixel covers one view pixel.
constexpr int W = 200, H = 200;

VertItem vertexAt(const glm::vec3& p) {
    VertItem v;
    v.vert = p;
    v.norm = glm::vec3(0, 0, 1);
    // Every texture slot gets the same coordinate, since trimming is judged by position alone.
    for (glm::vec2& slot : v.uvs) slot = glm::vec2(0.1f);
    return v;
}

// n x n cells of `step` from `origin` in the plane z = 0, seen from +z; vertex 0 and face 0
// placeholders.
std::unique_ptr<MeshOperationCls> makeGrid(int n, float step, const glm::vec2& origin) {
    auto m = std::make_unique<MeshOperationCls>();
    m->verts.push_back(vertexAt(glm::vec3(0.0f)));
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    m->uvSelectors.push_back(makeUVSelector(0));
    // A row holds n + 1 vertices and numbering starts after the placeholder. With n = 16, id(0, 1)
    // is 1 + 17 = 18.
    auto id = [n](int i, int j) { return 1 + j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m->verts.push_back(vertexAt({origin.x + i * step, origin.y + j * step, 0.0f}));
    auto add = [&m](int a, int b, int c) {
        // The size is read before the push, so the fourth value equals the face's own position in
        // the list. The tests rely on this to identify faces.
        m->faces.push_back(FaceItem{a, b, c, int(m->faces.size())});
        // One selector per face keeps the two lists parallel. The size is now one larger, so face
        // 1 gets selector 2; the remainder spreads the faces over the four values.
        m->uvSelectors.push_back(makeUVSelector(int(m->faces.size()) % 4));
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run the same way
            // round, so the whole grid faces one side.
            add(id(i, j), id(i + 1, j), id(i + 1, j + 1));
            add(id(i, j), id(i + 1, j + 1), id(i, j + 1));
        }
    return m;
}

// A closed square stroke from (x0, y0) to (x1, y1), device pixels.
FreeMaskStroke square(double x0, double y0, double x1, double y1) {
    FreeMaskStroke s;
    s.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // With no width of its own, the outline adds nothing and the mask is just the enclosed area.
    s.width = 0.0;
    s.closed = true;
    return s;
}

// Owns the mesh on show and lends it to the shared scene. The tests paint a mask, work out on the
// CPU which faces it should select, run the command's render step directly and compare the two
// sets of face ids.
class FaceClip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        renderHubs* scene = getRenderHubs();
        // The function reads current_ each time it is called, so a test can show a mesh after this
        // setup. It holds this fixture's address, which is why TearDown replaces it.
        scene->setModelSource({[this] { return current_; }, [] { return nullptr; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene));
        glharness::lookFromFront(W, H);  // projView: what the view shows now
    }
    void TearDown() override {
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            // The GPU buffers have to go while the context is current and the mesh still exists,
            // so this comes before the mesh is destroyed below.
            if (model_) meshRender::releaseModelBuffers(*model_);
            scene->releaseRenders();
        }
        current_ = nullptr;
        // Replaces the function that captured this fixture before the fixture goes away.
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        model_.reset();
    }

    // The fixture keeps ownership. The returned pointer is valid until the next show or TearDown.
    MeshOperationCls* show(std::unique_ptr<MeshOperationCls> m) {
        model_ = std::move(m);
        getMeshRender()->genModelBuffers(*model_);
        current_ = model_.get();
        getRenderHubs()->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0);
        return current_;
    }
    static void run(ClipMorphCommand& command, int state) {
        // The state selects what execute does, preview, apply or revert, so it must be stored
        // first. The call runs on this thread without a queue in between.
        command.state.store(state);
        command.execute();
    }
    QString writeMask(const std::vector<FreeMaskStroke>& strokes, const QString& name) {
        const QString path = dir_.filePath(name);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(saveFreeMask(paintFreeMask(strokes, QSize(W, H)), path));
        return path;
    }
    // Faces the free-mask rule selects (CPU): all corners inside the view, one inside the
    // mask (red > 0.1 at the corner's pixel, row = (ndc.y + 1) / 2 × H). `unsure`: a corner
    // within one pixel of a mask edge (bilinear sampling could go either way).
    std::set<int> reference(const MeshOperationCls& m, const QImage& mask, bool& unsure) const {
        std::set<int> out;
        unsure = false;
        const glm::dmat4 toClip = glm::dmat4(getCamera()->projView) * glm::dmat4(m.modelMatrix);
        // Starts at 1 to leave out the placeholder face.
        for (size_t f = 1; f < m.faces.size(); ++f) {
            bool all = true, any = false;
            for (int k = 0; k < 3; ++k) {
                // Trimmed faces carry negative corner indices, so the sign is removed before the
                // lookup. The reference then also works on a mesh that is already trimmed.
                const glm::dvec4 c = toClip * glm::dvec4(glm::dvec3(m.verts[size_t(std::abs(m.faces[f][k]))].vert), 1.0);
                const double nx = c.x / c.w, ny = c.y / c.w;
                all = all && std::abs(nx) < 0.999 && std::abs(ny) < 0.999;
                // The row grows with ndc.y and is not flipped: ndc (-0.5, -0.5) falls on pixel
                // (50, 50) of the 200 x 200 mask.
                const double px = (nx * 0.5 + 0.5) * W, py = (ny * 0.5 + 0.5) * H;
                auto red = [&mask](double x, double y) {
                    const int xi = int(std::floor(x)), yi = int(std::floor(y));
                    // Outside the mask counts as unpainted.
                    if (xi < 0 || yi < 0 || xi >= mask.width() || yi >= mask.height()) return 0;
                    return qRed(mask.pixel(xi, yi));
                };
                const int here = red(px, py);
                // Compares the four diagonal neighbours one pixel away. If one differs, the corner
                // is too close to an edge for the CPU and the GPU to be sure to agree.
                for (double dx : {-1.0, 1.0})
                    for (double dy : {-1.0, 1.0})
                        if (red(px + dx, py + dy) != here) unsure = true;
                // 0.1 of 255 is 25.5, so whole values from 26 up lie above the threshold.
                any = any || here > 25;
            }
            if (all && any) out.insert(int(f));
        }
        return out;
    }
    static std::set<int> hidden(const MeshOperationCls& m) {
        std::set<int> out;
        // A negative index marks a trimmed face. The placeholder's index 0 has no negative, so it
        // cannot appear here.
        for (size_t f = 0; f < m.faces.size(); ++f)
            if (m.faces[f].index < 0) out.insert(int(f));
        return out;
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_;
    MeshOperationCls* current_ = nullptr;
};

}  // namespace

TEST_F(FaceClip, ASquareInTheTopLeftQuarterTrimsExactlyTheFacesDrawnThere) {
    MeshOperationCls* m = show(makeGrid(16, 0.1f, {-0.8f, -0.8f}));
    const std::vector<FaceItem> before = m->faces;
    const QString path = writeMask({square(20, 20, 85, 85)}, "freemask.bmp");
    const QImage mask(path);
    ASSERT_EQ(mask.size(), QSize(W, H));
    // Starts as true, so the check below passes only if the reference really cleared it.
    bool unsure = true;
    const std::set<int> expected = reference(*m, mask, unsure);
    ASSERT_FALSE(unsure) << "a grid corner lies on the mask edge";
    ASSERT_GT(expected.size(), 10u);
    // The square is at the top left as shown: model x and y below 0 (the view shows model
    // y downwards), so the file's rows are the rows as shown.
    for (int f : expected)
        for (int k = 0; k < 3; ++k) {
            const glm::vec3 p = m->verts[size_t(m->faces[size_t(f)][k])].vert;
            EXPECT_LT(p.x, 0.05f);
            EXPECT_LT(p.y, 0.05f);
        }

    // Made as the trimming tool makes it: its selections go to the procedure backend.
    std::unique_ptr<faceClipCommand> made(morphBackends::newFaceClip(path));
    faceClipCommand& clip = *made;
    EXPECT_EQ(clip.reshowPrevious, 0);
    EXPECT_EQ(clip.mode, int(ClipFreeMask));
    // The mask is loaded before any run; a command whose loading failed selects nothing, as a
    // later test shows.
    ASSERT_TRUE(clip.reloadMask());
    run(clip, CommandPreview);
    EXPECT_TRUE(hidden(*m).empty()) << "a preview trims nothing";
    std::set<int> selected;
    // The selection arrives as the three corners with the face's index in w.
    for (const glm::ivec4& f : getAnaloguePlastic()->selectionFaces()) selected.insert(f.w);
    EXPECT_EQ(selected, expected) << "the preview hands the selection to the procedure backend";

    run(clip, CommandApply);
    EXPECT_EQ(hidden(*m), expected);
    ASSERT_EQ(m->faces.size(), before.size());
    for (size_t f = 0; f < before.size(); ++f) {
        // Trimming only changes signs. The size of each index and the order of the list stay,
        // which is what makes an exact undo possible.
        EXPECT_EQ(std::abs(m->faces[f].index), before[f].index) << "order kept";
        if (expected.count(int(f))) {
            EXPECT_EQ(faceClipCount(m->faces[f]), 1);
        }
    }
    // The view draws the kept faces only.
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], int(before.size() - expected.size()));
    EXPECT_EQ(getStreamHubs()->writtenCounts[1], 0);

    // Undo, redo, undo.
    run(clip, CommandRevert);
    EXPECT_TRUE(hidden(*m).empty());
    // Compares whole faces, so a sign left behind on any corner would be found and not only one on
    // the index.
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(m->faces[f] == before[f]) << "face " << f;
    // Redo is the same command applied again, with the mask it already holds.
    run(clip, CommandApply);
    EXPECT_EQ(hidden(*m), expected) << "redo trims the same faces";
    run(clip, CommandRevert);
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(m->faces[f] == before[f]) << "face " << f;

    // The undone trim re-shown: the same faces selected again, nothing trimmed.
    run(clip, CommandPreview);
    EXPECT_TRUE(hidden(*m).empty());
    std::vector<glm::ivec4> again;
    // Reads the selection back from the GPU buffer, independently of the copy given to the
    // procedure backend.
    ASSERT_TRUE(getStreamHubs()->readFeedbackBuffer(again));
    std::set<int> againIds;
    for (const glm::ivec4& f : again) againIds.insert(f.w);
    EXPECT_EQ(againIds, expected);
}

TEST_F(FaceClip, OverlappingTrimsNestAndUndoInTurn) {
    MeshOperationCls* m = show(makeGrid(16, 0.1f, {-0.8f, -0.8f}));
    const std::vector<FaceItem> before = m->faces;
    const QString pathA = writeMask({square(20, 20, 85, 85)}, "a.bmp");
    // The squares share the pixels from 55 to 85 in both directions, which gives faces that are
    // trimmed twice.
    const QString pathB = writeMask({square(55, 55, 125, 125)}, "b.bmp");
    bool unsureA = true, unsureB = true;
    // Both references are taken before the first trim, so they describe the untouched mesh.
    const std::set<int> a = reference(*m, QImage(pathA), unsureA);
    const std::set<int> b = reference(*m, QImage(pathB), unsureB);
    ASSERT_FALSE(unsureA || unsureB);
    std::set<int> both, either = a;
    for (int f : b) {
        if (a.count(f)) both.insert(f);
        either.insert(f);
    }
    ASSERT_FALSE(both.empty());

    faceClipCommand first(pathA), second(pathB);
    first.reloadMask();
    second.reloadMask();
    run(first, CommandApply);
    run(second, CommandApply);  // also selects the faces the first trim hid
    EXPECT_EQ(hidden(*m), either);
    for (int f : both) {
        // The count is stored in the signs of the corner indices like binary digits: the third
        // corner stands for 1 and the second for 2. Count 2 therefore makes b negative and c
        // positive again.
        EXPECT_EQ(faceClipCount(m->faces[size_t(f)]), 2) << "face " << f;
        EXPECT_LT(m->faces[size_t(f)].b, 0) << "count 2: second index negative";
    }
    // Undone in reverse order. Faces in both squares drop from 2 to 1 and must stay hidden,
    // because the first trim still holds them.
    run(second, CommandRevert);
    EXPECT_EQ(hidden(*m), a);
    for (int f : both) {
        EXPECT_EQ(faceClipCount(m->faces[size_t(f)]), 1);
        EXPECT_LT(m->faces[size_t(f)].c, 0) << "count 1: third index negative";
    }
    run(first, CommandRevert);
    EXPECT_TRUE(hidden(*m).empty());
    ASSERT_EQ(m->faces.size(), before.size());
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(m->faces[f] == before[f]) << "face " << f;
    // The selectors are matched to faces by position, so their number must survive the trims and
    // undos too.
    EXPECT_EQ(m->uvSelectors.size(), before.size());
}

TEST_F(FaceClip, TheEighthTrimOfAFaceWrapsItsCountAndKeepsItHidden) {
    MeshOperationCls* m = show(makeGrid(16, 0.1f, {-0.8f, -0.8f}));
    const QString path = writeMask({square(20, 20, 85, 85)}, "freemask.bmp");
    bool unsure = true;
    const std::set<int> expected = reference(*m, QImage(path), unsure);
    std::vector<std::unique_ptr<faceClipCommand>> trims;
    for (int n = 1; n <= 8; ++n) {
        // Each trim is a command of its own and is kept in the list, so all eight stay alive until
        // the checks are done.
        trims.push_back(std::make_unique<faceClipCommand>(path));
        trims.back()->reloadMask();
        run(*trims.back(), CommandApply);
    }
    EXPECT_EQ(hidden(*m), expected);
    for (int f : expected) {
        // Three signs can hold 0 to 7, so the eighth trim brings the count round to 0. The
        // negative index still marks the face as hidden, and a count of 0 alone does not mean a
        // face is visible.
        EXPECT_EQ(faceClipCount(m->faces[size_t(f)]), 0) << "face " << f;
        EXPECT_EQ(m->faces[size_t(f)].index, -f);
    }
}

TEST_F(FaceClip, AnUnreadableMaskTrimsNothing) {
    MeshOperationCls* m = show(makeGrid(8, 0.2f, {-0.8f, -0.8f}));
    const std::vector<FaceItem> before = m->faces;
    faceClipCommand clip(dir_.filePath("missing.bmp"));
    EXPECT_FALSE(clip.reloadMask());
    // Applied in spite of the failed load: without a mask the command must leave every face as it
    // was.
    run(clip, CommandApply);
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(m->faces[f] == before[f]);
    QFile bad(dir_.filePath("bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Closing writes out the buffered bytes before the command opens the file by name.
    bad.close();
    faceClipCommand clip2(bad.fileName());
    EXPECT_FALSE(clip2.reloadMask());
    run(clip2, CommandApply);
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(m->faces[f] == before[f]);
}

TEST_F(FaceClip, ApplyingWithoutAPreviewOrOverAnotherToolsGestureChangesNothing) {
    morphBackends* morph = getMorphBackends();
    // The undo stack is shared, so it is emptied first; otherwise an older entry would make
    // canUndo true.
    getUndoBackends()->clear();
    morph->clearPickxy();
    morph->freeFaceClip("freemask.bmp", true);
    EXPECT_FALSE(getUndoBackends()->canUndo());
    // Without a preview there is no open command to apply, and none may be created on the way.
    EXPECT_EQ(morph->currentCommand, nullptr);
    // Another tool's open command is not taken for a trim: its gesture ends.
    auto* other = new polygonAreaCommand(0);
    morph->currentCommand = other;
    morph->freeFaceClip("freemask.bmp", true);
    EXPECT_EQ(morph->currentCommand, nullptr);
    EXPECT_FALSE(getUndoBackends()->canUndo());
    // The backend only let go of its pointer, so the command still belongs to the test.
    delete other;
}

TEST_F(FaceClip, SelectingByMaskHandsTheVerticesToTheProcedureBackend) {
    MeshOperationCls* m = show(makeGrid(16, 0.1f, {-0.8f, -0.8f}));
    const QString path = writeMask({square(20, 20, 85, 85)}, "freemask.bmp");
    bool unsure = true;
    const std::set<int> faces = reference(*m, QImage(path), unsure);
    // Neighbouring faces share corners; the set keeps each vertex id once.
    std::set<int> vertices;
    for (int f : faces)
        for (int k = 0; k < 3; ++k) vertices.insert(m->faces[size_t(f)][k]);
    bool visible = false;
    const QMetaObject::Connection c =
        QObject::connect(getAnaloguePlastic(), &AnaloguePlastic::isSliderVisiable, [&visible](bool v) { visible = v; });
    // Only asks for the selection. The frame rendered next carries it out.
    getMorphBackends()->selectVertByMouse(path);
    getRenderHubs()->renderFrame();  // this thread plays the render thread
    // The selection reaches the backend through the GUI thread's event queue.
    for (int i = 0; i < 100 && !visible; ++i) QCoreApplication::processEvents();
    // The lambda writes to a local variable, so the connection must end before that variable does.
    QObject::disconnect(c);
    EXPECT_TRUE(visible);
    const std::vector<int> ids = getAnaloguePlastic()->selectionVertexIds;
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), vertices);
    // The ids must come in ascending order. The set comparison above cannot see this, since a set
    // sorts its elements itself.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

// ---------------------------------------------------------------- the mask canvas

TEST_F(FaceClip, TheMaskCanvasWritesTheSquareItWasGivenAtViewSize) {
    // Must come before the component is loaded, so that the canvas can find the type when it is
    // created.
    qmlRegisterType<MaskPainter>("UIBackend", 1, 0, "MaskPainter");
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/MaskCanvas.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(item);
    // Width and height differ, so swapping them would show in the size check.
    const int w = 240, h = 180;
    item->setWidth(w);
    item->setHeight(h);
    const QString path = dir_.filePath("freemask.bmp");
    item->setProperty("maskFile", path);
    item->setProperty("closedStrokes", true);
    item->setProperty("brushWidth", 0);
    auto call = [&item](const char* name, int x, int y) {
        // Functions written in QML take and return QVariant, so the arguments are passed as that
        // type. A failed ASSERT leaves only this lambda.
        ASSERT_TRUE(QMetaObject::invokeMethod(item, name, Q_ARG(QVariant, x), Q_ARG(QVariant, y)));
    };
    // A square in the top-left quarter: x 20..100, y 30..80.
    call("begin", 20, 30);
    call("extend", 60, 30);
    call("extend", 100, 30);
    call("extend", 100, 80);
    // The last corner is not joined to the first by hand; closedStrokes makes finish close the
    // outline.
    call("extend", 20, 80);
    QVariant written;
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "finish", Q_RETURN_ARG(QVariant, written)));
    EXPECT_TRUE(written.toBool());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(30);
    ASSERT_EQ(header.left(2), QByteArray("BM"));
    // Byte 28 of a BMP file is the low byte of its bits-per-pixel field.
    EXPECT_EQ(uchar(header[28]), 24) << "24-bit pixels";
    const QImage mask(path);
    ASSERT_EQ(mask.size(), QSize(w, h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = mask.pixel(x, y);
            // The left and top edges belong to the square and the right and bottom ones do not,
            // giving 80 x 50 = 4000 red pixels.
            const bool inside = x >= 20 && x < 100 && y >= 30 && y < 80;
            if (qRed(p) != (inside ? 255 : 0) || qGreen(p) != 0 || qBlue(p) != 0) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // A brush stroke covers the pixels within half the brush width of its line.
    QMetaObject::invokeMethod(item, "clear");
    item->setProperty("closedStrokes", false);
    item->setProperty("brushWidth", 20);
    call("begin", 120, 100);
    call("extend", 200, 100);
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "finish", Q_RETURN_ARG(QVariant, written)));
    const QImage brush(path);
    EXPECT_EQ(qRed(brush.pixel(160, 100)), 255);
    // Half the width is 10. Row 93 is 7 away from the line at 100 and is covered; row 115 is 15
    // away and is not.
    EXPECT_EQ(qRed(brush.pixel(160, 93)), 255);
    EXPECT_EQ(qRed(brush.pixel(160, 115)), 0);
    // This pixel was inside the first square, so it shows that clear removed the old stroke from
    // the next file.
    EXPECT_EQ(qRed(brush.pixel(30, 50)), 0) << "cleared strokes are gone";
}

// ---------------------------------------------------------------- skull matching points

TEST_F(FaceClip, SkullPointsAreNumberedAndUndoneFromTheLast) {
    SkullBackends* skull = getSkullBackends();
    SkullMesh bone;
    // The slot borrows a local mesh, so it is set back to null before the test ends.
    skull->meshSlots[0] = &bone;
    int counted = 0;
    const QMetaObject::Connection c =
        QObject::connect(skull, &SkullBackends::checkMatchingPtsNum, [&counted] { ++counted; });
    std::vector<std::unique_ptr<skullMatchPtsCommand>> commands;
    for (int i = 0; i < 3; ++i) {
        commands.push_back(std::make_unique<skullMatchPtsCommand>(0, glm::vec3(float(i), 1.0f, 2.0f),
                                                                   SkullBackends::matchPointSlots()));
        run(*commands.back(), CommandApply);
    }
    ASSERT_EQ(bone.matchLabels.size(), 3u);
    EXPECT_EQ(bone.matchLabels[0]->text(), "1");
    EXPECT_EQ(bone.matchLabels[1]->text(), "2");
    EXPECT_EQ(bone.matchLabels[2]->text(), "3");
    EXPECT_EQ(bone.matchLabels[2]->position(), glm::vec3(2.0f, 1.0f, 2.0f));
    // Revert takes the newest point and its label off the end, so the labels that remain keep
    // numbers without gaps.
    run(*commands.back(), CommandRevert);
    ASSERT_EQ(bone.matchLabels.size(), 2u);
    EXPECT_EQ(bone.matchPoints.size(), 2u);
    EXPECT_EQ(bone.matchLabels[1]->text(), "2");
    run(*commands.back(), CommandPreview);
    EXPECT_EQ(bone.matchPoints.size(), 2u) << "a preview adds nothing";
    // Three applies, one revert and one preview: the signal is sent for each run, even when the
    // number of points stays the same.
    EXPECT_EQ(counted, 5);

    // A slot past the list changes nothing.
    skullMatchPtsCommand outside(7, glm::vec3(0.0f), SkullBackends::matchPointSlots());
    run(outside, CommandApply);
    EXPECT_EQ(bone.matchPoints.size(), 2u);

    // Non-rigid: list kind 1 goes to the static handles without a label.
    skullMatchPts_NICPCommand moving(0, glm::vec3(1.0f), 0, SkullBackends::nicpPointSlots()),
        fixed(0, glm::vec3(2.0f), 1, SkullBackends::nicpPointSlots());
    run(moving, CommandApply);
    run(fixed, CommandApply);
    EXPECT_EQ(bone.matchLabels.size(), 3u);
    // Numbering goes on from the two points left above, because both kinds of command label into
    // the same list.
    EXPECT_EQ(bone.matchLabels.back()->text(), "3");
    ASSERT_EQ(bone.staticHandles.size(), 1u);
    run(fixed, CommandRevert);
    EXPECT_TRUE(bone.staticHandles.empty());
    // Undoing the static handle must not take a label, since it never added one.
    EXPECT_EQ(bone.matchLabels.size(), 3u);
    run(moving, CommandRevert);
    EXPECT_EQ(bone.matchLabels.size(), 2u);

    QObject::disconnect(c);
    // The labels still in the list are released by the test itself.
    for (Label3D* l : bone.matchLabels) delete l;
    skull->meshSlots[0] = nullptr;
}

TEST_F(FaceClip, WithoutABoneMeshSlotZeroPointsGoToTheFaceScan) {
    MeshOperationCls* m = show(makeGrid(2, 0.5f, {-0.5f, -0.5f}));
    // The precondition of the test: with slot 0 empty, the points have to go to the current face
    // mesh.
    ASSERT_EQ(getSkullBackends()->meshSlots[0], nullptr);
    skullMatchPtsCommand a(0, glm::vec3(1.0f), SkullBackends::matchPointSlots()),
        b(0, glm::vec3(2.0f), SkullBackends::matchPointSlots());
    run(a, CommandApply);
    run(b, CommandApply);
    ASSERT_EQ(m->skullMatchLabels.size(), 2u);
    EXPECT_EQ(m->skullMatchLabels[1]->text(), "2");
    run(b, CommandRevert);
    // Points and labels shrink together, so their positions keep matching.
    EXPECT_EQ(m->skullMatchPts.size(), 1u);
    ASSERT_EQ(m->skullMatchLabels.size(), 1u);
    // An empty slot other than 0 changes nothing.
    skullMatchPtsCommand c(1, glm::vec3(3.0f), SkullBackends::matchPointSlots());
    run(c, CommandApply);
    EXPECT_EQ(m->skullMatchPts.size(), 1u);
    for (Label3D* l : m->skullMatchLabels) delete l;
    // The mesh lives on until TearDown, so the deleted pointers are taken out of its list.
    m->skullMatchLabels.clear();
}
