// The mark renderer: the landmark overlay of the main view and the placement of landmarks
// and key points by mouse (GUI thread; the pick waits for the render thread).
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {
// It also equals the type 2 limit in doFaceMarkSelect1. The limits are tested with a strict
// less-than, so a hidden mark at exactly 1000 still fails there.
constexpr float kHidden = 1000.0f;  // the distance of a hidden landmark

// Corners of a face (vertex indices); false when the face or a corner is out of range.
bool faceCorners(const MeshOperationCls& m, int face, int out[3]) {
    // The corners are checked as well as the face, so callers may index `verts` with them
    // directly. When the result is false, `out` may be partly written and must not be used.
    if (face < 0 || static_cast<size_t>(face) >= m.faces.size()) return false;
    for (int k = 0; k < 3; ++k) {
        // Corner indices are taken by magnitude: an entry of -7 addresses vertex 7. The range
        // check below therefore applies to the absolute value.
        out[k] = std::abs(m.faces[static_cast<size_t>(face)][k]);
        if (static_cast<size_t>(out[k]) >= m.verts.size()) return false;
    }
    return true;
}

// The nearest of `n` marks to `p`: `position(k)` is mark k's point, or nothing for a mark
// without a valid one. Marks hidden in `colors` (0, or no colour) and invalid ones count at
// kHidden, so they are chosen only when every mark is. `index` is -1 when n is 0.
struct NearestMark {
    int index = -1;
    float distance = std::numeric_limits<float>::max();
};
template <class Position>
NearestMark nearestShownMark(const std::vector<int32_t>& colors, int n, const glm::vec3& p, Position position) {
    NearestMark best;
    for (int k = 0; k < n; ++k) {
        const bool shown = static_cast<size_t>(k) < colors.size() && colors[static_cast<size_t>(k)] != 0;
        // `position` is called for shown marks only, and with k below n, so the callers' lambdas
        // can index their lists without a check of their own.
        const std::optional<glm::vec3> q = shown ? position(k) : std::nullopt;
        const float d = q ? glm::distance(p, *q) : kHidden;
        // The strict comparison gives ties to the lower index. Distances 1000 (hidden), 3, 3
        // choose mark 1 at 3; with every mark hidden the result is mark 0 at 1000, so callers have
        // to test the distance as well as the index.
        if (d < best.distance) best = {k, d};
    }
    return best;
}
}  // namespace

bool markRender::insideView(unsigned x, unsigned y) const {
    const Camera* camera = &camera_;
    // The coordinates are unsigned, so only the upper edges need a test. A pixel at x equal to the
    // width is already outside.
    return static_cast<float>(x) < camera->width && static_cast<float>(y) < camera->height;
}

// Callers run this before they lock mutex_: the pick waits for the render thread, and a drawing
// frame takes that lock, so picking while holding it could block both threads.
PickResult markRender::pickOne(unsigned x, unsigned y) {
    if (!pickFunction || !current()) return {};
    PickResult r = pickFunction({PickPoint{static_cast<int>(x), static_cast<int>(y), 1}});
    // A result stays ok only when it has at least one id and one point, which is what lets the
    // select methods read ids[0] and points[0] without checking.
    if (r.ok && (r.ids.empty() || r.points.empty())) r.ok = false;
    return r;
}

void markRender::emitLabel(unsigned x, unsigned y, const QString& text) {
    if (markLabelSignals().labelConstruction) markLabelSignals().labelConstruction(x, y, text);
}

int markRender::groupResult() const {
    if (activeMarkIndex_ < 0 || static_cast<size_t>(activeMarkIndex_) >= faceMarkGroup.size()) return kNothingSelected;
    // The remainder removes the 100 that doActiveMark adds to a highlighted group: 103 gives 3,
    // and a plain 3 stays 3. An entry of -1 stays -1, because the remainder keeps the sign.
    return faceMarkGroup[static_cast<size_t>(activeMarkIndex_)] % 100;
}

// ------------------------------------------------------------------ activation

