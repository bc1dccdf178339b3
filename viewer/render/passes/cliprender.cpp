/*
 * Sends a model's faces or vertices through the clip programs with rasterizing switched off and
 * captures what they emit in the stream buffers by transform feedback. The setters only store a
 * shape under a mutex; a face pass copies it once at its start, so a setter called meanwhile
 * affects the next pass. All face passes end in runClipPass, which makes sure the buffers fit the
 * model, sets the uniforms, lets the owner add its own, draws one point per face and then lets the
 * owner read the streams. vertClipPass is the counterpart for vertices. A plane pass can be
 * shortened by finding the crossing faces first and restricting the next pass to them.
 */
#include "cliprender.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"
#include "streamhubs.h"

namespace {

// The last face of the surface line, for the whole process, and the model it belongs to.
std::mutex gSurfaceMutex;
// -1 means no last face, so the next surface line starts anew. Both variables are read and written
// under gSurfaceMutex.
int gLastSurfaceFace = -1;
// Only compared, never dereferenced, so it may outlast the model it names.
const MeshOperationCls* gLastSurfaceModel = nullptr;

// Length of linePoints for angle and surface lines. Slots beyond the real points repeat the last
// one, which adds only segments of length zero.
constexpr int kLinePointCount = 16;

// Sets the one subroutine uniform of the geometry stage of the bound program.
void selectGeometrySubroutine(QOpenGLShaderProgram& program, unsigned index) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    GLint locations = 0;
    f->glGetProgramStageiv(program.programId(), GL_GEOMETRY_SHADER, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, &locations);
    if (locations <= 0) return;
    // GL wants exactly one index per active location in this call, so the index fills them all. GL
    // also forgets the selection whenever a program is made current, so it has to be made again
    // after each bind.
    std::vector<GLuint> selection(static_cast<std::size_t>(locations), index);
    f->glUniformSubroutinesuiv(GL_GEOMETRY_SHADER, locations, selection.data());
}

}  // namespace

// The programs may not be linked yet. The tables are then left empty and filled at the first
// lookup, and bindModel tries again to create stream objects that are missing here.
clipRender::clipRender(renderHubs& scene, const DrawHubs& hubs)
    : scene_(scene), camera_(hubs.camera), shaders_(hubs.shaders), streams_(hubs.streams) {
    fillSubroutineTables();
    streams_.createObjects();
}

clipRender::~clipRender() {
    streams_.releaseObjects();
    if (crossingBuffer_ != 0)
        if (QOpenGLFunctions_4_5_Core* f = gl()) f->glDeleteBuffers(1, &crossingBuffer_);
}

// Modes 7 and 13 share a routine. Modes 6, 12 and 15 have none for faces and give null; 15 exists
// only as a vertex mode.
const char* clipRender::triangleSubroutineName(int mode) {
    static const std::map<int, const char*> kRoutines = {
        {0, "none"},           {1, "clipfc_rect"},     {2, "clipfc_line"},          {3, "clipfc_isohypse"},
        {4, "clipfc_sphere"},  {5, "clipfc_ellipse"},  {7, "clipfc_line_triangle"}, {8, "clipfc_polygon"},
        {9, "clipfc_free"},    {10, "clipfc_tube"},    {11, "clipfc_cross"},        {13, "clipfc_line_triangle"},
        {14, "clipfc_line_ray"}, {16, "clipfc_project_segment"},
    };
    const auto it = kRoutines.find(mode);
    return it == kRoutines.end() ? nullptr : it->second;
}

const char* clipRender::vertexSubroutineName(int mode) {
    static const std::map<int, const char*> kRoutines = {
        {0, "none"}, {4, "sphere"}, {10, "tube"}, {15, "clipfc_ptray_line"}};
    const auto it = kRoutines.find(mode);
    return it == kRoutines.end() ? nullptr : it->second;
}

