// The mark renderer: construction, model binding, the clear operations, the head frame and
// the point overlays of landmark lists and key points.
#include "markrender.h"

#include "render/views/crosssectiondraws.h"

#include "chestmarkrender.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "profilemeasures.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"

namespace {
// The product is formed in std::size_t and only then cast to the signed type GL expects.
GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }

template <class T>
void clearSlots(markRender::PerSlot<T>& lists) {
    for (auto& l : lists) l.clear();
}

// Landmark vertex positions of a list (vertex indices into the model's vertices); an index
// outside the vertices gives the origin.
}  // namespace

// One object for the whole program, built on the first call; a function-local static is
// initialised once even when threads race for it.
MarkLabelSignals& markLabelSignals() {
    static MarkLabelSignals s;
    return s;
}

// ------------------------------------------------------------------ construction

markRender::markRender(renderHubs& scene, const DrawHubs& hubs)
    : scene_(scene), camera_(hubs.camera), shaders_(hubs.shaders), streams_(hubs.streams) {
    clearDrawLinesData();
    // Corners and texture coordinates pair up by position. The square lies in the plane x = 0 with
    // a side of 20 units; u grows with z and v falls with y, so corner (0, 10, 10) takes (1, 0)
    // and corner (0, -10, -10) takes (0, 1).
    labelQuadTemplate = {{0, 10, 10}, {0, -10, 10}, {0, 10, -10}, {0, -10, -10}};
    labelUVTemplate = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    courtValues.assign(3, 0.0);
    fiveEyeValues.assign(5, 0.0);
    angleValues.assign(7, 0.0);
    QOpenGLFunctions_4_5_Core* f = gl();
    // Without a context the constructor stops here: the lists and templates above are ready, but
    // no vertex array or buffer has been made.
    if (!f) return;
    auto pair = [f](uint32_t& vao, uint32_t& vbo) {
        f->glGenVertexArrays(1, &vao);
        f->glGenBuffers(1, &vbo);
    };
    pair(pointOverlayVao, pointOverlayVbo);
    pair(markVao, markVbo);
    for (int s = 0; s < 2; ++s) pair(analysisVao[s], analysisVbo[s]);
    pair(measureLineVao, measureLineVbo);
    f->glGenBuffers(1, &measureLineEbo);
    pair(selectionVao, selectionVbo);
    for (int k = 0; k < 4; ++k) pair(spareVao[k], spareVbo[k]);
}

markRender::~markRender() {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;  // the context is gone: its objects went with it
    std::vector<uint32_t> vaos = {pointOverlayVao, markVao, analysisVao[0], analysisVao[1], measureLineVao,
                                  selectionVao};
    std::vector<uint32_t> buffers = {pointOverlayVbo, markVbo,      analysisVbo[0], analysisVbo[1], measureLineVbo,
                                     measureLineEbo,  selectionVbo, selectionEbo};
    for (int k = 0; k < 4; ++k) {
        vaos.push_back(spareVao[k]);
        buffers.push_back(spareVbo[k]);
    }
    for (uint32_t v : vaos)
        if (v) f->glDeleteVertexArrays(1, &v);
    for (uint32_t b : buffers)
        if (b) f->glDeleteBuffers(1, &b);
    // The order matters: clearing the lists only moves their label textures to the retired list,
    // and deleteRetired then deletes them while the context is still there.
    clearDrawLinesData();
    deleteRetired();
}

MeshOperationCls* markRender::current() const { return scene_.currentModel(); }
MeshOperationCls* markRender::second() const { return scene_.secondModel(); }

// Slot 0 is the current model. Anything else, a null pointer included, gives slot 1, so callers
// check for null first.
int markRender::modelSlot(const MeshOperationCls* model) const { return model && model == current() ? 0 : 1; }

// Frames 1 to 19 use the transition matrix; frame 0 and frames from 20 up use the model matrix.
// Marks drawn with this matrix move together with the mesh during a transition.
glm::mat4 markRender::drawingMatrix(const MeshOperationCls& m) {
    // The mesh pass draws the last transition step with the model matrix already.
    return m.transitionFrame != 0 && m.transitionFrame < 20 ? m.transitionMatrix : m.modelMatrix;
}

// Compares addresses only and never reads through the pointer, so an overlay may pass a model that
// has been closed since. The caller's flag limits the log to one entry, although the overlay asks
// again in each frame.
MeshOperationCls* markRender::live(MeshOperationCls* model, bool* reported) const {
    if (model && (model == current() || model == second())) return model;
    if (reported && !*reported) {
        *reported = true;
        LOG(INFO) << "mark overlay: its model is no longer shown; the overlay draws nothing";
    }
    return nullptr;
}

