/*
 * Turns mouse points on the 3D view into measurement commands. A gesture call records its points
 * in screenPoints, gets surface hits through pickAll or pickAllIds and puts the result into
 * currentCommand, which reshow() previews. Angle and line gestures build new commands as points
 * are added and finish with resetGesture. Ellipse, polygon and rectangle update one command and
 * finish with pushAndReset, which hands it to the undo stack. The gestures share the points and
 * the command, so these three check the command's type before using it.
 */
#include "morphbackends.h"

#include <easylogging++.h>

#include <cstdlib>

#include "app/commands/clipmorphcommand.h"
#include "app/commands/measurecommandbase.h"
#include "app/commands/ellipseareacommand.h"
#include "app/commands/euclideandistancecommand.h"
#include "app/commands/lineareacommand.h"
#include "app/commands/polygonareacommand.h"
#include "app/commands/undobackends.h"
#include "core/system/usermessage.h"
#include "app/scan/commonbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"

morphBackends::morphBackends(QObject* parent) : QObject(parent), organMesh(std::make_unique<OrganMesh>()) {}

morphBackends::~morphBackends() = default;

// ------------------------------------------------------------------ picking

PickResult morphBackends::pickAll() {
    if (pickPointsService) return pickPointsService(screenPoints);
    if (auto* pick = dynamic_cast<pickFbo*>(getRenderHubs()->pickBuffer())) return pick->pickPoints(screenPoints);
    LOG(ERROR) << "morphBackends: no pick buffer; the points miss";
    PickResult r;
    r.ids.assign(screenPoints.size(), -1.0f);
    r.points.assign(screenPoints.size(), glm::vec3(0.0f));
    return r;
}

std::vector<float> morphBackends::pickAllIds() {
    if (pickIdsService) return lastPickIds = pickIdsService(screenPoints);
    if (auto* pick = dynamic_cast<pickFbo*>(getRenderHubs()->pickBuffer())) return lastPickIds = pick->pickIds(screenPoints);
    LOG(ERROR) << "morphBackends: no pick buffer; the points miss";
    return lastPickIds = std::vector<float>(screenPoints.size(), -1.0f);
}

int morphBackends::firstVertexOf(float id) const {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Written as !(id >= 0) so that NaN is refused too; id < 0 would let it through to the
    // conversion to size_t, which is undefined for NaN.
    if (!model || !(id >= 0.0f)) return -1;
    const size_t face = size_t(id);
    if (face >= model->faces.size()) return -1;
    // The index's sign is dropped, so -7 names vertex 7, and the result is checked against the
    // vertex count before it is returned.
    const int v = std::abs(model->faces[face].a);
    return v < int(model->verts.size()) ? v : -1;
}

// ------------------------------------------------------------------ gesture state

void morphBackends::replaceCommand(ClipMorphCommand* command, bool pushedLater) {
    // Both members are saved first because they are overwritten before the old command is disposed
    // of. Passing the command already held disposes of nothing.
    ClipMorphCommand* old = currentCommand;
    const bool oldOwned = commandOwned_;
    currentCommand = command;
    commandOwned_ = command != nullptr;
    (void)pushedLater;
    if (old && old != command && oldOwned) ClipMorphCommand::dispose(old);
}

void morphBackends::resetGesture() {
    replaceCommand(nullptr, false);
    screenPoints.clear();
    pickedPoints.clear();
}

void morphBackends::pushAndReset() {
    // The members are cleared before the push so that resetGesture below finds no command.
    // Otherwise it would dispose of one that the stack already owns or has deleted.
    ClipMorphCommand* command = currentCommand;
    currentCommand = nullptr;
    commandOwned_ = false;
    if (command) {
        const bool pushed = getUndoBackends()->push(command);  // the stack owns it (or deletes a refused one)
        LOG(INFO) << "measurement gesture ended: command " << (pushed ? "pushed" : "refused");
    }
    resetGesture();
}

void morphBackends::clearPickxy() { resetGesture(); }

