#pragma once
// Rigid registration of the skull alignment: a skull or jaw mesh onto the client's face
// scan or onto another skull mesh, from pairs of points the user picked on both, optionally
// refined by trimmed ICP.
//
// skullRT maps a point p of the moving side to skullRT·(p, 1) in the fixed side's frame
// (model coordinates, mm). The skull alignment keeps one shared instance
// (getRigidTransformation2()); its matrix persists between calls: the three fitting entries
// replace it, icpAndTransform composes onto it. Every entry holds the instance's lock for its
// whole run, so the GUI thread and the non-rigid alignment job never interleave.
#include <functional>
#include <mutex>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "trimmedicp.h"

class RigidTransformationCls2 {
public:
    // The ICP refinement: returns X (moving -> fixed) and sets `error` (RMS pair distance, mm)
    // on success; on failure returns the identity and leaves `error` at its seed.
    using IcpRunner = std::function<glm::mat4(const std::vector<glm::vec3>& fixed,
                                              const std::vector<glm::vec3>& moving, float& error)>;

    // Refinements are accepted when their error is below this (mm), except in
    // registerAndTransform, whose caller gives the threshold.
    static constexpr float kAcceptError = 1.5f;
    // Error seed: a failed ICP leaves it, so a failure is never accepted.
    static constexpr float kErrorSeed = 100000.0f;

    // What the last refinement did.
    struct Refinement {
        bool ran = false;        // an ICP refinement was attempted
        bool found = false;      // the ICP found a transform (false: it failed, error is the seed)
        bool converged = false;  // the ICP met a stop rule before its iteration limit
        float error = kErrorSeed;// its error (the seed when ICP failed)
        bool accepted = false;   // error < threshold: composed onto skullRT
    };

    RigidTransformationCls2();  // skullRT = identity

    glm::mat4 skullRT() const;
    void setSkullRT(const glm::mat4& m);
    Refinement lastRefinement() const;

    IcpParams icpParams() const;
    void setIcpParams(const IcpParams& params);
    // Replaces the ICP refinement (tests); an empty runner restores the trimmed ICP.
    void setIcpRunner(IcpRunner runner);

    // Least-squares rotation and translation carrying `a` onto the paired points of `b`
    // (proper rotation). Different lengths or empty lists: the log line
    // "registrateNPoint points size donot match!:\tpointsNum=" and the identity.
    static glm::mat4 calRigidRT(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b);

    // Trimmed ICP of `moving` onto `fixed` (five runs, least error); see IcpRunner.
    //   fixedNormals  unit normals of the fixed points, or empty to estimate them
    glm::mat4 trimmedICP(const std::vector<glm::vec3>& fixed, const std::vector<glm::vec3>& moving,
                         float& error, const std::vector<glm::vec3>& fixedNormals = {}) const;

    // Every point replaced by matrix·(p, 1), in place.
    static void transformPoints(const glm::mat4& matrix, std::vector<glm::vec3>& points);

    // skullRT = fit of the skull's handles onto the scan's matching points (the skull is
    // carried onto the face scan). False, skullRT unchanged, when the lists differ in length
    // or hold fewer than 3 pairs.
    //   modelMatchPts  points picked on the current model (model coordinates)
    //   skullHandles   the skull's non-static handles (skull vertex-list coordinates)
    bool registerSkullByPoints(const std::vector<glm::vec3>& modelMatchPts,
                               const std::vector<glm::vec3>& skullHandles);
    // The same between two skull meshes: skullRT = fit of moving handles onto fixed handles.
    bool registerSkullByPoints2(const std::vector<glm::vec3>& fixedHandles,
                                const std::vector<glm::vec3>& movingHandles);
    // Fit of the handles, then (refine) ICP of a copy of the moving vertices moved by that
    // fit onto the fixed vertices; the refinement is composed (skullRT = X·skullRT) only when
    // its error is below maxError. The moving vertex list itself is not changed. False,
    // skullRT unchanged, when the handle lists differ in length or hold fewer than 3 pairs.
    bool registerAndTransform(const std::vector<glm::vec3>& fixedVerts,
                              const std::vector<glm::vec3>& fixedHandles,
                              const std::vector<glm::vec3>& movingVerts,
                              const std::vector<glm::vec3>& movingHandles, bool refine,
                              float maxError);
    // Moves `points` by G in place and composes skullRT = G·skullRT; then (refine) ICP of the
    // moved points onto the model's vertices, accepted when its error is below kAcceptError
    // (also when the run stopped at its iteration limit): skullRT = X·skullRT and the points
    // are moved by X as well. lastRefinement says what happened.
    //   modelVerts    the current model's vertex positions (model coordinates)
    //   modelNormals  their unit normals, or empty to estimate them
    void icpAndTransform(const std::vector<glm::vec3>& modelVerts, std::vector<glm::vec3>& points,
                         const glm::mat4& G, bool refine,
                         const std::vector<glm::vec3>& modelNormals = {});

private:
    // `converged` (when given) is set to whether the run met a stop rule.
    static glm::mat4 icpWith(const IcpParams& params, const std::vector<glm::vec3>& fixed,
                             const std::vector<glm::vec3>& moving, float& error,
                             const std::vector<glm::vec3>& fixedNormals, bool* converged = nullptr);
    bool fitHandles(const std::vector<glm::vec3>& from, const std::vector<glm::vec3>& to);
    // ICP of `moving` onto `fixed`; composes onto skullRT when error < threshold. A replaced
    // runner (tests) counts as converged.
    void refine(const std::vector<glm::vec3>& fixed, std::vector<glm::vec3>& moving,
                float threshold, const std::vector<glm::vec3>& fixedNormals);

    mutable std::mutex m_mutex;
    glm::mat4 m_skullRT{1.0f};
    Refinement m_last;
    IcpParams m_icpParams;
    IcpRunner m_runner;
};

// The skull alignment's instance, created on first use and never freed.
RigidTransformationCls2& getRigidTransformation2();
