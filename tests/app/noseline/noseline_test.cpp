// The nose key points and the distances between two scans along a line, on the real head
// (head_mm.obj) as current model and a copy made here, every vertex moved 2 mm along the
// depth axis with the same matrices, as second model; the render scene runs on a render
// thread of the test. Truths: ray casts against the copy on the CPU.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "app/headperimeter/headscene.h"
#include "app/commands/showcrossviewdist.h"
#include "core/io/writetxt2disk.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/simulation/morphbackends.h"
#include "support/scopedtable.h"

using namespace std::chrono_literals;

namespace {

constexpr float kShift = 2.0f;

// The signed distance along the line through o (direction dir) between the current
// model's and the copy's hits nearest to o, as the cross-line measure defines it.
double expectedDistance(const MeshOperationCls& current, const MeshOperationCls& copy, const glm::dvec3& o,
                        const glm::dvec3& dir) {
    auto nearest = [&](const MeshOperationCls& m) {
        double best = 1e300;
        for (const auto& [t, face] : headscene::lineHits(m, o, dir))
            if (std::abs(t) < std::abs(best)) best = t;
        return best;
    };
    const double tA = nearest(current), tB = nearest(copy);
    const double d = glm::length((tA - tB) * dir);
    return tA > tB ? -d : d;
}

std::vector<ClipLineRecord> keptLines() {
    ContrastAnalysis* c = getContrastAnalysis();
    std::lock_guard<std::mutex> lock(c->clipLineMutex);
    return c->clipLineRecords;
}

class NoseLine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!headscene::haveHead()) GTEST_SKIP() << "real scan not found in " << testsupport::sharedDataDir().toStdString();
        meshHooks().bodyType = [] { return 1; };
        meshHooks().desktopFolder = [this] { return desktop.path(); };
        model = headscene::loadHead();
        copy = headscene::loadHead();
        ASSERT_TRUE(model && copy);
        const glm::vec3 shift = kShift * model->getCsysZ();
        for (size_t v = 1; v < copy->verts.size(); ++v) copy->verts[v].vert += shift;
        if (GetParam()) {
            // The copy lists its faces the other way round.
            std::reverse(copy->faces.begin() + 1, copy->faces.end());
            std::reverse(copy->uvSelectors.begin() + 1, copy->uvSelectors.end());
            for (size_t f = 1; f < copy->faces.size(); ++f) copy->faces[f].index = int(f);
        }
        model->setViewMode(1);
        copy->setViewMode(1);
        ASSERT_EQ(model->modelMatrix, copy->modelMatrix);
        scene = std::make_unique<headscene::Scene>(model.get(), copy.get());
        ASSERT_TRUE(scene->ready());
        {
            ContrastAnalysis* c = getContrastAnalysis();
            std::lock_guard<std::mutex> lock(c->clipLineMutex);
            c->clipLineRecords.clear();
            c->currentClipLine = ClipLineRecord();
        }
        QObject::connect(getBackends(), &backends::lengthValueChanged, &receiver, [this](float v) { lengths.push_back(v); });
    }
    void TearDown() override {
        if (!model) return;
        QObject::disconnect(getBackends(), nullptr, &receiver, nullptr);
        mb.clearPickxy();
        scene.reset();
    }
    QString noseFile() const {
        QFile f(writeTxt2Disk::filePath(desktop.path()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScopedTable<MeshHooks> saved{meshHooks()};
    QTemporaryDir desktop;
    std::unique_ptr<MeshOperationCls> model, copy;
    std::unique_ptr<headscene::Scene> scene;
    morphBackends mb;
    QObject receiver;
    std::vector<float> lengths;
};

TEST_P(NoseLine, KeyPointsAreTheSevenNoseVerticesAndAreShown) {
    mb.initNoseKeyPtsinCrossView();
    const std::vector<int>& keys = model->noseKeyPts;
    ASSERT_EQ(keys.size(), 7u);
    const std::vector<int>& L = model->fmi;
    EXPECT_EQ(keys[0], L[27]);
    EXPECT_EQ(keys[1], L[28]);
    EXPECT_EQ(keys[2], L[29]);
    EXPECT_EQ(keys[3], L[30]);
    EXPECT_EQ(keys[5], L[69]);
    EXPECT_EQ(keys[6], L[33]);
    // The midpoint: the vertex facing forward nearest to the line through the middle of 30
    // and 69 along the depth axis (where the horizontal and sagittal planes meet).
    const glm::dvec3 M = glm::dvec3(model->fmiCoords[30] + model->fmiCoords[69]) / 2.0;
    const glm::dvec3 X(model->getCsysX()), Y(model->getCsysY()), Z(model->getCsysZ());
    const glm::dvec3 axis = glm::normalize(glm::cross(X, Y));
    int best = -1;
    double bestD = 1e300;
    for (size_t v = 1; v < model->verts.size(); ++v) {
        if (glm::dot(glm::dvec3(model->verts[v].norm), Z) < 0) continue;
        const glm::dvec3 r = glm::dvec3(model->verts[v].vert) - M;
        const double d = glm::length(r - glm::dot(r, axis) * axis);
        if (d < bestD - 1e-9) {
            bestD = d;
            best = int(v);
        }
    }
    EXPECT_EQ(keys[4], best);
    EXPECT_LT(glm::distance(glm::dvec3(model->verts[size_t(keys[4])].vert), M), 15.0) << "on the nose, near M";
    auto* marks = dynamic_cast<markRender*>(getRenderHubs()->markRenderer());
    ASSERT_NE(marks, nullptr);
    std::lock_guard<std::recursive_mutex> lock(marks->mutex());
    ASSERT_EQ(marks->keyPointPositions.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(marks->keyPointPositions[i], model->verts[size_t(keys[i])].vert);
    EXPECT_EQ(marks->markColors(), std::vector<int32_t>(7, 2));
}

TEST_P(NoseLine, BatchWritesTheHeaderAndOneSignedDistancePerKeyPoint) {
    mb.initNoseKeyPtsinCrossView();
    ASSERT_EQ(model->noseKeyPts.size(), 7u);
    mb.doCommandNoseLineParams(true);
    const QStringList lines = noseFile().split('\n');
    ASSERT_EQ(lines.size(), 10) << noseFile().toStdString();  // blank, header, 7 values, the end
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "___") << "no client open: the header's fields are empty";
    for (size_t i = 0; i < 7; ++i) {
        const VertItem& v = model->verts[size_t(model->noseKeyPts[i])];
        const double expected = expectedDistance(*model, *copy, glm::dvec3(v.vert), glm::dvec3(v.norm));
        const QString& text = lines[int(i) + 2];
        EXPECT_TRUE(QRegularExpression("^-?[0-9]+\\.[0-9]{2}$").match(text).hasMatch()) << text.toStdString();
        EXPECT_NEAR(text.toDouble(), expected, 0.005 + 1e-3) << "key point " << i;
        EXPECT_GT(expected, 0.0) << "the copy lies in front of key point " << i;
    }
    EXPECT_EQ(lines[9], "");
    const std::vector<ClipLineRecord> kept = keptLines();
    ASSERT_EQ(kept.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(kept[i].distance, lines[int(i) + 2].toDouble(), 0.006);
    getUndoBackends()->undo();
    ASSERT_TRUE(getRenderHubs()->waitIdle(60000ms));
    EXPECT_EQ(keptLines().size(), 6u) << "undo removes the last kept line";
    mb.doCommandNoseLineParams(false);
    EXPECT_TRUE(keptLines().empty());
    EXPECT_EQ(getUndoBackends()->undoStack.count(), 0);
}

TEST_P(NoseLine, CrossLineOnTheViewEdgeDoesNothingAndAMissSwitchesTheRayOff) {
    int picks = 0;
    bool hit = true;
    mb.pickPointsService = [&](const std::vector<PickPoint>& p) {
        ++picks;
        PickResult r;
        r.ok = true;
        r.ids.assign(p.size(), hit ? 5.0f : -1.0f);
        r.points.assign(p.size(), glm::vec3(1, 2, 3));
        return r;
    };
    mb.rayLine = {glm::vec3(7), glm::vec3(0, 0, 1), true};
    for (const PickPoint& p : {PickPoint{headscene::kW, 10, 1}, PickPoint{10, headscene::kH, 1}, PickPoint{headscene::kW + 5, 900, 1}})
        mb.prepareCrosslineParam(unsigned(p.x), unsigned(p.y), false);
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(mb.currentCommand, nullptr);
    EXPECT_EQ(mb.rayLine.point, glm::vec3(7));

    {
        ContrastAnalysis* c = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(c->clipLineMutex);
        c->currentClipLine.distance = 3.5;
    }
    mb.prepareCrosslineParam(10, 10, false);  // face 5: the ray along its vertex normals
    EXPECT_TRUE(mb.rayLine.active);
    EXPECT_EQ(mb.rayLine.point, glm::vec3(1, 2, 3));
    ASSERT_NE(dynamic_cast<showCrossViewDist*>(mb.currentCommand), nullptr);
    // The preview measures on the render thread: the miss comes after it, as a person's next
    // move does (a preview still measuring would hand in its distance after the miss).
    ASSERT_TRUE(getRenderHubs()->waitIdle(60000ms));
    hit = false;
    mb.prepareCrosslineParam(11, 10, false);
    EXPECT_FALSE(mb.rayLine.active);
    ContrastAnalysis* c = getContrastAnalysis();
    std::lock_guard<std::mutex> lock(c->clipLineMutex);
    EXPECT_EQ(c->currentClipLine.distance, 0.0);
}

TEST_P(NoseLine, ClipLineThroughTheNoseRidgeMeasuresTheShift) {
    mb.showClipLineforTwoMesh();
    EXPECT_TRUE(mb.clipLineDone.load());
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !lengths.empty();
    }));
    EXPECT_NEAR(lengths.front(), 2.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(FaceOrders, NoseLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "CopyFacesReversed" : "SameFaceOrder"; });

// The point comparison (智能标注) of a scan with a copy of itself shown through its
// registration: the copy's vertices moved by a rigid T and its registration T^-1, so each key
// point's line passes through a vertex of the registered copy (and along the edges of the
// faces around it). Every point reads 0; on a copy with a bump of known height pushed out
// along the normals around landmark 29, that point reads the bump's height.
struct PairCase {
    const char* name;
    double bumpHeight;  // mm at landmark 29 (0: no bump)
    float degrees;      // the copy's turn about (1, 2, 3) ...
    glm::vec3 shift;    // ... and shift (mm), undone by its registration
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class NoseLinePair : public ::testing::TestWithParam<PairCase> {
protected:
    void SetUp() override {
        if (!headscene::haveHead()) GTEST_SKIP() << "real scan not found in " << testsupport::sharedDataDir().toStdString();
        meshHooks().bodyType = [] { return 1; };
        meshHooks().desktopFolder = [this] { return desktop.path(); };
        model = headscene::loadHead();
        copy = headscene::loadHead();
        ASSERT_TRUE(model && copy);
        registered = copy->verts;
        const int centre = model->fmi[29];
        const glm::vec3 c = model->verts[size_t(centre)].vert;
        const double h = GetParam().bumpHeight, sigma = 8.0;
        const glm::mat4 T = glm::translate(glm::mat4(1.0f), GetParam().shift) *
                            glm::rotate(glm::mat4(1.0f), glm::radians(GetParam().degrees), glm::normalize(glm::vec3(1, 2, 3)));
        for (size_t v = 1; v < copy->verts.size(); ++v) {
            glm::vec3 p = copy->verts[v].vert;
            const double d = glm::length(p - c);
            if (h > 0.0 && d < 3.0 * sigma) p += float(h * std::exp(-d * d / (2.0 * sigma * sigma))) * copy->verts[v].norm;
            registered[v].vert = p;
            copy->verts[v].vert = glm::vec3(T * glm::vec4(p, 1.0f));
        }
        copy->rtModel = glm::inverse(T);
        model->setViewMode(1);
        copy->setViewMode(1);
        scene = std::make_unique<headscene::Scene>(model.get(), copy.get());
        ASSERT_TRUE(scene->ready());
        ContrastAnalysis* contrast = getContrastAnalysis();
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->clipLineRecords.clear();
    }
    void TearDown() override {
        if (!model) return;
        mb.clearPickxy();
        scene.reset();
    }
    QString noseFile() const {
        QFile f(writeTxt2Disk::filePath(desktop.path()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScopedTable<MeshHooks> saved{meshHooks()};
    QTemporaryDir desktop;
    std::unique_ptr<MeshOperationCls> model, copy;
    std::vector<VertItem> registered;  // the copy's vertices where its registration shows them
    std::unique_ptr<headscene::Scene> scene;
    morphBackends mb;
};

TEST_P(NoseLinePair, EveryKeyPointReadsTheDistanceToTheRegisteredCopy) {
    mb.initNoseKeyPtsinCrossView();
    ASSERT_EQ(model->noseKeyPts.size(), 7u);
    mb.doCommandNoseLineParams(true);
    const QStringList lines = noseFile().split('\n');
    ASSERT_EQ(lines.size(), 10) << noseFile().toStdString();
    // The truth: the bump along the key point's own normal, measured on the CPU against the
    // copy as registered (the bump at landmark 29 itself is the height pushed out there).
    MeshOperationCls truthCopy;
    truthCopy.verts = registered;
    truthCopy.faces = copy->faces;
    double worst = 0.0;
    for (size_t i = 0; i < 7; ++i) {
        const VertItem& v = model->verts[size_t(model->noseKeyPts[i])];
        double expected = 0.0;
        if (GetParam().bumpHeight > 0.0) {
            double best = 1e300;
            for (const auto& [t, face] : headscene::lineHits(truthCopy, glm::dvec3(v.vert), glm::dvec3(v.norm)))
                if (std::abs(t) < std::abs(best)) best = t;
            expected = best * glm::length(glm::dvec3(v.norm));
        }
        const QString& text = lines[int(i) + 2];
        SCOPED_TRACE("key point " + std::to_string(i) + ": " + text.toStdString());
        EXPECT_NEAR(text.toDouble(), expected, 0.05);
        worst = std::max(worst, std::abs(text.toDouble() - expected));
    }
    if (GetParam().bumpHeight > 0.0) {
        EXPECT_NEAR(lines[4].toDouble(), GetParam().bumpHeight, 0.05) << "landmark 29 reads the bump's height";
    } else {
        std::cout << "point comparison of a scan and its moved copy: largest reading " << worst << " mm" << std::endl;
        EXPECT_LE(worst, 0.05);
    }
}

// The same through many points: the 70 landmarks and every 40th vertex facing forward, each
// measured along its own normal against the copy (the batch measures whatever the key-point
// list holds). A line through a vertex of the registered copy, or along one of its edges, still
// meets it there: no point reads a far hit, none reads nothing.
class NoseLineManyPoints : public NoseLinePair {};

TEST_P(NoseLineManyPoints, ManyPointsOfTheFaceReadTheRegisteredCopy) {
    std::vector<int> keys;
    for (int v : model->fmi)
        if (v > 0) keys.push_back(v);
    const glm::vec3 Z = model->getCsysZ();
    for (size_t v = 1; v < model->verts.size(); v += 40)
        if (glm::dot(model->verts[v].norm, Z) > 0.3f) keys.push_back(int(v));
    model->noseKeyPts = keys;
    testsupport::LogCapture log;
    mb.doCommandNoseLineParams(true);
    QStringList values = noseFile().split('\n').mid(2);
    values.removeAll(QString());
    EXPECT_FALSE(log.contains("no value written")) << "a point read nothing";
    ASSERT_EQ(values.size(), int(keys.size()));
    int far = 0;
    double worst = 0.0;
    for (const QString& v : values) {
        worst = std::max(worst, std::abs(v.toDouble()));
        far += std::abs(v.toDouble()) > 0.05 ? 1 : 0;
    }
    std::cout << keys.size() << " points: " << far << " read more than 0.05 mm, the largest " << worst << " mm" << std::endl;
    EXPECT_EQ(far, 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, NoseLinePair,
                         ::testing::Values(PairCase{"SameScanMoved", 0.0, 4.0f, {2.0f, -3.0f, 1.5f}},
                                           PairCase{"SameScanTurnedFurther", 0.0, 17.0f, {-6.0f, 4.0f, 9.5f}},
                                           PairCase{"SameScanShiftedFar", 0.0, 0.5f, {40.0f, 25.0f, -30.0f}},
                                           PairCase{"SameScanInPlace", 0.0, 0.0f, {0.0f, 0.0f, 0.0f}},
                                           PairCase{"BumpAtLandmark29", 3.0, 4.0f, {2.0f, -3.0f, 1.5f}}),
                         [](const ::testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });
// The two moves under which the old edge test lost a point's near hit.
INSTANTIATE_TEST_SUITE_P(Pairs, NoseLineManyPoints,
                         ::testing::Values(PairCase{"SameScanMoved", 0.0, 4.0f, {2.0f, -3.0f, 1.5f}},
                                           PairCase{"SameScanTurnedFurther", 0.0, 17.0f, {-6.0f, 4.0f, 9.5f}}),
                         [](const ::testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });

TEST(NoseLineAlone, ClipLineWithoutASecondScanReturnsAtOnce) {
    morphBackends mb;
    testsupport::LogCapture log;
    mb.showClipLineforTwoMesh();
    EXPECT_FALSE(mb.clipLineDone.load());
    EXPECT_TRUE(log.contains("showClipLineforTwoMesh: no model; nothing shown"));
}

}  // namespace
