/*
 * Keeps one rigid matrix, fitted from picked point pairs and optionally refined by ICP, behind a
 * mutex. The public fitting entries take the lock, clear the record of the last refinement, fit or
 * compose the matrix, and may then hand points already moved by it to the refinement step. That
 * step composes its correction only if the error passes the threshold. The private helpers work on
 * the fields directly and expect the lock to be held: the mutex is not recursive, so calling a
 * public locking accessor from them would deadlock.
 */
#include "rigidtransformationcls2.h"

#include <easylogging++.h>

#include "core/geometry/pointkdtree.h"

namespace {
// Two pairs leave the rotation about the line through them free; a third point off that line fixes
// it.
constexpr std::size_t kMinFitPairs = 3;
}

RigidTransformationCls2::RigidTransformationCls2() = default;

glm::mat4 RigidTransformationCls2::skullRT() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skullRT;
}

void RigidTransformationCls2::setSkullRT(const glm::mat4& m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skullRT = m;
}

RigidTransformationCls2::Refinement RigidTransformationCls2::lastRefinement() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

IcpParams RigidTransformationCls2::icpParams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_icpParams;
}

void RigidTransformationCls2::setIcpParams(const IcpParams& params) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icpParams = params;
}

void RigidTransformationCls2::setIcpRunner(IcpRunner runner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runner = std::move(runner);
}

glm::mat4 RigidTransformationCls2::calRigidRT(const std::vector<glm::vec3>& a,
                                              const std::vector<glm::vec3>& b) {
    return rigidTransformOfPairs(a, b);
}

glm::mat4 RigidTransformationCls2::trimmedICP(const std::vector<glm::vec3>& fixed,
                                              const std::vector<glm::vec3>& moving, float& error,
                                              const std::vector<glm::vec3>& fixedNormals) const {
    // The lock is held only while icpParams() copies the parameters, so the ICP itself runs
    // unlocked and ignores any replaced runner.
    return icpWith(icpParams(), fixed, moving, error, fixedNormals);
}

// Writes `error` only when the result is accepted; on both identity returns the caller's seed
// survives, which is how refine() recognises them.
glm::mat4 RigidTransformationCls2::icpWith(const IcpParams& params, const std::vector<glm::vec3>& fixed,
                                           const std::vector<glm::vec3>& moving, float& error,
                                           const std::vector<glm::vec3>& fixedNormals, bool* converged) {
    const IcpResult r = trimmedIcp(fixed, moving, params, fixedNormals);
    if (converged) *converged = r.success && r.converged;
    if (!r.success) {
        LOG(INFO) << "ICP failed!\n";
        return glm::mat4(1.0f);
    }
    if (!r.converged)
        LOG(WARNING) << "ICP stopped at its iteration limit (" << params.maxIterations
                     << ") without converging, error " << r.rmse;
    // A result is applied only when it is better than where it started.
    const PointKdTree tree(fixed);
    const double startError = trimmedPairRmse(tree, moving, glm::dmat4(1.0), params);
    // A negative start error means no pair was kept at the start, so there is nothing to compare
    // with. The negated test also turns away a NaN result and a tie.
    if (startError >= 0.0 && !(r.rmse < startError)) {
        LOG(WARNING) << "ICP did not improve the error over its start (" << r.rmse << " against " << startError
                     << "); the start is kept";
        return glm::mat4(1.0f);
    }
    error = float(r.rmse);
    LOG(INFO) << "trimmed icp error" << r.rmse;
    return toRigidMat4(r.transform);
}

void RigidTransformationCls2::transformPoints(const glm::mat4& matrix, std::vector<glm::vec3>& points) {
    // The resulting w is dropped without a divide, so the matrix must have 0, 0, 0, 1 as its last
    // row.
    for (glm::vec3& p : points) p = glm::vec3(matrix * glm::vec4(p, 1.0f));
}

bool RigidTransformationCls2::fitHandles(const std::vector<glm::vec3>& from,
                                         const std::vector<glm::vec3>& to) {
    if (from.size() != to.size()) return false;
    if (from.size() < kMinFitPairs) {
        LOG(ERROR) << "skull registration: " << from.size()
                   << " matching point pairs, at least 3 are needed";
        return false;
    }
    // Replaces the matrix instead of composing, so `from` must be in the moving side's original
    // coordinates.
    m_skullRT = calRigidRT(from, to);
    return true;
}

