/*
 * Draws the scene's model with OpenGL: it sends vertices, faces and UV-slot selectors to GPU
 * buffers, advances the turntable and view transitions, and runs the mesh, line, difference and
 * pick passes. Vertex records sit in a storage buffer, and each face is drawn as one point whose
 * corners index into it. A model has to go through bindModel first, since the mesh and pick passes
 * skip one without a face array. Passes that move the model call animate before they read the
 * camera matrix. Uniforms stay in the shared programs between passes, so a pass either sets them
 * again or relies on an earlier one.
 */
#include "meshrender.h"

#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/label3d.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"
#include "streamhubs.h"

namespace {

glm::mat4 rotationY(float degrees) { return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0, 1, 0)); }
glm::mat4 rotationX(float degrees) { return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(1, 0, 0)); }

GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }

// One turntable step of `step` degrees: the model swings between -90 and +90 degrees about
// the vertical axis and rests `swingPauseFrames` frames at each end.
void swingStep(MeshOperationCls& m, float step) {
    // References into the model, so what this call leaves is where the next one starts. With a
    // step of 1 and a pause of 60, an angle of 90 is held for 59 calls; the 60th sets the pause
    // back to 60 and turns to 89.
    float& angle = m.swingAngle;
    float& direction = m.swingStep;
    int32_t& pause = m.swingPauseFrames;
    if (angle >= 90.0f) {
        // Less than half a degree from the end counts as arrived. An angle further out, such as
        // 95, gets no rest yet: it turns back step by step until it is close enough to 90.
        if (std::abs(angle - 90.0f) < 0.5f && pause > 0) {
            angle = 90.0f;
            direction = 0.0f;
            if (--pause == 0) {
                direction = -1.0f;
                pause = 60;
            }
        } else {
            direction = -1.0f;
        }
    } else if (angle <= -90.0f) {
        if (std::abs(angle + 90.0f) < 0.5f) {
            if (pause <= 0) {
                direction = 1.0f;
            } else {
                angle = -90.0f;
                direction = 0.0f;
                if (--pause == 0) {
                    pause = 60;
                    direction = 1.0f;
                }
            }
        } else {
            direction = 1.0f;
        }
    }
    // Multiplied from the left, so the turn is about the fixed vertical axis, whatever way the
    // model has been turned before. At rest the direction is 0 and the matrix keeps its value.
    m.modelMatrix = rotationY(direction * step) * m.modelMatrix;
    angle += direction * step;
}

// The sign of a zoom correction: + when the scale grew, - otherwise.
float scaleSign(double scale) { return scale > 1.0 ? 1.0f : -1.0f; }

// Absolute tolerance, meant for values of everyday size such as the zoom settings compared in
// stepTransition.
bool near(float a, float b) { return std::abs(a - b) < 0.0001f; }

// "camera" (the camera's matrix), "model" = `matrix` and "inverse" of the bound program.
void setModelMatrices(ProgramUniforms& u, Camera& camera, const glm::mat4& matrix) {
    u.set("camera", camera.getMatrix());
    u.set("model", matrix);
    u.set("inverse", glm::inverse(matrix));
}
}  // namespace

// ------------------------------------------------------------------ construction

