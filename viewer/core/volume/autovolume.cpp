/*
 * Measures where two registered scans of a surface differ and groups the differences into volume
 * sets. Construction gives the region's vertices a signed distance to the second surface, collects
 * the faces beyond a threshold separately for each sign, and makes a set of each connected patch
 * that is large enough. Contour lines need a fixed order of calls per set: setSetScreenPoints,
 * buildSetHeightPoints, calSetIsohypse, and then collectAllIsohypse for the joint list. setsMutex
 * guards the sets and the joint lists; the public methods that use them lock it themselves, so
 * they must not call each other while holding it.
 */
#include "autovolume.h"

#include <algorithm>
#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "core/geometry/geometryhelpers.h"
#include "core/geometry/unionfindcls.h"
#include "core/mesh/meshoperationcls.h"

namespace {

// Components of this many faces or fewer are noise, not volume sets.
// Distance of a vertex whose nearest second-model vertex has no faces.
constexpr float kNoFaceDistance = 100000.0f;

// |id| when it names an element of a list of `size`, else -1.
int listIndex(int id, size_t size) {
    // The smallest int has no positive counterpart, so std::abs would overflow on it. Otherwise
    // the sign is ignored: 3 and -3 both name element 3, if the list has more than three.
    if (id == std::numeric_limits<int>::min()) return -1;
    const int a = std::abs(id);
    return size_t(a) < size ? a : -1;
}

int signOf(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

}  // namespace

// ---------------------------------------------------------------- contour lines

void autoVolumeContourSegments(const std::vector<SubMeshFace>& faces, const std::vector<glm::vec3>& positions,
                               const std::vector<float>& heights, float amplitude,
                               std::vector<glm::vec3>& points, std::vector<glm::vec3>& values) {
    // Cuts each face at levels from -a upwards in steps of a/5 and appends one segment, as two
    // points, for each level that crosses the face. A level h marks the line where the height
    // equals -h, because e = d + h is zero there.
    const float a = std::fabs(amplitude);
    // Written as a negated comparison so that NaN is turned away together with zero.
    if (!(a > 0.0f) || !std::isfinite(a)) return;
    const float step = a / 5.0f;
    static constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (const SubMeshFace& f : faces) {
        bool valid = true;
        for (int k = 0; k < 3; ++k)
            valid = valid && f[k] >= 0 && size_t(f[k]) < positions.size() && size_t(f[k]) < heights.size();
        if (!valid) continue;
        // Example: heights 0.3, 0.1 and -0.1 at level h = -0.2 give e = 0.1, -0.1 and -0.3. Corner
        // 0 is then the lone one; the line leaves its first edge at the middle and its second a
        // quarter of the way along, and the value is -0.2, the level itself.
        const float d[3] = {heights[size_t(f[0])], heights[size_t(f[1])], heights[size_t(f[2])]};
        for (float h = -a; h < a; h += step) {
            float e[3];
            int s[3];
            for (int k = 0; k < 3; ++k) {
                e[k] = d[k] + h;
                s[k] = signOf(e[k]);
            }
            // With the three corners strictly on one side, the level does not meet this face.
            if ((e[0] > 0.0f && e[1] > 0.0f && e[2] > 0.0f) || (e[0] < 0.0f && e[1] < 0.0f && e[2] < 0.0f)) continue;
            int lone;
            // When no corner lies on the level, the lone corner is the one whose sign differs from
            // the other two, so the level crosses both edges that start there.
            if (e[1] == 0.0f || e[2] == 0.0f || s[1] == s[2])
                lone = 0;
            else if (s[0] == s[1])
                lone = 2;
            else
                lone = 1;
            const glm::vec3& pl = positions[size_t(f[lone])];
            for (int o = 0; o < 2; ++o) {
                const int other = kOthers[lone][o];
                const glm::vec3& po = positions[size_t(f[other])];
                const float wl = std::fabs(e[lone]);
                const float wo = std::fabs(e[other]);
                // Both corners on the level: the whole edge lies on it; take the lone corner.
                const float sum = wl + wo;
                // Linear interpolation: each end is weighted with the other end's distance from
                // the level, so the point lies closer to the end that is nearer to it.
                points.push_back(sum > 0.0f ? (wl * po + wo * pl) / sum : pl);
                // The level is constant along the segment, so the first edge's value serves both
                // points. Two entries keep `values` parallel to `points`.
                if (o == 0) {
                    const float v = sum > 0.0f ? -(wl * d[other] + wo * d[lone]) / sum : -d[lone];
                    values.emplace_back(v, 0.0f, 0.0f);
                    values.emplace_back(v, 0.0f, 0.0f);
                }
            }
        }
    }
}

void normaliseContourValues(std::vector<glm::vec3>& values) {
    if (values.empty()) return;
    float maxValue = -1000.0f, minValue = 1000.0f, sum = 0.0f;
    for (const glm::vec3& v : values) {
        maxValue = std::max(maxValue, v.x);
        minValue = std::min(minValue, v.x);
        sum += v.x;
    }
    // Values with a positive sum are spread over 0.5 to 1, others over 0 to 0.5: 1, 2, 3 become
    // 0.5, 0.75, 1, and -3, -2, -1 become 0, 0.25, 0.5. A single level has no range and lands in
    // the middle of its half, at 0.75 or 0.25. As the values are negated heights, the upper half
    // belongs to mostly negative heights.
    const float offset = sum > 0.0f ? 0.5f : 0.0f;
    const float range = maxValue - minValue;
    for (glm::vec3& v : values) v.x = range > 0.0f ? (v.x - minValue) / range * 0.5f + offset : offset + 0.25f;
}

// ---------------------------------------------------------------- mask

cv::Mat autoVolumeMaskImage(const std::vector<glm::vec2>& edgePoints, int w, int h) {
    if (w <= 0 || h <= 0) return cv::Mat();
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    const auto pixel = [&](const glm::vec2& p) {
        return cv::Point(int(std::min(p.x, float(w - 1))), int(std::min(p.y, float(h - 1))));
    };
    // The points come in pairs, one pair per boundary edge, in no required order; a last point
    // without a partner is ignored.
    for (size_t k = 0; k + 1 < edgePoints.size(); k += 2)
        cv::line(mask, pixel(edgePoints[k]), pixel(edgePoints[k + 1]), cv::Scalar(100), 1, cv::LINE_8);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& contour : contours) cv::fillConvexPoly(mask, contour, cv::Scalar(255), cv::LINE_8);
    const cv::Mat zero = cv::Mat::zeros(h, w, CV_8UC1);
    cv::Mat image;
    // The mask goes into the third channel, which is red in OpenCV's B, G, R order.
    cv::merge(std::vector<cv::Mat>{zero, zero, mask}, image);
    return image;
}

