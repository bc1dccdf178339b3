// The offscreen context of the render tests, shared here.
#include "tests/render/renderscene/glharness.cpp"
