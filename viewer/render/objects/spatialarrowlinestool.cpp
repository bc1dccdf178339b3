/*
 * Draws a measuring arrow in the model space of a mesh: a shaft line, a head of two crossed
 * triangles at end A and a text square showing the length. The endpoints are the shared state,
 * guarded by a mutex; setEndpoint stores one and queues a task on the scene that rebuilds the text
 * picture, the shaft and the head. The GL names are created by a task queued in the constructor,
 * and draw does nothing until it has run. Each draw then turns the text square to the current
 * view, uploads all three buffers and issues the draw calls.
 */
#include "spatialarrowlinestool.h"

#include <QFont>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextOption>

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "core/image/imgprocesscls.h"
#include "core/image/puttext.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/label3d.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {
// Used to reject head corners in which a division by a zero length left an infinity or NaN.
bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

SpatialArrowLinesTool::SpatialArrowLinesTool(const glm::vec3& first, const glm::vec3& second, MeshOperationCls* model,
                                             QObject* parent)
    : QObject(parent), model_(model), scene_(objectScene()), life_(std::make_shared<ObjectLife>()) {
    // A becomes the end with the smaller z, and the head sits at A. With z values 5 and 2 the
    // second point becomes A; with equal values the given order stays. The sorting happens here
    // only, setEndpoint does not repeat it.
    if (first.z > second.z) {
        A_ = second;
        B_ = first;
    } else {
        A_ = first;
        B_ = second;
    }
    // GL names need a current context, so their creation is queued on the scene. The task holds
    // its own shared copy of life_, which therefore exists even after the tool is gone.
    if (scene_) scene_->addTask([life = life_, this] { life->run([this] { initGL(); }); });
    initGeometry();
    updateArrowhead();
}

SpatialArrowLinesTool::~SpatialArrowLinesTool() {
    // Ended before anything else, because tasks still queued run through this object and would use
    // the tool's members.
    life_->end();
    releaseObjectNames(scene_, ObjectGlNames{{vao_[0], vao_[1], vao_[2]},
                                             {vbo_[0], vbo_[1], vbo_[2], ebo_[0], ebo_[1], ebo_[2]},
                                             {texture_}});
}

glm::vec3 SpatialArrowLinesTool::endpointA() const {
    std::lock_guard<std::mutex> lock(endpointsMutex_);
    return A_;
}

glm::vec3 SpatialArrowLinesTool::endpointB() const {
    std::lock_guard<std::mutex> lock(endpointsMutex_);
    return B_;
}

// Index 0 replaces A and 1 replaces B; another index changes nothing and returns false.
bool SpatialArrowLinesTool::setEndpoint(const glm::vec3& point, int which) {
    if (which != 0 && which != 1) return false;
    {
        // The lock covers only the assignment. It is released before postRebuild because the
        // rebuild reads the endpoints through the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(endpointsMutex_);
        (which == 0 ? A_ : B_) = point;
    }
    postRebuild();
    return true;
}

void SpatialArrowLinesTool::postRebuild() {
    // Without a scene the endpoint is stored, but no rebuild is queued.
    if (!scene_) return;
    scene_->addTask([life = life_, this] {
        life->run([this] {
            createTexture();
            initGeometry();
            updateArrowhead();
        });
    });
}

QString SpatialArrowLinesTool::lengthText(const glm::vec3& a, const glm::vec3& b) {
    // Two decimals in the units of the mesh: from (0, 0, 0) to (3, 4, 0) the text is "5.00".
    return QString::number(static_cast<double>(glm::distance(a, b)), 'f', 2);
}

void SpatialArrowLinesTool::initGL() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // A second run would overwrite the existing names and leak them, so it stops when the first
    // vertex array is already there.
    if (!f || vao_[0]) return;
    f->glGenVertexArrays(3, vao_);
    f->glGenBuffers(3, vbo_);
    f->glGenBuffers(3, ebo_);
    f->glGenTextures(1, &texture_);
    createTexture();
}

void SpatialArrowLinesTool::initGeometry() {
    const glm::vec3 a = endpointA(), b = endpointB();
    shaftPoints_ = {a, b};
    // A square of side 20 in the y-z plane around the origin; placeLabel turns it and moves it to
    // the arrow. The order must match the texture coordinates below, and the two triangles share
    // the diagonal between corners 1 and 2.
    cornerOffsets_ = {glm::vec3(0, 10, 10), glm::vec3(0, -10, 10), glm::vec3(0, 10, -10), glm::vec3(0, -10, -10)};
    texCoords_ = {glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 0), glm::vec2(0, 1)};
    labelIndices_ = {0, 1, 2, 1, 2, 3};
    placedCorners_ = cornerOffsets_;
    shaftIndices_ = {0, 1};
    headIndices_ = {0, 1, 2, 3, 4, 5};
    // Six equal points form two triangles without area until updateArrowhead supplies the real
    // ones.
    headVertices_.assign(6, a);
}

