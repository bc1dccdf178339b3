// The offscreen context, the render fixture, the mesh fixtures and the clip-test meshes,
// shared here.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/meshfixtures.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
#include "tests/render/clip/cliptestmeshes.cpp"
