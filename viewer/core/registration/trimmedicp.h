#pragma once
// Rigid alignment of point sets: the closed-form fit of paired points (Kabsch) and the
// trimmed iterative closest point refinement (point-to-plane or point-to-point).
//
// All positions are in one unit (mm for scans); a transform M maps a moving point p to
// M·(p, 1) in the frame of the fixed points.
#include <cstddef>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class PointKdTree;

struct IcpParams {
    int maxIterations = 150;         // per run (the wide iterations included)
    double trimFraction = 0.9;       // share of the closest pairs kept in each iteration, (0, 1]
    double maxPairDistance = 0.0;    // pairs farther apart are dropped (input unit);
                                     // 0 = automatic: 3 x the median pair distance of the iteration
    int wideIterations = 30;         // the first iterations of a run keep every pair (no trim, no
                                     // automatic limit; an explicit maxPairDistance still holds),
                                     // so that a start far from the answer is pulled in before the
                                     // trim takes over; they end early when a step is below 1e-4
                                     // (radians, and times the sample radius). 0: none
    double relativeRmseStop = 1e-6;  // stop when the RMSE improves by less than this fraction
                                     // (0: never)
    double minStep = 1e-7;           // stop when a step turns less than this (radians) and moves
                                     // less than this times the moving sample's radius (0: never)
    bool pointToPlane = true;        // false: point-to-point steps
    std::size_t maxSamples = 20000;  // moving points used by a run (a random subset), 0 = all
    int runs = 5;                    // trimmedIcp: runs with different samples, best one kept
    unsigned seed = 1;               // seed of the first run's sample; run k uses seed + k
};

struct IcpResult {
    glm::dmat4 transform{1.0};       // moving -> fixed; identity (wrapper) or the start (one run)
                                     // when failed
    double rmse = -1.0;              // RMS distance moving point -> nearest fixed point over the
                                     // kept pairs, at `transform`; negative when failed
    int iterations = 0;              // steps applied
    std::size_t pairs = 0;           // kept pairs at `transform`
    bool success = false;            // a transform was found (enough pairs, solvable steps)
    bool converged = false;          // a stop rule was met before maxIterations; false when the run
                                     // stopped at its iteration limit (the result may be far off)
    int bestRun = -1;                // trimmedIcp: index of the run returned
    std::vector<double> runErrors;   // trimmedIcp: error of each run (negative: failed)
};

// Least-squares rigid transform (rotation and translation, no scale) carrying each point
// of `from` onto the paired point of `to`. When the best fit would be a reflection, the
// nearest proper rotation is returned (determinant +1).
//   from, to  paired points, same length (pairs with index i)
//   returns   M with to[i] ~ M·(from[i], 1); nullopt when the lengths differ or are 0
std::optional<glm::dmat4> fitRigidPointPairs(const std::vector<glm::dvec3>& from,
                                             const std::vector<glm::dvec3>& to);

// Single-precision form of fitRigidPointPairs for the registration classes and the mesh
// object: lists of different length or empty lists give the log line
// "registrateNPoint points size donot match!:\tpointsNum=" (with to.size()) and the identity.
glm::mat4 rigidTransformOfPairs(const std::vector<glm::vec3>& from, const std::vector<glm::vec3>& to);

// A rigid double matrix as glm::mat4 with the bottom row exactly (0, 0, 0, 1).
glm::mat4 toRigidMat4(const glm::dmat4& m);

// Unit normals of a point cloud from the principal axes of each point's k nearest
// neighbours (the tree's points). Orientation (sign) is arbitrary; isolated points get
// (0, 0, 0) when fewer than 3 neighbours exist.
std::vector<glm::vec3> estimatePointNormals(const PointKdTree& tree, int k = 12);

// One ICP run from `start`.
//   fixedTree     k-d tree over the fixed points
//   fixedNormals  one unit normal per fixed point (point-to-plane); may be empty for
//                 point-to-point
//   moving        the moving points, before `start`
//   sampleSeed    seed of the random subset when moving holds more than params.maxSamples
//   returns       transform = start refined (moving -> fixed); success false when fewer than
//                 6 pairs survive or a step cannot be solved (transform = start); converged
//                 false when the iteration limit ended the run
IcpResult icpRun(const PointKdTree& fixedTree, const std::vector<glm::vec3>& fixedNormals,
                 const std::vector<glm::vec3>& moving, const glm::dmat4& start,
                 const IcpParams& params, unsigned sampleSeed);

// The RMS pair distance of all moving points under `transform`, with the pair selection of
// the ICP (trim fraction and distance limit). Negative when no pair is kept.
double trimmedPairRmse(const PointKdTree& fixedTree, const std::vector<glm::vec3>& moving,
                       const glm::dmat4& transform, const IcpParams& params,
                       std::size_t* keptPairs = nullptr);

// Trimmed ICP from the identity: params.runs runs, each on its own random subset of the
// moving points (one run when all points fit in one sample, since every run would then be
// the same); each run's result is scored by trimmedPairRmse over all moving points, and the
// least error wins (the earlier run on equal errors).
//   fixedNormals  as icpRun; when empty and point-to-plane is asked, estimated here
//   returns       the best run (transform moving -> fixed); success false and the identity
//                 when every run failed or a set has fewer than 6 points
IcpResult trimmedIcp(const PointKdTree& fixedTree, const std::vector<glm::vec3>& fixedNormals,
                     const std::vector<glm::vec3>& moving, const IcpParams& params = {});
IcpResult trimmedIcp(const std::vector<glm::vec3>& fixed, const std::vector<glm::vec3>& moving,
                     const IcpParams& params = {},
                     const std::vector<glm::vec3>& fixedNormals = {});
