// The offscreen 4.5 core context and framebuffer of the render-scene tests, shared here.
#include "tests/render/renderscene/glharness.cpp"