meshRender::meshRender(renderHubs& scene, const DrawHubs& hubs)
    : scene_(scene), camera_(hubs.camera), shaders_(hubs.shaders), streams_(hubs.streams) {
    // Five rotations, one per view, handed to the shaders as the array "model_matrix". The second
    // set replaces the first when the first viewport is 3, and drawMeshMulti uses it every time.
    viewRotations = {rotationY(0), rotationY(0), rotationY(-90.0f), rotationX(90.0f), rotationY(90.0f)};
    viewRotationsAlt = {rotationY(0), rotationY(0), rotationY(90.0f), rotationY(0), rotationY(90.0f)};
    QOpenGLFunctions_4_5_Core* f = gl();
    // Needs a current GL context; without one the object exists but has no white texture and depth
    // testing is not switched on here.
    if (!f) return;
    f->glEnable(GL_DEPTH_TEST);
    // One white pixel that bindSurface binds for a model without a texture of its own, so the
    // shader reads white there and not whatever was bound before.
    const unsigned char white[4] = {255, 255, 255, 255};
    f->glGenTextures(1, &whiteTexture_);
    f->glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

meshRender::~meshRender() {
    if (whiteTexture_ == 0) return;
    if (QOpenGLFunctions_4_5_Core* f = gl()) f->glDeleteTextures(1, &whiteTexture_);
}

// Fills colorBar from the first pixel column, row 0 to entry 0 and row 255 to entry 255. On a
// missing or short image it returns false before writing, so the earlier colours stay.
bool meshRender::loadColorBar() {
    const QImage image(QStringLiteral(":/images/colorbarDatas.png"));
    if (image.isNull() || image.height() < 256) {
        LOG(ERROR) << "loadColorBar: \":/images/colorbarDatas.png\" is missing or has fewer than 256 rows";
        return false;
    }
    for (int row = 0; row < 256; ++row) {
        const QColor c = image.pixelColor(0, row);
        // Channels go from 0..255 to 0..1, so 51 becomes 0.2. The image's own alpha is ignored and
        // each entry is opaque.
        colorBar[static_cast<std::size_t>(row)] = glm::vec4(c.red() / 255.0f, c.green() / 255.0f, c.blue() / 255.0f, 1.0f);
    }
    return true;
}

// A source callback, when set, wins over the viewOptions field; changes to the field then have no
// effect on drawing.
MeshViewOptions meshRender::currentViewOptions() const {
    return viewOptionSource_ ? viewOptionSource_() : viewOptions;
}

// Null stands for the scene's current model. That can be null too, so callers check the result
// again.
MeshOperationCls* meshRender::resolve(MeshOperationCls* model) const { return model ? model : scene_.currentModel(); }

// ------------------------------------------------------------------ GPU objects

void meshRender::genModelBuffers(MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    if (model.idVao || model.faceVao || model.vertSsbo) {
        // Names of an earlier load: drop them, keep the texture.
        QOpenGLTexture* texture = model.glTexture;
        // releaseModelBuffers also frees the texture, so the pointer is taken out of the model for
        // the call and put back afterwards.
        model.glTexture = nullptr;
        releaseModelBuffers(model);
        model.glTexture = texture;
    }
    f->glGenVertexArrays(1, &model.idVao);
    f->glGenBuffers(1, &model.idVbo);
    f->glGenVertexArrays(1, &model.faceVao);
    f->glGenBuffers(1, &model.faceVbo);
    f->glGenTextures(1, &model.faceWeightTex);
    f->glGenBuffers(1, &model.faceWeightBuf);
    f->glGenBuffers(1, &model.vertSsbo);
    resizeModelTexture(&model);
}

// The texture has immutable storage (glTexStorage2D), which cannot change its size; a new camera
// size therefore means deleting it and making another under a new name.
void meshRender::resizeModelTexture(MeshOperationCls* model) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!model || !f) return;
    if (model->viewportTex) f->glDeleteTextures(1, &model->viewportTex);
    const Camera* camera = &camera_;
    // A minimised window can give a size of 0, which glTexStorage2D rejects, so each side is at
    // least 1.
    const int w = std::max(1, static_cast<int>(camera->width));
    const int h = std::max(1, static_cast<int>(camera->height));
    f->glGenTextures(1, &model->viewportTex);
    f->glBindTexture(GL_TEXTURE_2D, model->viewportTex);
    f->glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, w, h);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

// Prepares a model for drawing and can be called again: the GL names are made only when there are
// none, while the data is sent each time. An empty model is logged but still gets its buffers.
void meshRender::bindModel(MeshOperationCls* model) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!model || !f) return;
    if (model->verts.empty() || model->faces.empty())
        LOG(ERROR) << "bindModel: the model has " << model->verts.size() << " vertices and " << model->faces.size()
                   << " faces; nothing will be drawn";
    if (model->idVao == 0) genModelBuffers(*model);
    loadColorBar();

    uploadVertices(*model);
    uploadFaces(*model);
    // This has to follow uploadFaces: a generated name becomes a buffer object only when first
    // bound, and glTexBuffer refuses a name that is not one yet. Later uploads into the same
    // buffer need no new attachment.
    f->glBindTexture(GL_TEXTURE_BUFFER, model->faceWeightTex);
    f->glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, model->faceWeightBuf);
    f->glBindTexture(GL_TEXTURE_BUFFER, 0);
}

