// The free-area commands on the GPU against analytic shapes: the area of a painted disc on a
// flat grid, the closed volume of a hemisphere, the volume between a flat grid and the same
// grid with a cap, the written closed surface, the signals and their order; the region
// registration of the real head scan onto a moved copy with its agreement mask. The test
// thread plays the render thread: it runs the commands' render steps itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands/freeareacommand.h"
#include "app/commands/freearearegistermeshcommand.h"
#include "core/system/languagessetting.h"
#include "core/system/usermessage.h"
#include "core/system/usernotice.h"
#include "core/registration/headscan.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/freeareareports.h"
#include "app/comparison/freearearegisterreports.h"
#include "app/simulation/morphbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "render/passes/streamhubs.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"
#include "render/views/depthdifference.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "core/comparison/depthdifference.h"
#include "core/comparison/secondscanpose.h"
#include "core/system/filepathfun.h"

namespace {

constexpr int W = 400, H = 400;
constexpr double kPi = 3.14159265358979323846;

VertItem vertexAt(const glm::dvec3& p, const glm::vec3& n = glm::vec3(0, 0, 1)) {
    VertItem v;
    v.vert = glm::vec3(p);
    v.norm = n;
    for (glm::vec2& slot : v.uvs) slot = glm::vec2(0.1f);
    return v;
}

std::unique_ptr<MeshOperationCls> emptyModel() {
    auto m = std::make_unique<MeshOperationCls>();
    m->verts.push_back(vertexAt(glm::dvec3(0.0)));
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    m->uvSelectors.push_back(makeUVSelector(0));
    return m;
}
void addFace(MeshOperationCls& m, int a, int b, int c) {
    m.faces.push_back(FaceItem{a, b, c, int(m.faces.size())});
    m.uvSelectors.push_back(makeUVSelector(0));
}

// n x n cells of `step` centred on the origin, z = height(x, y), seen from +z.
template <class Height>
std::unique_ptr<MeshOperationCls> makeGrid(int n, double step, Height height) {
    auto m = emptyModel();
    auto id = [n](int i, int j) { return 1 + j * (n + 1) + i; };
    const double half = 0.5 * n * step;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = i * step - half, y = j * step - half;
            m->verts.push_back(vertexAt({x, y, height(x, y)}));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            addFace(*m, id(i, j), id(i + 1, j), id(i + 1, j + 1));
            addFace(*m, id(i, j), id(i + 1, j + 1), id(i, j + 1));
        }
    return m;
}
std::unique_ptr<MeshOperationCls> flatGrid(int n, double step) {
    return makeGrid(n, step, [](double, double) { return 0.0; });
}
// A sheet folded under itself, seen from +z: on top z = top(x, y) for x from -60 to 20,
// then a half turn of radius depth / 2 round to z = -depth, then back underneath to x = -60
// (facing away from the eye, hidden by the top). One connected surface, wound so that its
// outside faces +z on top; 1 mm cells, y from -50 to 50.
template <class Top>
std::unique_ptr<MeshOperationCls> foldedSheet(double depth, Top top) {
    std::vector<glm::dvec2> path;  // (x, z of the fold line) along the sheet
    for (int i = 0; i <= 80; ++i) path.emplace_back(-60.0 + i, 0.0);
    const double r = 0.5 * depth;
    for (int k = 1; k < 16; ++k) {
        const double t = 0.5 * kPi - kPi * k / 16.0;
        path.emplace_back(20.0 + r * std::cos(t), -r + r * std::sin(t));
    }
    for (int i = 0; i <= 80; ++i) path.emplace_back(20.0 - i, -depth);
    auto m = emptyModel();
    const int n = 100, rows = int(path.size());
    auto id = [n](int i, int j) { return 1 + i * (n + 1) + j; };
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j <= n; ++j) {
            const double y = j - 50.0;
            const double z = path[size_t(i)].y + (i <= 80 ? top(path[size_t(i)].x, y) : 0.0);
            m->verts.push_back(vertexAt({path[size_t(i)].x, y, z}));
        }
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j < n; ++j) {
            addFace(*m, id(i, j), id(i + 1, j), id(i + 1, j + 1));
            addFace(*m, id(i, j), id(i + 1, j + 1), id(i, j + 1));
        }
    return m;
}

// Hemisphere of radius r about the origin, apex (0, 0, r), open at z = 0; `rings` rings of
// `segments` vertices, wound counter-clockwise seen from outside.
std::unique_ptr<MeshOperationCls> makeDome(double r, int rings, int segments) {
    auto m = emptyModel();
    m->verts.push_back(vertexAt({0, 0, r}));
    for (int k = 1; k <= rings; ++k) {
        const double theta = 0.5 * kPi * k / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2.0 * kPi * s / segments;
            const glm::dvec3 p(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
            m->verts.push_back(vertexAt(p, glm::vec3(glm::normalize(p))));
        }
    }
    auto ring = [segments](int k, int s) { return 2 + (k - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) addFace(*m, 1, ring(1, s), ring(1, s + 1));
    for (int k = 1; k < rings; ++k)
        for (int s = 0; s < segments; ++s) {
            addFace(*m, ring(k, s), ring(k + 1, s), ring(k + 1, s + 1));
            addFace(*m, ring(k, s), ring(k + 1, s + 1), ring(k, s + 1));
        }
    return m;
}

// Window pixel (column, row as the mask file stores it) of a model point.
glm::dvec2 toPixel(const glm::mat4& model, const glm::dvec3& p) {
    const glm::dvec4 c = glm::dmat4(getCamera()->projView) * glm::dmat4(model) * glm::dvec4(p, 1.0);
    return {(c.x / c.w * 0.5 + 0.5) * W, (c.y / c.w * 0.5 + 0.5) * H};
}

// A W x H mask, red 255 where `inside(column + 0.5, row + 0.5)`.
template <class Inside>
QImage paintMask(Inside inside) {
    QImage img(W, H, QImage::Format_RGB888);
    img.fill(Qt::black);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (inside(x + 0.5, y + 0.5)) img.setPixel(x, y, qRgb(255, 0, 0));
    return img;
}

struct Emitted {
    std::string what;
    float value;
};

class FreeArea : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        renderHubs* scene = getRenderHubs();
        scene->setModelSource({[this] { return current_; }, [this] { return second_; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene));
        if (pickFbo* pick = getPickFbo()) pick->resize(W, H);
        glharness::lookFromFront(W, H);
        earlierHook_ = freeAreaCommand::currentIsEarlier();
        freeAreaCommand::currentIsEarlier() = [this] { return currentEarlier_; };
        backends* b = getBackends();
        connections_ << QObject::connect(b, &backends::mesureValueChanged, [this](float v, bool) { emitted_.push_back({"value", v}); });
        connections_ << QObject::connect(b, &backends::mesureValueChanged2, [this](float v, bool) { emitted_.push_back({"value2", v}); });
        connections_ << QObject::connect(b, &backends::mesureValueEmitDone, [this] { emitted_.push_back({"done", 0.0f}); });
        connections_ << QObject::connect(b, &backends::isFreeVolumeFinished, [this](bool f) { emitted_.push_back({f ? "finished true" : "finished false", 0.0f}); });
        connections_ << QObject::connect(getMorphBackends(), &morphBackends::getOrganObjStatus, [this](bool f) { emitted_.push_back({f ? "organ true" : "organ false", 0.0f}); });
    }
    void TearDown() override {
        for (const auto& c : connections_) QObject::disconnect(c);
        freeAreaCommand::currentIsEarlier() = earlierHook_;
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            for (auto* m : {model_.get(), secondModel_.get()})
                if (m) meshRender::releaseModelBuffers(*m);
            scene->releaseRenders();
        }
        current_ = second_ = nullptr;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        model_.reset();
        secondModel_.reset();
    }

    MeshOperationCls* show(std::unique_ptr<MeshOperationCls> m, const glm::mat4& matrix) {
        model_ = std::move(m);
        model_->modelMatrix = matrix;
        getMeshRender()->genModelBuffers(*model_);
        current_ = model_.get();
        getRenderHubs()->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0, current_);
        return current_;
    }
    MeshOperationCls* showSecond(std::unique_ptr<MeshOperationCls> m, const glm::mat4& matrix) {
        secondModel_ = std::move(m);
        secondModel_->modelMatrix = matrix;
        getMeshRender()->genModelBuffers(*secondModel_);
        second_ = secondModel_.get();
        getMeshRender()->bindModel(second_);  // uploads its vertices and faces
        getMeshRender()->bindModel(current_);
        return second_;
    }
    QString save(const QImage& img, const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(img.save(path, "BMP"));
        return path;
    }
    static void run(ClipMorphCommand& command, int state) {
        command.state.store(state);
        command.execute();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const Emitted& e : emitted_) out.push_back(e.what);
        return out;
    }
    float last(const std::string& what) const {
        for (auto it = emitted_.rbegin(); it != emitted_.rend(); ++it)
            if (it->what == what) return it->value;
        ADD_FAILURE() << "no " << what << " emitted";
        return -1.0f;
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_, secondModel_;
    MeshOperationCls* current_ = nullptr;
    MeshOperationCls* second_ = nullptr;
    bool currentEarlier_ = false;
    std::function<bool()> earlierHook_;
    std::vector<Emitted> emitted_;
    QList<QMetaObject::Connection> connections_;
};

