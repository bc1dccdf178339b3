// The view facade object: cursors, the cursor connection, picking, landmark invokables and
// the open route (model file, URL, broken file).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

#include "core/geometry/geometryhelpers.h"
#include "core/system/usermessage.h"
#include "core/system/usernotice.h"
#include "facadetestutil.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/cursorchoice.h"
#include "core/io/examplemodel.h"
#include "support/testsupport.h"

namespace {

// Counts the receivers of a signal of any QObject (QObject::receivers is protected).
struct ReceiverCount : QObject {
    // Naming the protected member through the derived struct is what makes it accessible. The
    // resulting pointer still has the type of a QObject member, so it can be called on any QObject
    // without a cast.
    static int of(const QObject* o, const char* signal) {
        return (o->*(&ReceiverCount::receivers))(signal);
    }
};

// For tests that place their own meshes with setCurrent: the base fixture owns those, so no extra
// TearDown is needed here.
class Facade : public facadetest::HubModels {};

}  // namespace

TEST(FacadeCursors, EveryPictureLoadsWithAMixOfInkAndGround) {
    ASSERT_EQ(cursorPictureNames().size(), 19);
    for (const QString& name : cursorPictureNames()) {
        SCOPED_TRACE(name.toStdString());
        // A picture that fails to load gives a null pixmap and then a null image, which the next
        // check stops before pixels are read. The fixed format gives every picture an alpha
        // channel to count.
        const QImage image = QPixmap(":/images/cur/" + name + ".cur").toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(32, 32));
        // Of the 1024 pixels in a 32 x 32 picture, those with alpha 1 to 200 count for neither
        // side. The two limits rule out a picture that came out blank as well as one that came out
        // as a filled square.
        int opaque = 0, clear = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                if (alpha > 200) ++opaque;
                else if (alpha == 0) ++clear;
            }
        EXPECT_GT(opaque, 30);
        EXPECT_GT(clear, 300);
    }
}

TEST(FacadeCursors, ItemCursorTable) {
    QQuickItem item;
    QSignalSpy hint(getBackends(), &backends::setGMouseCur);
    struct Case {
        const char* name;
        Qt::CursorShape shape;
    };
    // Names that stand for a Qt shape must give that shape. The last two are drawn from a picture,
    // which Qt reports as BitmapCursor, and so they also get the size and hot spot checks below.
    const Case cases[] = {{"default", Qt::ArrowCursor},       {"选点", Qt::PointingHandCursor},
                          {"选点ing", Qt::ClosedHandCursor},  {"WaitCursor", Qt::WaitCursor},
                          {"SizeVerCursor", Qt::SizeVerCursor}, {"BlankCursor", Qt::BlankCursor},
                          {"旋转", Qt::BitmapCursor},          {"injector_push", Qt::BitmapCursor}};
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        getBackends()->setMyCursor(&item, name, -1, -1);
        EXPECT_EQ(item.cursor().shape(), c.shape);
        ASSERT_FALSE(hint.isEmpty());
        // takeLast removes the entry it checks, so a single hint per call leaves the spy empty for
        // the next round.
        EXPECT_EQ(hint.takeLast()[0].toString(), name);
        if (c.shape == Qt::BitmapCursor) {
            EXPECT_EQ(item.cursor().pixmap().size(), QSize(32, 32));
            EXPECT_EQ(item.cursor().hotSpot(), QPoint(16, 16));  // (-1, -1): the centre
        }
    }
    getBackends()->setMyCursor(&item, QString::fromUtf8("移动"), 3, 4);
    EXPECT_EQ(item.cursor().hotSpot(), QPoint(3, 4));
    // The item may be gone: only the hint is sent.
    getBackends()->setMyCursor(nullptr, "default");
    // One hint from the call with the hot spot and one from the call without an item. A larger
    // count would mean that some call in the loop had sent more than one.
    ASSERT_EQ(hint.count(), 2);
    EXPECT_EQ(hint[1][0].toString(), "default");
}

