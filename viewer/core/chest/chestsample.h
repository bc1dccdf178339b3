#pragma once
// A synthetic chest scan: the installation's chest example (tools/make_chest_example.cpp)
// and the chest-tool tests. The front of a torso (a part of a
// cylinder of radius 160 mm about the vertical axis, rounded up and down by a sagittal arc)
// with two breasts (spherical caps of sphere radius 60 mm, 35 mm high) 90 mm either side of
// the midline, textured with skin, areolas and nipples, and with the five chest landmarks on
// grid vertices.
//
// Coordinates (mm) are the axes of the program's own scans and mesh exports: x forward (the
// body looks along +x), y down (towards the feet), z to the subject's left. The surface is
// built over two parameters, s the arc length from the midline (s > 0 on the subject's left)
// in [-180, 180] (360 mm wide) and h the height in [-150, 150] (300 mm, h up, so y = -h), a
// vertex every 2 mm. The torso point of (s, h) is
//   (160 cos(s/160) - 160 + sqrt(250^2 - (h + 30)^2) - 250, -h, 160 sin(s/160)):
// the midline is z = 0, and the front-most torso line (x = 0) runs 30 mm below the apexes;
// above and below it the torso falls back along a circle of radius 250 mm, as a chest does
// above the breasts and towards the belly.
//
// A breast's apex is the torso point at (+-90, 0) moved 35 mm out along the cylinder's
// normal there; its sphere is centred 60 mm straight behind the apex (-x), so the apex is
// the breast's front-most point along x. Inside a sphere the torso point moves out along
// the cylinder normal to the sphere's surface.
//
// The sagittal arc is placed so that the body frame the program derives from L0, L3 and L4
// has its depth axis within a fraction of a degree of +x: the apexes are then the front-most
// points of the scan along its depth axis (each -1 on the depth colour map).
//
// Landmarks (body code 2): L1 at the apex of the subject's right breast (s = -90, h = 0),
// L2 at the apex of the left one (s = +90, h = 0), L0 on the midline 110 mm above them
// (s = 0, h = 110), L3 and L4 70 mm below L1 and L2 (s = -+90, h = -70). With these the
// body frame of a chest scan comes out with its lateral axis towards the subject's left
// (L3 -> L4, here +z) and its depth axis to the front (+x), so reading the model file
// hardly turns the mesh.
//
// The mesh has the model file's form: vertex 0 and face 0 are placeholders, one UV-slot
// selector per face (slot 0), 70 landmark slots (fmi) with slots 0..4 the chest landmarks,
// fmiFace / fmiUV (each landmark at corner a of its face) and fmiCoords, vertex normals,
// vertFaces and neighbour sets, and the texture image. It is in the scan axes as built:
// updateMeshData has not run.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <memory>

#include "core/mesh/meshoperationcls.h"

namespace chestsample {

constexpr float kRadius = 160.0f;      // torso cylinder radius, mm
constexpr float kHalfWidth = 180.0f;   // arc length either side of the midline, mm
constexpr float kHalfHeight = 150.0f;  // mm
constexpr float kStep = 2.0f;          // grid spacing, mm
constexpr float kCapSphere = 60.0f;    // breast sphere radius, mm
constexpr float kCapHeight = 35.0f;    // breast height over the torso, mm
constexpr float kCapOffset = 90.0f;    // arc length from the midline to a breast apex, mm
constexpr float kSagittalRadius = 250.0f;  // radius of the torso's up-down rounding, mm
constexpr float kSagittalCentre = -30.0f;  // height h of the torso's front-most line, mm
constexpr int kColumns = 181;          // grid vertices along s
constexpr int kRows = 151;             // grid vertices along y

struct ChestSampleParams {
    bool withLandmarks = true;   // false: fmi slots 0..4 stay 0 (a scan without chest marks)
    int textureWidth = 720;      // pixels over the 360 mm width
    int textureHeight = 600;     // pixels over the 300 mm height
    bool writeObj = true;        // writeChestSample also writes the mesh as OBJ with MTL
};

struct ChestSample {
    std::unique_ptr<MeshOperationCls> mesh;
    // The five landmark vertices and their positions (scan axes, mm); the
    // vertices are set whether or not the mesh carries them in fmi.
    std::array<int, 5> landmarkVerts{};
    std::array<glm::vec3, 5> landmarks{};
};

// Mesh index of grid vertex (column c along s, row r along h, row 0 at the bottom):
// 1 + r * kColumns + c.
inline int gridVertex(int column, int row) { return 1 + row * kColumns + column; }
// Surface point of the parameters (s, h) in the scan axes, and its outward unit normal.
glm::vec3 surfacePoint(float s, float h);
glm::vec3 surfaceNormal(float s, float h);

ChestSample makeChestSample(const ChestSampleParams& params = {});

// Writes "<base>.kiq" (the model file with its landmark tail), "<base>.jpg" (texture),
// "<base>.obj" with "<base>.mtl" (params.writeObj) and "<base>.json" (the side-file template) for the given
// path base (folder + name, no suffix); the folder is created when missing. False, with
// the reason in `error`, when a file cannot be written.
bool writeChestSample(const QString& base, const ChestSampleParams& params = {}, QString* error = nullptr);

}  // namespace chestsample