// ---------------------------------------------------------------- construction

AutoVolume::AutoVolume(const AutoVolumeSurface& current, const std::set<int>& region, const AutoVolumeSurface& second,
                       const glm::mat4& secondRegistration, bool currentIsEarlier)
    : regionVertices(region), orientByScanTime(true) {
    build(current, second, secondRegistration, currentIsEarlier);
}

AutoVolume::AutoVolume(const AutoVolumeSurface& current, const AutoVolumeSurface& second,
                       const glm::mat4& secondRegistration)
    : orientByScanTime(false) {
    // The whole surface is the region here. The ids come in ascending order, so the hint at the
    // end makes each insertion cheap.
    for (int i = 0; i < int(current.vertices.size()); ++i) regionVertices.insert(regionVertices.end(), i);
    // The last argument has no effect in this mode, since calSignedDistance looks at it only when
    // orientByScanTime is set.
    build(current, second, secondRegistration, true);
}

// Runs once, from the constructors, and its steps build on each other: the index needs the
// registered points, the distances need the index, and the face lists need the distances.
void AutoVolume::build(const AutoVolumeSurface& current, const AutoVolumeSurface& second,
                       const glm::mat4& secondRegistration, bool currentIsEarlier) {
    // 1. Pair preparation.
    vertices = current.vertices;
    faces = current.faces;
    vertexFaces = current.vertexFaces;
    targetFaces = second.faces;
    targetVertexFaces = second.vertexFaces;
    targetPoints.reserve(second.vertices.size());
    // The second scan is moved into the coordinates of the current one, so that the later steps
    // can compare positions directly.
    for (const VertItem& v : second.vertices) targetPoints.push_back(glm::vec3(secondRegistration * glm::vec4(v.vert, 1.0f)));
    // A vertex 0.1 away counts as a difference when both scans have the same number of vertices,
    // but not when the numbers differ.
    threshold = current.vertices.size() == second.vertices.size() ? 0.05f : 0.25f;

    const size_t n = vertices.size();
    // Vertices outside the region keep 0, which is within either threshold, so they do not bring
    // in faces themselves.
    distances.assign(n, 0.0f);
    if (targetPoints.empty()) {
        LOG(WARNING) << "autoVolume: the second scan has no vertices; no volume set";
        return;
    }

    // 2. Nearest-point index over the registered second model.
    targetOctree.initialize(targetPoints);

    // 3. Signed distances of the region vertices.
    std::vector<int> region;
    // A std::set cannot be indexed, so the parallel loop gets a vector, with ids out of range
    // already dropped. Each pass writes only the element of its own vertex, and the ids are
    // unique, so the loop needs no lock.
    region.reserve(regionVertices.size());
    for (int v : regionVertices)
        if (v >= 0 && size_t(v) < n) region.push_back(v);
#pragma omp parallel for schedule(dynamic, 256)
    for (long k = 0; k < long(region.size()); ++k)
        distances[size_t(region[size_t(k)])] = calSignedDistance(region[size_t(k)], currentIsEarlier);

    // 4. Difference faces.
    std::set<int> outward, inward;
    for (size_t i = 0; i < n; ++i) {
        const float d = distances[i];
        // One corner beyond the threshold is enough to take in the face. A face with corners
        // beyond it on both sides enters both lists.
        std::set<int>* target = d > threshold ? &outward : (d < -threshold ? &inward : nullptr);
        if (!target || i >= vertexFaces.size()) continue;
        for (int f : vertexFaces[i]) {
            const int face = listIndex(f, faces.size());
            if (face >= 0) target->insert(face);
        }
    }
    // Coming from a std::set, each list is sorted and free of duplicates, although a face is met
    // once per corner.
    outwardFaces.assign(outward.begin(), outward.end());
    inwardFaces.assign(inward.begin(), inward.end());

    // 5. Inward sets are numbered first.
    groupVolumeSets(inwardFaces);
    groupVolumeSets(outwardFaces);
}

