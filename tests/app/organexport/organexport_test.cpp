// The organ export of the comparison through the program's own wiring, run by a stand-in
// render thread: two 1 mm grids, the second with a spherical cap (R 50, h 10) and a smaller
// one, both inside the nose mask of a face's 70 landmarks laid flat on the grids. The job
// exports the larger cap as a closed OBJ on a temporary Desktop; the organ view shows it and
// leaves no "diffView" behind; without a volume set nothing is written or signalled; file
// names never leave their folder and two exports in one second get two files.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/records/jsonhubs.h"
#include "app/comparison/autovolumejobs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/simulation/morphbackends.h"
#include "app/simulation/organexportjob.h"
#include "app/wiring/viewwiring.h"
#include "app/main/registerqmltypes.h"
#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/passes/organmesh.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/meshfixtures.h"
#include "support/renderscenetest.h"
#include "support/syntheticface.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"

namespace {

constexpr int kView = 400;
constexpr int kHalf = 100;  // the grids span -100 .. 100 mm in x and y
constexpr double kPi = 3.14159265358979323846;
// The view's scale: the grid across 0.85 of the view height seen from the default camera.
constexpr float kScale = 0.85f / 100.0f;

struct Cap {
    glm::dvec2 centre;
    double R, h;
    double height(double x, double y) const {
        const double rr = (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y);
        return rr < R * R ? std::max(0.0, std::sqrt(R * R - rr) - (R - h)) : 0.0;
    }
    double volumeMl() const { return kPi * h * h * (3.0 * R - h) / 3.0 / 1000.0; }
};

// The synthetic face's landmarks laid flat on the grid: its lateral axis along x, its
// vertical one along -y, scaled by 3 so that the nose region (brow heads 21, 22 to the
// nostrils 31, 35 and the nose base 33: 72 to 90 mm wide, 180 mm high) holds a disc of
// radius 36 about the origin; each landmark is the grid vertex nearest to it (landmarks
// past the grid's edge take the edge's vertex).
void layFace(MeshOperationCls& m) {
    const std::vector<glm::vec3> face = syntheticFace();
    m.fmi.assign(face.size(), 0);
    m.fmiCoords.assign(face.size(), glm::vec3(0.0f));
    for (size_t k = 0; k < face.size(); ++k) {
        const int i = std::clamp(int(std::lround(3.0f * face[k].z)), -kHalf, kHalf) + kHalf;
        const int j = std::clamp(int(std::lround(-3.0f * face[k].y)), -kHalf, kHalf) + kHalf;
        m.fmi[k] = meshfix::gridIndex(2 * kHalf, i, j);
        m.fmiCoords[k] = m.verts[size_t(m.fmi[k])].vert;
    }
}

// A 200 x 200 grid of 1 mm cells about the origin with the caps raised on it, the face laid
// on it, shown from the front at the test's scale.
MeshOperationCls* makeScan(const std::vector<Cap>& caps) {
    auto m = meshfix::grid(2 * kHalf, 2 * kHalf, -float(kHalf), -float(kHalf));
    for (size_t v = 1; v < m->verts.size(); ++v) {
        glm::vec3& p = m->verts[v].vert;
        for (const Cap& c : caps) p.z += float(c.height(p.x, p.y));
    }
    layFace(*m);
    m->baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(kScale));
    m->modelMatrix = m->targetMatrix = m->transitionMatrix = m->baseMatrix;
    return m.release();
}

// Positions welded by value and triangles of an OBJ file.
struct Surface {
    std::vector<glm::dvec3> verts;
    std::vector<std::array<int, 3>> faces;
};
Surface readWelded(const QString& path) {
    Surface out;
    ImportedGeometry g;
    std::string error;
    if (!readObjGeometry(path, g, error)) return out;
    std::map<std::tuple<float, float, float>, int> ids;
    std::vector<int> map;
    for (const glm::vec3& p : g.positions) {
        auto it = ids.emplace(std::make_tuple(p.x, p.y, p.z), int(out.verts.size())).first;
        if (it->second == int(out.verts.size())) out.verts.emplace_back(p);
        map.push_back(it->second);
    }
    for (const auto& t : g.triangles) out.faces.push_back({map[size_t(t[0])], map[size_t(t[1])], map[size_t(t[2])]});
    return out;
}

