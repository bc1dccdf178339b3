#pragma once
// Reading a jaw, bone, template or target mesh of the skull view from an OBJ (with its
// material file and texture), STL or PLY file into plain lists.
//
// Frames and units: positions as the file gives them (model space of the mesh, mm for
// the usual scanner files); texture coordinates (u, v) with v up, as OBJ files store them;
// colours 0 to 255 as a PLY file stores them.
//
// The geometry comes from the program's own checked readers (meshes/meshgeometryreaders.h):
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
    std::vector<glm::vec3> vertices;                  // drawn and exported
    std::vector<glm::vec3> normals;                   // unit, one per vertex
    std::vector<glm::vec3> colors;                    // PLY: one per vertex (0..255); else empty
    std::vector<std::array<int32_t, 3>> faces;        // 0-based indices into vertices
    std::vector<std::array<int32_t, 3>> faceTexcoords;  // OBJ: 0-based indices into texcoords
    std::vector<glm::vec2> texcoords;                 // OBJ: (u, v)
    QImage texture;                                   // the material's diffuse map, as read
    bool hasTexture = false;                          // drawn with the texture (see expandTexturedCorners)
    bool vertexColorValid = false;                    // colors is parallel to vertices
};

// QFileInfo names of the loaded file.
struct SkullMeshFileNames {
    QString baseName, suffix, folder, fullPath;
};

// Reads `path` by its last four characters (".obj", ".stl", ".ply", any case). OBJ: the
// texture of the first "usemtl" material is looked up with readSkullMaterialTexture (its
// failure leaves the mesh untextured), then expandTexturedCorners. PLY: colours when the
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
// image is not null. When set, vertices, normals and texcoords become three entries per
// face (entry 3k + c: face k's corner c) and the faces and their texture indices are
// renumbered to (3k, 3k + 1, 3k + 2), so that every list stays consistent with the faces.
void expandTexturedCorners(SkullMeshLists& lists);