// Subroutine indices belong to one linked program, so the same routine name can have different
// numbers in the triangle and the line program, and each gets its own table. The triangle and
// vertex programs must be linked, otherwise the tables stay as they were and the result is false;
// the line program is optional.
bool clipRender::fillSubroutineTables() {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || !shaders->isLinked(shaderHubs::ClipTriangle) || !shaders->isLinked(shaderHubs::ClipVertex)) return false;
    triangleSubroutines.clear();
    lineSubroutines.clear();
    vertexSubroutines.clear();
    const GLuint tri = shaders->program(shaderHubs::ClipTriangle)->programId();
    const GLuint line = shaders->isLinked(shaderHubs::ClipLine) ? shaders->program(shaderHubs::ClipLine)->programId() : 0;
    const GLuint vert = shaders->program(shaderHubs::ClipVertex)->programId();
    for (int mode = 0; mode <= 16; ++mode) {
        if (const char* name = triangleSubroutineName(mode)) {
            const GLuint index = f->glGetSubroutineIndex(tri, GL_GEOMETRY_SHADER, name);
            // A routine the program lacks is entered as 0, so later lookups find an entry and the
            // error is logged while filling, not on each pass.
            triangleSubroutines[mode] = index == GL_INVALID_INDEX ? 0u : index;
            if (index == GL_INVALID_INDEX) LOG(ERROR) << "clip program has no subroutine " << name;
            if (line) {
                const GLuint lineIndex = f->glGetSubroutineIndex(line, GL_GEOMETRY_SHADER, name);
                lineSubroutines[mode] = lineIndex == GL_INVALID_INDEX ? 0u : lineIndex;
            }
        }
        if (const char* name = vertexSubroutineName(mode)) {
            const GLuint index = f->glGetSubroutineIndex(vert, GL_GEOMETRY_SHADER, name);
            vertexSubroutines[mode] = index == GL_INVALID_INDEX ? 0u : index;
            if (index == GL_INVALID_INDEX) LOG(ERROR) << "vertex clip program has no subroutine " << name;
        }
    }
    return true;
}

unsigned clipRender::triangleSubroutine(int mode) {
    if (triangleSubroutines.empty()) fillSubroutineTables();
    const auto it = triangleSubroutines.find(mode);
    if (it != triangleSubroutines.end()) return it->second;
    LOG(WARNING) << "clip mode " << mode << " has no face subroutine; subroutine index 0 is used";
    // Stored so that the warning comes once and not on each pass: the first request for mode 6
    // logs, the next one finds the 0.
    triangleSubroutines[mode] = 0;
    return 0;
}

unsigned clipRender::vertexSubroutine(int mode) {
    if (vertexSubroutines.empty()) fillSubroutineTables();
    const auto it = vertexSubroutines.find(mode);
    if (it != vertexSubroutines.end()) return it->second;
    LOG(WARNING) << "clip mode " << mode << " has no vertex subroutine; subroutine index 0 is used";
    vertexSubroutines[mode] = 0;
    return 0;
}

// ---------------------------------------------------------------- setters

void clipRender::clearClip() { setClipMode(0); }
void clipRender::setFreeMode() { setClipMode(9); }

// Changes the mode alone. The points and planes of earlier shapes stay stored, also after
// clearClip, which is why setSurfaceLine looks at the mode before it continues a drawn line.
void clipRender::setClipMode(int mode) {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    shape_.clipMode = mode;
}

void clipRender::setIsohypsePlane(const glm::vec3& n, const glm::vec3& q) {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // The plane as (n, -n·q), so that the dot product with (p, 1) is 0 for points on it. With n =
    // (0,0,1) and q = (2,3,5) this is (0,0,1,-5), and any p with z = 5 gives 0. The result is a
    // distance only if n has length 1.
    shape_.clipPlane = glm::vec4(n, -glm::dot(n, q));
    shape_.clipMode = 3;
}

void clipRender::setCrossPlane(const glm::vec3& n, const glm::vec3& q) {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    shape_.clipPlane = glm::vec4(n, -glm::dot(n, q));
    shape_.clipMode = 11;
}

void clipRender::setRayLine(const glm::vec3& origin, const glm::vec3& direction) {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // The second entry is a direction, not a second point on the ray; setModeUniforms sends both
    // as one array.
    shape_.rayPoints = {origin, direction};
    shape_.clipMode = 14;
}

void clipRender::setSegmentProject(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // Exactly three points without padding, the number setModeUniforms sends for this mode.
    shape_.linePoints = {a, b, c};
    shape_.clipMode = 16;
}