// Directed edges of the surface not met exactly once, with their reverse exactly once.
// Where the two scans coincide (outside the cap) the written surface has both scans' faces
// on one another in opposite windings and zero-height band faces: such pairs and faces
// enclose nothing and are left out first.
int openEdges(const Surface& s) {
    using Tri = std::array<int, 3>;
    auto canonical = [](Tri t) {
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        return t;
    };
    std::map<Tri, int> count;
    for (const auto& f : s.faces)
        if (f[0] != f[1] && f[1] != f[2] && f[0] != f[2]) ++count[canonical(f)];
    for (auto& [t, n] : count) {
        const Tri reversed = canonical({t[0], t[2], t[1]});
        auto it = count.find(reversed);
        if (t < reversed && it != count.end()) {
            const int pairs = std::min(n, it->second);
            n -= pairs;
            it->second -= pairs;
        }
    }
    std::map<std::pair<int, int>, int> edges;
    for (const auto& [t, n] : count)
        for (int k = 0; k < 3; ++k) edges[{t[size_t(k)], t[size_t((k + 1) % 3)]}] += n;
    int open = 0;
    for (const auto& [e, n] : edges) {
        if (n == 0) continue;
        const auto back = edges.find({e.second, e.first});
        if (n != 1 || back == edges.end() || back->second != 1) ++open;
    }
    return open;
}

