// Applying a prosthesis on the GPU: a flat chest seen from the front, the footprint drawn
// by the render layer, the command's free-mask pass and lift checked against the test's own
// line-triangle test, the sphere and a CPU reading of the footprint; undo bit for bit.
// The test thread plays the render thread: it runs the command's render steps itself.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "app/commands/chestprosthesiscommand.h"
#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/chestprosthesisdraw.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"
#include "core/chest/chestprosthesisgestures.h"

namespace {

constexpr int W = 240, H = 200;
constexpr double kRadius = 52.5;
constexpr int kHalf = 30;        // grid vertices per half side
constexpr float kStep = 3.1f;    // mm

QString halfBallPath() { return testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj"; }

// Crossing of the line o + t d with triangle abc in double precision (plane, then the three
// edge sides); lines closer to parallel than |n.d| < 1e-4 do not cross.
std::optional<double> lineCrossing(const glm::dvec3& o, const glm::dvec3& d, const glm::dvec3& a,
                                   const glm::dvec3& b, const glm::dvec3& c) {
    const glm::dvec3 n = glm::cross(b - a, c - a);
    const double nd = glm::dot(n, d);
    if (std::fabs(nd) < 1e-4) return std::nullopt;
    const double t = glm::dot(n, a - o) / nd;
    const glm::dvec3 p = o + t * d;
    if (glm::dot(glm::cross(b - a, p - a), n) < 0 || glm::dot(glm::cross(c - b, p - b), n) < 0 ||
        glm::dot(glm::cross(a - c, p - c), n) < 0)
        return std::nullopt;
    return t;
}
double referenceChord(const glm::dvec3& o, const glm::dvec3& d, const std::vector<glm::dvec3>& corners,
                      const std::vector<glm::ivec3>& faces) {
    std::vector<double> hits;
    for (const glm::ivec3& f : faces) {
        const auto t = lineCrossing(o, d, corners[f.x], corners[f.y], corners[f.z]);
        // A crossing through an edge shared by two faces is one crossing.
        if (t && (hits.empty() || std::fabs(*t - hits[0]) > 1e-3)) hits.push_back(*t);
        if (hits.size() == 2) return std::fabs(hits[1] - hits[0]);
    }
    return 0.0;
}

VertItem vertexAt(const glm::vec3& p) {
    VertItem v;
    v.vert = p;
    v.norm = glm::vec3(1, 0, 0);
    return v;
}

// A flat chest: vertices in the plane x = 0 (x is the body's depth), across y (up) and z;
// landmark 2 at the centre; the model turned so that +x faces the viewer.
std::unique_ptr<MeshOperationCls> flatChest() {
    auto m = std::make_unique<MeshOperationCls>();
    m->verts.push_back(vertexAt(glm::vec3(0.0f)));
    m->faces.push_back(FaceItem{0, 0, 0, 0});
    m->uvSelectors.push_back(makeUVSelector(0));
    const int n = 2 * kHalf + 1;
    auto id = [n](int i, int j) { return 1 + j * n + i; };
    // Offsets keep the lines off the edges and corners of the prosthesis's tessellation.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) m->verts.push_back(vertexAt({0.0f, (j - kHalf) * kStep + 0.21f, (i - kHalf) * kStep + 0.43f}));
    auto add = [&m](int a, int b, int c) {
        m->faces.push_back(FaceItem{a, b, c, int(m->faces.size())});
        m->uvSelectors.push_back(makeUVSelector(0));
    };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            add(id(i, j), id(i + 1, j), id(i + 1, j + 1));
            add(id(i, j), id(i + 1, j + 1), id(i, j + 1));
        }
    // Landmark 2 on a vertex of its own (in no face), so that no line runs through the
    // prosthesis's planes of symmetry, where its faces meet.
    m->verts.push_back(vertexAt(glm::vec3(0.0f)));
    m->fmi.assign(kFmiCount, 0);
    m->fmi[2] = int(m->verts.size()) - 1;
    m->model_csys = glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
    m->modelMatrix = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(0.004f)), glm::radians(-90.0f), glm::vec3(0, 1, 0));
    return m;
}

