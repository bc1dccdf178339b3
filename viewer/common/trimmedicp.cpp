/*
 * Aligns a moving point set rigidly to a fixed one by trimmed iterative closest point. trimmedIcp
 * calls icpRun with different random samples and keeps the run with the lowest error. icpRun
 * alternates findPairs, which matches the moved sample to its nearest fixed points and drops
 * distant pairs, with a point-to-plane or point-to-point step that is multiplied onto the
 * transform. A Pairs object carries the matches from the search to the step, and is valid only for
 * the transform it was found at. Closed-form fits of given pairs and normal estimation are offered
 * as well.
 */
#include "common/trimmedicp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <easylogging++.h>

#include "common/pointkdtree.h"

namespace {

using Mat4 = Eigen::Matrix4d;
using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;
using Mat6 = Eigen::Matrix<double, 6, 6>;
using Vec6 = Eigen::Matrix<double, 6, 1>;

// Sums over pairs are formed per block of this many pairs and then added in block order,
// so that results do not depend on the number of threads.
constexpr std::size_t kBlock = 4096;
// A rigid motion has six unknowns and a point-to-plane pair gives one equation, so fewer pairs
// cannot determine a step. icpRun gives up below this count.
constexpr std::size_t kMinPairs = 6;
// A wide-phase step below this (radians, and times the sample radius) ends the wide phase.
constexpr double kWideStep = 1e-4;
// Smaller sets run on the calling thread: waking a team for them costs more than it saves,
// the more so on a busy machine.
constexpr long kParallelPoints = 16384;
// With 4096 pairs to a block, four blocks means at least 12289 kept pairs.
constexpr long kParallelBlocks = 4;

// glm indexes by column first and Eigen by row first, hence the swapped indices here and in toGlm.
Mat4 toEigen(const glm::dmat4& m) {
    Mat4 e;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) e(r, c) = m[c][r];
    return e;
}

