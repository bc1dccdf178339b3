/*
 * Runs one deformation on two copies of a mesh and measures how closely the results agree. For
 * each copy, morphSampleSkulls turns the handle tables into point lists, calls morphSkullTemplate
 * and keeps the result, textured copy first. It then compares the two results vertex by vertex and
 * uses sharedEdgesByPosition to see whether faces that met before still meet. Any failure returns
 * early with the error text set and ok still false.
 */
#include "support/skullfixture.h"

#include <array>
#include <map>
#include <tuple>

#include "core/deformation/skulltemplatemorph.h"
#include "core/io/skullmeshfile.h"

namespace skullfix {

namespace {
// Moving handles: vertex index and displacement (mm); static handles: vertex index.
struct Handle {
    std::size_t vertex;
    glm::vec3 move;
};
const Handle kMoving[] = {{5, {3.0f, -2.0f, 4.0f}},
                          {64 * 10 + 16, {-2.0f, 1.5f, 0.5f}},
                          {64 * 20 + 40, {1.0f, 2.0f, -3.0f}},
                          {64 * 30 + 5, {-1.5f, -1.0f, 2.0f}},
                          {64 * 36 + 33, {2.5f, 0.0f, 1.0f}}};
// Both indices (1152 and 1650) lie below the highest moving one, 64 * 36 + 33 = 2337, so the range
// check on the moving handles covers these too.
const std::size_t kStatic[] = {64 * 18, 64 * 25 + 50};

using Key = std::tuple<float, float, float>;
// Coordinates are compared exactly, without tolerance: two vertices count as one position only
// when all three floats are equal.
Key key(const glm::vec3& p) { return {p.x, p.y, p.z}; }
}  // namespace

int sharedEdgesByPosition(const std::vector<glm::vec3>& positions, const std::vector<std::array<int32_t, 3>>& faces) {
    std::map<std::pair<Key, Key>, int> count;
    for (const auto& f : faces)
        for (int c = 0; c < 3; ++c) {
            Key a = key(positions[std::size_t(f[c])]), b = key(positions[std::size_t(f[(c + 1) % 3])]);
            // Neighbouring faces usually run along a common edge in opposite directions; ordering
            // the ends gives both the same key. Faces (0,1,2) and (2,1,3) count edge 1-2 twice, so
            // the result is 1.
            if (b < a) std::swap(a, b);
            ++count[{a, b}];
        }
    int shared = 0;
    for (const auto& e : count) shared += e.second == 2 ? 1 : 0;
    return shared;
}

MorphComparison morphSampleSkulls(const QString& folder) {
    MorphComparison r;
    SkullMeshLists textured, plain;
    SkullMeshFileNames names;
    if (!readSkullMeshFile(folder + "/skull.obj", textured, names) ||
        !readSkullMeshFile(folder + "/skull_plain.obj", plain, names)) {
        r.error = "the sample skull files could not be read from " + folder.toStdString();
        return r;
    }
    r.textured = textured.hasTexture;
    r.vertices = textured.vertices.size();
    std::vector<SkullMorphResult> results;
    // The order matters: results[0] is the textured skull and results[1] the plain one below.
    for (const SkullMeshLists* m : {&textured, &plain}) {
        std::vector<glm::vec3> moving, target, fixed;
        for (const Handle& h : kMoving) {
            if (h.vertex >= m->vertices.size()) {
                r.error = "the sample skull has only " + std::to_string(m->vertices.size()) + " vertices";
                return r;
            }
            moving.push_back(m->vertices[h.vertex]);
            target.push_back(m->vertices[h.vertex] + h.move);
        }
        for (std::size_t v : kStatic) fixed.push_back(m->vertices.at(v));
        results.push_back(morphSkullTemplate(m->vertices, m->faces, moving, target, fixed));
        if (!results.back().ok) {
            r.error = results.back().error;
            return r;
        }
    }
    if (results[0].vertices.size() != results[1].vertices.size()) {
        r.error = "the textured and the plain skull have different vertex counts";
        return r;
    }
    for (std::size_t i = 0; i < results[0].vertices.size(); ++i)
        r.texturedVsPlainMm = std::max(r.texturedVsPlainMm, double(glm::length(results[0].vertices[i] - results[1].vertices[i])));
    r.vertex0MovedMm = glm::length(results[0].vertices[0] - textured.vertices[0]);
    r.sharedEdgesBefore = sharedEdgesByPosition(textured.vertices, textured.faces);
    // The old faces index the morphed vertices, so the morph must keep the vertex order. Were
    // duplicates at one position moved apart, this count would fall below the one before.
    r.sharedEdgesAfter = sharedEdgesByPosition(results[0].vertices, textured.faces);
    r.ok = true;
    return r;
}

}  // namespace skullfix
