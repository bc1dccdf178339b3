#pragma once
// The program's render scene with the render layer's renderers (pick buffer, mesh, mark and
// clip renderer) on the shared offscreen 4.5 core context. The test thread plays the render
// thread: it runs a command's render step itself. Measured values are caught from
// UIBackend's mesureValueChanged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/meshoperationcls.h"
#include "support/meshfixtures.h"

class ClipMorphCommand;
class markRender;

namespace measuretest {

// n x n cells of `step` from `origin` in the plane z = 0 (faces seen from +z); vertex 0
// and face 0 placeholders.
std::unique_ptr<MeshOperationCls> makeGrid(int n, float step, const glm::vec2& origin);
// An open cylinder of radius r about the y axis, y from -h/2 to h/2, `segments` columns
// (column k at angle 2 pi k / segments from +z towards +x), `rings` rows of cells.
std::unique_ptr<MeshOperationCls> makeCylinder(float r, float h, int segments, int rings);
// Appends a vertex that no face uses; returns its id.
using meshfix::addAnchor;

struct Value {
    float value;
    bool extra;
};

class MeasureScene : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Uploads `model` and makes it the scene's current model (the fixture owns it).
    MeshOperationCls* show(std::unique_ptr<MeshOperationCls> model);
    // Runs the command's render step with `state` on this thread.
    void run(ClipMorphCommand& command, int state);
    markRender* marks() const;
    // The faces the last clip pass selected (face indices).
    std::vector<int> selectedFaces() const;

    std::vector<Value> values;  // reported values, in order
    std::vector<std::unique_ptr<MeshOperationCls>> models;
    MeshOperationCls* current = nullptr;
};

}  // namespace measuretest
