#pragma once
// Files written from the skull view's meshes: OBJ with its material file, STL (binary or
// ASCII), the plain vertex-and-face export (OBJ, ASCII STL, binary PLY), the handle text
// files of the non-rigid registration and the transform texts of a registration.
//
// Inputs are plain lists in the mesh's model space (mm): vertices, normals parallel to the
// vertices (or empty), faces as 0-based indices into the vertices. Matrices are glm,
// column-major, applied as matrix x (v, 1). Numbers are written in the C locale with six
// significant digits, fixed or scientific whichever is shorter ("%g"), unless said otherwise.
//
// Every writer goes through a temporary file that replaces the target only when it was
// written completely, and returns false with a log line (ERROR) when a file cannot be
// written or a face names a vertex outside the list; a target that existed is then left
// as it was.
#include <QImage>
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

using SkullFace = std::array<int32_t, 3>;

// The texture of a mesh written as OBJ; textured only when every face has texture indices
// into `texcoords` and the image is not null.
struct SkullObjTexture {
    const std::vector<SkullFace>* faceTexIndices = nullptr;  // one per face, into texcoords
    const std::vector<glm::vec2>* texcoords = nullptr;       // (u, v), v up as OBJ stores them
    QImage image;                                             // rows top first, as read
};

// Writes base + ".obj" and base + ".mtl" (and, textured, base + ".jpg"); N is the file's
// base name (QFileInfo::completeBaseName of base + ".obj").
//   OBJ: "# ORVEX&KIQ <web address>", "mtllib N.mtl", "s 1", "usemtl Material"; one "v" line
//        per vertex (matrix applied), one "vn" line per normal (as stored, the matrix is not
//        applied; none when normals are not parallel to the vertices); textured, one "vt"
//        line per face corner (line 3k + c + 1 for corner c of face k); then per face
//        "f i/t/i ..." (textured), "f i//i ..." (normals, untextured) or "f i ..." with
//        i = vertex index + 1.
//   MTL: the one material "Material"; "map_Kd N.jpg" only when textured.
// The OBJ and MTL files (and the image) replace their targets only when all were written.
bool writeSkullObj(const QString& base, const std::vector<glm::vec3>& vertices,
                   const std::vector<glm::vec3>& normals, const std::vector<SkullFace>& faces,
                   const glm::mat4& matrix, const SkullObjTexture& texture = {});

// Writes `path` (the caller names it, usually ending ".stl"). Facet k of face (a, b, c):
// normal (n_a + n_b + n_c) / 3 from `normals` (not normalised, matrix not applied; zero
// when normals are not parallel to the vertices), corners matrix x (v, 1).
//   binary: 80 header bytes 0..79, the face count (uint32), 50 bytes per face.
//   ASCII:  "solid filenamestl", per face "facet normal\tnx\tny\tnz", "outer loop",
//           three "vertex\tx\ty\tz", "endloop", "endfacet" (lines end "\n"), and
//           "endsolid filenamestl" without a line end.
// A file that cannot be opened: ERROR "IOError: <path> could not be opened for writing.".
bool writeSkullStl(const QString& path, const std::vector<glm::vec3>& vertices,
                   const std::vector<glm::vec3>& normals, const std::vector<SkullFace>& faces,
                   const glm::mat4& matrix, bool binary);

// Vertices and faces only, by the last four characters of `path` (any case):
//   ".obj"  "v x y z" lines (nine significant digits), then "f a b c" (1-based);
//   ".stl"  ASCII STL "solid mesh" ... "endsolid mesh\n", facet normals 0 0 0;
//   ".ply"  binary little-endian PLY: float x, y, z per vertex, "list uchar int
//           vertex_indices" per face, no other element.
// Any other ending, or an empty path: nothing written, false (logged).
bool writeSkullVertsFaces(const QString& path, const std::vector<glm::vec3>& vertices,
                          const std::vector<SkullFace>& faces);

// The handle text file: one line per point p, (p + offset) as x TAB y TAB z and "\r\n";
// an empty list gives an empty file.
bool writeSkullHandleLines(const QString& path, const std::vector<glm::vec3>& points, const glm::vec3& offset);

// The export paths of a URL's local file: base = path less its last four characters,
// extension = those four, lower-cased. Empty strings for a path shorter than five
// characters.
struct SkullExportPath {
    QString base;
    QString extension;  // ".stl", ".obj", ".ply", ...
};
SkullExportPath splitSkullExportPath(const QString& localPath);

// The three handle files of the local path P (extension kept at the end):
//   [0] base + "_Template_StaticHandles" + ext, [1] base + "_Template_NoN_StaticHandles" + ext,
//   [2] base + "_Target_NoN_StaticHandles" + ext.
std::array<QString, 3> skullHandleFileNames(const QString& localPath);

// The six texts of a registration M shown for a mesh: the rotation vector of M's upper-left
// block (the imaging tools' Rodrigues vector; magnitudes below 1e-5 give 0) and M's
// translation column, each with three decimals ("12.500", "-0.031").
std::array<QString, 6> skullTransformTexts(const glm::mat4& matrix);
