#pragma once
// Rigid registration of one mesh (the moving mesh) onto another (the fixed mesh): a
// least-squares fit on paired landmarks, refined by trimmed ICP on the vertices of a cropped
// region of both meshes.
//
// A matrix M maps a point p of the moving mesh to M·(p, 1) in the fixed mesh's model
// coordinates (mm for scans). The program keeps one shared instance
// (getRigidTransformation()); its three result matrices persist between calls. Every entry
// holds the instance's lock for its whole run, so registrations started from several threads
// run one after another, and the matrices are read and written only under that lock.
#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/system/coresingletons.h"
#include "core/geometry/meshrecords.h"
#include "trimmedicp.h"

// The lists of one mesh that a registration reads (the mesh object hands its own:
// registrationMesh in core/mesh/meshgeometryhelpers.h). They must not change during the call.
struct RegistrationMesh {
    const std::vector<VertItem>& verts;  // vertex records, model coordinates (vertex 0 a placeholder)
    const std::vector<FaceItem>& faces;  // face records (face 0 a placeholder)
    const std::vector<int>& fmi;         // landmark slots: vertex index, 0 when not set
    int bboxFmiStart = 5;                // chest: first slot of the bounding-box extremes
    int bodyType = 0;                    // body-part type code of the scans (bodytype::)
};

// Axis-aligned box: minimum x, maximum x, minimum y, maximum y, minimum z, maximum z.
// A point is inside when minimum <= coordinate <= maximum on all three axes.
using RegistrationBox = std::array<float, 6>;

// What one registration entry did.
struct RigidRegistrationResult {
    glm::mat4 transform{1.0f};   // the matrix the entry wrote (moving -> fixed)
    bool success = false;        // the matrix registers this pair of meshes
    int landmarkPairs = 0;       // valid landmark pairs found (fit entries)
    bool fitted = false;         // a landmark fit was made (at least 3 pairs)
    bool refined = false;        // an ICP refinement was applied (one that lowered the error)
    bool icpConverged = false;   // the applied refinement met a stop rule (false: it ran out of
                                 // iterations, and was applied only because it lowered the error)
    float icpError = -1.0f;      // RMS pair distance of the applied refinement (mm), else < 0
    std::size_t fixedCount = 0;  // vertices of the fixed crop handed to ICP
    std::size_t movingCount = 0; // vertices of the moving crop
};

class RigidTransformationCls {
public:
    RigidTransformationCls();  // the three matrices start as the identity

    // ------------------------------------------------------------ result matrices
    glm::mat4 freeAreaMeshRT() const;
    glm::mat4 meshRT() const;
    glm::mat4 freeAreaPointsRT() const;
    void setFreeAreaMeshRT(const glm::mat4& m);
    void setMeshRT(const glm::mat4& m);
    void setFreeAreaPointsRT(const glm::mat4& m);

    // ICP settings used by every refinement (defaults of IcpParams).
    IcpParams icpParams() const;
    void setIcpParams(const IcpParams& params);

    // ------------------------------------------------------------ registration entries

    // Landmark fit by body-part type (the fixed mesh's bodyType), then, when refine, one
    // ICP pass on the vertices inside the landmark boxes; result in meshRT.
    //   chest (2), hip (3): fit on the first bboxFmiStart valid pairs; boxes over all pairs
    //   face types (0, 1, 5, 6, 7): fit on every valid pair
    //   4 and unknown codes: no landmark set, no fit: meshRT is reset to the identity and the
    //   result says failure (a previous pair's transform is never left for another scan)
    // Fewer than 3 valid pairs: no fit, meshRT = identity, failure. An empty crop or a failed
    // ICP keeps the landmark fit (refined false, logged).
    RigidRegistrationResult registerByLandmarks(const RegistrationMesh& fixedMesh,
                                                const RegistrationMesh& movingMesh, bool refine);

