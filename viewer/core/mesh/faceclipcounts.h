#pragma once
// Nested trimming of faces, counted in the signs of the face records.
//
// A trimmed face stays in the face list (list length and order never change, so the
// per-face UV-slot selectors keep matching); it is hidden by a negative face `index`. How
// many trims cover it (0..7) is kept in the signs of its three vertex indices: a negative
// `a` counts 4, a negative `b` 2, a negative `c` 1. Readers of vertex positions take the
// absolute value of each index.
//
// One trim step over the faces a clip pass selected (their records name them by face
// index):
//   k = count + 1 when removing, count - 1 when restoring;
//   k > 0: vertex signs from bits 4, 2, 1 of k (an eighth trim wraps to 0), index negative;
//   k = 0: every value positive (the face shows again);
//   k < 0: vertex indices positive, index negative.
// A record with face index 0 (the placeholder face) changes nothing. Each face changes at
// most once per step, whatever the records repeat.
#include <cstddef>

#include <glm/glm.hpp>

#include "meshoperationcls.h"

// The trim count 0..7 of a face record.
int faceClipCount(const FaceItem& face);
// The record `face` with trim count k applied by the rule above.
FaceItem withFaceClipCount(const FaceItem& face, int k);

struct FaceClipStepResult {
    std::size_t changed = 0;   // faces rewritten
    std::size_t missing = 0;   // records whose face index names no face of the list
    std::size_t ignored = 0;   // records of face index 0, and repeats
};

// Applies one trim step in place. `faces`/`faceCount`: the model's face list; `selected`:
// the selected-face records of the clip pass (x, y, z vertex ids, w face index; signs as
// the pass captured them: only |w| is used). A face is found at position |w| when its own
// index matches there, otherwise by searching the list for that index.
FaceClipStepResult applyFaceClipStep(FaceItem* faces, std::size_t faceCount, const glm::ivec4* selected,
                                     std::size_t selectedCount, bool removing);