void markRender::doActiveMark(int option) {
    LOG(INFO) << "activeMark(" << option << ")";
    if (option == -1) {
        // The rebuild changes what a frame reads: hold the frame off first (never while
        // holding the lock, which a drawing frame takes).
        clearOverlay();
        if (MeshOperationCls* m = current()) {
            // The hold lives only in this block, so it is released before mutex_ is locked below.
            // The two are not held together here.
            auto hold = scene_.holdDrawing();
            if (hold.owns_lock())
                m->updateAfterLandmarkEdit();
            else  // a frame may be reading the mesh: rebuilding it now would change it under the frame
                LOG(ERROR) << "activeMark(-1): a frame did not end in time; the mesh is not rebuilt";
        }
    }
    {
        // The mutex has to be recursive: postFaceMarkRender, called further down with the lock
        // held, locks it again.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const bool chest = isChestScan ? isChestScan() : false;
        const bool full = markIndexForAll ? markIndexForAll() : false;
        // The table is built anew on each call, so the 100 added for an earlier option is gone and
        // at most one group is highlighted.
        faceMarkGroup = groupTable(full, chest);
        if (option == -100) {
            postFaceMarkRender();
            emitLabel(0, 0, QStringLiteral(" "));
        } else if (option == -1) {
            currentOverlay = {};
            emitLabel(0, 0, QStringLiteral(" "));
        } else if (static_cast<unsigned>(option) <= 4u) {
            // Adding 100 marks the group as highlighted without losing its number. With option 2,
            // groups {0, 2, -1, 2} become {0, 102, -1, 102}, and postFaceMarkRender turns those
            // into colour codes {1, 2, 0, 2}. The cast in the condition above makes negative
            // options huge, so only 0 to 4 get here.
            for (int32_t& g : faceMarkGroup)
                if (g == option) g += 100;
            postFaceMarkRender();
        }
    }
    requestRedraw();
}

void markRender::postFaceMarkRender() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    MeshOperationCls* m = current();
    // Every code restarts at 0 (hidden), which also drops the 3 of a selected mark. Without a
    // model the list becomes empty and the loop below does nothing.
    markColors_.assign(m ? m->fmiCoords.size() : 0, 0);
    for (size_t i = 0; i < faceMarkGroup.size() && i < markColors_.size(); ++i) {
        if (faceMarkGroup[i] != -1) markColors_[i] = 1;
        // This has to follow the test above: a highlighted group also differs from -1 and would
        // otherwise end up with code 1.
        if (faceMarkGroup[i] > 99) markColors_[i] = 2;
    }
    // The overlay captures only `this` and asks for the current model when it draws, so it holds
    // no pointer to a mesh that may have been replaced since.
    currentOverlay = [this] { landmarkOverlay(); };
    requestRedraw();
}

