#pragma once
// What the texture retouch commands share. A texture command copies the current model's
// texture when it is built (GUI thread, only while the render scene is idle, so that the copy
// never overlaps a render step that replaces the texture) and keeps it for undo; its
// `execute` (render thread) computes a new texture and hands it to the model's
// texture-upload callable, which replaces the texture image and its GL texture. An execute
// for a model that is no longer the current one does nothing (logged).
//
// The region commands (magic sticker, wrinkles, feature match) select their region with the
// free-mask clip pass (mode 9): the mask image (the view's size, row 0 at the top, red above
// 0.1 inside) is uploaded as a texture for that one pass, and the faces it selects give the
// region's boundary loop (vertex indices).
#include <QImage>
#include <QString>

#include <vector>

#include <opencv2/core.hpp>

#include "clipmorphcommand.h"
#include "render/passes/clipmasktexture.h"

class MeshOperationCls;

namespace texturecommand {

// The current model and a shallow copy of its texture, taken once the render scene is idle
// (its own time limit). False (logged with `what`) without a model or texture, or when the
// scene stayed busy.
bool takeCurrentTexture(MeshOperationCls*& model, QImage& texture, const char* what);
// Whether `model` is still the scene's current model; logs `what` when it is not.
bool stillCurrent(const MeshOperationCls* model, const char* what);
// The image as an 8-bit B, G, R, A matrix of its own (empty for a null image).
cv::Mat bgraOf(const QImage& image);
// Hands the image (8-bit BGRA or BGR matrix, or an image) to the model's texture upload.
void upload(MeshOperationCls& model, const cv::Mat& bgra, const char* what);
void upload(MeshOperationCls& model, const QImage& image, const char* what);
// Reads a mask image; an unreadable file gives a null image (logged).
QImage readMask(const QString& file, const char* what);
// The cursor and the thread state to the view facade (commandReports()).
void cursor(const QString& name, int x = 0, int y = 0);
void threadFinished(bool finished);
// Clip state back to none: no clip shape, and a plain pass that resets the current model's
// clip transform.
void clipReset();

}  // namespace texturecommand

// A texture command whose region is painted: the mask image, its texture during the clip
// pass (model matrix of the model, camera's projection x view), and the region outline.
class TextureMaskCommand : public ClipMorphCommand {
public:
    // Reads the mask file (an unreadable one is logged and selects nothing).
    TextureMaskCommand(const QString& maskFile, const char* what);
    // From a mask image (the view's size).
    TextureMaskCommand(const QImage& mask, const char* what);

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void afterClipPass() override;
    bool changesModel() const override { return true; }  // the texture

    QImage maskImage;
    const QString maskFile;

protected:
    // Render thread: the free-mask pass over `model` (null: the current model) and the outline
    // of the view-facing part of the selected faces. False when nothing was selected (or the
    // pass could not run; logged).
    bool maskOutline(MeshOperationCls* model, MeshOperationCls& outlineOf, std::vector<int>& outline);
    const char* const what_;

private:
    MeshOperationCls* passModel_ = nullptr;
    ClipMaskTexture maskTexture_;  // one pass only
};
