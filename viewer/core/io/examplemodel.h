#pragma once
// The installation's example model: a generated, textured head with known landmarks, so
// that the program has a model to open on a machine without any scan.
//
// The head is a closed, smooth surface (a deformed ellipsoid with forehead, brows, eye
// sockets with closed lids, nose, nostril wings, lips, chin and cheeks) in millimetres,
// y up, the face looking along +z, +x the subject's left, centred near the origin. Its
// texture is an equirectangular skin-coloured image with hair, brows, eyes, nostrils and
// lips painted where the geometry has them; the texture seam runs down the back of the
// head, so the seam vertices carry two UV slots and the faces across the seam use slot 1.
// Generation is deterministic: the same parameters give the same bytes.
#include "core/mesh/meshoperationcls.h"

#include <QString>

#include <array>
#include <memory>

struct ExampleHeadParams {
    int latitudeRings = 300;       // rings between the two poles (>= 8)
    int longitudeSegments = 400;   // vertices per ring (>= 8)
    int textureWidth = 2048;       // pixels
    int textureHeight = 1024;      // pixels
    bool skinSpots = false;        // a few pimples (about 2 mm across) and pigment patches
                                   // (about 5 mm) painted on the cheeks, forehead and chin
};

// The skin example's head: the example head on a coarser grid (160 rings of 220 vertices)
// with a square texture (2048 x 2048, which the skin views accept: not wider than high) and
// skin spots for them to find.
ExampleHeadParams skinExampleParams();

struct ExampleHead {
    // The mesh as stored in the model file: generator coordinates (mm, y up, face +z),
    // vertex 0 and face 0 placeholders, one UV-slot selector per face, 70 landmarks on
    // vertices (fmi, fmiFace, fmiUV with the landmark at corner a, fmiCoords), normals,
    // vertFaces and the texture. Not aligned (updateMeshData has not run).
    std::unique_ptr<MeshOperationCls> mesh;
    // Landmark positions in generator coordinates (mm): 0..67 the 68-point face scheme,
    // 68 the middle of the forehead, 69 the nose tip (the most anterior vertex).
    std::array<glm::vec3, kFmiCount> landmarks{};
};

// Builds the head. Vertex count: latitudeRings * longitudeSegments + 3 (two poles and the
// placeholder); 120,003 with the defaults.
ExampleHead makeExampleHead(const ExampleHeadParams& params = {});

// Writes "example.kiq", "example.jpg" and "example.json" (the new-scan side-file
// template) into `folder` (created when
// missing), the head made with `params`. False, with the reason in `error`, when a file
// cannot be written.
bool writeExampleModel(const QString& folder, QString* error = nullptr, const ExampleHeadParams& params = {});

// The same files for the path base `base` (folder + name, no suffix): base + ".kiq",
// ".jpg", ".json"; the folder is created when missing.
bool writeExampleHead(const QString& base, QString* error = nullptr, const ExampleHeadParams& params = {});
