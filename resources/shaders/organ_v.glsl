#version 450 core
// Lit organ mesh (attributes: position, normal).
#include "common/lit_mesh_v.glsl"
