// The offscreen context and the render fixture, shared here.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