TEST(FacadeCursors, WindowCursorNames) {
    EXPECT_EQ(windowCursorFor("ArrowCursor", 0, 0).shape, Qt::ArrowCursor);
    EXPECT_EQ(windowCursorFor("WaitCursor", 0, 0).shape, Qt::WaitCursor);
    // windowCursorFor returns a plain value, either a Qt shape or the resource path of a picture,
    // so the choice can be checked without a window.
    const CursorChoice picture = windowCursorFor(QString::fromUtf8("缩放"), -1, -1);
    EXPECT_FALSE(picture.standard);
    EXPECT_EQ(picture.resource, QString::fromUtf8(":/images/cur/缩放.cur"));
    EXPECT_EQ(itemCursorFor("default ", 0, 0).resource, ":/images/cur/default .cur");  // exact names only
}

TEST(FacadeCursors, ConnectedOnceHoweverOftenHandedOut) {
    for (int i = 0; i < 5; ++i) getBackends();
    // The loop and this line call getBackends() six times. If each call made the connection, the
    // count would be 6 and one request would be handled six times.
    EXPECT_EQ(ReceiverCount::of(getBackends(), SIGNAL(emitOverallCur(QString, int, int))), 1);
    // Without a focused window the request is dropped.
    emit getBackends()->emitOverallCur("WaitCursor", 0, 0);
}

TEST_F(Facade, PickingOutsideTheViewAsksNothing) {
    setCurrent(facadetest::meshWithFront(glm::mat4(1.0f)));
    // The view size sets the valid range of the picks below: x from 0 to 799 and y from 0 to 599.
    getCamera()->width = 800;
    getCamera()->height = 600;
    int asked = 0;
    FacadePickAnswer answer;
    answer.answered = true;
    answer.ids = {-1.0f};
    answer.points = {glm::vec3(0.5f, 0.25f, -3.0f)};
    facadeServices().pickPoints = [&](const std::vector<glm::ivec2>& points) {
        ++asked;
        EXPECT_EQ(points.size(), 1u);
        return answer;
    };
    // One point beyond each edge: left, right, bottom and top. 800 and 600 are already outside,
    // because the last valid pixel is one less than the size. Each pick gives the zero vector
    // without calling the service.
    for (const glm::ivec2 p : {glm::ivec2(-1, 10), glm::ivec2(800, 0), glm::ivec2(0, 600), glm::ivec2(3, -2)})
        EXPECT_EQ(getBackends()->mousePickFor3D(p.x, p.y), glm::vec3(0.0f));
    EXPECT_EQ(asked, 0);

    // Over the background: the point overload still returns the unprojected point, the
    // checked overload refuses and leaves pt alone.
    EXPECT_EQ(getBackends()->mousePickFor3D(10, 10), answer.points[0]);
    glm::vec3 pt(7.0f);
    EXPECT_FALSE(getBackends()->mousePickFor3D(10, 10, pt));
    EXPECT_EQ(pt, glm::vec3(7.0f));
    answer.ids = {42.0f};
    EXPECT_TRUE(getBackends()->mousePickFor3D(10, 10, pt));
    EXPECT_EQ(pt, answer.points[0]);
    // Three picks inside the view, each asking once: the point overload, the refused checked pick
    // and the accepted one. The four outside picks added nothing.
    EXPECT_EQ(asked, 3);

    // No answer in time.
    answer.answered = false;
    // The id is still 42, which was accepted a moment ago, so the refusal comes from answered
    // alone.
    EXPECT_FALSE(getBackends()->mousePickFor3D(10, 10, pt));
}