class OrganExport : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installViewServices();  // the program's own wiring
        registerQmlTypes();
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(tmp_.isValid());
        savedDir_ = QDir::currentPath();
        QDir::setCurrent(tmp_.path());  // the working folder of "freemask.bmp"
        desktop_ = tmp_.filePath("Desktop");
        savedDesktop_ = meshHooks().desktopFolder;
        meshHooks().desktopFolder = [this] { return desktop_; };
        *getCamera() = Camera();
        getCamera()->setViewport(float(kView), float(kView), 0);
        AutoVolumeLimits& limits = autoVolumeLimits();
        savedLimits_ = limits;
        limits.pollMs = 20;
        // The instrumented build on a loaded machine is many times slower than the program on
        // a clinic's machine: the job's waits get room (a test that checks a limit sets its own).
        limits.modelsMs = 5 * limits.modelsMs;
        limits.regionMs = 5 * limits.regionMs;
        limits.organFileMs = 5 * limits.organFileMs;
        morphBackends* morph = getMorphBackends();
        connections_ << QObject::connect(morph, &morphBackends::getOrganObjStatus, [this](bool f) { organStatus_.push_back(f); });
        connections_ << QObject::connect(getBackends(), &backends::mesureValueChanged, [this](float v, bool) { reported_.push_back(v); });
        connections_ << QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert, [this](const QString& t, double) { alerts_ << t; });
    }
    void TearDown() override {
        host_.reset();
        for (const auto& c : connections_) QObject::disconnect(c);
        EXPECT_TRUE(testsupport::pumpEventsUntil([] { return !getMorphBackends()->isOrganJobRunning(); }, 120000));
        renderHubs* scene = getRenderHubs();
        if (scene->hasViewRender(viewrender::kDiffView)) scene->setViewRender(viewrender::kDiffView, {});
        getContrastAnalysis()->setAutoVolume(nullptr);
        getContrastAnalysis()->renderStepDone.store(false);
        // The models leave the hub first; their GL objects go on the render thread.
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* current = hub->JSM.exchange(nullptr);
        MeshOperationCls* second = hub->diffMesh.exchange(nullptr);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Tasks run only in frames with a current model: a placeholder keeps frames going.
        auto placeholder = std::make_shared<MeshOperationCls>();
        if (current || second) {
            hub->JSM.store(placeholder.get());
            scene->addTask([current, second, done] {
                for (MeshOperationCls* m : {current, second})
                    if (m) meshRender::releaseModelBuffers(*m);
                done->store(true);
            });
            EXPECT_TRUE(testsupport::pumpEventsUntil([done] { return done->load(); }, 30000));
            EXPECT_TRUE(testsupport::pumpEventsUntil([scene] { return scene->isIdle(); }, 30000));
            clearCurrentModel();
        }
        delete current;
        delete second;
        autoVolumeLimits() = savedLimits_;
        meshHooks().desktopFolder = savedDesktop_;
        *getCamera() = Camera();
        QDir::setCurrent(savedDir_);
    }

    // The pair in the hub with its GPU objects and the second scan's texture, registered
    // (identity) as the comparison's difference job leaves it.
    void showPair(const std::vector<Cap>& secondCaps) {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* current = makeScan({});
        MeshOperationCls* second = makeScan(secondCaps);
        hub->JSM.store(current);
        hub->diffMesh.store(second);
        auto ready = std::make_shared<std::atomic<bool>>(false);
        getRenderHubs()->addTask([current, second, ready] {
            getShaderHubs()->initShaders();
            if (pickFbo* pick = getPickFbo()) pick->resize(kView, kView);
            getMeshRender()->genModelBuffers(*current);
            getMeshRender()->genModelBuffers(*second);
            getMeshRender()->bindModel(second);
            getRenderHubs()->bindModel(current);
            QImage grey(8, 8, QImage::Format_RGB888);
            grey.fill(Qt::gray);
            second->textureUpload(grey);
            ready->store(true);
        });
        ASSERT_TRUE(testsupport::pumpEventsUntil([ready] { return ready->load(); }, 30000));
        getContrastAnalysis()->renderStepDone.store(true);
    }
    QString printFolder() const { return desktop_ + "/3dPrinter/"; }
    QStringList exported() const { return QDir(printFolder()).entryList({"*.obj"}, QDir::Files); }
    // Runs the export from the panel's call until its job has ended.
    // The row's click after the no-view registration (showPair stands for it).
    void exportOrgan() {
        bar_ = loadBar();
        ASSERT_TRUE(bar_);
        bar_->setProperty("busy", true);
        getMorphBackends()->getOrganObj();
        ASSERT_TRUE(getMorphBackends()->isOrganJobRunning());
        ASSERT_TRUE(testsupport::pumpEventsUntil([] { return !getMorphBackends()->isOrganJobRunning(); }, 180000));
    }

    // The panel's export row on the program's singletons, as the panel's Loader makes it.
    QObject* loadBar() {
        QQmlComponent component(&engine_);
        component.setData("import QtQuick 2.15\nItem { OrganExportBar { objectName: \"bar\" } }\n",
                          QUrl("qrc:/toolViews/organ_bar_test_host.qml"));
        host_.reset(component.create());
        EXPECT_TRUE(host_) << component.errorString().toStdString();
        return host_ ? host_->findChild<QObject*>("bar") : nullptr;
    }

    QQmlEngine engine_;
    std::unique_ptr<QObject> host_;
    QTemporaryDir tmp_;
    QString savedDir_, desktop_;
    std::function<QString()> savedDesktop_;
    AutoVolumeLimits savedLimits_;
    QObject* bar_ = nullptr;
    std::vector<bool> organStatus_;
    std::vector<float> reported_;
    QStringList alerts_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace

// The larger of two caps in the nose region becomes a closed surface holding the reported
// volume, the cap's 14.66 ml; the organ view shows it over the second scan and its close
// leaves the plain view.
TEST_F(OrganExport, TheLargerCapIsWrittenClosedWithItsVolumeAndShown) {
    const Cap large{{0.0, 0.0}, 50.0, 10.0};
    const Cap small{{0.0, 62.0}, 20.0, 2.0};  // inside the nose region, below the large one
    showPair({large, small});
    if (HasFatalFailure()) return;
    exportOrgan();
    if (HasFatalFailure()) return;
    ASSERT_EQ(organStatus_, std::vector<bool>{true}) << alerts_.join("; ").toStdString();
    const std::shared_ptr<AutoVolume> volume = getContrastAnalysis()->getAutoVolume();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->getSetCount(), 2);
    const QStringList files = exported();
    ASSERT_EQ(files.size(), 1);
    const QString obj = printFolder() + files.front();
    EXPECT_TRUE(QRegularExpression("_\\d{14}\\.obj$").match(files.front()).hasMatch()) << files.front().toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(getMorphBackends()->organMesh->currentPath().c_str()), obj);
    EXPECT_EQ(getMorphBackends()->organMesh->ready.load(), 1);

    ASSERT_FALSE(reported_.empty());
    const double reported = std::abs(double(reported_.back()));
    const Surface surface = readWelded(obj);
    ASSERT_GT(surface.faces.size(), 100u);
    EXPECT_EQ(openEdges(surface), 0) << "every edge is met once in each direction";
    double tetra = 0.0;
    for (const auto& f : surface.faces)
        tetra += glm::dot(surface.verts[size_t(f[0])], glm::cross(surface.verts[size_t(f[1])], surface.verts[size_t(f[2])])) / 6.0;
    EXPECT_NEAR(std::abs(tetra) / 1000.0, reported, 1e-6 * reported);
    EXPECT_NEAR(reported, large.volumeMl(), 0.01 * large.volumeMl());
    EXPECT_NEAR(large.volumeMl(), 14.66, 0.01);

    const QString artifacts = testsupport::artifactsDir();
    QFile::remove(artifacts + "/organ-grid.obj");
    EXPECT_TRUE(QFile::copy(obj, artifacts + "/organ-grid.obj"));
    QFile note(artifacts + "/organ-grid.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream(&note) << "reported_ml=" << QString::number(reported, 'g', 10) << "\n";
    note.close();

    // The row, busy since its click, enters the organ view on the status: the second scan
    // and the organ in "diffView".
    morphBackends* morph = getMorphBackends();
    renderHubs* scene = getRenderHubs();
    ASSERT_TRUE(bar_);
    EXPECT_TRUE(testsupport::pumpEventsUntil([this] { return bar_->property("shown").toBool(); }, 30000));
    EXPECT_FALSE(bar_->property("busy").toBool());
    EXPECT_TRUE(scene->hasViewRender(viewrender::kDiffView));
    EXPECT_TRUE(testsupport::pumpEventsUntil([morph] { return morph->organMesh->uploadedVertexCount() > 0; }, 30000));
    EXPECT_EQ(morph->organMesh->uploadedVertexCount(), int(3 * surface.faces.size()));
    // Leaving it: no "diffView", the second scan unloaded.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "leave"));
    EXPECT_FALSE(bar_->property("shown").toBool());
    EXPECT_FALSE(scene->hasViewRender(viewrender::kDiffView));
    EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load(), nullptr);
    // Also when nothing was shown.
    EXPECT_FALSE(morph->organPanelView(false));
    EXPECT_FALSE(scene->hasViewRender(viewrender::kDiffView));
}

