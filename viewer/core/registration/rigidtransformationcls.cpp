/*
 * Fits a moving mesh onto a fixed one by pairing vertices that share a landmark slot, solving a
 * least-squares rigid transform on those pairs, then refining it with trimmed ICP on a cropped
 * part of both meshes. The registration entries at the end share one pipeline: collectPairs feeds
 * fitLandmarks, and refinePass improves the matrix it wrote. Both helpers work directly on a
 * result matrix of the instance, so the entries hold the mutex throughout and hand the matrix down
 * by reference. The partition entry has no landmark fit and starts from the free-area matrix
 * already stored, so that matrix must be set first. A refinement that fails or does not lower the
 * error leaves its starting matrix in place.
 */
#include "rigidtransformationcls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include <easylogging++.h>

#include "core/geometry/pointkdtree.h"

namespace {

// Fewer pairs do not fix a rotation.
constexpr int kMinFitPairs = 3;

// Landmark slots of the free-area fit: brows, lower nose, eye corners and upper lids.
std::vector<int> freeAreaSlots() {
    // The three ranges give 10 + 9 + 4 = 23 slots; any three of them that pair up are enough for a
    // fit.
    std::vector<int> slotList;
    for (int i = 17; i <= 26; ++i) slotList.push_back(i);
    for (int i = 31; i <= 39; ++i) slotList.push_back(i);
    for (int i = 42; i <= 45; ++i) slotList.push_back(i);
    return slotList;
}

// The lists grow together, so entry k of both is one pair. Unpaired slots leave no gap, which
// means k is a position among the valid pairs and not a slot number.
struct LandmarkPairs {
    std::vector<glm::vec3> fixed;   // positions on the fixed mesh
    std::vector<glm::vec3> moving;  // the paired positions on the moving mesh
};

// Slot i pairs up when both meshes name a vertex (> 0, inside their vertex list) in it.
// Slots are walked over the fixed mesh's list, or over `slotList` when it is not null.
LandmarkPairs collectPairs(const RegistrationMesh& fixedMesh, const RegistrationMesh& movingMesh,
                           const std::vector<int>* slotList = nullptr) {
    LandmarkPairs pairs;
    auto take = [&](int i) {
        // The two slot lists may differ in length; a slot beyond the end of either one cannot
        // pair.
        if (i < 0 || std::size_t(i) >= fixedMesh.fmi.size() || std::size_t(i) >= movingMesh.fmi.size())
            return;
        const int f = fixedMesh.fmi[std::size_t(i)];
        const int m = movingMesh.fmi[std::size_t(i)];
        // Unset slots are ordinary and drop out silently here. Testing for this before the casts
        // below also keeps a negative index from turning into a huge unsigned one and being logged
        // as an error.
        if (f <= 0 || m <= 0) return;
        if (std::size_t(f) >= fixedMesh.verts.size() || std::size_t(m) >= movingMesh.verts.size()) {
            LOG(ERROR) << "registration: landmark slot " << i << " names no vertex, skipped";
            return;
        }
        pairs.fixed.push_back(fixedMesh.verts[std::size_t(f)].vert);
        pairs.moving.push_back(movingMesh.verts[std::size_t(m)].vert);
    };
    if (slotList) {
        for (int i : *slotList) take(i);
    } else {
        for (std::size_t i = 0; i < fixedMesh.fmi.size(); ++i) take(int(i));
    }
    return pairs;
}

// Bounds are inclusive. A NaN coordinate fails its comparisons, so such a vertex counts as
// outside.
bool insideBox(const glm::vec3& p, const RegistrationBox& b) {
    return p.x >= b[0] && p.x <= b[1] && p.y >= b[2] && p.y <= b[3] && p.z >= b[4] && p.z <= b[5];
}

// The vertices of a mesh inside a box; vertex 0 is a placeholder and stays out.
std::vector<VertItem> cropMesh(const RegistrationMesh& mesh, const RegistrationBox& box) {
    std::vector<VertItem> out;
    for (std::size_t i = 1; i < mesh.verts.size(); ++i)
        if (insideBox(mesh.verts[i].vert, box)) out.push_back(mesh.verts[i]);
    return out;
}

// Vertex indices of the corners of the picked faces.
std::unordered_set<int> pickedCorners(const std::vector<VertItem>& verts,
                                      const std::vector<FaceItem>& faces,
                                      const std::vector<glm::vec3>& picks) {
    // A set, because neighbouring picked faces share corners and each vertex must count once.
    std::unordered_set<int> corners;
    corners.reserve(picks.size() * 3);
    std::size_t bad = 0;
    for (const glm::vec3& pick : picks) {
        // Written as a negation so that NaN is rejected too, and done before the cast, which is
        // undefined for values that do not fit. For example, 12.7 selects face 12, while -0.5 is
        // refused although it would truncate to 0.
        if (!(pick.x >= 0.0f) || double(pick.x) >= double(faces.size())) {
            ++bad;
            continue;
        }
        const FaceItem& face = faces[std::size_t(pick.x)];  // truncation gives the face index
        for (int k = 0; k < 3; ++k) {
            // The sign of a corner index is dropped, so -57 and 57 name the same vertex. A corner
            // beyond the vertex list is left out without a log line.
            const int v = std::abs(face[k]);
            if (std::size_t(v) < verts.size()) corners.insert(v);
        }
    }
    if (bad) LOG(ERROR) << "registration: " << bad << " picked faces out of range, skipped";
    return corners;
}

std::vector<glm::vec3> positions(const std::vector<VertItem>& items) {
    std::vector<glm::vec3> out;
    out.reserve(items.size());
    for (const VertItem& v : items) out.push_back(v.vert);
    return out;
}

// The items' normals when every one is a unit vector, else nothing (estimate them instead).
std::vector<glm::vec3> unitNormals(const std::vector<VertItem>& items) {
    // The result is either empty or exactly as long as the items, never partial, so a normal's
    // index always matches its point's index.
    std::vector<glm::vec3> out;
    out.reserve(items.size());
    for (const VertItem& v : items) {
        const float len = glm::length(v.norm);
        // Accepts lengths strictly between 0.95 and 1.05. One zero, badly scaled or NaN normal
        // discards the whole list.
        if (!(std::abs(len - 1.0f) < 0.05f)) return {};
        out.push_back(v.norm);
    }
    return out;
}

// Trimmed ICP of the moving items onto the fixed items; nullopt when it fails (error unchanged).
std::optional<glm::mat4> runTrimmedICP(const std::vector<VertItem>& fixed,
                                       const std::vector<VertItem>& moving, const IcpParams& params,
                                       float& error, bool& converged) {
    // The tree over the fixed points serves twice: for the ICP itself and for measuring the error
    // of the unmoved start.
    const PointKdTree tree(positions(fixed));
    const std::vector<glm::vec3> movingPoints = positions(moving);
    const IcpResult r = trimmedIcp(tree, unitNormals(fixed), movingPoints, params);
    if (!r.runErrors.empty()) LOG(INFO) << "trimmed icp error 1:\t" << r.runErrors.front();
    if (!r.success) {
        LOG(INFO) << "ICP failed!\n";
        return std::nullopt;
    }
    converged = r.converged;
    if (!r.converged)
        LOG(WARNING) << "ICP stopped at its iteration limit (" << params.maxIterations
                     << ") without converging, error " << r.rmse;
    // A result is applied only when it is better than where it started.
    const double startError = trimmedPairRmse(tree, movingPoints, glm::dmat4(1.0), params);
    // The negated comparison also refuses a tie or a NaN result: a start of 0.8 and a result of
    // 0.8 keep the start. A start error of 0 cannot be beaten, so an exact alignment is reported
    // as not refined. A negative start error skips this test.
    if (startError >= 0.0 && !(r.rmse < startError)) {
        LOG(WARNING) << "ICP did not improve the error over its start (" << r.rmse << " against " << startError
                     << "); the start is kept";
        return std::nullopt;
    }
    // The caller's error is written only once the result is accepted, which is what leaves it
    // unchanged on both failure paths.
    error = float(r.rmse);
    LOG(INFO) << "trimmed icp error 2:\t" << r.rmse;
    return toRigidMat4(r.transform);
}

// One ICP pass on copies: moves `movingSet` by T, refines, T = X·T. False (T unchanged)
// when a set is empty or ICP fails.
bool refinePass(const std::vector<VertItem>& fixedSet, std::vector<VertItem>& movingSet,
                const IcpParams& params, glm::mat4& T, RigidRegistrationResult& result) {
    // Counts are recorded before the emptiness test so that a skipped refinement still reports how
    // many vertices each side had.
    result.fixedCount = fixedSet.size();
    result.movingCount = movingSet.size();
    if (fixedSet.empty() || movingSet.empty()) {
        LOG(ERROR) << "registration: empty region (fixed " << fixedSet.size() << ", moving "
                   << movingSet.size() << " vertices), ICP refinement skipped";
        return false;
    }
    // The moving set is brought to the current estimate first, so ICP starts near the solution and
    // finds only the remaining correction. The set must therefore arrive in the moving mesh's own
    // coordinates; passing it already moved would apply T twice.
    RigidTransformationCls::transformVertItems(T, movingSet);
    float error = 100.0f;
    bool converged = false;
    const std::optional<glm::mat4> found = runTrimmedICP(fixedSet, movingSet, params, error, converged);
    if (!found) return false;  // the landmark fit stands
    result.icpConverged = converged;
    const glm::mat4& X = *found;
    RigidTransformationCls::transformVertItems(X, movingSet);
    // X was found on points already moved by T, so a point p goes to X·(T·p) and X must stand on
    // the left. With T a shift of 10 along x and X a shift of -1, the total is 9; once rotations
    // are involved, the reversed product gives a different matrix.
    T = X * T;
    result.refined = true;
    result.icpError = error;
    return true;
}

// Fits `target` (moving -> fixed) on the first `fitCount` pairs (all when 0). Fewer than 3
// pairs: `target` becomes the identity and the result says failure.
bool fitLandmarks(const LandmarkPairs& pairs, std::size_t fitCount, glm::mat4& target,
                  RigidRegistrationResult& result) {
    // Set before the check so that a failed fit still tells the caller how many pairs were found.
    result.landmarkPairs = int(pairs.fixed.size());
    if (result.landmarkPairs < kMinFitPairs) {
        // The target is the instance's stored matrix; resetting it keeps the transform of an
        // earlier pair of meshes from being taken for this one.
        target = glm::mat4(1.0f);
        result.transform = target;
        LOG(ERROR) << "registration: " << result.landmarkPairs
                   << " landmark pairs, at least 3 are needed; the meshes were not registered";
        return false;
    }
    // The clamp needs at least three pairs, which the check above guarantees. With 4 pairs, a
    // fitCount of 5 becomes 4 and one of 2 becomes 3; 0 takes all 4.
    const std::size_t n = fitCount ? std::clamp<std::size_t>(fitCount, kMinFitPairs, pairs.fixed.size())
                                   : pairs.fixed.size();
    // Moving points go first and fixed points second, which makes the result map moving to fixed;
    // swapping them would give the opposite direction.
    target = RigidTransformationCls::calRigidRT(
        std::vector<glm::vec3>(pairs.moving.begin(), pairs.moving.begin() + long(n)),
        std::vector<glm::vec3>(pairs.fixed.begin(), pairs.fixed.begin() + long(n)));
    result.fitted = true;
    // Success is decided by the fit alone, so a refinement that fails later does not revoke it.
    // The transform field is left to the caller, because refinement may still change the matrix.
    result.success = true;
    return true;
}

// One ICP pass on the vertices inside the boxes of the landmark pairs.
void refineInLandmarkBoxes(const RegistrationMesh& fixedMesh, const RegistrationMesh& movingMesh,
                           const LandmarkPairs& pairs, const IcpParams& params, glm::mat4& T,
                           RigidRegistrationResult& result) {
    // Each mesh is cropped in its own coordinates with a box over its own landmarks, before any
    // transform is applied. The two boxes can therefore lie far apart and still cover
    // corresponding regions.
    const std::vector<VertItem> fixedSet =
        cropMesh(fixedMesh, RigidTransformationCls::calPointsBoundingBox(pairs.fixed));
    std::vector<VertItem> movingSet =
        cropMesh(movingMesh, RigidTransformationCls::calPointsBoundingBox(pairs.moving));
    // The returned flag is ignored on purpose: when refinement fails, T still holds the landmark
    // fit, and the result's refined field tells the difference.
    refinePass(fixedSet, movingSet, params, T, result);
}

}  // namespace

