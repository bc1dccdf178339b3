// The skull view's mesh object: loading, preparation, geometry, GL upload, draw and pick.
#include "skullmesh.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstddef>

#include "core/deformation/igl/per_vertex_normals.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/pickfbo.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"

namespace {
constexpr int kAnimationFrames = 20;          // frames of a view-change animation
// A rotation amount of 1 turns the mesh by 0.05 radians a frame, so the 20 frames of one animation
// add up to 1 radian, about 57 degrees.
constexpr float kAnimationStep = 0.05f;       // radians per unit of rotation amount
constexpr float kAnimationThreshold = 0.1f;   // smaller amounts do not turn
}  // namespace

SkullMesh::SkullMesh() : QObject(nullptr) {}

SkullMesh::~SkullMesh() {
    // The owner releases the GL objects on the render thread first; when it could not (no
    // frames), names of a context that is not current are dropped without GL calls.
    if (vao_ || program_ || texture_) releaseGL();
}

// ---------------------------------------------------------------- GUI thread

bool SkullMesh::loadMeshFromDisc(const QString& path) {
    // The file is read into locals, and the members are assigned only after the read succeeded;
    // this is what keeps the mesh intact when it fails.
    SkullMeshLists lists;
    SkullMeshFileNames names;
    if (!readSkullMeshFile(path, lists, names)) return false;
    fileBaseName = names.baseName;
    fileSuffix = names.suffix;
    fileFolder = names.folder;
    filePath = names.fullPath;
    setLists(std::move(lists));
    return true;
}

// Takes the lists by value and moves them into the members, so a caller that moves its own lists
// in pays for no copy. initMeshState has to come last, because the reference copies, the centre
// and the box are all taken from the new vertices.
void SkullMesh::setLists(SkullMeshLists lists) {
    verts = std::move(lists.vertices);
    normals = std::move(lists.normals);
    vertColors = std::move(lists.colors);
    faces = std::move(lists.faces);
    faceTexIndices = std::move(lists.faceTexcoords);
    texCoords = std::move(lists.texcoords);
    textureImage = std::move(lists.texture);
    hasTexture = lists.hasTexture;
    vertexColorValid = lists.vertexColorValid;
    initMeshState(false);
}

// Replaces only the image in memory. The hasTexture flag and the texture on the GPU stay as they
// are, so a new image shows up after the next initBuffers.
bool SkullMesh::initTextureByMTL(const QString& material) {
    QImage image;
    if (!readSkullMaterialTexture(fileFolder, fileBaseName, material, image)) return false;
    textureImage = image;
    return true;
}

void SkullMesh::initMeshState(bool recentre) {
    // The reference copies are taken before any recentring and keep the file's coordinates.
    // centerVerts(centre) therefore gives the same positions as a recentred preparation.
    referenceVerts = verts;
    referenceNormals = normals;
    centre = skullMeshCentre(verts);
    if (recentre)
        for (glm::vec3& v : verts) v -= centre;
    const MeshHooks& hooks = meshHooks();
    // Both an unset hook and a hook that returns null lead to the identity matrices below.
    const MeshOperationCls* scan = hooks.currentModel ? hooks.currentModel() : nullptr;
    modelMatrix = scan ? scan->modelMatrix : glm::mat4(1.0f);
    frontMatrix = scan ? scan->baseMatrix : glm::mat4(1.0f);
    // The box is computed after the optional shift, so it encloses the vertices as they will be
    // drawn.
    calBoundingBox();
    registrationKind = 0;
}

void SkullMesh::calBoundingBox() { bboxCorners = skullBoundingBox(verts); }

// Starts from the reference copy each time, so repeated calls do not add up: a reference vertex
// (5, 0, 0) with point (2, 0, 0) gives (3, 0, 0) however often it is called. The box and the
// centre are not recomputed here.
void SkullMesh::centerVerts(const glm::vec3& point) {
    verts.resize(referenceVerts.size());
    for (std::size_t i = 0; i < referenceVerts.size(); ++i) verts[i] = referenceVerts[i] - point;
    // Reference normals are used only when there is one per vertex; otherwise the current normals
    // stay.
    if (referenceNormals.size() == referenceVerts.size()) normals = referenceNormals;
}

// The fourth component is dropped without a division, so the matrix has to be affine. Normals, box
// and reference copies are left alone: after a rotation the caller needs updateNormals for the
// lighting to match, and calBoundingBox for the box.
void SkullMesh::transformVerts(const glm::mat4& matrix) {
    for (glm::vec3& v : verts) v = glm::vec3(matrix * glm::vec4(v, 1.0f));
}

void SkullMesh::updateNormals() { normals = iglite::per_vertex_normals(verts, faces); }