// `moving` must already be placed by m_skullRT. The caller holds the lock, so a runner must not
// call this instance's locking methods.
void RigidTransformationCls2::refine(const std::vector<glm::vec3>& fixed,
                                     std::vector<glm::vec3>& moving, float threshold,
                                     const std::vector<glm::vec3>& fixedNormals) {
    m_last = Refinement();
    m_last.ran = true;
    float error = kErrorSeed;
    bool converged = true;
    const glm::mat4 X = m_runner ? m_runner(fixed, moving, error)
                                 : icpWith(m_icpParams, fixed, moving, error, fixedNormals, &converged);
    m_last.error = error;
    // Exact comparison works because a failed run never touches the seed.
    m_last.found = error != kErrorSeed;
    m_last.converged = m_last.found && converged;
    // With threshold 1.5, an error of 2.0 leaves found true and accepted false; a NaN error is
    // refused too.
    if (!(error < threshold)) return;  // the landmark fit stands
    // The error decides: a run stopped by its iteration limit whose error is below the
    // threshold has found a place good enough (its warning is in the log).
    if (!m_last.converged)
        LOG(INFO) << "ICP refinement applied although it stopped at its iteration limit (error " << error << " < "
                  << threshold << ")";
    // X acts on points already moved, so it goes on the left. If skullRT shifts by (10, 0, 0) and
    // X turns 90 degrees about z, the origin ends at (0, 10, 0); the reverse order would give (10,
    // 0, 0).
    m_skullRT = X * m_skullRT;
    transformPoints(X, moving);
    m_last.accepted = true;
}

bool RigidTransformationCls2::registerSkullByPoints(const std::vector<glm::vec3>& modelMatchPts,
                                                    const std::vector<glm::vec3>& skullHandles) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the fit, so even a failed call does not leave an earlier refinement's record
    // behind.
    m_last = Refinement();
    // The fixed side comes first in the parameters but second here, since fitHandles takes from,
    // to.
    return fitHandles(skullHandles, modelMatchPts);
}

bool RigidTransformationCls2::registerSkullByPoints2(const std::vector<glm::vec3>& fixedHandles,
                                                     const std::vector<glm::vec3>& movingHandles) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = Refinement();
    return fitHandles(movingHandles, fixedHandles);
}

bool RigidTransformationCls2::registerAndTransform(const std::vector<glm::vec3>& fixedVerts,
                                                   const std::vector<glm::vec3>& fixedHandles,
                                                   const std::vector<glm::vec3>& movingVerts,
                                                   const std::vector<glm::vec3>& movingHandles,
                                                   bool refineFit, float maxError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = Refinement();
    if (!fitHandles(movingHandles, fixedHandles)) return false;
    if (refineFit) {
        std::vector<glm::vec3> moved = movingVerts;
        transformPoints(m_skullRT, moved);
        // Without normals, point-to-plane ICP estimates them from the fixed vertices.
        refine(fixedVerts, moved, maxError, {});
    }
    // True reports the handle fit alone; a rejected refinement still ends here, and
    // lastRefinement() tells the difference.
    return true;
}

void RigidTransformationCls2::icpAndTransform(const std::vector<glm::vec3>& modelVerts,
                                              std::vector<glm::vec3>& points, const glm::mat4& G,
                                              bool refineFit,
                                              const std::vector<glm::vec3>& modelNormals) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = Refinement();
    transformPoints(G, points);
    // G stays applied to both points and matrix even if the refinement is rejected. The matrix
    // describes these points only if they arrived already placed by the previous skullRT.
    m_skullRT = G * m_skullRT;
    if (refineFit) refine(modelVerts, points, kAcceptError, modelNormals);
}

RigidTransformationCls2& getRigidTransformation2() {
    // Initialisation of a local static is thread-safe, and with no destructor run at exit, other
    // static destructors can still use the instance.
    static RigidTransformationCls2* instance = new RigidTransformationCls2;  // never freed
    return *instance;
}
