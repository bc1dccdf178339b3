/*
 * Measures how far one landmark lies from the line through two others and keeps the drawn objects
 * in step with that measure. init builds the point set first, because the plane, the line pieces
 * and the arrow read their coordinates back from it. From then on the point set is the one source
 * of the measure: a successful drag changes it, updateAll recomputes the foot at index 3 and hands
 * the new positions to the other objects. show gives the mark renderer a function that draws the
 * points, lines and arrow, and distance reads the same points 2 and 3.
 */
#include "distancept2linetool.h"

#include <easylogging++.h>

#include <cmath>

#include "core/system/bodypartchoosebackends.h"
#include "core/mesh/meshoperationcls.h"
#include "sceneobjectgl.h"
#include "spatialarrowlinestool.h"
#include "spatiallinestool.h"
#include "spatialplanestool.h"
#include "spatialpointstool.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

namespace {
const glm::vec4 kPointColour(0.0f, 0.941f, 0.459f, 1.0f);
}

DistancePt2LineTool::LandmarkChoice DistancePt2LineTool::landmarksFor(bool faceScan) {
    return faceScan ? LandmarkChoice{68, 8, 30} : LandmarkChoice{1, 2, 0};
}

glm::vec3 DistancePt2LineTool::foot(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
    // projectPoint2Line takes the point first and then the two points of the line, so p2 moves to
    // the front.
    return projectPoint2Line(p2, p0, p1);
}

DistancePt2LineTool::DistancePt2LineTool(QObject* parent) : QObject(parent) {}

DistancePt2LineTool::~DistancePt2LineTool() {
    // The four pointers start as null and delete ignores null, so a tool whose init built nothing
    // can be destroyed as well.
    delete arrow_;
    delete lines_;
    delete planes_;
    delete points_;
}

void DistancePt2LineTool::init(MeshOperationCls* model) {
    model_ = model;
    initSpPts();
    initSpPlanes();
    initSpLines();
    initSpArrowLine();
}

void DistancePt2LineTool::initSpPts() {
    if (!model_) {
        LOG(ERROR) << "DistancePt2LineTool: no model";
        return;
    }
    const bool face = isFaceScan ? isFaceScan() : BodyPartChooseBackends::isFaceType();
    const LandmarkChoice c = landmarksFor(face);
    // The largest index decides: a face scan needs max(68, 8, 30) + 1 = 69 positions, other body
    // types max(1, 2, 0) + 1 = 3. A shorter list would be read past its end below.
    const int needed = std::max(c.p0, std::max(c.p1, c.p2)) + 1;
    if (static_cast<int>(model_->fmiCoords.size()) < needed) {
        LOG(ERROR) << "DistancePt2LineTool: the model has " << model_->fmiCoords.size() << " landmark positions, "
                   << needed << " needed; nothing measured";
        return;
    }
    const glm::vec3 p0 = model_->fmiCoords[static_cast<size_t>(c.p0)];
    const glm::vec3 p1 = model_->fmiCoords[static_cast<size_t>(c.p1)];
    const glm::vec3 p2 = model_->fmiCoords[static_cast<size_t>(c.p2)];
    const glm::vec3 p3 = foot(p0, p1, p2);
    // The order is fixed for the whole class: 0 and 1 span the line, 2 is the measured point, 3
    // its foot.
    points_ = new SpatialPointsTool({p0, p1, p2, p3}, kPointColour, model_);
    points_->setDepthTest(0);  // visible through the surface
    // Set only here, so each early return above leaves it false and the later init steps build
    // nothing.
    pointsReady_ = true;
}

bool DistancePt2LineTool::measuredPlane(PlaneRecord& plane) const {
    const glm::vec3 p2 = points_->getPoint(2), p3 = points_->getPoint(3);
    const float length = glm::distance(p2, p3);
    plane.origin = p3;
    // Written as a negated comparison so that a NaN length is refused too. The origin is already
    // set at this point but the normal is untouched, so the caller has to supply one or drop the
    // record.
    if (!(length > 0.0f)) return false;  // the measured point on the line: no normal
    // With p2 = (0, 3, 0) and p3 = (0, 0, 0) the length is 3 and the normal (0, -1, 0).
    plane.normal = (p3 - p2) / length;
    return true;
}

