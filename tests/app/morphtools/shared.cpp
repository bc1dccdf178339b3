// The offscreen 4.5 core context of the render tests and the measuring tools' scene fixture,
// shared.
#include "tests/render/renderscene/glharness.cpp"
#include "app/measuretools/measurefixture.cpp"
