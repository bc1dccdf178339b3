// The offscreen context, the render fixture and the clip-test meshes, shared here.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
#include "tests/render/clip/cliptestmeshes.cpp"
