#pragma once
// The selection of the procedure simulation: guided reshaping tools (DeformTool) turned into
// one list of per-vertex displacements, the per-vertex colour weights that tint it and the
// faces it touches; and the side choice of symmetric tool sets.
//
// Shared inputs:
//   mesh    the model the tools were built on (vertex records, vertFaces); model units (mm)
//   tools   in tool-list order; each with its seed, radius, value, unit direction and bands
// Moves are records (vertex index as a float, dx, dy, dz): the displacement of the vertex per
// unit of slider value, model units. The float index is exact below 2^24 vertices.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

class DeformTool;
class MeshOperationCls;
struct VertItem;

// How a vertex's place in a tool's region is measured.
enum class SimulationWeighting {
    Distance = 5,  // c = |p(v) - p(seed)| / radius
    Band = 4,      // c = band index / band count
};

// The Gaussian of the selection: exp(-c^2 / 0.08) x k / 20 x value, k = 1 / (0.2 sqrt(6.28318))
// (standard deviation 0.2 in c; 0.0997356 x value at c = 0).
float simulationWeight(float c, float value);

// The displacements of every vertex the tools reach. For each tool in order, each band in
// order, each vertex of the band in order: d = weight x direction; a vertex reached again
// adds d to its entry. Entry order is the order of first reach. Tools that are null, have a
// radius below 1 or a seed outside the mesh are skipped (logged).
std::vector<glm::vec4> buildSimulationMoves(const MeshOperationCls& mesh, const std::vector<DeformTool*>& tools,
                                            SimulationWeighting weighting);

// Colour weights: every record's color_weight is set to 0; m(v) = |d| of v's entry (0 for
// vertices without one); when max(m) - min(m) over all records exceeds 0.001, each record
// gets (m(v) - min) / (max - min). Entries naming no record are ignored. Returns whether any
// weight was written (false: no tint).
bool applySimulationColourWeights(std::vector<VertItem>& verts, const std::vector<glm::vec4>& moves);

// Every face incident to a vertex of `moves` (mesh.vertFaces), each once, in the order of
// the entries and of each vertex's face list.
std::vector<int> simulationFaces(const MeshOperationCls& mesh, const std::vector<glm::vec4>& moves);

// The side choice over the stored base values (n = stored.size(), h = n / 2):
//   0  every stored value;   1  values 0..h-1 kept, the rest 0;   2  values 0..h-1 zeroed,
//   the rest kept. Any other choice is treated as 0 (logged).
std::vector<float> sideChoiceValues(const std::vector<float>& stored, int sideChoice);

// Sets the value of every tool that has a stored value (index < stored.size()) from
// sideChoiceValues; tools beyond the stored values keep theirs. Returns the tools changed.
int applySideChoice(const std::vector<DeformTool*>& tools, const std::vector<float>& stored, int sideChoice);
