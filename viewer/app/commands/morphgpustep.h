#pragma once
// The render step shared by the sphere and tube morphs (render thread):
//   states 2 and 0: the triangle clip pass with the command's mode (highlight);
//   state 2: nothing more;
//   state 0: sight = 20 x strength x the model's depth axis; the vertex clip pass selects the
//            (vertex, weight) pairs; they are uploaded and applied; sight and pairs are kept;
//   state 1: the kept pairs are applied with the opposite of the kept sight; a clip pass
//            without command clears the highlight.
#include <vector>

#include <glm/glm.hpp>

#include "render/passes/streamhubs.h"

class ClipMorphCommand;
class morphParamsSync;

namespace morphgpu {
constexpr float kSightScale = 20.0f;
void run(ClipMorphCommand& command, morphParamsSync& sync, float strength, glm::vec3& appliedSight,
         std::vector<MorphPair>& appliedPairs, const char* what);
}  // namespace morphgpu
