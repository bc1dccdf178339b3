#pragma once
// Meshes of the profile-analysis tests: a cube, a face profile extruded along z and closed
// at the back (with landmarks on its surface), and the real head scan with its landmarks.
#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/meshoperationcls.h"

namespace profiletest {

// The cube [-h, h]³ as 12 faces (vertex 0 and face 0 placeholders).
std::unique_ptr<MeshOperationCls> makeCube(float h);

// The face profile (x forward, y towards the chin), front from the forehead to the neck,
// then the back wall at x = -100; closed.
struct ExtrudedFace {
    std::vector<glm::vec2> polygon;          // closed polygon, front first
    // Landmarks by index that lie on polygon vertices (landmark -> polygon vertex).
    std::vector<std::pair<int, int>> landmarkVertices;
    float landmarkZ = 1.0f;                  // z of the landmark surface positions
};
// The profile, extruded over z = -10 .. 10 in rings 2 apart (short, so the side view's
// perspective hardly widens the far end), two triangles per quad. The
// landmarks named by the profile sit on the surface at z = landmarkZ (fmiCoords) and on the
// ring z = 0 (fmi vertices); the other landmarks repeat landmark 27. model_csys is the
// lateral z, vertical y, depth x; the base matrix shows the profile like a
// scan in the front view; vertex normals and a white texture.
std::unique_ptr<MeshOperationCls> makeExtrudedFace(const ExtrudedFace& face);
ExtrudedFace faceProfile();

// The real head scan (head_scan.obj) with the landmarks of landmarks_scan.csv on their
// vertices, its face frame and the front view; null when the data is missing.
std::unique_ptr<MeshOperationCls> realHeadScan();

}  // namespace profiletest
