// Teaching lines through the "SkinAnalysis" singleton with the program's wiring and a
// stand-in render thread: strokes over a flat grid (the pick is replaced by the grid's own
// projection: view pixel (x, y) -> model point (x / 10, y / 10, 0)), the undo stack, the
// overlay, the side file, choosing and erasing, and the double-eyelid panel's close.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/skin/skinanalysisbackendscls.h"
#include "app/commands/undobackends.h"
#include "core/system/usermessage.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/wiring/teardownservices.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/programwiring.h"
#include "app/main/registerqmltypes.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "render/passes/streamhubs.h"
#include "support/meshfixtures.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

namespace {

constexpr int kCells = 20;  // grid of 20 x 20 unit cells

// The face of the grid under p (z ignored), -1 outside.
int faceUnder(const MeshOperationCls& m, const glm::vec3& p) {
    for (std::size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& t = m.faces[f];
        const glm::vec2 a(m.verts[std::size_t(t.a)].vert), b(m.verts[std::size_t(t.b)].vert),
            c(m.verts[std::size_t(t.c)].vert), q(p);
        const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
        const float l1 = ((b.y - c.y) * (q.x - c.x) + (c.x - b.x) * (q.y - c.y)) / d;
        const float l2 = ((c.y - a.y) * (q.x - c.x) + (a.x - c.x) * (q.y - c.y)) / d;
        if (l1 >= -1e-6f && l2 >= -1e-6f && l1 + l2 <= 1.0f + 1e-6f) return int(f);
    }
    return -1;
}

// The values UIBackend's mesureValueChanged carries while it lives (GUI thread).
struct ValueLog {
    std::vector<float> values;
    std::vector<bool> extras;
    QMetaObject::Connection link;
    ValueLog() {
        link = QObject::connect(getBackends(), &backends::mesureValueChanged, [this](float x, bool extra) {
            values.push_back(x);
            extras.push_back(extra);
        });
    }
    ~ValueLog() { QObject::disconnect(link); }
};

// A half cylinder of radius r around the y axis, facing +z: x = r sin(a), z = r cos(a),
// a in [-90, 90] degrees every 2 degrees, rows at y = -15, -5, 5, 15.
std::unique_ptr<MeshOperationCls> halfCylinder(float r) {
    std::vector<glm::vec3> p;
    const int columns = 91;
    const float rows[] = {-15.0f, -5.0f, 5.0f, 15.0f};
    for (float y : rows)
        for (int k = 0; k < columns; ++k) {
            const float a = glm::radians(-90.0f + 2.0f * float(k));
            p.emplace_back(r * std::sin(a), y, r * std::cos(a));
        }
    std::vector<glm::ivec3> f;
    for (int j = 0; j + 1 < 4; ++j)
        for (int k = 0; k + 1 < columns; ++k) {
            const int a = j * columns + k, b = a + 1, c = a + columns, d = c + 1;
            f.emplace_back(a, b, d);
            f.emplace_back(a, d, c);
        }
    return meshfix::makeMesh(p, f);
}

// A stroke list as the mask canvas hands it: six parameters, then the points.
QVariantList stroke(const std::vector<QPoint>& points) {
    QVariantList l{1, 3, 0, 0, 10, "#ff0000"};
    for (const QPoint& p : points) l.append(p);
    return l;
}

// Landmarks on the grid's vertices and a 256 x 128 texture: the eye of 36..41 on slot 0,
// the eye of 42..47 on slots 0 and 1 (its crop takes the second slot's rectangle).
void giveEyes(MeshOperationCls& m) {
    m.texture = QImage(256, 128, QImage::Format_RGB888);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) m.texture.setPixelColor(x, y, QColor(x, 2 * y, 0));
    m.fmi.assign(68, 1);
    for (VertItem& v : m.verts) v.uvs[0] = v.uvs[1] = glm::vec2(0.0f);
    const int first[4] = {36, 39, 20, 41}, second[4] = {42, 45, 23, 47};
    const glm::vec2 corner[4] = {{-0.05f, 0.0f}, {0.05f, 0.0f}, {0.0f, -0.1f}, {0.0f, 0.1f}};
    for (int k = 0; k < 4; ++k) {
        m.fmi[std::size_t(first[k])] = 2 + k;
        m.fmi[std::size_t(second[k])] = 10 + k;
        m.verts[std::size_t(2 + k)].uvs[0] = glm::vec2(0.25f, 0.5f) + corner[k];
        m.verts[std::size_t(10 + k)].uvs[0] = glm::vec2(0.5f, 0.5f) + corner[k];
        m.verts[std::size_t(10 + k)].uvs[1] = glm::vec2(0.75f, 0.5f) + corner[k];
    }
}

using Store = TeachingLineStore;

