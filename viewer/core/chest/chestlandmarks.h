#pragma once
// Chest landmark helpers of the chest tools (no GL, no Qt Quick).
#include <QString>

#include <glm/glm.hpp>

#include <vector>

class MeshOperationCls;

// The most prominent of the given points along `depthAxis` (model coordinates): the index
// of the first point whose d·p is strictly largest and above 0; 0 when none is above 0.
int chestProminentIndex(const std::vector<glm::vec3>& points, const glm::vec3& depthAxis);

// The positions of fmi slots 0..5 of a model (vertex positions; a slot outside the list or
// naming a vertex outside the model gives the origin), for chestProminentIndex.
std::vector<glm::vec3> chestProminentCandidates(const MeshOperationCls& model);

// The placement prompt after n placed landmarks: n = 1..4 asks for landmark n + 1, 5 says
// the placement is complete; empty otherwise.
QString chestPlacementPrompt(int n);

// Writes a completed placement into the model (its vertices 1..n-1 must include every mark):
// fmi slots 0..4 and cFmi (sized to five) = the marks, each landmark on its vertex (face,
// barycentric point and position), cFmiBackup = cFmi; then the body frame: the vertices
// turned into it, the landmark positions after them, the bounding box (fmi 5..10), the
// front matrices, the normals and the front view. False (logged, model unchanged) unless
// there are exactly five marks, each a vertex 1..n-1 of the model.
bool chestWritePlacement(MeshOperationCls& model, const std::vector<unsigned>& marks);