void markRender::landmarkOverlay() {
    MeshOperationCls* m = current();
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!m || !f) return;
    const size_t n = m->fmiCoords.size();
    // A landmark without a colour code is hidden (code 0).
    std::vector<int32_t> colours(n, 0);
    for (size_t i = 0; i < n && i < markColors_.size(); ++i) colours[i] = markColors_[i];
    f->glBindVertexArray(markVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, markVbo);
    // One buffer holds two blocks: n positions of 12 bytes, then n colour codes of 4 bytes. For 70
    // landmarks the codes start at byte 840 and the buffer has 1120 bytes. The upload offsets and
    // the attribute pointers below must keep to this layout.
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(16 * n), nullptr, GL_DYNAMIC_DRAW);
    if (n) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(12 * n), m->fmiCoords.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(12 * n), static_cast<GLsizeiptr>(4 * n), colours.data());
    }
    // The attribute pointers record the buffer bound at the time of the call, so markVbo must
    // still be bound to GL_ARRAY_BUFFER here.
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The integer form of the call delivers the codes to the shader as integers;
    // glVertexAttribPointer would convert them to floats.
    f->glVertexAttribIPointer(1, 1, GL_INT, 4, reinterpret_cast<const void*>(static_cast<uintptr_t>(12 * n)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    pointPass(shaderHubs::PointSpriteFree, drawingMatrix(*m), static_cast<int>(n), m);
}

std::vector<int>* markRender::faceMarkListByType(int type) {
    MeshOperationCls* m = current();
    if (!m) return nullptr;
    // The result points into the current mesh, so callers fetch and use it under mutex_. Types
    // without a case, 2 among them, share `fmi`, the one list for which moveListMark also updates
    // positions and faces.
    switch (type) {
    case 1: return &m->kWDFmi;
    case 3: return &m->simFmi;
    case 4: return &m->cFmi;
    default: return &m->fmi;
    }
}

// ------------------------------------------------------------------ selects

bool markRender::activateNearestMark(int j, bool closeEnough, unsigned x, unsigned y) {
    // A miss clears the selection. doFaceMarkSelect does not use this helper for that reason:
    // there a miss keeps the mark chosen before.
    if (j < 0 || !closeEnough) {
        activeMarkIndex_ = -1;
        return false;
    }
    activeMarkIndex_ = j;
    // The index is in range only because `closeEnough` was tested against a limit no greater than
    // kHidden: a nearer mark is a shown one, and a shown mark has an entry in markColors_. A
    // larger limit would break this.
    markColors_[static_cast<size_t>(j)] = 3;
    // The label sits 25 pixels to the left, stopping at 0: x = 100 gives 75 and x = 10 gives 0. A
    // plain subtraction would wrap around, since x is unsigned.
    emitLabel(x - std::min(x, 25u), y, QString::number(j));
    return true;
}

int markRender::doFaceMarkCoordSelect(unsigned x, unsigned y, bool changed) {
    if (!insideView(x, y)) return kNothingSelected;
    const PickResult pick = pickOne(x, y);
    if (!pick.ok) return kNothingSelected;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pickedFaceId = pick.ids[0];
    if (pickedFaceId < 0.0f) return kNothingSelected;
    MeshOperationCls* m = current();
    if (!m) return kNothingSelected;
    const glm::vec3 p = pick.points[0];
    const int n = static_cast<int>(m->fmiCoords.size());
    // With `changed` the active landmark moves to the picked point; otherwise the landmark nearest
    // to that point in model space, not on screen, becomes the active one.
    if (changed) {
        if (activeMarkIndex_ < 0) return kNothingSelected;
        const int i = activeMarkIndex_;
        if (i >= n) {
            LOG(ERROR) << "faceMarkCoordSelect: active landmark " << i << " is not one of the " << n << " landmarks";
            return kNothingSelected;
        }
        // Only the landmark overlay reads these on the render thread, under the lock held here.
        m->fmiCoords[static_cast<size_t>(i)] = p;
        if (static_cast<size_t>(i) < m->fmiFace.size()) m->fmiFace[static_cast<size_t>(i)] = static_cast<int>(pickedFaceId);
        // The conversion comes after the new position and face have been stored, so the three stay
        // in step.
        m->convertCoord2UV(i);
        if (markLabelSignals().labelMovement) markLabelSignals().labelMovement(x - std::min(x, 25u), y);
    } else {
        const auto [j, best] = nearestShownMark(markColors_, n, p, [&](int k) -> std::optional<glm::vec3> {
            return m->fmiCoords[static_cast<size_t>(k)];
        });
        if (!activateNearestMark(j, best < kCoordSelectRadius, x, y)) return kNothingSelected;
    }
    requestRedraw();
    return groupResult();
}

// Works like doFaceMarkCoordSelect but on the key points, and returns the index of the key point
// instead of a landmark group.
int markRender::doFaceMarkCoordSetSelect(unsigned x, unsigned y, bool changed) {
    if (!insideView(x, y)) return kNothingSelected;
    const PickResult pick = pickOne(x, y);
    if (!pick.ok) return kNothingSelected;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pickedFaceId = pick.ids[0];
    markDragging = false;  // set below when this pick moves a key point
    if (pickedFaceId < 0.0f) return kNothingSelected;
    const glm::vec3 p = pick.points[0];
    const int n = static_cast<int>(keyPointPositions.size());
    if (changed) {
        const int a = activeMarkIndex_;
        if (a < 0) return kNothingSelected;
        if (a >= n) {
            LOG(ERROR) << "faceMarkCoordSetSelect: active key point " << a << " is not one of the " << n << " key points";
            return kNothingSelected;
        }
        keyPointPositions[static_cast<size_t>(a)] = p;
        // The display's record moves with it: its labels and the saved key points use it.
        if (keyPointMoved) keyPointMoved(a, p, static_cast<int>(pickedFaceId));
        markDragging = true;
        if (markLabelSignals().labelMovement) markLabelSignals().labelMovement(x + 15, y - std::min(y, 8u));
        requestRedraw();
        return a;
    }
    const auto [j, best] = nearestShownMark(markColors_, n, p, [&](int k) -> std::optional<glm::vec3> {
        return keyPointPositions[static_cast<size_t>(k)];
    });
    // The fill must follow the search, which reads code 0 as hidden. Afterwards every mark has
    // code 2 and the chosen one gets 3, so an earlier selection loses its colour.
    std::fill(markColors_.begin(), markColors_.end(), 2);
    if (j >= 0 && best < kKeyPointSelectRadius) {
        activeMarkIndex_ = j;
        markColors_[static_cast<size_t>(j)] = 3;
        QString name;
        if (keyPointRecords) {
            const auto records = keyPointRecords();
            // With no record for the key point the name stays empty and the label is still sent.
            if (static_cast<size_t>(j) < records.size()) name = records[static_cast<size_t>(j)].name;
        }
        if (markLabelSignals().labelLSTXTConstruction)
            markLabelSignals().labelLSTXTConstruction(x + 15, y - std::min(y, 8u), name);
        requestRedraw();
        return j;
    }
    // A pick on the model away from the key points drops the selection and sends an empty label
    // text, while a pick that hits no face returned earlier and left both alone.
    activeMarkIndex_ = -1;
    emitLabel(0, 0, QString());
    requestRedraw();
    return kNothingSelected;
}

namespace {
// The corner of `face` nearest on screen to (x, y); -1 when the face is not valid.
int nearestCornerOnScreen(const Camera& view, const MeshOperationCls& m, int face, unsigned x, unsigned y,
                          glm::vec2* screen) {
    int c[3];
    if (!faceCorners(m, face, c)) return -1;
    const Camera* camera = &view;
    const glm::vec4 viewport(0.0f, 0.0f, camera->width, camera->height);
    float best = std::numeric_limits<float>::max();
    int chosen = -1;
    for (int k = 0; k < 3; ++k) {
        // The corners are projected to window coordinates, so the distances below are in pixels
        // and depend on the current view, not on the size of the face.
        const glm::vec3 w = glm::project(m.verts[static_cast<size_t>(c[k])].vert, m.modelMatrix, camera->projView, viewport);
        const float d = glm::distance(glm::vec2(w), glm::vec2(static_cast<float>(x), static_cast<float>(y)));
        if (d < best) {
            best = d;
            // The result is a vertex index of the mesh, not the corner number 0 to 2. On a tie the
            // earlier corner wins.
            chosen = c[k];
            if (screen) *screen = glm::vec2(w);
        }
    }
    return chosen;
}
// Entry `i` of `list` (a landmark list of `m`) becomes vertex `v`. Face landmarks are drawn
// and saved from position, face and (u, v): those move too.
void moveListMark(std::vector<int>& list, MeshOperationCls& m, int i, int v, int face) {
    // The caller guarantees that `i` lies in the list and `v` is a valid vertex; neither is
    // checked here.
    list[static_cast<size_t>(i)] = v;
    // The list is recognised by its address, so it must be passed by reference from the mesh
    // itself. A copy would change the index and leave position, face and (u, v) behind.
    if (&list == &m.fmi && static_cast<size_t>(i) < m.fmiCoords.size()) {
        m.fmiCoords[static_cast<size_t>(i)] = m.verts[static_cast<size_t>(v)].vert;
        if (static_cast<size_t>(i) < m.fmiFace.size()) m.fmiFace[static_cast<size_t>(i)] = face;
        m.convertCoord2UV(i);
    }
}
// The shown mark of `list` (vertex indices into `m`) nearest to the first corner of `face`;
// nothing when the face is not valid.
std::optional<NearestMark> nearestListMark(const std::vector<int32_t>& colors, int n, const MeshOperationCls& m,
                                           const std::vector<int>& list, int face) {
    int c[3];
    if (!faceCorners(m, face, c)) return std::nullopt;
    // Distances run from this corner, not from the picked point, so the limits in the select
    // methods compare distances between vertices.
    const glm::vec3 R = m.verts[static_cast<size_t>(c[0])].vert;
    return nearestShownMark(colors, n, R, [&](int k) -> std::optional<glm::vec3> {
        const int v = list[static_cast<size_t>(k)];
        if (v < 0 || static_cast<size_t>(v) >= m.verts.size()) return std::nullopt;
        return m.verts[static_cast<size_t>(v)].vert;
    });
}
}  // namespace

int markRender::activeIndexIn(int n, unsigned type, const char* who) const {
    const int i = activeMarkIndex_;
    // The active index is shared by all the lists, so one chosen in a long list may not fit a
    // shorter one: index 60 with 10 entries is logged and gives -1. With nothing active, the
    // negative index is returned without a log entry, and callers test for below 0.
    if (i >= n) {
        LOG(ERROR) << who << ": active landmark " << i << " is not in the list of type " << type << " (" << n
                   << " entries)";
        return -1;
    }
    return i;
}

int markRender::doFaceMarkSelect1(unsigned type, unsigned x, unsigned y, bool changed) {
    const PickResult pick = insideView(x, y) ? pickOne(x, y) : PickResult{};  // not ok outside the view
    if (!pick.ok) return kNothingSelected;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<int>* list = faceMarkListByType(static_cast<int>(type));
    MeshOperationCls* m = current();
    pickedFaceId = pick.ids[0];
    if (!list || !m || pickedFaceId < 0.0f) return kNothingSelected;
    markDragging = changed;
    const int face = static_cast<int>(pickedFaceId);
    const int n = static_cast<int>(list->size());
    if (changed) {
        const int i = activeIndexIn(n, type, "faceMarkSelect1");
        if (i < 0) return kNothingSelected;
        glm::vec2 screen(0.0f);
        // The mark snaps to a vertex, and `screen` receives that vertex's window position so that
        // the label follows the mark instead of the mouse.
        const int v = nearestCornerOnScreen(camera_, *m, face, x, y, &screen);
        if (v < 0) return kNothingSelected;
        moveListMark(*list, *m, i, v, face);
        // The key point of the same index takes the exact picked point, while the list entry above
        // takes the nearest vertex, so the two can differ slightly.
        if (i < static_cast<int>(keyPointPositions.size())) keyPointPositions[static_cast<size_t>(i)] = pick.points[0];
        if (markLabelSignals().labelMovement)
            markLabelSignals().labelMovement(static_cast<unsigned>(std::max(0.0f, screen.x - 25.0f)),
                                             static_cast<unsigned>(std::max(0.0f, screen.y)));
    } else {
        const std::optional<NearestMark> near = nearestListMark(markColors_, n, *m, *list, face);
        // An invalid face leaves the selection as it was; an empty list or a mark too far away
        // goes through activateNearestMark, which clears it.
        if (!near) return kNothingSelected;
        const auto [j, best] = *near;
        // For type 2 the limit equals kHidden, so practically any shown mark can be chosen and
        // hidden ones still cannot. The other types need a mark within 5 units of the face's first
        // corner.
        const float limit = type == 2 ? 1000.0f : 5.0f;
        if (!activateNearestMark(j, best < limit, x, y)) return kNothingSelected;
    }
    requestRedraw();
    return groupResult();
}

// Differs from doFaceMarkSelect1 in its side effects: it leaves pickedFaceId, markDragging and the
// key points alone, places the label by the mouse position, and uses a limit of 25 for every type.
int markRender::doFaceMarkSelect(unsigned type, unsigned x, unsigned y, bool changed) {
    const PickResult pick = insideView(x, y) ? pickOne(x, y) : PickResult{};  // not ok outside the view
    if (!pick.ok) return kNothingSelected;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<int>* list = faceMarkListByType(static_cast<int>(type));
    MeshOperationCls* m = current();
    if (!list || !m || pick.ids[0] < 0.0f) return kNothingSelected;
    const int face = static_cast<int>(pick.ids[0]);
    const int n = static_cast<int>(list->size());
    if (changed) {
        const int i = activeIndexIn(n, type, "faceMarkSelect");
        if (i < 0) return kNothingSelected;
        const int v = nearestCornerOnScreen(camera_, *m, face, x, y, nullptr);
        if (v < 0) return kNothingSelected;
        moveListMark(*list, *m, i, v, face);
        if (markLabelSignals().labelMovement) markLabelSignals().labelMovement(x - std::min(x, 25u), y);
    } else {
        const std::optional<NearestMark> near = nearestListMark(markColors_, n, *m, *list, face);
        if (!near) return kNothingSelected;
        const auto [j, best] = *near;
        if (j < 0 || !(best < 25.0f)) return kNothingSelected;  // keeps the selection
        activeMarkIndex_ = j;
        markColors_[static_cast<size_t>(j)] = 3;
        emitLabel(x - std::min(x, 25u), y, QString::number(j));
    }
    requestRedraw();
    return groupResult();
}