RigidTransformationCls::RigidTransformationCls() = default;

// ---------------------------------------------------------------- result matrices

glm::mat4 RigidTransformationCls::freeAreaMeshRT() const {
    // The mutex is not recursive. The registration entries already hold it, so they must use the
    // members directly; calling a getter or setter from inside one would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freeAreaMeshRT;
}

glm::mat4 RigidTransformationCls::meshRT() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_meshRT;
}

glm::mat4 RigidTransformationCls::freeAreaPointsRT() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freeAreaPointsRT;
}

// Besides replacing the stored result, this sets the starting pose for the next
// registerByPartition call.
void RigidTransformationCls::setFreeAreaMeshRT(const glm::mat4& m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freeAreaMeshRT = m;
}

void RigidTransformationCls::setMeshRT(const glm::mat4& m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_meshRT = m;
}

void RigidTransformationCls::setFreeAreaPointsRT(const glm::mat4& m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freeAreaPointsRT = m;
}

IcpParams RigidTransformationCls::icpParams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_icpParams;
}

// Waits for a running registration to finish, so settings never change in the middle of one; they
// apply from the next call on.
void RigidTransformationCls::setIcpParams(const IcpParams& params) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icpParams = params;
}

// ---------------------------------------------------------------- building blocks

glm::mat4 RigidTransformationCls::calRigidRT(const std::vector<glm::vec3>& a,
                                             const std::vector<glm::vec3>& b) {
    return rigidTransformOfPairs(a, b);
}

