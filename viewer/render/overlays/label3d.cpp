/*
 * Shows a short text as a textured square at a point of the model. The text is painted into an
 * image on the calling thread, uploaded as a texture, and drawn by render(), which first turns the
 * corners and rewrites the vertex buffer. In mode 0 GL work is done at once and needs a current
 * context; in other modes it is queued as render tasks, which share the GL names in gl_ with the
 * label. Construction, text changes and destruction follow this same split.
 */
#include "label3d.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextOption>

#include <easylogging++.h>

#include <cmath>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

Label3D::Label3D(int mode) : Label3D(mode, QString(), glm::vec3(0.0f)) {}

Label3D::Label3D(int mode, const QString& text, const glm::vec3& position)
    : text_(text), position_(position), mode_(mode) {
    font_ = QFont(QStringLiteral("Microsoft YaHei"));
    // A size in pixels, not points, keeps the text's proportion to the fixed 100 x 100 image
    // independent of the screen resolution.
    font_.setPixelSize(25);
    initGeometry();
    if (mode_ == 0) {
        createBuffers();
        createTexture();
    } else {
        // The task gets copies and the gl_ pointer, not this, so later changes to the label do not
        // affect it. The image is painted now, before the task is queued.
        getRenderHubs()->addTask([names = gl_, corners = cornerOffsets_, tex = texCoords_, idx = indices_,
                                  image = drawTextImage(), text = text_] {
            makeBuffers(*names, corners, tex, idx);
            uploadTexture(*names, image, text);
        });
    }
}

Label3D::~Label3D() {
    if (mode_ == 0) {
        releaseGL(*gl_);
        return;
    }
    // After the label's own tasks: it deletes what they made.
    getRenderHubs()->addTask([names = gl_] { releaseGL(*names); });
}

// Buffers and position are kept; the texture's contents are all that is replaced.
void Label3D::setText(const QString& text) {
    text_ = text;
    if (mode_ == 0)
        createTexture();
    else
        getRenderHubs()->addTask([names = gl_, image = drawTextImage(), t = text_] { uploadTexture(*names, image, t); });
}

void Label3D::initGeometry() {
    // A square of 20 x 20 units in the plane x = 0, centred on the label's position. Corners and
    // texture coordinates are matched by index, so their orders must change together.
    cornerOffsets_ = {glm::vec3(0, 10, 10), glm::vec3(0, -10, 10), glm::vec3(0, 10, -10), glm::vec3(0, -10, -10)};
    texCoords_ = {glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 0), glm::vec2(0, 1)};
    // The two triangles share the diagonal from corner 1 to corner 2 but wind in opposite
    // directions, so face culling would hide one half of the label.
    indices_ = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 4; ++i) placedCorners_[i] = position_ + cornerOffsets_[i];
}

QImage Label3D::drawTextImage() const {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // A new QImage has undefined contents; the transparent fill also leaves the area around the
    // letters see-through when blended.
    image.fill(QColor(0, 0, 0, 0));
    QPainter painter(&image);
    painter.setFont(font_);
    painter.setPen(QPen(colour_));
    QTextOption option(Qt::AlignCenter);
    // Long text breaks between words; what still does not fit into the 100 x 100 image is cut off
    // at its edge.
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(0, 0, 100, 100), text_, option);
    painter.end();
    return image;
}

void Label3D::createTexture() { uploadTexture(*gl_, drawTextImage(), text_); }

