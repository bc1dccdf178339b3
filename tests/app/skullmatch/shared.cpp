// The offscreen 4.5 core context of the GL tests, shared.
#include "tests/render/renderscene/glharness.cpp"
