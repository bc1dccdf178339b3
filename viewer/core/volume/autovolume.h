#pragma once
// Automatic volume sets between two registered scans of one client.
//
// The current model's vertices get a signed distance to the second model's surface; the
// faces around vertices farther apart than the threshold are grouped into connected
// volume sets (inward sets first, then outward ones), each with its peak, outline and, on
// request, contour lines of its distance field, a screen mask and a view turned towards it.
//
// Inputs (plain arrays, model space of each scan, mm):
//   current.vertices     the current model's vertex records (position, normal)
//   current.faces        its faces (three corners and the face's own index; a negated
//                        corner or face id still names |id|)
//   current.vertexFaces  per current vertex: the indices of the faces using it
//   second.*             the same for the second model
//   secondRegistration   maps second-model positions into the current model's frame
//                        (x' = M·(x, y, z, 1))
//   currentIsEarlier     whether the current scan was taken before the second one
//
// Sign of a distance. Region form (orientByScanTime): positive where the later scan lies
// outside the earlier one along the normal, negative where it lies inside, whichever scan
// is current. All-vertices form: positive where the second surface lies outside the
// current one along the current normal. A vertex whose nearest second-model vertex has no
// faces gets ±100000.
//
// Thread use: construction runs the whole computation on the calling thread. The set
// operations may run on one thread while another (the render thread) reads outlines,
// contour lines and labels: the set list is guarded by an internal lock and every read
// returns a copy.
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <functional>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "core/geometry/pointoctree.h"
#include "autovolumeset.h"
#include "core/measure/cliplinerecord.h"

struct VertItem;
struct FaceItem;

// One scan's surface as plain arrays (references; they must outlive the constructor call).
struct AutoVolumeSurface {
    const std::vector<VertItem>& vertices;
    const std::vector<FaceItem>& faces;
    const std::vector<std::vector<int>>& vertexFaces;
};

// Contour segments of one triangle list's distance field.
//   faces      triangles (vertex ids into positions and heights)
//   positions  per vertex: position (model space)
//   heights    per vertex: signed distance (mm)
//   amplitude  a = |peak distance|; levels h = -a, -a + a/5, ... while h < a
// Lines lie where distance = -h; each segment appends two points and two raw values
// (value = -distance at the crossing, so the level h). No lines when a is 0.
void autoVolumeContourSegments(const std::vector<SubMeshFace>& faces, const std::vector<glm::vec3>& positions,
                               const std::vector<float>& heights, float amplitude,
                               std::vector<glm::vec3>& points, std::vector<glm::vec3>& values);
// Maps raw contour values to the colour bar: (v - min) / (max - min) · 0.5 + offset, offset
// 0.5 when the values sum above 0 (inward sets) and 0 otherwise. When all values are equal
// each becomes offset + 0.25 (the division would give NaN).
void normaliseContourValues(std::vector<glm::vec3>& values);

// The mask image of an outline: `edgePoints` in window pixels (x right, y as the viewport
// rows), read in pairs as edges; w × h, CV_8UC3, the region 255 in the third channel (each
// found contour filled as a convex polygon), 0 elsewhere. Points are clamped to at most
// w - 1, h - 1 before drawing.
cv::Mat autoVolumeMaskImage(const std::vector<glm::vec2>& edgePoints, int w, int h);

// The model matrices of a view turned towards a set.
struct AutoVolumeViewTurn {
    glm::mat4 currentModel{1.0f};
    glm::mat4 secondModel{1.0f};  // meaningful when a second model was given
};

class AutoVolume {
public:
    // A set has more faces than this; smaller connected groups of difference faces are dropped.
    static constexpr size_t kMinSetFaces = 250;

    // Region form: distances only for `regionVertices` (current vertex ids).
    AutoVolume(const AutoVolumeSurface& current, const std::set<int>& regionVertices,
               const AutoVolumeSurface& second, const glm::mat4& secondRegistration, bool currentIsEarlier);
    // All-vertices form: every current vertex receives a distance; the sign is not oriented
    // by scan time.
    AutoVolume(const AutoVolumeSurface& current, const AutoVolumeSurface& second,
               const glm::mat4& secondRegistration);
    AutoVolume(const AutoVolume&) = delete;
    AutoVolume& operator=(const AutoVolume&) = delete;

    // Results of the construction (fixed afterwards).
    const std::vector<float>& getDistances() const { return distances; }
    const std::vector<int>& getOutwardFaces() const { return outwardFaces; }
    const std::vector<int>& getInwardFaces() const { return inwardFaces; }
    float getThreshold() const { return threshold; }
    bool isOrientedByScanTime() const { return orientByScanTime; }

