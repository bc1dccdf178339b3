#pragma once
// Two small CPU reshapings of a model's vertex records.
//
// noseBump: a bump around one vertex c (the nose tip landmark in the program). Rings grow
// over the vertex adjacency from c, each holding the not yet visited neighbours of the
// previous one; a neighbour within `reach` of p = position of c is collected; the growth
// stops after the first ring that collects none. c itself is not collected. With n the
// normalised sum of the collected vertices' normals, a collected vertex at distance d from
// p moves by n x (1 - d / reach) x amount. Needs the model's neighbour sets (built when
// missing). Returns the collected vertex ids (empty for a seed outside the model).
//
// smoothRegion: `passes` rounds; in each, every listed vertex takes the mean position of its
// neighbours (positions of the round's start, so the order of the list does not matter).
// Vertices outside the list and ids outside the records are left alone. The caller
// recomputes the normals.
#include <unordered_set>
#include <vector>

#include "core/mesh/meshoperationcls.h"

namespace regionmorphs {

constexpr float kNoseBumpReach = 7.0f;

std::vector<int> noseBump(MeshOperationCls& model, int centre, float amount, float reach = kNoseBumpReach);

void smoothRegion(std::vector<VertItem>& verts, const std::vector<NeighborSet>& neighbours,
                  const std::vector<int>& region, int passes);

}  // namespace regionmorphs