void markRender::requestRedraw() {
    // Only the thread that is inside withoutRedrawRequests is silenced; requests from other
    // threads still reach the scene.
    if (quietThread_.load() == std::this_thread::get_id()) return;
    scene_.redraw.store(true);
}

void markRender::withoutRedrawRequests(const std::function<void()>& rebuild) {
    // The exchange keeps the previous thread id and the last line puts it back, so a nested call
    // on the same thread leaves the outer one still silenced.
    const std::thread::id before = quietThread_.exchange(std::this_thread::get_id());
    rebuild();
    quietThread_.store(before);
}

// The overlay is stored before the frame is requested, so the frame that follows finds the new
// one. The lock is recursive, which lets the show functions call this while they hold it.
void markRender::setOverlay(Overlay overlay) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        currentOverlay = std::move(overlay);
    }
    requestRedraw();
}

bool markRender::clearOverlayIf(const std::function<bool(const Overlay&)>& mine) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The predicate runs under the lock, so the overlay it judged is the one removed. With no
        // overlay, or one that the predicate disowns, nothing changes and no frame is requested.
        if (!currentOverlay || !mine(currentOverlay)) return false;
        currentOverlay = Overlay();
    }
    requestRedraw();
    return true;
}

bool markRender::hasOverlay() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<bool>(currentOverlay);
}

// Groups several changes into one step that draw() cannot interleave with. The mutex is recursive,
// so the callback may use the locking accessors of this class.
void markRender::withMarks(const std::function<void(markRender&)>& change) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    change(*this);
}

void markRender::withLock(const std::function<void()>& work) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    work();
}

int markRender::activeMarkIndex() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return activeMarkIndex_;
}

void markRender::setActiveMarkIndex(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    activeMarkIndex_ = index;
}

// Returns a copy, so the caller can read it after the lock is released while another thread
// replaces the codes.
std::vector<int32_t> markRender::markColors() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return markColors_;
}

void markRender::setMarkColors(std::vector<int32_t> colours) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    markColors_ = std::move(colours);
}

void markRender::setMarkColor(int index, int32_t colour) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An index outside the current codes is ignored; the list never grows here.
    if (index >= 0 && static_cast<size_t>(index) < markColors_.size()) markColors_[static_cast<size_t>(index)] = colour;
}

void markRender::draw() {
    // The lock is held for the whole overlay call, so marks cannot change between an upload and
    // its draw. Retired textures go first, as this is a point where the context is expected to be
    // current.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    deleteRetired();
    if (currentOverlay) {
        // A copy: an overlay may replace itself while it runs.
        const Overlay overlay = currentOverlay;
        overlay();
    }
}

void markRender::bindModel(MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    MeshOperationCls* cur = current();
    if (cur) {
        // The head frame comes first: the plane corners are built from the axes, centre and depth
        // it stores. Both steps come before the analysis hook, which receives this renderer and
        // may read them.
        computeHeadFrame(cur);
        computePlaneCorners(cur);
    }
    // An unset face hook counts as a face scan, while an unset chest hook below counts as no chest
    // scan.
    const bool face = isFaceScan ? isFaceScan() : true;
    if (face && faceAnalysisCalculation && model) faceAnalysisCalculation(*this, model);
    // Uploaded after the analysis hook, so that the buffer holds the measures as they stand once
    // the hook has run. updateMarkBuffers then does the same for the second model, which also
    // leaves the shared axes set to that model's.
    uploadMeasures(0);
    updateMarkBuffers();
    const bool chest = isChestScan ? isChestScan() : false;
    // A chest scan opened after the view was built gets its overlay at its first bind.
    if (chest && !chestOverlay) initChestOverlay();
    if (chest && chestOverlay) chestOverlay->update(cur);
}

// Copies the CPU list of one slot into its buffer; later changes to the list do not show until
// this runs again. An empty list gives a store of zero bytes.
void markRender::uploadMeasures(int slot) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    const auto& list = analysisMeasures[static_cast<size_t>(slot)];
    f->glBindVertexArray(analysisVao[slot]);
    f->glBindBuffer(GL_ARRAY_BUFFER, analysisVbo[slot]);
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(list.size(), sizeof(glm::vec4)), list.empty() ? nullptr : list.data(),
                    GL_DYNAMIC_COPY);
    // The attribute takes its source from the buffer bound at this moment, so the bind above must
    // come before it. One vec4 is 16 bytes, tightly packed.
    f->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    f->glEnableVertexAttribArray(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void markRender::updateMarkBuffers() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    MeshOperationCls* other = second();
    // Without a second model slot 1 keeps its previous contents.
    if (!other) return;
    computeHeadFrame(other);
    computePlaneCorners(other);
    uploadMeasures(1);
}

void markRender::initChestOverlay() {
    chestOverlay = std::make_unique<chestMarkRender>(*this, scene_, DrawHubs{camera_, shaders_, streams_});
}