void meshRender::uploadVertices(MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || model.idVao == 0) return;
    // The vertex array carries only the running numbers 0, 1, 2 and so on. The full records go to
    // the storage buffer below, where a shader can look them up by number.
    std::vector<int32_t> ids(model.verts.size());
    std::iota(ids.begin(), ids.end(), 0);
    f->glBindVertexArray(model.idVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, model.idVbo);
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(ids.size(), sizeof(int32_t)), ids.data(), GL_STATIC_DRAW);
    f->glVertexAttribIPointer(0, 1, GL_INT, sizeof(int32_t), nullptr);
    f->glEnableVertexAttribArray(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);

    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, model.vertSsbo);
    f->glBufferData(GL_SHADER_STORAGE_BUFFER, bytesOf(model.verts.size(), sizeof(VertItem)), model.verts.data(),
                    GL_DYNAMIC_COPY);
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// Sends the face records and one selector per face. Both lists are brought to the same order and
// length before upload, so entry n of each belongs to face n. The model's own lists are not
// changed.
void meshRender::uploadFaces(MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || model.faceVao == 0) return;

    // The shaders read the vertex records by the face corners: a corner outside the list
    // would read outside the storage buffer, so such a face goes up as removed.
    const int64_t vertexCount = static_cast<int64_t>(model.verts.size());
    std::size_t bad = 0;
    // Corners may be negative, so the absolute value is tested: with 3 vertices, -2 passes while 3
    // and -3 do not. Widening to 64 bits first keeps the smallest 32-bit number from overflowing.
    // This pass only counts, so a good list is never copied.
    for (const FaceItem& face : model.faces)
        for (int k = 0; k < 3; ++k)
            if (std::llabs(static_cast<int64_t>(face[k])) >= vertexCount) {
                ++bad;
                break;
            }
    const FaceItem* faceData = model.faces.data();
    // Declared outside the branch because faceData may point into it until glBufferData has copied
    // the records.
    std::vector<FaceItem> checked;
    if (bad > 0) {
        LOG(ERROR) << "uploadFaces: " << bad << " faces have a corner outside the " << vertexCount
                   << " vertices; they are not drawn";
        checked = model.faces;
        for (FaceItem& face : checked)
            for (int k = 0; k < 3; ++k)
                if (std::llabs(static_cast<int64_t>(face[k])) >= vertexCount) {
                    // The bad face is overwritten in its place and not erased; erasing it would
                    // shift the later faces against their selectors. A negative fourth value is
                    // what the count of removed faces below looks for.
                    face = FaceItem{0, 0, 0, -1};
                    break;
                }
        faceData = checked.data();
    }

    f->glBindVertexArray(model.faceVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, model.faceVbo);
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(model.faces.size(), sizeof(FaceItem)), faceData, GL_STATIC_DRAW);
    // One record is one attribute of four integers: three corners and the value whose sign marks
    // removal. A draw of n points therefore covers n faces.
    f->glVertexAttribIPointer(0, 4, GL_INT, sizeof(FaceItem), nullptr);
    f->glEnableVertexAttribArray(0);
    // What the clip pass of mode none needs to know of the uploaded records.
    model.removedFaceCount = static_cast<std::size_t>(
        std::count_if(faceData, faceData + model.faces.size(), [](const FaceItem& face) { return face[3] < 0; }));
    // The counter is shared by all models and starts at 1, so no two uploads get the same number.
    // A stored number that differs from the model's tells that the records were sent again since.
    static uint64_t uploads = 0;
    model.faceUpload = ++uploads;

    const UVSelector* weights = model.uvSelectors.data();
    std::vector<UVSelector> padded;
    // The resize works both ways: with 12 faces, 10 selectors get two more for slot 0, and 15
    // selectors lose the last three.
    if (model.uvSelectors.size() != model.faces.size()) {
        LOG(ERROR) << "uploadFaces: " << model.uvSelectors.size() << " UV-slot selectors for " << model.faces.size()
                   << " faces; missing ones take slot 0";
        padded = model.uvSelectors;
        padded.resize(model.faces.size(), makeUVSelector(0));
        weights = padded.data();
    }
    f->glBindBuffer(GL_TEXTURE_BUFFER, model.faceWeightBuf);
    // The buffer holds at least one entry even without faces, so the buffer texture has storage
    // behind it. In that case there is no source data to copy and null is passed.
    f->glBufferData(GL_TEXTURE_BUFFER, bytesOf(std::max<std::size_t>(model.faces.size(), 1), sizeof(UVSelector)),
                    model.faces.empty() ? nullptr : weights, GL_STATIC_DRAW);
    f->glBindBuffer(GL_TEXTURE_BUFFER, 0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Sends the vertices, faces and selectors again after they changed on the CPU. A model that never
// went through bindModel has no buffers and is skipped. The texture image and colour bar are left
// alone.
void meshRender::updateModelBuffers(MeshOperationCls* model) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!model || !f || model->idVao == 0) return;
    uploadVertices(*model);
    uploadFaces(*model);
}

// Needs the GL context the texture was made in, since destroy frees the GL object at once. The
// pointer is cleared, so a second call does nothing.
void meshRender::releaseTexture(MeshOperationCls& model) {
    if (!model.glTexture) return;
    model.glTexture->destroy();
    delete model.glTexture;
    model.glTexture = nullptr;
}

// Frees what the model owns on the GPU. Names are set to 0 afterwards, so a repeated call is
// harmless and bindModel makes new ones. When no GL functions are available it stops after the
// texture and labels, and the names stay in the model.
void meshRender::releaseModelBuffers(MeshOperationCls& model) {
    releaseTexture(model);
    // The nose-measure labels hold GL objects of this context as well.
    for (Label3D*& label : model.profileMeasureLabels) {
        delete label;
        label = nullptr;
    }
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    for (uint32_t* vao : {&model.idVao, &model.faceVao, &model.analysisVao, &model.planeVao})
        if (*vao) f->glDeleteVertexArrays(1, vao);
    for (uint32_t* buffer : {&model.idVbo, &model.faceVbo, &model.faceWeightBuf, &model.vertSsbo, &model.analysisVbo,
                             &model.planeVbo})
        if (*buffer) f->glDeleteBuffers(1, buffer);
    for (uint32_t* texture : {&model.faceWeightTex, &model.viewportTex})
        if (*texture) f->glDeleteTextures(1, texture);
    model.idVao = model.idVbo = model.faceVao = model.faceVbo = 0;
    model.faceWeightTex = model.faceWeightBuf = model.vertSsbo = model.viewportTex = 0;
    model.analysisVao = model.analysisVbo = model.planeVao = model.planeVbo = 0;
    streamHubs* streams = getStreamHubs();
    // The hub remembers the model by its address. It is cleared here so that another model, later
    // created at the same address, is not taken for the captured one.
    if (streams->boundModel == &model) {
        streams->boundModel = nullptr;
        streams->captured = false;
    }
}

