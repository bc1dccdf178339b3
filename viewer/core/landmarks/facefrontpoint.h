#pragma once
// A point in front of the face, for the 3D point marker of the main view.
#include <optional>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

// landmarks: the 70 landmark positions of a face scan in the model's own coordinates (mm),
// in the 68-point scheme (+ 68 forehead, 69 nose). With R, L, M the means of landmarks
// 36..41 (right eye), 42..47 (left eye) and 48..67 (mouth), E = (R + L)/2 and d = |E - M|:
// returns (E + M)/2 + d·u, u the unit normal of the eye-mouth triangle ((R - L) × (R - M)),
// turned to the side of landmark 30 (the nose tip), so the point lies in front of the face
// whatever the handedness of the model frame. nullopt for fewer than 68 landmarks or a
// degenerate triangle.
std::optional<glm::vec3> calFaceFrontPoint(const std::vector<glm::vec3>& landmarks);
// The same for a model: its landmark vertices' positions (fmi into verts).
std::optional<glm::vec3> calFaceFrontPoint(const MeshOperationCls& model);
