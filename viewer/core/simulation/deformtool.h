#pragma once
// One guided reshaping tool: a seed vertex, a radius, a strength and a push direction, with
// the region of the surface around the seed sorted into distance bands one model unit wide.
// The tool never changes the mesh; its owner turns the bands into vertex displacements.
//
// Inputs: a mesh object (vertex records, `faces`, `vertFaces`; vertex 0 and face 0 are the
// placeholders), model coordinates (mm). Without an explicit mesh the tool reads the current
// model (meshHooks().currentModel). GUI thread only; the mesh must not change meanwhile.
//
// Region rule (seed s, integer radius R): a breadth-first walk over the vertex neighbours,
// ring by ring, marks each newly reached vertex visited; the walk goes on while a pass still
// reaches a vertex closer than R to s (single-precision Euclidean distance) and ends after the
// first pass that reaches none. Then every reached vertex with distance d < R goes to band
// trunc(d), in walk order. The result always has R bands (band 0 holds the seed).
// Neighbours of a vertex are walked in a fixed order: for each face of `vertFaces[v]` in its
// stored order, the corner after v, then the one after that (winding order), so the band
// contents and their order are the same on every run.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

using DeformBands = std::vector<std::vector<uint32_t>>;

class DeformTool {
public:
    // The only region code the builders pass: pick the region at construction.
    static constexpr int kPickRegion = 5;

    // Stores seed, radius and value; mode 5 picks the region (any other code leaves `rings`
    // empty). Direction exactly (1, 1, 1) means the region's mean normal (`directionSet`
    // false); any other direction is normalised and kept (`directionSet` true). A zero or
    // non-finite direction is logged and replaced by the mean normal.
    DeformTool(uint32_t seedVertex, int radius, float value, const glm::vec3& direction, int mode,
               const MeshOperationCls* mesh = nullptr);

    uint32_t seedVertex = 0;       // index into the mesh's vertex list
    int32_t radius = 0;            // model units; also the number of bands
    float value = 0.0f;            // strength
    glm::vec3 direction{0.0f};     // unit push direction
    DeformBands rings;             // band k: region vertices with k <= distance < k + 1
    bool directionSet = false;     // false: `direction` is the region's mean normal

    // direction = v / |v|, directionSet = true. A zero or non-finite v is logged and ignored.
    void setDirection(const glm::vec3& v);
    // New seed and radius, region picked again. Mean-normal tools take the new region's mean
    // normal (the argument is ignored); tools with a set direction keep it for (1, 1, 1) and
    // otherwise store the normalised argument.
    void update(uint32_t seed, int newRadius, const glm::vec3& newDirection);
    // The faces touching the region of radius trunc(radius * 0.5) around `seed`, each once
    // (order free); the tool's own fields are neither used nor changed. Radius 1 gives none.
    void pickInjectFaces(uint32_t seed, int pickRadius, std::vector<int>& faces) const;
    // Replaces the bands by a copy of `bands`.
    void setRegion(const DeformBands& bands);
    // Drops the bands and their storage.
    void clearRegion();

    // The region rule above into `bands` (cleared first). A seed that is not a vertex of the
    // mesh or a radius below 1 gives an empty region (radius bands, all empty; none for a
    // radius below 1), logged.
    static void pickRegion(const MeshOperationCls& mesh, uint32_t seed, int radius, DeformBands& bands);
    // The normalised sum of the stored normals of the first min(4, bands) bands. When they
    // cancel (or the region is empty) the seed's own normal, logged; a zero vector when the
    // seed has no usable normal either.
    static glm::vec3 meanNormal(const MeshOperationCls& mesh, const DeformBands& bands, uint32_t seed);

private:
    const MeshOperationCls* mesh_ = nullptr;  // null: the current model at each call
    const MeshOperationCls* mesh() const;
    void takeMeanNormal();
};
