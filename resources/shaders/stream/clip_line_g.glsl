#version 450 core
// The face clip selection for the line cut (mode 2): as clip_tri_g.glsl, with room for a
// face that crosses all 30 segments of the line strip (two points each, its measure and
// the kept face).
layout(points) in;
layout(points, max_vertices = 62) out;

#include "stream/clip_faces.glsl"