// ------------------------------------------------------------------ clear operations

void markRender::retire(std::vector<uint32_t>& textures) {
    // Names are only queued here, because a clear may run where no context is current;
    // deleteRetired hands them to GL. The queue is shared, so the caller must hold mutex_. Zero
    // names are skipped.
    for (uint32_t t : textures)
        if (t) retiredTextures_.push_back(t);
    textures.clear();
}

void markRender::deleteRetired() {
    if (retiredTextures_.empty()) return;
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;  // kept until a frame runs with the context
    f->glDeleteTextures(static_cast<GLsizei>(retiredTextures_.size()), retiredTextures_.data());
    retiredTextures_.clear();
}

size_t markRender::retiredTextureCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return retiredTextures_.size();
}

void markRender::clearDrawLinesData() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (int s = 0; s < 2; ++s) clearSlotData(s);
    // clearSlotData clears these labels only while clearAnalysisData is set; this loop clears them
    // in either case.
    for (size_t s = 0; s < 2; ++s) clearElineLabels(s);
    clearSlots(analysisLabels);
    clearSlots(analysisMeasures);
    clearSlots(eLinePoints);
}

void markRender::clearFreeLabels(size_t s) {
    retire(freeQuadTextures[s]);
    freeQuadPositions[s].clear();
    freeQuadUVs[s].clear();
    freeQuadIndices[s].clear();
    freeLabelFlags[s].clear();
    freeLabelColours[s].clear();
}

// Textures are retired before the geometry lists go, so no GL name is lost when the label set is
// emptied.
void markRender::clearElineLabels(size_t s) {
    retire(elineQuadTextures[s]);
    elineQuadPositions[s].clear();
    elineQuadUVs[s].clear();
    elineQuadIndices[s].clear();
}

// Clears the free lines and labels of both slots and leaves the measured lines, angles and court
// labels as they are, unlike clearSlotData, which clears both kinds.
void markRender::clearDrawLinesFreeData() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (int s = 0; s < 2; ++s) {
        clearFreeLabels(s);
        freeDashPoints[s].clear();
        freeDashIndices[s].clear();
        freeArrowPoints[s].clear();
        freeArrowIndices[s].clear();
        freeExtensionPoints[s].clear();
        freeDashRanges[s].clear();
    }
}