// The old texture goes first. If any later step fails, glTexture stays null and the model is drawn
// with the white pixel.
void meshRender::createGlTexture(MeshOperationCls& model) {
    releaseTexture(model);
    if (model.texture.isNull()) {
        LOG(ERROR) << "textureUpload: the model has no texture image; it is drawn without texture";
        return;
    }
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    QImage image = model.texture;
    GLint maxSize = 0;
    f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The longer side is brought to the limit and the other follows: with a limit of 16384, an
    // image of 20000 x 10000 becomes 16384 x 8192. Only the local copy is scaled; the model keeps
    // the full image.
    if (maxSize > 0 && (image.width() > maxSize || image.height() > maxSize)) {
        LOG(INFO) << "textureUpload: texture of " << image.width() << "x" << image.height()
                  << " scaled down to the driver's limit " << maxSize;
        image = image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The image rows are in texture order: row 0 is v = 0.
    auto* texture = new QOpenGLTexture(image, QOpenGLTexture::GenerateMipMaps);
    if (!texture->isCreated()) {
        LOG(ERROR) << "textureUpload: the GL texture could not be created";
        delete texture;
        return;
    }
    texture->setMinificationFilter(QOpenGLTexture::Nearest);
    texture->setMagnificationFilter(QOpenGLTexture::Linear);
    texture->setWrapMode(QOpenGLTexture::Repeat);
    model.glTexture = texture;
}

// ------------------------------------------------------------------ animation

// One frame of a view transition: the pan, zoom and turn each advance by `fraction` of
// what is left to do (the pan and the perspective zoom further divided by `k`, the number
// of models that share the frame); `pan` false leaves the camera's eye where it is.
static void stepTransition(MeshOperationCls& m, Camera& camera, double fraction, float k, bool pan) {
    const float f = static_cast<float>(fraction);
    // Each step adds the same share of the offset, which does not shrink here: with k = 1, twenty
    // steps of 0.05 add up to the whole. Offsets of 0.1 or less are not worth a move.
    if (pan && m.cameraOffsetLength > 0.1f) {
        camera.panEye += f * m.cameraOffset / k;
        camera.eye = camera.panEye;
    }
    if (camera.isOrth) {
        // The scale is spread as equal factors on the matrix's w element, by which positions are
        // divided later. For a zoomScale of 2 and a fraction of 0.05 each step multiplies by about
        // 0.966; after 20 steps w is half and the model twice as large. The scale must be above 0.
        const double c = std::pow(m.zoomScale, fraction);
        if (std::abs(1.0 / c - 1.0) > 0.00001) m.transitionMatrix[3][3] *= static_cast<float>(1.0 / c);
    } else {
        // In perspective the camera zooms instead. The amount is the scale's distance from 1 plus
        // a correction for the recorded appliedFov: scale 1.4 at appliedFov 1 gives 0.4 + 0.5 =
        // 0.9, so with k = 1 each step calls zoom(-0.045).
        float e = static_cast<float>(m.zoomScale - 1.0);
        const float sign = scaleSign(m.zoomScale);
        if (near(camera.appliedFov, 0.0f))
            e += 1.5f * sign;
        else if (near(camera.appliedFov, 0.5f))
            e += 1.0f * sign;
        else if (near(camera.appliedFov, 1.0f) || near(camera.appliedFov, 180.0f))
            e += 0.5f * sign;
        // Only the first step after a finished transition puts the recorded value back; the steps
        // after it go on from where the last zoom left the camera.
        if (m.zoomRestart) {
            m.zoomRestart = 0;
            camera.fov = camera.appliedFov;
        }
        if (std::abs(e) > 0.1f) camera.zoom(-0.05f * e / k, false);
    }
    // The angle is in radians, so turns below about 6 degrees are skipped. The length check
    // matters because normalising a zero vector gives NaN, which would spoil the whole matrix.
    if (m.rotationAngle > 0.1f && glm::length(m.rotationVector) > 0.0f)
        m.transitionMatrix = glm::rotate(glm::mat4(1.0f), m.rotationAngle * f, glm::normalize(m.rotationVector)) *
                             m.transitionMatrix;
}

// Moves the model by one step per call and returns the matrix to draw with, so a second call in a
// frame moves it twice. The turntable comes first: while it is on, a pending transition waits.
// `ended` may be null and is true only for the call that closes a transition.
glm::mat4 meshRender::animate(MeshOperationCls& m, Camera& camera, const AnimationStep& step, bool* ended) {
    if (ended) *ended = false;
    if (m.autoRotate) {
        // A negative step holds the turntable still; the pick and contrast passes use this.
        if (step.turntableDegrees >= 0.0f) swingStep(m, step.turntableDegrees);
        return m.modelMatrix;
    }
    if (m.transitionPending && m.transitionFrame < kTransitionSteps) {
        const float k = static_cast<float>(std::max(1, step.k));
        stepTransition(m, camera, 0.05, k, step.applyPan);
        ++m.transitionFrame;
        // The last step can already show modelMatrix in place of the stepped matrix, if the caller
        // asks for it.
        if (step.modelAtLimit && m.transitionFrame >= kTransitionSteps) return m.modelMatrix;
        return m.transitionMatrix;
    }
    // Reached when nothing is pending or on the call after the last step. The camera is reset
    // before its fov is recorded, so the next transition starts from the reset value. modelMatrix
    // itself is not changed here.
    m.transitionFrame = 0;
    if (m.transitionPending) {
        m.transitionPending = 0;
        camera.reset();
        m.zoomRestart = 1;
        camera.appliedFov = camera.fov;
        m.zoomScale = 1.0;
        if (ended) *ended = true;
    }
    return m.modelMatrix;
}

// ------------------------------------------------------------------ passes

struct meshRender::DrawSource {
    uint32_t vao = 0;
    uint32_t feedback = 0;  // non-zero: draw what this feedback object captured on `stream`
    int stream = 0;
    int count = 0;          // otherwise: this many face records from the start
};

meshRender::DrawSource meshRender::streamSource(uint32_t vao, uint32_t feedback, int stream,
                                                const MeshOperationCls& model) {
    DrawSource source;
    source.vao = vao;
    source.feedback = feedback;
    source.stream = stream;
    // Without a feedback object the given vertex array is dropped and the whole model is drawn
    // from its own records, removed faces included in the count.
    if (feedback == 0) {
        source.vao = model.faceVao;
        source.count = static_cast<int>(model.faces.size());
    }
    return source;
}

// With uploadModel false the program keeps "model" and "inverse" from the previous draw, so such a
// call must follow one that set them for the same model.
void meshRender::shade(MeshOperationCls& model, const DrawSource& source, int stream, float alpha,
                       bool streamDisplay, bool uploadModel, const glm::mat4& modelMatrix) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Mesh);
    if (!f || !program || !shaders->bind(shaderHubs::Mesh)) return;
    ProgramUniforms u(*program, *f);
    u.set("camera", camera_.getMatrix());
    if (uploadModel) {
        u.set("model", modelMatrix);
        u.set("inverse", glm::inverse(modelMatrix));
    }
    if (streamDisplay) {
        u.setArray("colrBarIdxVec", colorBar.data(), static_cast<int>(colorBar.size()));
        u.set("gradient_type", gradientType);
    }
    // The stream number travels in the fourth component, where the shader can tell the streams
    // apart.
    u.set("area_color", glm::vec4(0.5f, 0.0f, 0.0f, static_cast<float>(stream)));
    u.setBool("diff_view", false);
    u.set("alpha", alpha);
    const MeshViewOptions options = currentViewOptions();
    u.setBool4("view_option", options.lighting, options.texture, options.wireframe, options.spare);

    bindSurface(model, model.viewportTex);
    drawSource(source);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shaders->release(shaderHubs::Mesh);
}