// The line setters index faces and vertices without further tests, so each face must pass here
// first. Corner ids may be negative; their absolute value is the vertex.
bool clipRender::checkFace(const MeshOperationCls& model, int face, const char* what) const {
    if (face < 0 || static_cast<std::size_t>(face) >= model.faces.size()) {
        LOG(ERROR) << what << ": face " << face << " is not a face of the model (" << model.faces.size()
                   << " faces); the line is not changed";
        return false;
    }
    const FaceItem& f = model.faces[static_cast<std::size_t>(face)];
    for (int k = 0; k < 3; ++k) {
        const std::size_t v = static_cast<std::size_t>(std::abs(f[k]));
        if (v >= model.verts.size()) {
            LOG(ERROR) << what << ": face " << face << " has a corner outside the model's vertices; the line is not changed";
            return false;
        }
    }
    return true;
}

// Each face is represented by its first corner. All three faces are checked before anything is
// stored, so a bad id leaves the earlier line whole.
bool clipRender::setAngleLine(int face0, int face1, int face2) {
    MeshOperationCls* model = scene_.currentModel();
    if (!model) {
        LOG(ERROR) << "setAngleLine: no current model";
        return false;
    }
    const int ids[3] = {face0, face1, face2};
    for (int id : ids)
        if (!checkFace(*model, id, "setAngleLine")) return false;
    std::vector<glm::vec3> points(kLinePointCount);
    for (int k = 0; k < 3; ++k)
        points[static_cast<std::size_t>(k)] =
            model->verts[static_cast<std::size_t>(std::abs(model->faces[static_cast<std::size_t>(ids[k])][0]))].vert;
    for (int k = 3; k < kLinePointCount; ++k) points[static_cast<std::size_t>(k)] = points[2];
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // The copy has to come before the move on the next line, which empties points.
    shape_.drawnLine.assign(points.begin(), points.begin() + 3);
    shape_.linePoints = std::move(points);
    shape_.clipMode = 2;
    shape_.lineIsNew = true;
    return true;
}

// Adds one step to the line: from the last face to the given one, between their two closest
// corners. The last face is shared state under its own mutex, the shape is under another; they are
// taken one after the other and never held together.
bool clipRender::setSurfaceLine(const std::vector<int>& faceIds) {
    MeshOperationCls* model = scene_.currentModel();
    if (!model) {
        LOG(ERROR) << "setSurfaceLine: no current model";
        return false;
    }
    if (faceIds.empty()) {
        LOG(ERROR) << "setSurfaceLine: no face given";
        return false;
    }
    // Only the first id counts; further ones are ignored.
    const int given = faceIds.front();
    if (!checkFace(*model, given, "setSurfaceLine")) return false;

    std::vector<glm::vec3> points(kLinePointCount);
    bool startsAnew = false;
    {
        std::lock_guard<std::mutex> lock(gSurfaceMutex);
        // A last face of another model, or one the model no longer has, is forgotten.
        if (gLastSurfaceModel != model || static_cast<std::size_t>(std::max(gLastSurfaceFace, 0)) >= model->faces.size())
            gLastSurfaceFace = -1;
        else if (gLastSurfaceFace >= 0 && !checkFace(*model, gLastSurfaceFace, "setSurfaceLine (last face)"))
            gLastSurfaceFace = -1;
        startsAnew = gLastSurfaceFace == -1;
        // For a new line the given face also serves as the last one. The closest pair is then its
        // first corner with itself, at distance 0, so the line begins as a single point.
        if (startsAnew) gLastSurfaceFace = given;
        const FaceItem& last = model->faces[static_cast<std::size_t>(gLastSurfaceFace)];
        const FaceItem& next = model->faces[static_cast<std::size_t>(given)];
        // Tries all nine corner pairs; of equal distances the first found wins. With last face
        // (4,7,9) and next face (7,9,12) the pair is vertex 7 with itself at distance 0, so
        // neighbouring faces are joined through a shared corner.
        double best = 1e12;
        glm::vec3 from = model->verts[static_cast<std::size_t>(std::abs(last[0]))].vert;
        glm::vec3 to = model->verts[static_cast<std::size_t>(std::abs(next[0]))].vert;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const glm::vec3 a = model->verts[static_cast<std::size_t>(std::abs(last[i]))].vert;
                const glm::vec3 b = model->verts[static_cast<std::size_t>(std::abs(next[j]))].vert;
                const double d = glm::distance(a, b);
                if (d < best) {
                    best = d;
                    from = a;
                    to = b;
                }
            }
        points[0] = from;
        for (int k = 1; k < kLinePointCount; ++k) points[static_cast<std::size_t>(k)] = to;
        gLastSurfaceFace = given;
        gLastSurfaceModel = model;
    }
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // The drawn line goes on from its last point (a vertex of the last face, beside the
    // pair's first point); a new line (or one after an angle) starts at the pair's first point.
    std::vector<glm::vec3>& drawn = shape_.drawnLine;
    // An angle line also has mode 2, but it leaves the last face alone, so only startsAnew tells a
    // continued line from a fresh one; any other mode in between also starts the drawing over.
    if (startsAnew || shape_.clipMode != 2) drawn.clear();
    if (drawn.empty()) drawn.push_back(points[0]);
    // Skips a repeated point, so a new line, where both points are equal, holds one point and not
    // two.
    if (drawn.back() != points[1]) drawn.push_back(points[1]);
    // At the limit the oldest points go, so the end the user is extending stays.
    if (drawn.size() > ClipShape::kMaxDrawnLinePoints)
        drawn.erase(drawn.begin(), drawn.end() - static_cast<std::ptrdiff_t>(ClipShape::kMaxDrawnLinePoints));
    shape_.linePoints = std::move(points);
    shape_.clipMode = 2;
    shape_.lineIsNew = true;
    return true;
}