void markRender::clearSlotData(int slot) {
    // The slot indexes two-element arrays below, so any value but 0 or 1 is logged and refused
    // before anything is touched.
    if (slot < 0 || slot > 1) {
        LOG(ERROR) << "clearSlotData: no model slot " << slot;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const size_t s = static_cast<size_t>(slot);
    for (LabelQuadSet* set : {&lineLabels[s], &angleLabels[s], &courtLabels[s]}) {
        retire(set->textures);
        set->corners.clear();
        set->uvs.clear();
        set->indices.clear();
    }
    // With clearAnalysisData off, the e-line labels survive a slot clear; clearDrawLinesData is
    // the call that removes them regardless.
    if (clearAnalysisData) clearElineLabels(s);
    clearFreeLabels(s);
    // The loops walk lists of pointers to the members, so the members themselves are emptied, not
    // copies. A new per-slot list has to be added to the loop of its element type.
    for (auto* l : {&dashPoints[s], &arrowPoints[s], &extensionPoints[s], &freeDashPoints[s], &freeArrowPoints[s],
                    &freeExtensionPoints[s], &angleLegs[s], &angleArcs[s]})
        l->clear();
    for (auto* l : {&dashIndices[s], &arrowIndices[s], &freeDashIndices[s], &freeArrowIndices[s], &angleIndices[s]})
        l->clear();
    dashRanges[s].clear();
    freeDashRanges[s].clear();
}

// ------------------------------------------------------------------ head frame

namespace {
// Position of landmark k of the model (its vertex); the origin when unset or out of range.
glm::vec3 landmarkVertex(const MeshOperationCls& m, int k) {
    if (k < 0 || static_cast<size_t>(k) >= m.fmi.size()) return glm::vec3(0.0f);
    // The sign of an entry is dropped before the range check, so -120 reads vertex 120.
    const size_t v = static_cast<size_t>(std::abs(m.fmi[static_cast<size_t>(k)]));
    return v < m.verts.size() ? m.verts[v].vert : glm::vec3(0.0f);
}
}  // namespace

void markRender::computeHeadFrame(MeshOperationCls* model) {
    if (!model) return;
    const int s = modelSlot(model);
    // The three axes are single members shared by both slots and hold those of the model handled
    // last. computePlaneCorners therefore has to follow directly, for the same model.
    frameDepth = model->getCsysZ();
    frameLateral = model->getCsysX();
    frameVertical = model->getCsysY();
    headCentre[s] = (landmarkVertex(*model, 2) + landmarkVertex(*model, 14)) / 2.0f;
    noseBridgePoint[s] = landmarkVertex(*model, 27);
    // Takes the vertical part out of the centre, then measures the distance to landmark 33 along
    // the depth axis. With centre (0, 5, 0), vertical (0, 1, 0), depth (0, 0, 1) and landmark 33
    // at (0, -10, 95), c is the origin and the depth is 95. The projection relies on axes of unit
    // length.
    const glm::vec3 c = headCentre[s] - glm::dot(headCentre[s], frameVertical) * frameVertical;
    headDepth[s] = std::abs(glm::dot(c - landmarkVertex(*model, 33), frameDepth));
}

// Builds the four corners of each display plane from the head centre and depth. Sizes scale with
// the depth d: at d = 100 the horizontal plane starts out 200 deep and 280 wide. computeHeadFrame
// must have run for this model just before, since the axes and d come from it.
void markRender::computePlaneCorners(MeshOperationCls* model) {
    if (!model) return;
    const int s = modelSlot(model);
    const float d = headDepth[s];
    const glm::vec3 c = headCentre[s], X = frameLateral, Y = frameVertical, Z = frameDepth;
    const glm::vec3 cY = c - glm::dot(c, Y) * Y;
    // Quarter-unit shifts with opposite signs at the two ends of the depth axis, so the planes are
    // tilted very slightly: the horizontal one drops 0.5 units from one end to the other.
    const glm::vec3 up(0.0f, 0.25f, 0.0f), side(0.0f, 0.0f, 0.25f);
    glm::vec3* h = horizontalPlaneCorners[s];
    h[0] = cY - d * Z - 1.4f * d * X + up;
    h[1] = cY + d * Z - 1.4f * d * X - up;
    h[2] = cY - d * Z + 1.4f * d * X + up;
    h[3] = cY + d * Z + 1.4f * d * X - up;
    const glm::vec3 cX = c - glm::dot(c, X) * X;
    glm::vec3* sg = sagittalPlaneCorners[s];
    sg[0] = cX - 0.8f * d * Z - 1.9f * d * Y + side;
    sg[1] = cX + 1.2f * d * Z - 1.9f * d * Y - side;
    sg[2] = cX - 0.8f * d * Z + 1.2f * d * Y + side;
    sg[3] = cX + 1.2f * d * Z + 1.2f * d * Y - side;
    // The heights computed above are replaced by those of landmarks 68 and 8, so the sagittal
    // plane spans exactly from one to the other.
    sg[0].y = sg[1].y = landmarkVertex(*model, 68).y;
    sg[2].y = sg[3].y = landmarkVertex(*model, 8).y;
    // Gives the horizontal plane the x extent of the sagittal one. Where the depth axis lies along
    // x, with d = 100 and the centre at x = 0, its ends move from -100 and 100 to -80 and 120. It
    // must follow the sagittal corners.
    for (int k = 0; k < 4; ++k) h[k].x = sg[k].x;
    // There is one coronal plane for both slots. It is placed from the centre and depth of slot 0
    // and reaches three depths to each side, so a depth of 100 gives a plane of about 600 by 600.
    const glm::vec3 cZ = headCentre[0] - glm::dot(headCentre[0], Z) * Z;
    const float d0 = headDepth[0];
    const glm::vec3 q(0.25f);
    coronalPlaneCorners[0] = cZ - 3.0f * d0 * X - 3.0f * d0 * Y + q;
    coronalPlaneCorners[1] = cZ + 3.0f * d0 * X - 3.0f * d0 * Y;
    coronalPlaneCorners[2] = cZ - 3.0f * d0 * X + 3.0f * d0 * Y - q;
    coronalPlaneCorners[3] = cZ + 3.0f * d0 * X + 3.0f * d0 * Y;
}

// ------------------------------------------------------------------ colour codes and groups

std::vector<int32_t> markRender::colourCodes(int N, const std::vector<IndexRange>& ranges, int highlight) {
    // A code counts the ranges that cover the point, and the highlight then overrides it with 3.
    // For N = 5, ranges [0, 3] and [2, 3] and highlight 3, the codes are 1, 1, 2, 3, 0. A negative
    // N gives an empty list.
    std::vector<int32_t> codes(static_cast<size_t>(std::max(0, N)), 0);
    for (const IndexRange& r : ranges) {
        if (r.first < 0 || r.last >= N || r.first > r.last) {
            LOG(ERROR) << "mark colours: range [" << r.first << ", " << r.last << "] is not inside the " << N
                       << " points; its part outside is skipped";
        }
        // The bounds are clamped, so [3, 9] over 5 points marks points 3 and 4. A reversed range
        // such as [4, 2] runs no step at all.
        for (int i = std::max(0, r.first); i <= std::min(r.last, N - 1); ++i) codes[static_cast<size_t>(i)] += 1;
    }
    // A negative highlight means none and is not logged.
    if (highlight >= 0) {
        if (highlight < N)
            codes[static_cast<size_t>(highlight)] = 3;
        else
            LOG(ERROR) << "mark colours: highlight " << highlight << " is not one of the " << N << " points";
    }
    return codes;
}

// Gives the group code of each landmark, with -1 for a landmark in no group. The full table covers
// 0 to 69; the reduced one keeps selected landmarks, so landmark 1 has code 0 in the full table
// and -1 in the reduced one. A chest table is five zeros, whatever the other flag says.
std::vector<int32_t> markRender::groupTable(bool full, bool chest) {
    if (chest) return std::vector<int32_t>(5, 0);
    std::vector<int32_t> g(kFmiCount, -1);
    if (full) {
        auto set = [&g](int a, int b, int code) {
            for (int i = a; i <= b; ++i) g[static_cast<size_t>(i)] = code;
        };
        set(0, 16, 0);
        set(17, 21, 1);
        set(22, 26, 2);
        set(27, 35, 3);
        set(36, 41, 1);
        set(42, 47, 2);
        set(48, 67, 4);
        g[68] = 0;
        g[69] = 3;
        return g;
    }
    const std::vector<std::vector<int>> reduced = {{0, 8, 16, 68},
                                                   {17, 19, 21, 36, 37, 38, 39},
                                                   {22, 24, 26, 42, 43, 44, 45},
                                                   {27, 30, 31, 33, 35, 69},
                                                   {48, 51, 54, 57}};
    for (size_t code = 0; code < reduced.size(); ++code)
        for (int i : reduced[code]) g[static_cast<size_t>(i)] = static_cast<int32_t>(code);
    return g;
}

// ------------------------------------------------------------------ point overlays

void markRender::uploadMarkIndices(const std::vector<int32_t>& indices) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    const size_t n = indices.size();
    // An index without a colour code keeps code 0, so the colour block always has as many entries
    // as the index block.
    std::vector<int32_t> colours(n, 0);
    for (size_t i = 0; i < n && i < markColors_.size(); ++i) colours[i] = markColors_[i];
    f->glBindVertexArray(markVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, markVbo);
    // One buffer holds two blocks, all indices and then all colours. For n = 10 it takes 80 bytes
    // and the colours start at byte 40, the offset that attribute 1 is given below.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(n, 8), nullptr, GL_STATIC_DRAW);
    if (n) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(n, 4), indices.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(n, 4), bytesOf(n, 4), colours.data());
    }
    // The integer form of the call is needed: the plain form would turn the values into floats,
    // and the shader inputs here are integers.
    f->glVertexAttribIPointer(0, 1, GL_INT, 4, nullptr);
    f->glVertexAttribIPointer(1, 1, GL_INT, 4, reinterpret_cast<const void*>(static_cast<uintptr_t>(4 * n)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Uses the same vertex array as uploadMarkIndices but redefines attribute 0 as a float position
// instead of a vertex index. An overlay must therefore run its own upload before its draw, in each
// frame, and not rely on what an earlier overlay left.
void markRender::uploadKeyPointPositions() {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    const size_t k = keyPointPositions.size(), m = markColors_.size();
    f->glBindVertexArray(markVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, markVbo);
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(k, 12) + bytesOf(m, 8), nullptr, GL_DYNAMIC_DRAW);
    if (k) f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(k, 12), keyPointPositions.data());
    if (m) f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(k, 12), bytesOf(m, 4), markColors_.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The colours follow the positions, at 12 bytes each: with 10 key points they start at byte
    // 120.
    f->glVertexAttribIPointer(1, 1, GL_INT, 4, reinterpret_cast<const void*>(static_cast<uintptr_t>(12 * k)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws the first count points of whatever markVao holds, so an upload has to come first.
// storageModel supplies the vertex records for programs that look positions up by index; key
// points carry their positions in the buffer and pass null.
void markRender::pointPass(int program, const glm::mat4& matrix, int count, MeshOperationCls* storageModel) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || count <= 0 || !shaders->bind(program)) return;
    Camera* camera = &camera_;
    ProgramUniforms u(*shaders->program(program), *f);
    u.set("camera", camera->getMatrix());
    u.set("model", matrix);
    u.setBool("isOrth", camera->isOrth);
    // Lets the vertex shader set the size of each point; it is switched off again after the draw
    // so that later passes keep the fixed size.
    f->glEnable(GL_PROGRAM_POINT_SIZE);
    if (storageModel && storageModel->vertSsbo) f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, storageModel->vertSsbo);
    f->glBindVertexArray(markVao);
    f->glDrawArrays(GL_POINTS, 0, count);
    f->glBindVertexArray(0);
    f->glDisable(GL_PROGRAM_POINT_SIZE);
    shaders->release(program);
}

