#pragma once
// Rotation vectors (OpenCV Rodrigues) of the matrices the program keeps in glm, and back.
#include <glm/glm.hpp>

// Rotation vector of the transpose of m's upper-left 3x3 block; components under 1e-5 in
// magnitude become exactly 0.
glm::vec3 rotationVectorOfMatrix(const glm::mat4& m);

// Rotation matrix of the rotation vector (v.z, v.y, v.x), stored transposed (its rows
// become the glm columns). rotationMatrixOfVector(rotationVectorOfMatrix(M)) of a rotation
// by t about (a0, a1, a2) is the rotation by t about (a2, a1, a0).
glm::mat3 rotationMatrixOfVector(const glm::vec3& v);
