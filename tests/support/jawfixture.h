#pragma once
// A synthetic jaw for the skull-view tests: a horseshoe, i.e. a tube of radius r around a
// half circle of radius R, in millimetres.
//
// The centre line runs c(t) = centre + (R cos t, 0, R sin t), t from 0 to pi: the arch lies
// in the plane y = centre.y, its front (t = pi/2) at +z, its two ends at x = +-R, z = 0.
// Around the centre line at t, the tube point of angle a is
//   c(t) + r (cos a * n(t) + sin a * (0, 1, 0)),  n(t) = (cos t, 0, sin t) (outwards),
// so every normal of the tube surface points away from the centre line. The ends are open.
// Grid: (segments + 1) x (sides + 1) vertices (the seam around the tube repeats its first
// column with u = 1), two triangles per cell wound outwards; vertex (i, j) = i * (sides + 1)
// + j has the texture coordinate (i / segments, j / sides).
//
// Files (writeJawFiles, all into one folder):
//   jaw.obj + jaw.mtl + jaw.png       textured OBJ ("usemtl jawSkin", "map_Kd jaw.png"),
//                                     the texture one colour (kTextureColour)
//   jaw_binary.stl, jaw_ascii.stl     the triangles (corners repeated per facet)
//   jaw_colour.ply                    ASCII PLY with uchar red, green, blue (jawVertexColour)
//   JAW.STL                           binary STL with a capital suffix
//   odd files: see writeJawFiles.
#include <QString>

#include <glm/glm.hpp>

#include "core/io/examplemodel.h"

#include <array>
#include <vector>

namespace jawfix {

struct JawParams {
    float archRadius = 25.0f;   // R, mm
    float tubeRadius = 4.0f;    // r, mm
    int segments = 48;          // cells along the arch
    int sides = 16;             // cells around the tube
    glm::vec3 centre{0.0f};     // centre of the arch's circle
};

struct JawMesh {
    std::vector<glm::vec3> positions;            // grid order
    std::vector<glm::vec2> texcoords;            // parallel to positions
    std::vector<std::array<int, 3>> faces;       // 0-based
};

// The one colour of the texture image (R, G, B).
constexpr int kTextureColour[3] = {200, 120, 60};

JawMesh makeJaw(const JawParams& params = {});
// The centre-line point nearest to p (the surface normal at p is p minus it, normalised).
glm::vec3 jawAxisPoint(const glm::vec3& p, const JawParams& params = {});
// Colour of vertex i in jaw_colour.ply: (i * 7 % 256, 255 - i * 3 % 256, 90).
glm::ivec3 jawVertexColour(int vertex);

// Writes the files listed above and the odd ones:
//   jaw_fewuv.obj (+ .mtl, same texture) the last face has no texture indices
//   jaw_tab.obj (+ .mtl) "map_Kd<TAB>jaw.png"
//   jaw_later.obj (+ .mtl) the wanted material first, another "newmtl" before its "map_Kd"
//   jaw_escape.obj (+ .mtl) "map_Kd ../x.jpg" (an image x.jpg exists one folder up)
//   jaw_nomap.obj (+ .mtl) the material has no "map_Kd"
//   jaw_nocolour.ply           red and green but no blue
//   jaw_quad.obj               one quad face (corners 0, 1, 2, 3 of the grid's first cell)
//   empty.stl, empty.obj       empty files
// False, with the reason in `error`, when a file cannot be written.
bool writeJawFiles(const QString& folder, const JawParams& params = {}, QString* error = nullptr);

// The installation's example head at a coarse resolution (120 rings of 160 vertices, a
// 64 x 32 texture): its landmarks, among them the inner lips 60..67, for the lip line.
ExampleHead smallExampleHead();
// Its parameters (for writeExampleModel).
ExampleHeadParams smallExampleHeadParams();

// Single writers (the folder must exist).
bool writeJawObj(const QString& folder, const QString& name, const JawMesh& jaw, const QString& mtlText);
bool writeBinaryStl(const QString& path, const JawMesh& jaw);
bool writeAsciiStl(const QString& path, const JawMesh& jaw);
bool writeJawPly(const QString& path, const JawMesh& jaw, bool red, bool green, bool blue);

}  // namespace jawfix