// Sets the inputs shared by the surface passes: colour texture on unit 0, face selectors on image
// unit 1, difference texture on image unit 2 and vertex records on storage binding 0. A
// diffTexture of 0 leaves image unit 2 as it was.
void meshRender::bindSurface(MeshOperationCls& model, uint32_t diffTexture) {
    QOpenGLFunctions_4_5_Core* f = gl();
    f->glActiveTexture(GL_TEXTURE0);
    if (model.glTexture)
        model.glTexture->bind(0);
    else
        f->glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    f->glBindImageTexture(1, model.faceWeightTex, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
    if (diffTexture) f->glBindImageTexture(2, diffTexture, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model.vertSsbo);
}

void meshRender::drawSource(const DrawSource& source) {
    QOpenGLFunctions_4_5_Core* f = gl();
    f->glBindVertexArray(source.vao);
    // The number of captured points is kept by the feedback object, so the CPU does not have to
    // read it back. The other branch uses the count in the source.
    if (source.feedback)
        f->glDrawTransformFeedbackStream(GL_POINTS, source.feedback, static_cast<GLuint>(source.stream));
    else
        f->glDrawArrays(GL_POINTS, 0, source.count);
    f->glBindVertexArray(0);
}

void meshRender::drawFeedbackStream(uint32_t vao, uint32_t feedback, int stream, bool transparent, float alpha,
                                    MeshOperationCls* model) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!model || !f || model->faceVao == 0) return;
    glm::mat4 matrix = model->modelMatrix;
    bool ended = false;
    // Only the first pass of a frame moves the model. Later passes skip this, and shade then does
    // not upload the matrix, so they reuse the one already in the program.
    if (firstPass) matrix = animate(*model, camera_, {kStreamTurntableStep, 1, true, true}, &ended);
    f->glEnable(GL_DEPTH_TEST);
    // Colours are added up with no depth test, so the result does not depend on the order of the
    // faces.
    if (transparent) {
        f->glDisable(GL_DEPTH_TEST);
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    const DrawSource source = streamSource(vao, feedback, stream, *model);
    shade(*model, source, stream, alpha, true, firstPass, matrix);
    if (transparent) {
        f->glDisable(GL_BLEND);
        f->glEnable(GL_DEPTH_TEST);
    }
    // Called last, when the program is released and the blend and depth state are back to normal.
    if (ended && onTransitionEnd) onTransitionEnd();
}