namespace {
// Vertex indices of a list that lie inside the model's vertices; others are dropped (with
// their colour) so that the shader never reads past the vertex records.
std::vector<int32_t> checkedIndices(const std::vector<int>& list, const MeshOperationCls& m,
                                    std::vector<int32_t>* colours, const char* what) {
    std::vector<int32_t> out;
    std::vector<int32_t> keptColours;
    for (size_t i = 0; i < list.size(); ++i) {
        const int v = list[i];
        if (v < 0 || static_cast<size_t>(v) >= m.verts.size()) {
            LOG(ERROR) << what << ": landmark " << i << " names vertex " << v << ", not a vertex of the model; hidden";
            continue;
        }
        out.push_back(v);
        // The colour is taken at the position in the unfiltered list, so it stays with its
        // landmark. Indices 5, -1, 7 with colours 1, 2, 3 leave 5, 7 with 1, 3.
        if (colours) keptColours.push_back(i < colours->size() ? (*colours)[i] : 0);
    }
    if (colours) *colours = keptColours;
    return out;
}
// How many key points a show call draws: the first range's end, at most the points held
// (logged when more are asked); -1 without a range.
int keyPointsToShow(const char* who, const std::vector<markRender::IndexRange>& ranges, size_t held) {
    if (ranges.empty()) {
        LOG(ERROR) << who << ": no range";
        return -1;
    }
    // Range ends are inclusive, hence the added one: a first range of [0, 9] asks for 10 points,
    // and with 8 held the answer is 8. Later ranges only affect the colours.
    const int asked = ranges.front().last + 1;
    if (asked > static_cast<int>(held)) {
        LOG(ERROR) << who << ": " << asked << " points asked, " << held << " key points held";
        return static_cast<int>(held);
    }
    return asked;
}
}  // namespace

