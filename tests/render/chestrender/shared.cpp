// The offscreen context, the render fixture and the mesh fixtures of the mesh-renderer
// tests, shared here.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/meshfixtures.cpp"
#include "render/meshrender/renderfixture.cpp"
