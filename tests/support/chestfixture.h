#pragma once
// A synthetic chest scan for the chest-tool tests: the front of a torso (a part of a
// cylinder of radius 160 mm about the vertical axis) with two breasts (spherical caps of
// sphere radius 60 mm and height 35 mm) 90 mm either side of the midline, textured with
// skin, areolas and nipples, and with the five chest landmarks on grid vertices.
//
// Generator coordinates (mm): y up, the body looks along +z, +x is the subject's left;
// the midline is x = 0, the cylinder's front line touches z = 0 (the axis is at z = -160).
// The surface is a regular grid over (s, y): s the arc length from the midline in
// [-180, 180] (360 mm wide), y in [-150, 150] (300 mm high), a vertex every 2 mm; the caps
// push the surface outwards along the cylinder normal by sqrt(60^2 - r^2) - 25 where r is
// the (s, y) distance from a cap centre (r < sqrt(60^2 - 25^2) = 54.54 mm).
//
// Landmarks (body code 2): L1 at the apex of the subject's right breast (s = -90, y = 0),
// L2 at the apex of the left one (s = +90, y = 0), L0 on the midline 110 mm above them
// (s = 0, y = 110), L3 and L4 70 mm below L1 and L2 (s = -+90, y = -70). With these the
// body frame of a chest scan comes out with x towards the subject's left (L3 -> L4) and z
// to the front.
//
// The mesh has the model file's form: vertex 0 and face 0 are placeholders, one UV-slot
// selector per face (slot 0), 70 landmark slots (fmi) with slots 0..4 the chest landmarks,
// fmiFace / fmiUV (each landmark at corner a of its face) and fmiCoords, vertex normals,
// vertFaces and neighbour sets, and the texture image. It is in generator coordinates:
// updateMeshData has not run.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <memory>

#include "meshes/meshoperationcls.h"

namespace chestfix {

constexpr float kRadius = 160.0f;      // torso cylinder radius, mm
constexpr float kHalfWidth = 180.0f;   // arc length either side of the midline, mm
constexpr float kHalfHeight = 150.0f;  // mm
constexpr float kStep = 2.0f;          // grid spacing, mm
constexpr float kCapSphere = 60.0f;    // breast sphere radius, mm
constexpr float kCapHeight = 35.0f;    // breast height over the torso, mm
constexpr float kCapOffset = 90.0f;    // arc length from the midline to a breast apex, mm
constexpr int kColumns = 181;          // grid vertices along s
constexpr int kRows = 151;             // grid vertices along y

struct ChestFixtureParams {
    bool withLandmarks = true;   // false: fmi slots 0..4 stay 0 (a scan without chest marks)
    int textureWidth = 720;      // pixels over the 360 mm width
    int textureHeight = 600;     // pixels over the 300 mm height
};

struct ChestFixture {
    std::unique_ptr<MeshOperationCls> mesh;
    // The five landmark vertices and their positions (generator coordinates, mm); the
    // vertices are set whether or not the mesh carries them in fmi.
    std::array<int, 5> landmarkVerts{};
    std::array<glm::vec3, 5> landmarks{};
};

// Mesh index of grid vertex (column c along s, row r along y): 1 + r * kColumns + c.
inline int gridVertex(int column, int row) { return 1 + row * kColumns + column; }
// Surface point of (s, y) in generator coordinates, and its outward unit normal.
glm::vec3 surfacePoint(float s, float y);
glm::vec3 surfaceNormal(float s, float y);

ChestFixture makeChestFixture(const ChestFixtureParams& params = {});

// Writes "<base>.kiq" (the model file with its landmark tail), "<base>.jpg" (texture),
// "<base>.obj" with "<base>.mtl" and "<base>.json" (the side-file template) for the given
// path base (folder + name, no suffix); the folder is created when missing. False, with
// the reason in `error`, when a file cannot be written.
bool writeChestFixture(const QString& base, const ChestFixtureParams& params = {}, QString* error = nullptr);

}  // namespace chestfix
