// The offscreen context of the render tests, shared here.
#include "render/renderscene/glharness.cpp"
