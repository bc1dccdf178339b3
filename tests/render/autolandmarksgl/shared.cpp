// The offscreen context and the render fixture of the mesh-renderer tests, shared here.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/meshfixtures.cpp"
#include "render/meshrender/renderfixture.cpp"
