// The offscreen 4.5 core context of the render tests, and the real head scan of the
// registration tests, shared.
#include "tests/render/renderscene/glharness.cpp"
#include "core/registration/headscan.cpp"
