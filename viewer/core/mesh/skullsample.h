#pragma once
// The installation's sample skull and jaws for the skull view ("颅骨"), so that the whole
// skull workflow (load the skull and the jaws, pick pairs, register, export) can be tried on
// a machine without any CT or jaw scan, beside the example head.
//
// Frames and units: millimetres in the example head's generator frame (y up, the face
// looking along +z, +x the subject's left; core/io/examplemodel.h), so that the skull lies
// inside the example head and the jaws at its mouth.
//
// Shapes. Each is a grid of rings around a closed loop: ring i, column j; the loop closes
// on itself (column `columns` is column 0 again), so every position is one vertex while the
// texture coordinates run from u = 0 to u = 1 across the seam (columns + 1 per ring):
//   skull  a cranium: an ellipsoid (half axes 66, 80, 84 about (0, 20, -4)) with a brow
//          ridge in front, from the crown (a small opening) down to below the cheekbones
//          (open at the bottom); rings from polar angle 0.04 pi to 0.8 pi.
//   jaws   horseshoe tubes (radius 5) around half circles of radius 28 in front of the
//          skull's mouth: upper at y = -38, lower at y = -52 (the lower one a little narrower).
// Faces are wound outwards. Generation is deterministic.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

struct SkullSampleMesh {
    std::vector<glm::vec3> positions;                   // one per position (the seam shared)
    std::vector<glm::vec2> texcoords;                   // (u, v), v up; (columns + 1) per ring
    std::vector<std::array<int32_t, 3>> faces;          // 0-based into positions
    std::vector<std::array<int32_t, 3>> faceTexcoords;  // 0-based into texcoords, per face corner
};

SkullSampleMesh makeSampleSkull();
// upper true: the upper jaw, else the lower.
SkullSampleMesh makeSampleJaw(bool upper);

// Writes into `folder` (created when missing):
//   skull.obj + skull.mtl + skull.png   the textured skull ("usemtl bone", "map_Kd skull.png")
//   skull_plain.obj                     the same positions and faces without texture
//   upper_jaw.obj, lower_jaw.obj        the jaws, untextured
// False, with the reason in `error`, when a file cannot be written.
bool writeSkullSamples(const QString& folder, QString* error = nullptr);

// The OBJ text of a sample mesh: "v" lines (six decimals), with `textured` the "mtllib
// <material file>", "usemtl <material>" and "vt" lines and faces "f v/vt ...", else faces
// "f v ...".
QString skullSampleObjText(const SkullSampleMesh& mesh, bool textured, const QString& materialFile = {},
                           const QString& material = {});
