// The point octree combinations the program uses, compiled once.
#include "pointoctree.h"

template class pointOctree<std::vector<glm::vec3>, EuclideanDistance>;
template class pointOctree<std::vector<glm::vec3>, ManhattanDistance>;
template class pointOctree<std::vector<glm::ivec3>, EuclideanDistance>;
template class pointOctree<std::vector<glm::ivec3>, ManhattanDistance>;
template class pointOctree<StridedPointView, EuclideanDistance>;