void meshRender::drawMesh(MeshOperationCls* model, float alpha, bool draw) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!model || !f || model->faceVao == 0) return;
    // With two models each one's draw moves the shared camera, so each takes half of the pan and
    // of the perspective zoom.
    const int k = scene_.secondModel() ? 2 : 1;
    const glm::mat4 matrix = animate(*model, camera_, {kMeshTurntableStep, k, true, false});
    // The animation has already advanced by now: a model that is not drawn this frame still keeps
    // pace.
    if (!draw) return;
    const bool blend = std::abs(alpha - 1.0f) > 0.00001f;
    if (blend) {
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    DrawSource source;
    source.vao = model->faceVao;
    source.count = static_cast<int>(model->faces.size());
    shade(*model, source, 0, alpha, false, true, matrix);
    if (blend) f->glDisable(GL_BLEND);
}

void meshRender::drawClipContour(uint32_t vao, uint32_t feedback, int stream, MeshOperationCls* model) {
    // beginCameraPass takes the pointer by reference and replaces null by the current model, so
    // model can be used below once a program came back.
    QOpenGLShaderProgram* program = beginCameraPass(shaderHubs::Line, model, vao != 0 && feedback != 0);
    if (!program) return;
    QOpenGLFunctions_4_5_Core* f = gl();
    ProgramUniforms u(*program, *f);
    // Uses the place left by the last animate call. Drawn after the faces, the lines sit on the
    // surface; drawn before, they would lag one step behind.
    u.set("model", model->transitionFrame != 0 ? model->transitionMatrix : model->modelMatrix);
    // Lines are one pixel wide: the forward-compatible core context refuses wider lines.
    f->glBindVertexArray(vao);
    f->glDrawTransformFeedbackStream(GL_LINES, feedback, static_cast<GLuint>(stream));
    f->glBindVertexArray(0);
    shaders_.release(shaderHubs::Line);
}

PickPassMatrices meshRender::drawPickIds(MeshOperationCls* model) {
    return drawPickPass(model, [this](MeshOperationCls& m) {
        MeshOperationCls* second = scene_.secondModel();
        // The turntable is not advanced: the pick must see the model as the last frame showed it.
        AnimationStep step;
        step.turntableDegrees = -1.0f;
        step.k = second ? 2 : 1;
        // The pan is left to the first model, as the camera is shared by both.
        step.applyPan = &m != second;
        return animate(m, camera_, step);
    });
}

// Draws the faces with the Pick program and returns the matrices it used, so the caller can match
// what it reads back to them. If anything needed is absent, nothing is drawn and the result keeps
// its initial values.
PickPassMatrices meshRender::drawPickPass(MeshOperationCls* model,
                                          const std::function<glm::mat4(MeshOperationCls&)>& place) {
    PickPassMatrices used;
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Pick);
    if (!model || !f || !program || model->faceVao == 0 || !shaders->bind(shaderHubs::Pick)) return used;
    // `place` may pan or zoom the camera, so the camera matrix is read only after it.
    used.model = place(*model);
    used.projView = camera_.getMatrix();
    ProgramUniforms u(*program, *f);
    u.set("camera", used.projView);
    u.set("model", used.model);
    u.set("model_csys", model->model_csys);
    u.set("center", model->center);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model->vertSsbo);
    f->glBindVertexArray(model->faceVao);
    // All records are drawn in list order from 0, so point n is face n of the model.
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(model->faces.size()));
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::Pick);
    return used;
}

// ------------------------------------------------------------------ passes of the other views

namespace {
// The matrix the line and difference passes draw with: the saved matrix while a view
// transition runs, else the model matrix.
const glm::mat4& drawingMatrixOf(const MeshOperationCls& m) {
    return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix;
}
}  // namespace

// Null means the renderer's own bar. The values stay in the Mesh program until the next upload;
// shade for streams and drawTwoStreams send colorBar again and replace them.
void meshRender::uploadColorBar(const std::array<glm::vec4, 256>* bar) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Mesh);
    if (!f || !program || !shaders->bind(shaderHubs::Mesh)) return;
    const std::array<glm::vec4, 256>& values = bar ? *bar : colorBar;
    ProgramUniforms(*program, *f).setArray("colrBarIdxVec", values.data(), static_cast<int>(values.size()));
    shaders->release(shaderHubs::Mesh);
}

void meshRender::drawClipContourViews(uint32_t vao, uint32_t feedback, int stream, int firstViewport,
                                      MeshOperationCls* model, const glm::vec4& colour) {
    QOpenGLShaderProgram* program = beginCameraPass(shaderHubs::LineViews, model, vao != 0 && feedback != 0);
    if (!program) return;
    QOpenGLFunctions_4_5_Core* f = gl();
    ProgramUniforms u(*program, *f);
    u.set("model", drawingMatrixOf(*model));
    u.set("line_color", colour);
    u.set("invocationidShift", firstViewport);
    const std::array<glm::mat4, 5>& rotations = firstViewport == 3 ? viewRotationsAlt : viewRotations;
    u.setArray("model_matrix", rotations.data(), static_cast<int>(rotations.size()));
    // Without the depth test the lines also show where the model would cover them. It is switched
    // on afterwards whatever its state was before the call.
    f->glDisable(GL_DEPTH_TEST);
    f->glBindVertexArray(vao);
    f->glDrawTransformFeedbackStream(GL_LINES, feedback, static_cast<GLuint>(stream));
    f->glBindVertexArray(0);
    f->glEnable(GL_DEPTH_TEST);
    shaders_.release(shaderHubs::LineViews);
}

