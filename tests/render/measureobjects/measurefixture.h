#pragma once
// The scene measurement objects on the offscreen context: the render fixture's pick buffer
// and mesh renderer, a mark renderer whose pick is served at once on this thread, and a
// second render scene that runs the objects' posted tasks (the fixture's own scene keeps
// this thread off its render thread, so the pick can be requested from it).
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/objects/sceneobjectgl.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"

class MeasureFixture : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->pickFunction = [this](const std::vector<PickPoint>& points) { return servedPick(points); };
        toolScene.setModelSource({[this] { return current; }, [this] { return second; }, {}});
        sceneObjectServices().scene = [this] { return &toolScene; };
        sceneObjectServices().marks = [this] { return marks.get(); };
        markLabelSignals() = MarkLabelSignals();
        markLabelSignals().labelConstruction = [this](unsigned x, unsigned y, const QString& t) {
            labels.push_back(t);
            lastLabel = glm::ivec2(x, y);
        };
        markLabelSignals().labelMovement = [this](unsigned x, unsigned y) {
            ++moves;
            lastLabel = glm::ivec2(x, y);
        };
    }
    void TearDown() override {
        runTasks();
        sceneObjectServices() = SceneObjectServices();
        markLabelSignals() = MarkLabelSignals();
        marks.reset();
        current = second = nullptr;
        RenderFixture::TearDown();
    }
    PickResult servedPick(const std::vector<PickPoint>& points) {
        const uint64_t ticket = pick->postRequest(points);
        target->bind();
        pick->servePick();
        std::optional<PickResult> r = pick->takeAnswer(ticket, std::chrono::milliseconds(0));
        return r ? *r : PickResult{};
    }
    // Runs the tasks the objects posted (a frame of the objects' scene).
    void runTasks() {
        if (!current) return;
        target->bind();
        toolScene.renderFrame();
    }
    // Clears the target, draws the mesh (when `withMesh`) and the mark renderer's overlay.
    QImage frame(bool withMesh = true) {
        runTasks();
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewport(0, 0, W, H);
        f->glClearColor(0, 0, 0, 1);
        f->glEnable(GL_DEPTH_TEST);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (withMesh) mesh->render();
        marks->render();
        return target->image();
    }
    // A flat grid of 1 mm cells over [-50, 50]² mm in the plane z = 0, seen from the front.
    MeshOperationCls* flatGrid() {
        auto m = fixtures::makeGrid(100);
        for (VertItem& v : m->verts) v.vert *= 100.0f;
        m->modelMatrix = m->baseMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.015f));
        MeshOperationCls* g = keep(std::move(m));
        current = g;
        loadToGpu(*g);
        return g;
    }
    PickResult pickAt(int x, int y) { return servedPick({PickPoint{x, y, 1}}); }
    // The pick coordinates (x from the left, y = framebuffer row) of a model point.
    QPoint pickPixel(const MeshOperationCls& m, const glm::vec3& p) const {
        return framebufferPixelOf(m.modelMatrix, p, W, H);
    }

    renderHubs toolScene;
    std::unique_ptr<markRender> marks;
    std::vector<QString> labels;
    int moves = 0;
    glm::ivec2 lastLabel{-1};
};
