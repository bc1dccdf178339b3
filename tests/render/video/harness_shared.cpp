// The offscreen 4.5 core context and the render fixture of the mesh display tests, shared.
#include "tests/render/renderscene/glharness.cpp"
#include "tests/render/meshrender/renderfixture.cpp"
#include "tests/render/meshrender/meshfixtures.cpp"