// The stored shape is untouched: the old line remains until the next setSurfaceLine, which then
// starts a new one.
void clipRender::resetSurfaceLine() {
    std::lock_guard<std::mutex> lock(gSurfaceMutex);
    gLastSurfaceFace = -1;
    gLastSurfaceModel = nullptr;
}

void clipRender::markLineNew() {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    shape_.lineIsNew = true;
}

// Returns a copy, so the caller can read it without holding the mutex.
ClipShape clipRender::shape() const {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    return shape_;
}

int clipRender::clipMode() const {
    std::lock_guard<std::mutex> lock(shapeMutex_);
    return shape_.clipMode;
}

// ---------------------------------------------------------------- passes

void clipRender::bindModel(MeshOperationCls* model) {
    if (!model) return;
    {
        std::lock_guard<std::mutex> lock(gSurfaceMutex);
        // Binding another model ends the surface line, because a face number means nothing in a
        // different mesh.
        if (gLastSurfaceModel && gLastSurfaceModel != model) {
            gLastSurfaceFace = -1;
            gLastSurfaceModel = nullptr;
        }
    }
    streamHubs* streams = &streams_;
    if (!streams->hasObjects()) streams->createObjects();
    if (!streams->hasObjects()) return;
    // Passes that alternate between two models of the same size (a scan and its copy) would
    // otherwise allocate every buffer anew on each pass.
    if (streams->allocatedFaceCount != model->faces.size() || streams->allocatedVertexCount != model->verts.size()) {
        for (int i = 0; i < streamHubs::kStreamCount; ++i) {
            // The first two streams hold integers, the others floats.
            if (i < 2)
                streams->initIntStreamBuffer(streams->clipFeedback, streams->streamVaos[i], streams->streamBuffers[i], i, *model);
            else
                streams->initFloatStreamBuffer(streams->clipFeedback, streams->streamVaos[i], streams->streamBuffers[i], i, *model);
        }
        streams->initMorphBuffer(*model);
        streams->allocatedFaceCount = model->faces.size();
        streams->allocatedVertexCount = model->verts.size();
    }
    // Done also when the buffers were kept. Allocated counts tell what fits, bound counts whose
    // data it is: the contents still come from an earlier pass, so captured and the written counts
    // are reset.
    streams->boundModel = model;
    streams->boundFaceCount = model->faces.size();
    streams->boundVertexCount = model->verts.size();
    streams->captured = false;
    streams->writtenCounts.fill(0);
}