class TeachingLines : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        // Notices are recorded, not shown (the program's box would wait for a click).
        setUserMessagePresenter([](const QString&, const QString& text, int) { notices().append(text); });
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(until([] { return getMarkRender() != nullptr && getClipRender() != nullptr; }))
            << "the render thread made no mark or clip renderer";
        model_ = meshfix::grid(kCells, kCells);
        jsonHubs::getInstance()->JSM.store(model_.get());
        jsonHubs::getInstance()->pointRecordAtModelFile(dir_.path() + "/scan.kiq");
        savedPick_ = facadeServices().pickPoints;
        MeshOperationCls* m = model_.get();
        facadeServices().pickPoints = [m, this](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer a;
            a.answered = true;
            if (!pickTable_.empty()) {  // fixed answers, in order
                for (std::size_t i = 0; i < points.size(); ++i) {
                    a.ids.push_back(1.0f);
                    a.points.push_back(pickTable_[i % pickTable_.size()]);
                }
                return a;
            }
            for (const glm::ivec2& s : points) {
                const glm::vec3 p(s.x / 10.0f, s.y / 10.0f, 0.0f);
                a.ids.push_back(float(faceUnder(*m, p)));
                a.points.push_back(p);
            }
            return a;
        };
        getUndoBackends()->clear();
        for (Store::List l : {Store::Lines, Store::SignName, Store::EyelidBorder}) store().clear(l);
        store().finishErase(false);
        store().takeEraseDone();
        store().choose(-1);
        store().setMaskOutline(nullptr);
    }
    void TearDown() override {
        skin()->unShowTeachingLines("lines");
        getUndoBackends()->clear();
        settle();
        for (Store::List l : {Store::Lines, Store::SignName, Store::EyelidBorder}) store().clear(l);
        facadeServices().pickPoints = savedPick_;
        clearCurrentModel();
        settle();
    }
    static QStringList& notices() {
        static QStringList list;
        return list;
    }
    static SkinAnalysisBackendsCls* skin() { return getSkinAnalysis(); }
    static Store& store() { return skin()->lineStore(); }
    static void settle() {
        ASSERT_TRUE(testsupport::pumpEventsUntil(
            [] { return getRenderHubs()->pendingTaskCount() == 0 && getRenderHubs()->isIdle(); }, 60000));
    }
    static bool until(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 60000); }
    QJsonArray stored(const QString& key) const {
        return JsonDocumentCls::instance().getArray(jsonHubs::getInstance()->getJsonPath(), key);
    }
    bool hasKey(const QString& key) const {
        return JsonDocumentCls::instance().getVariant(jsonHubs::getInstance()->getJsonPath(), key).isValid();
    }
    // Draws one surface line and waits for its step.
    void draw(const std::vector<QPoint>& points, const QString& type) {
        const std::size_t before = store().size(Store::surfaceList(type));
        skin()->drawLine(stroke(points), "#00ff00", 2, type);
        ASSERT_TRUE(until([&] { return store().size(Store::surfaceList(type)) == before + 1; }));
        settle();
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_;
    std::function<FacadePickAnswer(const std::vector<glm::ivec2>&)> savedPick_;
    std::vector<glm::vec3> pickTable_;
};

}  // namespace

TEST_F(TeachingLines, ADrawnLineIsSavedReportedReloadedAndUndone) {
    ValueLog values;
    skin()->showTeachingLines(false, "lines");
    EXPECT_TRUE(getRenderHubs()->hasOverlayRender("showTeachingLines"));
    // 30 pixels along x, then 40 along y: 3 + 4 model units (densified to pixel steps).
    draw({{20, 20}, {50, 20}, {50, 60}}, "lines");
    const std::vector<Store::Record> lines = store().records(Store::Lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(Store::polylineLength(lines[0]->pts), 7.0f, 1e-4f);
    EXPECT_EQ(lines[0]->color, glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(lines[0]->width, 2);
    ASSERT_TRUE(until([&] { return !values.values.empty(); }));
    EXPECT_NEAR(values.values.back(), 7.0f, 1e-4f);
    ASSERT_EQ(stored("lines").size(), 1);
    EXPECT_EQ(stored("lines").at(0).toObject().value("width").toInt(), 2);

    // Read back from the side file: the same points.
    skin()->deleteTeachingLines("lines");
    skin()->loadTeachingLines("lines");
    const std::vector<Store::Record> back = store().records(Store::Lines);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0]->pts.size(), lines[0]->pts.size());
    for (std::size_t i = 0; i < back[0]->pts.size(); ++i)
        EXPECT_LT(glm::distance(back[0]->pts[i], lines[0]->pts[i]), 1e-4f) << i;

    // Undo removes the drawn record (its own, not the reloaded one) and saves.
    getUndoBackends()->undo();
    settle();
    EXPECT_EQ(store().size(Store::Lines), 1u) << "the reloaded copy is another record";
    skin()->deleteTeachingLines("lines");
    getUndoBackends()->redo();
    ASSERT_TRUE(until([] { return store().size(Store::Lines) == 1; }));
    EXPECT_EQ(store().records(Store::Lines)[0], lines[0]) << "the command kept its record";
    getUndoBackends()->undo();
    ASSERT_TRUE(until([] { return store().size(Store::Lines) == 0; }));
    settle();
    EXPECT_TRUE(stored("lines").isEmpty());
}

// Lines are held while their panel shows them (or any is held); those only in the side file
// are not, so a removal's save leaves them as they are stored.
TEST_F(TeachingLines, LinesAreHeldWhileShownOrDrawn) {
    EXPECT_FALSE(skin()->holdsTeachingLines("lines")) << "the panel was never opened";
    skin()->showTeachingLines(false, "lines");
    EXPECT_TRUE(skin()->holdsTeachingLines("lines")) << "shown, even without a line";
    draw({{20, 20}, {50, 20}}, "lines");
    skin()->unShowTeachingLines("lines");
    EXPECT_FALSE(skin()->holdsTeachingLines("lines")) << "the panel closed; the line is only stored";
    ASSERT_EQ(stored("lines").size(), 1);
    EXPECT_FALSE(skin()->holdsTeachingLines("nonsense"));
}

