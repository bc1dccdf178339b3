#version 450 core
// The model's shading (common/model_shading_f.glsl) with the eye (0, 0, 1000) and the light
// (0, -100, 1000) taken into model space with "inverse"; view and light directions point
// from the model-space origin to them.
#include "common/model_shading_f.glsl"

void main() {
    vec3 v = normalize((inverse * vec4(0.0, 0.0, 1000.0, 1.0)).xyz);
    vec3 l = normalize((inverse * vec4(0.0, -100.0, 1000.0, 1.0)).xyz);
    fragColor = shadeModel(v, l);
}