// Finds the nearest second-scan vertex and then measures only the triangles around it, instead of
// searching the whole surface. The value is the smallest of those triangle distances with a sign
// added.
float AutoVolume::calSignedDistance(int i, bool currentIsEarlier) const {
    const glm::vec3 p = vertices[size_t(i)].vert;
    const int b = targetOctree.findNeighbor(p, -1.0f);
    // Without a neighbour the vertex counts as unchanged.
    if (b < 0) return 0.0f;
    float distance = kNoFaceDistance;
    if (size_t(b) < targetVertexFaces.size()) {
        std::vector<glm::vec3> triangle(3);
        for (int f : targetVertexFaces[size_t(b)]) {
            const int face = listIndex(f, targetFaces.size());
            if (face < 0) continue;
            bool valid = true;
            for (int k = 0; k < 3; ++k) {
                // A triangle with a corner outside the point list is left out, as its missing
                // corner would still hold data from an earlier one.
                const int corner = listIndex(targetFaces[size_t(face)][k], targetPoints.size());
                valid = valid && corner >= 0;
                if (corner >= 0) triangle[size_t(k)] = targetPoints[size_t(corner)];
            }
            if (valid) distance = std::min(distance, distPoint2Triangle(p, triangle));
        }
    }
    // Negative when the current vertex lies on the outer side of its nearest point, as seen along
    // its own normal. With scan-time orientation the sign turns if the second scan is the earlier,
    // so positive then means that the later scan lies outside: a current, later vertex 0.3 outside
    // gives +0.3.
    float sign = glm::dot(p - targetPoints[size_t(b)], vertices[size_t(i)].norm) > 0.0f ? -1.0f : 1.0f;
    if (orientByScanTime && !currentIsEarlier) sign = -sign;
    return sign * distance;
}

