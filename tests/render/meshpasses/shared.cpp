// The offscreen context, the render fixture, the mesh fixtures and the clip-test meshes,
// shared here.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/meshfixtures.cpp"
#include "render/meshrender/renderfixture.cpp"
#include "render/clip/cliptestmeshes.cpp"
