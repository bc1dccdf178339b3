#pragma once
// The chest reshaping of the chest tools (no GL): the three deformation presets (two
// guided tools at chest landmarks 1 and 2) and the lift around landmark 1.
#include <glm/glm.hpp>

#include <vector>

class MeshOperationCls;

enum class ChestPreset { Up, Mid, NippleCorrection };

// One preset's tools: radius (model units, = band count), and per tool (0 at landmark 1,
// 1 at landmark 2) whether it keeps its region's mean normal and otherwise its direction.
struct ChestPresetPlan {
    int radius = 0;
    bool meanNormal = true;
    glm::vec3 direction0{0.0f};
    glm::vec3 direction1{0.0f};
};

// The plan of a preset in a model frame (columns X lateral, Y vertical, Z depth):
//   Up                radius 180, both tools along -Y
//   Mid               radius 180, tool 0 along +X, tool 1 along -X
//   NippleCorrection  radius 6, both tools along their mean normals
ChestPresetPlan chestPresetPlan(ChestPreset preset, const glm::mat3& frame);

// What the lift did.
struct ChestLiftResult {
    bool applied = false;        // the surface was solved and written
    int seed = 0;                // landmark-1 vertex
    std::vector<int> handles;    // ring-5 vertices, ring order
    std::vector<int> fixed;      // vertices 1..n-1 outside the 41 rings, ascending
};

// Lifts the surface around the vertex `seed` by `height` model units along `depthAxis`:
// rings 0..ringCount by edges (MeshOperationCls::getRingNeighbors), the vertices of ring
// `handleRing` moved to their position + height · depthAxis, every vertex outside the rings
// fixed, the rest solved as rigidly as possible (arapDeformVerts, `iterations` rounds), then
// the vertex normals recomputed. Refused (logged, model unchanged, applied false) when the
// seed is 0 (an unset landmark) or not a vertex of the model; with an empty handle ring
// nothing changes.
ChestLiftResult chestLift(MeshOperationCls& model, int seed, const glm::vec3& depthAxis, float height = 10.0f,
                          int ringCount = 40, int handleRing = 5, int iterations = 10);