void DistancePt2LineTool::initSpPlanes() {
    if (!pointsReady_) {
        LOG(ERROR) << "initSpPts must Do first!";
        return;
    }
    PlaneRecord plane;
    if (!measuredPlane(plane)) {
        LOG(INFO) << "DistancePt2LineTool: the measured point lies on the line; the plane has no normal yet";
        // The record is still created, so that updateSpPlanes finds an entry 0 to replace once a
        // drag moves the point off the line.
        plane.normal = glm::vec3(0.0f);
    }
    planes_ = new SpatialPlanesTool({plane}, model_);
}

void DistancePt2LineTool::updateSpPlanes() {
    if (!pointsReady_) {
        LOG(ERROR) << "initSpPts must Do first!";
        return;
    }
    PlaneRecord plane;
    if (!measuredPlane(plane)) {
        LOG(INFO) << "DistancePt2LineTool: the measured point lies on the line; the plane is kept";
        return;
    }
    if (planes_) planes_->setPlane(plane, 0);
}

void DistancePt2LineTool::initSpLines() {
    if (!pointsReady_) {
        LOG(ERROR) << "initSpPts must Do first!";
        return;
    }
    const glm::vec3 p0 = points_->getPoint(0), p1 = points_->getPoint(1), p3 = points_->getPoint(3);
    // Both pieces end at the foot, so the drawing reaches it even outside the two landmarks: with
    // p0 at 0, p1 at 4 and the foot at 6 along the line, they run from 0 to 6 and from 6 to 4.
    lines_ = new SpatialLinesTool({{p0, p3}, {p3, p1}}, model_);
    lines_->setWholeLineFlags({false, false});
}

void DistancePt2LineTool::updateSpLines() {
    if (!pointsReady_) {
        LOG(ERROR) << "initSpPts must Do first!";
        return;
    }
    const glm::vec3 p0 = points_->getPoint(0), p1 = points_->getPoint(1), p3 = points_->getPoint(3);
    if (lines_) lines_->setLines({{p0, p3}, {p3, p1}});
}

void DistancePt2LineTool::initSpArrowLine() {
    if (!pointsReady_) {
        LOG(ERROR) << "initSpPts must Do first!";
        return;
    }
    arrow_ = new SpatialArrowLinesTool(points_->getPoint(2), points_->getPoint(3), model_);
}

void DistancePt2LineTool::updateSpPts() {
    if (!points_ || points_->count() < 4) return;
    // Point 3 is always derived. If the user dragged the foot itself, this puts it back to where
    // points 0 to 2 place it.
    points_->setPoint(foot(points_->getPoint(0), points_->getPoint(1), points_->getPoint(2)), 3);
}

void DistancePt2LineTool::updateAll() {
    // The foot has to be renewed before the rest, which reads point 3; otherwise the plane, lines
    // and arrow would show the previous foot.
    updateSpPts();
    updateSpPlanes();
    updateSpLines();
    if (arrow_ && points_) {
        arrow_->setEndpoint(points_->getPoint(2), 0);
        arrow_->setEndpoint(points_->getPoint(3), 1);
    }
}

void DistancePt2LineTool::show() {
    markRender* marks = objectMarks();
    if (!marks) {
        LOG(ERROR) << "DistancePt2LineTool::show: no mark renderer";
        return;
    }
    marks->setOverlay([this] { drawOverlay(); });
    if (renderHubs* scene = objectScene()) scene->redraw.store(true);
}

void DistancePt2LineTool::drawOverlay() {
    renderHubs* scene = objectScene();
    if (!model_ || !scene || scene->currentModel() != model_) return;
    if (points_) {
        points_->updateBuffers();
        points_->render();
    }
    if (lines_) lines_->render();
    if (arrow_) arrow_->draw();
}

bool DistancePt2LineTool::selectPoint(unsigned x, unsigned y, bool drag) {
    if (!points_) return false;
    const bool selected = points_->selectPoint(x, y, drag);
    if (selected && drag) updateAll();
    return selected;
}

bool DistancePt2LineTool::resetSelection() {
    if (!points_) return false;
    points_->resetSelection();
    return true;
}

double DistancePt2LineTool::distance() const {
    if (!points_) return 0.0;
    return static_cast<double>(glm::distance(points_->getPoint(2), points_->getPoint(3)));
}
