#pragma once
// Regions of the mesh object as face lists: the sub-mesh of some faces, and the outline of
// a region (its view-facing piece, its boundary chained into one vertex loop). Face lists,
// boundary edges and loops as in viewer/core/geometry/regiontopology.h.
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/regiontopology.h"

class MeshOperationCls;

// Cuts the listed faces (indices into mesh.faces) out of the mesh as a small indexed mesh.
// Local vertex indices are given in order of first use; `meshIndices[local]` is the mesh
// vertex, `vertices[local]` its position (widened to double). All three lists are appended
// to. Face indices outside the face list, and faces with a corner outside the vertex
// list, are skipped.
void buildSubMeshFromFaces(std::vector<int>& meshIndices, std::vector<glm::dvec3>& vertices,
                           std::vector<SubMeshFace>& faces, const std::vector<int>& faceIndices,
                           const MeshOperationCls& mesh);

// Outline of a region of the mesh given as face indices: the sub-mesh of those faces, its
// view-facing piece (mesh.getViewZDir), its boundary edges in mesh vertex indices, chained
// with chainEdgePairsToLoop. Returns true (the loop is empty when the region has no
// boundary or fewer than two boundary edges).
bool buildRegionOutline(const std::vector<int>& faceIndices, std::vector<int>& loop,
                        const MeshOperationCls& mesh);

// The same for the faces captured by a texture clip pass: one record of three floats per
// captured face, the first float the face index (the render layer reads the records of the
// capture stream and hands them over). False, with the loop unchanged, when no record was
// captured.
bool buildTextureRegionOutline(std::vector<int>& loop, const MeshOperationCls& mesh,
                               const std::vector<glm::vec3>& capturedRecords);