// Column 0 of the inverse is the inverse applied to (1, 0, 0, 0). It is not normalised: a model
// matrix that scales by 2 gives a vector of length 0.5.
glm::vec3 SkullMesh::getLocalXDir() const { return glm::vec3(glm::inverse(modelMatrix)[0]); }

glm::vec3 SkullMesh::getLocalYDir() const { return glm::vec3(glm::inverse(modelMatrix)[1]); }

// The current model matrix goes into the calculation and is replaced by its result, so the outcome
// can depend on the pose the mesh had before the call.
void SkullMesh::setViewMode(int code, const glm::mat4& scanFront, const glm::mat4& scanBefore) {
    const MeshHooks& hooks = meshHooks();
    if (hooks.resetCamera) hooks.resetCamera();
    modelMatrix = skullViewModeMatrix(code, scanFront, scanBefore, modelMatrix);
}

// Switching on starts from a fresh swing state instead of resuming the old one. Switching off also
// clears the animating flag and so ends a view-change animation, while the model matrix keeps the
// turn the swing had reached.
void SkullMesh::setSwing(bool on) {
    if (on) swing = SkullSwing{};
    swinging = on;
    animating = on;
}

// ---------------------------------------------------------------- render thread

bool SkullMesh::programReady() const { return program_ && program_->isLinked() && context_.isCurrent(); }

bool SkullMesh::initShader() {
    if (!QOpenGLContext::currentContext()) {
        LOG(ERROR) << "SkullMesh::initShader: no GL context on this thread";
        return false;
    }
    // GL names mean something only in the context that made them. When another context is current,
    // the old names are dropped first and the new context is watched afterwards, because releaseGL
    // resets the watch. That release takes program and buffers together, so both initShader and
    // initBuffers must have run in the new context before renderWith draws.
    if (!context_.isCurrent()) {
        releaseGL();
        context_ = watchCurrentContext();
    }
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addCacheableShaderFromSourceFile(QOpenGLShader::Vertex, ":/shaders/skull_v.glsl");
    program_->addCacheableShaderFromSourceFile(QOpenGLShader::Fragment, ":/shaders/skull_f.glsl");
    return program_->link();
}

bool SkullMesh::initBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    // Checked before anything is deleted, so a refused call leaves the previous upload in place
    // and drawable. The normals must match the vertices one to one because both blocks of the
    // buffer are sized from the same count.
    if (verts.empty() || faces.empty() || normals.size() != verts.size()) {
        LOG(ERROR) << "SkullMesh::initBuffers: " << verts.size() << " vertices, " << normals.size() << " normals, "
                   << faces.size() << " faces; nothing uploaded";
        return false;
    }
    if (!context_.isCurrent()) {
        releaseGL();
        context_ = watchCurrentContext();
    }
    // Built anew: the previous objects go first.
    if (vao_) f->glDeleteVertexArrays(1, &vao_);
    if (vbo_) f->glDeleteBuffers(1, &vbo_);
    if (ebo_) f->glDeleteBuffers(1, &ebo_);
    vao_ = vbo_ = ebo_ = 0;

    // A textured mesh is drawn corner by corner (each face corner with its own texture
    // coordinate); its geometry stays one vertex per position.
    SkullDrawCorners corners;
    // When the image is missing or the corner lists cannot be built, the mesh falls back to the
    // indexed drawing by vertex.
    const bool textured = hasTexture && !textureImage.isNull() &&
                          skullDrawCorners(verts, normals, faces, faceTexIndices, texCoords, corners);
    // These are references, not copies, so corners has to live until the uploads below are done.
    const std::vector<glm::vec3>& positions = textured ? corners.positions : verts;
    const std::vector<glm::vec3>& drawnNormals = textured ? corners.normals : normals;
    std::vector<uint32_t> indices;
    // In the textured case corner 1 of face 2 gets index 3 * 2 + 1 = 7, its own entry; otherwise
    // it gets the vertex number stored in the face, which neighbouring faces share.
    indices.reserve(faces.size() * 3);
    for (std::size_t k = 0; k < faces.size(); ++k)
        for (int c = 0; c < 3; ++c)
            indices.push_back(textured ? static_cast<uint32_t>(3 * k + c) : static_cast<uint32_t>(faces[k][c]));

    const std::size_t n = positions.size();
    // Colours are used only when there is exactly one per drawn vertex, since their block is sized
    // from the same count.
    const bool coloured = !textured && vertexColorValid && vertColors.size() == n;
    const std::size_t block = n * 12;
    // Four coloured vertices give a block of 48 bytes: positions at 0, normals at 48, colours at
    // 96, 144 bytes in total. Two textured triangles have six corners and a block of 72: texture
    // coordinates start at 144 and take 48 bytes, 192 in total.
    const std::size_t total = 2 * block + (textured ? n * 8 : coloured ? block : 0);

    f->glGenVertexArrays(1, &vao_);
    // The vertex array is bound before the element buffer because it records that binding;
    // renderWith later binds only the vertex array and finds the indices through it.
    f->glBindVertexArray(vao_);
    f->glGenBuffers(1, &ebo_);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    f->glGenBuffers(1, &vbo_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_DYNAMIC_DRAW);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(block), positions.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(block), GLsizeiptr(block), drawnNormals.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(block));
    f->glEnableVertexAttribArray(1);
    // The old texture goes even when the new upload has none, so renderWith, which tests the
    // pointer, does not bind an outdated picture.
    if (texture_) {
        delete texture_;
        texture_ = nullptr;
    }
    if (textured) {
        f->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(2 * block), GLsizeiptr(n * 8), corners.texcoords.data());
        f->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(2 * block));
        f->glEnableVertexAttribArray(2);
        // QImage stores its top row first while GL takes the first row as the bottom of the
        // texture, hence the vertical mirroring.
        texture_ = new QOpenGLTexture(textureImage.mirrored(false, true));
        texture_->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
        texture_->setMagnificationFilter(QOpenGLTexture::Linear);
        texture_->generateMipMaps();
    } else if (coloured) {
        f->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(2 * block), GLsizeiptr(block), vertColors.data());
        f->glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(2 * block));
        f->glEnableVertexAttribArray(3);
    }
    // The vertex array is unbound first, so that later element buffer bindings elsewhere cannot
    // change what it recorded.
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    indexCount_ = static_cast<int32_t>(indices.size());
    return true;
}