// Disc of radius `r` mm about the model origin on a plane seen from the front.
QImage discMask(const glm::mat4& model, double r, double* pixelMm = nullptr) {
    const glm::dvec2 c = toPixel(model, glm::dvec3(0.0));
    const double rpx = glm::length(toPixel(model, glm::dvec3(r, 0, 0)) - c);
    if (pixelMm) *pixelMm = r / rpx;
    return paintMask([&](double x, double y) { return glm::length(glm::dvec2(x, y) - c) < rpx; });
}

}  // namespace

TEST_F(FreeArea, PaintedDiscOnAMillimetreGridHasItsArea) {
    const float s = 0.8f / 30.0f;  // 60 mm grid across 0.8 of the view
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(s));
    show(flatGrid(60, 1.0), matrix);
    double pixelMm = 0.0;
    const QString path = save(discMask(matrix, 20.0, &pixelMm), "disc.bmp");
    freeAreaCommand command(path, 0, 0);
    reportToBackends(command);
    run(command, CommandApply);
    const double expected = kPi * 400.0;
    // The border band: 1.5 pixels of mask sampling and the 0.02 edge steps of a 1.4 mm edge.
    const double band = 2.0 * kPi * 20.0 * (1.5 * pixelMm + 0.03);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "done", "finished true"}));
    EXPECT_NEAR(last("value"), expected, band) << "pixel " << pixelMm << " mm";
    EXPECT_LT(band, 0.04 * expected);
}

TEST_F(FreeArea, TwoScansLaterFirstThenEarlierThenDoneAndTheOutlineOfTheLaterScan) {
    const float s = 0.8f / 30.0f;
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(s));
    // The second scan: the same plane in units 1.2 times larger, drawn at the same place.
    show(flatGrid(60, 1.0), matrix);
    showSecond(flatGrid(50, 1.2), glm::scale(glm::mat4(1.0f), glm::vec3(s / 1.2f)));
    double pixelMm = 0.0;
    const QString path = save(discMask(matrix, 20.0, &pixelMm), "disc.bmp");
    const double area = kPi * 400.0, band = 2.0 * kPi * 20.0 * (1.5 * pixelMm + 0.03);
    for (bool currentEarlier : {false, true}) {
        SCOPED_TRACE(currentEarlier ? "current scan earlier" : "current scan later");
        currentEarlier_ = currentEarlier;
        emitted_.clear();
        freeAreaCommand command(path, 0, 0);
        reportToBackends(command);
        run(command, CommandApply);
        ASSERT_EQ(order(), (std::vector<std::string>{"value2", "value", "done", "finished true"}));
        // The second scan measures 1.44 times the area in its own units.
        const double laterArea = currentEarlier ? 1.44 * area : area;
        const double earlierArea = currentEarlier ? area : 1.44 * area;
        EXPECT_NEAR(last("value2"), laterArea, 1.44 * band);
        EXPECT_NEAR(last("value"), earlierArea, 1.44 * band);
        // The outline of the later scan reaches the backend (queued to its thread).
        morphBackends* backend = getMorphBackends();
        backend->contourPoints.clear();
        ASSERT_TRUE(testsupport::pumpEventsUntil([backend] { return !backend->contourPoints.empty(); }, 10000));
        // The disc is 20 units of the current scan, 24 of the second one.
        const double units = currentEarlier ? 1.2 : 1.0;
        for (const glm::vec3& p : backend->contourPoints)
            EXPECT_NEAR(glm::length(glm::vec2(p)), 20.0 * units, (1.5 * pixelMm + 0.05) * units);
    }
}

TEST_F(FreeArea, TopHalfMaskSelectsOnlyFacesDrawnInTheTopHalf) {
    const float s = 0.8f / 30.0f;
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(s));
    MeshOperationCls* m = show(flatGrid(30, 2.0), matrix);
    const QString path = save(paintMask([](double, double y) { return y < H / 2; }), "top.bmp");
    freeAreaCommand command(path, 0, 0);
    reportToBackends(command);
    run(command, CommandApply);
    std::vector<glm::ivec4> selected;
    ASSERT_TRUE(getStreamHubs()->readFeedbackBuffer(selected));
    ASSERT_FALSE(selected.empty());
    std::set<int> chosen;
    for (const glm::ivec4& f : selected) chosen.insert(f.w);
    // Corners on the middle row itself may go either way.
    for (size_t f = 1; f < m->faces.size(); ++f) {
        int above = 0, below = 0;
        for (int k = 0; k < 3; ++k) {
            const double row = toPixel(matrix, m->verts[size_t(m->faces[f][k])].vert).y;
            above += row < H / 2 - 1.0 ? 1 : 0;
            below += row > H / 2 + 1.0 ? 1 : 0;
        }
        if (above == 3) EXPECT_TRUE(chosen.count(int(f))) << "face " << f << " lies in the top half";
        if (below == 3) EXPECT_FALSE(chosen.count(int(f))) << "face " << f << " lies in the bottom half";
    }
    // The measured area is the top half of the 60 x 60 mm grid.
    EXPECT_NEAR(last("value"), 1800.0, 60.0 * 2.0);
}

