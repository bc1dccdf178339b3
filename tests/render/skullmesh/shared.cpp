// The offscreen context of the GL tests, shared here.
#include "tests/render/renderscene/glharness.cpp"