void SkullMesh::render(float alpha, const glm::vec3& colour) {
    SkullDrawScene scene;
    scene.camera = getCamera()->getMatrix();
    scene.viewOption = jsonHubs::getInstance()->viewOption;
    renderWith(scene, alpha, colour);
}

// Chooses one of three model matrices, in this order: the swing, the running view-change
// animation, the resting pose. The swing and the animation advance per call, so their speed
// follows the number of draws and not the clock.
bool SkullMesh::renderWith(const SkullDrawScene& scene, float alpha, const glm::vec3& colour) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !programReady() || !vao_) return false;
    program_->bind();

    glm::mat4 model;
    if (swinging) {
        const float turn = advanceSkullSwing(swing);
        // The turn is multiplied from the left, so it goes about the scene's vertical axis through
        // the origin and not the mesh's own axis. It is stored in modelMatrix, so the next frame
        // continues from it.
        modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(turn), glm::vec3(0.0f, 1.0f, 0.0f)) * modelMatrix;
        model = modelMatrix;
    } else if (animating && animationFrame < kAnimationFrames) {
        // The axis length is tested because a rotation about a zero vector cannot be normalised.
        // If the test fails, the frame is still counted and startMatrix is drawn unturned.
        if (rotationAmount > kAnimationThreshold && glm::length(rotationAxis) > 0.0f)
            startMatrix = glm::rotate(glm::mat4(1.0f), rotationAmount * kAnimationStep, rotationAxis) * startMatrix;
        model = startMatrix;
        ++animationFrame;
    } else {
        // Reached on the 21st draw of an animation: draws 1 to 20 show startMatrix and raise the
        // counter to 20, and this one snaps to modelMatrix, the final pose. Resetting the counter
        // readies the next animation.
        animationFrame = 0;
        animating = false;
        model = modelMatrix;
    }
    // Kept for pickedPoint, which must undo exactly the matrix the pixels were drawn with; during
    // an animation that is not modelMatrix.
    drawnMatrix_ = model;
    // The view draws on request: a swing or turn under way asks for its next frame.
    if (swinging || animating) getRenderHubs()->redraw = true;

    ProgramUniforms u(*program_, *f);
    u.set("model", model);
    u.set("camera", scene.camera);
    u.set("alpha", alpha);
    u.set("mesh_color", colour);
    u.setBool4("view_option", scene.viewOption[0] != 0, scene.viewOption[1] != 0, scene.viewOption[2] != 0,
               scene.viewOption[3] != 0);
    // The light stands still in the scene while the mesh turns: the inverse of the matrix
    // the mesh is drawn with brings it into the mesh's model space.
    u.set("inverse", glm::inverse(model));
    u.setBool("vColorValid", vertexColorValid);
    const bool textured = hasTexture && texture_;
    u.setBool("hasTexture", textured);
    if (textured) texture_->bind(0);

    f->glBindVertexArray(vao_);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_INT, nullptr);
    f->glBindVertexArray(0);
    if (textured) texture_->release(0);
    program_->release();
    return true;
}