TEST_F(TeachingLines, StrokesOffTheModelOrOfOnePointPushNothing) {
    const int before = getUndoBackends()->undoStack.count();
    skin()->drawLine(stroke({{-50, -50}, {-10, -80}}), "#ff0000", 2, "lines");      // off the grid
    skin()->drawLine(stroke({{20, 20}}), "#ff0000", 2, "lines");                     // seven entries
    skin()->drawLine(stroke({{1, 5}, {-3, 5}}), "#ff0000", 2, "lines");              // one point on it
    skin()->drawLine(stroke({{20, 20}, {60, 20}}), "#ff0000", 2, "nonsense");        // unknown type
    settle();
    EXPECT_EQ(getUndoBackends()->undoStack.count(), before);
    EXPECT_EQ(store().size(Store::Lines), 0u);
    EXPECT_FALSE(hasKey("lines"));
}

TEST_F(TeachingLines, SignatureStrokesAreNeitherSavedNorMeasured) {
    ValueLog values;
    skin()->drawLine(stroke({{12, 30}, {40, 31}}));
    ASSERT_TRUE(until([] { return store().size(Store::SignName) == 1; }));
    settle();
    EXPECT_TRUE(values.values.empty());
    EXPECT_FALSE(hasKey("signName"));
    const QVariantList data = skin()->getSignNameData();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].toList(), (QVariantList{QPoint(12, 30), QPoint(40, 31)}));
    skin()->saveTeachingLines("signName", true);
    EXPECT_EQ(stored("signName").at(0).toObject().value("pts").toString(), "12,30,0,40,31,0");
}

TEST_F(TeachingLines, ChoosingErasingAndSavingTheEyelidBorders) {
    draw({{20, 20}, {100, 20}}, "eyelidBorder");   // y = 2
    draw({{20, 140}, {100, 140}}, "eyelidBorder"); // y = 14
    const std::vector<Store::Record> borders = store().records(Store::EyelidBorder);
    EXPECT_FALSE(hasKey("eyelidBorder")) << "borders are saved by the panel, not by the step";

    struct Case {
        QPoint at;
        int chosen;
    };
    const Case cases[] = {{{60, 30}, 0}, {{60, 130}, 1}, {{60, 80}, -1}, {{-20, 20}, -1}, {{150, 20}, -1}};
    for (const Case& c : cases) {
        skin()->erasingTheTeachingLineByMousePt(c.at.x(), c.at.y(), "eyelidBorder");
        EXPECT_EQ(skin()->choosedLineIndex(), c.chosen) << c.at.x() << "," << c.at.y();
    }
    const int before = getUndoBackends()->undoStack.count();
    skin()->eraseTheTeachingLineChoosed("eyelidBorder");  // nothing chosen
    EXPECT_EQ(getUndoBackends()->undoStack.count(), before);

    // Erase the first, save at once: the save waits for the step.
    skin()->erasingTheTeachingLineByMousePt(60, 25, "eyelidBorder");
    skin()->eraseTheTeachingLineChoosed("eyelidBorder");
    skin()->saveTeachingLines("eyelidBorder", false);
    EXPECT_EQ(store().records(Store::EyelidBorder), (std::vector<Store::Record>{borders[1]}));
    ASSERT_EQ(stored("eyelidBorder").size(), 1);
    EXPECT_EQ(skin()->choosedLineIndex(), -1);

    // Undo puts it back at its index.
    getUndoBackends()->undo();
    ASSERT_TRUE(until([] { return store().size(Store::EyelidBorder) == 2; }));
    EXPECT_EQ(store().records(Store::EyelidBorder), borders);
    settle();

    // Erasing both, then saving, stores an empty array.
    for (const QPoint& at : {QPoint(60, 140), QPoint(60, 20)}) {
        skin()->erasingTheTeachingLineByMousePt(at.x(), at.y(), "eyelidBorder");
        ASSERT_NE(skin()->choosedLineIndex(), -1);
        skin()->eraseTheTeachingLineChoosed("eyelidBorder");
        skin()->saveTeachingLines("eyelidBorder", false);
    }
    settle();
    EXPECT_EQ(store().size(Store::EyelidBorder), 0u);
    EXPECT_TRUE(hasKey("eyelidBorder"));
    EXPECT_TRUE(stored("eyelidBorder").isEmpty());

    // An empty list without an erase keeps what is stored.
    JsonDocumentCls::instance().setArray(jsonHubs::getInstance()->getJsonPath(), "eyelidBorder",
                                         QJsonArray{QJsonObject{{"color", "1,0,0,1"}, {"pts", "0.25,0.25,3"}, {"width", 2}}});
    skin()->saveTeachingLines("eyelidBorder", false);
    EXPECT_EQ(stored("eyelidBorder").size(), 1);
}

TEST_F(TeachingLines, AnErasePastTheEndStillEndsTheChoice) {
    draw({{20, 20}, {100, 20}}, "lines");
    store().choose(5);
    skin()->eraseTheTeachingLineChoosed("lines");
    ASSERT_TRUE(until([] { return skin()->choosedLineIndex() == -1; }));
    settle();
    EXPECT_TRUE(store().eraseDone());
    EXPECT_EQ(store().size(Store::Lines), 1u);
    // A save on the render thread never waits: a pending erase there is skipped.
}

