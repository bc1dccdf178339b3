#pragma once
// The 32 named soft-tissue landmarks of a face scan (hairline, glabella, nasion, eye
// corners, orbitale, cheek and zygomatic points, tragus points, nose, lip and chin points).
//
// Each point lies on a triangle of the mesh: its face index, two barycentric weights and its
// position in model space (the mesh vertices' coordinates). With A, B, C the first, second
// and third corner of the face record, position = A + u (C - A) + v (B - A).
//
// Stored under "SoftTissue" of the scan's side file as one object {"pts": "u,v,f,..."}: the
// 32 points in table order, 96 values (JsonEditforModel::readPoints / saveSoftTissuePts).
//
// Threads: the soft-tissue job fills and places the set on its worker thread and in render
// tasks, the render thread reads positions, the GUI thread edits and saves it. Every member
// takes the set's own lock; readers get copies.
#include <QString>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "annotationrecords.h"

class MeshOperationCls;

class SoftTissueKptSet {
public:
    static constexpr int kPointCount = 32;
    struct TableRow {
        const char* name;  // as stored and shown
        bool midline;      // lies on the face's midline
    };
    // The fixed point table, index = point number ("_r": the side of landmarks 0-8 and 36-41).
    static const std::array<TableRow, kPointCount>& pointTable();

    // readFromSideFile: read "SoftTissue" of the current scan's side file against the model
    // hub's current model; otherwise (or when that read fails) 32 blank points.
    explicit SoftTissueKptSet(bool readFromSideFile);
    // Reads "SoftTissue" of `jsonPath` against `model` (empty path or null model: blank).
    SoftTissueKptSet(const QString& jsonPath, const MeshOperationCls* model);
    ~SoftTissueKptSet();
    SoftTissueKptSet(const SoftTissueKptSet&) = delete;
    SoftTissueKptSet& operator=(const SoftTissueKptSet&) = delete;

    // True when the points came from the side file (all 32 read and on the model).
    bool loaded() const;
    int size() const;
    // Copies of the records (all 32, table order).
    std::vector<SoftTissueKpt> points() const;
    std::vector<QString> names() const;

    // Positions (model space), point i at index i. The cache is rebuilt when `refresh` is
    // true or it is empty; otherwise the last built cache is returned, even when points
    // moved since.
    std::vector<glm::vec3> getPositions(bool refresh);

    // Deletes the records of `target`, then appends one new record per point carrying only
    // its position and face (weights, screen position and texts zero or empty).
    void copyPointsTo(std::vector<SoftTissueKpt*>& target) const;
    // Position and face of source record i go to point i (names and flags stay). With a
    // model the weights follow the new position and face; without one they stay. Entries
    // past the set's 32 are ignored (logged).
    void copyValuesFrom(const std::vector<SoftTissueKpt*>& source, const MeshOperationCls* model);

    // Point `index` now lies at `position` (model space) on `face` of `model`; its weights
    // are recomputed (0, 0 for a degenerate face). False, changing nothing, for an index
    // outside 0..31 or a face outside the model.
    bool placePoint(int index, const glm::vec3& position, int face, const MeshOperationCls& model);
    // Screen position of point `index` (window pixels), used while picking; false outside.
    bool setScreenPosition(int index, const glm::vec2& screen);

    // Faces renumbered after faces of the model were removed: each point's face becomes
    // newFace(face, position) and its position is recomputed from its weights on that face
    // of `model` (the model after removal, whose vertices may have moved with its frame).
    // Points whose new face is outside the model keep their position.
    void remapFaces(const std::function<int(int oldFace, const glm::vec3& point)>& newFace,
                    const MeshOperationCls& model);

    // The first point whose face is not one of `faceCount` faces; -1 when every face is.
    int firstFaceOutside(std::size_t faceCount) const;

    // Writes the set under "SoftTissue" of `jsonPath`: the stored weights when isUVType,
    // else weights recomputed from each position on its face of `model`. Writes nothing and
    // answers false (logged) without a path or model, when a face lies outside the model
    // (such a set would never read again) or when the side file could not be written.
    bool save(const QString& jsonPath, const MeshOperationCls* model, bool isUVType) const;

private:
    void fill(const QString& jsonPath, const MeshOperationCls* model);
    void clearPoints();

    mutable std::mutex mutex_;
    std::vector<SoftTissueKpt*> points_;  // owned, always 32 in table order
    std::vector<glm::vec3> positions_;    // cache of getPositions
    bool loaded_ = false;
};
