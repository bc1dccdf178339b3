// The offscreen context and the render fixture, shared here.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/renderfixture.cpp"
