// The offscreen context and the render fixture of the mesh-renderer tests, shared here.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/meshfixtures.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