glm::mat4 RigidTransformationCls::trimmedICP(const std::vector<VertItem>& fixed,
                                             const std::vector<VertItem>& moving,
                                             float& error) const {
    // Settings are copied under the lock, then ICP runs without it, unlike in the registration
    // entries. The identity also comes back when ICP did not improve on its start; an unchanged
    // error marks both cases.
    bool converged = false;
    return runTrimmedICP(fixed, moving, icpParams(), error, converged).value_or(glm::mat4(1.0f));
}

void RigidTransformationCls::transformVertItems(const glm::mat4& matrix, std::vector<VertItem>& items) {
    // The fourth coordinate 1 makes the translation take effect. Normals are not rotated along, so
    // those of a moved list no longer match its positions; runTrimmedICP reads normals from the
    // fixed list only.
    for (VertItem& v : items) v.vert = glm::vec3(matrix * glm::vec4(v.vert, 1.0f));
}

void RigidTransformationCls::cropVertItemsByBox(const std::vector<VertItem>& items,
                                                const RegistrationBox& box,
                                                std::vector<VertItem>& out) {
    // Tests every item, including the first, whereas cropMesh skips index 0. Pass a list without a
    // placeholder, or expect it to be tested like the rest.
    for (const VertItem& v : items)
        if (insideBox(v.vert, box)) out.push_back(v);
}

