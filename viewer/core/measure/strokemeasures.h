#pragma once
// Arithmetic of the measures drawn with a stroke on the scan: which stroke lists a measure
// takes, the view-plane projection of the plane angle, and the projected line (the cut of
// the surface by the plane through two picked points that contains the viewing direction).
// Points are model space; a stroke list's first six entries are the canvas's stroke
// parameters, screen points follow.
#include <glm/glm.hpp>

#include <functional>
#include <vector>

namespace strokemeasure {

enum class Kind { Distance, Angle, PlaneAngle, ProjectedLine };

constexpr int kStrokeParameters = 6;

// Whether a stroke list of `entries` entries (parameters included) suits the measure:
// distance and projected line at least two points, angle and plane angle exactly three.
bool accepts(Kind kind, int entries);

// Every pick hit the model (face ids >= 0), and there is one per point.
bool allOnModel(const std::vector<float>& faceIds, std::size_t points);

// Orthogonal projection of every point onto the plane through `through` with normal
// `normal` (need not be unit length; a zero normal leaves the points as they are).
void projectOntoPlane(std::vector<glm::vec3>& points, const glm::vec3& normal, const glm::vec3& through);

// The normal of the projected line's cutting plane: (p0 - p1) x viewDir.
glm::vec3 projectedLineNormal(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& viewDir);

// Sum of |a - b| over the pairs (0, 1), (2, 3), ...; an odd last point is ignored.
float pairLength(const std::vector<glm::vec3>& pairs);

// Accepts the captured segment pairs of the cut when there is an even number of at least
// two points and a path of pieces leads from the captured end nearest `p0` to the one
// nearest `p1` (ends matching within 1e-4, as chainSegmentsBetweenPoints matches them):
// the list is then replaced by that path (all pieces when they chain completely, else the
// walk that always takes the piece ending nearest `p1`; stray pieces are left out).
// Otherwise false and the list is left as captured.
bool projectLinePairsCommandHelper(std::vector<glm::vec3>& captured, const glm::vec3& p0, const glm::vec3& p1);

// The face under each point of a chained path (projectLinePairsCommandHelper), from the
// capture it was chained from: piece k of `captured` (points 2k and 2k + 1) was cut from
// face pieceFaces[k]. A path point takes the face of the first piece with an end at it
// (ends matching within 1e-4) for which holds(face, point) is true: an end clipped to a
// picked point need not lie on its piece's face. -1 when no piece qualifies.
std::vector<int> facesOfPathPoints(const std::vector<glm::vec3>& path, const std::vector<glm::vec3>& captured,
                                   const std::vector<int>& pieceFaces,
                                   const std::function<bool(int face, const glm::vec3& point)>& holds);

}  // namespace strokemeasure