    // Fit on the brow, lower-nose and eye slots (17-26, 31-39, 42-45), then, when refine, one
    // ICP pass on the vertices inside the boxes of all valid landmarks; result in
    // freeAreaMeshRT (identity and failure when fewer than 3 of those slots pair up).
    RigidRegistrationResult registerFreeAreaMesh(const RegistrationMesh& fixedMesh,
                                                 const RegistrationMesh& movingMesh, bool refine);

    // No landmark fit: one ICP pass on the corners of the picked faces, starting from
    // freeAreaMeshRT as the last call left it; result in freeAreaMeshRT (unchanged, and
    // failure, when a pick set holds no vertex or ICP fails).
    //   picks  one record per picked face; x is the face index (truncated), y and z unused
    RigidRegistrationResult registerByPartition(const RegistrationMesh& fixedMesh,
                                                const std::vector<glm::vec3>& fixedPicks,
                                                const RegistrationMesh& movingMesh,
                                                const std::vector<glm::vec3>& movingPicks);

    // Fit on all valid landmarks, then one ICP pass on the vertices inside the landmark boxes
    // that are no corner of a picked face (the treated region stays out of the alignment);
    // result in freeAreaPointsRT.
    RigidRegistrationResult registerFreeAreaPoints(const RegistrationMesh& fixedMesh,
                                                   const std::vector<glm::vec3>& fixedPicks,
                                                   const RegistrationMesh& movingMesh,
                                                   const std::vector<glm::vec3>& movingPicks);

    // ------------------------------------------------------------ building blocks

    // Least-squares rotation and translation carrying the points of `a` onto the paired
    // points of `b` (proper rotation, det +1). Different lengths or empty lists: the log line
    // "registrateNPoint points size donot match!:\tpointsNum=" and the identity.
    static glm::mat4 calRigidRT(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b);

    // Trimmed ICP of the moving positions onto the fixed positions (five runs, least error).
    // Uses the fixed items' normals when all are unit vectors, else estimates normals.
    //   error   seeded by the caller; set to the RMS pair distance (mm) on success, left
    //           unchanged on failure
    //   returns moving -> fixed; the identity when ICP fails ("ICP failed!" in the log)
    glm::mat4 trimmedICP(const std::vector<VertItem>& fixed, const std::vector<VertItem>& moving,
                         float& error) const;

    // Every position replaced by matrix·(position, 1); other fields stay.
    static void transformVertItems(const glm::mat4& matrix, std::vector<VertItem>& items);
    // Appends to `out`, in list order, a copy of every item whose position lies in `box`.
    static void cropVertItemsByBox(const std::vector<VertItem>& items, const RegistrationBox& box,
                                   std::vector<VertItem>& out);
    // Box over the points, widened by 15 along z only. Starts from (10000, -10000) on each
    // axis, so an empty list gives a box that holds no point.
    static RegistrationBox calPointsBoundingBox(const std::vector<glm::vec3>& points);
    // Appends, in ascending vertex index and each once, the vertex of every corner of a
    // picked face. Picks naming no face of the list are skipped.
    static void collectFaceVertItems(const std::vector<VertItem>& verts,
                                     const std::vector<FaceItem>& faces,
                                     const std::vector<glm::vec3>& picks, std::vector<VertItem>& out);
    // Appends, in ascending vertex index, every vertex inside `box` that is no corner of a
    // picked face.
    static void collectVertItemsInBoxOutsideFaces(const std::vector<VertItem>& verts,
                                                  const std::vector<FaceItem>& faces,
                                                  const RegistrationBox& box,
                                                  const std::vector<glm::vec3>& picks,
                                                  std::vector<VertItem>& out);

private:
    mutable std::mutex m_mutex;
    glm::mat4 m_freeAreaMeshRT{1.0f};
    glm::mat4 m_meshRT{1.0f};
    glm::mat4 m_freeAreaPointsRT{1.0f};
    IcpParams m_icpParams;
};