void markRender::showKeyPointOverlay(const char* who, const std::vector<IndexRange>& ranges, int highlight,
                                     bool withNames) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int N = keyPointsToShow(who, ranges, keyPointPositions.size());
    if (N < 0) return;
    markColors_ = colourCodes(N, ranges, highlight);
    // The count is fixed at the time of the call, while the model, positions and colour codes are
    // read afresh in each frame. A frame without a current model draws nothing.
    setOverlay([this, N, withNames] {
        MeshOperationCls* m = current();
        if (!m) return;
        uploadKeyPointPositions();
        const glm::mat4 matrix = drawingMatrix(*m);
        pointPass(shaderHubs::PointSpriteFree, matrix, N, nullptr);
        if (withNames) drawNameQuads(*m, matrix);
    });
}

void markRender::showKeyPoints(const std::vector<IndexRange>& ranges, int highlight) {
    showKeyPointOverlay("showKeyPoints", ranges, highlight, false);
}

void markRender::showFaceKeyPoints(const std::vector<IndexRange>& ranges, int highlight) {
    showKeyPointOverlay("showFaceKeyPoints", ranges, highlight, true);
}

namespace {
// Lift of a key point's name label in the label template's frame (y up on the screen, 20
// units = the label's side): the middle of the text 4 units above the point.
constexpr glm::vec3 kNameLabelLift(0.0f, 4.0f, 0.0f);
}  // namespace

void markRender::drawNameQuads(MeshOperationCls& m, const glm::mat4& matrix) {
    if (!keyPointRecords) return;
    const std::vector<MarkKeyPoint> records = keyPointRecords();
    // The corners are rebuilt in each frame because they depend on the current rotation.
    freeQuadPositions[0].clear();
    // The product is the turn of the model away from its base matrix, reduced to a pure rotation
    // by the trip through a rotation vector. When the two matrices are equal it is the identity
    // and the template keeps its own orientation.
    const glm::mat3 W = ImgProcessCls::rodriguesToMatrix(
        ImgProcessCls::rodriguesToVector(m.modelMatrix * glm::inverse(m.baseMatrix)));
    const glm::mat3 R = glm::inverse(W);
    // Dot products with the columns of R amount to multiplying by its transpose.
    auto facingCamera = [&R](const glm::vec3& t) { return glm::vec3(glm::dot(t, R[0]), glm::dot(t, R[1]), glm::dot(t, R[2])); };
    // The name sits just above its point, facing the camera: the text (about a fifth of the
    // label's height, in its middle) ends above the point's marker instead of covering it.
    const glm::vec3 above = facingCamera(kNameLabelLift);
    // Stops at the shorter of the two lists, as records and positions are held separately. Each
    // point adds four corners, so the quad of point i starts at corner 4 * i.
    for (size_t i = 0; i < records.size() && i < keyPointPositions.size(); ++i)
        for (const glm::vec3& t : labelQuadTemplate)
            freeQuadPositions[0].push_back(keyPointPositions[i] + facingCamera(t) + above);
    // A name shows while its point faces the camera, or always when its record says so.
    const glm::vec3 view = m.getViewZDir();
    const auto shown = [&](size_t j) {
        if (j >= records.size()) return false;
        // With unit vectors, 0.75 lets a name show while the face normal is within about 41
        // degrees of the view direction. A quad without a record stays hidden.
        return records[j].alwaysShowLabel || glm::dot(view, m.getFaceNormal(records[j].faceIndex)) > 0.75f;
    };
    drawLabelQuads(freeQuadPositions[0], freeQuadUVs[0], freeQuadIndices[0], freeQuadTextures[0], matrix, shown,
                   "drawNameQuads");
}