// Splits one face list into connected patches. The vertices are renumbered first, so that the
// union-find works only on those in use: faces (7, 9, 4) and (9, 4, 2) become (0, 1, 2) and (1, 2,
// 3), with localToGlobal 7, 9, 4, 2.
void AutoVolume::groupVolumeSets(const std::vector<int>& faceList) {
    // Local ids in order of first appearance.
    std::vector<int> globalToLocal(vertices.size(), -1);
    std::vector<int> localToGlobal;
    std::vector<SubMeshFace> localFaces;
    localFaces.reserve(faceList.size());
    for (int f : faceList) {
        const FaceItem& face = faces[size_t(f)];
        SubMeshFace local{};
        bool valid = true;
        // The corners are all checked before local ids are given out, so a rejected face leaves no
        // unused vertex behind.
        for (int k = 0; k < 3 && valid; ++k) {
            const int g = listIndex(face[k], vertices.size());
            if (g < 0) {
                valid = false;
                break;
            }
            local[size_t(k)] = g;
        }
        if (!valid) continue;
        for (int k = 0; k < 3; ++k) {
            int& l = globalToLocal[size_t(local[size_t(k)])];
            if (l < 0) {
                l = int(localToGlobal.size());
                localToGlobal.push_back(local[size_t(k)]);
            }
            local[size_t(k)] = l;
        }
        localFaces.push_back(local);
    }
    const int m = int(localToGlobal.size());
    if (m == 0) return;

    UnionFindCls components;
    components.buildFromFaces(m, localFaces);
    if (components.components.empty()) return;
    std::vector<std::vector<SubMeshFace>> componentFaces(components.components.size());
    for (const SubMeshFace& f : localFaces) {
        // The corners of a face belong to one component, so the first stands for the whole face.
        const int c = components.componentOf(f[0]);
        if (c >= 0) componentFaces[size_t(c)].push_back(f);
    }

    // The grouping above works on local data; the lock is needed only from here, where sets grow.
    std::lock_guard<std::mutex> lock(setsMutex);
    for (size_t c = 0; c < componentFaces.size(); ++c) {
        if (componentFaces[c].size() > kMinSetFaces) {
            // Flags by local id which vertices belong to this patch.
            std::vector<char> inComponent(size_t(m), 0);
            for (int l : components.components[c]) inComponent[size_t(l)] = 1;
            // The counter runs on over both calls from build(), so inward and outward sets do not
            // share a number.
            sets.push_back(AutoVolumeSet::build(vertices, distances, componentFaces[c], localToGlobal, inComponent,
                                                setCounter++));
        } else {
            // Patches too small for a set are wiped from the distances too, so
            // applyDistancesToVerts does not hand them on.
            for (const SubMeshFace& f : componentFaces[c])
                for (int k = 0; k < 3; ++k) distances[size_t(localToGlobal[size_t(f[size_t(k)])])] = 0.0f;
        }
    }
}

// ---------------------------------------------------------------- set operations

int AutoVolume::getSetCount() const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return int(sets.size());
}

float AutoVolume::getSetVolume(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    // validSet is called with setsMutex held, here and below. It must not lock the mutex itself,
    // because std::mutex is not recursive.
    return validSet(i) ? sets[size_t(i)].volume : 0.0f;
}

void AutoVolume::setSetVolume(int i, float volume) {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (validSet(i)) sets[size_t(i)].volume = volume;
}

glm::vec3 AutoVolume::getSetPeak(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? sets[size_t(i)].peak : glm::vec3(0.0f);
}

