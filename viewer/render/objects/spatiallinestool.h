#pragma once
// A fixed number of 3D polylines on a model, each drawn with the "line" program in its own
// colour, by default over the surface (no depth test).
//
// Inputs: polylines in the model's own coordinates. Per line, after construction:
// wholeLine true (the polyline in one call; false: its points as separate two-point
// segments (0, 1), (2, 3), ...), pairMode false (GL_LINE_STRIP; true: GL_LINES),
// depthTested false, colour (1, 1, 1, 1).
//
// Threads. Construction and setLines run on the GUI thread; render on the render thread
// from the owner's overlay. The number of lines and the length of each line never change
// after construction: setLines refuses other shapes, so the per-frame draw never reads a
// reallocated array. Point values are copied under a small lock.
#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "sceneobjectgl.h"

class MeshOperationCls;

class SpatialLinesTool : public QObject {
    Q_OBJECT
public:
    using Polyline = std::vector<glm::vec3>;

    SpatialLinesTool(const std::vector<Polyline>& lines, MeshOperationCls* model, QObject* parent = nullptr);
    ~SpatialLinesTool() override;

    int count() const { return count_; }
    std::vector<Polyline> lines() const;
    // Replaces the polylines. Refused (false, logged, nothing changed) when the number of
    // lines or the length of any line differs from what was constructed.
    bool setLines(const std::vector<Polyline>& lines);
    // Takes over the flags as wholeLine; refused (false, logged) for another count.
    bool setWholeLineFlags(const std::vector<bool>& flags);
    std::vector<bool> wholeLineFlags() const;

    // Render thread: uploadLine(i) and drawLine(i) for every line.
    void render();
    // Value of the program's "deepth" uniform: 0.001 in orthographic view, 1e-7 in
    // perspective.
    static float depthOffset(bool orthographic) { return orthographic ? 0.001f : 1e-7f; }

private:
    void uploadLine(int i);
    void drawLine(int i);

    std::vector<Polyline> lines_;
    std::vector<bool> wholeLine_;
    std::vector<bool> pairMode_;
    std::vector<bool> depthTested_;
    std::vector<glm::vec4> colours_;
    MeshOperationCls* model_ = nullptr;
    int count_ = 0;

    mutable std::mutex valuesMutex_;
    ObjectVertexArray gl_;  // last: released first
};
