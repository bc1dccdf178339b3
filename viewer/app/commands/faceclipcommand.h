#pragma once
// Trimming: hides the faces of the current model inside a painted screen mask, and brings
// them back on undo.
//
// The mask is an image of the view's size (rows as shown, red above 0.1 inside; the mask
// canvas writes "freemask.bmp" in the working folder). The command keeps the camera's
// projection × view and the model's matrix of the moment the mask was taken, so redo,
// undo and re-show select the same faces whatever the view has become.
//
// Each execute (render thread) runs the free-mask clip pass (mode 9) with the mask texture
// and asks it to report trimmed faces inside the mask as selected too; the visible
// selected faces go to `onSelection` (the tool that makes the command forwards them to the
// procedure backend's selection list). Preview (state 2) stops
// there: the selection is shown highlighted. Apply (0) and revert (1) then add or take one
// trim from every selected face (core/mesh/faceclipcounts.h: nested trims counted in the
// signs of the face record, list length and order unchanged), upload the faces and run a
// plain clip pass without shape, which shows the model without the trimmed faces.
//
// An undone trim is re-shown as a preview (reshowPrevious 0), so the user can apply it
// again or paint on.
#include <QImage>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

#include "clipmorphcommand.h"
#include "render/passes/clipmasktexture.h"


class faceClipCommand : public ClipMorphCommand {
public:
    // Stores the mask's file name (relative names: the working folder) and takes the
    // current camera and model matrices; reads no file (GUI thread).
    explicit faceClipCommand(const QString& maskFile);

    // Reads the mask file again and takes the current camera and model matrices (GUI
    // thread, before each preview). An unreadable file leaves an empty mask (logged): the
    // command then selects and trims nothing. False in that case.
    bool reloadMask();
    bool hasMask() const;

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void afterClipPass() override;
    void execute() override;
    bool changesModel() const override { return true; }

    const QString maskFile;
    // Receives the visible faces of the selection (face records, w >= 0) after every pass
    // that read them (render thread). Empty: they go nowhere.
    std::function<void(std::vector<glm::ivec4>)> onSelection;
    bool removing = true;  // whether the last face rewrite trimmed (true) or restored

    // What the last execute did (render thread writes, for the log and tests).
    struct Outcome {
        int state = -1;
        std::size_t selected = 0;  // records of the selected stream (trimmed ones included)
        std::size_t changed = 0;   // faces rewritten
    };
    Outcome lastOutcome() const;

private:
    // The matrices and mask of the next pass, taken under the lock at the start of execute.
    void takeMatrices();
    mutable std::mutex mutex_;
    QImage maskImage_;
    QImage passMask_;          // render thread: the copy the running pass uploads
    glm::mat4 passModel_{1.0f};
    glm::mat4 passCamera_{1.0f};
    ClipMaskTexture maskTexture_;  // one pass only
    Outcome outcome_;
};
