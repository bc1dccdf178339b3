/*
 * Builds the test surfaces as complete models: a flat grid, a dome made ring by ring, and a
 * generated head. The three TestMesh makers pair a model with a centre, a shape size, a matrix
 * that rotates and scales it down, and a surface function for placing anchors on it. A separate
 * lookup reads a landmark's vertex from a CSV file.
 */
#include "cliptestmeshes.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/io/examplemodel.h"

namespace cliptest {

namespace {
using meshfix::addPlaceholders;
using meshfix::addPlainFace;
using meshfix::plainVertex;
}  // namespace

std::unique_ptr<MeshOperationCls> makeGrid(int n, float step, const glm::vec2& origin, float z) {
    return meshfix::plainGrid(n, step, origin, z, true);
}

std::unique_ptr<MeshOperationCls> makeHemisphere(float radius, int rings, int segments) {
    auto m = std::make_unique<MeshOperationCls>();
    addPlaceholders(*m);
    const int top = static_cast<int>(m->verts.size());
    m->verts.push_back(plainVertex({0, 0, radius}, {0, 0, 1}));
    const double kPi = 3.14159265358979323846;
    for (int r = 1; r <= rings; ++r) {
        const double theta = 0.5 * kPi * r / rings;
        for (int s = 0; s < segments; ++s) {
            // Odd rings are turned by 0.37 of a segment, so neighbouring rings do not line up
            // along meridians. With 120 segments a step is 3 degrees and the turn 1.11 degrees.
            const double phi = 2.0 * kPi * (s + 0.37 * (r % 2)) / segments;
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            m->verts.push_back(plainVertex(n * radius, n));
        }
    }
    // The modulo closes each ring without a duplicate seam vertex: with 120 segments, ring(2, 120)
    // is top + 121, the same id as ring(2, 0).
    auto ring = [&](int r, int s) { return top + 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) addPlainFace(*m, top, ring(1, s + 1), ring(1, s));
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = ring(r, s), b = ring(r, s + 1), c = ring(r + 1, s + 1), d = ring(r + 1, s);
            addPlainFace(*m, a, b, c);
            addPlainFace(*m, a, c, d);
        }
    return m;
}

TestMesh gridMesh() {
    TestMesh t;
    t.name = "grid";
    t.model = makeGrid(80, 1.0f, {-40.0f + 0.3137f, -40.0f + 0.2718f});
    t.centre = glm::vec3(0.1f, -0.2f, 0.0f);
    t.size = 30.0f;
    t.matrix = glm::rotate(glm::mat4(1.0f), glm::radians(15.0f), glm::vec3(0, 0, 1)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    t.surface = [](float x, float y) { return glm::vec3(x, y, 0.0f); };
    return t;
}

TestMesh hemisphereMesh() {
    TestMesh t;
    t.name = "hemisphere";
    t.model = makeHemisphere(50.0f, 60, 120);
    t.centre = glm::vec3(0.0f, 0.0f, 50.0f);
    t.size = 40.0f;
    t.matrix = glm::rotate(glm::mat4(1.0f), glm::radians(-20.0f), glm::vec3(1, 0, 0)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    t.surface = [](float x, float y) {
        // Clamping keeps the root real beyond the 50 mm radius, where the point falls to z = 0; at
        // (30, 0) the height is sqrt(1600) = 40.
        const float r2 = std::max(0.0f, 2500.0f - x * x - y * y);
        return glm::vec3(x, y, std::sqrt(r2));
    };
    return t;
}

TestMesh exampleHeadMesh() {
    TestMesh t;
    t.name = "example";
    ExampleHeadParams params;
    params.latitudeRings = 80;
    params.longitudeSegments = 100;
    params.textureWidth = 64;
    params.textureHeight = 32;
    ExampleHead head = makeExampleHead(params);
    t.model = std::move(head.mesh);
    t.centre = head.landmarks[30];
    t.size = 50.0f;
    t.matrix = glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(0, 1, 0)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(0.006f));
    MeshOperationCls* m = t.model.get();
    // Counted before a test appends anchors, so the search below does not pick one up. The
    // captured raw pointer stays valid when t is moved, because the model itself stays on the
    // heap.
    const std::size_t faceVertices = m->verts.size();
    t.surface = [m, faceVertices](float x, float y) {
        // The front-most vertex near (x, y).
        glm::vec3 best(x, y, -1e9f);
        for (std::size_t i = 1; i < faceVertices; ++i) {
            const glm::vec3& p = m->verts[i].vert;
            if (std::abs(p.x - x) < 3.0f && std::abs(p.y - y) < 3.0f && p.z > best.z) best = glm::vec3(x, y, p.z);
        }
        return best;
    };
    return t;
}

int realHeadLandmarkVertex(const std::string& landmarksCsv, int index) {
    std::ifstream in(landmarksCsv);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        int i = -1, vertex = -1;
        // The file's numbers leave out the placeholder, so 10 in the file becomes id 11. Rows that
        // do not begin with two integers are passed over.
        if (std::sscanf(line.c_str(), "%d,%d", &i, &vertex) == 2 && i == index && vertex >= 0) return vertex + 1;
    }
    return -1;
}

}  // namespace cliptest
