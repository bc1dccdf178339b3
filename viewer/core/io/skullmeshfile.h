#pragma once
// Reading a jaw, bone, template or target mesh of the skull view from an OBJ (with its
// material file and texture), STL or PLY file into plain lists.
//
// Frames and units: positions as the file gives them (model space of the mesh, mm for
// the usual scanner files); texture coordinates (u, v) with v up, as OBJ files store them;
// colours 0 to 255 as a PLY file stores them.
//
// The geometry comes from the program's own checked readers (core/io/meshgeometryreaders.h):
// polygons with more than three corners are split into fans, STL corners at the same
// position are one vertex. Normals in the files are not used: they are recomputed from the
// faces (area weighted).
#include <QImage>
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

struct SkullMeshLists {
    std::vector<glm::vec3> vertices;                  // one per position of the file, drawn and exported
    std::vector<glm::vec3> normals;                   // unit, one per vertex (smooth)
    std::vector<glm::vec3> colors;                    // PLY: one per vertex (0..255); else empty
    std::vector<std::array<int32_t, 3>> faces;        // 0-based indices into vertices
    std::vector<std::array<int32_t, 3>> faceTexcoords;  // OBJ: 0-based indices into texcoords
    std::vector<glm::vec2> texcoords;                 // OBJ: (u, v)
    QImage texture;                                   // the material's diffuse map, as read
    bool hasTexture = false;                          // drawn with the texture (see decideSkullTexture)
    bool vertexColorValid = false;                    // colors is parallel to vertices
};

// QFileInfo names of the loaded file.
struct SkullMeshFileNames {
    QString baseName, suffix, folder, fullPath;
};

// Reads `path` by its last four characters (".obj", ".stl", ".ply", any case). OBJ: the
// texture of the first "usemtl" material is looked up with readSkullMaterialTexture (its
// failure leaves the mesh untextured), then decideSkullTexture. PLY: colours when the
// vertices carry "red", "green" and "blue".
// Returns true when vertices and faces were read: logs at INFO "load mesh check \n[verts.size()=V]\n[normals.size()=N]\n[faces.size()=F]";
// false otherwise, with the same line at ERROR starting "load mesh check Err!\n[" (and,
// for a refused file, the reader's reason at ERROR first). An OBJ file that cannot be
// opened prints "IOError: <path> could not be opened...\n" to stderr. `names` is filled
// when the file exists. `out` holds the lists read (empty on failure).
bool readSkullMeshFile(const QString& path, SkullMeshLists& out, SkullMeshFileNames& names);

// The diffuse map of material `material` from the material file <folder>/<baseName>.mtl
// (the OBJ's "mtllib" line is not consulted): the first "map_Kd" line after the "newmtl"
// line of that name (tabs count as spaces), taken inside `folder` only (absolute paths,
// ".." and links leading out are refused). True with the image in `image`; false, logged,
// when the material file cannot be opened (INFO "<mtl> mtlFile open err!"), the map lies
// outside the folder or cannot be read (ERROR "<image> load from disk err...") or the
// material has no map (INFO "<mtl> newmtl has no map_Kd...").
bool readSkullMaterialTexture(const QString& folder, const QString& baseName, const QString& material,
                              QImage& image);

// Decides hasTexture: set when every face has three valid texture indices and the texture
// image is not null. The geometry is left as read: one vertex per position, the faces
// indexing it, so that deformation, normals and exports work on the connected surface; the
// texture coordinates stay per face corner (faceTexcoords into texcoords) and are paired
// with the positions only for drawing (skullDrawCorners).
void decideSkullTexture(SkullMeshLists& lists);

// The drawn corners of a textured mesh: entry 3k + c is face k's corner c, with the
// position and normal of its vertex and the texture coordinate of its texture index. The
// draw uses them with the indices 0, 1, 2, ... False (outputs empty) when a face names a
// vertex or texture coordinate outside the lists.
struct SkullDrawCorners {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texcoords;
};
bool skullDrawCorners(const std::vector<glm::vec3>& vertices, const std::vector<glm::vec3>& normals,
                      const std::vector<std::array<int32_t, 3>>& faces,
                      const std::vector<std::array<int32_t, 3>>& faceTexcoords,
                      const std::vector<glm::vec2>& texcoords, SkullDrawCorners& out);
