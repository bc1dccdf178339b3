/*
 * Measures the volume belonging to a picked patch of a model, or the volume between picked patches
 * of two models. Construction copies the picked faces into the object's own vertex and face lists,
 * and measuring first reduces each list to a single connected piece chosen by the view direction.
 * One patch is then closed by hole filling; two patches are brought into one frame and joined
 * along their rims. Both ways overwrite the stored lists, so the object does not keep the original
 * selection.
 */
#include "calculatehalfballvolumecls.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <easylogging++.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/geometry/regiontopology.h"
#include "core/mesh/meshregiontopology.h"
#include "core/geometry/unionfindcls.h"
#include "core/mesh/meshoperationcls.h"
#include "closedregionvolume.h"
#include "freeareasurface.h"

// The longest boundary loop is treated as the rim and gets membrane fairing, while thin-plate is
// the general setting.
HoleFillingParams CalculateHalfBallVolumeCls::capFillingParams() {
    HoleFillingParams p;
    p.fairing = HoleFairing::ThinPlate;
    p.longestLoopIsRim = true;
    p.rimFairing = HoleFairing::Membrane;
    return p;
}

// ---------------------------------------------------------------- construction

void CalculateHalfBallVolumeCls::cutRegion(const MeshOperationCls& model,
                                           const std::vector<glm::vec3>& picks, bool reverse,
                                           std::vector<glm::dvec3>& outVerts,
                                           std::vector<Face>& outFaces) {
    // Face 0 is the model's placeholder, never a selected face; a face picked twice counts
    // once (twice would make its edges look like inner edges of a fold).
    std::vector<int> faceIndices;
    faceIndices.reserve(picks.size());
    std::unordered_set<int> seen;
    size_t bad = 0;
    const float nFaces = float(model.faces.size());
    for (const glm::vec3& record : picks) {
        // The face index travels as a float in x. The range test must come before the cast,
        // because converting NaN or an out-of-range float to int is undefined. With 10 faces, 1 to
        // 9 pass, and 9.7 is cut to 9.
        if (!std::isfinite(record.x) || record.x < 1.0f || record.x >= nFaces) {
            ++bad;
            continue;
        }
        const int f = int(record.x);
        if (seen.insert(f).second) faceIndices.push_back(f);
    }
    if (bad)
        LOG(WARNING) << "Region: " << bad << " selected-face records name no face of the model; skipped";
    std::vector<int> meshIndices;
    // Marks where this call's faces begin, so the reversal leaves faces already in the list alone.
    // Swapping corners 0 and 2 turns (a, b, c) into (c, b, a), which flips the winding but keeps
    // the vertices.
    const size_t first = outFaces.size();
    buildSubMeshFromFaces(meshIndices, outVerts, outFaces, faceIndices, model);
    if (reverse)
        for (size_t i = first; i < outFaces.size(); ++i) std::swap(outFaces[i][0], outFaces[i][2]);
}

CalculateHalfBallVolumeCls::CalculateHalfBallVolumeCls(const MeshOperationCls& model,
                                                       const std::vector<glm::vec3>& picks)
    : viewDirection(model.getViewZDir()) {
    cutRegion(model, picks, false, verts, faces);
}

CalculateHalfBallVolumeCls::CalculateHalfBallVolumeCls(const MeshOperationCls& modelA,
                                                       const std::vector<glm::vec3>& picksA,
                                                       const MeshOperationCls& modelB,
                                                       const std::vector<glm::vec3>& picksB)
    : viewDirection(modelA.getViewZDir()) {
    // The second patch is stored with reversed winding, so both patches can bound one body with
    // opposite sides facing out. The view direction comes from modelA alone and serves both.
    cutRegion(modelA, picksA, false, verts, faces);
    cutRegion(modelB, picksB, true, secondVerts, secondFaces);
}

// ---------------------------------------------------------------- components

