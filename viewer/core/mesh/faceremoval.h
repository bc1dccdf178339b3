#pragma once
// Permanent removal of the faces a clip tool marked (negative face `index`): the kept faces
// are renumbered in their old order, vertices no kept face uses are dropped, and everything
// that names a face or a vertex follows the new numbering.
//
// Two steps, so that the caller can compute on one thread and swap on another:
//   FaceRemovalPlan plan = FaceRemoval::plan(model);   // reads the model only
//   if (plan.removed) FaceRemoval::apply(model, plan); // swaps the lists in, rebuilds
//
// Face 0 of a model of the program's own format is a placeholder: it stays at position 0
// and is not examined (start index 1); a model from another source (thirdParty) has its
// face 0 examined too (start 0). The new vertex list keeps the used vertices in the order
// of their old index.
//
// Records on a removed face move to the vertex nearest (L1 distance |dx| + |dy| + |dz|,
// model coordinates) to their stored position, and to that vertex's lowest-numbered face.
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/pointoctree.h"
#include "meshoperationcls.h"

struct FaceRemovalPlan {
    bool removed = false;          // false: no face is marked, nothing to do
    int start = 1;                 // first face examined (0 for models from another source)
    int oldFaceCount = 0;
    std::vector<int> faceMap;      // old face -> new face; 0 for removed and unexamined faces
    std::vector<int> vertexMap;    // old vertex -> new vertex, -1 when dropped
    std::vector<FaceItem> faces;   // the new lists
    std::vector<UVSelector> selectors;
    std::vector<VertItem> verts;
    std::vector<int> firstFace;    // per new vertex: the lowest face using it, -1 for none
    // Landmarks in the new numbering (fmi, fmiFace and the barycentric pairs). A landmark
    // moved to vertex a sits on a's corner of its new face, so the rebuild keeps it on a.
    std::vector<int> fmi;
    std::vector<int> fmiFace;
    std::vector<glm::vec2> fmiUV;
    std::vector<int> movedLandmarks;  // landmarks whose face was removed

    // The new face of a record on old face f at position p: faceMap[f] when not 0, else the
    // first face of the vertex nearest to p, else f. A face outside the old range is kept.
    int newFace(int f, const glm::vec3& p) const;
    // The new vertex nearest (L1) to p; -1 when no vertex is left. The search is built on
    // the first use (one thread at a time).
    int nearestVertex(const glm::vec3& p) const;

    FaceRemovalPlan() = default;
    FaceRemovalPlan(FaceRemovalPlan&&) = default;
    FaceRemovalPlan& operator=(FaceRemovalPlan&&) = default;

private:
    friend class FaceRemoval;
    void keepPositions() const;  // the new vertices' positions, for a search built later
    mutable std::unique_ptr<std::vector<glm::vec3>> positions_;
    mutable std::unique_ptr<pointOctree<std::vector<glm::vec3>, ManhattanDistance>> tree_;
};

class FaceRemoval {
public:
    // Reads the model's faces, selectors, vertices and landmarks; changes nothing.
    static FaceRemovalPlan plan(const MeshOperationCls& model);
    // Whether plan() would remove anything: a face from the start index on is marked.
    static bool hasMarkedFaces(const MeshOperationCls& model);
    // Installs the plan's lists and landmarks in the model, clears its "landmark tail may
    // be rewritten in place" flag and rebuilds it fully (updateMeshData(true)). The plan's
    // lists are moved out; its face map and nearest-vertex search stay usable (the vertex
    // positions are kept before the vertices leave the plan; the search is built on first use).
    static void apply(MeshOperationCls& model, FaceRemovalPlan& plan);
};