TEST_F(Facade, DoubleClickLogsTheSurfaceData) {
    auto mesh = facadetest::meshWithFront(glm::mat4(1.0f));
    // Four vertices make the corner indices 1, 2 and 3 of face 1 valid. The values checked in the
    // log sit on vertices 1 and 2, so reading the wrong corner would show.
    mesh->verts.resize(4);
    mesh->verts[1].vert = glm::vec3(1.5f, 2.0f, -3.0f);
    mesh->verts[1].uvs[0] = glm::vec2(0.25f, 0.5f);
    mesh->verts[2].norm = glm::vec3(0.0f, 1.0f, 0.0f);
    mesh->faces = {FaceItem{0, 0, 0, 0}, FaceItem{1, 2, 3, 1}};
    mesh->uvSelectors = {makeUVSelector(0), makeUVSelector(0)};
    // The width and height differ so that mixing them up shows: u 0.25 of 200 gives 50, where 0.25
    // of 100 would give 25. v 0.5 of 100 gives 50 from either end.
    mesh->texture = QImage(200, 100, QImage::Format_RGB32);
    setCurrent(std::move(mesh));
    getCamera()->width = 100;
    getCamera()->height = 100;
    FacadePickAnswer answer;
    answer.answered = true;
    // The picked id is used as an index into faces, so 1 selects the second entry, the one with
    // corners 1, 2 and 3.
    answer.ids = {1.0f};
    answer.points = {glm::vec3(0.5f, 0.25f, -3.0f)};
    facadeServices().pickPoints = [&](const std::vector<glm::ivec2>&) { return answer; };
    testsupport::LogCapture log;
    getBackends()->mousePick(20, 30);
    EXPECT_TRUE(log.contains("vert:\t(0.5,\t0.25,\t-3)"));
    EXPECT_TRUE(log.contains("\nvt0_x: 50\tvt0_y: 50\tfaces_ex[0]: 1"));
    // The four numbers of the face are written without separators: {1, 2, 3, 1} becomes 1231.
    EXPECT_TRUE(log.contains("facesIndex: 1 facesDetails: 1231"));
    EXPECT_TRUE(log.contains("verts:\t1.5 2 -3"));
    EXPECT_TRUE(log.contains("norm 2:\t0 1 0"));

    // Face 0 (the placeholder) and misses log nothing; a face beyond the list is refused.
    testsupport::LogCapture quiet;
    answer.ids = {0.0f};
    getBackends()->mousePick(20, 30);
    answer.ids = {-1.0f};
    getBackends()->mousePick(20, 30);
    EXPECT_FALSE(quiet.contains("vert:"));
    // The mesh has two faces, so 0 and 1 are the valid indices. An id of 9 must be caught before
    // it is used to read the list.
    answer.ids = {9.0f};
    getBackends()->mousePick(20, 30);
    EXPECT_TRUE(quiet.contains("mousePick: face 9 is not a face of the current model"));
}

TEST_F(Facade, LandmarkInvokables) {
    MeshOperationCls* m = setCurrent(facadetest::meshWithFront(glm::mat4(1.0f)));
    int active = 12;
    std::vector<std::pair<int, int>> colours;
    std::vector<std::vector<glm::ivec2>> planes;
    // The active mark lives in a local variable that these services read and write, so the test
    // can see what the facade does to it. The other two record their calls.
    facadeServices().activeMarkIndex = [&] { return active; };
    facadeServices().setActiveMarkIndex = [&](int i) { active = i; };
    facadeServices().setMarkColor = [&](int i, int c) { colours.emplace_back(i, c); };
    facadeServices().showKWDMarkPlane = [&](const std::vector<glm::ivec2>& r, int) { planes.push_back(r); };

    getBackends()->setActiveIDforMark();
    // The mark that is active at the time, 12, is coloured with 3, and chestMarkIdx keeps the
    // index.
    EXPECT_EQ(colours, (std::vector<std::pair<int, int>>{{12, 3}}));
    EXPECT_EQ(getBackends()->chestMarkIdx(), 12);
    getBackends()->releaseActiveId();
    EXPECT_EQ(active, -1);
    getBackends()->setActiveIDforMark();
    getBackends()->releaseActiveId();
    // After the release the active index is -1, so the second setActiveIDforMark has no mark to
    // colour and the list keeps its one entry. chestMarkIdx no longer gives 12 either.
    EXPECT_EQ(colours.size(), 1u);
    EXPECT_EQ(getBackends()->chestMarkIdx(), -1);

    getBackends()->kWDactiveMark(0);
    getBackends()->kWDactiveMark(1);
    getBackends()->kWDactiveMark(5);
    // Arguments 0 and 1 each show a plane and 5 shows none, which makes two calls out of three.
    // The two results differ just in the last range: {4, 7} for 0 and {0, 3} for 1.
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0], (std::vector<glm::ivec2>{{4, 7}, {0, 3}, {4, 7}}));
    EXPECT_EQ(planes[1], (std::vector<glm::ivec2>{{4, 7}, {0, 3}, {0, 3}}));

    // Without a placement the selections select nothing.
    EXPECT_EQ(getBackends()->faceMarkSelect(1, 10, 10), -100);
    EXPECT_EQ(getBackends()->faceMarkCoordSetSelect(10, 10, true), -100);

    m->fmi.assign(kFmiCount, 0);
    m->fmi[0] = 5; m->fmi[1] = 6; m->fmi[2] = 7;
    // Three of the first four entries are set and the fourth is still 0, which does not count as
    // having the initial points. Filling fmi[3] completes them.
    EXPECT_FALSE(getBackends()->isJSMHasInitKpts());
    m->fmi[3] = 8;
    EXPECT_TRUE(getBackends()->isJSMHasInitKpts());
    m->thirdParty = 1;
    EXPECT_TRUE(getBackends()->isJSMThirdParty());
    // The four initial points do not make the key points count as located: the two questions have
    // separate answers.
    EXPECT_FALSE(getBackends()->isJSMKeyPtsLocated());

    QSignalSpy light(getBackends(), &backends::getLightType);
    getBackends()->lightOnforThirdParty();
    // SetUp starts viewOption[0] at 0, so the 1 comes from this call.
    EXPECT_EQ(hub()->viewOption[0], 1);
    EXPECT_EQ(light.count(), 1);
}