void clipRender::selectTriangle(QOpenGLShaderProgram& program, int mode) {
    // The program decides which table is used, since an index looked up in one program is not
    // valid for the other.
    if (&program == shaders_.program(shaderHubs::ClipLine)) {
        if (lineSubroutines.empty()) fillSubroutineTables();
        const auto it = lineSubroutines.find(mode);
        selectGeometrySubroutine(program, it == lineSubroutines.end() ? 0u : it->second);
        return;
    }
    selectGeometrySubroutine(program, triangleSubroutine(mode));
}

// Binding, subroutine choice and uniforms must all reach the same program, so the passes ask here
// instead of naming one.
int clipRender::facePassProgram(int mode) {
    return mode == 2 ? shaderHubs::ClipLine : shaderHubs::ClipTriangle;
}

void clipRender::selectVertex(QOpenGLShaderProgram& program, int mode) {
    selectGeometrySubroutine(program, vertexSubroutine(mode));
}

void clipRender::restrictNextPass(std::vector<uint32_t> faces) {
    // Good for one pass: the next face pass takes the list, whoever starts it and even if it
    // fails. The flag is separate because an empty list means no faces at all, not no restriction.
    nextPassFaces_ = std::move(faces);
    nextPassRestricted_ = true;
}

std::optional<std::vector<uint32_t>> clipRender::facesCrossingPlane(MeshOperationCls& model, const glm::mat4& registration,
                                                                    const glm::vec3& normal, const glm::vec3& point) {
    return facesCrossing(model, registration, glm::vec4(normal, -glm::dot(normal, point)), false);
}

std::optional<std::vector<uint32_t>> clipRender::facesCrossingLevels(MeshOperationCls& model, const glm::vec4& plane) {
    return facesCrossing(model, glm::mat4(1.0f), plane, true);
}

// Runs a small program over all faces that writes the numbers of the crossing ones into a buffer.
// An empty list means no face crosses and can be used as a restriction; nullopt means the
// selection could not be made and the pass has to go over every face.
std::optional<std::vector<uint32_t>> clipRender::facesCrossing(MeshOperationCls& model, const glm::mat4& registration,
                                                               const glm::vec4& plane, bool levels) {
    QOpenGLFunctions_4_5_Core* f = gl();
    QOpenGLShaderProgram* program = shaders_.program(shaderHubs::ClipCrossSelect);
    if (!f || !program || !shaders_.isLinked(shaderHubs::ClipCrossSelect)) {
        LOG(WARNING) << "plane pass: no face preselection program; the pass runs over every face";
        return std::nullopt;
    }
    if (model.faceVao == 0 || model.vertSsbo == 0) return std::nullopt;
    const std::size_t faceCount = model.faces.size();
    std::vector<uint32_t> faces;
    if (faceCount == 0) return faces;
    // The output buffer grows to the largest model seen and is kept for the next pass.
    if (crossingBuffer_ == 0) f->glGenBuffers(1, &crossingBuffer_);
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, crossingBuffer_);
    // The buffer holds a counter followed by one slot per face, hence the extra element: 1000
    // faces need 1001 values, 4004 bytes.
    if (crossingCapacity_ < faceCount) {
        f->glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>((faceCount + 1) * sizeof(uint32_t)), nullptr,
                        GL_DYNAMIC_READ);
        crossingCapacity_ = faceCount;
    }
    const uint32_t zero = 0;
    // The buffer is reused, so the counter must be back at 0 before each draw or the new faces
    // would be appended after the old ones.
    f->glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof(uint32_t), &zero);
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);

    if (!shaders_.bind(shaderHubs::ClipCrossSelect)) return std::nullopt;
    ProgramUniforms u(*program, *f);
    u.set("rt_model", registration);
    u.set("isohypse_norm", plane);
    u.set("levels", levels ? 1 : 0);
    f->glUniform1i(program->uniformLocation("vertCount"), static_cast<GLint>(model.verts.size()));
    f->glUniform1ui(program->uniformLocation("capacity"), static_cast<GLuint>(crossingCapacity_));
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model.vertSsbo);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, crossingBuffer_);
    // The draw is made for its buffer writes only; no pixel is wanted.
    f->glEnable(GL_RASTERIZER_DISCARD);
    f->glBindVertexArray(model.faceVao);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(faceCount));
    f->glBindVertexArray(0);
    f->glDisable(GL_RASTERIZER_DISCARD);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, 0);
    shaders_.release(shaderHubs::ClipCrossSelect);
    // Shader writes to a storage buffer are not ordered with later reads by themselves; without
    // the barrier glGetBufferSubData could return old values.
    f->glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);

    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, crossingBuffer_);
    uint32_t count = 0;
    f->glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof(uint32_t), &count);
    // A count above the number of slots means the list cannot be complete, so it is discarded and
    // the full pass is used instead.
    if (count > crossingCapacity_) {
        f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        LOG(ERROR) << "plane pass: " << count << " faces preselected of " << faceCount << "; the pass runs over every face";
        return std::nullopt;
    }
    faces.resize(count);
    if (count > 0)
        f->glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, sizeof(uint32_t), static_cast<GLsizeiptr>(count * sizeof(uint32_t)),
                              faces.data());
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // Appended in whatever order the invocations ran; the pass wants face order.
    std::sort(faces.begin(), faces.end());
    return faces;
}