// The tests are for exact counts: 1 point gives 15, 30 gives 1 after the message and the clearing
// of the clip, 31 gives 2, and other counts, zero included, give 0. The points themselves stay.
int morphBackends::pickxyNum() {
    const size_t n = screenPoints.size();
    if (n == 30) {
        showMyMessageBoxInOtherThread(QString::fromUtf8("温馨提示"), QString::fromUtf8("最多选择30条线, 请重新选择"), 0);
        if (auto* clip = dynamic_cast<clipRender*>(getRenderHubs()->clipRenderer())) clip->clearClip();
        return 1;
    }
    if (n == 31) return 2;
    if (n == 1) return 15;
    return 0;
}

void morphBackends::clearSurfacelinePtsSet() {
    if (auto* marks = measurecommand::marks()) marks->commitLinePoints(-1);
}

void morphBackends::setLineDistanceFlag(bool flag) {
    if (auto* marks = measurecommand::marks()) {
        marks->withMarks([&](markRender& m) { m.lineDistanceMode = flag; });
    }
}

// ------------------------------------------------------------------ gestures

bool morphBackends::angleArea(unsigned x, unsigned y, bool flag) {
    pickedPoints.clear();
    screenPoints.push_back({int(x), int(y), 1});
    // All points are picked in one call, and ids.back() belongs to the new one. On a miss only
    // that point is taken back, so the gesture stays open with the earlier ones.
    const PickResult r = pickAll();
    if (!r.ok || r.ids.size() != screenPoints.size() || r.ids.back() < 0.0f) {
        screenPoints.pop_back();
        return false;
    }
    pickedPoints = r.points;
    const size_t n = screenPoints.size();
    LOG(INFO) << "angleArea: point " << n << " taken at (" << x << ", " << y << ")";
    // The first point shows nothing, the second builds a two-point command, and the third replaces
    // it with a three-point one and ends the gesture, so a fourth click starts a new angle.
    if (n == 2) {
        replaceCommand(new euclideanDistanceCommand(pickedPoints[0], pickedPoints[1], euclideanDistanceCommand::kAngleMode), false);
        currentCommand->reshow();
    } else if (n == 3) {
        std::vector<glm::vec3> copy = pickedPoints;
        replaceCommand(new euclideanDistanceCommand(copy, euclideanDistanceCommand::kAngleMode), false);
        currentCommand->reshow();
    }
    if (flag || n >= 3) resetGesture();
    return true;
}

bool morphBackends::lineArea(unsigned x, unsigned y, bool rightBtnFlag) {
    if (rightBtnFlag && screenPoints.empty()) return false;
    screenPoints.push_back({int(x), int(y), 1});
    const PickResult r = pickAll();
    const bool missed = !r.ok || r.ids.size() != screenPoints.size() || r.ids.back() < 0.0f;
    if (screenPoints.size() == 1) {
        if (missed) {
            screenPoints.pop_back();
            return false;
        }
        LOG(INFO) << "lineArea: point 1 taken at (" << x << ", " << y << ")";
        return true;
    }
    if (missed) {
        screenPoints.pop_back();
        return false;
    }
    pickedPoints = r.points;
    const size_t n = pickedPoints.size();
    LOG(INFO) << "lineArea: point " << n << " taken at (" << x << ", " << y << ")" << (rightBtnFlag ? ", line ended" : "");
    // Only the newest segment is measured: with points A, B and C held, the command spans B to C
    // and replaces the one for A to B. A lone first point has already returned above, so there are
    // two points to index.
    replaceCommand(new lineAreaCommand(pickedPoints[n - 2], pickedPoints[n - 1], ClipSurfaceLine), false);
    if (auto* marks = measurecommand::marks()) {
        marks->withMarks([&](markRender& m) { m.surfaceLineFinished = rightBtnFlag; });
    }
    currentCommand->reshow();
    if (rightBtnFlag) resetGesture();
    return true;
}

