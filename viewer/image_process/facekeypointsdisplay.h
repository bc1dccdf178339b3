#pragma once
// Key-point and reference pictures with the QR code picture.
#include <QObject>

#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "render/markkeypoint.h"

class KeyPointsImageProvider;
class MeshOperationCls;
class markRender;

class CFaceKeyPointsDisplay : public QObject {
    Q_OBJECT
public:
    explicit CFaceKeyPointsDisplay(QObject* parent = nullptr);

    // The image provider start-up adds to the QML engine ("chest" or "wuguan"). The engine
    // owns it from then on; this object keeps using it for its pictures.
    KeyPointsImageProvider* imageProvider() const { return provider_; }

    // The key points the display shows, in key-point order (any thread; the render thread
    // reads them every frame for the name labels).
    std::vector<MarkKeyPoint> keyPoints() const;
    void setKeyPoints(std::vector<MarkKeyPoint> points);
    // A dragged key point: its position (model space) and the face it now lies on. False,
    // changing nothing, for an index outside the list.
    bool moveKeyPoint(int index, const glm::vec3& position, int face);

private:
    KeyPointsImageProvider* provider_;
    mutable std::mutex keyPointsMutex_;
    std::vector<MarkKeyPoint> keyPoints_;
};

// Key points at `vertices` of `model` (indices outside the model are skipped), in order:
// each at its vertex, on the vertex's first face (0 when it has none), named by its number
// in the list ("0", "1", ...), which its label shows when it is picked.
std::vector<MarkKeyPoint> keyPointsAtVertices(const MeshOperationCls& model, const std::vector<int>& vertices);

// Serves a mark renderer's key-point records from the program-wide display and moves the
// display's record when the renderer drags a key point.
void connectKeyPointDisplay(markRender& marks);

// The program-wide instance (never freed).
CFaceKeyPointsDisplay* getFaceKeyPointsDisplay();
