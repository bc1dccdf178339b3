#pragma once
// The lip line shown on the scan: the 16 points of buildLipLinePoints (core/faceanalysis/liplinepoints.h)
// as an editable point set (SpatialPointsTool, green (0, 240, 117)) drawn as the mark
// renderer's current overlay.
//
// Threads. Built on the GUI thread (the scan's landmarks and vertices are read there);
// the overlay runs on the render thread; release runs on the render thread as a posted
// task, after which the owner deletes the object.
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;
class SpatialPointsTool;

class LipLinePointsTool {
public:
    static const glm::vec4 kColour;  // (0, 240, 117) / 255, opaque

    // Builds the points on `model` (null: the scan, meshHooks().currentModel) and installs
    // the overlay. Without landmarks, or when a search finds no vertex, nothing is built or
    // installed (logged) and valid() is false.
    explicit LipLinePointsTool(MeshOperationCls* model = nullptr);
    ~LipLinePointsTool();
    LipLinePointsTool(const LipLinePointsTool&) = delete;
    LipLinePointsTool& operator=(const LipLinePointsTool&) = delete;

    bool valid() const { return tool != nullptr; }
    // Fills the points and creates the point set; false (logged) when they cannot be built.
    bool buildPoints();
    // Makes the lip line the mark renderer's current overlay and requests a redraw.
    void installDraw();
    // Render thread: removes the overlay when it is still this lip line's (another one
    // installed later stays), requests a redraw, schedules the point set for deletion and
    // empties the points.
    void release();
    // Render thread: the overlay's work (re-upload, draw).
    void drawOverlay();

    SpatialPointsTool* tool = nullptr;  // owned; released through deleteLater
    std::vector<glm::vec3> points;      // 16 after a successful build, model space

private:
    MeshOperationCls* model_ = nullptr;
};
