/*
 * Draws a short text as a textured square placed at a point of the model. The text is painted into
 * a small image and uploaded as a texture, while the corners live in a vertex buffer that is
 * rewritten on each draw. Mode 0 does its GL work at once and so needs a current context in the
 * constructor, setText and the destructor; other modes post that work to the render thread as
 * tasks. Rendering turns the corners with frontRotation, uploads them, then draws with the
 * Character program.
 */
#include "render/label3d.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextOption>

#include <easylogging++.h>

#include <cmath>

#include "image_process/imgprocesscls.h"
#include "meshes/meshoperationcls.h"
#include "render/camera.h"
#include "render/glcontextfunctions.h"
#include "render/programuniforms.h"
#include "render/renderhubs.h"
#include "render/shaderhubs.h"

Label3D::Label3D(int mode) : Label3D(mode, QString(), glm::vec3(0.0f)) {}

Label3D::Label3D(int mode, const QString& text, const glm::vec3& position)
    : text_(text), position_(position), mode_(mode) {
    font_ = QFont(QStringLiteral("Microsoft YaHei"));
    font_.setPixelSize(25);
    initGeometry();
    if (mode_ == 0) {
        createBuffers();
        createTexture();
    } else {
        getRenderHubs()->addTask([this] {
            createBuffers();
            createTexture();
        });
    }
}

Label3D::~Label3D() {
    if (mode_ == 0) {
        releaseGL();
        return;
    }
    // The names are copied because the task may run after the members are gone.
    const uint32_t vao = vao_, vbo = vbo_, ebo = ebo_, tex = texture_;
    getRenderHubs()->addTask([vao, vbo, ebo, tex] {
        QOpenGLFunctions_4_5_Core* f = currentGl45();
        if (!f) return;
        if (vao) f->glDeleteVertexArrays(1, &vao);
        if (vbo) f->glDeleteBuffers(1, &vbo);
        if (ebo) f->glDeleteBuffers(1, &ebo);
        if (tex) f->glDeleteTextures(1, &tex);
    });
}

// Only the texture is redrawn; the square keeps its size, so a longer text has to fit the same
// image.
void Label3D::setText(const QString& text) {
    text_ = text;
    if (mode_ == 0)
        createTexture();
    else
        getRenderHubs()->addTask([this] { createTexture(); });
}

void Label3D::initGeometry() {
    // The corners lie in the plane x = 0 and span 20 units along y and z around the position.
    // Their order must match the texture coordinates and indices below.
    cornerOffsets_ = {glm::vec3(0, 10, 10), glm::vec3(0, -10, 10), glm::vec3(0, 10, -10), glm::vec3(0, -10, -10)};
    texCoords_ = {glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 0), glm::vec2(0, 1)};
    // Two triangles sharing the edge 1-2. They wind in opposite directions, so both show only
    // while face culling is off.
    indices_ = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 4; ++i) placedCorners_[i] = position_ + cornerOffsets_[i];
}

QImage Label3D::drawTextImage() const {
    // The size is repeated in the text rectangle and in the texture upload, so all three must
    // change together.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(QColor(0, 0, 0, 0));
    QPainter painter(&image);
    painter.setFont(font_);
    painter.setPen(QPen(colour_));
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(0, 0, 100, 100), text_, option);
    painter.end();
    return image;
}

void Label3D::createTexture() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    const QImage image = drawTextImage();
    // The name is made once and reused, so a new text replaces the pixels of the same texture.
    if (!texture_) f->glGenTextures(1, &texture_);
    f->glBindTexture(GL_TEXTURE_2D, texture_);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (image.isNull()) {
        LOG(INFO) << "Failed to load [" << text_.toStdString() << "] texture!";
    } else {
        // QImage stores the top row first and GL takes the first row as v = 0. After the flip v =
        // 0 is the bottom of the text, which the corners at y = +10 carry.
        const QImage mirrored = image.mirrored(false, true);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 100, 100, 0, GL_BGRA, GL_UNSIGNED_BYTE, mirrored.constBits());
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void Label3D::createBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glGenVertexArrays(1, &vao_);
    f->glGenBuffers(1, &vbo_);
    f->glGenBuffers(1, &ebo_);
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // 48 bytes hold the positions (4 corners x 3 floats x 4 bytes) and 32 the texture coordinates
    // (4 x 2 x 4). The second block therefore starts at offset 48, which the attribute pointer and
    // the later uploads repeat.
    f->glBufferData(GL_ARRAY_BUFFER, 48 + 32, nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, cornerOffsets_.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, 48, 32, texCoords_.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(48));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    // Bound while the vertex array is bound, which makes the array remember it; render then needs
    // to bind only the array.
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, 24, indices_.data(), GL_DYNAMIC_COPY);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Label3D::updateBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !vao_) return;
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Allocating again discards the old contents, so the unchanged texture coordinates must be
    // uploaded along with the moved corners.
    f->glBufferData(GL_ARRAY_BUFFER, 48 + 32, nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, placedCorners_.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, 48, 32, texCoords_.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Label3D::releaseGL() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (vao_) f->glDeleteVertexArrays(1, &vao_);
    if (vbo_) f->glDeleteBuffers(1, &vbo_);
    if (ebo_) f->glDeleteBuffers(1, &ebo_);
    if (texture_) f->glDeleteTextures(1, &texture_);
    // With the names at 0 a second release deletes nothing, and render stops at its check of the
    // vertex array.
    vao_ = vbo_ = ebo_ = texture_ = 0;
}

// Multiplying by the inverse of the base matrix leaves just the turn made since the base pose;
// when both matrices are equal, the product is the identity.
glm::mat3 Label3D::frontRotation(const glm::mat4& modelMatrix, const glm::mat4& baseMatrix) {
    // rodriguesToVector takes the nearest rotation of the transposed block (dropping tiny
    // components) and rodriguesToMatrix turns it back with the axis components reversed and
    // transposed: together P·Rᵀ·P.
    return ImgProcessCls::rodriguesToMatrix(ImgProcessCls::rodriguesToVector(modelMatrix * glm::inverse(baseMatrix)));
}

// The choice of saved matrix affects only where the shader puts the label; the turn of its corners
// comes from modelMatrix in either case.
void Label3D::render(const glm::mat4& modelMatrix, const glm::mat4& savedMatrix, int useSaved) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    if (!f || !vao_) return;
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    const glm::mat3 Q = frontRotation(modelMatrix, current ? current->baseMatrix : glm::mat4(1.0f));
    // Only the offset is rotated, so the label turns about its own position and each corner stays
    // about 14.1 units (the root of 10² + 10²) away from it.
    for (int i = 0; i < 4; ++i) placedCorners_[i] = position_ + Q * cornerOffsets_[i];
    updateBuffers();
    if (!shaders->bind(shaderHubs::Character)) return;
    ProgramUniforms u(*shaders->program(shaderHubs::Character), *f);
    u.set("camera", getCamera()->getMatrix());
    u.set("model", useSaved ? savedMatrix : modelMatrix);
    f->glBindVertexArray(vao_);
    // Both switches are remembered and put back after the draw. Without the depth test the label
    // shows over the model, and blending lets the image's clear background through. The blend
    // function is not set here, so the one in force applies.
    const GLboolean depth = f->glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blend = f->glIsEnabled(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glEnable(GL_BLEND);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, texture_);
    f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (depth) f->glEnable(GL_DEPTH_TEST); else f->glDisable(GL_DEPTH_TEST);
    if (blend) f->glEnable(GL_BLEND); else f->glDisable(GL_BLEND);
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::Character);
}