namespace {
// Opens files through the facade with a model hub that owns what it reads.
class OpenRoute : public facadetest::HubModels {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without the
    // example model. TearDown still runs.
    void SetUp() override {
        HubModels::SetUp();
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(writeExampleModel(folder.path(), &error)) << error.toStdString();
        // The presenter captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. Each message is kept as "title|text", and messageType holds the type of the
        // latest one.
        setUserMessagePresenter([this](const QString& title, const QString& text, int type) {
            messages << title + "|" + text;
            messageType = type;
        });
    }
    void TearDown() override {
        setUserMessagePresenter(nullptr);
        // Models opened from a file are not in the base fixture's owned list. They are deleted
        // here, before the base TearDown overwrites the slot with null.
        delete hub()->JSM.exchange(nullptr);
        HubModels::TearDown();
    }
    QString model() const { return folder.path() + "/example.kiq"; }
    QTemporaryDir folder;
    QStringList messages;
    int messageType = -1;
};
}  // namespace

TEST_F(OpenRoute, OpensAModelFileAndReportsABrokenOne) {
    QSignalSpy opened(getBackends(), &backends::modelOpened);
    QSignalSpy failed(getBackends(), &backends::modelOpenFailed);
    testsupport::LogCapture log;
    // openFile takes a file URL here and a plain path further down; both must lead to the same
    // local file.
    ASSERT_TRUE(getBackends()->openFile(QUrl::fromLocalFile(model()).toString()));
    MeshOperationCls* first = hub()->JSM.load();
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->verts.size(), 1000u);
    // The image is set on this thread, whether or not the render thread's step has run.
    EXPECT_EQ(first->texture.size(), QImage(folder.path() + "/example.jpg").size());
    EXPECT_TRUE(log.contains("current file located in :" + model()));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), model());

    // A broken model file: the message in the user's language, the model stays.
    const QString broken = folder.path() + "/broken.kiq";
    {
        // Leaving the inner block closes the file and writes out its buffer, so openFile sees all
        // the bytes.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, '\x7f'));
    }
    EXPECT_FALSE(getBackends()->openFile(broken));
    // Runs whatever the failed opening has queued on this thread, so the checks below see its
    // signal and its message.
    QCoreApplication::processEvents();
    EXPECT_EQ(hub()->JSM.load(), first);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(log.contains(broken + " could not be read; the current model stays"));
    ASSERT_EQ(messages.size(), 1);
    // The reason follows the first line: the header's counts do not fit the file.
    EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("温馨提示|模型文件无法打开\n") + userMessageText("模型文件格式错误")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith("\n" + broken)) << messages[0].toStdString();
    EXPECT_EQ(messageType, 3);
    // A failed opening must not leave the "Empty" view render in place, or the model that stays in
    // the hub would not be drawn.
    EXPECT_FALSE(getRenderHubs()->hasViewRender("Empty"));

    // Other files and other places are not opened; a file of another type is reported.
    testsupport::LogCapture quiet;
    // The copy is a readable model, so its upper-case ending is the one thing that can get it
    // refused.
    QFile::copy(model(), folder.path() + "/copy.KIQ");
    EXPECT_FALSE(getBackends()->openFile(folder.path() + "/copy.KIQ"));
    EXPECT_FALSE(getBackends()->openFile(folder.path() + "/example.jpg"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(quiet.contains("current file located in"));
    EXPECT_TRUE(quiet.contains("example.jpg is not a model file (.kiq) nor an OBJ, STL or PLY mesh"));
    // One message from the broken file and two from the refused ones. The last, at index 2,
    // belongs to the .jpg.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[2].contains(userMessageText("不支持的模型文件类型"))) << messages[2].toStdString();
    EXPECT_FALSE(getBackends()->openFile("http://example.com/a.kiq"));
    EXPECT_TRUE(quiet.contains("not a local file"));
    EXPECT_EQ(hub()->JSM.load(), first);
    EXPECT_EQ(messages.size(), 3);
}

// An OBJ mesh chosen in the open dialog (as a file URL, upper-case ending) is imported and
// becomes the current model; a broken one is reported and the model stays.
TEST_F(OpenRoute, OpensAnImportedMesh) {
    const QString mesh = folder.path() + "/tetra.OBJ";
    {
        QFile f(mesh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A closed tetrahedron with edges of 10 along the axes. OBJ counts vertices from 1, and
        // the corner order makes the normals point outwards: face 1 3 2 gives (0, 0, -100), away
        // from the body.
        f.write("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    }
    QSignalSpy opened(getBackends(), &backends::modelOpened);
    ASSERT_TRUE(getBackends()->openFile(QUrl::fromLocalFile(mesh).toString()));
    MeshOperationCls* imported = hub()->JSM.load();
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(imported->thirdParty);
    EXPECT_EQ(imported->faces.size(), 5u);  // the placeholder face and the four
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), mesh);

    const QString broken = folder.path() + "/broken.ply";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The .ply ending is an accepted one, so this file gets past the type check and fails
        // while being read. That is why the log says "could not be imported" and not that the type
        // is unsupported.
        f.write("not a ply file");
    }
    testsupport::LogCapture log;
    EXPECT_FALSE(getBackends()->openFile(broken));
    QCoreApplication::processEvents();
    EXPECT_EQ(hub()->JSM.load(), imported);
    EXPECT_TRUE(log.contains(broken + " could not be imported; the current model stays"));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(broken)) << messages.last().toStdString();
}