// Two equal scans: no volume set, no file, no status, the sets dropped, the user told; the
// organ view then has no ready file to show.
TEST_F(OrganExport, WithoutAVolumeSetNothingIsWrittenOrSignalled) {
    showPair({});
    if (HasFatalFailure()) return;
    exportOrgan();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(organStatus_.empty());
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_TRUE(testsupport::pumpEventsUntil([this] { return !bar_->property("busy").toBool(); }, 30000));
    EXPECT_FALSE(bar_->property("shown").toBool());
    EXPECT_FALSE(getContrastAnalysis()->getAutoVolume());
    EXPECT_EQ(alerts_, QStringList{comparisonMessage("鼻部没有体积差异，未生成假体")});

    // A file on its way but not written: the view tells the user and registers nothing.
    morphBackends* morph = getMorphBackends();
    morph->organMesh->expectFile(tmp_.filePath("pending.obj").toStdString());
    EXPECT_EQ(morph->organMesh->ready.load(), 0);
    EXPECT_FALSE(morph->organMesh->markWritten(tmp_.filePath("other.obj").toStdString()));
    EXPECT_EQ(morph->organMesh->ready.load(), 0);
    const int limit = morph->organWaitLimitMs;
    morph->organWaitLimitMs = 200;
    alerts_.clear();
    EXPECT_FALSE(morph->organPanelView(true));
    morph->organWaitLimitMs = limit;
    EXPECT_FALSE(getRenderHubs()->hasViewRender(viewrender::kDiffView));
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_TRUE(morph->organMesh->markWritten(tmp_.filePath("pending.obj").toStdString()));
    EXPECT_EQ(morph->organMesh->ready.load(), 1);
}

// No registered pair (the comparison closed before the job's wait ended): the job ends
// within its limit, writes nothing, sends no status and tells the user.
TEST_F(OrganExport, AJobWithoutAComparisonEndsWithinItsLimit) {
    autoVolumeLimits().modelsMs = 300;
    exportOrgan();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(organStatus_.empty());
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_EQ(alerts_, QStringList{comparisonMessage("获取假体未完成：对比已关闭或超时")});
    EXPECT_TRUE(testsupport::pumpEventsUntil([this] { return !bar_->property("busy").toBool(); }, 30000));
}

// A client's name is one file-name component in the print folder; two exports in one second
// get two files.
TEST(OrganExportFile, NamesStayInTheFolderAndStepToAFreeName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Desktop/3dPrinter");
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        QString client;
        QString expected;  // file name
    };
    const Case cases[] = {
        {"Li", "Li_20260304050607.obj"},
        {"Li", "Li_20260304050607_1.obj"},
        {"Li", "Li_20260304050607_2.obj"},
        {"../../up/Wang", ""},  // stays in the folder, no leading dot
        {"a:b*c?", "a_b_c__20260304050607.obj"},
    };
    for (const Case& c : cases) {
        const QString path = reserveOrganExportFile(folder, c.client, time);
        ASSERT_FALSE(path.isEmpty()) << c.client.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        if (!c.expected.isEmpty()) EXPECT_EQ(QFileInfo(path).fileName(), c.expected) << c.client.toStdString();
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith('.'));
        EXPECT_TRUE(QFileInfo(path).fileName().contains("_20260304050607"));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    // A folder that cannot be made: no name.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(reserveOrganExportFile(dir.filePath("file/3dPrinter"), "Li", time).isEmpty());
}

// The export's texts in the three language tables, the English ones translated.
TEST(OrganExportFile, TextsAreInEveryLanguage) {
    const std::pair<const char*, const char*> texts[] = {
        {"msg", "获取假体未完成：对比已关闭或超时"}, {"msg", "鼻部区域无法确定，请检查定点"},
        {"msg", "鼻部没有体积差异，未生成假体"},   {"msg", "假体文件未能写入"},
        {"msg", "假体文件尚未就绪"},               {"4-2", "获取假体"},
        {"4-2", "正在获取假体…"},
    };
    for (const char* lang : {"zh-CN", "zh-HK", "en-US"}) {
        QFile f(QString(":/languages/%1/languages.json").arg(lang));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QJsonObject tables = QJsonDocument::fromJson(bytes).object();
        for (const auto& [table, key] : texts) {
            const QString text = tables.value(table).toObject().value(QString::fromUtf8(key)).toString();
            EXPECT_FALSE(text.isEmpty()) << lang << " " << table << " " << key;
            if (QString(lang) == "en-US") EXPECT_NE(text, QString::fromUtf8(key)) << key;
        }
    }
}
