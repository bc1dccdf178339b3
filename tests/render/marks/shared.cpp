// The offscreen context, the render fixture and the mesh fixtures of the mesh-renderer
// tests, shared here.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/meshfixtures.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
