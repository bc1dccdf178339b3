#version 450 core
// Face clip selection: one point per face record, rasterisation discarded. The subroutine
// "clipfc" (one per clip mode) decides, for each face, what goes to the four capture
// streams:
//   stream 0  istream1  ivec4  kept faces
//   stream 1  istream2  ivec4  selected faces
//   stream 2  fstream1  vec3   cut contour points (pairs), markers and hits of some modes
//   stream 3  fstream2  vec3   per-face measures (face index, value, depth) or points
// Faces with a negative face index are skipped (the trimming pass alone has them tested
// against its mask, see selectTrimmed). Vertex positions come from storage buffer 0
// (absolute value of each index); contour points are written in model space.
layout(points) in;
// The most any mode but the line cut emits for one face: the rectangle's crossing (a marker
// and eight points). The software renderer reserves and clears room for this many points
// of each face on every stream, so the bound is kept tight; the line cut has a program of
// its own (clip_line_g.glsl).
layout(points, max_vertices = 9) out;

#include "stream/clip_faces.glsl"