TEST_F(TeachingLines, DeletedListsLeaveTheCommandsTheirRecords) {
    draw({{20, 20}, {100, 20}}, "lines");
    draw({{20, 50}, {100, 50}}, "eyelidBorder");
    skin()->erasingTheTeachingLineByMousePt(60, 50, "eyelidBorder");
    skin()->eraseTheTeachingLineChoosed("eyelidBorder");
    ASSERT_TRUE(until([] { return store().size(Store::EyelidBorder) == 0; }));
    skin()->deleteTeachingLines("lines");
    skin()->unShowTeachingLines("eyelidBorder");
    settle();
    // Undo and redo every command over the emptied lists.
    for (int k = 0; k < 3; ++k) getUndoBackends()->undo();
    settle();
    EXPECT_EQ(store().size(Store::Lines), 0u);
    EXPECT_EQ(store().size(Store::EyelidBorder), 0u);
    for (int k = 0; k < 3; ++k) getUndoBackends()->redo();
    settle();
    EXPECT_EQ(store().size(Store::Lines), 1u);
    EXPECT_EQ(store().size(Store::EyelidBorder), 0u);
    getUndoBackends()->clear();
    settle();
}

TEST_F(TeachingLines, FacesFollowARemovalThroughTheFacade) {
    draw({{20, 20}, {100, 20}}, "lines");
    const std::vector<int> before = store().records(Store::Lines)[0]->faceIds;
    ASSERT_TRUE(bool(facadeServices().remapTeachingLineFaces));
    facadeServices().remapTeachingLineFaces([](int face, const glm::vec3&) { return face + 1000; });
    const std::vector<int> after = store().records(Store::Lines)[0]->faceIds;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] + 1000);
}

TEST_F(TeachingLines, StrokeMeasuresReportDistanceAndAngles) {
    ValueLog values;
    // Picks 3 and 4 units apart.
    EXPECT_TRUE(skin()->drawEuclideanLine(stroke({{20, 20}, {50, 60}})));
    ASSERT_TRUE(until([&] { return values.values.size() == 1; })) << notices().join("; ").toStdString();
    EXPECT_NEAR(values.values[0], 5.0f, 1e-4f);
    EXPECT_TRUE(values.extras[0]);
    // A right angle at the second point, in space and in the view plane.
    skin()->drawAngle(stroke({{50, 20}, {20, 20}, {20, 50}}));
    ASSERT_TRUE(until([&] { return values.values.size() == 2; }));
    EXPECT_NEAR(values.values[1], 90.0f, 1e-3f);
    skin()->drawPlaneAngle(stroke({{50, 20}, {20, 20}, {20, 50}}));
    ASSERT_TRUE(until([&] { return values.values.size() == 3; }));
    EXPECT_NEAR(values.values[2], 90.0f, 1e-3f);
    EXPECT_EQ(getUndoBackends()->undoStack.count(), 0) << "measures are previews";

    // Lists the measures do not take, and points off the model: nothing.
    skin()->drawAngle(stroke({{50, 20}, {20, 20}}));                        // 8 entries
    skin()->drawAngle(stroke({{50, 20}, {20, 20}, {20, 50}, {30, 30}}));    // 10 entries
    skin()->drawPlaneAngle(stroke({{50, 20}, {20, 20}}));
    EXPECT_FALSE(skin()->drawEuclideanLine(stroke({{20, 20}})));
    EXPECT_FALSE(skin()->drawEuclideanLine(stroke({{20, 20}, {-50, -50}})));
    skin()->drawProjectLine(stroke({{20, 20}, {-50, -50}}));
    settle();
    EXPECT_EQ(values.values.size(), 3u);
}

