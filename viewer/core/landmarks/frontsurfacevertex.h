#pragma once
// The front of a face seen along its depth axis. The landmark searches take the vertex
// nearest to a line that runs along the depth axis; on a coarse scan with deep eye sockets
// (or any fold) that can be a vertex inside the cavity, far behind the skin the line enters
// first. frontSurfaceVertex moves such a vertex forward to the skin in front of it.
//
//   mesh     vertices and triangles in model coordinates (face 0 and vertex 0 are
//            placeholders; a negative corner index counts by its absolute value)
//   vertex   the vertex found (index into mesh.verts); anything out of range is returned as is
//   depth    the direction the face looks along (any length), e.g. MeshOperationCls::getCsysZ
//   slack    model units (millimetres on scans): a crossing less than this in front of the
//            vertex does not count as covering it
//   returns  `vertex` when no triangle crosses the line through it more than `slack` in front
//            of it; otherwise the corner nearest to the front-most crossing of the triangle
//            crossed there.
class MeshOperationCls;
#include <glm/glm.hpp>

int frontSurfaceVertex(const MeshOperationCls& mesh, int vertex, const glm::vec3& depth, float slack = 3.0f);