glm::dmat4 toGlm(const Mat4& e) {
    glm::dmat4 m(1.0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = e(r, c);
    return m;
}

Vec3 toEigen(const glm::vec3& v) { return Vec3(v.x, v.y, v.z); }

// Rotation and translation from the centred cross-covariance H = sum (a - ca)(b - cb)^T of
// pairs (a, b), carrying a onto b. A reflection is turned into a proper rotation.
Mat4 rigidFromCovariance(const Mat3& H, const Vec3& centroidFrom, const Vec3& centroidTo) {
    Eigen::JacobiSVD<Mat3> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Mat3& U = svd.matrixU();
    const Mat3& V = svd.matrixV();
    Mat3 D = Mat3::Identity();
    // A negative determinant means the best orthogonal fit is a mirror image. Singular values come
    // in decreasing order, so flipping the third direction gives up the least fit to get a proper
    // rotation.
    D(2, 2) = (V * U.transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    const Mat3 R = V * D * U.transpose();
    Mat4 M = Mat4::Identity();
    M.topLeftCorner<3, 3>() = R;
    // Chosen so that centroidFrom lands exactly on centroidTo.
    M.topRightCorner<3, 1>() = centroidTo - R * centroidFrom;
    return M;
}

// The pairs of one iteration: every sample point moved by the current transform, its nearest
// fixed point, and the pairs kept by the trim fraction and the distance limit.
struct Pairs {
    std::vector<Vec3> moved;
    // Index into the fixed points for each sample point, or -1 when the tree is empty.
    std::vector<int> nearest;
    std::vector<float> dist2;
    // Ascending indices into moved, nearest and dist2, which run parallel to the sample.
    std::vector<std::uint32_t> kept;
    // Root mean square distance over the kept pairs alone; -1 when none is kept.
    double rmse = -1.0;
};

// wide: every pair is kept (no trim, no automatic distance limit).
void findPairs(const PointKdTree& tree, const std::vector<glm::vec3>& pts, const Mat4& T,
               const IcpParams& params, Pairs& out, bool wide = false) {
    const long n = long(pts.size());
    out.moved.resize(pts.size());
    out.nearest.resize(pts.size());
    out.dist2.resize(pts.size());
    out.kept.clear();
    out.rmse = -1.0;
    const Mat3 R = T.topLeftCorner<3, 3>();
    const Vec3 t = T.topRightCorner<3, 1>();
#pragma omp parallel for schedule(static, 1024) if (n >= kParallelPoints)
    for (long i = 0; i < n; ++i) {
        // The transform is applied in double and rounded to float only for the tree query, so the
        // step functions work with the unrounded position.
        const Vec3 p = R * toEigen(pts[i]) + t;
        out.moved[i] = p;
        out.nearest[i] = tree.nearest(glm::vec3(float(p.x()), float(p.y()), float(p.z())),
                                      &out.dist2[i]);
    }
    if (n == 0 || tree.empty()) return;

    // nth_element reorders what it works on, so it gets a copy; dist2 has to stay in step with
    // moved and nearest.
    std::vector<float> sorted(out.dist2);
    double limit2 = std::numeric_limits<double>::infinity();
    // An explicit distance replaces the median rule and applies in the wide phase too.
    if (params.maxPairDistance > 0.0) {
        limit2 = params.maxPairDistance * params.maxPairDistance;
    } else if (!wide) {
        // For an even n this is the upper of the two middle values. Distances are squared, so
        // three times the median becomes a factor of 9: a median of 0.5 is stored as 0.25 and
        // gives a limit of 2.25, which is a distance of 1.5.
        auto mid = sorted.begin() + n / 2;
        std::nth_element(sorted.begin(), mid, sorted.end());
        // 3 x the median distance; never below a sliver so that exact copies keep their pairs.
        limit2 = std::max(9.0 * double(*mid), 1e-12);
    }
    const double trim = wide ? 1.0 : std::clamp(params.trimFraction, 1e-6, 1.0);
    // Rounded up and held between 1 and n: 10 points at a trim fraction of 0.75 keep ceil(7.5) =
    // 8.
    const long keepCount = std::clamp(long(std::ceil(trim * double(n))), 1L, n);
    if (keepCount < n) {
        // The keepCount-th smallest squared distance becomes a second limit, and the tighter of
        // the two counts.
        auto kth = sorted.begin() + (keepCount - 1);
        std::nth_element(sorted.begin(), kth, sorted.end());
        limit2 = std::min(limit2, double(*kth));
    }
    double sum = 0.0;
    out.kept.reserve(std::size_t(keepCount));
    for (long i = 0; i < n; ++i) {
        // Pairs exactly at the limit pass, so equal distances can keep more than keepCount pairs,
        // while a tighter distance limit can keep fewer.
        if (out.nearest[i] >= 0 && double(out.dist2[i]) <= limit2) {
            out.kept.push_back(std::uint32_t(i));
            sum += double(out.dist2[i]);
        }
    }
    if (!out.kept.empty()) out.rmse = std::sqrt(sum / double(out.kept.size()));
}

// Sum of add(j, partial) over the kept pairs j, formed per block and added in block order.
template <class T, class Add>
T sumOverKept(const Pairs& pairs, const T& zero, Add add) {
    const std::size_t k = pairs.kept.size();
    // Rounded up: 10000 pairs give 3 blocks, the last with 1808 pairs. The split depends on the
    // pair count alone, never on the threads.
    const long blocks = long((k + kBlock - 1) / kBlock);
    std::vector<T> partial(std::size_t(blocks), zero);
#pragma omp parallel for schedule(static) if (blocks >= kParallelBlocks)
    for (long b = 0; b < blocks; ++b) {
        T s = zero;
        const std::size_t end = std::min(k, std::size_t(b + 1) * kBlock);
        // add runs on several threads at once, so it may write only to the partial sum it is
        // given.
        for (std::size_t j = std::size_t(b) * kBlock; j < end; ++j) add(pairs.kept[j], s);
        partial[std::size_t(b)] = s;
    }
    T total = zero;
    for (const T& s : partial) total += s;
    return total;
}

Vec3 keptCentroid(const Pairs& pairs) {
    // The explicit Vec3 makes T a plain vector; Zero() alone would deduce an Eigen expression type
    // that cannot accumulate.
    const Vec3 sum = sumOverKept(pairs, Vec3(Vec3::Zero()),
                                 [&](std::uint32_t i, Vec3& s) { s += pairs.moved[i]; });
    // Needs at least one kept pair, which icpRun ensures by checking kMinPairs before each step.
    return sum / double(pairs.kept.size());
}

// The normal equations of a point-to-plane step: A (upper triangle) and the right side.
struct PlaneSystem {
    Mat6 A = Mat6::Zero();
    Vec6 rhs = Vec6::Zero();
    PlaneSystem& operator+=(const PlaneSystem& o) {
        A += o.A;
        rhs += o.rhs;
        return *this;
    }
};

// One linearised point-to-plane step: the small rotation about the kept pairs' centroid and
// the translation that minimise sum ((p - q) . n)^2. Returns false when the system is
// degenerate or not finite.
bool pointToPlaneStep(const Pairs& pairs, const std::vector<glm::vec3>& fixedPts,
                      const std::vector<glm::vec3>& normals, Mat4& delta, double& angle,
                      double& shift) {
    // Rotating about the centroid rather than the origin keeps rotation and translation well
    // separated for points far from the origin.
    const Vec3 c = keptCentroid(pairs);
    PlaneSystem sys = sumOverKept(pairs, PlaneSystem(), [&](std::uint32_t i, PlaneSystem& acc) {
        const Vec3& p = pairs.moved[i];
        const std::size_t f = std::size_t(pairs.nearest[i]);
        const Vec3 nrm = toEigen(normals[f]);
        Vec6 J;
        // Moving p by omega x (p - c) + v changes its distance to the plane by omega . ((p - c) x
        // n) + v . n, so J holds the factors of the six unknowns, rotation first.
        J.head<3>() = (p - c).cross(nrm);
        J.tail<3>() = nrm;
        acc.A.selfadjointView<Eigen::Upper>().rankUpdate(J);
        acc.rhs += J * (p - toEigen(fixedPts[f])).dot(nrm);
    });
    // Only the upper triangle was summed; this fills in the lower one before the damping and the
    // solve.
    Mat6 A = sys.A.selfadjointView<Eigen::Upper>();
    // A whisper of damping keeps sliding directions (a plane, a cylinder) solvable.
    const double damping = 1e-12 * std::max(A.trace(), 1e-30);
    A += damping * Mat6::Identity();
    Eigen::LDLT<Mat6> ldlt(A);
    if (ldlt.info() != Eigen::Success) return false;
    const Vec6 x = ldlt.solve(-sys.rhs);
    if (!x.allFinite()) return false;
    const Vec3 omega = x.head<3>();
    const Vec3 v = x.tail<3>();
    angle = omega.norm();
    Mat3 R = Mat3::Identity();
    // A zero rotation has no axis to normalise. Otherwise the linearised vector is turned into an
    // exact rotation matrix, so the accumulated transform stays rigid.
    if (angle > 0.0) R = Eigen::AngleAxisd(angle, omega / angle).toRotationMatrix();
    delta = Mat4::Identity();
    delta.topLeftCorner<3, 3>() = R;
    // Expresses the turn about c as a transform about the origin: p goes to R(p - c) + c + v.
    delta.topRightCorner<3, 1>() = c - R * c + v;
    // Measures how far the centroid moves. The translation column would also contain c - R * c,
    // which grows with the distance from the origin.
    shift = v.norm();
    return true;
}

// One point-to-point step: the closed-form rigid fit of the kept pairs.
bool pointToPointStep(const Pairs& pairs, const std::vector<glm::vec3>& fixedPts, Mat4& delta,
                      double& angle, double& shift) {
    // Looks up the fixed partner of a sample point; the index must come from kept, where nearest
    // is not negative.
    auto fixedOf = [&](std::uint32_t i) { return toEigen(fixedPts[std::size_t(pairs.nearest[i])]); };
    const Vec3 cq = sumOverKept(pairs, Vec3(Vec3::Zero()), [&](std::uint32_t i, Vec3& s) { s += fixedOf(i); }) /
                    double(pairs.kept.size());
    const Vec3 cp = keptCentroid(pairs);
    const Mat3 H = sumOverKept(pairs, Mat3(Mat3::Zero()), [&](std::uint32_t i, Mat3& h) {
        h += (pairs.moved[i] - cp) * (fixedOf(i) - cq).transpose();
    });
    delta = rigidFromCovariance(H, cp, cq);
    if (!delta.allFinite()) return false;
    angle = Eigen::AngleAxisd(Mat3(delta.topLeftCorner<3, 3>())).angle();
    // The distance the kept centroid travels, the same measure pointToPlaneStep reports, so one
    // stop rule serves both.
    shift = (delta.topLeftCorner<3, 3>() * cp + delta.topRightCorner<3, 1>() - cp).norm();
    return true;
}

// RMS distance of the points to their centroid (the size against which steps are judged).
double rmsRadius(const std::vector<glm::vec3>& pts) {
    if (pts.empty()) return 0.0;
    Vec3 c = Vec3::Zero();
    for (const glm::vec3& p : pts) c += toEigen(p);
    c /= double(pts.size());
    double s = 0.0;
    for (const glm::vec3& p : pts) s += (toEigen(p) - c).squaredNorm();
    return std::sqrt(s / double(pts.size()));
}

std::vector<glm::vec3> randomSubset(const std::vector<glm::vec3>& pts, std::size_t count,
                                    unsigned seed) {
    std::vector<std::uint32_t> all(pts.size());
    std::iota(all.begin(), all.end(), 0u);
    std::vector<std::uint32_t> chosen;
    chosen.reserve(count);
    std::mt19937 rng(seed);
    // Draws without repetition and keeps the original order; a list shorter than count is returned
    // whole. The same seed repeats the choice.
    std::sample(all.begin(), all.end(), std::back_inserter(chosen), count, rng);
    std::vector<glm::vec3> out;
    out.reserve(chosen.size());
    for (std::uint32_t i : chosen) out.push_back(pts[i]);
    return out;
}

// A maxSamples of 0 means no limit. icpRun uses this test to skip sampling, and trimmedIcp to see
// that further runs would only repeat the first.
bool usesAllPoints(const std::vector<glm::vec3>& moving, const IcpParams& params) {
    return params.maxSamples == 0 || moving.size() <= params.maxSamples;
}

}  // namespace

std::optional<glm::dmat4> fitRigidPointPairs(const std::vector<glm::dvec3>& from,
                                             const std::vector<glm::dvec3>& to) {
    // Points correspond by position, from[i] to to[i], with equal weight, so unequal or empty
    // lists have no fit.
    if (from.size() != to.size() || to.empty()) return std::nullopt;
    const double n = double(to.size());
    Vec3 ca = Vec3::Zero(), cb = Vec3::Zero();
    for (std::size_t i = 0; i < to.size(); ++i) {
        ca += Vec3(from[i].x, from[i].y, from[i].z);
        cb += Vec3(to[i].x, to[i].y, to[i].z);
    }
    ca /= n;
    cb /= n;
    Mat3 H = Mat3::Zero();
    for (std::size_t i = 0; i < to.size(); ++i)
        H += (Vec3(from[i].x, from[i].y, from[i].z) - ca) *
             (Vec3(to[i].x, to[i].y, to[i].z) - cb).transpose();
    return toGlm(rigidFromCovariance(H, ca, cb));
}

glm::mat4 rigidTransformOfPairs(const std::vector<glm::vec3>& from, const std::vector<glm::vec3>& to) {
    const std::optional<glm::dmat4> fit = fitRigidPointPairs(std::vector<glm::dvec3>(from.begin(), from.end()),
                                                             std::vector<glm::dvec3>(to.begin(), to.end()));
    // Unequal or empty lists are logged and give the identity, so a caller cannot tell that
    // failure from a fit that moves nothing.
    if (!fit) {
        LOG(ERROR) << "registrateNPoint points size donot match!:\tpointsNum=" << to.size();
        return glm::mat4(1.0f);
    }
    return toRigidMat4(*fit);
}

glm::mat4 toRigidMat4(const glm::dmat4& m) {
    glm::mat4 out(m);
    // The bottom row is overwritten with 0, 0, 0, 1, so only matrices without a projective part
    // belong here. The first glm index is the column.
    out[0][3] = out[1][3] = out[2][3] = 0.0f;
    out[3][3] = 1.0f;
    return out;
}

// Takes as normal the direction in which a point's k nearest neighbours spread least. The sign is
// arbitrary, which pointToPlaneStep tolerates: flipping n flips both J and the residual, and their
// products stay the same. A point without a usable result keeps a zero normal and so adds nothing
// to a plane step.
std::vector<glm::vec3> estimatePointNormals(const PointKdTree& tree, int k) {
    const std::vector<glm::vec3>& pts = tree.points();
    const long n = long(pts.size());
    // A plane needs three points, so a smaller k is raised to 3.
    const std::size_t kk = std::size_t(std::max(3, k));
    std::vector<glm::vec3> normals(pts.size(), glm::vec3(0.0f));
#pragma omp parallel if (n >= kParallelPoints / 2)
    {
        // Declared inside the parallel region, so each thread reuses buffers of its own.
        std::vector<std::uint32_t> idx(kk);
        std::vector<float> d2(kk);
#pragma omp for schedule(static, 1024)
        for (long i = 0; i < n; ++i) {
            const std::size_t found = tree.nearestK(pts[std::size_t(i)], kk, idx.data(), d2.data());
            if (found < 3) continue;
            Vec3 c = Vec3::Zero();
            for (std::size_t j = 0; j < found; ++j) c += toEigen(pts[idx[j]]);
            c /= double(found);
            Mat3 C = Mat3::Zero();
            for (std::size_t j = 0; j < found; ++j) {
                const Vec3 d = toEigen(pts[idx[j]]) - c;
                C += d * d.transpose();
            }
            Eigen::SelfAdjointEigenSolver<Mat3> eig;
            eig.computeDirect(C);
            const Vec3 nrm = eig.eigenvectors().col(0);  // smallest eigenvalue first
            // A valid eigenvector has length 1, so this turns away only a failed solution.
            if (nrm.allFinite() && nrm.norm() > 0.5)
                normals[std::size_t(i)] = glm::vec3(float(nrm.x()), float(nrm.y()), float(nrm.z()));
        }
    }
    return normals;
}

IcpResult icpRun(const PointKdTree& fixedTree, const std::vector<glm::vec3>& fixedNormals,
                 const std::vector<glm::vec3>& moving, const glm::dmat4& start,
                 const IcpParams& params, unsigned sampleSeed) {
    IcpResult result;
    // success is set only at the very end. An early return hands back the start transform even
    // when steps were already taken, though iterations still counts them.
    result.transform = start;
    const bool planeSteps = params.pointToPlane;
    if (fixedTree.size() < kMinPairs || moving.size() < kMinPairs) return result;
    if (planeSteps && fixedNormals.size() != fixedTree.size()) return result;

    // The sample in spatial order: consecutive queries then walk nearby parts of the tree.
    std::vector<glm::vec3> sample =
        usesAllPoints(moving, params) ? moving : randomSubset(moving, params.maxSamples, sampleSeed);
    {
        const std::vector<std::uint32_t> order = spatialOrder(sample);
        std::vector<glm::vec3> sorted(sample.size());
        for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = sample[order[i]];
        sample.swap(sorted);
    }
    // The floor keeps the step thresholds above zero when all sample points coincide.
    const double radius = std::max(rmsRadius(sample), 1e-12);
    const std::vector<glm::vec3>& fixedPts = fixedTree.points();

    Mat4 T = toEigen(start);
    Pairs pairs;
    double prevRmse = -1.0;
    bool pairsAtT = false;  // `pairs` were found at the current T
    // The wide phase keeps every pair; the stop rules apply from the first trimmed iteration.
    int wideLeft = std::max(0, params.wideIterations);
    // Wide iterations use up maxIterations as well.
    for (int it = 0; it < params.maxIterations; ++it) {
        const bool wide = wideLeft > 0;
        findPairs(fixedTree, sample, T, params, pairs, wide);
        // Wide pairs are untrimmed, so their error must not be reported as the final one.
        pairsAtT = !wide;
        if (pairs.kept.size() < kMinPairs) return result;
        // prevRmse is set only by trimmed iterations, so the first of them cannot stop here. With
        // a previous error of 0.1 and a relative stop of 0.01, a change of up to 0.001 ends the
        // loop. T has not moved since the search, so the pairs remain valid for the result.
        if (!wide && params.relativeRmseStop > 0.0 && prevRmse >= 0.0 &&
            std::abs(prevRmse - pairs.rmse) <= params.relativeRmseStop * prevRmse) {
            result.converged = true;
            break;
        }
        Mat4 delta;
        double angle = 0.0, shift = 0.0;
        const bool ok = planeSteps ? pointToPlaneStep(pairs, fixedPts, fixedNormals, delta, angle, shift)
                                   : pointToPointStep(pairs, fixedPts, delta, angle, shift);
        if (!ok) return result;
        // The step was computed from points already moved by T, so it is applied after T, from the
        // left.
        T = delta * T;
        pairsAtT = false;
        ++result.iterations;
        if (wide) {
            --wideLeft;
            // A small step ends the wide phase early; it does not count as convergence, and
            // trimmed iterations follow.
            if (angle < kWideStep && shift < kWideStep * radius) wideLeft = 0;
            continue;
        }
        prevRmse = pairs.rmse;
        if (angle < params.minStep && shift < params.minStep * radius) {
            result.converged = true;
            break;
        }
    }
    // The last action was a step, or the loop never ran, so the pairs do not belong to T. They are
    // searched again with the normal trim, to let rmse and pairs describe the returned transform.
    if (!pairsAtT) {
        findPairs(fixedTree, sample, T, params, pairs);
        if (pairs.kept.size() < kMinPairs) return result;
    }
    result.transform = toGlm(T);
    result.rmse = pairs.rmse;
    result.pairs = pairs.kept.size();
    // Running out of iterations still counts as success; only converged tells whether a stop rule
    // was met.
    result.success = true;
    return result;
}

// Scores a transform on all the given moving points without changing it; the result is -1 when no
// pair is kept.
double trimmedPairRmse(const PointKdTree& fixedTree, const std::vector<glm::vec3>& moving,
                       const glm::dmat4& transform, const IcpParams& params,
                       std::size_t* keptPairs) {
    Pairs pairs;
    findPairs(fixedTree, moving, toEigen(transform), params, pairs);
    if (keptPairs) *keptPairs = pairs.kept.size();
    return pairs.rmse;
}

IcpResult trimmedIcp(const PointKdTree& fixedTree, const std::vector<glm::vec3>& fixedNormals,
                     const std::vector<glm::vec3>& moving, const IcpParams& params) {
    IcpResult failed;
    const int runs = std::max(1, params.runs);
    failed.runErrors.assign(std::size_t(runs), -1.0);
    if (fixedTree.size() < kMinPairs || moving.size() < kMinPairs) return failed;

    std::vector<glm::vec3> estimated;
    const std::vector<glm::vec3>* normals = &fixedNormals;
    // The caller's normals are used only when there is one for each fixed point; otherwise they
    // are estimated once and shared by all runs.
    if (params.pointToPlane && fixedNormals.size() != fixedTree.size()) {
        estimated = estimatePointNormals(fixedTree);
        normals = &estimated;
    }

    const bool oneSample = usesAllPoints(moving, params);
    std::vector<IcpResult> results;
    results.reserve(std::size_t(runs));
    for (int k = 0; k < runs; ++k) {
        if (oneSample && k > 0) {
            // Every run would see the same points and pairs: the first run stands for all.
            results.push_back(results.front());
            continue;
        }
        // Every run starts from the identity and differs only in its seed, so the same parameters
        // repeat the same samples.
        IcpResult r = icpRun(fixedTree, *normals, moving, glm::dmat4(1.0), params,
                             params.seed + unsigned(k));
        // Each run measured its error on a different sample. Scoring all of them on the full
        // moving set makes the errors comparable, and replaces the pair count too.
        if (r.success && !oneSample) {
            r.rmse = trimmedPairRmse(fixedTree, moving, r.transform, params, &r.pairs);
            r.success = r.rmse >= 0.0;
        }
        results.push_back(r);
    }

    int best = -1;
    for (int k = 0; k < runs; ++k) {
        failed.runErrors[std::size_t(k)] = results[std::size_t(k)].success ? results[std::size_t(k)].rmse : -1.0;
        if (!results[std::size_t(k)].success) continue;
        // The strict comparison lets the earliest run win a tie.
        if (best < 0 || results[std::size_t(k)].rmse < results[std::size_t(best)].rmse) best = k;
    }
    // With no successful run, runErrors holds -1 for each run.
    if (best < 0) return failed;
    IcpResult out = results[std::size_t(best)];
    out.bestRun = best;
    out.runErrors = failed.runErrors;
    return out;
}

IcpResult trimmedIcp(const std::vector<glm::vec3>& fixed, const std::vector<glm::vec3>& moving,
                     const IcpParams& params, const std::vector<glm::vec3>& fixedNormals) {
    // The tree copies the fixed points and lives for this call only; to align several sets to the
    // same points, build one tree and use the other overload.
    const PointKdTree tree(fixed);
    return trimmedIcp(tree, fixedNormals, moving, params);
}
