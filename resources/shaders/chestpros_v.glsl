#version 450 core
// Lit prosthesis mesh (attributes: position, normal).
#include "common/lit_mesh_v.glsl"
