#pragma once
// The free mask of a clip pass as a texture, for one pass. A command's setClipUniforms
// uploads its mask image (row 0 = the view's top row, which is framebuffer row 0 in the
// pass, so no flip) and binds it to unit 0 as "mask_tex"; afterClipPass releases it. Made
// and released on the render thread, inside the pass's context.
#include <QImage>

class QOpenGLTexture;
class ProgramUniforms;

class ClipMaskTexture {
public:
    ClipMaskTexture() = default;
    // A texture outlives its pass only when the pass broke off; its context is gone or not
    // current then, so only the wrapper goes.
    ~ClipMaskTexture();
    ClipMaskTexture(const ClipMaskTexture&) = delete;
    ClipMaskTexture& operator=(const ClipMaskTexture&) = delete;

    // Drops the previous pass's texture; a null mask binds nothing.
    void bindForPass(const QImage& mask, ProgramUniforms& uniforms);
    // Unbinds and destroys the pass's texture (nothing when none was made).
    void release();
    bool bound() const { return texture_ != nullptr; }

private:
    QOpenGLTexture* texture_ = nullptr;
};