void meshRender::drawDiffArea(MeshOperationCls* model, uint32_t diffTexture) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Mesh);
    if (!model || !f || !program || model->faceVao == 0 || !shaders->bind(shaderHubs::Mesh)) return;
    if (diffTexture == 0) LOG(ERROR) << "drawDiffArea: no difference texture; the colours read from image unit 2 are undefined";
    // Only reads the current place; the model is moved by other passes.
    const glm::mat4 matrix = drawingMatrixOf(*model);
    ProgramUniforms u(*program, *f);
    setModelMatrices(u, camera_, matrix);
    // Stays set in the Mesh program after this pass, which is why shade sets it back to false for
    // normal drawing.
    u.setBool("diff_view", true);
    const MeshViewOptions options = currentViewOptions();
    u.setBool4("view_option", options.lighting, options.texture, options.wireframe, options.spare);
    u.set("area_color", glm::vec4(0.5f, 0.0f, 0.0f, 0.0f));
    bindSurface(*model, diffTexture);
    DrawSource source;
    source.vao = model->faceVao;
    source.count = static_cast<int>(model->faces.size());
    drawSource(source);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shaders->release(shaderHubs::Mesh);
}

void meshRender::drawTwoStreams(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture,
                                MeshOperationCls* model, float turntableDegrees, int k) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Mesh);
    if (!model || !f || !program || model->faceVao == 0 || !shaders->bind(shaderHubs::Mesh)) return;
    AnimationStep step;
    step.turntableDegrees = turntableDegrees;
    step.k = k;
    // Called once for both streams, so they share one matrix and the model moves a single step.
    const glm::mat4 matrix = animate(*model, camera_, step);
    ProgramUniforms u(*program, *f);
    u.setArray("colrBarIdxVec", colorBar.data(), static_cast<int>(colorBar.size()));
    setModelMatrices(u, camera_, matrix);
    u.setBool("diff_view", true);
    const MeshViewOptions options = currentViewOptions();
    u.setBool4("view_option", options.lighting, options.texture, options.wireframe, options.spare);
    bindSurface(*model, diffTexture);
    const uint32_t vaos[2] = {vao0, vao1};
    for (int stream = 0; stream < 2; ++stream) {
        u.set("area_color", glm::vec4(0.5f, 0.0f, 0.0f, static_cast<float>(stream)));
        DrawSource source;
        source.vao = vaos[stream];
        source.feedback = feedback;
        source.stream = stream;
        if (feedback == 0) {
            // No capture: the whole model as stream 0, nothing as stream 1.
            if (stream == 1) break;
            source.vao = model->faceVao;
            source.count = static_cast<int>(model->faces.size());
        }
        // A stream whose vertex array is 0 is left out; the other one is still drawn.
        if (source.vao) drawSource(source);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shaders->release(shaderHubs::Mesh);
}

void meshRender::drawDiffColorMap(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture,
                                  MeshOperationCls* model) {
    drawTwoStreams(vao0, vao1, feedback, diffTexture, model, kMeshTurntableStep, scene_.secondModel() ? 2 : 1);
}

void meshRender::drawColorContrast(uint32_t vao0, uint32_t vao1, uint32_t feedback, uint32_t diffTexture,
                                   MeshOperationCls* model) {
    // The negative step keeps the turntable still, and k = 1 gives the full camera step even when
    // there is a second model.
    drawTwoStreams(vao0, vao1, feedback, diffTexture, model, -1.0f, 1);
}

// On success the program is left bound with "camera" set, and the caller has to release it. On
// null nothing was bound. `ready` is tested before the bind for that reason.
QOpenGLShaderProgram* meshRender::beginCameraPass(int which, MeshOperationCls*& model, bool ready) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    const auto id = static_cast<shaderHubs::Program>(which);
    QOpenGLShaderProgram* program = shaders_.program(id);
    if (!model || !f || !program || !ready || !shaders_.bind(id)) return nullptr;
    ProgramUniforms u(*program, *f);
    u.set("camera", camera_.getMatrix());
    return program;
}

// Same contract as beginCameraPass, but it also moves the model. The animation comes after the
// checks, so a pass that cannot run does not use up a step.
QOpenGLShaderProgram* meshRender::beginAnimatedPass(int which, MeshOperationCls*& model) {
    model = resolve(model);
    QOpenGLFunctions_4_5_Core* f = gl();
    const auto id = static_cast<shaderHubs::Program>(which);
    QOpenGLShaderProgram* program = shaders_.program(id);
    if (!model || !f || !program || model->faceVao == 0 || !shaders_.bind(id)) return nullptr;
    AnimationStep step;
    step.turntableDegrees = kMeshTurntableStep;
    const glm::mat4 matrix = animate(*model, camera_, step);
    ProgramUniforms u(*program, *f);
    setModelMatrices(u, camera_, matrix);
    return program;
}