TEST_F(TeachingLines, TheProjectedLineFollowsAHalfCylinder) {
    const float r = 30.0f;
    std::unique_ptr<MeshOperationCls> cylinder = halfCylinder(r);
    MeshOperationCls* m = cylinder.get();
    jsonHubs::getInstance()->JSM.store(m);
    std::atomic<bool> ready{false};
    getRenderHubs()->addTask([m, &ready] {
        if (!getShaderHubs()->initShaders().ok()) ADD_FAILURE() << "the shader programs did not build";
        if (clipRender* clip = getClipRender()) clip->fillSubroutineTables();
        getStreamHubs()->createObjects();
        getMeshRender()->genModelBuffers(*m);
        getRenderHubs()->bindModel(m);
        ready = true;
    });
    ASSERT_TRUE(until([&] { return ready.load(); }));

    ValueLog values;
    testsupport::LogCapture log;
    pickTable_ = {{0.0f, 0.0f, r}, {r, 0.0f, 0.0f}};  // 90 degrees apart on the surface
    skin()->drawProjectLine(stroke({{100, 100}, {200, 100}}));
    ASSERT_TRUE(until([&] { return !values.values.empty(); }))
        << log.lines().join("\n").toStdString();
    const float quarter = float(M_PI) * r / 2.0f;
    EXPECT_NEAR(values.values[0], quarter, 0.01f * quarter);
    EXPECT_GT(values.values[0], r * std::sqrt(2.0f) + 1.0f) << "not the chord";
    EXPECT_FALSE(values.extras[0]);
    const std::vector<Store::Record> lines = store().records(Store::Lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->color, glm::vec4(255.0f));
    EXPECT_EQ(lines[0]->width, 1);
    EXPECT_LT(glm::distance(lines[0]->pts.front(), glm::vec3(0, 0, r)), 0.1f);
    EXPECT_LT(glm::distance(lines[0]->pts.back(), glm::vec3(r, 0, 0)), 0.1f);
    EXPECT_EQ(stored("lines").size(), 1);

    // Reopened from the side file: every point where it was drawn (each was saved on its own
    // face, not flattened onto one).
    {
        const std::vector<glm::vec3> drawn = lines[0]->pts;
        skin()->deleteTeachingLines("lines");
        skin()->loadTeachingLines("lines");
        const std::vector<Store::Record> back = store().records(Store::Lines);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(back[0]->pts.size(), drawn.size());
        // Stored as 255 in every channel, read back as white without a complaint.
        EXPECT_EQ(back[0]->color, glm::vec4(1.0f));
        EXPECT_FALSE(log.contains("clamped")) << log.lines().join("\n").toStdString();
        float maxDeviation = 0.0f;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            maxDeviation = std::max(maxDeviation, glm::distance(back[0]->pts[i], drawn[i]));
            // On the faceted cylinder: at most r (1 - cos 1°) inside its radius.
            const float fromAxis = glm::length(glm::vec2(back[0]->pts[i].x, back[0]->pts[i].z));
            EXPECT_LE(fromAxis, r + 1e-3f) << i;
            EXPECT_GE(fromAxis, r * std::cos(glm::radians(1.0f)) - 1e-3f) << i;
        }
        EXPECT_LT(maxDeviation, 1e-4f);
        QFile report(QDir(testsupport::artifactsDir()).filePath("projected-line.txt"));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        report.write(QString("max_dev_mm=%1\npoints=%2\n").arg(double(maxDeviation), 0, 'g', 6).arg(drawn.size()).toUtf8());
    }

    // Points beside the surface: the cut between them is empty, nothing is added.
    pickTable_ = {{100.0f, 0.0f, 100.0f}, {120.0f, 0.0f, 100.0f}};
    skin()->drawProjectLine(stroke({{100, 100}, {200, 100}}));
    ASSERT_TRUE(until([&] { return log.contains("the cut (0 points) is not one path"); }));
    EXPECT_EQ(values.values.size(), 1u);
    EXPECT_EQ(store().size(Store::Lines), 1u);

    std::atomic<bool> released{false};
    getRenderHubs()->addTask([m, &released] {
        meshRender::releaseModelBuffers(*m);
        released = true;
    });
    ASSERT_TRUE(until([&] { return released.load(); }));
    skin()->clear();
    jsonHubs::getInstance()->JSM.store(model_.get());  // the scene serves tasks only with a model
}

TEST_F(TeachingLines, ClosingTheDoubleEyelidPanelSavesTheBordersItDrew) {
    skin()->showTeachingLines(true, "eyelidBorder");
    draw({{20, 20}, {100, 20}}, "eyelidBorder");
    draw({{20, 80}, {100, 90}}, "eyelidBorder");
    EXPECT_FALSE(hasKey("eyelidBorder"));
    getLeftToolPlugIn()->destructionForQml2_2(false, false, false, false);
    settle();
    ASSERT_EQ(stored("eyelidBorder").size(), 2);
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender("showTeachingLines"));
    EXPECT_EQ(store().size(Store::EyelidBorder), 0u);
    // Opening again reads them back.
    skin()->showTeachingLines(true, "eyelidBorder");
    EXPECT_EQ(store().size(Store::EyelidBorder), 2u);
}

TEST_F(TeachingLines, RulerLinesLiveInTheSetting) {
    skin()->writeRulerLines({1, 120, 2, 300});
    EXPECT_EQ(skin()->readRulerLines(), (QVariantList{1, 120, 2, 300}));
    EXPECT_EQ(skin()->findnearestRulerLine(118, 500, 3), 0);
    EXPECT_EQ(skin()->findnearestRulerLine(50, 298, 3), 2);
    EXPECT_EQ(skin()->findnearestRulerLine(50, 50, 3), -1);
    EXPECT_EQ(skin()->findnearestRulerLine(300, 10, 3), 2);
    skin()->writeRulerLines({1, 120, 2});
    EXPECT_TRUE(skin()->readRulerLines().isEmpty());
    skin()->writeRulerLines({});
    EXPECT_TRUE(skin()->readRulerLines().isEmpty());
}

TEST_F(TeachingLines, TheToolTearDownRemovesTheRegionMask) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    QFile mask(dir_.filePath("freemask.bmp"));
    ASSERT_TRUE(mask.open(QIODevice::WriteOnly));
    mask.write("BM");
    mask.close();
    ASSERT_TRUE(bool(tearDownServices().deleteFreemaskImg));
    tearDownServices().deleteFreemaskImg();
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("freemask.bmp")));
    tearDownServices().deleteFreemaskImg();  // nothing there: nothing happens
    QDir::setCurrent(before);
}

