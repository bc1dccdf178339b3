/*
 * Draws two overlays on top of the scene's models: a triangle mesh read from an OBJ file, and a
 * set of arrows sent to the GPU as single points. The mesh goes from file to CPU arrays in
 * loadMesh, then as copies through a scene task into one vertex buffer, and render draws whatever
 * count the last upload stored. The arrows skip the task step: upload needs the GL context current
 * and fills their buffer at once. Both follow the matrix of a model, including its transition
 * matrix while one runs.
 */
#include "organmesh.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QString>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstddef>

#include "core/io/meshgeometryreaders.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {

// The matrix a model is drawn with: its transition matrix while a transition runs.
glm::mat4 drawingMatrix(const MeshOperationCls& m) { return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix; }

GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }

// Deletes a vertex array and its buffer (render thread) and zeroes the names.
void releaseVertexArray(uint32_t& vao, uint32_t& vbo) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // Without a current context the names are kept, so a later call can still delete them.
    if (!f) return;
    if (vao) f->glDeleteVertexArrays(1, &vao);
    if (vbo) f->glDeleteBuffers(1, &vbo);
    vao = vbo = 0;
}

}  // namespace

// ------------------------------------------------------------------ organ mesh

OrganMesh::OrganMesh(renderHubs* scene)
    : modelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(20.0f, 0.0f, 0.0f))), scene_(scene ? scene : getRenderHubs()) {}

// The flag drops and the path changes under one lock, so a late writer of an earlier file cannot
// mark the new one ready. After expecting a.obj and then b.obj, markWritten("a.obj") returns false
// and ready stays 0.
void OrganMesh::expectFile(const std::string& file) {
    std::lock_guard<std::mutex> lock(pathMutex_);
    ready.store(0);
    path = file;
}

bool OrganMesh::markWritten(const std::string& file) {
    std::lock_guard<std::mutex> lock(pathMutex_);
    if (file != path) return false;
    ready.store(1);
    return true;
}

std::string OrganMesh::currentPath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return path;
}

bool OrganMesh::loadMesh() {
    LOG(INFO) << "load OrganMesh...";
    const std::string file = currentPath();
    // Emptied before the read, so a failed load leaves no CPU geometry from the previous file. The
    // GPU buffer is untouched and keeps drawing the old mesh until the next upload.
    V.clear();
    F.clear();
    N.clear();
    vertices.clear();
    normals.clear();
    ImportedGeometry geometry;
    std::string error;
    if (!readObjGeometry(QString::fromLocal8Bit(file.c_str()), geometry, error)) {
        LOG(ERROR) << "organ mesh " << file << " cannot be read: " << error;
        return false;
    }
    if (geometry.triangles.empty()) {
        LOG(ERROR) << "organ mesh " << file << " holds no triangle";
        return false;
    }
    V.reserve(geometry.positions.size());
    for (const glm::vec3& p : geometry.positions) V.emplace_back(p);
    F.reserve(geometry.triangles.size());
    for (const auto& t : geometry.triangles) F.push_back({t[0], t[1], t[2]});

    // Area-weighted vertex normals: the sum of the faces' (b - a) × (c - a), normalised.
    N.assign(V.size(), glm::dvec3(0.0));
    for (const auto& t : F) {
        // The cross product is left unnormalised because its length is twice the face's area. A
        // right triangle with legs 2 and 1 adds a vector of length 2, one with legs 1 and 1 a
        // vector of length 1, so the larger face pulls twice as hard.
        const glm::dvec3 n = glm::cross(V[t[1]] - V[t[0]], V[t[2]] - V[t[0]]);
        for (int k = 0; k < 3; ++k) N[t[k]] += n;
    }
    for (glm::dvec3& n : N) {
        const double length = glm::length(n);
        // A vertex that no face uses, or whose face normals cancel out, keeps a zero normal;
        // dividing by its zero length would give NaN.
        n = length > 0.0 ? n / length : glm::dvec3(0.0);
    }
    // Drawn without an index buffer: the three corners of every triangle in face order.
    vertices.reserve(3 * F.size());
    normals.reserve(3 * F.size());
    for (const auto& t : F)
        for (int k = 0; k < 3; ++k) {
            // Shared vertices are repeated here: two triangles with a common edge have 4 entries
            // in V but give 6 in vertices. The repeated corners carry the same averaged normal, so
            // shading stays smooth across the edge.
            vertices.emplace_back(V[t[k]]);
            normals.emplace_back(N[t[k]]);
        }
    return true;
}

bool OrganMesh::initBuffers() {
    std::vector<glm::vec3> positions = vertices;
    std::vector<glm::vec3> normalList = normals;
    // The task owns its copies, so a new loadMesh cannot change the data while it waits. It also
    // holds a plain `this`, so the object must outlive the queued task.
    return scene_->addTask([this, positions = std::move(positions), normalList = std::move(normalList)] {
        uploadBuffers(positions, normalList);
    });
}

void OrganMesh::uploadBuffers(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normalList) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (positions.size() != normalList.size()) {
        LOG(ERROR) << "organ mesh upload: " << positions.size() << " positions but " << normalList.size() << " normals";
        return;
    }
    if (vao_ == 0) f->glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) f->glGenBuffers(1, &vbo_);
    const std::size_t n = positions.size();
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // One buffer holds all positions, then all normals, at 24 bytes per vertex. With n = 36 that
    // is 864 bytes, the normals starting at byte 432. An empty mesh still gets room for one
    // vertex.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(std::max<std::size_t>(n, 1), 24), nullptr, GL_DYNAMIC_DRAW);
    if (n > 0) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(n, 12), positions.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(n, 12), bytesOf(n, 12), normalList.data());
    }
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The normals' offset depends on n, so the attribute pointers must be set again at every
    // upload, not just when the vertex array is created.
    f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_TRUE, 12, reinterpret_cast<const void*>(bytesOf(n, 12)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    uploadedCount_.store(static_cast<int>(n));
}