// A disc painted over the whole dome measures the dome seen through it, closed by a flat
// lid. Seen along parallel rays the whole dome is seen: the hemisphere's volume. Seen from
// an eye 8 radii away, the rings next to the rim lie behind the outline (an eye at distance
// D sees the sphere above z = R² / D): the faces turned to the eye, which on a convex dome are
// exactly those seen, closed by the same lid.
TEST_F(FreeArea, ClosedVolumeOfAHemisphere) {
    const double r = 52.5;
    const float s = 0.85f / float(r);
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(s));
    MeshOperationCls* m = show(makeDome(r, 40, 160), matrix);
    auto corner = [m](size_t f, int k) { return glm::dvec3(m->verts[size_t(m->faces[f][k])].vert); };
    for (const bool orthographic : {true, false}) {
        SCOPED_TRACE(orthographic ? "parallel rays" : "perspective");
        getCamera()->isOrth = orthographic;
        getCamera()->getMatrix();
        const QString path = save(discMask(matrix, 1.2 * r), "dome.bmp");
        emitted_.clear();
        freeAreaCommand command(path, 3, 0);
        reportToBackends(command);
        run(command, CommandApply);
        ASSERT_EQ(order(), (std::vector<std::string>{"value", "finished true"}));
        const double value = last("value");
        if (orthographic) {
            // The divergence sum of the dome's faces closed by a flat lid (a fan about the
            // rim's centre, which is the origin): the lid's tetrahedra about the origin have
            // no volume.
            double dome = 0.0;
            for (size_t f = 1; f < m->faces.size(); ++f)
                dome += glm::dot(corner(f, 0), glm::cross(corner(f, 1), corner(f, 2))) / 6.0;
            EXPECT_NEAR(value, dome / 1000.0, 0.005 * dome / 1000.0);
            const double analytic = 2.0 / 3.0 * kPi * r * r * r / 1000.0;
            EXPECT_NEAR(value, analytic, 0.01 * analytic);
        } else {
            // The eye in model space: world (0, 0, 7).
            const glm::dvec3 eye = glm::dvec3(glm::inverse(glm::dmat4(matrix)) * glm::dvec4(0, 0, 7, 1));
            std::vector<glm::vec3> turned;
            for (size_t f = 1; f < m->faces.size(); ++f) {
                const glm::dvec3 a = corner(f, 0), b = corner(f, 1), c = corner(f, 2);
                if (glm::dot(glm::cross(b - a, c - a), eye - (a + b + c) / 3.0) > 0.0) turned.emplace_back(float(f), 0.0f, 0.0f);
            }
            ASSERT_LT(turned.size(), m->faces.size() - 1) << "some rings lie behind the outline";
            CalculateHalfBallVolumeCls seen(*m, turned);
            const double expected = seen.calculateVolume() / 1000.0;
            EXPECT_NEAR(value, expected, 0.005 * expected);
            // The sphere's cap above z = R² / D, within the slab of one ring at the rim.
            const double h = r - r * r / glm::length(eye), ring = r * kPi / 2.0 / 40.0;
            EXPECT_NEAR(value, kPi * h * h * (3.0 * r - h) / 3.0 / 1000.0, kPi * r * r * ring / 1000.0);
        }
    }
}

namespace {
struct ObjSurface {
    std::vector<glm::dvec3> verts;
    std::vector<std::array<int, 3>> faces;
};
// Reads "v" and "f" lines, joining vertices at the same position.
ObjSurface readWelded(const QString& path) {
    ObjSurface out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    std::vector<int> map;
    std::map<std::tuple<double, double, double>, int> ids;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 4 && f[0] == "v") {
            const auto key = std::make_tuple(f[1].toDouble(), f[2].toDouble(), f[3].toDouble());
            auto it = ids.find(key);
            if (it == ids.end()) {
                it = ids.emplace(key, int(out.verts.size())).first;
                out.verts.emplace_back(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            }
            map.push_back(it->second);
        } else if (f.size() >= 4 && f[0] == "f") {
            std::array<int, 3> t{};
            for (int k = 0; k < 3; ++k) t[size_t(k)] = map.at(size_t(f[k + 1].split('/')[0].toInt() - 1));
            out.faces.push_back(t);
        }
    }
    return out;
}
}  // namespace

class FreeAreaBetweenScans : public FreeArea {
protected:
    void SetUp() override {
        FreeArea::SetUp();
        if (HasFatalFailure()) return;
        const double R = 50.0, h = 10.0;
        matrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.85f / 100.0f));
        // The later scan carries the cap; the earlier one is flat.
        show(makeGrid(200, 1.0, [R, h](double x, double y) {
                 const double rr = x * x + y * y;
                 return rr < R * R ? std::max(0.0, std::sqrt(R * R - rr) - (R - h)) : 0.0;
             }), matrix);
        showSecond(flatGrid(200, 1.0), matrix);
        expectedMl = kPi * h * h * (3.0 * R - h) / 3.0 / 1000.0;
        mask = save(discMask(matrix, 45.0), "region.bmp");
    }
    glm::mat4 matrix{1.0f};
    double expectedMl = 0.0;
    QString mask;
};

TEST_F(FreeAreaBetweenScans, CapVolumeAndItsSignFollowTheTimeStamps) {
    EXPECT_NEAR(expectedMl, 14.66, 0.01);
    for (bool currentEarlier : {false, true}) {
        currentEarlier_ = currentEarlier;
        emitted_.clear();
        freeAreaCommand command(mask, 2, 0);
        reportToBackends(command);
        run(command, CommandApply);
        ASSERT_EQ(order(), (std::vector<std::string>{"value", "finished true"}));
        const double sign = currentEarlier ? -1.0 : 1.0;
        EXPECT_NEAR(last("value"), sign * expectedMl, 0.01 * expectedMl) << (currentEarlier ? "swapped" : "in order");
    }
    // Nothing painted: no number (there is no volume between the scans to show), and the
    // user is told why.
    emitted_.clear();
    QStringList messages;
    setUserMessagePresenter([&messages](const QString&, const QString& text, int) { messages << text; });
    freeAreaCommand empty(save(paintMask([](double, double) { return false; }), "empty.bmp"), 2, 0);
    reportToBackends(empty);
    run(empty, CommandApply);
    EXPECT_EQ(order(), (std::vector<std::string>{"finished true"}));
    EXPECT_TRUE(empty.lastOutcome().refused);
    const QString text = userMessageText("没有选区，未测量体积");
    EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return messages.contains(text); }, 5000)) << messages.join(';').toStdString();
    setUserMessagePresenter(nullptr);
}