void meshRender::drawMeshViews(uint32_t vao, uint32_t feedback, int stream, int firstViewport, bool blend,
                               MeshOperationCls* model, bool draw) {
    QOpenGLShaderProgram* program = beginAnimatedPass(shaderHubs::MeshViews, model);
    if (!program) return;
    QOpenGLFunctions_4_5_Core* f = gl();
    ProgramUniforms u(*program, *f);
    u.set("area_color", glm::vec4(0.5f, 0.0f, 0.0f, static_cast<float>(stream)));
    u.setBool("diff_view", false);
    u.set("invocationidShift", firstViewport);
    u.set("gradient_type", gradientType);
    const std::array<glm::mat4, 5>& rotations = firstViewport == 3 ? viewRotationsAlt : viewRotations;
    u.setArray("model_matrix", rotations.data(), static_cast<int>(rotations.size()));
    const MeshViewOptions options = currentViewOptions();
    u.setBool4("view_option", options.lighting, options.texture, options.wireframe, options.spare);
    bindSurface(*model, 0);
    if (draw) {
        // The caller may already have blending on, so it is switched off only if this pass turned
        // it on. The blend function is not put back.
        const GLboolean wasBlending = f->glIsEnabled(GL_BLEND);
        if (blend) {
            f->glEnable(GL_BLEND);
            f->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        drawSource(streamSource(vao, feedback, stream, *model));
        if (blend && !wasBlending) f->glDisable(GL_BLEND);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shaders_.release(shaderHubs::MeshViews);
}

void meshRender::drawMeshMulti(MeshOperationCls* model, bool major) {
    QOpenGLShaderProgram* program = beginAnimatedPass(shaderHubs::MeshMulti, model);
    if (!program) return;
    QOpenGLFunctions_4_5_Core* f = gl();
    ProgramUniforms u(*program, *f);
    u.setBool("diff_view", false);
    u.set("area_color", glm::vec4(0.5f, 0.0f, 0.0f, 0.0f));
    u.set("gradient_type", gradientType);
    const MeshViewOptions options = currentViewOptions();
    u.setBool4("view_option", options.lighting, options.texture, options.wireframe, options.spare);
    u.setArray("model_matrix", viewRotationsAlt.data(), static_cast<int>(viewRotationsAlt.size()));
    u.setBool("isMajor", major);
    bindSurface(*model, 0);
    DrawSource source;
    source.vao = model->faceVao;
    source.count = static_cast<int>(model->faces.size());
    drawSource(source);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shaders_.release(shaderHubs::MeshMulti);
}

// Variant of animate without the turntable, in steps of a tenth. It writes each step into
// modelMatrix as well, so passes that read modelMatrix follow the motion. The camera pans only for
// a model other than the current one.
glm::mat4 meshRender::animatePickHeights(MeshOperationCls& m, Camera& camera, const MeshOperationCls* current) {
    if (m.transitionPending && m.transitionFrame < kPickHeightSteps) {
        stepTransition(m, camera, 0.1, 1.0f, &m != current);
        m.modelMatrix = m.transitionMatrix;
        ++m.transitionFrame;
        return m.modelMatrix;
    }
    m.transitionFrame = 0;
    if (m.transitionPending) {
        m.transitionPending = 0;
        camera.reset();
        // Taking the target as it stands removes the rounding gathered over the steps.
        m.modelMatrix = m.targetMatrix;
        m.zoomRestart = 1;
        camera.appliedFov = camera.fov;
        m.zoomScale = 1.0;
    }
    return m.modelMatrix;
}

PickPassMatrices meshRender::drawPickHeights(MeshOperationCls* model) {
    return drawPickPass(model,
                        [this](MeshOperationCls& m) { return animatePickHeights(m, camera_, scene_.currentModel()); });
}

void meshRender::render() {
    MeshOperationCls* model = scene_.currentModel();
    if (model && model->faceVao != 0) {
        streamHubs* streams = &streams_;
        if (streams->holdsFacesOf(*model)) {
            drawFeedbackStream(streams->streamVaos[0], streams->clipFeedback, 0, false, 1.0f, model);
            // Stream 1 must not animate again, or the model would move twice per frame and the two
            // halves would be drawn at different places. The flag is set back right after, for the
            // next frame.
            firstPass = false;
            drawFeedbackStream(streams->streamVaos[1], streams->clipFeedback, 1, false, 1.0f, model);
            firstPass = true;
            // After both streams, because the lines take the matrix that the first one's animation
            // left.
            drawClipContour(streams->streamVaos[2], streams->clipFeedback, 2, model);
        } else {
            // No clip pass has captured this model's faces yet: show all of them rather than
            // faces of another model.
            if (unclippedReported_ != model) {
                unclippedReported_ = model;
                LOG(INFO) << "mesh display: no clip pass for the current model yet; drawing all its faces";
            }
            firstPass = true;
            drawFeedbackStream(model->faceVao, 0, 0, false, 1.0f, model);
        }
    }
    // Runs in every case, also when there is no model to draw.
    glslRender::render();
}
