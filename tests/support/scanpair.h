#pragma once
// A client with two scans of the real head a day apart, for the comparison tests.
//
// "before" is ../shared/data/head/head_scan.obj as the import route reads it (with its 70
// landmarks), stored as a model stream. "after" is the same mesh, vertex for vertex, moved
// by T (4 degrees about (1, 2, 3), then by (2, -3, 1.5) mm) with a 4 mm Gaussian bump
// (sigma 10 mm, cut at 3 sigma) pushed out along the normals around the front vertex
// nearest the middle of landmarks 2 and 31 (Options: another centre, height and sigma). Coordinates below are those of the stored
// model streams (millimetres; the program re-aligns each scan by its landmarks when it
// reads it, so a registration of the loaded pair maps after-vertex i onto before-vertex i
// except on the bump).
//
// The client: customer kCustomer (or Options::customer), no counselor (listed for anyone), scans with ids
// "K1_DEV1_C1_<yyyyMMddhhmmss>" whose stamps give their order, files
// <data>/ClientModel/<customer>/<id>.kiq and .jpg, rows in <data>/orvex.db (the database
// connection is left pointing at it).
#include <QString>

#include <optional>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

namespace scanpair {

inline const QString kCustomer = QStringLiteral("13900000057");

struct Options {
    bool bump = true;                    // false: no bump (after = T(before))
    bool move = true;                    // false: T is the identity
    bool swappedDates = false;           // the moved, bumped scan is the earlier one
    bool afterWithoutLandmarks = false;  // the "after" scan's landmark slots are all 0
    QString customer = kCustomer;        // the client's id (phone number)
    QString name = QStringLiteral("王五");  // the client's name
    // The bump: centred on the front vertex nearest landmark `bumpLandmark` (0..69), or
    // nearest the middle of landmarks 2 and 31 when it is -1; height (mm) and sigma (mm).
    int bumpLandmark = -1;
    double bumpHeight = 4.0;
    double bumpSigma = 10.0;
    // Further bumps of the after scan (only with `bump`), each centred on the front vertex
    // nearest the middle of two landmarks; they must not overlap the first one.
    struct ExtraBump {
        int landmarkA = 0, landmarkB = 0;
        double height = 0.0, sigma = 0.0;
    };
    std::vector<ExtraBump> extraBumps;
    // Not empty: the "after" scan is the mesh file of this name saved as a scan of the
    // client, as the program saves an import: id "<file's base name>_<stamp>", parent the
    // file name, device "000000000000".
    QString savedImport;
};

struct Truth {
    glm::dmat4 T{1.0};                   // before -> after (stored coordinates, mm)
    glm::dmat4 Tinverse{1.0};
    int bumpVertex = 0;                  // centre of the bump (0: no bump)
    glm::vec3 bumpCentre{0.0f};          // its position on the before scan
    // Per vertex: how far it was pushed out along its normal (mm); 0 off the bump. To first
    // order this is the distance of T^-1(after vertex) from the before surface.
    std::vector<float> displacement;
    double bumpVolumeMm3 = 0.0;          // the bump over a flat surface: h * 2 pi sigma^2 (1 - e^-4.5)
    // The further bumps (Options::extraBumps), in their order: centre vertex and volume (mm^3).
    std::vector<int> extraBumpVertices;
    std::vector<double> extraBumpVolumesMm3;
    // Per vertex: 0 off every bump, 1 on the first, 2 + k on extra bump k.
    std::vector<int> bumpOf;
    // Per bump (the first, then the extra ones): the volume enclosed between the two scans'
    // surfaces over it (mm^3), summed face by face over the before mesh's faces that touch it
    // (exact for the meshes, where the flat-surface formula above is not on a curved face).
    std::vector<double> bumpMeshVolumesMm3;
    std::vector<glm::vec3> beforeVerts;  // as stored
    std::vector<glm::vec3> afterVerts;   // as stored
};

struct Client {
    QString dataDir;
    QString folder;    // <data>/ClientModel/<customer>/ (ends with a separator)
    QString beforeId;  // the unbumped, unmoved scan
    QString afterId;   // the moved, bumped scan
    Truth truth;
    // Positions in the scan list of the client, newest first (the program's default order).
    int beforeIndexDescending() const { return beforeIsNewer ? 0 : 1; }
    int afterIndexDescending() const { return beforeIsNewer ? 1 : 0; }
    bool beforeIsNewer = false;
};

// The pair's two meshes as the client's files hold them (stored coordinates), without
// writing anything: `before` imported from the shared scan, `after` made from it as above
// (same vertices, faces, texture coordinates and texture). Pass two empty meshes. False
// (reason in `error`) when the shared scan cannot be read.
bool build(const Options& options, MeshOperationCls& before, MeshOperationCls& after, Truth& truth,
           QString* error = nullptr);

// Seeds the client into `dataDir`. Nothing (reason in `error`) when the shared scan cannot
// be read or a file or row cannot be written.
std::optional<Client> seed(const QString& dataDir, const Options& options = {}, QString* error = nullptr);

}  // namespace scanpair