// The difference map's region (freemaskAuto.bmp, measured with registerFirst) that covers no
// face of the scans (identical scans: no pixel differs) is reported as minus infinity, the
// value whose text is "the region covers no surface" (3-4.qml), not as NaN ("not visible
// from outside", a volume set behind other surface) nor as infinity (rims that do not
// close); nothing is told to the user in a notice.
TEST_F(FreeAreaBetweenScans, ADifferenceRegionOverNoFaceSaysItCoversNoSurface) {
    QStringList messages;
    setUserMessagePresenter([&messages](const QString&, const QString& text, int) { messages << text; });
    freeAreaCommand command(save(paintMask([](double, double) { return false; }), "freemaskAuto.bmp"), 2, 1);
    reportToBackends(command);
    run(command, CommandApply);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "finished true"}));
    EXPECT_TRUE(std::isinf(last("value")) && last("value") < 0.0) << last("value");
    EXPECT_TRUE(command.lastOutcome().refused);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(';').toStdString();
    setUserMessagePresenter(nullptr);

    // Each cause its own value.
    using Outcome = freeAreaCommand::Outcome;
    struct Case {
        const char* cause;
        Outcome out;
        bool volumeSet;
        int kind;  // 0 NaN, -1 minus infinity, 1 infinity
    };
    auto outcome = [](std::size_t current, std::size_t second, std::size_t hiddenCurrent, std::size_t hiddenSecond) {
        Outcome o;
        o.recordsCurrent = current;
        o.recordsSecond = second;
        o.hiddenCurrent = hiddenCurrent;
        o.hiddenSecond = hiddenSecond;
        return o;
    };
    const Case cases[] = {{"region over no face", outcome(0, 0, 0, 0), false, -1},
                          {"region over no face of the second scan", outcome(40, 0, 0, 0), false, -1},
                          {"region whose faces all lie behind the surface seen", outcome(0, 0, 12, 9), false, 0},
                          {"volume set seen from nowhere", outcome(0, 0, 0, 0), true, 0},
                          {"rims that do not close", outcome(40, 38, 0, 0), false, 1},
                          {"a volume set's rims that do not close", outcome(40, 38, 0, 0), true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const float v = freeAreaCommand::refusedVolumeValue(c.out, c.volumeSet);
        if (c.kind == 0) EXPECT_TRUE(std::isnan(v)) << v;
        else EXPECT_TRUE(std::isinf(v) && (v > 0.0f) == (c.kind > 0)) << v;
    }
}

// The panel's texts of the three causes, in every language: each its own.
TEST(FreeAreaTexts, EachRefusedVolumeCauseHasItsOwnTextInEveryLanguage) {
    const QStringList keys = {QString::fromUtf8("从外面看不到"), QString::fromUtf8("选区未覆盖模型表面"),
                              QString::fromUtf8("未测量")};
    for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
        SCOPED_TRACE(language);
        QFile file(LanguagesSetting::languageTablePath(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject tables = QJsonDocument::fromJson(file.readAll()).object();
        for (const char* table : {"main", "3-4"}) {
            SCOPED_TRACE(table);
            QStringList texts;
            for (const QString& key : keys) {
                const QString text = tables.value(table).toObject().value(key).toString();
                EXPECT_FALSE(text.isEmpty()) << key.toStdString();
                texts << text;
            }
            texts.removeDuplicates();
            EXPECT_EQ(texts.size(), keys.size()) << "three causes, three texts";
        }
    }
    // The panel picks the text by the value (3-4.qml and LabelLayer.qml).
    for (const char* qml : {":/toolViews/3-4.qml", ":/LabelLayer.qml"}) {
        QFile file(qml);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qml;
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QString::fromUtf8("tr(\"选区未覆盖模型表面\")"))) << qml;
    }
}

// The two scans of the volume tests below: bowls 200 mm across in 1 mm cells (z = r^2 / 400),
// the later one with a cap of radius 30 mm and height 10 mm on the middle (a sphere of radius
// 50 cut 10 mm high: 14.66 ml between the scans). `frame` gives the scan's raw coordinates
// (raw = frame · p), as a scan read in a frame of its own.
const double kBowlCapMl = kPi * 10.0 * 10.0 * (3.0 * 50.0 - 10.0) / 3.0 / 1000.0;
std::unique_ptr<MeshOperationCls> bowlScan(bool withCap, const glm::mat4& frame = glm::mat4(1.0f)) {
    auto m = makeGrid(200, 1.0, [withCap](double x, double y) {
        const double rr = x * x + y * y;
        const double cap = withCap && rr < 2500.0 ? std::max(0.0, std::sqrt(2500.0 - rr) - 40.0) : 0.0;
        return rr / 400.0 + cap;
    });
    for (size_t i = 1; i < m->verts.size(); ++i) m->verts[i].vert = glm::vec3(frame * glm::vec4(m->verts[i].vert, 1.0f));
    return m;
}

// The difference map of a pair whose second scan lies in a frame of its own (100 mm away and
// turned 30 degrees) and is placed by its registration, against the same pair pre-aligned:
// the automatic mask and the volume measured inside it are the same. (Heights along each
// scan's own raw axes differ by about 100 mm here: a gate on them would empty the map.)
TEST_F(FreeArea, ASecondScanInAFrameOfItsOwnGivesThePreAlignedMaskAndVolume) {
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.85f / 100.0f));
    show(bowlScan(true), matrix);
    // 100 mm away (also along the depth axis) and turned 30 degrees; the scans have no body
    // frame of their own (centre 0, axes of their raw frames), as scans without landmarks.
    const glm::mat4 moved = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 60.0f, 80.0f)),
                                        glm::radians(30.0f), glm::vec3(0.3f, 1.0f, 0.2f));
    struct Result {
        cv::Mat mask;
        float volume = 0.0f;
    };
    auto run = [&](const glm::mat4& frame, const char* name) {
        MeshOperationCls* second = showSecond(bowlScan(false, frame), glm::mat4(1.0f));
        second->rtModel = glm::inverse(frame);
        second->modelMatrix = secondScanPose(current_->modelMatrix, second->rtModel);
        DiffViewDraw draw;
        draw.a = current_;
        draw.b = second;
        DepthDifferenceFrame frameOut;
        EXPECT_TRUE(drawDiffViewFrame(*getMeshRender(), *getClipRender(), *getPickFbo(), draw, &frameOut)) << name;
        Result r;
        r.mask = autoDifferenceMask(frameOut.width, frameOut.height, frameOut.map, autoMaskThreshold(true));
        const QString path = dir_.filePath(QString("auto-%1.bmp").arg(name));
        EXPECT_TRUE(cv::imwrite(path.toStdString(), r.mask)) << name;
        emitted_.clear();
        freeAreaCommand command(path, 2, 0);
        reportToBackends(command);
        FreeArea::run(command, CommandApply);
        r.volume = last("value");
        return r;
    };
    const Result aligned = run(glm::mat4(1.0f), "aligned");
    const Result own = run(moved, "moved");
    const int alignedPixels = cv::countNonZero(aligned.mask.reshape(1) == 255);
    ASSERT_GT(alignedPixels, 500) << "the cap is in the mask";
    cv::Mat differ;
    cv::bitwise_xor(aligned.mask, own.mask, differ);
    EXPECT_LE(cv::countNonZero(differ.reshape(1)), alignedPixels / 200) << "mask pixels that differ";
    EXPECT_NEAR(aligned.volume, kBowlCapMl, 0.02 * kBowlCapMl);
    EXPECT_NEAR(own.volume, aligned.volume, 0.005 * aligned.volume);
}

