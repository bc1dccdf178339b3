#pragma once
// What the morph commands share on the render thread: re-uploading a model's vertex
// records after a CPU change, and clearing the clip highlight.
class MeshOperationCls;

namespace morphcommand {
// Vertex ids, records, faces and weights again (the mesh renderer), or only the records
// (stream hub) when the scene has no mesh renderer. False (logged) when nothing took them.
bool uploadModel(MeshOperationCls& model);
// The nose-tip bump: moves the vertices around the nose-tip landmark (fmi[30]) outwards by
// `amount` (core/deformation/regionmorphs.h noseBump). False (logged, nothing moved) when the
// model has no nose-tip landmark. Records only: normals and upload are the caller's.
bool noseTipBump(MeshOperationCls& model, int amount);
// A triangle clip pass without command in mode 0 (removes the highlight).
void clearHighlight();
}  // namespace morphcommand