// A frame that keeps drawing past the hold-off limit (here another thread holds the
// drawing): that one opening is dropped and reported, the shown model stays, and the next
// opening works.
TEST_F(OpenRoute, AHoldOffThatRunsOutDropsOnlyThatOpening) {
    ASSERT_TRUE(getBackends()->openFile(model()));
    MeshOperationCls* first = hub()->JSM.load();
    ASSERT_NE(first, nullptr);
    QSignalSpy failed(getBackends(), &backends::modelOpenFailed);
    backends::WaitLimits limits;
    // Far shorter than the time the other thread keeps the drawing, so the opening below has to
    // run out of time. The other limits keep their defaults.
    limits.holdDrawingMs = 50;
    getBackends()->setWaitLimits(limits);

    // holding tells the test that the thread has the drawing; done tells the thread to let go of
    // it.
    std::promise<void> holding, done;
    std::shared_future<void> over = done.get_future().share();
    std::thread frame([&] {
        auto lock = getRenderHubs()->holdDrawing(std::chrono::milliseconds(1000));
        holding.set_value();
        // The lock is held until done is set. The 60 seconds bound the wait, so the thread cannot
        // keep the drawing for ever.
        over.wait_for(std::chrono::seconds(60));
    });
    // Without this wait openFile could get the drawing before the thread does, and the opening
    // would succeed.
    holding.get_future().wait();
    testsupport::LogCapture log;
    const QString second = folder.path() + "/second.kiq";
    // A good copy of the model, so the hold-off is the one reason for the first failure, and the
    // same file can open later.
    ASSERT_TRUE(QFile::copy(model(), second));
    EXPECT_FALSE(getBackends()->openFile(second));
    // Must come before join, which would otherwise sit out the rest of the 60 seconds.
    done.set_value();
    frame.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(hub()->JSM.load(), first) << "the shown model stays";
    EXPECT_TRUE(log.contains(second + " not opened: the view kept drawing for more than 50 ms"));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(getRenderHubs()->hasViewRender("Empty")) << "the view draws the model again";

    // The limits belong to the object that getBackends() hands to every test, so the defaults are
    // put back for the tests that follow as well as for the next opening.
    getBackends()->setWaitLimits(backends::WaitLimits());
    EXPECT_TRUE(getBackends()->openFile(second));
    EXPECT_NE(hub()->JSM.load(), first);
}

