#pragma once
// The OBJ export with its own texture image: the mesh is flattened into a disc (the
// caller hands the flattening in: the harmonic parametrisation,
// IGLProcessCls::flattenOntoDisc) and its texture is painted into a new
// image over the flattened mesh, which becomes the export's texture.
//
// The painting samples the mesh's texture through each face's own UV slot at every pixel
// centre the flattened face covers (nearest texel), which is what a texture-only,
// unlit drawing of the flattened mesh shows. The mesh itself is never changed: the export
// writes a copy of its vertex records whose four UV slots all hold the baked coordinates.
//
// Image rows: the baked image is written top row first with v = 0 at its bottom row (the
// OBJ convention); the mesh's `texture` holds row 0 at v = 0 (as the GPU samples it).
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

namespace TextureBake {

// Baked coordinates of the flattened positions `flat` (one per vertex; only the vertices
// flagged in `used` count): u = (x - min x) / (max x - min x), v = (y - min y) / (max y - min y).
// `width` and `height` receive the image size: `size` pixels along the longer extent, the
// other in proportion. False when the shorter extent would be under one pixel (a flat
// layout the image cannot hold).
bool bakedCoordinates(const std::vector<glm::vec2>& flat, const std::vector<bool>& used, int size,
                      std::vector<glm::vec2>& uv, int& width, int& height);

// Paints the texture of `mesh` over the faces laid out at `uv` (baked coordinates, one per
// vertex) into a width x height image (black where no face lies).
QImage paintBakedImage(const MeshOperationCls& mesh, const std::vector<glm::vec2>& uv, int width, int height);

struct ObjBakeResult {
    bool ok = false;       // the OBJ, MTL and JPG files were written
    bool baked = false;    // with a baked texture (false: the plain export with the mesh's own)
};

// Lays a mesh given as plain lists (positions, faces of three vertex indices) flat onto a
// disc whose size follows `height` (the mesh's height, model units): one flat position per
// vertex in `flat`. False when the mesh cannot be flattened.
using DiscFlattening = std::function<bool(const std::vector<glm::vec3>& positions,
                                          const std::vector<glm::ivec3>& faces, float height,
                                          std::vector<glm::vec2>& flat)>;

// The whole export to base + ".obj" / ".mtl" / ".jpg", the mesh flattened by `flatten`. Logs "parametrization Success!" or
// "parametrization Failed!"; a mesh without boundary (closed), a failed parametrisation or
// a flat layout falls back to the plain export with the mesh's own coordinates and image.
ObjBakeResult exportObjWithBakedTexture(const MeshOperationCls& mesh, const QString& base,
                                        const DiscFlattening& flatten, int size = 2048);

}  // namespace TextureBake