// Builds the head from two triangles in planes at right angles, one spread along nSide and one
// along mSide, so that it is not seen edge-on as a whole. headValid_ is cleared first and set only
// at the end, so each early return leaves the head undrawn.
void SpatialArrowLinesTool::updateArrowhead() {
    const glm::vec3 a = endpointA(), b = endpointB();
    headVertices_.assign(6, a);
    headValid_ = false;
    const float length = glm::distance(a, b);
    // Written as a negated comparison so that a NaN length is caught as well as zero.
    if (!(length > 0.0f)) return;  // no direction: shaft and text only
    // The view angles of the model: the rotation vector of base × inverse(model).
    glm::mat3 R(1.0f);
    if (model_) R = ImgProcessCls::rodriguesToMatrix(ImgProcessCls::rodriguesToVector(model_->baseMatrix * glm::inverse(model_->modelMatrix)));
    const glm::vec3 d = R * (b - a);
    // The small term keeps the division below finite for a shaft with d.z = 0; the one value that
    // it turns into zero is caught next.
    const float denominator = d.z + 1e-5f;
    if (denominator == 0.0f) return;
    // The vector (0, 1, -d.y / d.z) is perpendicular to d: for d = (0, 3, 4) it is (0, 1, -0.75),
    // and 3 * 1 - 4 * 0.75 = 0. The inverse of R brings it back from the turned space to model
    // space.
    const glm::vec3 n = glm::inverse(R) * glm::vec3(0.0f, 1.0f, -d.y / denominator);
    const glm::vec3 nSide = kHeadHalfWidth * n / glm::length(n);
    const glm::vec3 u = (a - b) / length;
    // The unit vector u points from B to A, so c, the middle of the head's base, lies on the
    // shaft's line kHeadLength behind the tip.
    const glm::vec3 c = a - kHeadLength * u;
    const glm::vec3 mSide = kHeadHalfWidth * glm::normalize(glm::cross(u, nSide));
    const std::vector<glm::vec3> head = {a, c + nSide, c - nSide, a, c + mSide, c - mSide};
    for (const glm::vec3& v : head)
        if (!finite(v)) return;
    headVertices_ = head;
    headValid_ = true;
}

QImage SpatialArrowLinesTool::textImage(const QString& text) const {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    // A fully transparent background, so only the glyphs cover the scene when the picture is
    // blended.
    image.fill(QColor(255, 255, 255, 0));
    QPainter painter(&image);
    QFont font(putTextFontFamily(fontFamily_.toLocal8Bit().constData()));
    font.setPixelSize(fontPixelSize_);
    painter.setFont(font);
    painter.setPen(QPen(textColour_));
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(0, 0, 100, 100), text, option);
    painter.end();
    return image;
}

void SpatialArrowLinesTool::createTexture() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // Needs the texture name from initGL; before that it returns, and initGL calls it again once
    // the name exists.
    if (!f || !texture_) return;
    const QString text = lengthText(endpointA(), endpointB());
    const QImage image = textImage(text);
    const cv::Mat shared = ImgProcessCls::QImage2cvMat(image);
    if (shared.empty() || !shared.data) {
        LOG(ERROR) << "Failed to load texture!";
        return;
    }
    cv::Mat flipped;
    // Turns the picture upside down, because GL takes the first row as the bottom of the texture.
    cv::flip(shared, flipped, 0);
    f->glBindTexture(GL_TEXTURE_2D, texture_);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is uploaded. The GL default for minification expects mipmaps and would leave
    // the texture incomplete.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The 32-bit ARGB pixels lie in memory as blue, green, red, alpha on a little-endian machine,
    // hence GL_BGRA.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, flipped.cols, flipped.rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, flipped.data);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    shownText_ = text;
}

void SpatialArrowLinesTool::placeLabel() {
    const glm::vec3 a = endpointA(), b = endpointB();
    // Recomputed for each draw from the model's current matrices, so the text follows the view as
    // the mesh turns.
    const glm::mat3 Q = model_ ? Label3D::frontRotation(model_->modelMatrix, model_->baseMatrix) : glm::mat3(1.0f);
    const glm::vec3 middle = (a + b) * 0.5f;
    for (int i = 0; i < 4; ++i) placedCorners_[i] = middle + Q * cornerOffsets_[i];
    if (labelSide_ == 3 && labelAnchor_ == 5) {
        float H = placedCorners_[0].z;
        for (const glm::vec3& c : placedCorners_) H = std::max(H, c.z);
        // With end heights 0 and 10 and an unturned square, the corners reach from -5 to 15, so H
        // is 15 and the shift 0.8 * 15 = 12; the text moves up to 7 to 27.
        const float shift = 0.8f * (H - std::min(a.z, b.z));
        for (glm::vec3& c : placedCorners_) c.z += shift;
    }
}

