#version 450 core
// Several models: the model's shading (common/model_shading_f.glsl) with the light
// direction (0, 0, 1) and the view direction from the model-space origin to
// "inverse" × (0, 0, 1).
#include "common/model_shading_f.glsl"

void main() { fragColor = shadeModel(normalize((inverse * vec4(0.0, 0.0, 1.0, 1.0)).xyz), vec3(0.0, 0.0, 1.0)); }