    int getSetCount() const;
    float getSetVolume(int i) const;                 // 0 when i is no set position
    void setSetVolume(int i, float volume);          // ignored when i is no set position
    glm::vec3 getSetPeak(int i) const;               // (0, 0, 0) when i is no set position
    float getSetPeakDistance(int i) const;           // 0 when i is no set position
    glm::vec3 getSetNormal(int i) const;
    int getSetNumber(int i) const;                   // -1 when i is no set position
    int getSetVertexCount(int i) const;
    std::set<int> getSetVertexIds(int i) const;
    // others false: the outline of set i; true: the outlines of every other set, in set order.
    std::vector<glm::vec3> getSetOutlinePoints(int i, bool others) const;
    std::pair<std::vector<glm::vec3>, std::vector<glm::vec3>> getSetIsohypse(int i) const;
    std::pair<std::vector<glm::vec3>, std::vector<glm::vec3>> getAllIsohypse() const;
    // Number of the first set holding vertex v; -1 when none.
    int findSetOfVertex(int v) const;
    // Position of the set with the most vertices (the first one on ties); -1 without sets.
    int getLargestSetIndex() const;
    // The cross-view distance line of set i: kind 6, state 3, flag 0, distance = the set's
    // peak distance (mm), spares 5, fraction 0.5, a = the peak and b = peak + peak
    // distance × the set's normal, both mapped by `matrix` as points. nullopt when i is no
    // set position.
    std::optional<ClipLineRecord> clipLineToSet(int i, const glm::mat4& matrix) const;

    void setSetScreenPoints(int i, const std::vector<glm::vec3>& points);
    bool buildSetHeightPoints(int i);
    // Contour lines of set i (needs its height points; none when its peak distance is 0).
    void calSetIsohypse(int i);
    void collectAllIsohypse();
    void renumberSets();
    void removeSet(int i);
    // removeSet, then renumberSets.
    void deleteSet(int i);

    // The view turned towards set i: rotation rows x, y, n (n the set's normal, x towards the
    // peak's projection of peak + (eyeOuterRight - eyeOuterLeft), landmarks 45 and 36) times
    // `alignment`; the second model keeps its placement relative to the current one.
    // nullopt when i is no set position.
    std::optional<AutoVolumeViewTurn> viewTurnToSet(int i, const glm::vec3& landmark36, const glm::vec3& landmark45,
                                                    const glm::mat4& alignment, const glm::mat4& currentModel,
                                                    const glm::mat4& secondModel) const;

    // Mask of set i: each boundary vertex id projected with `project` (window pixels);
    // i = kEverySet: the union of every set's mask (empty without sets); empty when i is
    // no set position.
    static constexpr int kEverySet = -1;
    cv::Mat setMaskImage(int i, const std::function<glm::vec3(int)>& project, int w, int h) const;

    // The label strings of every set: per set "x;y;volume;" and "x;y;", with
    // c = projView · model · (peak, 1), x = (c.x / |c.w| + 1) · 0.5 · w - 20, y likewise with h.
    std::pair<QString, QString> labelStrings(const glm::mat4& projView, const glm::mat4& model, int w, int h) const;

    // Word 28..31 (color_weight) of every given vertex record = its distance (records past
    // the distance list are left unchanged).
    void applyDistancesToVerts(std::vector<VertItem>& vertices) const;

    // Positions of the current model's vertices (model space).
    glm::vec3 vertexPosition(int v) const;

    // Set by a tear-down to end the show job early; true while that job runs.
    std::atomic<bool> frontShowRunning{false};
    std::atomic<bool> frontShowStop{false};

private:
    void build(const AutoVolumeSurface& current, const AutoVolumeSurface& second, const glm::mat4& secondRegistration,
               bool currentIsEarlier);
    float calSignedDistance(int i, bool currentIsEarlier) const;
    void groupVolumeSets(const std::vector<int>& faceList);
    bool validSet(int i) const { return i >= 0 && i < int(sets.size()); }
    void collectAllIsohypseLocked();

    std::vector<VertItem> vertices;
    std::set<int> regionVertices;
    std::vector<FaceItem> faces;
    std::vector<std::vector<int>> vertexFaces;
    std::vector<glm::vec3> targetPoints;
    std::vector<FaceItem> targetFaces;
    std::vector<std::vector<int>> targetVertexFaces;
    pointOctree<std::vector<glm::vec3>> targetOctree;
    std::vector<float> distances;
    std::vector<int> outwardFaces;
    std::vector<int> inwardFaces;
    float threshold = 0.25f;
    int setCounter = 0;
    std::vector<glm::vec3> allIsohypsePoints;
    std::vector<glm::vec3> allIsohypseValues;
    std::vector<AutoVolumeSet> sets;
    bool orientByScanTime = false;
    mutable std::mutex setsMutex;  // guards sets and the two "all" lists
};
