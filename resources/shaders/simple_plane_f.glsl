#version 450 core
#include "common/one_colour_f.glsl"