void Label3D::uploadTexture(GlNames& names, const QImage& image, const QString& text) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    // The name is made once and reused, so a text change replaces the contents without leaking a
    // texture.
    if (!names.texture) f->glGenTextures(1, &names.texture);
    f->glBindTexture(GL_TEXTURE_2D, names.texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A null image is logged and the texture keeps whatever it held before.
    if (image.isNull()) {
        LOG(INFO) << "Failed to load [" << text.toStdString() << "] texture!";
    } else {
        // Flipped vertically, so v = 0 is the bottom edge of the text. The 100 x 100 below must
        // match the size in drawTextImage, or the upload would read past the image or show a part
        // of it.
        const QImage mirrored = image.mirrored(false, true);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 100, 100, 0, GL_BGRA, GL_UNSIGNED_BYTE, mirrored.constBits());
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void Label3D::createBuffers() { makeBuffers(*gl_, cornerOffsets_, texCoords_, indices_); }

void Label3D::makeBuffers(GlNames& names, const std::array<glm::vec3, 4>& corners,
                          const std::array<glm::vec2, 4>& texCoords, const std::array<uint32_t, 6>& indices) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glGenVertexArrays(1, &names.vao);
    f->glGenBuffers(1, &names.vbo);
    f->glGenBuffers(1, &names.ebo);
    f->glBindVertexArray(names.vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, names.vbo);
    // 48 bytes are four corners of three floats, 32 are four texture coordinates of two floats;
    // the second block therefore starts at byte 48.
    f->glBufferData(GL_ARRAY_BUFFER, 48 + 32, nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, corners.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, 48, 32, texCoords.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(48));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    // Bound while the vertex array is bound, which records it; render() can then draw by index
    // without binding this buffer itself.
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names.ebo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, 24, indices.data(), GL_DYNAMIC_COPY);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Sends the corners that render() has just placed. Passing null to glBufferData discards the whole
// store, so the unchanged texture coordinates have to be sent again too.
void Label3D::updateBuffers() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !gl_->vao) return;
    f->glBindVertexArray(gl_->vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vbo);
    f->glBufferData(GL_ARRAY_BUFFER, 48 + 32, nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, placedCorners_.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, 48, 32, texCoords_.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Label3D::releaseGL(GlNames& names) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (names.vao) f->glDeleteVertexArrays(1, &names.vao);
    if (names.vbo) f->glDeleteBuffers(1, &names.vbo);
    if (names.ebo) f->glDeleteBuffers(1, &names.ebo);
    if (names.texture) f->glDeleteTextures(1, &names.texture);
    // Zeroed names make a second call harmless. Without a context the function has returned
    // earlier and the names are kept.
    names = GlNames{};
}

// The inverse takes the base orientation out of the model matrix: when both are equal the product
// is the identity, and the label keeps the orientation of initGeometry.
glm::mat3 Label3D::frontRotation(const glm::mat4& modelMatrix, const glm::mat4& baseMatrix) {
    // rodriguesToVector takes the nearest rotation of the transposed block (dropping tiny
    // components) and rodriguesToMatrix turns it back with the axis components reversed and
    // transposed: together P·Rᵀ·P.
    return ImgProcessCls::rodriguesToMatrix(ImgProcessCls::rodriguesToVector(modelMatrix * glm::inverse(baseMatrix)));
}

void Label3D::render(const glm::mat4& modelMatrix, const glm::mat4& savedMatrix, int useSaved) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    if (!f || !gl_->vao) return;
    const MeshOperationCls* current = getRenderHubs()->currentModel();
    const glm::mat3 Q = frontRotation(modelMatrix, current ? current->baseMatrix : glm::mat4(1.0f));
    // The offsets are turned, not the position, so the label pivots about its anchor point and the
    // anchor stays fixed on the model.
    for (int i = 0; i < 4; ++i) placedCorners_[i] = position_ + Q * cornerOffsets_[i];
    updateBuffers();
    if (!shaders->bind(shaderHubs::Character)) return;
    ProgramUniforms u(*shaders->program(shaderHubs::Character), *f);
    u.set("camera", getCamera()->getMatrix());
    // useSaved picks the matrix that places the label; the rotation above comes from modelMatrix
    // in both cases.
    u.set("model", useSaved ? savedMatrix : modelMatrix);
    f->glBindVertexArray(gl_->vao);
    // Both switches are read first and put back after the draw, so labels can be drawn between
    // other passes without changing their depth or blend setting.
    const GLboolean depth = f->glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blend = f->glIsEnabled(GL_BLEND);
    // Without the depth test the surface cannot hide the label, and blending lets the scene show
    // through the transparent part of the text image.
    f->glDisable(GL_DEPTH_TEST);
    f->glEnable(GL_BLEND);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, gl_->texture);
    f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (depth) f->glEnable(GL_DEPTH_TEST); else f->glDisable(GL_DEPTH_TEST);
    if (blend) f->glEnable(GL_BLEND); else f->glDisable(GL_BLEND);
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::Character);
}