TEST_F(TeachingLines, TextLabelsAreKeptSavedAndFollowTheModel) {
    skin()->deleteTxtLabelFrees();
    Camera* camera = getCamera();
    const glm::vec2 viewBefore(camera->width, camera->height);
    camera->setViewport(640, 480, 0);  // the picks lie inside the view
    skin()->createTxtLabelFreePos(QPoint(30, 40), QPoint(300, 50));
    skin()->createTxtLabelFreePos(QPoint(60, 40), QPoint(400, 50));
    skin()->saveTxtinTxtLabelFrees(QPoint(300, 50), QPoint(310, 60), "a;b 50%");
    skin()->saveTxtinTxtLabelFrees(QPoint(1, 1), QPoint(2, 2), "nobody");  // no label there
    skin()->deleteTxtinTxtLabelFrees(QPoint(400, 50));
    skin()->saveTxtLabelFrees();
    const QJsonArray saved = stored("txtlabelfree");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).toObject().value("ptBegin").toString(), "3,4,0");
    EXPECT_EQ(saved.at(0).toObject().value("ptEnd").toString(), "310,60");
    EXPECT_EQ(saved.at(0).toObject().value("text").toString(), "a;b 50%");

    // Shown again from the side file: the rebuild string once, then the anchors at each frame.
    skin()->deleteTxtLabelFrees();
    QStringList rebuilt, moved;
    const auto c1 = QObject::connect(skin(), &SkinAnalysisBackendsCls::multiTxtLabelFreereConstruction, skin(),
                                     [&](const QString& s) { rebuilt << s; });
    const auto c2 = QObject::connect(skin(), &SkinAnalysisBackendsCls::multiTxtLabelFreeMove, skin(),
                                     [&](const QString& s) { moved << s; });
    skin()->showTxtLabelFrees();
    EXPECT_EQ(skin()->txtLabelFrees.size(), 1u);
    EXPECT_TRUE(getMarkRender()->hasOverlay());
    getRenderHubs()->redraw = true;
    ASSERT_TRUE(until([&] { return !rebuilt.isEmpty() && !moved.isEmpty(); }));
    const QStringList fields = rebuilt.first().split(';');
    ASSERT_EQ(fields.size(), 6) << rebuilt.first().toStdString();
    EXPECT_EQ(fields.mid(2, 3), (QStringList{"310", "60", "a%3Bb 50%25"}));
    EXPECT_EQ(QUrl::fromPercentEncoding(fields[4].toUtf8()), "a;b 50%");
    EXPECT_EQ(moved.last(), fields[0] + ";" + fields[1] + ";") << "the anchor where the rebuild put it";
    skin()->unShowMarkRender();
    EXPECT_FALSE(getMarkRender()->hasOverlay());
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // The render thread's signals arrive as posted calls, which a disconnect does not take back:
    // deliver those already posted while the two lists still exist.
    QCoreApplication::sendPostedEvents(skin(), QEvent::MetaCall);
    skin()->deleteTxtLabelFrees();
    camera->setViewport(viewBefore.x, viewBefore.y, 0);
}

TEST_F(TeachingLines, TheRegionMaskIsOutlinedOnTheSurface) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    cv::Mat mask(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_TRUE(cv::imwrite(dir_.filePath("freemask.bmp").toStdString(), mask));
    EXPECT_FALSE(skin()->displayEdgeLineByFreeMaskImg()) << "all black";
    mask(cv::Rect(30, 40, 91, 61)).setTo(cv::Scalar(0, 0, 255));  // pixels 30..120 x 40..100
    ASSERT_TRUE(cv::imwrite(dir_.filePath("freemask.bmp").toStdString(), mask));
    const int undo = getUndoBackends()->undoStack.count();
    EXPECT_TRUE(skin()->displayEdgeLineByFreeMaskImg());
    ASSERT_TRUE(until([] { return store().maskOutline() != nullptr; }));
    settle();
    EXPECT_EQ(getUndoBackends()->undoStack.count(), undo) << "a preview, not an undo entry";
    EXPECT_EQ(store().size(Store::Lines), 0u) << "an outline is not a teaching line";
    const TeachingLine line = *store().maskOutline();
    EXPECT_EQ(line.color, glm::vec4(1.0f));
    EXPECT_EQ(line.width, 1);
    // The outline of the rectangle (3..12 x 4..10 model units), walked round and closed.
    ASSERT_GE(line.pts.size(), 5u);
    EXPECT_LT(glm::distance(line.pts.front(), line.pts.back()), 1e-4f);
    for (const glm::vec3& p : line.pts) {
        const bool onEdge = std::fabs(p.x - 3.0f) < 1e-3f || std::fabs(p.x - 12.0f) < 1e-3f ||
                            std::fabs(p.y - 4.0f) < 1e-3f || std::fabs(p.y - 10.0f) < 1e-3f;
        EXPECT_TRUE(onEdge) << p.x << ", " << p.y;
    }
    EXPECT_NEAR(Store::polylineLength(line.pts), 2.0f * (9.0f + 6.0f), 1e-3f);

    // A cut leaves a smaller region: only its outline shows (the one it cut goes).
    mask(cv::Rect(30, 40, 91, 61)).setTo(cv::Scalar(0, 0, 0));
    mask(cv::Rect(50, 60, 41, 21)).setTo(cv::Scalar(0, 0, 255));  // pixels 50..90 x 60..80
    ASSERT_TRUE(cv::imwrite(dir_.filePath("freemask.bmp").toStdString(), mask));
    const Store::Record first = store().maskOutline();
    EXPECT_TRUE(skin()->displayEdgeLineByFreeMaskImg());
    ASSERT_TRUE(until([&] { return store().maskOutline() != first; }));
    settle();
    EXPECT_NEAR(Store::polylineLength(store().maskOutline()->pts), 2.0f * (4.0f + 2.0f), 1e-3f);
    EXPECT_EQ(store().size(Store::Lines), 0u);

    // Saving the lines (as the next stroke of 画线 does) writes no outline.
    draw({{20, 150}, {100, 150}}, "lines");
    ASSERT_EQ(stored("lines").size(), 1) << "the drawn line only";
    EXPECT_EQ(store().size(Store::Lines), 1u);

    // The region cut away entirely: no outline; the mask removed: none either.
    mask.setTo(cv::Scalar(0, 0, 0));
    ASSERT_TRUE(cv::imwrite(dir_.filePath("freemask.bmp").toStdString(), mask));
    EXPECT_FALSE(skin()->displayEdgeLineByFreeMaskImg());
    EXPECT_EQ(store().maskOutline(), nullptr);
    mask(cv::Rect(50, 60, 41, 21)).setTo(cv::Scalar(0, 0, 255));
    ASSERT_TRUE(cv::imwrite(dir_.filePath("freemask.bmp").toStdString(), mask));
    EXPECT_TRUE(skin()->displayEdgeLineByFreeMaskImg());
    ASSERT_TRUE(until([] { return store().maskOutline() != nullptr; }));
    settle();
    skin()->deleteFreemaskImg();
    EXPECT_EQ(store().maskOutline(), nullptr);
    QDir::setCurrent(before);
}

