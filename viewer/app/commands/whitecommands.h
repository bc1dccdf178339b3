#pragma once
// Whole-texture beauty as one undoable step: 0 whitening (lightness curve, strength 0.5),
// 1 skin smoothing (3, 1), 2 blemish removal (core/skin/skinretouch.h). Built on the GUI thread
// (takes the current texture for undo, and for blemish removal the model's textureBgrMat);
// execute (render thread) shows the wait cursor and a busy state, uploads the new texture
// (apply) or the saved one (revert; blemish removal also puts textureBgrMat back), and ends
// with the arrow cursor and isThreadFinished(true) whatever happened. Preview changes nothing.
#include <QImage>

#include <opencv2/core.hpp>

#include "clipmorphcommand.h"
#include "render/scene/morphparamssync.h"

class MeshOperationCls;

class whiteCommands : public morphParamsSync, public ClipMorphCommand {
public:
    static constexpr double kWhitenStrength = 0.5;

    explicit whiteCommands(int type);
    // False when the texture could not be taken (logged): the command must not be pushed.
    bool ready() const { return model_ != nullptr; }

    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;
    bool changesModel() const override { return true; }

    // The retouches of an 8-bit BGRA texture, each giving a new BGRA texture.
    static cv::Mat whitenTexture(const cv::Mat& bgra);
    static cv::Mat buffTexture(const cv::Mat& bgra);
    // Blemish removal on the model's texture with its skin analysis; empty (logged) when the
    // skin detection has not run for this texture.
    static cv::Mat removeBlemishes(MeshOperationCls& model);

    const int retouchType;   // 0 whitening, 1 smoothing, 2 blemish removal
    QImage savedTexture;     // the texture when built
    cv::Mat savedTextureBgr; // the model's textureBgrMat when built (blemish removal)

private:
    MeshOperationCls* model_ = nullptr;
};
