// The offscreen context, the render fixture and the mesh fixtures, shared here.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/meshfixtures.cpp"
#include "render/meshrender/renderfixture.cpp"