void markRender::showAnaloguePlasticMarks(const std::vector<IndexRange>& ranges, int highlight) {
    showVertexMarks(&MeshOperationCls::simFmi, true, ranges, highlight, "showAnaloguePlasticMarks");
}

void markRender::showChestMarks(const std::vector<IndexRange>& ranges, int highlight) {
    showVertexMarks(&MeshOperationCls::cFmi, false, ranges, highlight, "showChestMarks");
}

// Takes the list as a pointer to member, so each frame reads it from the model that is current
// then, not from the one current at the call. Only the number of colour codes is settled here;
// without a model it is zero.
void markRender::showVertexMarks(std::vector<int> MeshOperationCls::*marks, bool transitionMatrix,
                                 const std::vector<IndexRange>& ranges, int highlight, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    MeshOperationCls* m = current();
    const int N = m ? static_cast<int>((m->*marks).size()) : 0;
    markColors_ = colourCodes(N, ranges, highlight);
    setOverlay([this, marks, transitionMatrix, name] {
        MeshOperationCls* m = current();
        if (!m) return;
        std::vector<int32_t> colours = markColors_;
        const std::vector<int32_t> idx = checkedIndices(m->*marks, *m, &colours, name);
        // uploadMarkIndices reads markColors_, so the filtered codes stand in for the upload and
        // the full ones are swapped back afterwards. Left in place, the shortened list would no
        // longer match the landmark positions in the next frame. The lock held by draw() hides the
        // swap from other threads.
        std::swap(colours, markColors_);
        uploadMarkIndices(idx);
        std::swap(colours, markColors_);
        pointPass(shaderHubs::PointSprite, transitionMatrix ? drawingMatrix(*m) : m->modelMatrix,
                  static_cast<int>(idx.size()), m);
    });
}

void markRender::kWDactiveMark() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The codes are sized even without a model, because showKWDMarkPlane takes its point count
    // from their length.
    markColors_.resize(static_cast<size_t>(kWDMarkCount), 0);
    MeshOperationCls* m = current();
    if (!m) return;
    m->kWDFmi.clear();
    // The order is part of the contract: showKWDMarkPlane picks points by their position in this
    // list. A landmark the model does not have is entered as 0, which keeps the later positions in
    // place.
    for (int k : {0, 1, 2, 5, 62, 39, 36, 30})
        m->kWDFmi.push_back(static_cast<size_t>(k) < m->fmi.size() ? m->fmi[static_cast<size_t>(k)] : 0);
}

void markRender::showKWDMarkPlane(const std::vector<IndexRange>& ranges, int highlight) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The codes keep their length: kWDactiveMark sized them. Points beyond it are hidden.
    markColors_ = colourCodes(static_cast<int>(markColors_.size()), ranges, highlight);
    setOverlay([this] {
        MeshOperationCls* m = current();
        if (!m) return;
        QOpenGLFunctions_4_5_Core* f = gl();
        shaderHubs* shaders = &shaders_;
        const std::vector<int32_t> idx = checkedIndices(m->kWDFmi, *m, nullptr, "showKWDMarkPlane");
        // The plane groups below address points by position, so a single dropped index would shift
        // those after it. The overlay then draws nothing rather than tie points to the wrong
        // plane.
        if (idx.size() != m->kWDFmi.size() || !f) return;
        uploadMarkIndices(idx);
        pointPass(shaderHubs::PointSprite, m->modelMatrix, static_cast<int>(idx.size()), m);
        // pointPass has released its own program and unbound markVao, so both are bound again for
        // the plane program; the buffer contents uploaded above are reused.
        if (!shaders->bind(shaderHubs::Plane)) return;
        ProgramUniforms u(*shaders->program(shaderHubs::Plane), *f);
        u.set("camera", camera_.getMatrix());
        u.set("model", m->modelMatrix);
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m->vertSsbo);
        f->glBindVertexArray(markVao);
        auto family = [&](const glm::vec3& normal, const glm::vec3* corners, std::initializer_list<int> positions) {
            u.set("plane_norm", normal);
            // Sends four corners as twelve consecutive floats, which needs the corners to lie side
            // by side in one array.
            f->glUniform3fv(shaders->program(shaderHubs::Plane)->uniformLocation("plane_verts"), 4, &corners[0].x);
            // Each point is a draw of its own, with the normal and corners of its family set
            // beforehand.
            for (int p : positions)
                if (p < static_cast<int>(idx.size())) f->glDrawArrays(GL_POINTS, p, 1);
        };
        // Positions refer to the list filled by kWDactiveMark: 5, 6 and 7 are landmarks 39, 36 and
        // 30. Position 2, landmark 2, appears in both the horizontal and the coronal family and is
        // drawn once with each plane.
        family(m->getCsysX(), sagittalPlaneCorners[0], {5, 6, 7});
        family(m->getCsysY(), horizontalPlaneCorners[0], {0, 1, 2, 4});
        family(m->getCsysZ(), coronalPlaneCorners, {2, 3});
        f->glBindVertexArray(0);
        shaders->release(shaderHubs::Plane);
    });
}

