// The offscreen 4.5 core context and the render fixture of the mesh-renderer tests, shared.
#include "render/renderscene/glharness.cpp"
#include "render/meshrender/renderfixture.cpp"