class ProsthesisApply : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        renderHubs* scene = getRenderHubs();
        scene->setModelSource({[this] { return current_; }, [] { return nullptr; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene));
        setCamera(false);
        model_ = flatChest();
        getMeshRender()->genModelBuffers(*model_);
        current_ = model_.get();
        scene->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0);
        ASSERT_TRUE(prosthesis_.loadMesh(halfBallPath(), *model_));
    }
    void TearDown() override {
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            draw_.release();
            if (model_) meshRender::releaseModelBuffers(*model_);
            scene->releaseRenders();
        }
        current_ = nullptr;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        model_.reset();
        Camera* c = getCamera();
        c->isOrth = false;
        c->eye = c->panEye = glm::vec3(0, 0, 7);
    }
    void setCamera(bool orthographic) {
        Camera* c = getCamera();
        c->isOrth = orthographic;
        c->fov = c->appliedFov = Camera::kDefaultFov;
        c->eye = c->panEye = orthographic ? glm::vec3(0, 0, 10) : glm::vec3(0, 0, 7);
        c->setViewport(float(W), float(H), 0);
        c->getMatrix();
    }
    // The footprint of the prosthesis as it stands, written like the application does.
    QString footprint() {
        EXPECT_TRUE(draw_.upload(prosthesis_));
        const QString path = dir_.filePath("chest.bmp");
        Camera* c = getCamera();
        EXPECT_TRUE(renderProsthesisFootprint(draw_, c->getMatrix(), prosthesis_.modelMatrix, int(c->width),
                                              int(c->height), path));
        return path;
    }
    static void run(ClipMorphCommand& command, int state) {
        command.state.store(state);
        command.execute();
    }

    // What the footprint selects, read on the CPU: faces with all corners strictly inside
    // the view and a corner on a red pixel. `unsure` gets the vertices of faces with a corner
    // next to the footprint's outline (the texture's filtering may go either way there).
    struct Selection {
        std::set<int> sure, unsure;
    };
    Selection selection(const QImage& mask) const {
        Selection s;
        const glm::dmat4 toClip = glm::dmat4(getCamera()->projView) * glm::dmat4(model_->modelMatrix);
        auto red = [&mask](int x, int y) {
            if (x < 0 || y < 0 || x >= mask.width() || y >= mask.height()) return 0;
            return qRed(mask.pixel(x, y));
        };
        for (std::size_t f = 1; f < model_->faces.size(); ++f) {
            bool all = true, any = false, edge = false;
            for (int k = 0; k < 3; ++k) {
                const glm::dvec4 c =
                    toClip * glm::dvec4(glm::dvec3(model_->verts[std::size_t(model_->faces[f][k])].vert), 1.0);
                const double nx = c.x / c.w, ny = c.y / c.w;
                all = all && std::fabs(nx) < 0.999 && std::fabs(ny) < 0.999;
                const double px = (nx * 0.5 + 0.5) * W, py = (ny * 0.5 + 0.5) * H;
                const int xi = int(std::floor(px)), yi = int(std::floor(py));
                const bool here = red(xi, yi) > 25;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge = edge || (red(xi + dx, yi + dy) > 25) != here;
                any = any || here;
            }
            if (!all) continue;
            if (edge) {
                for (int k = 0; k < 3; ++k) s.unsure.insert(model_->faces[f][k]);
            } else if (any) {
                for (int k = 0; k < 3; ++k) s.sure.insert(model_->faces[f][k]);
            }
        }
        return s;
    }
    // The prosthesis in the model's coordinates, as the lift must see it (divided by w).
    std::vector<glm::dvec3> prosthesisInModel() const {
        const glm::dmat4 m = glm::inverse(glm::dmat4(model_->modelMatrix)) * glm::dmat4(prosthesis_.modelMatrix);
        std::vector<glm::dvec3> out;
        for (const glm::vec3& p : prosthesis_.vertices) {
            const glm::dvec4 h = m * glm::dvec4(glm::dvec3(p), 1.0);
            out.push_back(glm::dvec3(h) / h.w);
        }
        return out;
    }
    // Checks the lift against the references; returns the lifted vertices.
    std::set<int> checkLift(const std::vector<VertItem>& before, const QImage& mask, double radius) {
        const Selection sel = selection(mask);
        const std::vector<glm::dvec3> corners = prosthesisInModel();
        glm::dvec3 axis(0.0);
        {
            const glm::dmat4 m = glm::inverse(glm::dmat4(model_->modelMatrix)) * glm::dmat4(prosthesis_.modelMatrix);
            const glm::dvec4 h = m * glm::dvec4(0, 0, 0, 1);
            axis = glm::dvec3(h) / h.w;
        }
        const glm::dvec3 depth(model_->getCsysZ());
        std::set<int> lifted;
        for (std::size_t v = 0; v < before.size(); ++v) {
            const glm::vec3 was = before[v].vert, now = model_->verts[v].vert;
            EXPECT_EQ(now.y, was.y) << v;
            EXPECT_EQ(now.z, was.z) << v;
            const float moved = now.x - was.x;
            if (moved != 0.0f) lifted.insert(int(v));
            const bool sure = sel.sure.count(int(v)) > 0, unsure = sel.unsure.count(int(v)) > 0;
            if (!sure && !unsure) {
                EXPECT_EQ(moved, 0.0f) << "vertex " << v << " outside the footprint";
                continue;
            }
            const double chord = referenceChord(glm::dvec3(was), depth, corners, prosthesis_.faces);
            const bool asChord = moved == float(int(chord - 1e-3)) || moved == float(int(chord + 1e-3));
            if (sure)
                EXPECT_TRUE(asChord) << "vertex " << v << " moved " << moved << ", chord " << chord;
            else
                EXPECT_TRUE(asChord || moved == 0.0f) << "vertex " << v << " moved " << moved << ", chord " << chord;
            const double r = glm::length(glm::dvec2(was.y - axis.y, was.z - axis.z));
            if (sure && r < radius - 1.5) {
                EXPECT_LE(std::abs(double(moved) - std::floor(std::sqrt(radius * radius - r * r))), 1.0) << "r " << r;
            }
        }
        return lifted;
    }

    QTemporaryDir dir_;
    std::unique_ptr<MeshOperationCls> model_;
    MeshOperationCls* current_ = nullptr;
    ChestProsthesisMesh prosthesis_;
    ChestProsthesisDraw draw_;
};

