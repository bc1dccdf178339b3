#pragma once
// The OBJ writer behind MeshOperationCls::saveOBJFile2DiskWithTex, for callers that export
// vertex records other than a model's own (the baked-texture export writes a copy).
//
// Writes base + ".obj" and base + ".mtl" (and, with writeTexture, `texture` flipped to the
// file's row order as base + ".jpg"). Every file goes to a temporary name first and
// replaces the target only when complete. The texture coordinates of face k come from the
// UV slot its selector names. False (logged) when a file cannot be written or a face names
// a vertex outside `verts`; a failure leaves none of the three files behind. New files are
// readable and writable by their owner only.
#include <QImage>
#include <QString>

#include <cstddef>
#include <vector>

#include "core/mesh/meshoperationcls.h"

bool writeObjWithMtl(const QString& base, const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                     const std::vector<UVSelector>& uvSelectors, const QImage& texture, bool writeTexture);

// The slot the OBJ export takes face `face`'s texture coordinates from (0 without selector).
int objExportUVSlot(const std::vector<UVSelector>& selectors, std::size_t face);

// The material file's one material "Material", from "# Material Count: 1" to "illum 2", each
// line ending "\n"; the writers add their "map_Kd" line.
const char* objMaterialBlock();
