#pragma once
// The face-part reshapings of the procedure simulation as one table: for each builder, the
// view it turns the model to and its tools in tool-list order (seed form, radius, strength,
// push direction), and whether it stores base values for the side choice. One routine reads
// an entry and builds its DeformTool records on a mesh.
//
// Frames: directions are coefficients of the mesh's face frame (getCsysX lateral, getCsysY
// vertical, getCsysZ out of the face); a direction marked `meanNormal` takes the region's
// mean normal. Heights and depths of the seed forms move along the model's own y and z axes
// (model units, mm).
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class DeformTool;
class MeshOperationCls;

// Where a tool's seed vertex comes from (the searches of core/landmarks/landmarkvertexsearch.h; unless
// said otherwise the search planes have normals Y and X, so the line runs along Z, only
// vertices facing +Z count, and a vertex found behind the skin gives way to the skin vertex
// in front of it).
struct SimulationSeed {
    enum Kind {
        Landmark,     // the vertex of landmark a
        Below,        // landmark a's vertex moved by -height along the model's y
        Pair,         // plane through landmark a (normal Y) meets plane through landmark b (normal X)
        PairDepth,    // the Pair(a, b) vertex (as found, before the move to the skin) moved by
                      // -amount along the model's z
        LandmarkMid,  // midpoint of the stored landmark positions a and b
        VertexMid,    // midpoint of the vertices of landmarks a and b; planes Y and Z, line along
                      // X; vertices facing +X (side > 0) or -X (side < 0)
    };
    // Heights of Below that depend on the face.
    enum Height {
        Given,           // `amount`; 0 means 0.7 x (y of landmark 5 - y of landmark 6)
        ForeheadThird,   // ((p68 - p27) . Y) / 3
        EyeOpening,      // -|p39 - p40|
        HalfPhiltrum,    // -0.5 x |p33 - p51|
    };
    Kind kind = Landmark;
    int a = 0;
    int b = 0;
    float amount = 0.0f;  // Below: height; PairDepth: depth
    Height height = Given;
    int side = 1;         // VertexMid: +1 or -1
};

struct SimulationToolSpec {
    SimulationSeed seed;
    int radius = 0;              // model units
    float value = 0.0f;          // strength
    glm::vec3 direction{0.0f};   // face-frame coefficients (X, Y, Z)
    bool meanNormal = false;     // push along the region's mean normal instead
};

struct SimulationBuilderSpec {
    std::string name;                      // the builder's invokable name
    int view = 1;                          // 1 front, 2 side
    bool storesValues = false;             // fills the side choice's base values
    std::vector<SimulationToolSpec> tools; // tool-list order
};

// The 35 builders.
const std::vector<SimulationBuilderSpec>& simulationBuilders();
// The builder named `name`, or null.
const SimulationBuilderSpec* findSimulationBuilder(const std::string& name);

// The seed vertex of `seed` on `mesh` (landmarks fmi / fmiCoords, face frame model_csys), or
// -1 when a landmark is unset or a search finds no vertex.
int findSimulationSeed(const SimulationSeed& seed, const MeshOperationCls& mesh);
// The model-space direction of a tool: (1, 1, 1) for a mean-normal tool (DeformTool's code
// for it), else the face-frame combination (not normalised).
glm::vec3 simulationDirection(const SimulationToolSpec& tool, const MeshOperationCls& mesh);

struct SimulationBuildResult {
    bool ok = false;
    int failedTool = -1;               // the first tool whose seed search gave -1
    std::vector<DeformTool*> tools;    // owned by the caller; empty when !ok
    std::vector<float> toolValues;     // the base values when the builder stores them
};
// Builds the tools of `spec` on `mesh` (regions picked). A seed of -1 builds no tool at all
// (logged with the builder's name and the tool).
SimulationBuildResult buildSimulationTools(const SimulationBuilderSpec& spec, const MeshOperationCls& mesh);
