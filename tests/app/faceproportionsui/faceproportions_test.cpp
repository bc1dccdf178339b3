// The facial proportion run of the "FaceAnalysis" singleton on the real head scan, read
// through the import route (the scan with its landmark file beside it), with the program's
// services and a render thread drawing the frames: the run ends within its limit, the face
// index it logs matches the scan's own landmark vertices, the display scores are valid, and
// a second run without pretreatment (it posts the tasks itself) finds the same results.
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/system/execontrol.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/analysis/faceconstructionanalysis.h"
#include "app/main/programwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/headscanfile.h"
#include "support/testsupport.h"

namespace {

// The number after `prefix` in the last log line holding it; NaN when none.
double loggedNumber(const testsupport::LogCapture& log, const QString& prefix) {
    double value = NAN;
    for (const QString& l : log.lines()) {
        const int at = l.indexOf(prefix);
        if (at < 0) continue;
        const QRegularExpressionMatch m =
            QRegularExpression("^[-+0-9.eE]+").match(l.mid(at + prefix.size()));
        if (m.hasMatch()) value = m.captured(0).toDouble();
    }
    return value;
}

struct RunResults {
    std::array<double, 5> deviations{};
    std::array<QString, 5> texts;
    QVector<QString> scores;
};

RunResults results(FaceConstructionAnalysis& f) {
    RunResults r;
    r.deviations = {f.getFacialShapeData(), f.getForeheadData(), f.getEyeData(), f.getNoseData(), f.getMouthData()};
    r.texts = {f.getFacialShapeIndex(), f.getForeheadIndex(), f.getEyeIndex(), f.getNoseIndex(), f.getMouthIndex()};
    r.scores = f.getFaceAnalysisScore();
    return r;
}

}  // namespace

