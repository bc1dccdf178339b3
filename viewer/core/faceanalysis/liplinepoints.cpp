/*
 * Builds the closed lip chain in a local array of 16 slots, stored landmark positions first and
 * then the surface points between them. Landmarks are checked before any lookup, and each gap runs
 * three searches in which a later one starts from an earlier result. The first failure ends the
 * run with a reason.
 */
#include "liplinepoints.h"

#include <array>

#include "core/mesh/meshoperationcls.h"
#include "core/landmarks/landmarkvertexsearch.h"

namespace {
constexpr int kFirstLandmark = 60;
constexpr int kLastLandmark = 67;
constexpr int kFacingForward = 1;  // vertices whose normals face along the frame's depth axis

struct Gap {
    int a, b;          // landmarks
    int first, second; // chain positions of the two surface points
};
// Together with kLandmarkPoints this fills slots 0 to 15 exactly once; 63 sits at 5 and 64 at 8,
// so their gap takes 6 and 7.
const Gap kGaps[] = {{60, 61, 1, 2}, {63, 64, 6, 7}, {64, 65, 9, 10}, {67, 60, 14, 15}};
const std::array<std::pair<int, int>, 8> kLandmarkPoints = {
    {{0, 60}, {3, 61}, {4, 62}, {5, 63}, {8, 64}, {11, 65}, {12, 66}, {13, 67}}};
}  // namespace

LipLinePoints buildLipLinePoints(const MeshOperationCls& model) {
    LipLinePoints out;
    const int vertexCount = static_cast<int>(model.verts.size());
    for (int k = kFirstLandmark; k <= kLastLandmark; ++k) {
        // The size tests must come first, since they guard the indexing after them; vertex 0
        // counts as unset.
        const bool set = static_cast<int>(model.fmi.size()) > k && static_cast<int>(model.fmiCoords.size()) > k &&
                         model.fmi[k] > 0 && model.fmi[k] < vertexCount;
        if (!set) {
            out.error = "landmark " + std::to_string(k) + " is not set on the scan";
            return out;
        }
    }
    std::vector<glm::vec3> points(16);
    for (const auto& [position, landmark] : kLandmarkPoints) points[position] = model.fmiCoords[landmark];
    const glm::vec3 vertical = model.getCsysY();
    const glm::vec3 lateral = model.getCsysX();
    const glm::vec3 noOffset(0.0f);
    for (const Gap& g : kGaps) {
        // With true the first two arguments are landmark numbers; the later calls pass false and
        // vertex indices.
        const int u = findVertByLandmarkMidpoint(g.a, g.b, kFacingForward, vertical, lateral, noOffset, true, &model);
        const int first = u < 0 ? -1
                                : findVertByLandmarkMidpoint(model.fmi[g.a], u, kFacingForward, vertical, lateral,
                                                             noOffset, false, &model);
        // Halving towards first, not u, puts the points at roughly 0.25 and 0.625 of the way from
        // a to b.
        const int second = first < 0 ? -1
                                     : findVertByLandmarkMidpoint(model.fmi[g.b], first, kFacingForward, vertical,
                                                                  lateral, noOffset, false, &model);
        // A miss in an earlier search is carried on as -1, so this one test covers all three.
        if (second < 0) {
            out.error = "no surface vertex found between landmarks " + std::to_string(g.a) + " and " +
                        std::to_string(g.b);
            return out;
        }
        points[g.first] = model.verts[first].vert;
        points[g.second] = model.verts[second].vert;
    }
    // Handed over only once every gap is filled, so a failed result holds no points.
    out.points = std::move(points);
    out.ok = true;
    return out;
}
