/*
 * Turns a mask image into a texture on unit 0 for one clip pass, holding at most one at a time.
 */
#include "clipmasktexture.h"

#include <QOpenGLTexture>

#include "render/scene/programuniforms.h"

ClipMaskTexture::~ClipMaskTexture() { delete texture_; }

void ClipMaskTexture::bindForPass(const QImage& mask, ProgramUniforms& uniforms) {
    // Dropped before the null test, so bound() is false after a null mask even if the last pass
    // never reached release().
    delete texture_;
    texture_ = nullptr;
    if (mask.isNull()) return;
    texture_ = new QOpenGLTexture(mask.convertToFormat(QImage::Format_RGBA8888),
                                  QOpenGLTexture::DontGenerateMipMaps);
    texture_->setMinificationFilter(QOpenGLTexture::Nearest);
    texture_->setMagnificationFilter(QOpenGLTexture::Linear);
    texture_->setWrapMode(QOpenGLTexture::Repeat);
    texture_->bind(0);
    uniforms.set("mask_tex", 0);
}

void ClipMaskTexture::release() {
    if (!texture_) return;
    texture_->release(0);
    texture_->destroy();
    delete texture_;
    texture_ = nullptr;
}
