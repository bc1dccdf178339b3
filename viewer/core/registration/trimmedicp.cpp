#include "trimmedicp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <easylogging++.h>

#include "core/geometry/pointkdtree.h"

namespace {

using Mat4 = Eigen::Matrix4d;
using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;
using Mat6 = Eigen::Matrix<double, 6, 6>;
using Vec6 = Eigen::Matrix<double, 6, 1>;

// Sums over pairs are formed per block of this many sample points and then added in block
// order, so that results do not depend on the number of threads or on which thread took which
// block. Blocks are handed out one at a time (dynamic schedule): on a busy machine a thread
// that lost its core holds back at most one block instead of a fixed share.
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kMinPairs = 6;
// A wide-phase step below this (radians, and times the sample radius) ends the wide phase.
constexpr double kWideStep = 1e-4;
// Smaller sets run on the calling thread: waking a team for them costs more than it saves,
// the more so on a busy machine.
constexpr long kParallelPoints = 16384;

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

Mat3 skew(const Vec3& v) {
    Mat3 k;
    k << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return k;
}

// Rotation and translation from the centred cross-covariance H = sum (a - ca)(b - cb)^T of
// pairs (a, b), carrying a onto b. A reflection is turned into a proper rotation.
Mat4 rigidFromCovariance(const Mat3& H, const Vec3& centroidFrom, const Vec3& centroidTo) {
    Eigen::JacobiSVD<Mat3> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Mat3& U = svd.matrixU();
    const Mat3& V = svd.matrixV();
    Mat3 D = Mat3::Identity();
    D(2, 2) = (V * U.transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    const Mat3 R = V * D * U.transpose();
    Mat4 M = Mat4::Identity();
    M.topLeftCorner<3, 3>() = R;
    M.topRightCorner<3, 1>() = centroidTo - R * centroidFrom;
    return M;
}

// What one iteration needs of its kept pairs (moving point p moved by the transform, its
// nearest fixed point q with normal n), summed about a reference point o close to the pairs
// (the moved sample's centroid): the sums are then turned into the centred ones exactly, so
// that one pass over the points gives the whole step.
struct PairSums {
    std::size_t count = 0;
    double dist2 = 0.0;                   // sum |p - q|^2
    Vec3 moved = Vec3::Zero();            // sum (p - o)
    Vec3 fixed = Vec3::Zero();            // sum (q - o)                    (point-to-point)
    Mat3 cross = Mat3::Zero();            // sum (p - o)(q - o)^T           (point-to-point)
    Mat6 A = Mat6::Zero();                // sum J J^T (upper triangle), J = ((p - o) x n, n)
    Vec6 rhs = Vec6::Zero();              // sum J ((p - q) . n)            (point-to-plane)
    PairSums& operator+=(const PairSums& o) {
        count += o.count;
        dist2 += o.dist2;
        moved += o.moved;
        fixed += o.fixed;
        cross += o.cross;
        A += o.A;
        rhs += o.rhs;
        return *this;
    }
};

enum class StepKind { None, Plane, Point };

// The pairs of one iteration: every sample point moved by the current transform, its nearest
// fixed point, and the sums over the pairs kept by the trim fraction and the distance limit.
// The buffers are kept from one iteration to the next.
struct Pairs {
    std::vector<int> nearest;
    std::vector<float> dist2;
    std::vector<float> selection;  // scratch for the trim and median selections
    std::vector<PairSums> blocks;
    PairSums sums;                 // over all kept pairs, about `origin`
    Vec3 origin = Vec3::Zero();
    Vec3 sampleCentroid = Vec3::Zero();  // of the points before the transform
    bool sampleCentroidKnown = false;    // the same points as in the previous call
    std::size_t kept = 0;
    double rmse = -1.0;
};

// The squared distance limit when it depends on the iteration's distances (the median rule or
// a trim): chosen from a scratch copy, since the selection reorders.
double selectedLimit2(Pairs& out, const IcpParams& params, long n) {
    out.selection.assign(out.dist2.begin(), out.dist2.end());
    double limit2 = std::numeric_limits<double>::infinity();
    if (params.maxPairDistance > 0.0) {
        limit2 = params.maxPairDistance * params.maxPairDistance;
    } else {
        auto mid = out.selection.begin() + n / 2;
        std::nth_element(out.selection.begin(), mid, out.selection.end());
        // 3 x the median distance; never below a sliver so that exact copies keep their pairs.
        limit2 = std::max(9.0 * double(*mid), 1e-12);
    }
    const double trim = std::clamp(params.trimFraction, 1e-6, 1.0);
    const long keepCount = std::clamp(long(std::ceil(trim * double(n))), 1L, n);
    if (keepCount < n) {
        auto kth = out.selection.begin() + (keepCount - 1);
        std::nth_element(out.selection.begin(), kth, out.selection.end());
        limit2 = std::min(limit2, double(*kth));
    }
    return limit2;
}

// Finds the pairs of `pts` moved by T and sums what a step of kind `step` needs, in one
// parallel region: when the distance limit is known beforehand (the wide iterations, or an
// explicit limit without trim) the nearest points and the sums come in one pass over the
// points; otherwise the nearest points first, then the limit, then the sums.
// wide: every pair is kept (no trim, no automatic distance limit).
void findPairs(const PointKdTree& tree, const std::vector<glm::vec3>& pts,
               const std::vector<glm::vec3>& normals, const Mat4& T, const IcpParams& params,
               StepKind step, Pairs& out, bool wide = false) {
    const long n = long(pts.size());
    out.nearest.resize(pts.size());
    out.dist2.resize(pts.size());
    out.sums = PairSums();
    out.kept = 0;
    out.rmse = -1.0;
    if (n == 0 || tree.empty()) return;
    const Mat3 R = T.topLeftCorner<3, 3>();
    const Vec3 t = T.topRightCorner<3, 1>();
    const std::vector<glm::vec3>& fixedPts = tree.points();

    const double trim = wide ? 1.0 : std::clamp(params.trimFraction, 1e-6, 1.0);
    const bool trims = std::clamp(long(std::ceil(trim * double(n))), 1L, n) < n;
    const bool limitKnown = wide || (params.maxPairDistance > 0.0 && !trims);
    double limit2 = params.maxPairDistance > 0.0 ? params.maxPairDistance * params.maxPairDistance
                                                 : std::numeric_limits<double>::infinity();

    // The reference point of the sums: the sample's centroid moved by T.
    if (step != StepKind::None && !out.sampleCentroidKnown) {
        Vec3 c = Vec3::Zero();
        for (const glm::vec3& p : pts) c += toEigen(p);
        out.sampleCentroid = c / double(n);
        out.sampleCentroidKnown = true;
    }
    out.origin = R * out.sampleCentroid + t;
    const Vec3 o = out.origin;
    const long blocks = long((std::size_t(n) + kBlock - 1) / kBlock);
    out.blocks.resize(std::size_t(blocks));

    auto findNearest = [&](long b) {
        const long end = std::min(n, (b + 1) * long(kBlock));
        for (long i = b * long(kBlock); i < end; ++i) {
            const Vec3 p = R * toEigen(pts[std::size_t(i)]) + t;
            out.nearest[std::size_t(i)] =
                tree.nearest(glm::vec3(float(p.x()), float(p.y()), float(p.z())), &out.dist2[std::size_t(i)]);
        }
    };
    auto sumBlock = [&](long b) {
        PairSums s;
        const long end = std::min(n, (b + 1) * long(kBlock));
        for (long i = b * long(kBlock); i < end; ++i) {
            const int f = out.nearest[std::size_t(i)];
            const double d2 = double(out.dist2[std::size_t(i)]);
            if (f < 0 || !(d2 <= limit2)) continue;
            ++s.count;
            s.dist2 += d2;
            if (step == StepKind::None) continue;
            const Vec3 p = R * toEigen(pts[std::size_t(i)]) + t - o;
            const Vec3 q = toEigen(fixedPts[std::size_t(f)]) - o;
            s.moved += p;
            if (step == StepKind::Point) {
                s.fixed += q;
                s.cross += p * q.transpose();
            } else {
                const Vec3 nrm = toEigen(normals[std::size_t(f)]);
                Vec6 J;
                J.head<3>() = p.cross(nrm);
                J.tail<3>() = nrm;
                s.A.selfadjointView<Eigen::Upper>().rankUpdate(J);
                s.rhs += J * (p - q).dot(nrm);
            }
        }
        out.blocks[std::size_t(b)] = s;
    };

#pragma omp parallel if (n >= kParallelPoints)
    {
        if (limitKnown) {
#pragma omp for schedule(dynamic, 1)
            for (long b = 0; b < blocks; ++b) {
                findNearest(b);
                sumBlock(b);
            }
        } else {
#pragma omp for schedule(dynamic, 1)
            for (long b = 0; b < blocks; ++b) findNearest(b);
#pragma omp single
            limit2 = selectedLimit2(out, params, n);
#pragma omp for schedule(dynamic, 1)
            for (long b = 0; b < blocks; ++b) sumBlock(b);
        }
    }
    for (const PairSums& s : out.blocks) out.sums += s;
    out.kept = out.sums.count;
    if (out.kept > 0) out.rmse = std::sqrt(out.sums.dist2 / double(out.kept));
}

// One linearised point-to-plane step: the small rotation about the kept pairs' centroid and
// the translation that minimise sum ((p - q) . n)^2. Returns false when the system is
// degenerate or not finite.
bool pointToPlaneStep(const Pairs& pairs, Mat4& delta, double& angle, double& shift) {
    const PairSums& s = pairs.sums;
    const Vec3 mean = s.moved / double(s.count);  // centroid - origin
    const Vec3 c = pairs.origin + mean;
    // J about the centroid: ((p - c) x n, n) = M J about the origin, M = [I, K; 0, I] with
    // K = skew(origin - c); so A = M A0 M^T and rhs = M rhs0.
    Mat6 M = Mat6::Identity();
    M.topRightCorner<3, 3>() = skew(-mean);
    const Mat6 A0 = s.A.selfadjointView<Eigen::Upper>();
    Mat6 A = M * A0 * M.transpose();
    A = (0.5 * (A + A.transpose())).eval();
    const Vec6 rhs = M * s.rhs;
    // A whisper of damping keeps sliding directions (a plane, a cylinder) solvable.
    const double damping = 1e-12 * std::max(A.trace(), 1e-30);
    A += damping * Mat6::Identity();
    Eigen::LDLT<Mat6> ldlt(A);
    if (ldlt.info() != Eigen::Success) return false;
    const Vec6 x = ldlt.solve(-rhs);
    if (!x.allFinite()) return false;
    const Vec3 omega = x.head<3>();
    const Vec3 v = x.tail<3>();
    angle = omega.norm();
    Mat3 Rot = Mat3::Identity();
    if (angle > 0.0) Rot = Eigen::AngleAxisd(angle, omega / angle).toRotationMatrix();
    delta = Mat4::Identity();
    delta.topLeftCorner<3, 3>() = Rot;
    delta.topRightCorner<3, 1>() = c - Rot * c + v;
    shift = v.norm();
    return true;
}

// One point-to-point step: the closed-form rigid fit of the kept pairs.
bool pointToPointStep(const Pairs& pairs, Mat4& delta, double& angle, double& shift) {
    const PairSums& s = pairs.sums;
    const double k = double(s.count);
    const Vec3 mp = s.moved / k, mq = s.fixed / k;  // centroids - origin
    const Mat3 H = s.cross - k * mp * mq.transpose();
    const Vec3 cp = pairs.origin + mp, cq = pairs.origin + mq;
    delta = rigidFromCovariance(H, cp, cq);
    if (!delta.allFinite()) return false;
    angle = Eigen::AngleAxisd(Mat3(delta.topLeftCorner<3, 3>())).angle();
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
    std::sample(all.begin(), all.end(), std::back_inserter(chosen), count, rng);
    std::vector<glm::vec3> out;
    out.reserve(chosen.size());
    for (std::uint32_t i : chosen) out.push_back(pts[i]);
    return out;
}

bool usesAllPoints(const std::vector<glm::vec3>& moving, const IcpParams& params) {
    return params.maxSamples == 0 || moving.size() <= params.maxSamples;
}

}  // namespace

std::optional<glm::dmat4> fitRigidPointPairs(const std::vector<glm::dvec3>& from,
                                             const std::vector<glm::dvec3>& to) {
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
    if (!fit) {
        LOG(ERROR) << "registrateNPoint points size donot match!:\tpointsNum=" << to.size();
        return glm::mat4(1.0f);
    }
    return toRigidMat4(*fit);
}

glm::mat4 toRigidMat4(const glm::dmat4& m) {
    glm::mat4 out(m);
    out[0][3] = out[1][3] = out[2][3] = 0.0f;
    out[3][3] = 1.0f;
    return out;
}

std::vector<glm::vec3> estimatePointNormals(const PointKdTree& tree, int k) {
    const std::vector<glm::vec3>& pts = tree.points();
    const long n = long(pts.size());
    const std::size_t kk = std::size_t(std::max(3, k));
    std::vector<glm::vec3> normals(pts.size(), glm::vec3(0.0f));
#pragma omp parallel if (n >= kParallelPoints / 2)
    {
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
    const double radius = std::max(rmsRadius(sample), 1e-12);
    const StepKind stepKind = planeSteps ? StepKind::Plane : StepKind::Point;

    Mat4 T = toEigen(start);
    Pairs pairs;
    double prevRmse = -1.0;
    bool pairsAtT = false;  // `pairs` were found at the current T
    // The wide phase keeps every pair; the stop rules apply from the first trimmed iteration.
    int wideLeft = std::max(0, params.wideIterations);
    for (int it = 0; it < params.maxIterations; ++it) {
        const bool wide = wideLeft > 0;
        findPairs(fixedTree, sample, fixedNormals, T, params, stepKind, pairs, wide);
        pairsAtT = !wide;
        if (pairs.kept < kMinPairs) return result;
        if (!wide && params.relativeRmseStop > 0.0 && prevRmse >= 0.0 &&
            std::abs(prevRmse - pairs.rmse) <= params.relativeRmseStop * prevRmse) {
            result.converged = true;
            break;
        }
        Mat4 delta;
        double angle = 0.0, shift = 0.0;
        const bool ok = planeSteps ? pointToPlaneStep(pairs, delta, angle, shift)
                                   : pointToPointStep(pairs, delta, angle, shift);
        if (!ok) return result;
        T = delta * T;
        pairsAtT = false;
        ++result.iterations;
        if (wide) {
            --wideLeft;
            if (angle < kWideStep && shift < kWideStep * radius) wideLeft = 0;
            continue;
        }
        prevRmse = pairs.rmse;
        if (angle < params.minStep && shift < params.minStep * radius) {
            result.converged = true;
            break;
        }
    }
    if (!pairsAtT) {
        findPairs(fixedTree, sample, fixedNormals, T, params, StepKind::None, pairs);
        if (pairs.kept < kMinPairs) return result;
    }
    result.transform = toGlm(T);
    result.rmse = pairs.rmse;
    result.pairs = pairs.kept;
    result.success = true;
    return result;
}

double trimmedPairRmse(const PointKdTree& fixedTree, const std::vector<glm::vec3>& moving,
                       const glm::dmat4& transform, const IcpParams& params,
                       std::size_t* keptPairs) {
    Pairs pairs;
    findPairs(fixedTree, moving, {}, toEigen(transform), params, StepKind::None, pairs);
    if (keptPairs) *keptPairs = pairs.kept;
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
        IcpResult r = icpRun(fixedTree, *normals, moving, glm::dmat4(1.0), params,
                             params.seed + unsigned(k));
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
        if (best < 0 || results[std::size_t(k)].rmse < results[std::size_t(best)].rmse) best = k;
    }
    if (best < 0) return failed;
    IcpResult out = results[std::size_t(best)];
    out.bestRun = best;
    out.runErrors = failed.runErrors;
    return out;
}

IcpResult trimmedIcp(const std::vector<glm::vec3>& fixed, const std::vector<glm::vec3>& moving,
                     const IcpParams& params, const std::vector<glm::vec3>& fixedNormals) {
    const PointKdTree tree(fixed);
    return trimmedIcp(tree, fixedNormals, moving, params);
}
