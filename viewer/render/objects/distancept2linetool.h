#pragma once
// The distance from one landmark to the line through two others on a model, shown in the
// scene and kept up to date while the user drags any of the points along the surface.
//
// Face scans: the line runs from the forehead top (landmark 68) to the chin (landmark 8),
// the measured point is the nose tip (landmark 30); other body types: landmarks 1, 2 and 0.
// The tool composes four scene objects: a point set [p0, p1, p2, p3] (p3 the foot of the
// perpendicular from p2, drawn over the surface), two line pieces [p0, p3] and [p3, p1],
// one plane record (p3, (p3 − p2)/|p3 − p2|, kept for its owner, not drawn) and an arrow
// from p2 to p3 whose text is |p2 − p3| with two decimals.
//
// Inputs: landmark positions (the model's fmiCoords, model coordinates). Window
// coordinates of selectPoint: device pixels, x from the left, y from the top.
//
// Zero length (p2 on the line, so p3 = p2): the plane keeps its previous normal (a zero
// normal before any), the arrow draws its shaft and "0.00" without arrowhead.
//
// Threads. init, show, selectPoint and resetSelection run on the GUI thread; the draw
// function and the destruction run on the render thread (the owner's task empties the mark
// renderer's overlay and then deletes the tool, which deletes its four objects).
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/geometryhelpers.h"

class MeshOperationCls;
class SpatialPointsTool;
class SpatialPlanesTool;
class SpatialLinesTool;
class SpatialArrowLinesTool;

class DistancePt2LineTool : public QObject {
    Q_OBJECT
public:
    // Landmark indices of the line's points and the measured point.
    struct LandmarkChoice {
        int p0 = 68, p1 = 8, p2 = 30;
    };
    static LandmarkChoice landmarksFor(bool faceScan);
    // The foot of p2 on the line through p0 and p1; p0 when p0 and p1 coincide within 1e-8
    // in every coordinate.
    static glm::vec3 foot(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2);

    explicit DistancePt2LineTool(QObject* parent = nullptr);
    ~DistancePt2LineTool() override;

    // Body type of the open scan; empty: BodyPartChooseBackends::isFaceType.
    std::function<bool()> isFaceScan;

    // Stores the model, then builds the points, the plane, the lines and the arrow. A model
    // without the landmarks it needs builds nothing (logged) and leaves the tool empty.
    void init(MeshOperationCls* model);
    // Installs the draw function as the mark renderer's overlay (replacing the one before)
    // and requests a redraw.
    void show();
    // False without a point set; else SpatialPointsTool::selectPoint, and after a successful
    // drag the measure follows (updateAll).
    bool selectPoint(unsigned x, unsigned y, bool drag);
    // False without a point set; else SpatialPointsTool::resetSelection.
    bool resetSelection();
    // The draw function (render thread): points, lines, arrow. Draws nothing when the model
    // is no longer the scene's current model.
    void drawOverlay();

    // The shown distance |p2 − p3| (0 without a point set).
    double distance() const;

    SpatialPointsTool* points() const { return points_; }
    SpatialPlanesTool* planes() const { return planes_; }
    SpatialLinesTool* lines() const { return lines_; }
    SpatialArrowLinesTool* arrow() const { return arrow_; }
    MeshOperationCls* model() const { return model_; }
    bool pointsReady() const { return pointsReady_; }

private:
    void initSpPts();
    void initSpPlanes();
    void initSpLines();
    void initSpArrowLine();
    void updateSpPts();
    void updateSpPlanes();
    void updateSpLines();
    void updateAll();
    bool measuredPlane(PlaneRecord& plane) const;

    SpatialPointsTool* points_ = nullptr;
    SpatialPlanesTool* planes_ = nullptr;
    SpatialLinesTool* lines_ = nullptr;
    SpatialArrowLinesTool* arrow_ = nullptr;
    MeshOperationCls* model_ = nullptr;
    bool pointsReady_ = false;
};
