// The offscreen context of the GL tests, shared here.
#include "render/renderscene/glharness.cpp"