float AutoVolume::getSetPeakDistance(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? sets[size_t(i)].peakDistance : 0.0f;
}

std::optional<ClipLineRecord> AutoVolume::clipLineToSet(int i, const glm::mat4& matrix) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (!validSet(i)) return std::nullopt;
    const AutoVolumeSet& set = sets[size_t(i)];
    ClipLineRecord line;
    line.kind = 6;
    line.state = 3;
    line.flag = 0;
    line.distance = double(set.peakDistance);
    line.spare1 = line.spare2 = 5.0;
    line.fraction = 0.5;
    line.a = glm::vec3(matrix * glm::vec4(set.peak, 1.0f));
    // The line runs from the peak along the normal, or against it for a negative distance.
    // `distance` is stored as measured, without the scaling that `matrix` may contain.
    line.b = glm::vec3(matrix * glm::vec4(set.peak + set.peakDistance * set.normal, 1.0f));
    return line;
}

glm::vec3 AutoVolume::getSetNormal(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? sets[size_t(i)].normal : glm::vec3(0.0f);
}

int AutoVolume::getSetNumber(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? sets[size_t(i)].number : -1;
}

int AutoVolume::getSetVertexCount(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? int(sets[size_t(i)].vertexSet.size()) : 0;
}

std::set<int> AutoVolume::getSetVertexIds(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return validSet(i) ? sets[size_t(i)].vertexSet : std::set<int>();
}

std::vector<glm::vec3> AutoVolume::getSetOutlinePoints(int i, bool others) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    std::vector<glm::vec3> points;
    if (!validSet(i)) return points;
    if (!others) return sets[size_t(i)].boundaryPoints;
    // The outlines of the other sets are returned only if `i` itself names a set; otherwise the
    // list stays empty.
    for (size_t k = 0; k < sets.size(); ++k)
        if (int(k) != i) points.insert(points.end(), sets[k].boundaryPoints.begin(), sets[k].boundaryPoints.end());
    return points;
}

std::pair<std::vector<glm::vec3>, std::vector<glm::vec3>> AutoVolume::getSetIsohypse(int i) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (!validSet(i)) return {};
    return {sets[size_t(i)].isohypsePoints, sets[size_t(i)].isohypseValues};
}

std::pair<std::vector<glm::vec3>, std::vector<glm::vec3>> AutoVolume::getAllIsohypse() const {
    std::lock_guard<std::mutex> lock(setsMutex);
    return {allIsohypsePoints, allIsohypseValues};
}

int AutoVolume::findSetOfVertex(int v) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    for (const AutoVolumeSet& set : sets)
        if (set.vertexSet.count(v)) return set.number;
    return -1;
}

int AutoVolume::getLargestSetIndex() const {
    std::lock_guard<std::mutex> lock(setsMutex);
    int best = -1;
    size_t bestCount = 0;
    for (size_t k = 0; k < sets.size(); ++k) {
        // A tie keeps the earlier set, and the test on `best` accepts the first set whatever its
        // size.
        if (best < 0 || sets[k].vertexSet.size() > bestCount) {
            best = int(k);
            bestCount = sets[k].vertexSet.size();
        }
    }
    return best;
}

void AutoVolume::setSetScreenPoints(int i, const std::vector<glm::vec3>& points) {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (!validSet(i)) return;
    sets[size_t(i)].screenPoints = points;
    sets[size_t(i)].screenReady = true;
}

bool AutoVolume::buildSetHeightPoints(int i) {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (!validSet(i)) return false;
    AutoVolumeSet& set = sets[size_t(i)];
    // Without screen points from setSetScreenPoints there is nothing to combine.
    if (!set.screenReady) return false;
    const size_t count = std::min(set.screenPoints.size(), set.vertexDistances.size());
    set.heightPoints.assign(set.vertexDistances.size(), glm::vec3(0.0f));
    for (size_t j = 0; j < set.vertexDistances.size(); ++j) {
        // If too few screen points were given, the remaining vertices get screen position (0, 0)
        // but keep their distance as height.
        const glm::vec2 screen = j < count ? glm::vec2(set.screenPoints[j]) : glm::vec2(0.0f);
        set.heightPoints[j] = glm::vec3(screen, set.vertexDistances[j]);
    }
    return true;
}