void SpatialArrowLinesTool::uploadBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !vao_[0]) return;
    // Fills one position-only vertex array. The element buffer is bound while the vertex array is
    // active, which stores the binding for the draw call.
    auto upload = [f](uint32_t vao, uint32_t vbo, uint32_t ebo, const std::vector<glm::vec3>& vertices,
                      const std::vector<uint32_t>& indices) {
        f->glBindVertexArray(vao);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 12), vertices.data(), GL_DYNAMIC_COPY);
        f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        f->glEnableVertexAttribArray(0);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
        f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                        GL_DYNAMIC_COPY);
        f->glBindVertexArray(0);
    };
    upload(vao_[0], vbo_[0], ebo_[0], shaftPoints_, shaftIndices_);
    upload(vao_[1], vbo_[1], ebo_[1], headVertices_, headIndices_);
    // Text square: corners from offset 0, texture coordinates from offset 48.
    f->glBindVertexArray(vao_[2]);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_[2]);
    // Four corners of 12 bytes make 48, four texture coordinates of 8 bytes make 32.
    f->glBufferData(GL_ARRAY_BUFFER, 48 + 32, nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, placedCorners_.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, 48, 32, texCoords_.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(48));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_[2]);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(labelIndices_.size() * 4), labelIndices_.data(),
                    GL_DYNAMIC_COPY);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpatialArrowLinesTool::draw() {
    if (!vao_[0]) return;  // the GL objects come with the first frame after construction
    // Has to precede the upload, which copies the corners computed here.
    placeLabel();
    uploadBuffers();
    drawArrow();
}

void SpatialArrowLinesTool::drawArrow() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    if (!f || !model_) return;
    const glm::mat4 camera = getCamera()->getMatrix();
    const glm::mat4 model = objectModelMatrix(*model_);

    // The three parts are independent: a program that does not bind skips its own part only.
    if (shaders->bind(shaderHubs::LineObject)) {
        ProgramUniforms u(*shaders->program(shaderHubs::LineObject), *f);
        u.set("camera", camera);
        u.set("model", model);
        u.set("line_color", lineColour_);
        u.set("deepth", 0.0f);
        f->glBindVertexArray(vao_[0]);
        // Without the depth test the arrow stays visible where the mesh would cover it.
        f->glDisable(GL_DEPTH_TEST);
        f->glDrawElements(GL_LINE_STRIP, 2, GL_UNSIGNED_INT, nullptr);
        f->glBindVertexArray(0);
        shaders->release(shaderHubs::LineObject);
    }
    if (headValid_ && shaders->bind(shaderHubs::Triangle)) {
        ProgramUniforms u(*shaders->program(shaderHubs::Triangle), *f);
        u.set("camera", camera);
        u.set("model", model);
        u.set("color", lineColour_);
        f->glBindVertexArray(vao_[1]);
        f->glDisable(GL_DEPTH_TEST);
        f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        f->glBindVertexArray(0);
        shaders->release(shaderHubs::Triangle);
    }
    if (shaders->bind(shaderHubs::Character)) {
        ProgramUniforms u(*shaders->program(shaderHubs::Character), *f);
        u.set("camera", camera);
        u.set("model", model);
        // The text picture is premultiplied: blend it over what is drawn.
        const GLboolean blend = f->glIsEnabled(GL_BLEND);
        // The blend factors are read back so the caller's blending can be restored. Colour and
        // alpha factors are kept apart because they may have been set separately.
        GLint src = GL_ONE, dst = GL_ZERO, srcA = GL_ONE, dstA = GL_ZERO;
        f->glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        f->glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        f->glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
        f->glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
        f->glEnable(GL_BLEND);
        // The colours are already multiplied by alpha, so the source factor is one; GL_SRC_ALPHA
        // would apply alpha twice and darken the edges of the glyphs.
        f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        f->glDisable(GL_DEPTH_TEST);
        f->glBindVertexArray(vao_[2]);
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, texture_);
        f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glBindVertexArray(0);
        f->glBlendFuncSeparate(static_cast<GLenum>(src), static_cast<GLenum>(dst), static_cast<GLenum>(srcA),
                               static_cast<GLenum>(dstA));
        if (!blend) f->glDisable(GL_BLEND);
        shaders->release(shaderHubs::Character);
    }
    // The depth test is switched on at the end whatever its state was on entry, so later draws
    // start with it enabled.
    f->glEnable(GL_DEPTH_TEST);
}