TEST_F(OpenRoute, ReloadPutsTheShownModelsIntoFrontView) {
    ASSERT_TRUE(getBackends()->openFile(model()));
    MeshOperationCls* m = hub()->JSM.load();
    // The turn of 0.7 radians makes the model matrix differ from the base matrix, so the match
    // checked below has to come from updatMeshData.
    m->modelMatrix = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)) * m->baseMatrix;
    getBackends()->updatMeshData();
    facadetest::expectMatNear(m->modelMatrix, m->baseMatrix);
}

// A landmark moved on the surface (its face and position) is what the landmark save keeps:
// reopening the file shows it at its new place, on the corner nearest to it.
TEST_F(OpenRoute, ALandmarkMovedOnTheSurfaceSurvivesSaveAndReopen) {
    ASSERT_TRUE(getBackends()->openFile(model()));
    MeshOperationCls* m = hub()->JSM.load();
    ASSERT_NE(m, nullptr);
    const int slot = 30;
    ASSERT_GT(m->fmiFace.size(), size_t(slot));
    const int face = static_cast<int>(m->faces.size() / 3);
    // If the landmark were already on this face, the face check after reopening would pass even
    // when nothing had been saved.
    ASSERT_NE(m->fmiFace[slot], face);
    // The corner numbers are used without their sign, because they index verts.
    const int a = std::abs(m->faces[face].a), b = std::abs(m->faces[face].b), c = std::abs(m->faces[face].c);
    // The weights 0.7, 0.15 and 0.15 add up to 1, so the point lies on the face. The large first
    // weight pulls it towards corner a, the vertex expected in fmi.
    const glm::vec3 moved = 0.7f * m->verts[a].vert + 0.15f * m->verts[b].vert + 0.15f * m->verts[c].vert;
    // Just the face and the position are set. fmi is left alone, so its new value after the save
    // shows that saving derives the vertex from them.
    m->fmiFace[slot] = face;
    m->fmiCoords[slot] = moved;
    getBackends()->updateKIQtoDisk();
    EXPECT_EQ(m->fmi[slot], a) << "the landmark's vertex follows it";

    // The same path is read again, so the values below come from the file on disk and not from the
    // model edited above.
    ASSERT_TRUE(getBackends()->openFile(model()));
    MeshOperationCls* again = hub()->JSM.load();
    ASSERT_NE(again, m);
    EXPECT_EQ(again->fmiFace[slot], face);
    EXPECT_EQ(again->fmi[slot], a);
    // The position itself must survive the save. Snapping it to corner a would move it by much
    // more than this limit.
    EXPECT_LT(glm::distance(again->fmiCoords[slot], moved), 1e-4f);
}

// Opening a second file points the hub's record at it: model id, paths and side file.
TEST_F(OpenRoute, ASideFileNoteAfterOpeningASecondFileLandsInItsSideFile) {
    ASSERT_TRUE(getBackends()->openFile(model()));
    EXPECT_EQ(hub()->getModelId(), "example");
    EXPECT_EQ(hub()->getKIQpath(), model());
    const QString second = folder.path() + "/second.kiq";
    ASSERT_TRUE(QFile::copy(model(), second));
    ASSERT_TRUE(getBackends()->openFile(second));
    EXPECT_EQ(hub()->getModelId(), "second");
    EXPECT_EQ(hub()->getKIQpath(), second);
    // Id and side file follow from the file name: second.kiq gives the id "second" and second.json
    // in the same folder.
    EXPECT_EQ(hub()->getJsonPath(), folder.path() + "/second.json");
    EXPECT_TRUE(hub()->getPhoneNum().isEmpty());

    PlaneRecord plane;
    plane.origin = glm::vec3(1.0f, 2.0f, 3.0f);
    plane.normal = glm::vec3(0.0f, 0.0f, 1.0f);
    // No path is passed, so the note goes to the side file the hub currently points at. The reads
    // below name their files and so do not depend on the hub.
    JsonEditforModel("Plane").saveMirrorPlane(plane);
    PlaneRecord read;
    EXPECT_TRUE(JsonEditforModel("Plane", folder.path() + "/second.json", nullptr).readPlane(read));
    EXPECT_FLOAT_EQ(read.origin.y, 2.0f);
    // The first model's side file must hold no plane. Finding one would mean that the note had
    // followed the earlier record.
    EXPECT_FALSE(JsonEditforModel("Plane", folder.path() + "/example.json", nullptr).readPlane(read));
}