void OrganMesh::render(const glm::mat4& matrix) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Organ);
    // The bind is tested last, so any earlier reason to return leaves no program bound.
    if (!f || !program || vao_ == 0 || uploadedCount_.load() == 0 || !shaders->bind(shaderHubs::Organ)) return;
    // The second model takes precedence over the current one; with neither, the mesh is placed by
    // the passed matrix alone.
    glm::mat4 reference(1.0f);
    if (MeshOperationCls* second = scene_->secondModel())
        reference = drawingMatrix(*second);
    else if (MeshOperationCls* current = scene_->currentModel())
        reference = drawingMatrix(*current);
    ProgramUniforms u(*program, *f);
    u.set("camera", getCamera()->getMatrix());
    u.set("model", reference * matrix);
    u.set("alpha", 1.0f);
    f->glBindVertexArray(vao_);
    f->glDrawArrays(GL_TRIANGLES, 0, uploadedCount_.load());
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::Organ);
}

void OrganMesh::releaseGl() {
    releaseVertexArray(vao_, vbo_);
    uploadedCount_.store(0);
}

// ------------------------------------------------------------------ 3D arrows

bool Arrow3DOverlay::upload(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& directions,
                            const std::vector<glm::vec3>& sizes) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    const std::size_t k = positions.size();
    // Checked before any GL call, so mismatched lists leave the previous arrows drawable.
    if (directions.size() != k || sizes.size() != k) {
        LOG(ERROR) << "uploadArrow3D: " << k << " positions, " << directions.size() << " directions and "
                   << sizes.size() << " sizes; nothing uploaded";
        return false;
    }
    std::vector<int32_t> indices(k);
    for (std::size_t i = 0; i < k; ++i) indices[i] = static_cast<int32_t>(i);
    if (vao_ == 0) f->glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) f->glGenBuffers(1, &vbo_);
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The blocks follow one another, not interleaved: 10 arrows put directions at byte 120, sizes
    // at 240 and indices at 360 to 399, within the 480 allocated.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(std::max<std::size_t>(k, 1), 48), nullptr, GL_DYNAMIC_DRAW);
    if (k > 0) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(k, 12), positions.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(k, 12), bytesOf(k, 12), directions.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(k, 24), bytesOf(k, 12), sizes.data());
        f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(k, 36), bytesOf(k, 4), indices.data());
    }
    for (GLuint a = 0; a < 3; ++a)
        f->glVertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(bytesOf(k, 12 * a)));
    f->glVertexAttribIPointer(3, 1, GL_INT, 4, reinterpret_cast<const void*>(bytesOf(k, 36)));
    for (GLuint a = 0; a < 4; ++a) f->glEnableVertexAttribArray(a);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    count_ = static_cast<int>(k);
    return true;
}

void Arrow3DOverlay::render(int k, float animationVal, const std::array<glm::vec4, 256>& colours,
                            const glm::vec3& viewDirection, int choseIndex, const MeshOperationCls& mesh) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Arrow3D);
    // Limits the request to what was uploaded: k = 50 with 10 arrows draws 10, and zero or less
    // draws nothing.
    const int drawn = std::min(k, count_);
    if (!f || !program || vao_ == 0 || drawn <= 0 || !shaders->bind(shaderHubs::Arrow3D)) return;
    Camera* camera = getCamera();
    ProgramUniforms u(*program, *f);
    u.set("camera", camera->getMatrix());
    u.set("model", drawingMatrix(mesh));
    u.setArray("colrBarIdxVec", colours.data(), static_cast<int>(colours.size()));
    u.set("animationVal", animationVal);
    u.set("choseIndex", choseIndex);
    f->glBindVertexArray(vao_);
    // For unit vectors, 0.65 means the two directions lie within about 49 degrees of each other.
    // The arrows are then drawn without depth testing, so the surface cannot hide them.
    const bool overSurface = glm::dot(mesh.getViewZDir(), viewDirection) > 0.65f;
    if (overSurface) f->glDisable(GL_DEPTH_TEST);
    f->glViewportIndexedf(0, 0.0f, 0.0f, camera->width, camera->height);
    f->glDrawArrays(GL_POINTS, 0, drawn);
    f->glBindVertexArray(0);
    // Depth testing is switched on here, not restored to an earlier state, so callers should
    // expect it enabled after such a draw.
    if (overSurface) f->glEnable(GL_DEPTH_TEST);
    shaders->release(shaderHubs::Arrow3D);
}

void Arrow3DOverlay::releaseGl() {
    releaseVertexArray(vao_, vbo_);
    // Zeroed even when no context was current, so render draws nothing until the next upload.
    count_ = 0;
}

Arrow3DOverlay& arrow3DOverlay() {
    // Created on first use and never destroyed, so its GL objects have to be freed through
    // releaseGl while the context is still current.
    static Arrow3DOverlay* overlay = new Arrow3DOverlay();  // lives until the process ends
    return *overlay;
}

bool uploadArrow3D(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& directions,
                   const std::vector<glm::vec3>& sizes) {
    return arrow3DOverlay().upload(positions, directions, sizes);
}

void renderArrow3D(int k, float animationVal, const std::array<glm::vec4, 256>& colours, const glm::vec3& viewDirection,
                   int choseIndex, const MeshOperationCls& mesh) {
    arrow3DOverlay().render(k, animationVal, colours, viewDirection, choseIndex, mesh);
}