RegistrationBox RigidTransformationCls::calPointsBoundingBox(const std::vector<glm::vec3>& points) {
    RegistrationBox b = {10000.0f, -10000.0f, 10000.0f, -10000.0f, 10000.0f, -10000.0f};
    for (const glm::vec3& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            // Axis k keeps its minimum at index 2k and its maximum at 2k + 1, so z occupies 4 and
            // 5.
            b[std::size_t(2 * axis)] = std::min(b[std::size_t(2 * axis)], p[axis]);
            b[std::size_t(2 * axis + 1)] = std::max(b[std::size_t(2 * axis + 1)], p[axis]);
        }
    }
    // Points with z from 20 to 35 give a z range of 5 to 50. For an empty list the range becomes
    // 9985 to -9985, still inverted, so nothing lies inside.
    b[4] -= 15.0f;
    b[5] += 15.0f;
    return b;
}

void RigidTransformationCls::collectFaceVertItems(const std::vector<VertItem>& verts,
                                                  const std::vector<FaceItem>& faces,
                                                  const std::vector<glm::vec3>& picks,
                                                  std::vector<VertItem>& out) {
    const std::unordered_set<int> corners = pickedCorners(verts, faces, picks);
    // Walking the vertex list instead of the set gives the ascending order, since an unordered set
    // has none of its own.
    for (std::size_t i = 0; i < verts.size(); ++i)
        if (corners.count(int(i))) out.push_back(verts[i]);
}

void RigidTransformationCls::collectVertItemsInBoxOutsideFaces(const std::vector<VertItem>& verts,
                                                               const std::vector<FaceItem>& faces,
                                                               const RegistrationBox& box,
                                                               const std::vector<glm::vec3>& picks,
                                                               std::vector<VertItem>& out) {
    const std::unordered_set<int> corners = pickedCorners(verts, faces, picks);
    for (std::size_t i = 0; i < verts.size(); ++i)
        if (insideBox(verts[i].vert, box) && !corners.count(int(i))) out.push_back(verts[i]);
}

// ---------------------------------------------------------------- registration entries