// The volume of a region kept (the pose cache of "record region", a manual volume record)
// and measured again after the second scan's registration changed: the second scan was
// read again in another frame (100 mm away and turned 30 degrees) and registered afresh,
// its front view left from before. Restored and measured, the region gives the volume it
// gave when it was kept. Both scans are bowls (the later one with a cap of 14.66 ml), so
// that a region landing elsewhere on the second scan measures something else.
TEST_F(FreeArea, AKeptRegionMeasuresTheSameAfterTheRegistrationChanged) {
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.85f / 100.0f));
    show(bowlScan(true), matrix);
    testsupport::clearSettings();
    LanguagesSetting settings;
    settings.setSettingAppValue("dataStorageDirectory", dir_.filePath("data"));
    MeshOperationCls* current = current_;
    current->baseMatrix = matrix;
    // The second scan in a frame of its own, registered onto the current one.
    auto placeSecond = [&](const glm::mat4& frame) {
        MeshOperationCls* second = showSecond(bowlScan(false, frame), glm::mat4(1.0f));
        second->rtModel = glm::inverse(frame);
        second->modelMatrix = secondScanPose(current->modelMatrix, second->rtModel);
        return second;
    };
    const glm::mat4 firstFrame = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, -3.0f, 2.0f));
    MeshOperationCls* second = placeSecond(firstFrame);
    second->baseMatrix = matrix * second->rtModel;
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(0, 1, 0));
    current->modelMatrix = turn * matrix;
    second->modelMatrix = secondScanPose(current->modelMatrix, second->rtModel);
    // The region: a disc over the cap seen in the turned view.
    const QImage disc = discMask(current->modelMatrix, 40.0);
    const QString maskPath = save(disc, "kept.bmp");
    const QString folder = getAppRootDirPath() + "/meshdesk";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(disc.save(folder + "/freemask.bmp", "BMP"));
    auto measure = [&] {
        emitted_.clear();
        freeAreaCommand command(maskPath, 2, 0);
        reportToBackends(command);
        run(command, CommandApply);
        return last("value");
    };
    const float kept = measure();
    EXPECT_NEAR(kept, kBowlCapMl, 0.01 * kBowlCapMl);
    getMorphBackends()->setRTCurrentModel2CachModel();
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->clearSelection();
    contrast->getCurrentSelectStatus();
    contrast->addLastSelectStatus();

    // Read again 100 mm away, turned 30 degrees, and registered: the front view stays.
    const glm::mat4 newFrame = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(100.0f, 0.0f, 0.0f)),
                                           glm::radians(30.0f), glm::vec3(0.3f, 1.0f, 0.2f));
    const glm::mat4 staleBase = second->baseMatrix;
    second = placeSecond(newFrame);
    second->baseMatrix = staleBase;
    struct Route {
        const char* name;
        std::function<void()> restore;
    };
    const Route routes[] = {
        {"pose cache", [] { getMorphBackends()->getRTCurrentModel2CachModel(); }},
        {"manual record", [contrast] { contrast->activeCurrentManualVolumeSet(0); }},
    };
    for (const Route& r : routes) {
        // The user looks elsewhere, then restores the kept view and measures again.
        current->modelMatrix = matrix;
        second->modelMatrix = glm::mat4(1.0f);
        r.restore();
        const glm::mat4 expected = secondScanPose(turn * matrix, second->rtModel);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(second->modelMatrix[c][k], expected[c][k], 1e-4f) << r.name;
        EXPECT_NEAR(measure(), kept, 0.002f * std::abs(kept)) << r.name;
    }
    contrast->clearSelection();
    QFile::remove(folder + "/freemask.bmp");
    testsupport::clearSettings();
}

// Each scan is a sheet folded under itself, the later one with a cap on top; underneath,
// hidden from the eye but joined to the top by the fold, the two scans lie 4 mm apart. The
// mask covers both layers, but only the surface seen through it counts: the volume is the
// cap's alone, not the cap's and the layer underneath's (about 15 ml more).
TEST_F(FreeArea, VolumeBetweenScansLeavesOutWhatLiesBehindTheSurfaceSeen) {
    const double R = 50.0, h = 10.0;
    const glm::dvec2 centre(-20.0, 0.0);
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.85f / 100.0f));
    show(foldedSheet(10.0, [&](double x, double y) {
             const double rr = glm::dot(glm::dvec2(x, y) - centre, glm::dvec2(x, y) - centre);
             return rr < R * R ? std::max(0.0, std::sqrt(R * R - rr) - (R - h)) : 0.0;
         }),
         matrix);
    showSecond(foldedSheet(14.0, [](double, double) { return 0.0; }), matrix);
    const double expectedMl = kPi * h * h * (3.0 * R - h) / 3.0 / 1000.0;
    const glm::dvec2 c = toPixel(matrix, glm::dvec3(-15.0, 0.0, 0.0));
    const double rpx = glm::length(toPixel(matrix, glm::dvec3(25.0, 0.0, 0.0)) - c);
    const QImage mask = paintMask([&](double x, double y) { return glm::length(glm::dvec2(x, y) - c) < rpx; });
    freeAreaCommand command(save(mask, "region.bmp"), 2, 0);
    reportToBackends(command);
    run(command, CommandApply);
    EXPECT_NEAR(last("value"), expectedMl, 0.02 * expectedMl);
    const auto out = command.lastOutcome();
    EXPECT_GT(out.hiddenCurrent, 1000u) << "the pass also selected the layer underneath";
    EXPECT_GT(out.hiddenSecond, 1000u);
}

TEST_F(FreeAreaBetweenScans, WrittenSurfaceIsClosedAndHoldsTheValue) {
    // A region inside the cap, so that the two rims lie apart and the band between them is a
    // wall (outside the cap the two scans coincide).
    const QString inner = save(discMask(matrix, 20.0), "inner.bmp");
    const QString obj = dir_.filePath("3dPrinter_region.obj");
    freeAreaCommand command(inner, 7, 1, obj.toStdString());
    reportToBackends(command);
    int stepIndex = -1;
    auto step = QObject::connect(getContrastAnalysis(), &ContrastAnalysis::autoVolumeStep, [&stepIndex](int i) { stepIndex = i; });
    run(command, CommandApply);
    QObject::disconnect(step);
    EXPECT_EQ(stepIndex, 7);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "organ true", "finished false"}));
    const double value = last("value");
    // The cap over the disc of radius 20: the part of the cap above z = 0 within r < 20.
    // 2 pi / 3 (R^3 - (R^2 - 400)^1.5) - 40 pi 400, within the ragged rim of whole faces
    // (a wall 5.8 mm high around it).
    const double innerMl = (2.0 * kPi / 3.0 * (125000.0 - std::pow(2100.0, 1.5)) - 40.0 * kPi * 400.0) / 1000.0;
    EXPECT_NEAR(value, innerMl, 0.08 * innerMl);
    // Every edge of the file has exactly two faces, met once in each direction, and the
    // file holds the volume measured.
    auto checkFile = [](const QString& path, double ml, const char* what) {
        const ObjSurface surface = readWelded(path);
        ASSERT_GT(surface.faces.size(), 100u) << what;
        std::map<std::pair<int, int>, int> edges;
        for (const auto& f : surface.faces)
            for (int k = 0; k < 3; ++k) ++edges[{f[size_t(k)], f[size_t((k + 1) % 3)]}];
        int open = 0;
        for (const auto& [e, count] : edges)
            if (count != 1 || edges.count({e.second, e.first}) == 0 || edges.at({e.second, e.first}) != 1) ++open;
        EXPECT_EQ(open, 0) << what << ": every edge is met once in each direction";
        double tetra = 0.0;
        for (const auto& f : surface.faces)
            tetra += glm::dot(surface.verts[size_t(f[0])], glm::cross(surface.verts[size_t(f[1])], surface.verts[size_t(f[2])])) / 6.0;
        EXPECT_NEAR(std::abs(tetra) / 1000.0, std::abs(ml), 1e-6 * std::abs(ml)) << what;
    };
    checkFile(obj, value, "region inside the cap");

    // A region wider than the cap: outside it the two scans coincide. Those faces are left
    // out of the file, which stays a closed surface of the cap's volume.
    const QString wideObj = dir_.filePath("3dPrinter_wide.obj");
    emitted_.clear();
    freeAreaCommand wide(mask, 8, 1, wideObj.toStdString());
    reportToBackends(wide);
    run(wide, CommandApply);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "organ true", "finished false"}));
    EXPECT_NEAR(last("value"), expectedMl, 0.01 * expectedMl);
    checkFile(wideObj, last("value"), "region wider than the cap");

    // A path that cannot be written: the value still comes, no true status.
    emitted_.clear();
    freeAreaCommand unwritable(mask, 7, 0, dir_.filePath("no/such/folder/x.obj").toStdString());
    reportToBackends(unwritable);
    run(unwritable, CommandApply);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "finished false"}));
    EXPECT_NEAR(last("value"), expectedMl, 0.01 * expectedMl);
}