TEST_F(TeachingLines, EyeCropsReachThePictureAndAStrokeIsOneUndoEntry) {
    MeshOperationCls& m = *model_;
    giveEyes(m);
    CFaceKeyPointsDisplay* picture = getFaceKeyPointsDisplay();
    skin()->setEyeAreaImage(0);  // no crops yet: nothing
    skin()->actionDoubleEdgedEyelid();
    ASSERT_TRUE(skin()->eyeAreaImages);
    const QImage texture = m.texture;
    m.texture.fill(Qt::black);  // a retouch replacing the texture leaves the crops as they were

    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        skin()->setEyeAreaImage(i);
        shown[i] = picture->currentImage();
        ASSERT_FALSE(shown[i].isNull()) << i;
        const cv::Rect2f r = skin()->eyeAreaImages->rects[std::size_t(i)];
        EXPECT_EQ(shown[i].pixelColor(0, 0), texture.pixelColor(int(std::lround(r.x)), int(std::lround(r.y)))) << i;
    }
    EXPECT_EQ(shown[0].size(), shown[1].size());
    EXPECT_GT(skin()->eyeAreaImages->rects[1].x, 100.0f) << "the second slot (the first slot's starts at 65)";
    for (int index : {-1, 2, 7}) {  // other indices change nothing
        skin()->setEyeAreaImage(index);
        EXPECT_EQ(picture->currentImage(), shown[1]) << index;
    }

    // A stroke of many moves leaves one undo entry; a release alone nothing.
    const int before = getUndoBackends()->undoStack.count();
    skin()->textureDoubleEyelidRemoveAction(5, 5, 10, true);
    EXPECT_EQ(getUndoBackends()->undoStack.count(), before);
    for (int i = 0; i < 30; ++i) skin()->textureDoubleEyelidRemoveAction(10 + i, 20, 10);
    EXPECT_EQ(getUndoBackends()->undoStack.count(), before);
    skin()->textureDoubleEyelidRemoveAction(40, 20, 10, true);
    EXPECT_EQ(getUndoBackends()->undoStack.count(), before + 1);
    settle();

    skin()->deleteDoubleEdgedEyelid();
    EXPECT_FALSE(skin()->eyeAreaImages);
    // Without landmarks: crops empty, shown as an empty picture.
    m.fmi.clear();
    m.texture = texture;
    skin()->actionDoubleEdgedEyelid();
    skin()->setEyeAreaImage(0);
    EXPECT_TRUE(picture->currentImage().isNull());
    skin()->deleteDoubleEdgedEyelid();
}

namespace {
std::vector<std::string>& qmlProblems() {
    static std::vector<std::string> m;
    return m;
}
void collectQmlProblem(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The key-point picture's provider belongs to the program's engine, not to the test's.
    if (text.contains("Invalid image provider")) return;
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) qmlProblems().push_back(text.toStdString());
}
}  // namespace