void morphBackends::ellipseArea(unsigned x, unsigned y, float xradius, float yradius, bool is_end) {
    // Only the first call uses x and y, to find the centre vertex; later calls change just the
    // radii. A centre off the model resets the gesture, so the next call tries again as a first
    // one.
    if (screenPoints.empty()) {
        screenPoints.push_back({int(x), int(y), 1});
        const std::vector<float> ids = pickAllIds();
        const int centre = ids.empty() ? -1 : firstVertexOf(ids[0]);
        if (centre < 0) {
            resetGesture();
            return;
        }
        replaceCommand(new ellipseAreaCommand(unsigned(centre), 0), true);
    }
    auto* command = dynamic_cast<ellipseAreaCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "ellipseArea: the open gesture is not an ellipse; reset";
        resetGesture();
        return;
    }
    command->setRadii(xradius, yradius);
    if (!is_end)
        command->reshow();
    else
        pushAndReset();
}

void morphBackends::polygonArea(unsigned x, unsigned y, bool is_end) {
    // With 15 points held, a sixteenth call ends and pushes the polygon even when is_end is false.
    if (int(screenPoints.size()) >= kPolygonMaxPoints)
        is_end = true;  // at most 15 points: this one is not taken
    else
        screenPoints.push_back({int(x), int(y), 1});
    // If every point was dropped as a miss, the next one makes the size 1 again; the type check
    // then keeps the open polygon command instead of replacing it.
    if (screenPoints.size() == 1 && !dynamic_cast<polygonAreaCommand*>(currentCommand))
        replaceCommand(new polygonAreaCommand(0), true);
    auto* command = dynamic_cast<polygonAreaCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "polygonArea: the open gesture is not a polygon; reset";
        resetGesture();
        return;
    }
    if (screenPoints.size() > 1) {
        std::vector<float> ids = pickAllIds();
        // A point off the model names no vertex: it is dropped.
        std::vector<PickPoint> kept;
        std::vector<unsigned> strip;
        for (size_t i = 0; i < screenPoints.size(); ++i) {
            const int v = i < ids.size() ? firstVertexOf(ids[i]) : -1;
            if (v < 0) {
                LOG(INFO) << "polygonArea: point (" << screenPoints[i].x << ", " << screenPoints[i].y
                          << ") misses the model; dropped";
                continue;
            }
            kept.push_back(screenPoints[i]);
            strip.push_back(unsigned(v));
        }
        screenPoints.swap(kept);
        // Vertices 4, 9 and 12 become the strip 4, 9, 12, 4. When every point missed, the command
        // keeps the strip it had.
        if (!strip.empty()) {
            strip.push_back(strip.front());  // closed by its first vertex
            command->setStrip(strip);
        }
    }
    if (!is_end)
        command->reshow();
    else
        pushAndReset();
}

void morphBackends::rectangleArea(unsigned x, unsigned y, bool is_end) {
    if (screenPoints.empty()) {
        screenPoints = {{int(x), int(y), 1}, {0, int(y), 1}, {0, 0, 0}, {int(x), 0, 1}};
        replaceCommand(new polygonAreaCommand(0), true);
    } else {
        // From a start at (100, 50) with the mouse at (300, 200), the corners are (100, 50), (300,
        // 50), (300, 200) and (100, 200), in order round the rectangle. The resize makes entries 1
        // to 3 exist whatever count was held.
        const int x0 = screenPoints[0].x, y0 = screenPoints[0].y;
        screenPoints.resize(4);
        screenPoints[1] = {int(x), y0, 1};
        screenPoints[2] = {int(x), int(y), 1};
        screenPoints[3] = {x0, int(y), 1};
        const std::vector<float> ids = pickAllIds();
        std::vector<unsigned> strip;
        for (size_t i = 0; i < 4; ++i) {
            const int v = i < ids.size() ? firstVertexOf(ids[i]) : -1;
            // Unlike the polygon, which drops a missed point, the rectangle needs all four
            // corners, during previews as well as at the end.
            if (v < 0) {
                // A corner off the model: the gesture ends with 0.
                resetGesture();
                emit getBackends()->mesureValueChanged(0.0f, false);
                return;
            }
            strip.push_back(unsigned(v));
        }
        strip.push_back(strip.front());
        if (auto* command = dynamic_cast<polygonAreaCommand*>(currentCommand)) command->setStrip(strip);
    }
    auto* command = dynamic_cast<polygonAreaCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "rectangleArea: the open gesture is not a rectangle; reset";
        resetGesture();
        return;
    }
    if (!is_end)
        command->reshow();
    else
        pushAndReset();
}