// A volume set that the view turned towards it does not show (it lies behind other surface:
// no face of either scan is seen through its mask) is reported as no number (NaN), which its
// row and label show as "not visible from outside", never as 0.00; the set still steps on.
TEST_F(FreeAreaBetweenScans, ASetSeenFromNowhereIsReportedAsNoNumber) {
    const QString nothing = save(paintMask([](double, double) { return false; }), "hidden-set.bmp");
    freeAreaCommand command(nothing, 4, 1, std::string());
    reportToBackends(command);
    int stepIndex = -1;
    auto step = QObject::connect(getContrastAnalysis(), &ContrastAnalysis::autoVolumeStep, [&stepIndex](int i) { stepIndex = i; });
    run(command, CommandApply);
    QObject::disconnect(step);
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "finished false"}));
    EXPECT_TRUE(std::isnan(last("value")));
    EXPECT_EQ(stepIndex, 4);
    EXPECT_TRUE(command.lastOutcome().refused);
}

TEST_F(FreeArea, FinishedFlagForEveryStateAndUnreadableMask) {
    show(flatGrid(20, 2.0), glm::scale(glm::mat4(1.0f), glm::vec3(0.02f)));
    struct Case {
        bool automatic;
        int state;
        const char* expected;
    };
    const Case cases[] = {{false, CommandApply, "finished true"}, {false, CommandRevert, "finished true"},
                          {false, CommandPreview, "finished true"}, {true, CommandApply, "finished false"},
                          {true, CommandRevert, "finished false"}};
    const QString path = save(paintMask([](double x, double) { return x < W / 2; }), "left.bmp");
    for (const Case& c : cases) {
        emitted_.clear();
        std::unique_ptr<freeAreaCommand> command =
            c.automatic ? std::make_unique<freeAreaCommand>(path, 0, 0, std::string())
                        : std::make_unique<freeAreaCommand>(path, 3, 0);
        reportToBackends(*command);
        run(*command, c.state);
        ASSERT_FALSE(emitted_.empty());
        EXPECT_EQ(emitted_.back().what, c.expected) << "automatic " << c.automatic << ", state " << c.state;
        if (c.state != CommandApply) EXPECT_EQ(emitted_.size(), 1u) << "undo and re-show measure nothing";
    }
    // An unreadable mask: logged as an error; 0 and the finished flag still come.
    testsupport::LogCapture log;
    emitted_.clear();
    freeAreaCommand missing(dir_.filePath("none.bmp"), 0, 0);
    reportToBackends(missing);
    run(missing, CommandApply);
    EXPECT_TRUE(log.contains("cannot read the mask image"));
    ASSERT_EQ(order(), (std::vector<std::string>{"value", "done", "finished true"}));
    EXPECT_EQ(last("value"), 0.0f);
}

// Comparing volumes without a second scan measures 0 and tells the user why.
TEST_F(FreeArea, VolumeBetweenScansWithoutASecondScanTellsTheUser) {
    show(flatGrid(20, 2.0), glm::scale(glm::mat4(1.0f), glm::vec3(0.02f)));
    QStringList messages;
    setUserMessagePresenter([&messages](const QString&, const QString& text, int) { messages << text; });
    const QString path = save(paintMask([](double x, double) { return x < W / 2; }), "left.bmp");
    freeAreaCommand command(path, 2, 0);
    reportToBackends(command);
    run(command, CommandApply);
    EXPECT_EQ(last("value"), 0.0f);
    const QString text = userMessageText("对比体积需要第二个模型");
    EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return messages.contains(text); }, 5000)) << messages.join(';').toStdString();
    setUserMessagePresenter(nullptr);
}

TEST_F(FreeArea, RegionRegistrationDrawsTheMovedHeadOntoTheHead) {
    ORVEX_REQUIRE_SHARED_DATA();
    const HeadScan* scan = headScan();
    ASSERT_NE(scan, nullptr);
    const glm::mat4 motion = glm::mat4(rigidMotion(5.0, {0.3, 1.0, 0.2}, {3.0 / std::sqrt(3.0), 3.0 / std::sqrt(3.0), 3.0 / std::sqrt(3.0)}));
    auto fixed = makeHeadMesh(*scan);
    auto moved = makeHeadMesh(*scan, motion);
    for (auto* m : {fixed.get(), moved.get()}) m->uvSelectors.assign(m->faces.size(), makeUVSelector(0));
    const glm::mat4 matrix = glm::scale(glm::mat4(1.0f), glm::vec3(1.8f / 450.0f));
    MeshOperationCls* current = show(std::move(fixed), matrix);
    MeshOperationCls* second = showSecond(std::move(moved), matrix);
    // The face region: a disc about the nose tip (landmark 30), 70 mm.
    const glm::dvec3 nose(scan->landmarkPoints[30]);
    const glm::dvec2 c = toPixel(matrix, nose);
    const double rpx = glm::length(toPixel(matrix, nose + glm::dvec3(70, 0, 0)) - c);
    const QImage region = paintMask([&](double x, double y) { return glm::length(glm::dvec2(x, y) - c) < rpx; });
    getContrastAnalysis()->renderStepDone.store(false);
    freeAreaRegisterMeshCommand command(region, true, false);
    reportToComparison(command);
    command.maskOutputPath = dir_.filePath("freemask.bmp");
    run(command, CommandApply);
    const auto outcome = command.lastOutcome();
    EXPECT_TRUE(outcome.landmarkFit);
    EXPECT_GT(outcome.recordsCurrent, 100u);
    EXPECT_TRUE(getContrastAnalysis()->renderStepDone.load());
    // Every moved vertex lands on its original through the second model's new matrix.
    const glm::dmat4 carry = glm::inverse(glm::dmat4(current->modelMatrix)) * glm::dmat4(second->modelMatrix);
    double sum = 0.0;
    for (size_t i = 1; i < current->verts.size(); ++i) {
        const glm::dvec3 p = glm::dvec3(carry * glm::dvec4(glm::dvec3(second->verts[i].vert), 1.0));
        const double d = glm::distance(p, glm::dvec3(current->verts[i].vert));
        sum += d * d;
    }
    const double rms = std::sqrt(sum / double(current->verts.size() - 1));
    EXPECT_LT(rms, 0.1) << "RMS " << rms << " mm";

    // The agreement mask: zero on the background and in the quadrilateral 21-48-54-22,
    // inside on the cheeks where the registered scans lie on each other.
    ASSERT_TRUE(outcome.maskWritten);
    const QImage written(command.maskOutputPath);
    ASSERT_EQ(written.size(), QSize(W, H));
    EXPECT_EQ(qRed(written.pixel(3, 3)), 0);
    EXPECT_EQ(qRed(written.pixel(W - 3, H - 3)), 0);
    glm::dvec2 centre(0.0);
    for (int k : {21, 48, 54, 22}) centre += toPixel(matrix, glm::dvec3(current->verts[size_t(current->fmi[size_t(k)])].vert)) / 4.0;
    EXPECT_EQ(qRed(written.pixel(int(centre.x), int(centre.y))), 0) << "quadrilateral centre";
    int inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) inside += qRed(written.pixel(x, y)) == 255 ? 1 : 0;
    EXPECT_GT(inside, W * H / 50) << "the registered scans agree over a good part of the head";
    written.save(testsupport::artifactsDir() + "/freearea-agreement-mask.png");
}