bool clipRender::clipPass(ClipPassOwner* owner, int mode, MeshOperationCls* model) {
    return runClipPass(owner, mode, model, CameraUniforms::Set);
}

// Leaves the camera and model uniforms alone. Uniform values stay with the program object, so
// those of an earlier pass still hold unless the owner sets its own.
bool clipRender::clipPassNoCamera(ClipPassOwner* owner, int mode, MeshOperationCls* model) {
    return runClipPass(owner, mode, model, CameraUniforms::Keep);
}

bool clipRender::clipPassIdentity(ClipPassOwner* owner, int mode, MeshOperationCls* model) {
    return runClipPass(owner, mode, model, CameraUniforms::Set);
}

// Works on the copy of the shape taken at the start of the pass. It runs after the owner's
// uniforms, so with a stored shape in mode 3 or 11 the stored plane replaces an isohypse_norm set
// by the owner. Modes 3, 11 and 16 also select their routine again.
void clipRender::setModeUniforms(MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    QOpenGLShaderProgram* program = shaders_.program(facePassProgram(passMode()));
    if (!f || !program) return;
    ProgramUniforms u(*program, *f);
    const ClipShape& s = passShape_;
    if (s.clipMode == 3 || s.clipMode == 11) {
        u.set("isohypse_norm", s.clipPlane);
        selectTriangle(*program, s.clipMode);
    } else if (s.clipMode == 14) {
        // The size test guards the raw pointer: GL reads two whole vectors from it.
        if (s.rayPoints.size() >= 2)
            f->glUniform3fv(program->uniformLocation("rayLine_pts"), 2, &s.rayPoints[0].x);
    } else if (s.clipMode == 16) {
        if (s.linePoints.size() >= 3)
            f->glUniform3fv(program->uniformLocation("segmentProject_pts"), 3, &s.linePoints[0].x);
        selectTriangle(*program, s.clipMode);
    }
    u.set("world_csys", camera_.getWorldCsys());
    u.set("model_csys", model.model_csys);
}