TEST_F(TeachingLines, TheEyeCropViewAndTheTeachingViewLoadAndReachTheBackend) {
    registerQmlTypes();
    giveEyes(*model_);
    qmlProblems().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlProblem);
    QQmlEngine engine;
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nItem { width: 800; height: 600\n  EyeAreaCropView { objectName: \"crop\" }\n}\n",
                          QUrl("qrc:/toolViews/eye_crop_test_host.qml"));
        std::unique_ptr<QObject> host(component.create());
        ASSERT_TRUE(host) << component.errorString().toStdString();
        QObject* crop = host->findChild<QObject*>("crop");
        ASSERT_TRUE(crop);
        QVariant r;
        ASSERT_TRUE(QMetaObject::invokeMethod(crop, "open", Q_RETURN_ARG(QVariant, r)));
        EXPECT_TRUE(skin()->eyeAreaImages);
        QObject* picture = crop->findChild<QObject*>("eyeAreaPicture");
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->property("source").toString().startsWith("image://wuguan/"));
        // The brush: 10 to start, the wheel scales it by 0.9 or 1.1 (rounded up) within 5..50;
        // a step down takes at least 1 (rounding up alone would stop it at 9).
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 10.0);
        ASSERT_TRUE(QMetaObject::invokeMethod(crop, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, -120)));
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 9.0);
        ASSERT_TRUE(QMetaObject::invokeMethod(crop, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, -120)));
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 8.0);
        ASSERT_TRUE(QMetaObject::invokeMethod(crop, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, 120)));
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 9.0) << "8 x 1.1 rounded up";
        for (int i = 0; i < 40; ++i) QMetaObject::invokeMethod(crop, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, 120));
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 50.0);
        for (int i = 0; i < 40; ++i) QMetaObject::invokeMethod(crop, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, -120));
        EXPECT_EQ(crop->property("brushRadius").toDouble(), 5.0);
        ASSERT_TRUE(QMetaObject::invokeMethod(crop, "close", Q_RETURN_ARG(QVariant, r)));
        EXPECT_FALSE(skin()->eyeAreaImages);
    }
    {
        // The eyelid erase bar's brush: 20 to start, the same wheel rule within 5..60.
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nItem { width: 800; height: 600\n  EyelidEraseBar { objectName: \"bar\" }\n}\n",
                          QUrl("qrc:/toolViews/eyelid_bar_test_host.qml"));
        std::unique_ptr<QObject> host(component.create());
        ASSERT_TRUE(host) << component.errorString().toStdString();
        QObject* bar = host->findChild<QObject*>("bar");
        ASSERT_TRUE(bar);
        QVariant r;
        EXPECT_EQ(bar->property("brushRadius").toDouble(), 20.0);
        for (int i = 0; i < 40; ++i) QMetaObject::invokeMethod(bar, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, -120));
        EXPECT_EQ(bar->property("brushRadius").toDouble(), 5.0) << "a shrinking brush reaches the smallest radius";
        for (int i = 0; i < 40; ++i) QMetaObject::invokeMethod(bar, "wheelStep", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, 120));
        EXPECT_EQ(bar->property("brushRadius").toDouble(), 60.0);
    }
    {
        // The teaching view shows the saved lines when it opens and hides them when it goes.
        QQmlComponent component(&engine, QUrl("qrc:/toolViews/5-4.qml"));
        std::unique_ptr<QObject> view(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(getRenderHubs()->hasOverlayRender("showTeachingLines"));
        view.reset();
        EXPECT_FALSE(getRenderHubs()->hasOverlayRender("showTeachingLines"));
    }
    qInstallMessageHandler(previous);
    for (const std::string& p : qmlProblems()) ADD_FAILURE() << p;
}

// The signature display of the teaching view: the dialog's signNameDisplay reaches the
// display button, which shows the kept signature over the view; the dialog says what kind
// of scan is signed (the backend's two queries).
TEST_F(TeachingLines, TheSignatureDisplayButtonFollowsTheSignatureDialog) {
    registerQmlTypes();
    qmlProblems().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlProblem);
    {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/toolViews/5-4.qml"));
        std::unique_ptr<QObject> view(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        QObject* button = view->findChild<QObject*>("teachingSignatureShow");
        QObject* shown = view->findChild<QObject*>("teachingSignatureView");
        ASSERT_TRUE(button && shown);
        EXPECT_FALSE(button->property("enabled").toBool()) << "no signature kept with the scan";

        // A stroke in the dialog, saved: the dialog emits signNameDisplay(true).
        skin()->drawLine(stroke({{12, 30}, {40, 31}, {60, 50}}));
        ASSERT_TRUE(until([] { return store().size(Store::SignName) == 1; }));
        skin()->saveTeachingLines("signName", false);
        emit skin()->signNameDisplay(true);
        EXPECT_TRUE(button->property("enabled").toBool());
        EXPECT_FALSE(shown->property("visible").toBool());
        QVariant r;
        ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "showSignature", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, true)));
        EXPECT_TRUE(shown->property("visible").toBool());
        const QVariantList strokes = shown->property("strokes").toList();
        ASSERT_EQ(strokes.size(), 1);
        EXPECT_EQ(strokes[0].toList().size(), 3);
        EXPECT_TRUE(button->property("checked").toBool());

        // Cleared in the dialog: nothing to show, the button goes off.
        emit skin()->signNameDisplay(false);
        EXPECT_FALSE(shown->property("visible").toBool());
        EXPECT_FALSE(button->property("enabled").toBool());

        // The dialog names the scan it signs.
        QObject* dialog = view->findChild<QObject*>("teachingSignatureDialog");
        QObject* state = view->findChild<QObject*>("signatureScanState");
        ASSERT_TRUE(dialog && state);
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "open", Q_RETURN_ARG(QVariant, r)));
        const QString expected = QString::fromUtf8(skin()->isMeshOriginals() ? "派生扫描" : "原始扫描") + " · " +
                                 QString::fromUtf8(skin()->isDoctorConfirmedMesh() ? "医生已确认" : "医生未确认");
        EXPECT_EQ(state->property("text").toString(), expected);
    }
    qInstallMessageHandler(previous);
    for (const std::string& p : qmlProblems()) ADD_FAILURE() << p;
}