bool sameRecords(const std::vector<VertItem>& a, const std::vector<VertItem>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(VertItem)) == 0;
}

TEST_F(ProsthesisApply, FrontViewLiftsTheDiscUnderTheProsthesisAndUndoesBitForBit) {
    const std::vector<VertItem> before = model_->verts;
    const QString path = footprint();
    int applied = 0;
    chestProsthesisCommand command(path, &prosthesis_, [&applied] { ++applied; });
    EXPECT_EQ(command.mode, int(ClipFreeMask));
    EXPECT_EQ(command.reshowPrevious, 0);
    ASSERT_FALSE(command.maskImage.isNull());
    ASSERT_TRUE(sameRecords(command.vertexBackup, before));

    run(command, CommandApply);
    EXPECT_EQ(applied, 1);
    const std::set<int> lifted = checkLift(before, QImage(path), kRadius);
    EXPECT_GT(lifted.size(), 700u);
    EXPECT_EQ(command.lastOutcome().moved, lifted.size());
    const std::vector<VertItem> afterApply = model_->verts;

    run(command, CommandRevert);
    EXPECT_TRUE(sameRecords(model_->verts, before)) << "undo restores every record";
    run(command, CommandPreview);  // the undone command re-shown
    EXPECT_TRUE(sameRecords(model_->verts, before));
    EXPECT_EQ(applied, 1);
    run(command, CommandApply);  // redo
    for (std::size_t v = 0; v < afterApply.size(); ++v) ASSERT_EQ(model_->verts[v].vert, afterApply[v].vert) << v;
    run(command, CommandRevert);
    EXPECT_TRUE(sameRecords(model_->verts, before));
}

TEST_F(ProsthesisApply, PlacedTowardsTheTopItLiftsOnlyTheUpperHalf) {
    // Up by a vertical drag of 260 pixels: 0.26 world units, 65 mm of model +y here, more
    // than the radius.
    prosthesis_.modelMatrix = prosthesisMoved(prosthesis_.modelMatrix, 0, 260);
    const std::vector<VertItem> before = model_->verts;
    const QString path = footprint();
    chestProsthesisCommand command(path, &prosthesis_);
    run(command, CommandApply);
    const std::set<int> lifted = checkLift(before, QImage(path), kRadius);
    EXPECT_GT(lifted.size(), 300u);
    for (int v : lifted) EXPECT_GT(before[std::size_t(v)].vert.y, 0.0f) << v;
}

TEST_F(ProsthesisApply, OrthographicResizeLiftsTheResizedDisc) {
    setCamera(true);
    for (int k = 0; k < 2; ++k) prosthesis_.modelMatrix = prosthesisResized(prosthesis_.modelMatrix, -1.0, true).model;
    const std::vector<VertItem> before = model_->verts;
    const QString path = footprint();
    chestProsthesisCommand command(path, &prosthesis_);
    run(command, CommandApply);
    const double radius = kRadius * 1.21;
    const std::set<int> lifted = checkLift(before, QImage(path), radius);
    // Vertices beyond the unscaled radius are lifted too.
    int beyond = 0;
    const glm::vec3 anchor = before[std::size_t(model_->fmi[2])].vert;
    for (int v : lifted) beyond += glm::length(glm::vec2(before[v].vert.y - anchor.y, before[v].vert.z - anchor.z)) > kRadius + 2.0;
    EXPECT_GT(beyond, 100);
}

TEST_F(ProsthesisApply, OutsideTheViewOrWithoutFootprintTheSurfaceStays) {
    const std::vector<VertItem> before = model_->verts;
    prosthesis_.modelMatrix = prosthesisMoved(prosthesis_.modelMatrix, 0, 5000);
    const QString path = footprint();
    int applied = 0;
    {
        chestProsthesisCommand command(path, &prosthesis_, [&applied] { ++applied; });
        run(command, CommandApply);
        EXPECT_EQ(command.lastOutcome().moved, 0u);
    }
    EXPECT_EQ(applied, 1) << "the view's busy state still ends";
    EXPECT_TRUE(sameRecords(model_->verts, before));
    // No file: nothing selected, nothing moved, the busy state ends.
    {
        chestProsthesisCommand command(dir_.filePath("missing.bmp"), &prosthesis_, [&applied] { ++applied; });
        EXPECT_TRUE(command.maskImage.isNull());
        run(command, CommandApply);
    }
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(sameRecords(model_->verts, before));
}

}  // namespace
