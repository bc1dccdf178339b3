#pragma once
// Registers the second model onto the current one with a painted screen region, and
// optionally writes a mask of where the registered scans agree.
//
// Execute (render thread), state 0:
//   1. landmark fit of the second model onto the current one (brow, lower nose and eye
//      landmarks, ICP-refined); the matrix becomes the second model's rtModel;
//   2. the free-mask pass over the second model and over the current model (each with its
//      own model matrix, the camera of construction), their per-face records;
//   3. with both non-empty: refinement on the two regions only
//      (MeshOperationCls::registerMeshWithInByPartiton);
//   4. the second model is drawn registered: modelMatrix = current modelMatrix × rtModel;
//   5. with `saveMask`: the agreement mask (core/volume/freeareamasks.h) from two pick passes,
//      the landmark quadrilateral 21-48-54-22 cleared, written to "freemask.bmp" in the
//      working folder;
//   6. `registered` is called (the comparison backend sets its renderStepDone).
// With `blockView` `viewStatus` reports false before and true after. Undo and
// re-show only report the view status; the registration is not reverted.
#include <QImage>
#include <QString>

#include <functional>
#include <mutex>

#include "clipmorphcommand.h"
#include "render/passes/clipmasktexture.h"

class MeshOperationCls;

class freeAreaRegisterMeshCommand : public ClipMorphCommand {
public:
    freeAreaRegisterMeshCommand(const QImage& mask, bool saveMask, bool blockView);

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void afterClipPass() override;
    void execute() override;

    QImage maskImage;
    bool saveMask = false;
    bool blockView = false;
    // Where the agreement mask is written (default "freemask.bmp": the working folder).
    QString maskOutputPath = "freemask.bmp";
    // Where the command reports, filled by the handler that makes it (empty: not reported).
    std::function<void(bool ready)> viewStatus;  // the one-screen view status (with blockView)
    std::function<void()> registered;            // step 6: the registration pass has run

    struct Outcome {
        bool ran = false;
        bool landmarkFit = false;
        bool regionRefined = false;
        std::size_t recordsCurrent = 0;
        std::size_t recordsSecond = 0;
        bool maskWritten = false;
        std::size_t maskPixels = 0;   // pixels that took part in the agreement mask
    };
    Outcome lastOutcome() const;

private:
    bool passOver(MeshOperationCls* model, std::vector<glm::vec3>& records);
    bool writeAgreementMask(MeshOperationCls& current, MeshOperationCls& second, Outcome& out);

    mutable std::mutex mutex_;
    ClipMaskTexture maskTexture_;  // one pass only
    Outcome outcome_;
};
