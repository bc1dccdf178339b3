// The offscreen 4.5 core context and the render fixture of the mesh display tests, shared.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/renderfixture.cpp"
#include "render/meshrender/meshfixtures.cpp"
