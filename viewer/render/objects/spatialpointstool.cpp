/*
 * Holds editable points with one state each, lets the user pick and drag them, and draws them as
 * point sprites. Edits from the GUI side change the values under the lock and then flag a redraw.
 * On the render side updateBuffers copies the values to the vertex buffer and render draws from
 * that buffer, so an edit becomes visible only after updateBuffers has run again. A click or drag
 * is first turned into a surface point by the pick service, and that point then selects or moves a
 * stored one.
 */
#include "spatialpointstool.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>
#include <limits>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

SpatialPointsTool::SpatialPointsTool(const std::vector<glm::vec3>& points, const glm::vec4& colour,
                                     MeshOperationCls* model, QObject* parent)
    : QObject(parent),
      points_(points),
      model_(model),
      colour_(colour),
      states_(points.size(), 1) {
    // Without a scene the values can still be read and edited; requestRedraw then does nothing.
    if (!gl_.scene()) LOG(ERROR) << "SpatialPointsTool: no render scene; the points are not drawn";
}

SpatialPointsTool::~SpatialPointsTool() = default;

void SpatialPointsTool::requestRedraw() const {
    if (renderHubs* scene = gl_.scene()) scene->redraw.store(true);
}

glm::vec3 SpatialPointsTool::getPoint(int index) const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (index < 0 || index >= static_cast<int>(points_.size())) return glm::vec3(0.0f);
    return points_[static_cast<size_t>(index)];
}

std::vector<glm::vec3> SpatialPointsTool::getPoints() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return points_;
}

bool SpatialPointsTool::setPoint(const glm::vec3& point, int index) {
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        if (index < 0 || index >= static_cast<int>(points_.size())) return false;
        points_[static_cast<size_t>(index)] = point;
    }
    requestRedraw();
    return true;
}

void SpatialPointsTool::setDepthTest(int depthTested) {
    depthTested_ = depthTested;
    requestRedraw();
}

// Changes only the state: giving a point state 3 here does not make it the selected one, and
// hiding the selected point leaves selected_ as it is.
bool SpatialPointsTool::setState(int index, int32_t state) {
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        if (index < 0 || index >= static_cast<int>(states_.size())) return false;
        states_[static_cast<size_t>(index)] = state;
    }
    requestRedraw();
    return true;
}

std::vector<int32_t> SpatialPointsTool::states() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return states_;
}

int SpatialPointsTool::selected() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return selected_;
}

// The lock is not held while waiting for the pick: the render thread needs the same lock in
// updateBuffers and could otherwise be held up while this thread waits for its answer. The label
// callbacks and the redraw request also run after the lock is released, so a callback may call
// getPoint or selected() without deadlocking on the non-recursive mutex.
bool SpatialPointsTool::selectPoint(unsigned x, unsigned y, bool drag) {
    const Camera* camera = getCamera();
    if (static_cast<float>(x) >= camera->width || static_cast<float>(y) >= camera->height) return false;
    markRender* marks = objectMarks();
    if (!marks || !marks->pickFunction) {
        LOG(ERROR) << "SpatialPointsTool::selectPoint: no pick service";
        return false;
    }
    // Blocks until the render thread served the pick, at most the pick buffer's time limit.
    const PickResult pick = marks->pickFunction({PickPoint{static_cast<int>(x), static_cast<int>(y), 1}});
    if (!pick.ok || pick.ids.empty() || pick.points.empty()) {
        LOG(ERROR) << "SpatialPointsTool::selectPoint: no pick answer for (" << x << ", " << y << "); nothing changed";
        return false;
    }
    // Recorded before the background check below, so a negative id is stored as well.
    marks->withMarks([&](markRender& m) { m.pickedFaceId = pick.ids[0]; });
    if (pick.ids[0] < 0.0f) return false;
    const glm::vec3 hit = pick.points[0];
    // Shifts the label 25 pixels to the left without letting the unsigned value wrap: x = 100
    // gives 75, x = 10 gives 0.
    const unsigned labelX = x - std::min(x, 25u);
    MarkLabelSignals& labels = markLabelSignals();

    if (drag) {
        {
            std::lock_guard<std::mutex> lock(valuesMutex_);
            if (selected_ < 0) return false;
            points_[static_cast<size_t>(selected_)] = hit;
        }
        if (labels.labelMovement) labels.labelMovement(labelX, y);
        requestRedraw();
        return true;
    }

    int best = -1;
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        float bestDistance = std::numeric_limits<float>::max();
        for (size_t i = 0; i < points_.size(); ++i) {
            // A hidden point still takes part, but its distance of 1000 lies far beyond the radius
            // of 15, so it fails the test below even when every point is hidden and index 0 comes
            // out as best.
            const float d = states_[i] == 0 ? kHiddenDistance : glm::distance(points_[i], hit);
            if (d < bestDistance) {  // strictly smaller: the lower index wins a tie
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        // The radius itself is excluded: a point at 14.9 is selected, one at exactly 15 is not. An
        // empty list leaves best at -1 and ends here too.
        if (best < 0 || !(bestDistance < kSelectRadius)) {
            selected_ = -1;
            return false;
        }
        selected_ = best;
        states_[static_cast<size_t>(best)] = 3;
    }
    if (labels.labelConstruction) labels.labelConstruction(labelX, y, QString::number(best));
    requestRedraw();
    return true;
}

void SpatialPointsTool::resetSelection() {
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        selected_ = -1;
        // Brings hidden points back as well, since state 0 is overwritten like the others.
        std::fill(states_.begin(), states_.end(), 1);
    }
    requestRedraw();
    MarkLabelSignals& labels = markLabelSignals();
    if (labels.labelConstruction) labels.labelConstruction(0, 0, QStringLiteral(" "));
}