bool clipRender::runClipPass(ClipPassOwner* owner, int mode, MeshOperationCls* model, CameraUniforms cameraUniforms) {
    // A restriction applies to this pass only, also when it ends early.
    const bool restricted = nextPassRestricted_;
    std::vector<uint32_t> passFaces;
    passFaces.swap(nextPassFaces_);
    nextPassRestricted_ = false;
    if (!model) {
        model = scene_.currentModel();
        // Only the fallback to the current model resets rtModel to the identity; a model passed in
        // keeps the registration it has.
        if (model) model->rtModel = glm::mat4(1.0f);
    }
    if (!model) {
        LOG(ERROR) << "clipPass: no model";
        return false;
    }
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return false;
    if (model->faceVao == 0 || model->vertSsbo == 0) {
        LOG(ERROR) << "clipPass: the model has no GPU buffers (genModelBuffers and bindModel first)";
        return false;
    }
    streamHubs* streams = &streams_;
    // Must come before the draw: the feedback writes into buffers sized for the bound model.
    if (!streams->holdsBuffersFor(*model)) bindModel(model);
    shaderHubs* shaders = &shaders_;
    passShape_ = shape();
    passMode_ = mode;
    const int faceProgram = facePassProgram(passMode());
    QOpenGLShaderProgram* program = shaders->program(faceProgram);
    if (!program || !streams->hasObjects()) return false;

    // From here on each way out has to end the queries, also when a program cannot be bound.
    streams->beginStreamQueries();
    if (!shaders->bind(faceProgram)) {
        streams->endStreamQueries();
        return false;
    }
    ProgramUniforms u(*program, *f);
    u.set("rt_model", model->rtModel);
    if (cameraUniforms == CameraUniforms::Set) {
        u.set("camera", camera_.getMatrix());
        // During a transition the matrix of the current step is used, so that the cut matches what
        // is on screen.
        u.set("model", model->transitionFrame != 0 ? model->transitionMatrix : model->modelMatrix);
    }
    // Measures are areas unless the owner asks for volumes in this pass (a flag left by an
    // earlier owner must not turn the next pass's areas into volumes).
    u.set("isAreaFlag", 0);
    u.set("selectTrimmed", 0);  // only the trimming pass asks for trimmed faces
    u.set("useSeenFaces", 0);   // only a free-area measure's second pass filters by seen faces
    selectTriangle(*program, mode);
    // The owner comes after the defaults above, so it can turn on volumes, trimmed faces or the
    // seen filter for this pass alone.
    if (owner) owner->setClipUniforms(*program);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model->vertSsbo);
    setModeUniforms(*model);
    // A line pass without owner cuts along the stored angle or surface line; an owner's line
    // pass along its own vertex ids.
    setDrawnLineUniforms(!owner && passMode() == 2 && passShape_.clipMode == 2);

    const bool keepsAll = !owner && passMode() == 0;
    // Mode none keeps every face that is not removed. Without removed faces that is every
    // record as it is: the vertex-only program captures the same stream 0 (and nothing on
    // the others) without running the geometry stage once per face.
    const bool copyRecords = keepByCopy && keepsAll && model->removedFaceCount == 0 && model->faceUpload != 0 &&
                             shaders->isLinked(shaderHubs::ClipKeep);
    if (copyRecords) {
        shaders->release(faceProgram);
        if (!shaders->bind(shaderHubs::ClipKeep)) {
            streams->endStreamQueries();
            return false;
        }
    }

    // A restricted pass draws its face records by index: the geometry stage runs for those
    // faces only, in face order, so the streams hold what the whole pass writes for them.
    const std::size_t faceCount = model->faces.size();
    // Face numbers past the end are dropped, as the draw would fetch records outside the buffer.
    // With 500 faces, 499 stays and 500 goes.
    passFaces.erase(std::remove_if(passFaces.begin(), passFaces.end(), [faceCount](uint32_t i) { return i >= faceCount; }),
                    passFaces.end());
    f->glEnable(GL_RASTERIZER_DISCARD);
    f->glBindVertexArray(model->faceVao);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, streams->clipFeedback);
    f->glBeginTransformFeedback(GL_POINTS);
    if (restricted) {
        GLuint indices = 0;
        f->glGenBuffers(1, &indices);
        // This binding is part of the vertex array, which is why it is made and cleared while
        // faceVao is bound.
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        // An empty restriction still gets a buffer of one element but draws nothing; the feedback
        // begins and ends all the same, so the counts come out as 0.
        f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<std::size_t>(passFaces.size(), 1) * sizeof(uint32_t)),
                        passFaces.empty() ? nullptr : passFaces.data(), GL_STREAM_DRAW);
        if (!passFaces.empty())
            f->glDrawElements(GL_POINTS, static_cast<GLsizei>(passFaces.size()), GL_UNSIGNED_INT, nullptr);
        // The face array draws without indices again.
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        f->glDeleteBuffers(1, &indices);
    } else {
        f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(faceCount));
    }
    f->glBindVertexArray(0);
    f->glEndTransformFeedback();
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    // The owner reads the streams with the counts of this pass.
    streams->endStreamQueries();
    streams->captured = true;
    // Called after the queries have ended and captured is set, with the program still bound and
    // rasterizing still off; an owner that wants to draw pixels here has to account for that.
    if (owner) owner->afterClipPass();
    f->glDisable(GL_RASTERIZER_DISCARD);
    shaders->release(copyRecords ? shaderHubs::ClipKeep : faceProgram);
    return true;
}

