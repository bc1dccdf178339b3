#pragma once
// Volumes of regions selected on a model's surface.
//
// One model (closed volume of a cap): the selected faces are cut out as a small mesh,
// reduced to the connected piece that faces the viewer, closed by filling the rim and
// every hole inside it (HoleFillingMesh), and the volume of the closed surface is summed
// from signed tetrahedra.
//
// Two models (free-area volume): the same region is cut out of two registered scans; the
// two surfaces, put into one frame, each reduced to the piece facing the viewer, and a
// band joining their rims enclose the volume that a treatment added or removed (see
// core/volume/freeareasurface.h).
//
// Selected faces arrive as records of three floats, as the GPU region passes deliver
// them: the first float is a face index of the model, the other two are not read. Records
// whose face index is not a face of the model (or is the placeholder face 0) are skipped
// (logged); a face listed twice counts once. Positions are model coordinates (mm for
// scans). The models are only read. An object is built, used once and destroyed by its
// caller, on the caller's thread.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "holefillingmesh.h"

class MeshOperationCls;

class CalculateHalfBallVolumeCls {
public:
    using Face = std::array<int, 3>;

    // The region: vertices in order of first use over the listed faces (first, second,
    // third corner of each), faces as indices into `verts` in the model's winding.
    std::vector<glm::dvec3> verts;
    std::vector<Face> faces;
    // The second surface of a free-area volume, faces in the reverse of its model's winding.
    std::vector<glm::dvec3> secondVerts;
    std::vector<Face> secondFaces;
    // The (first) model's viewing direction in model coordinates at construction.
    glm::vec3 viewDirection{0.0f};

    // How the cap is closed: the rim as a membrane (a planar rim gets a planar lid), holes
    // inside the region as thin plates that continue the surface.
    HoleFillingParams fillParams = capFillingParams();
    static HoleFillingParams capFillingParams();

    // One region of one model; viewDirection = model.getViewZDir().
    CalculateHalfBallVolumeCls(const MeshOperationCls& model, const std::vector<glm::vec3>& picks);
    // The same region on two models (free-area volume); viewDirection from model A.
    CalculateHalfBallVolumeCls(const MeshOperationCls& modelA, const std::vector<glm::vec3>& picksA,
                               const MeshOperationCls& modelB, const std::vector<glm::vec3>& picksB);

    // ------------------------------------------------------------ one model

    // prepareRegion, then fillHoleCalculateVolume.
    double calculateVolume();
    // Keeps only the connected piece of the region that faces the viewer. `verts` stays
    // whole; vertices of dropped pieces stay in it without faces.
    void prepareRegion();
    // Signed volume of the closed region in cubic model units (mm^3 for scans): positive
    // when the faces wind counter-clockwise seen from outside. Summed in double precision
    // about the centroid of the closed surface, so translation does not change it.
    double fillHoleCalculateVolume();
    // Index into `groups` (faces indexing `vertices`) of the group whose mean unit normal
    // points most along `viewDirection`; only groups of more than 3 faces qualify (the
    // earlier one on ties); 0 when none does. standardWinding false: faces stored reversed.
    int chooseViewFacingComponent(const std::vector<std::vector<Face>>& groups,
                                  const std::vector<glm::dvec3>& vertices,
                                  bool standardWinding) const;

    // ------------------------------------------------------------ two models

    // Signed volume between the two surfaces divided by 1000 (ml for mm scans). M carries
    // the second model onto the first. Sign: positive when the first model's surface lies
    // outside the second's over the region (the first model holds more volume there), so
    // the treated scan first and the earlier scan second give added volume as a positive
    // value and removed volume as a negative one; swapping the models flips the sign. When objPath is not empty the closed surface is
    // written there as an OBJ file; nullopt (and a log line) when it cannot be written.
    // Nothing is measured (nullopt, `rimRefused` set, `problem` said) when the rims of the two
    // surfaces cannot be joined into a closed surface (freearea::closeBetweenRims): never a
    // volume of an open surface.
    // Replaces `faces` and `secondFaces` by the chosen pieces and moves `secondVerts`.
    std::optional<float> buildFreeAreaClosedSurface(const glm::mat4& M, const std::string& objPath);
    // Set by buildFreeAreaClosedSurface.
    bool rimRefused = false;
    std::string problem;  // English, for the log

    // Groups `faceList` by connected component over vertices 0 .. n-1, in the order of
    // each component's smallest vertex; a face joins the group of its first vertex.
    // Components without faces give no group.
    static std::vector<std::vector<Face>> groupFacesByComponent(int n, const std::vector<Face>& faceList);

private:
    // Cuts the picked faces out of the model (reverse: faces stored c, b, a).
    static void cutRegion(const MeshOperationCls& model, const std::vector<glm::vec3>& picks,
                          bool reverse, std::vector<glm::dvec3>& outVerts, std::vector<Face>& outFaces);
    // Replaces `faceList` by its view-facing piece when it has more than one.
    void keepViewFacingPiece(const std::vector<glm::dvec3>& vertices, std::vector<Face>& faceList,
                             bool standardWinding) const;
};