QVector<QPoint> SpatialPointsTool::getScreenPoints() const {
    QVector<QPoint> out;
    if (!model_) return out;
    Camera* camera = getCamera();
    const ScreenView view{camera->getMatrix(), camera->width, camera->height};
    // Works on a copy, so the lock is not held during the projection. Hidden points are included,
    // which keeps position i of the result matched to point i.
    for (const glm::vec3& p : getPoints()) {
        const glm::vec3 w = projectPoint2Screen(p, *model_, view);
        out.push_back(QPoint(static_cast<int>(w.x), static_cast<int>(w.y)));
    }
    return out;
}

void SpatialPointsTool::updateBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !gl_.vao()) return;
    // Points and states are copied under one lock so that they belong together, and the GL calls
    // then run without blocking the GUI thread.
    std::vector<glm::vec3> points;
    std::vector<int32_t> states;
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        points = points_;
        states = states_;
    }
    const GLsizeiptr n = static_cast<GLsizeiptr>(points.size());
    f->glBindVertexArray(gl_.vao());
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_.vbo());
    // Reserves room for both blocks before filling them. For 10 points that is 160 bytes:
    // positions in bytes 0 to 119, states from byte 120 to 159.
    f->glBufferData(GL_ARRAY_BUFFER, n * 16, nullptr, GL_DYNAMIC_DRAW);
    if (n > 0) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, n * 12, points.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, n * 12, n * 4, states.data());
    }
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The integer variant hands the state to the shader as an int; glVertexAttribPointer would
    // convert it to float.
    f->glVertexAttribIPointer(1, 1, GL_INT, 4, reinterpret_cast<const void*>(static_cast<intptr_t>(n * 12)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpatialPointsTool::render() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    // Only the size of points_ is read here, and it is fixed at construction, so no lock is taken.
    // The positions drawn are those of the last updateBuffers call.
    if (!f || !gl_.vao() || !model_ || points_.empty()) return;
    if (!shaders->bind(shaderHubs::PointSpriteFree)) return;
    Camera* camera = getCamera();
    ProgramUniforms u(*shaders->program(shaderHubs::PointSpriteFree), *f);
    u.set("camera", camera->getMatrix());
    u.set("model", objectModelMatrix(*model_));
    u.setBool("isOrth", camera->isOrth);
    // Core profile: sprites always have point coordinates; only the size comes from the
    // program.
    f->glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model_->vertSsbo);
    f->glBindVertexArray(gl_.vao());
    // Only 0 turns the test off; any other value keeps the points hidden behind nearer surfaces.
    // The test is enabled again after the draw in both cases.
    if (depthTested_ == 0) f->glDisable(GL_DEPTH_TEST);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points_.size()));
    f->glEnable(GL_DEPTH_TEST);
    f->glBindVertexArray(0);
    f->glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    shaders->release(shaderHubs::PointSpriteFree);
}