// The count is sent even when it is 0. Otherwise the program would keep the line of an earlier
// pass and cut along it again.
void clipRender::setDrawnLineUniforms(bool drawn) {
    QOpenGLFunctions_4_5_Core* f = gl();
    QOpenGLShaderProgram* program = shaders_.program(facePassProgram(passMode()));
    if (!f || !program) return;
    const std::vector<glm::vec3>& line = passShape_.drawnLine;
    const std::size_t count = drawn ? std::min(line.size(), ClipShape::kMaxDrawnLinePoints) : 0;
    if (count > 0)
        f->glUniform3fv(program->uniformLocation("line_points"), static_cast<GLsizei>(count), &line[0].x);
    f->glUniform1i(program->uniformLocation("line_point_count"), static_cast<GLint>(count));
}

// Passing no owner is what makes runClipPass cut along the stored line. In any other mode there is
// no line to draw and the result is false.
bool clipRender::drawStoredLine() {
    if (clipMode() != 2) return false;
    return clipPass(nullptr, 2);
}

bool clipRender::setVertClipUniforms(int mode) {
    QOpenGLFunctions_4_5_Core* f = gl();
    QOpenGLShaderProgram* program = shaders_.program(shaderHubs::ClipVertex);
    if (!f || !program) return false;
    if (vertClipCommand) {
        // The command's own mode is selected before its uniforms are set, but the selection at the
        // end of the method is the last one and decides which routine runs.
        selectVertex(*program, vertClipCommand->clipMode());
        vertClipCommand->setVertClipUniforms(*program);
    }
    if (mode == 15) {
        MeshOperationCls* second = scene_.secondModel();
        if (!second || second->vertSsbo == 0 || second->faceVbo == 0) {
            LOG(ERROR) << "vertex clip pass (mode 15): no second model with GPU buffers; nothing is captured";
            return false;
        }
        // This mode tests the current model's vertices against the second model, whose vertices go
        // to binding 1 and faces to binding 2; binding 0 keeps the current model.
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, second->vertSsbo);
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, second->faceVbo);
        f->glUniform1i(program->uniformLocation("faceNum"), static_cast<GLint>(second->faces.size()));
    }
    selectVertex(*program, mode);
    return true;
}

// Runs one point per vertex of the current model into the morph feedback. Unlike a face pass it
// does not call the owner's afterClipPass: the caller reads the result after the return, and false
// means nothing was captured.
bool clipRender::vertClipPass(ClipPassOwner* owner, int mode) {
    MeshOperationCls* model = scene_.currentModel();
    if (!model) {
        LOG(ERROR) << "vertClipPass: no current model";
        return false;
    }
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return false;
    if (model->idVao == 0 || model->vertSsbo == 0) {
        LOG(ERROR) << "vertClipPass: the model has no GPU buffers (genModelBuffers and bindModel first)";
        return false;
    }
    streamHubs* streams = &streams_;
    if (!streams->holdsBuffersFor(*model)) bindModel(model);
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::ClipVertex);
    if (!program || !streams->hasObjects()) return false;

    // Set for the length of this pass so that setVertClipUniforms can reach the owner; each later
    // return clears it, so no pointer to an owner stays behind.
    vertClipCommand = owner;
    streams->beginStreamQueries();
    if (!shaders->bind(shaderHubs::ClipVertex)) {
        streams->endStreamQueries();
        vertClipCommand = nullptr;
        return false;
    }
    ProgramUniforms u(*program, *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", model->modelMatrix);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model->vertSsbo);
    // If the uniforms cannot be set only the draw is skipped; the program is still released and
    // the queries ended below.
    const bool ready = setVertClipUniforms(mode);
    if (ready) {
        f->glEnable(GL_RASTERIZER_DISCARD);
        f->glBindVertexArray(model->idVao);
        f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, streams->morphFeedback);
        f->glBeginTransformFeedback(GL_POINTS);
        f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(model->verts.size()));
        f->glEndTransformFeedback();
        f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
        f->glBindVertexArray(0);
        f->glDisable(GL_RASTERIZER_DISCARD);
    }
    shaders->release(shaderHubs::ClipVertex);
    streams->endStreamQueries();
    vertClipCommand = nullptr;
    return ready;
}
