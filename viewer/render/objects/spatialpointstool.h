#pragma once
// An editable set of 3D points on a model, drawn as round 8-pixel sprites ("psprite1").
// A click near a point selects it, a drag moves it along the surface; every selection and
// move is answered with a screen label (the point's number beside the cursor).
//
// Inputs and frames. Points are in the model's own coordinates (mm for scans). Window
// coordinates (selectPoint, getScreenPoints, the labels) are device pixels of the view, x
// from the left edge, y from the top edge.
//
// States, one per point: 0 hidden (transparent, never selected), 1 normal (green),
// 2 (blue), 3 selected (pink).
//
// GPU layout: one vertex buffer of 16 bytes per point, all positions (vec3) first, then all
// states (int32) from offset 12·n; attribute 0 = 3 floats, attribute 1 = one integer.
//
// Threads. The constructor, selectPoint, setPoint and resetSelection run on the GUI
// thread; updateBuffers and render on the render thread from the owner's overlay. The
// number of points never changes; point and state values are guarded by a small lock so
// that the per-frame upload always reads a whole point. The owner empties the mark
// renderer's overlay before it deletes the tool.
#include <QObject>
#include <QPoint>
#include <QVector>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "sceneobjectgl.h"

class MeshOperationCls;

class SpatialPointsTool : public QObject {
    Q_OBJECT
public:
    // Radius (model units) within which a click selects a point.
    static constexpr float kSelectRadius = 15.0f;
    // Distance a hidden point counts as in the selection.
    static constexpr float kHiddenDistance = 1000.0f;

    // Copies the points, every state 1, nothing selected, depth test on, and posts the
    // creation of the vertex array and buffer to the render scene.
    SpatialPointsTool(const std::vector<glm::vec3>& points, const glm::vec4& colour, MeshOperationCls* model,
                      QObject* parent = nullptr);
    ~SpatialPointsTool() override;

    int count() const { return static_cast<int>(points_.size()); }
    // The point, or (0, 0, 0) for an index outside the list.
    glm::vec3 getPoint(int index) const;
    std::vector<glm::vec3> getPoints() const;
    // Replaces one point; false (nothing changed) for an index outside the list.
    bool setPoint(const glm::vec3& point, int index);
    // 1: points are depth-tested like the surface; 0: drawn over it.
    void setDepthTest(int depthTested);
    int depthTest() const { return depthTested_; }
    // State of one point (0 hidden, 1 normal, 2, 3 selected); false for an index outside.
    bool setState(int index, int32_t state);
    std::vector<int32_t> states() const;
    int selected() const;
    MeshOperationCls* model() const { return model_; }

    // GUI thread. A press (drag false) selects the nearest shown point within 15 model
    // units of the surface point under (x, y); a drag moves the selected point onto the
    // surface point under (x, y). False when (x, y) is outside the view, the pick ran out
    // of time (nothing changes then), the background is under (x, y), no point is near
    // enough (the selection is cleared, no label) or a drag has no selected point.
    bool selectPoint(unsigned x, unsigned y, bool drag);
    // Nothing selected, every state back to 1, a blank label at the top-left corner.
    void resetSelection();
    // Every point projected to window coordinates of the view (x from the left, y from the
    // top edge, as selectPoint takes them and the mask images count their rows), truncated
    // to int.
    QVector<QPoint> getScreenPoints() const;

    // Render thread, from the owner's overlay.
    void updateBuffers();
    void render();

    uint32_t vertexArray() const { return gl_.vao(); }

private:
    void requestRedraw() const;

    std::vector<glm::vec3> points_;
    int depthTested_ = 1;
    MeshOperationCls* model_ = nullptr;
    glm::vec4 colour_{0.0f};
    glm::vec4 selectedColour_{0.937f, 0.608f, 0.627f, 1.0f};
    std::vector<int32_t> states_;
    int selected_ = -1;

    mutable std::mutex valuesMutex_;  // points_, states_, selected_
    ObjectVertexArray gl_;            // last: released first
};