void AutoVolume::calSetIsohypse(int i) {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (!validSet(i)) return;
    AutoVolumeSet& set = sets[size_t(i)];
    set.isohypsePoints.clear();
    set.isohypseValues.clear();
    // The sizes differ when buildSetHeightPoints has not filled the list for this set. The old
    // lines are already cleared then, so the set is left without contours.
    if (set.heightPoints.size() != set.vertexIds.size()) return;
    std::vector<glm::vec3> positions;
    std::vector<float> heights;
    positions.reserve(set.vertexIds.size());
    heights.reserve(set.vertexIds.size());
    for (size_t j = 0; j < set.vertexIds.size(); ++j) {
        // The lines lie on the model's surface: positions come from the scan, and only the height
        // is taken from heightPoints.
        positions.push_back(vertices[size_t(set.vertexIds[j])].vert);
        heights.push_back(set.heightPoints[j].z);
    }
    std::vector<SubMeshFace> local;
    local.reserve(set.faces.size());
    // The contour function wants indices into the two lists just built, so the corners are
    // translated through localIndex.
    for (const SubMeshFace& f : set.faces)
        local.push_back({set.localIndex[size_t(f[0])], set.localIndex[size_t(f[1])], set.localIndex[size_t(f[2])]});
    autoVolumeContourSegments(local, positions, heights, set.peakDistance, set.isohypsePoints, set.isohypseValues);
    normaliseContourValues(set.isohypseValues);
}

// The caller must hold setsMutex. This lets renumberSets and deleteSet change the sets and refresh
// the joint lists under a single lock.
void AutoVolume::collectAllIsohypseLocked() {
    allIsohypsePoints.clear();
    allIsohypseValues.clear();
    for (const AutoVolumeSet& set : sets) {
        allIsohypsePoints.insert(allIsohypsePoints.end(), set.isohypsePoints.begin(), set.isohypsePoints.end());
        allIsohypseValues.insert(allIsohypseValues.end(), set.isohypseValues.begin(), set.isohypseValues.end());
    }
}

void AutoVolume::collectAllIsohypse() {
    std::lock_guard<std::mutex> lock(setsMutex);
    collectAllIsohypseLocked();
}

void AutoVolume::renumberSets() {
    std::lock_guard<std::mutex> lock(setsMutex);
    for (size_t k = 0; k < sets.size(); ++k) sets[k].number = int(k);
    collectAllIsohypseLocked();
}

void AutoVolume::removeSet(int i) {
    std::lock_guard<std::mutex> lock(setsMutex);
    // Numbers and joint contour lists stay as they were: removing the middle one of sets 0, 1, 2
    // leaves 0 and 2 until renumberSets closes the gap.
    if (validSet(i)) sets.erase(sets.begin() + i);
}

void AutoVolume::deleteSet(int i) {
    std::lock_guard<std::mutex> lock(setsMutex);
    if (validSet(i)) sets.erase(sets.begin() + i);
    // Done here rather than through renumberSets, which would lock the same mutex again. Other
    // threads thus do not see a state between removal and renumbering.
    for (size_t k = 0; k < sets.size(); ++k) sets[k].number = int(k);
    collectAllIsohypseLocked();
}

