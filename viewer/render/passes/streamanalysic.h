#pragma once
// The measuring part of the commands that measure areas and volumes on the GPU: after a
// clip pass whose mode wrote per-face measures on stream 3 (face index, value, depth), it
// reads them back and returns the value of the connected patch of measured faces nearest
// to the viewer; other patches of the same selection are ignored.
//
// Connected means sharing a vertex id. Nearest means the smallest distance along the view
// axis among the patch's records, from the depth the clip pass wrote (the world z of a
// face's first vertex; the camera looks along -z, so the largest z is the nearest).
//
// Render thread only, after a clip pass, with the GL context current.
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

class streamAnalysic {
public:
    virtual ~streamAnalysic() = default;

    std::vector<glm::vec3> records;       // stream-3 records read by the last calValue
    std::unordered_map<int, int> parent;  // union-find over vertex ids

    // Sum of the values (record y) of the nearest connected patch of `model`'s faces named
    // by the last clip pass's stream-3 records. 0 without reading when the pass measured
    // nothing. Records naming no face of the model (or a face with a corner outside its
    // vertices) are skipped with one log line, and placeholder faces (one vertex three
    // times, like face 0) silently; 0 when the buffer cannot be read.
    virtual float calValue(MeshOperationCls* model);

    // The same over given records (no GL): used by calValue after reading the stream.
    float valueOfRecords(const MeshOperationCls& model, const std::vector<glm::vec3>& measured);

private:
    int find(int v);
};
