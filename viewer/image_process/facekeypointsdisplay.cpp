/*
 * Keeps the list of displayed key points and links it to the mark renderer. The GUI side and the
 * render thread share the list through keyPointsMutex_, so readers get a copy and a drag changes
 * one record in place.
 */
#include "image_process/facekeypointsdisplay.h"

#include "image_process/keypointsimageprovider.h"
#include "meshes/meshoperationcls.h"
#include "render/markrender.h"

CFaceKeyPointsDisplay::CFaceKeyPointsDisplay(QObject* parent)
    : QObject(parent), provider_(new KeyPointsImageProvider) {}

std::vector<MarkKeyPoint> CFaceKeyPointsDisplay::keyPoints() const {
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    return keyPoints_;
}

void CFaceKeyPointsDisplay::setKeyPoints(std::vector<MarkKeyPoint> points) {
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    keyPoints_ = std::move(points);
}

bool CFaceKeyPointsDisplay::moveKeyPoint(int index, const glm::vec3& position, int face) {
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    // The range check and the writes share one lock, so the list cannot shrink between them.
    if (index < 0 || static_cast<size_t>(index) >= keyPoints_.size()) return false;
    keyPoints_[static_cast<size_t>(index)].position = position;
    keyPoints_[static_cast<size_t>(index)].faceIndex = face;
    return true;
}

std::vector<MarkKeyPoint> keyPointsAtVertices(const MeshOperationCls& model, const std::vector<int>& vertices) {
    std::vector<MarkKeyPoint> out;
    out.reserve(vertices.size());
    for (int v : vertices) {
        if (v < 0 || static_cast<size_t>(v) >= model.verts.size()) continue;
        MarkKeyPoint k;
        k.position = model.verts[static_cast<size_t>(v)].vert;
        const size_t at = static_cast<size_t>(v);
        if (at < model.vertFaces.size() && !model.vertFaces[at].empty()) k.faceIndex = model.vertFaces[at].front();
        // The number counts kept points, not input positions: vertices {5, -1, 7} give the names
        // "0" and "1".
        k.name = QString::number(out.size());
        out.push_back(k);
    }
    return out;
}

void connectKeyPointDisplay(markRender& marks) {
    // Both callbacks look up the program-wide display when called and capture nothing.
    marks.keyPointRecords = [] { return getFaceKeyPointsDisplay()->keyPoints(); };
    marks.keyPointMoved = [](int index, const glm::vec3& position, int face) {
        getFaceKeyPointsDisplay()->moveKeyPoint(index, position, face);
    };
}
