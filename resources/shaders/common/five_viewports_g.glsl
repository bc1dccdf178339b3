// Geometry stage of the programs that draw each face record into the five viewports, one
// invocation per viewport: the layouts, the face emitter and the matrices; position =
// camera × model_matrix[viewport] × model × p.
layout(points, invocations = 5) in;
layout(triangle_strip, max_vertices = 3) out;

#include "common/mesh_face_g.glsl"

uniform mat4 camera;
uniform mat4 model;
uniform mat4 model_matrix[5];