// First step of a pick: this call, then the draw into the bound framebuffer, then readPickPixels.
// The state saved here is held in a single member, so passes cannot be nested.
void SkullMesh::beginPickPass(pickFbo& pick) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pick.framebuffer());
    if (programReady()) program_->bind();
    // The draws before this one in the frame (points, labels, a transparent scan) may leave
    // the depth test off or depth writes masked: the pick needs both, and its clear needs
    // the whole buffer. The state is given back in readPickPixels.
    pickState_ = {f->glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, f->glIsEnabled(GL_BLEND) == GL_TRUE,
                  f->glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, true};
    GLboolean mask = GL_TRUE;
    f->glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    pickState_.depthMask = mask == GL_TRUE;
    f->glEnable(GL_DEPTH_TEST);
    f->glDepthMask(GL_TRUE);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_SCISSOR_TEST);
    const GLfloat background[4] = {-1.0f, 0.0f, 0.0f, 1.0f};
    // A pixel that no triangle covers keeps depth 1, which pickedPoint takes as the background.
    const GLfloat far = 1.0f;
    // The clears come after the state changes because glClearBufferfv obeys the scissor test and
    // the depth mask.
    f->glClearBufferfv(GL_COLOR, 0, background);
    f->glClearBufferfv(GL_DEPTH, 0, &far);
}

void SkullMesh::readPickPixels(pickFbo& pick) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    const int x = static_cast<int>(pickPoint.x);
    const int y = static_cast<int>(pickPoint.y);
    // With a flipped buffer of height 600, window row 0 becomes framebuffer row 599. The row is
    // kept so that pickedPoint uses the one actually read.
    const int row = pick.flipY() ? pick.height() - 1 - y : y;
    pickRow_ = row;
    // Stays at 1 when the point lies outside the buffer, so such a pick counts as background and
    // not as a hit left from an earlier one.
    float depth = 1.0f;
    if (x >= 0 && x < pick.width() && row >= 0 && row < pick.height()) {
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, pick.framebuffer());
        // With a pixel pack buffer bound, glReadPixels would treat the address of depth as an
        // offset into that buffer.
        f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        f->glReadPixels(x, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    } else {
        LOG(ERROR) << "SkullMesh pick: (" << x << ", " << y << ") lies outside the " << pick.width() << " x "
                   << pick.height() << " pick buffer";
    }
    pickDepth = depth;
    if (program_) program_->release();
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto restore = [f](GLenum cap, bool on) { on ? f->glEnable(cap) : f->glDisable(cap); };
    restore(GL_DEPTH_TEST, pickState_.depthTest);
    restore(GL_BLEND, pickState_.blend);
    restore(GL_SCISSOR_TEST, pickState_.scissor);
    f->glDepthMask(pickState_.depthMask ? GL_TRUE : GL_FALSE);
}

// Uses the depth, the row and the drawn matrix left by the last pick, so it has to be called
// before another draw of this mesh changes the matrix.
bool SkullMesh::pickedPoint(const glm::mat4& camera, const glm::vec4& viewport, glm::vec3& out) const {
    if (pickDepth >= 1.0f) return false;
    // The centre of the pixel read, in framebuffer coordinates.
    // In double precision: with the near plane at 0.001 the depth lies just below 1, and a
    // float inverse of camera x model would put the point millimetres off the surface.
    const glm::dvec3 window(std::floor(double(pickPoint.x)) + 0.5, double(pickRow_) + 0.5, double(pickDepth));
    // The combined matrix is passed as the projection with an identity model matrix, so unProject
    // goes straight back to model space. A pickPoint.x of 100.7 is taken as 100.5, the middle of
    // pixel 100.
    const glm::dmat4 projModel = glm::dmat4(camera) * glm::dmat4(drawnMatrix_);
    out = glm::vec3(glm::unProject(window, glm::dmat4(1.0), projModel, glm::dvec4(viewport)));
    return true;
}

// Clears all names and pointers at the end, so a second call finds nothing to delete. The watch is
// reset last because the test below still depends on it.
void SkullMesh::releaseGL() {
    if (context_.isCurrent()) {
        if (QOpenGLFunctions_4_5_Core* f = currentGl45()) {
            if (vao_) f->glDeleteVertexArrays(1, &vao_);
            if (vbo_) f->glDeleteBuffers(1, &vbo_);
            if (ebo_) f->glDeleteBuffers(1, &ebo_);
        }
    }
    // Names of a context that is gone (or not current) are dropped without GL calls; Qt's
    // program and texture objects free theirs with their context.
    delete texture_;
    program_.reset();
    texture_ = nullptr;
    vao_ = vbo_ = ebo_ = 0;
    indexCount_ = 0;
    context_ = GlContextWatch{};
}
