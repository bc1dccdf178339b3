#pragma once
// What the morph commands share on the render thread: re-uploading a model's vertex
// records after a CPU change, and clearing the clip highlight.
class MeshOperationCls;

namespace morphcommand {
// Vertex ids, records, faces and weights again (the mesh renderer), or only the records
// (stream hub) when the scene has no mesh renderer. False (logged) when nothing took them.
bool uploadModel(MeshOperationCls& model);
// A triangle clip pass without command in mode 0 (removes the highlight).
void clearHighlight();
}  // namespace morphcommand