RigidRegistrationResult RigidTransformationCls::registerByLandmarks(const RegistrationMesh& fixedMesh,
                                                                    const RegistrationMesh& movingMesh,
                                                                    bool refine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RigidRegistrationResult result;
    // The fixed mesh alone decides the landmark scheme; the moving mesh's type is not compared
    // with it.
    const int type = fixedMesh.bodyType;
    const bool bodyWithMarks = bodytype::isChest(type) || bodytype::isHip(type);
    if (!bodyWithMarks && !bodytype::isFace(type)) {
        m_meshRT = glm::mat4(1.0f);
        result.transform = m_meshRT;
        LOG(ERROR) << "registration: body-part type " << type
                   << " has no landmark set, the meshes were not registered";
        return result;
    }
    const LandmarkPairs pairs = collectPairs(fixedMesh, movingMesh);
    // Chest and hip: the body marks only; the bounding-box extremes follow them.
    const std::size_t fitCount = bodyWithMarks ? std::size_t(std::max(0, fixedMesh.bboxFmiStart)) : 0;
    // With bboxFmiStart 5 and 9 valid pairs on a chest, the first 5 are fitted while the
    // refinement boxes span all 9. A start of 0 or below yields fitCount 0, which means every
    // pair, as for faces.
    if (!fitLandmarks(pairs, fitCount, m_meshRT, result)) return result;
    if (refine) refineInLandmarkBoxes(fixedMesh, movingMesh, pairs, m_icpParams, m_meshRT, result);
    // Copied only now, because refinement may have changed the stored matrix after the fit.
    result.transform = m_meshRT;
    return result;
}

RigidRegistrationResult RigidTransformationCls::registerFreeAreaMesh(const RegistrationMesh& fixedMesh,
                                                                     const RegistrationMesh& movingMesh,
                                                                     bool refine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RigidRegistrationResult result;
    const std::vector<int> slotList = freeAreaSlots();
    if (!fitLandmarks(collectPairs(fixedMesh, movingMesh, &slotList), 0, m_freeAreaMeshRT, result))
        return result;
    // The pairs are collected again over all slots, so the crop covers the whole landmark region
    // although the fit used a subset. The result's landmarkPairs still counts the subset.
    if (refine)
        refineInLandmarkBoxes(fixedMesh, movingMesh, collectPairs(fixedMesh, movingMesh), m_icpParams,
                              m_freeAreaMeshRT, result);
    result.transform = m_freeAreaMeshRT;
    return result;
}

RigidRegistrationResult RigidTransformationCls::registerByPartition(const RegistrationMesh& fixedMesh,
                                                                    const std::vector<glm::vec3>& fixedPicks,
                                                                    const RegistrationMesh& movingMesh,
                                                                    const std::vector<glm::vec3>& movingPicks) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RigidRegistrationResult result;
    std::vector<VertItem> fixedSet, movingSet;
    collectFaceVertItems(fixedMesh.verts, fixedMesh.faces, fixedPicks, fixedSet);
    collectFaceVertItems(movingMesh.verts, movingMesh.faces, movingPicks, movingSet);
    // With no landmark fit to fall back on, success depends on ICP alone, and fitted stays false.
    // Each successful call builds on the matrix the previous one left, so repeated calls
    // accumulate.
    result.success = refinePass(fixedSet, movingSet, m_icpParams, m_freeAreaMeshRT, result);
    result.transform = m_freeAreaMeshRT;
    return result;
}

RigidRegistrationResult RigidTransformationCls::registerFreeAreaPoints(const RegistrationMesh& fixedMesh,
                                                                       const std::vector<glm::vec3>& fixedPicks,
                                                                       const RegistrationMesh& movingMesh,
                                                                       const std::vector<glm::vec3>& movingPicks) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RigidRegistrationResult result;
    const LandmarkPairs pairs = collectPairs(fixedMesh, movingMesh);
    if (!fitLandmarks(pairs, 0, m_freeAreaPointsRT, result)) return result;
    std::vector<VertItem> fixedSet, movingSet;
    // Picks are face indices of their own mesh, so each side is filtered with its own list. The
    // boxes come from all valid pairs, including landmarks that lie on picked faces.
    collectVertItemsInBoxOutsideFaces(fixedMesh.verts, fixedMesh.faces,
                                      calPointsBoundingBox(pairs.fixed), fixedPicks, fixedSet);
    collectVertItemsInBoxOutsideFaces(movingMesh.verts, movingMesh.faces,
                                      calPointsBoundingBox(pairs.moving), movingPicks, movingSet);
    // Refinement always runs here, and its outcome does not affect success: an empty region or
    // failed ICP leaves the landmark fit as the result.
    refinePass(fixedSet, movingSet, m_icpParams, m_freeAreaPointsRT, result);
    result.transform = m_freeAreaPointsRT;
    return result;
}

RigidTransformationCls& getRigidTransformation() {
    // Initialisation of a local static runs once even when several threads arrive together. As the
    // object is never destroyed, the reference stays usable during program shutdown.
    static RigidTransformationCls* instance = new RigidTransformationCls;  // never freed
    return *instance;
}