// ------------------------------------------------------------------ the program's instance

namespace {
// The scene slot holding the renderer made by the maker below.
class MarkRendererSlot : public SceneRenderer {
public:
    // Owns the renderer and forwards the scene's calls to it, so the pointers handed out by the
    // functions below are valid only as long as the scene keeps this slot.
    explicit MarkRendererSlot(std::unique_ptr<markRender> r) : renderer_(std::move(r)) {}
    void render() override { renderer_->render(); }
    void bindModel(MeshOperationCls* model) override { renderer_->bindModel(model); }
    markRender* renderer() const { return renderer_.get(); }

private:
    std::unique_ptr<markRender> renderer_;
};
}  // namespace

markRender* markRendererIn(SceneRenderer* renderer) {
    // The cast gives null both for a null argument and for a scene renderer of another kind, so
    // callers must check the result.
    auto* slot = dynamic_cast<MarkRendererSlot*>(renderer);
    return slot ? slot->renderer() : nullptr;
}

markRender* getMarkRender() {
    auto* slot = dynamic_cast<MarkRendererSlot*>(getRenderHubs()->markRenderer());
    return slot ? slot->renderer() : nullptr;
}

void installMarkRenderer(std::function<void(markRender&)> configure) {
    RenderLayerHooks& hooks = renderLayerHooks();
    // Nothing is built here: the hook runs when the render layer asks for a renderer, and
    // configure is copied into it to live until then.
    hooks.makeMarkRenderer = [configure]() -> std::unique_ptr<SceneRenderer> {
        auto r = std::make_unique<markRender>(*getRenderHubs(), programDrawHubs());
        r->pickFunction = [](const std::vector<PickPoint>& points) {
            pickFbo* pick = getPickFbo();
            return pick ? pick->pickPoints(points) : PickResult{};
        };
        r->isFaceScan = [] { return BodyPartChooseBackends::isFaceType(); };
        r->isChestScan = [] { return BodyPartChooseBackends::isChestType(); };
        r->markIndexForAll = [] { return getLanguagesSetting()->isMarkIndexforAllActive(); };
        r->faceAnalysisCalculation = markFaceAnalysisCalculation;
        r->sectionClip = [] { return getClipRender(); };
        installProfileMeasureHooks(*r);
        r->drawModelMesh = [](MeshOperationCls* m) {
            if (meshRender* mesh = getMeshRender()) mesh->drawMesh(m, 1.0f, true);
        };
        // Runs after the default hooks are set, so configure can replace any of them, and before
        // the chest overlay is made, so that the overlay starts from the configured renderer.
        if (configure) configure(*r);
        if (BodyPartChooseBackends::isChestType()) r->initChestOverlay();
        return std::make_unique<MarkRendererSlot>(std::move(r));
    };
    hooks.updateMarkBuffers = [] {
        // The renderer is looked up at each call, so the hook does nothing before one exists and
        // follows a replacement.
        if (markRender* r = getMarkRender()) r->updateMarkBuffers();
    };
}

// The plane has its own lock, separate from mutex_, so reading it does not wait for a running
// overlay.
multiview::Plane markRender::crossPlane() const {
    std::lock_guard<std::mutex> lock(multiview::crossPlaneLock());
    return crossPlane_;
}

void markRender::setCrossPlane(const multiview::Plane& plane) {
    std::lock_guard<std::mutex> lock(multiview::crossPlaneLock());
    crossPlane_ = plane;
}

void markRender::changeCrossPlane(const std::function<void(multiview::Plane&)>& change) {
    std::lock_guard<std::mutex> lock(multiview::crossPlaneLock());
    // The callback edits the plane in place as one step. This mutex is not recursive, so the
    // callback must not call crossPlane, setCrossPlane or changeCrossPlane.
    change(crossPlane_);
}
