#pragma once
// The sample skull (core/mesh/skullsample.h) for the skull-view tests: its Morph on the textured
// OBJ and on its untextured copy, compared.
//
// The handles (in the skull's model space, mm): five moving handles on vertices spread from
// the crown to the lower rim, each carried by its own displacement (a few mm), and two static
// handles; the same on both files.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace skullfix {

struct MorphComparison {
    bool ok = false;
    std::string error;
    bool textured = false;            // the textured file loaded with its texture
    std::size_t vertices = 0;         // of the textured load (as many as the plain one)
    double texturedVsPlainMm = 0.0;   // largest distance between the two morphed vertex lists
    double vertex0MovedMm = 0.0;      // how far vertex 0 of the textured skull moved
    int sharedEdgesBefore = 0;        // edges (by position) shared by two faces before the morph
    int sharedEdgesAfter = 0;         // ... after it, on the textured skull
};

// Reads "skull.obj" and "skull_plain.obj" of `folder` with the skull view's reader and morphs
// both with the handles above.
MorphComparison morphSampleSkulls(const QString& folder);

// Edges (pairs of positions, in either order) shared by exactly two of the faces.
int sharedEdgesByPosition(const std::vector<glm::vec3>& positions, const std::vector<std::array<int32_t, 3>>& faces);

}  // namespace skullfix