TEST(FaceProportionsRealHead, RunsWithinItsLimitAndRepeatsWithoutPretreatment) {
    ORVEX_REQUIRE_SHARED_DATA();
    installProgramServices();
    *getCamera() = Camera();
    getCamera()->setViewport(800.f, 600.f, 0);
    FrameThread frames;
    ASSERT_TRUE(frames.ready()) << "no 4.5 core context";
    frames.start();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), dir.path() + "/ORVEX");
    const QString path = headscan::stageForImport(dir.path());
    ASSERT_FALSE(path.isEmpty());
    // Opened as the program opens a scan given on its command line: the hub reads it, makes it
    // current and posts its GPU step, whose binding builds the mark renderer's measure table.
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_TRUE(hub->loadThirdPartyMesh(path, "C0001", "K0001", 1));
    MeshOperationCls* m = hub->JSM.load();
    ASSERT_NE(m, nullptr);
    const auto measured = [] {
        markRender* r = getMarkRender();
        if (!r) return false;
        std::lock_guard<std::recursive_mutex> lock(r->mutex());
        return r->analysisMeasures[0].size() >= size_t(3 * kProportionMeasureCount);
    };
    ASSERT_TRUE(testsupport::pumpEventsUntil(measured, 120000)) << "the scan was not bound with its measure table";
    const auto steps = modelGpuSteps();
    markRender* marks = getMarkRender();
    ASSERT_NE(marks, nullptr);
    glm::vec3 lateral, vertical, depth;
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        lateral = marks->frameLateral, vertical = marks->frameVertical, depth = marks->frameDepth;
    }

    // The face index by hand: the face height is the length of V68 - V8 across the lateral
    // axis, the cheek width the lateral extent of V15 - V1.
    const auto V = [&](int k) { return m->verts[size_t(m->fmi[size_t(k)])].vert; };
    const glm::vec3 h = V(68) - V(8), w = V(15) - V(1);
    const double m1 = glm::length(h - glm::dot(h, lateral) * lateral);
    const double m2 = glm::length(w - glm::dot(w, depth) * depth - glm::dot(w, vertical) * vertical);

    FaceConstructionAnalysis* analysis = getFaceConstructionAnalysis();
    const auto limit = getRenderHubs()->waitLimits().idle;
    RunResults first;
    {
        testsupport::LogCapture log;
        analysis->pretreatment();
        const auto start = std::chrono::steady_clock::now();
        analysis->totalFaceAnalysis();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * limit);
        ASSERT_TRUE(analysis->lastRunSucceeded()) << log.lines().join("\n").toStdString();
        EXPECT_NEAR(loggedNumber(log, "facial index1 = ") / 100.0, m2 / m1, 1e-3);
        int scoreLines = 0;
        for (const QString& l : log.lines()) scoreLines += l.contains("faceAnalysisScore[");
        EXPECT_EQ(scoreLines, 6);
        first = results(*analysis);
        // The run's log lines, for a person to read.
        QFile out(testsupport::artifactsDir() + "/faceproportions-realhead.log");
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            out.write(log.lines().join("\n").toUtf8());
    }
    ASSERT_EQ(first.scores.size(), 6);
    for (const QString& s : first.scores) {
        const double v = s.toDouble();
        EXPECT_TRUE((v > 0.0 && v <= 5.0) || s == "3.00") << s.toStdString();
    }
    for (double d : first.deviations) EXPECT_TRUE(d >= -1.0 && d <= 1.0) << d;
    for (size_t i = 1; i < 5; ++i) EXPECT_FALSE(first.texts[i].isEmpty()) << i;  // the shape may have none

    // No pretreatment: the run posts the two tasks itself instead of waiting for ever.
    {
        testsupport::LogCapture log;
        analysis->totalFaceAnalysis();
        ASSERT_TRUE(analysis->lastRunSucceeded()) << log.lines().join("\n").toStdString();
    }
    const RunResults second = results(*analysis);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(second.deviations[i], first.deviations[i], 1e-9) << i;
        EXPECT_EQ(second.texts[i], first.texts[i]) << i;
    }
    EXPECT_EQ(second.scores, first.scores);

    // A run whose tasks do not end within the scene's time limit keeps the results it has.
    // The render thread is held until the run has stopped waiting: a short limit alone
    // races the tasks, which a loaded machine may still run before the run looks again.
    {
        const renderHubs::WaitLimits saved = getRenderHubs()->waitLimits();
        renderHubs::WaitLimits quick = saved;
        quick.idle = std::chrono::milliseconds(1);
        auto held = std::make_shared<std::atomic<bool>>(false), release = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(steps->postTask([held, release] {
            *held = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Looks at the release flag every millisecond (the test sets it once the run has
            // returned), two minutes at the most.
            while (!*release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return held->load(); }, 120000)) << "the render thread was not held";
        getRenderHubs()->setWaitLimits(quick);
        testsupport::LogCapture log;
        analysis->pretreatment();
        analysis->totalFaceAnalysis();
        getRenderHubs()->setWaitLimits(saved);
        *release = true;
        EXPECT_FALSE(analysis->lastRunSucceeded());
        EXPECT_TRUE(log.contains("did not end within"));
        EXPECT_EQ(analysis->getFaceAnalysisScore(), first.scores);
        EXPECT_EQ(analysis->getEyeIndex(), first.texts[2]);
        // The late tasks still end.
        EXPECT_TRUE(testsupport::pumpEventsUntil(
            [&] { return getRenderHubs()->pendingTaskCount() == 0 && marks->chinPointReady.load(); }, 120000));
    }

    // Without a model a run keeps the results it has.
    std::atomic<bool> released{false};
    ASSERT_TRUE(steps->postTask([&released, steps, m] {
        steps->releaseTexture(*m);
        steps->releaseModelBuffers(*m);
        released = true;
    }));
    EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return released.load(); }, 120000));
    std::unique_ptr<MeshOperationCls> closed(hub->JSM.exchange(nullptr));
    {
        testsupport::LogCapture log;
        analysis->totalFaceAnalysis();
        EXPECT_FALSE(analysis->lastRunSucceeded());
        EXPECT_TRUE(log.contains("no current model"));
    }
    EXPECT_EQ(analysis->getFaceAnalysisScore(), first.scores);
    frames.stop();
}

TEST(FaceProportionsSingleton, InvokablesInOrderAndEmptyBeforeARun) {
    const char* names[] = {"totalFaceAnalysis", "getFacialShapeData", "getFacialShapeIndex", "getForeheadData",
                           "getForeheadIndex", "getEyeData", "getEyeIndex", "getNoseData", "getNoseIndex",
                           "getMouthData", "getMouthIndex", "getFaceAnalysisScore", "setChinAnalysisFlag",
                           "pretreatment"};
    const QMetaObject& meta = FaceConstructionAnalysis::staticMetaObject;
    QStringList invokables;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Method) invokables << meta.method(i).name();
    QStringList expected;
    for (const char* n : names) expected << n;
    EXPECT_EQ(invokables, expected);

    FaceConstructionAnalysis fresh;
    EXPECT_TRUE(fresh.getNoseIndex().isEmpty());
    EXPECT_TRUE(fresh.getFacialShapeIndex().isEmpty());
    EXPECT_EQ(fresh.getEyeData(), 0.0);
    EXPECT_EQ(fresh.getFaceAnalysisScore(), QVector<QString>(6, "3.00"));
}