TEST_F(FreeArea, PoseCacheOnBothModelsAndApplyBeforeBackupOnlyLogs) {
    testsupport::clearSettings();
    LanguagesSetting settings;
    settings.setSettingAppValue("dataStorageDirectory", dir_.filePath("data"));
    const glm::mat4 base = glm::scale(glm::mat4(1.0f), glm::vec3(0.02f));
    const glm::mat4 base2 = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(0.015f)), glm::vec3(3, 0, 0));
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 1, 0));
    MeshOperationCls* current = show(flatGrid(10, 2.0), turn * base);
    current->baseMatrix = base;
    MeshOperationCls* second = showSecond(flatGrid(10, 2.0), base2);
    second->baseMatrix = base2;
    // The second scan's registration onto the current one (its front view is older).
    second->rtModel = glm::translate(glm::rotate(glm::mat4(1.0f), glm::radians(10.0f), glm::vec3(0, 0, 1)), glm::vec3(1, 2, 0));
    morphBackends* backend = getMorphBackends();
    auto same = [](const glm::mat4& a, const glm::mat4& b) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (std::abs(a[c][r] - b[c][r]) > 1e-5f) return false;
        return true;
    };

    // Nothing stored yet: logged, nothing changes.
    {
        testsupport::LogCapture log;
        backend->getRTCurrentModel2CachModel();
        EXPECT_TRUE(log.contains("RTMat is all zeros!"));
        EXPECT_TRUE(same(current->modelMatrix, turn * base));
        EXPECT_TRUE(same(second->modelMatrix, base2));
    }
    // Store, move the view, restore: the stored turn on both models, the eye as it was.
    getCamera()->eye = glm::vec3(0.1f, 0.0f, 6.0f);
    backend->setRTCurrentModel2CachModel();
    current->modelMatrix = base;
    getCamera()->eye = glm::vec3(0.0f, 0.0f, 7.0f);
    backend->getRTCurrentModel2CachModel();
    EXPECT_TRUE(same(current->modelMatrix, turn * base)) << "store then restore leaves the model matrix";
    EXPECT_TRUE(same(second->modelMatrix, turn * base * second->rtModel))
        << "the second scan where its registration places it beside the current one";
    EXPECT_NEAR(getCamera()->eye.x, 0.1f, 1e-6f);
    EXPECT_NEAR(getCamera()->eye.z, 6.0f, 1e-6f);

    // No backup mask yet: only a log line.
    {
        testsupport::LogCapture log;
        emitted_.clear();
        backend->applyfreemaskbmp();
        backend->applyAreafreemaskbmp(true);
        EXPECT_TRUE(log.contains("getRTCurrentModel2CachModel(): imageFile do not exists!"));
        EXPECT_TRUE(emitted_.empty());
        EXPECT_EQ(backend->currentCommand, nullptr);
    }
    getCamera()->eye = glm::vec3(0, 0, 7);
    testsupport::clearSettings();
}

// ---------------------------------------------------------------- the real head, seen surface

namespace {

// The surface seen through a mask, found without the program's passes and without a depth
// buffer: points spread evenly over every face (a barycentric lattice of order `order`,
// pulled 5 % towards the centroid), each seen when the ray from the eye to it meets no other face
// before it (the faces whose rectangle on the screen holds its pixel are tried) and inside
// when the mask sampled there (bilinear, as the GPU samples it) exceeds 0.1. A face's seen
// share is that of its points seen inside. Model space: areas in the mesh's units (mm²).
struct RaysThroughMask {
    double area = 0.0;
    std::map<int, double> seenArea;   // per face with a point seen inside: its area x share
};

bool rayHit(const glm::dvec3& o, const glm::dvec3& d, const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c,
            double& t) {
    const glm::dvec3 e1 = b - a, e2 = c - a, p = glm::cross(d, e2);
    const double det = glm::dot(e1, p);
    if (std::abs(det) < 1e-14) return false;
    const glm::dvec3 s = o - a;
    const double u = glm::dot(s, p) / det;
    if (u < 0.0 || u > 1.0) return false;
    const glm::dvec3 q = glm::cross(s, e1);
    const double v = glm::dot(d, q) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    t = glm::dot(e2, q) / det;
    return t > 0.0;
}

// The mask's first channel at window position (x, y) in pixels, bilinear between texel
// centres, 0..1.
double maskSample(const QImage& mask, double x, double y) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int px, int py) {
        px = (px % mask.width() + mask.width()) % mask.width();
        py = (py % mask.height() + mask.height()) % mask.height();
        return qRed(mask.pixel(px, py)) / 255.0;
    };
    return (1 - ty) * ((1 - tx) * at(x0, y0) + tx * at(x0 + 1, y0)) + ty * ((1 - tx) * at(x0, y0 + 1) + tx * at(x0 + 1, y0 + 1));
}

double faceArea(const MeshOperationCls& m, int f) {
    const FaceItem& F = m.faces[size_t(f)];
    const glm::dvec3 a(m.verts[size_t(F.a)].vert), b(m.verts[size_t(F.b)].vert), c(m.verts[size_t(F.c)].vert);
    return 0.5 * glm::length(glm::cross(b - a, c - a));
}