std::optional<AutoVolumeViewTurn> AutoVolume::viewTurnToSet(int i, const glm::vec3& landmark36,
                                                            const glm::vec3& landmark45, const glm::mat4& alignment,
                                                            const glm::mat4& currentModel,
                                                            const glm::mat4& secondModel) const {
    glm::vec3 peak, n;
    {
        // Peak and normal are copied under the lock, and the matrix work below runs without it.
        std::lock_guard<std::mutex> lock(setsMutex);
        if (!validSet(i)) return std::nullopt;
        peak = sets[size_t(i)].peak;
        n = sets[size_t(i)].normal;
    }
    const glm::vec4 plane(n, -glm::dot(n, peak));
    // The peak is shifted by the vector between the landmarks and projected back into the plane at
    // the peak, so x follows the landmark direction as far as that plane allows.
    const glm::vec3 q = peak + (landmark45 - landmark36);
    const glm::vec3 x = unitOrZero(projectPoint2Plane(q, plane) - peak);
    const glm::vec3 y = unitOrZero(glm::cross(x, n));
    glm::mat4 rotation(1.0f);
    // glm indexes the column first, so these assignments fill rows. The matrix therefore takes x
    // to the first axis and the normal to the third.
    for (int c = 0; c < 3; ++c) {  // rows x, y, n
        rotation[c][0] = x[c];
        rotation[c][1] = y[c];
        rotation[c][2] = n[c];
    }
    AutoVolumeViewTurn turn;
    turn.currentModel = rotation * alignment;
    // Undoing the current model's old matrix before applying the new one keeps the second model's
    // position relative to the current one.
    turn.secondModel = turn.currentModel * glm::inverse(currentModel) * secondModel;
    return turn;
}

cv::Mat AutoVolume::setMaskImage(int i, const std::function<glm::vec3(int)>& project, int w, int h) const {
    // The outlines are copied so that `project`, which is the caller's code, runs without the lock
    // and may itself call methods of this object.
    std::vector<std::vector<int>> outlines;
    {
        std::lock_guard<std::mutex> lock(setsMutex);
        if (i == kEverySet) {
            for (const AutoVolumeSet& set : sets) outlines.push_back(set.boundaryEdges);
        } else {
            if (!validSet(i)) return cv::Mat();
            outlines.push_back(sets[size_t(i)].boundaryEdges);
        }
    }
    cv::Mat mask;
    for (const std::vector<int>& edges : outlines) {
        std::vector<glm::vec2> points;
        points.reserve(edges.size());
        for (int v : edges) points.push_back(glm::vec2(project(v)));
        const cv::Mat one = autoVolumeMaskImage(points, w, h);
        // The larger value per pixel wins, so overlapping sets merge into one mask. If there are
        // no sets, the result is an empty image.
        if (mask.empty()) mask = one;
        else cv::max(mask, one, mask);
    }
    return mask;
}

std::pair<QString, QString> AutoVolume::labelStrings(const glm::mat4& projView, const glm::mat4& model, int w,
                                                     int h) const {
    std::lock_guard<std::mutex> lock(setsMutex);
    QString labels, positions;
    for (const AutoVolumeSet& set : sets) {
        const glm::vec4 c = projView * model * glm::vec4(set.peak, 1.0f);
        const float cw = std::fabs(c.w);
        // Skips a peak whose w is zero or NaN, so the strings can hold fewer entries than there
        // are sets.
        if (!(cw > 0.0f)) continue;
        // Maps -1 to 1 onto the width and moves the label 20 pixels back: the centre of a view
        // 1000 wide gives 480.
        const QString x = QString::number((c.x / cw + 1.0f) * 0.5f * float(w) - 20.0f, 'g', 6);
        const QString y = QString::number((c.y / cw + 1.0f) * 0.5f * float(h) - 20.0f, 'g', 6);
        labels += x + ";" + y + ";" + QString::number(set.volume, 'g', 6) + ";";
        positions += x + ";" + y + ";";
    }
    return {labels, positions};
}

void AutoVolume::applyDistancesToVerts(std::vector<VertItem>& records) const {
    // The lists may differ in length; records beyond the distances keep their weight.
    const size_t count = std::min(records.size(), distances.size());
    for (size_t j = 0; j < count; ++j) records[j].color_weight = distances[j];
}

glm::vec3 AutoVolume::vertexPosition(int v) const {
    return v >= 0 && size_t(v) < vertices.size() ? vertices[size_t(v)].vert : glm::vec3(0.0f);
}
