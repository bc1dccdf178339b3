#pragma once
// The real head (head_mm.obj with landmarks.csv) shown by the program's render scene on a
// render thread of the test (real renderers: pick buffer, mesh, mark and clip renderer),
// an 800 x 800 perspective view, and CPU truths: ray casts against the mesh and a pick that
// answers from them.
#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "app/undostack/renderthread.h"
#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"

namespace headscene {

constexpr int kW = 800, kH = 800;

inline bool haveHead() { return QFile::exists(testsupport::sharedDataDir() + "/head/head_mm.obj"); }

// head_mm.obj with the 70 landmarks of landmarks.csv (vertex numbers after the placeholder),
// aligned by the mesh's own data update (face body type).
inline std::unique_ptr<MeshOperationCls> loadHead() {
    const QString dir = testsupport::sharedDataDir() + "/head/";
    auto m = std::make_unique<MeshOperationCls>();
    if (!m->loadMeshFromDisc(dir + "head_mm.obj")) return nullptr;
    QFile csv(dir + "landmarks.csv");
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
    QTextStream in(&csv);
    in.readLine();
    m->fmi.clear();
    m->fmiFace.clear();
    m->fmiUV.clear();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 9) continue;
        m->fmi.push_back(c[1].toInt() + 1);
        m->fmiFace.push_back(c[2].toInt() + 1);
        m->fmiUV.emplace_back(c[5].toFloat(), c[4].toFloat());
    }
    if (m->fmi.size() != 70) return nullptr;
    m->updateMeshData(true);
    return m;
}

// Möller-Trumbore on the whole line through o along dir: the parameter t (any sign).
inline bool lineTriangle(const glm::dvec3& o, const glm::dvec3& dir, const glm::dvec3& a, const glm::dvec3& b,
                         const glm::dvec3& c, double& t) {
    const glm::dvec3 e1 = b - a, e2 = c - a, h = glm::cross(dir, e2);
    const double det = glm::dot(e1, h);
    if (std::abs(det) < 1e-12) return false;
    const glm::dvec3 s = o - a;
    const double u = glm::dot(s, h) / det;
    const glm::dvec3 q = glm::cross(s, e1);
    const double v = glm::dot(dir, q) / det;
    if (u < 0 || v < 0 || u + v > 1) return false;
    t = glm::dot(e2, q) / det;
    return true;
}

// Every face the line meets: (t, face).
inline std::vector<std::pair<double, int>> lineHits(const MeshOperationCls& m, const glm::dvec3& o, const glm::dvec3& dir) {
    std::vector<std::pair<double, int>> out;
    for (size_t k = 1; k < m.faces.size(); ++k) {
        const FaceItem& f = m.faces[k];
        double t = 0;
        if (lineTriangle(o, dir, glm::dvec3(m.verts[size_t(std::abs(f.a))].vert), glm::dvec3(m.verts[size_t(std::abs(f.b))].vert),
                         glm::dvec3(m.verts[size_t(std::abs(f.c))].vert), t))
            out.push_back({t, int(k)});
    }
    return out;
}

// The surface lines the view shows between two picked points.
struct PickedLine {
    glm::vec3 p0, p1;
    glm::mat4 model;  // the model matrix it was picked with
};

// Answers picks from the mesh as the camera shows it: the nearest face in front of the eye
// on the ray through the pixel's centre (framebuffer row y at clip-space y from -1 upwards).
class CpuPick {
public:
    explicit CpuPick(const MeshOperationCls& mesh) : mesh_(mesh) {}
    int missAtCall = -1;  // the last point of this call (counted from 1) misses
    std::vector<PickedLine> lines;

    PickResult operator()(const std::vector<PickPoint>& points) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        PickResult r;
        r.ok = true;
        const glm::dmat4 inv = glm::inverse(glm::dmat4(getCamera()->getMatrix()) * glm::dmat4(mesh_.modelMatrix));
        for (size_t i = 0; i < points.size(); ++i) {
            const double nx = (points[i].x + 0.5) / kW * 2 - 1, ny = (points[i].y + 0.5) / kH * 2 - 1;
            const glm::dvec4 n = inv * glm::dvec4(nx, ny, -1, 1), f = inv * glm::dvec4(nx, ny, 1, 1);
            const glm::dvec3 o = glm::dvec3(n) / n.w, dir = glm::normalize(glm::dvec3(f) / f.w - o);
            double best = 1e300;
            int face = -1;
            for (const auto& [t, k] : lineHits(mesh_, o, dir))
                if (t > 0 && t < best) {
                    best = t;
                    face = k;
                }
            if (calls_ == missAtCall && i + 1 == points.size()) face = -1;
            r.ids.push_back(float(face));
            r.points.push_back(face < 0 ? glm::vec3(0.0f) : glm::vec3(o + best * dir));
        }
        if (points.size() == 2 && r.ids[0] >= 0 && r.ids[1] >= 0) lines.push_back({r.points[0], r.points[1], mesh_.modelMatrix});
        return r;
    }

private:
    const MeshOperationCls& mesh_;
    std::mutex mutex_;
    int calls_ = 0;
};

// The scene with `current` (and `second`) shown on a render thread.
class Scene {
public:
    Scene(MeshOperationCls* current, MeshOperationCls* second) : current_(current), second_(second) {
        using namespace std::chrono_literals;
        Camera* c = getCamera();
        c->isOrth = false;
        c->eye = c->panEye = glm::vec3(0, 0, 7);
        c->setViewport(float(kW), float(kH), 0);
        renderHubs* scene = getRenderHubs();
        scene->setWaitLimits({60000ms, 60000ms});
        scene->setModelSource({[current] { return current; }, [second] { return second; }, {}});
        render_ = std::make_unique<TestRenderThread>([] {
            renderHubs* s = getRenderHubs();
            getShaderHubs()->initShaders();
            SceneRendererSet set = makeSceneRenderers(*s, programDrawHubs());
            set.markRenderer = std::make_unique<markRender>(*s, programDrawHubs());
            return set;
        });
        std::atomic<bool> loaded{false};
        if (render_->ready()) {
            scene->addTask([this, &loaded] {
                for (MeshOperationCls* m : {current_, second_}) {
                    if (!m) continue;
                    getMeshRender()->genModelBuffers(*m);
                    meshRender::createGlTexture(*m);
                    getMeshRender()->bindModel(m);  // uploads its vertices and faces
                }
                getRenderHubs()->bindModel(current_);
                loaded = true;
            });
            ready_ = waitFor([&] { return loaded.load(); });
        }
        getUndoBackends()->clear();
    }
    ~Scene() {
        using namespace std::chrono_literals;
        getUndoBackends()->clear();
        renderHubs* scene = getRenderHubs();
        scene->waitIdle(60000ms);
        if (auto* marks = dynamic_cast<markRender*>(scene->markRenderer())) marks->clearOverlay();
        std::atomic<bool> released{false};
        scene->addTask([this, &released] {
            for (MeshOperationCls* m : {current_, second_})
                if (m) meshRender::releaseModelBuffers(*m);
            released = true;
        });
        waitFor([&] { return released.load(); });
        render_.reset();
        ClipMorphCommand::purgeDisposed();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    bool ready() const { return ready_; }

private:
    MeshOperationCls* current_;
    MeshOperationCls* second_;
    std::unique_ptr<TestRenderThread> render_;
    bool ready_ = false;
};

}  // namespace headscene