RaysThroughMask raysThroughMask(const MeshOperationCls& m, const glm::mat4& model, const QImage& mask, int order) {
    const glm::dmat4 toClip = glm::dmat4(getCamera()->projView) * glm::dmat4(model);
    const glm::dmat4 inverse = glm::inverse(toClip);
    // The eye in model space (the near plane's point behind the pixel for an orthographic view).
    auto eyeFor = [&](const glm::dvec2& ndc) {
        const glm::dvec4 nearP = inverse * glm::dvec4(ndc, -1.0, 1.0);
        return glm::dvec3(nearP) / nearP.w;
    };
    auto screen = [&](const glm::dvec3& p) {
        const glm::dvec4 c = toClip * glm::dvec4(p, 1.0);
        return glm::dvec2((c.x / c.w * 0.5 + 0.5) * W, (c.y / c.w * 0.5 + 0.5) * H);
    };
    auto corner = [&](int f, int k) { return glm::dvec3(m.verts[size_t(m.faces[size_t(f)][k])].vert); };
    // The faces whose rectangle on the screen holds each pixel.
    std::vector<std::vector<int>> bins(size_t(W * H));
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const glm::dvec2 pa = screen(corner(int(f), 0)), pb = screen(corner(int(f), 1)), pc = screen(corner(int(f), 2));
        const int x0 = std::max(0, int(std::floor(std::min({pa.x, pb.x, pc.x})))), x1 = std::min(W - 1, int(std::floor(std::max({pa.x, pb.x, pc.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({pa.y, pb.y, pc.y})))), y1 = std::min(H - 1, int(std::floor(std::max({pa.y, pb.y, pc.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) bins[size_t(y * W + x)].push_back(int(f));
    }
    std::vector<glm::dvec3> lattice;
    for (int i = 0; i <= order; ++i)
        for (int j = 0; i + j <= order; ++j)
            lattice.push_back(0.95 * glm::dvec3(i, j, order - i - j) / double(order) + glm::dvec3(0.05 / 3.0));
    RaysThroughMask out;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const glm::dvec3 a = corner(int(f), 0), b = corner(int(f), 1), c = corner(int(f), 2);
        int seen = 0;
        for (const glm::dvec3& w : lattice) {
            const glm::dvec3 p = w.x * a + w.y * b + w.z * c;
            const glm::dvec2 px = screen(p);
            if (px.x < 0.0 || px.y < 0.0 || px.x >= W || px.y >= H) continue;
            if (maskSample(mask, px.x, px.y) <= 0.1) continue;
            const glm::dvec3 o = eyeFor(glm::dvec2(px.x / W * 2.0 - 1.0, px.y / H * 2.0 - 1.0));
            const double reach = glm::length(p - o);
            const glm::dvec3 d = (p - o) / reach;
            bool hidden = false;
            for (int g : bins[size_t(int(px.y) * W + int(px.x))]) {
                double t = 0.0;
                if (g != int(f) && rayHit(o, d, corner(g, 0), corner(g, 1), corner(g, 2), t) && t < reach * (1.0 - 1e-9)) {
                    hidden = true;
                    break;
                }
            }
            if (!hidden) ++seen;
        }
        if (seen == 0) continue;
        const double share = seen / double(lattice.size());
        out.seenArea[int(f)] = faceArea(m, int(f)) * share;
        out.area += out.seenArea[int(f)];
    }
    return out;
}


}  // namespace

// A disc painted over the nose of the real head measures the surface seen through it: the
// area and the closed volume equal those of the faces that rays through the mask pixels
// hit first, within 2 %, from the front and with the head turned (where the nose hides part
// of the far cheek and the back of the head lies behind the disc).
TEST_F(FreeArea, PaintedNoseOfTheRealHeadMeasuresOnlyTheSurfaceSeen) {
    ORVEX_REQUIRE_SHARED_DATA();
    ScopedBodyType bodyType(0);
    auto head = std::make_unique<MeshOperationCls>();
    ASSERT_TRUE(head->loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_scan.obj"));
    const glm::mat4 front = head->modelMatrix;
    MeshOperationCls* m = show(std::move(head), front);
    // The percentages against the references, for the first-hour report.
    QString reportText;
    QTextStream report(&reportText);
    report << "# painted nose of head_scan.obj against rays through the mask: area_err_pct, volume_err_pct, "
              "turned_area_err_pct, turned_volume_err_pct\n";
    // The nose tip: the vertex nearest to the viewer in the front view.
    glm::dvec3 tip(0.0);
    double nearest = -1e300;
    for (size_t i = 1; i < m->verts.size(); ++i) {
        const glm::dvec4 w = glm::dmat4(front) * glm::dvec4(glm::dvec3(m->verts[i].vert), 1.0);
        if (w.z > nearest) {
            nearest = w.z;
            tip = glm::dvec3(m->verts[i].vert);
        }
    }
    for (const float turn : {0.0f, 50.0f}) {
        SCOPED_TRACE(turn == 0.0f ? "front view" : "turned 50 degrees");
        const glm::mat4 matrix = glm::rotate(glm::mat4(1.0f), glm::radians(turn), glm::vec3(0, 1, 0)) * front;
        m->modelMatrix = matrix;
        getRenderHubs()->bindModel(m);
        const glm::dvec2 c = toPixel(matrix, tip);
        const double rpx = 0.05 * W;  // about 16 mm
        const QImage mask = paintMask([&](double x, double y) { return glm::length(glm::dvec2(x, y) - c) < rpx; });
        const QString path = save(mask, QString("nose%1.bmp").arg(int(turn)));
        const RaysThroughMask truth = raysThroughMask(*m, matrix, mask, 12);
        ASSERT_GT(truth.seenArea.size(), 20u);

        emitted_.clear();
        freeAreaCommand area(path, 0, 0);
        reportToBackends(area);
        run(area, CommandApply);
        const double measured = last("value");
        EXPECT_NEAR(measured, truth.area, 0.02 * truth.area) << "area, faces seen " << truth.seenArea.size();
        // The pass selected faces behind the surface (the back of the head under the disc):
        // they were left out, also of the selection the view tints.
        EXPECT_GT(area.lastOutcome().hiddenCurrent, 100u);
        std::vector<glm::ivec4> tinted;
        ASSERT_TRUE(getStreamHubs()->readFeedbackBuffer(tinted));
        size_t unseen = 0;
        for (const glm::ivec4& f : tinted) unseen += truth.seenArea.count(f.w) ? 0 : 1;
        EXPECT_GT(tinted.size(), truth.seenArea.size() / 2);
        EXPECT_LE(unseen, tinted.size() / 50) << unseen << " of " << tinted.size() << " tinted faces are not seen";

        std::vector<glm::vec3> picks;
        for (const auto& [f, seen] : truth.seenArea) picks.emplace_back(float(f), 0.0f, 0.0f);
        CalculateHalfBallVolumeCls reference(*m, picks);
        const double truthMl = reference.calculateVolume() / 1000.0;
        emitted_.clear();
        freeAreaCommand volume(path, 3, 0);
        reportToBackends(volume);
        run(volume, CommandApply);
        const double measuredMl = last("value");
        EXPECT_NEAR(measuredMl, truthMl, 0.02 * std::abs(truthMl)) << "closed volume";
        report << (turn == 0.0f ? "area_err_pct=" : "turned_area_err_pct=")
               << QString::number(100.0 * (measured - truth.area) / truth.area, 'f', 2) << "\n";
        report << (turn == 0.0f ? "volume_err_pct=" : "turned_volume_err_pct=")
               << QString::number(100.0 * (measuredMl - truthMl) / truthMl, 'f', 2) << "\n";
        std::printf("[ nose ] turn %.0f: area %.2f (seen %.2f) mm², volume %.3f (seen %.3f) ml over %zu faces (seen %zu), %zu hidden faces (area)\n",
                    double(turn), measured, truth.area, measuredMl, truthMl, volume.lastOutcome().recordsCurrent,
                    truth.seenArea.size(), area.lastOutcome().hiddenCurrent);
    }
    report.flush();
    testsupport::updateReport(testsupport::artifactsDir() + "/first-hour.txt", reportText);
}
