#pragma once
// The eight key points of the simulation's landmark-plane view, found on a model from its
// face landmarks (vertex indices of the model, in this order):
//   0 the vertex of landmark 0, 1 of landmark 36, 2 of landmark 39,
//   3 findVertByLandmarkMidpoint(40, 41, type 1, getCsysY, getCsysX, offset (0, 10, 0),
//     stored landmark positions),
//   4 the vertex of landmark 42, 5 of landmark 45,
//   6 the same search from landmarks 46 and 47, 7 the vertex of landmark 16.
// An entry is -1 where its landmark (or one of a search's two landmarks) is not set (no
// entry, or the placeholder vertex 0) or the search finds nothing. Pure query.
#include <vector>

class MeshOperationCls;

inline constexpr int kLandmarkPlaneKeyPointCount = 8;

std::vector<int> collectLandmarkPlaneKeyPoints(const MeshOperationCls& model);