std::vector<std::vector<CalculateHalfBallVolumeCls::Face>>
CalculateHalfBallVolumeCls::groupFacesByComponent(int n, const std::vector<Face>& faceList) {
    UnionFindCls uf;
    uf.buildFromFaces(n, faceList);
    std::vector<std::vector<Face>> groups(uf.components.size());
    for (const Face& f : faceList) {
        // A face's corners all lie in one component, so the first corner is enough to place it. A
        // face whose first corner is outside 0..n-1 goes into no group.
        const int c = (f[0] >= 0 && f[0] < n) ? uf.componentOf(f[0]) : -1;
        if (c >= 0) groups[size_t(c)].push_back(f);
    }
    // Components of vertices that no face uses hold no faces: drop them.
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const std::vector<Face>& g) { return g.empty(); }),
                 groups.end());
    return groups;
}

int CalculateHalfBallVolumeCls::chooseViewFacingComponent(const std::vector<std::vector<Face>>& groups,
                                                          const std::vector<glm::dvec3>& vertices,
                                                          bool standardWinding) const {
    // The leading :: is required: inside the class the plain name finds this member, which hides
    // the free function.
    return ::chooseViewFacingComponent(groups, vertices, standardWinding, viewDirection);
}

void CalculateHalfBallVolumeCls::keepViewFacingPiece(const std::vector<glm::dvec3>& vertices,
                                                     std::vector<Face>& faceList,
                                                     bool standardWinding) const {
    std::vector<std::vector<Face>> groups = groupFacesByComponent(int(vertices.size()), faceList);
    // With no group or just one there is nothing to choose, and the list stays as it is. Otherwise
    // only faces are dropped; the vertices stay, so the remaining indices still fit.
    if (groups.size() <= 1) return;
    const int chosen = chooseViewFacingComponent(groups, vertices, standardWinding);
    faceList = std::move(groups[size_t(chosen)]);
}

// ---------------------------------------------------------------- one model

void CalculateHalfBallVolumeCls::prepareRegion() {
    keepViewFacingPiece(verts, faces, true);
}

double CalculateHalfBallVolumeCls::fillHoleCalculateVolume() {
    // Works on the faces as they stand, so prepareRegion has to run first if the selection may
    // have several pieces.
    const double volume = closedRegionVolume(verts, faces, fillParams);
    LOG(INFO) << "HalfBall Volume:\t" << volume;
    return volume;
}

double CalculateHalfBallVolumeCls::calculateVolume() {
    prepareRegion();
    return fillHoleCalculateVolume();
}

// ---------------------------------------------------------------- two models

std::optional<float> CalculateHalfBallVolumeCls::buildFreeAreaClosedSurface(const glm::mat4& M,
                                                                            const std::string& objPath) {
    keepViewFacingPiece(verts, faces, true);
    // The second surface's faces are stored reversed; its choice uses its own coordinates.
    keepViewFacingPiece(secondVerts, secondFaces, false);

    // The matrix is widened so the points are moved in double precision. They are overwritten in
    // place, so this function is meant to run once per object; another call would apply M again.
    const glm::dmat4 m(M);
    for (glm::dvec3& p : secondVerts) p = glm::dvec3(m * glm::dvec4(p, 1.0));

    const freearea::BoundaryLoopResult a = freearea::findBoundaryLoops(verts, faces);
    const freearea::BoundaryLoopResult b = freearea::findBoundaryLoops(secondVerts, secondFaces);
    const freearea::ClosedSurfaceResult closed = freearea::closeBetweenRims(a, b, objPath);
    // Stored before either early return, so the reason can still be read after an empty result.
    rimRefused = closed.refused;
    problem = closed.problem;
    if (closed.refused) {
        LOG(WARNING) << "Free area volume: not measured: " << closed.problem;
        return std::nullopt;
    }
    // A result can lack a volume without being refused; that also returns nullopt, but logs
    // nothing here.
    if (!closed.volume) return std::nullopt;
    LOG(INFO) << "Free area volume:\t" << *closed.volume / 1000.0 << " (" << closed.pairedLoops << " rim loops joined, "
              << closed.cappedLoops << " closed alone)";
    // The result is scaled down by 1000, as in the log line: 2500 is returned as 2.5.
    return float(*closed.volume / 1000.0);
}
